"""The fusion module's frame: constants, registration order and the way
fusion and inertial refusals reach Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

FUSION_CLASSES = [
    "ImuGrade", "ImuSimulationOutput", "ImuSpec", "ConingCorrection", "AttitudeQuaternion", "ImuErrorModel",
    "MechanizationConfig", "FusionFilterKind", "ErrorStateLayout", "NavState", "ImuSample",
    "CorrectedImuIncrement", "ImuBias", "ImuCalibration", "ImuRateRandomWalk", "ImuSimulationOptions",
    "StrapdownMechanizer", "ImuSimulator", "SimulatedImuSequence", "InsFilterState", "InnovationGate",
    "EkfUpdateOptions", "UnscentedTransformOptions", "UkfUpdateOptions", "GnssFixStatus", "GnssFixStatusWeighting",
    "IggIiiMeasurementReweighting", "YangPredictionAdaptiveFactor", "StationaryDetectorConfig",
    "StationaryUpdateConfig", "NonHolonomicConstraintConfig", "VelocityMatchingConfig", "VelocityMatchState",
    "VelocityMatchedTrajectory", "LooseCouplingConfig",
    "TightCouplingConfig", "InertialFilterConfig", "GnssFixMeasurement", "TightRangeRateObservation",
    "TightCarrierPhaseObservation", "TightGnssObservation", "TightGnssEpoch", "InnovationGateReport",
    "EkfCorrectionReport", "FusionUpdate", "TightClockState", "TimeSyncHistoryConfig", "TimeSyncHistoryStatus",
    "TimeSyncUpdate", "TightFilterSnapshot", "InertialFilterSnapshot", "FusionRtsEpoch", "FusionRtsHistory",
    "FusionRtsHistoryBuilder", "SmoothedFusionEpoch", "SmoothedFusionTrajectory", "InertialFilter",
]
FUSION_FUNCTIONS = [
    "smooth_fusion_rts", "mechanize_ecef", "normal_gravity_mps2", "gravity_ecef_mps2", "gauss_markov_bias_decay",
    "gauss_markov_bias_variance_increment", "rodrigues_delta_dcm", "dcm_to_quaternion", "quaternion_to_dcm",
    "attitude_yaw_pitch_roll_rad", "reorthonormalize_dcm", "true_imu_increment_between",
    "simulate_imu_samples_from_increments", "simulate_imu_samples", "velocity_match_outage",
]
CONSTANTS = [
    "WGS84_NORMAL_GRAVITY_EQUATOR_MPS2", "WGS84_NORMAL_GRAVITY_POLE_MPS2", "WGS84_SOMIGLIANA_K",
    "RANDOM_WALK_BIAS_TAU_S", "DEFAULT_IMU_SIM_SEED",
]


def nominal():
    return v.NavState(0.0, [6378137.0, 0.0, 0.0], [0.0, 0.0, 0.0])


def test_constants():
    a = 6378137.0
    b = a * (1.0 - 1.0 / 298.257223563)
    assert v.WGS84_SOMIGLIANA_K == (b * 9.8321849378) / (a * 9.7803253359) - 1.0
    assert v.WGS84_SOMIGLIANA_K == 0.0019318526463960595
    assert v.WGS84_NORMAL_GRAVITY_EQUATOR_MPS2 == 9.7803253359
    assert v.WGS84_NORMAL_GRAVITY_POLE_MPS2 == 9.8321849378
    assert isinstance(v.RANDOM_WALK_BIAS_TAU_S, float) and v.RANDOM_WALK_BIAS_TAU_S == math.inf
    assert type(v.DEFAULT_IMU_SIM_SEED) is int and v.DEFAULT_IMU_SIM_SEED == 0x4D595DF4D0F33173


def test_names_are_module_attributes_in_registration_order():
    names = CONSTANTS + FUSION_CLASSES + FUSION_FUNCTIONS
    positions = [v.__all__.index(n) for n in names]
    assert positions == sorted(positions)
    assert positions[-1] - positions[0] == len(names) - 1
    for name in FUSION_CLASSES:
        assert getattr(v, name).__module__ == "veldrian._veldrian"


@pytest.mark.parametrize(
    "diagonal, detail, text",
    [
        ([1.0] * 14, {"family": "fusion", "kind": "dimension_mismatch", "field": "covariance_diagonal",
                      "expected": 15, "actual": 14},
         "invalid fusion dimension covariance_diagonal: expected 15, got 14"),
        ([1.0] * 3 + [math.nan] + [1.0] * 3 + [-1.0] + [1.0] * 7, {"family": "fusion", "kind": "nominal_state"},
         "invalid nominal inertial state"),
        ([1.0] * 3 + [-1.0] + [1.0] * 3 + [math.nan] + [1.0] * 7,
         {"family": "fusion", "kind": "invalid_input", "field": "covariance_diagonal",
          "reason": "must be non-negative"},
         "invalid fusion input covariance_diagonal: must be non-negative"),
    ],
)
def test_fusion_error_is_a_plain_value_error_with_detail(diagonal, detail, text):
    with pytest.raises(ValueError) as info:
        v.InsFilterState.from_diagonal(nominal(), v.ErrorStateLayout.FIFTEEN, diagonal)
    assert type(info.value) is ValueError
    assert str(info.value) == text
    assert list(info.value.detail.items()) == list(detail.items())


def test_inertial_errors_carry_kind_field_reason_details():
    with pytest.raises(v.InertialError) as info:
        v.gravity_ecef_mps2([0, 0, 0])
    e = info.value
    assert isinstance(e, v.VeldrianError) and isinstance(e, ValueError)
    assert str(e) == "invalid inertial input position_ecef_m: must be nonzero"
    assert (e.kind, e.field, e.reason) == ("invalid_input", "position_ecef_m", "must be nonzero")
    assert e.details == {"field": "position_ecef_m", "reason": "must be nonzero"}

    state = nominal()
    step = v.CorrectedImuIncrement(0.0, [0, 0, 0], [0, 0, 0], 0.01)
    with pytest.raises(v.InertialError) as info:
        v.mechanize_ecef(state, step)
    e = info.value
    assert str(e) == "IMU sample time must be strictly increasing"
    assert (e.kind, e.field, e.reason, e.details) == ("non_monotonic_sample", None, None, {})


@pytest.mark.parametrize(
    "array, text",
    [
        (np.zeros((2, 3)), "covariance must be square"),
        (np.eye(6), "covariance must have shape (15, 15)"),
        (np.eye(21), "covariance must have shape (15, 15)"),
    ],
)
def test_square_matrix_shape_refusals(array, text):
    with pytest.raises(ValueError) as info:
        v.InsFilterState.from_covariance(nominal(), v.ErrorStateLayout.FIFTEEN, array)
    assert str(info.value) == text
    assert not hasattr(info.value, "detail")


def test_square_matrix_reports_first_non_finite_in_row_major_order():
    p = np.eye(15)
    p[0, 5] = math.nan
    p[1, 0] = math.inf
    with pytest.raises(ValueError, match=r"^covariance\[0, 5\] must be finite$"):
        v.InsFilterState.from_covariance(nominal(), v.ErrorStateLayout.FIFTEEN, p)


def test_square_matrix_reads_any_memory_order():
    rng = np.random.default_rng(3)
    a = rng.standard_normal((15, 15))
    p = a @ a.T + np.eye(15)
    for array in (np.asfortranarray(p), np.ascontiguousarray(np.kron(p, np.ones((2, 2)))[::2, ::2])):
        state = v.InsFilterState.from_covariance(nominal(), v.ErrorStateLayout.FIFTEEN, array)
        assert np.array_equal(state.covariance, p)
