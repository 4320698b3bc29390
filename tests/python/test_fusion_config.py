"""Coupling configurations of the inertial filter from Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


def refusal(call, *args, **kwargs):
    d = fusion_detail(call, *args, **kwargs)
    return d["kind"] if d["kind"] != "invalid_input" else (d["field"], d["reason"])


NOMINAL = "nominal_state"


class TestFixStatus:
    def test_members(self):
        fixed = v.GnssFixStatus.FIXED
        assert (int(fixed), fixed.label, repr(fixed)) == (2, "fixed", "GnssFixStatus.FIXED")
        assert fixed == 2 and fixed != v.GnssFixStatus.FLOAT
        with pytest.raises(TypeError):
            {fixed}
        with pytest.raises(TypeError, match="No constructor defined for GnssFixStatus"):
            v.GnssFixStatus()


class TestRecords:
    @pytest.mark.parametrize(
        "call, expected",
        [
            (lambda: v.GnssFixStatusWeighting(float_sigma_multiplier=0.0), ("float_sigma_multiplier", "must be positive")),
            (lambda: v.GnssFixStatusWeighting(math.nan, 0.0), NOMINAL),
            (lambda: v.IggIiiMeasurementReweighting(3.0, 3.0),
             ("igg_iii_thresholds", "k0_sigma must be smaller than k1_sigma")),
            (lambda: v.IggIiiMeasurementReweighting(1.4, 5.0),
             ("igg_iii_k0_sigma", "must be in the literature range [1.5, 3.0]")),
            (lambda: v.YangPredictionAdaptiveFactor(1.0, 1.0), ("yang_outlier_gate_probability", "must be in (0, 1)")),
            (lambda: v.YangPredictionAdaptiveFactor(1.0, 0.0), ("yang_outlier_gate_probability", "must be in (0, 1)")),
            (lambda: v.YangPredictionAdaptiveFactor(0.0, 2.0), ("yang_prediction_threshold", "must be positive")),
            (lambda: v.YangPredictionAdaptiveFactor(0.0, math.inf), NOMINAL),
            (lambda: v.StationaryDetectorConfig(0, 0.1, 0.1), ("stationary_window_len", "must be nonzero")),
            (lambda: v.StationaryDetectorConfig(1, -0.1, 0.1),
             ("max_specific_force_norm_error_mps2", "must be non-negative")),
            (lambda: v.StationaryUpdateConfig(v.StationaryDetectorConfig(2, 0.0, 0.0), 0.0, 1.0),
             ("zero_velocity_sigma_mps", "must be positive")),
            (lambda: v.NonHolonomicConstraintConfig(0.1, 0.1, -1.0, 1.0), ("nhc_min_speed_mps", "must be non-negative")),
            (lambda: v.NonHolonomicConstraintConfig(0.1, 0.1, 0.0, -1.0),
             ("nhc_max_body_rate_wrt_ecef_norm_rps", "must be non-negative")),
            (lambda: v.NonHolonomicConstraintConfig(0.0, 0.1, 0.0, 1.0), ("lateral_velocity_sigma_mps", "must be positive")),
            (lambda: v.TightCouplingConfig(clock_drift_random_walk_m2_s3=-1.0),
             ("clock_drift_random_walk_m2_s3", "must be non-negative")),
            (lambda: v.LooseCouplingConfig([0.0, math.nan, 0.0]), NOMINAL),
            (lambda: v.TimeSyncHistoryConfig(0, 0), ("imu_capacity", "must be positive")),
            (lambda: v.TimeSyncHistoryConfig(checkpoint_capacity=0), ("checkpoint_capacity", "must be positive")),
            (lambda: v.VelocityMatchingConfig(0.0), ("max_outage_duration_s", "must be positive")),
            (lambda: v.VelocityMatchingConfig(math.inf), NOMINAL),
        ],
    )
    def test_refusals(self, call, expected):
        assert refusal(call) == expected

    def test_values_and_defaults(self):
        assert (v.IggIiiMeasurementReweighting.standard().k0_sigma, v.IggIiiMeasurementReweighting().k1_sigma) == (2.0, 5.0)
        y = v.YangPredictionAdaptiveFactor.standard()
        assert (y.threshold, y.outlier_gate_probability) == (1.0, 0.99)
        d = v.StationaryDetectorConfig(3, 0.0, 0.0)
        s = v.StationaryUpdateConfig(d, 0.01, 1e-4)
        assert (s.detector.window_len, s.zero_velocity_sigma_mps) == (3, 0.01) and s.detector is not s.detector
        assert v.NonHolonomicConstraintConfig(0.1, 0.2, 0.0, 1.0).min_speed_mps == 0.0
        h = v.TimeSyncHistoryConfig()
        assert (h.imu_capacity, h.checkpoint_capacity) == (256, 64)
        assert v.VelocityMatchingConfig(10.0).max_outage_duration_s == 10.0

    def test_loose_defaults_and_conversion(self):
        c = v.LooseCouplingConfig()
        assert c.lever_arm_body_m == [0.0, 0.0, 0.0] and c.update_options.innovation_gate is None
        w = c.fix_status_weighting
        assert (w.single_sigma_multiplier, w.float_sigma_multiplier, w.fixed_sigma_multiplier) == (1.0, 1.0, 1.0)
        assert (c.measurement_reweighting, c.prediction_adaptation, c.stationary_updates, c.non_holonomic) == (
            None, None, None, None)
        with pytest.raises(ValueError, match="3"):
            v.LooseCouplingConfig([1.0, 2.0])
        with pytest.raises(TypeError, match="measurement_reweighting"):
            v.LooseCouplingConfig(measurement_reweighting=v.YangPredictionAdaptiveFactor())
        full = v.LooseCouplingConfig(np.array([0.1, 0.2, 0.3]), measurement_reweighting=v.IggIiiMeasurementReweighting())
        assert full.lever_arm_body_m == [0.1, 0.2, 0.3] and full.measurement_reweighting.k0_sigma == 2.0

    def test_tight_defaults_and_conversion(self):
        t = v.TightCouplingConfig()
        assert (t.initial_clock_bias_variance_m2, t.initial_clock_drift_variance_m2_s2, t.clock_bias_random_walk_m2_s,
                t.clock_drift_random_walk_m2_s3) == (1.0e12, 1.0e6, 1.0, 0.01)
        assert t.light_time is True and t.sagnac is True and t.update_options.innovation_gate is None
        assert v.TightCouplingConfig(initial_clock_bias_variance_m2=0.0).initial_clock_bias_variance_m2 == 0.0
        with pytest.raises(TypeError, match="light_time"):
            v.TightCouplingConfig(light_time=1)


class TestInertialFilterConfig:
    def test_defaults(self):
        c = v.InertialFilterConfig(v.ImuSpec.tactical())
        assert c.filter_kind == v.FusionFilterKind.EKF
        assert np.array_equal(c.imu_to_body_dcm, np.eye(3)) and c.imu_to_body_dcm.dtype == np.float64
        assert c.loose.lever_arm_body_m == [0.0, 0.0, 0.0] and c.tight.light_time
        assert c.ukf_update_options.transform.alpha == 0.5 and isinstance(c.mechanization, v.MechanizationConfig)
        assert c.imu_spec.accel_vrw_mps_sqrt_s == 0.005

    def test_conversion(self):
        spec = v.ImuSpec.tactical()
        with pytest.raises(TypeError, match="filter_kind"):
            v.InertialFilterConfig(spec, None)
        with pytest.raises(TypeError):
            v.InertialFilterConfig(spec, v.FusionFilterKind.EKF, None, None, None, None, np.eye(3))
        with pytest.raises(ValueError, match=r"imu_to_body_dcm must have shape \(3, 3\)"):
            v.InertialFilterConfig(spec, imu_to_body_dcm=np.zeros((3, 4)))
        with pytest.raises(TypeError, match="imu_spec"):
            v.InertialFilterConfig(None)

    def test_refusals(self):
        spec = v.ImuSpec.tactical()
        yang = v.LooseCouplingConfig(prediction_adaptation=v.YangPredictionAdaptiveFactor())
        assert refusal(v.InertialFilterConfig, spec, v.FusionFilterKind.UKF, loose=yang) == (
            "loose_prediction_adaptation", "prediction adaptation is defined for EKF loose updates")
        assert v.InertialFilterConfig(spec, v.FusionFilterKind.EKF, loose=yang).loose.prediction_adaptation is not None
        alpha = v.UkfUpdateOptions(v.UnscentedTransformOptions(alpha=0.0))
        assert refusal(v.InertialFilterConfig, spec, ukf_update_options=alpha) == ("ukf_alpha", "must be positive")
        reflection = np.diag([1.0, 1.0, -1.0])
        assert refusal(v.InertialFilterConfig, spec, imu_to_body_dcm=reflection) == NOMINAL
