"""IMU grades, specifications, biases, calibrations, error models and
samples from Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v


def inertial_error(call, *args, **kwargs):
    with pytest.raises(v.InertialError) as info:
        call(*args, **kwargs)
    e = info.value
    return e.kind if e.field is None else (e.field, e.reason)


def spec(**changes):
    values = dict(accel_vrw_mps_sqrt_s=0.01, gyro_arw_rad_sqrt_s=0.001, accel_bias_instab_mps2=0.01,
                  gyro_bias_instab_rps=1e-4, accel_bias_tau_s=100.0, gyro_bias_tau_s=100.0)
    values.update(changes)
    return v.ImuSpec(**values)


PRESETS = {
    "mems": (0.05, 0.005, 0.05, 0.0005, 3600.0, 3600.0, 500.0, 500.0),
    "tactical": (0.005, 0.0002, 0.005, 0.00002, 7200.0, 7200.0, 50.0, 50.0),
    "navigation": (0.0005, 0.00002, 0.0002, 0.000001, 14400.0, 14400.0, 5.0, 5.0),
}
FIELDS = ("accel_vrw_mps_sqrt_s", "gyro_arw_rad_sqrt_s", "accel_bias_instab_mps2", "gyro_bias_instab_rps",
          "accel_bias_tau_s", "gyro_bias_tau_s", "accel_scale_instab_ppm", "gyro_scale_instab_ppm")


class TestGrade:
    def test_members(self):
        g = v.ImuGrade
        assert [int(g.MEMS), int(g.TACTICAL), int(g.NAVIGATION)] == [0, 1, 2]
        assert g.TACTICAL.label == "tactical" and repr(g.NAVIGATION) == "ImuGrade.NAVIGATION"
        assert g.TACTICAL == 1 and g.TACTICAL != 2 and g.TACTICAL != 1.0
        with pytest.raises(TypeError):
            g.MEMS < g.TACTICAL
        with pytest.raises(TypeError):
            {g.MEMS}
        with pytest.raises(TypeError, match="No constructor defined for ImuGrade"):
            g()


class TestSpec:
    @pytest.mark.parametrize("name, grade", [("mems", "MEMS"), ("tactical", "TACTICAL"), ("navigation", "NAVIGATION")])
    def test_presets(self, name, grade):
        for s in (getattr(v.ImuSpec, name)(), v.ImuSpec.preset(getattr(v.ImuGrade, grade))):
            assert tuple(getattr(s, f) for f in FIELDS) == PRESETS[name]

    def test_preset_refuses_an_integer(self):
        with pytest.raises(TypeError, match="grade"):
            v.ImuSpec.preset(1)

    def test_text_form(self):
        assert repr(v.ImuSpec.mems()) == "ImuSpec(accel_vrw_mps_sqrt_s=0.05, gyro_arw_rad_sqrt_s=0.005)"
        assert repr(v.ImuSpec.navigation()) == "ImuSpec(accel_vrw_mps_sqrt_s=0.0005, gyro_arw_rad_sqrt_s=0.00002)"
        assert repr(spec(accel_vrw_mps_sqrt_s=2)) == "ImuSpec(accel_vrw_mps_sqrt_s=2, gyro_arw_rad_sqrt_s=0.001)"

    @pytest.mark.parametrize(
        "changes, refusal",
        [
            ({"accel_vrw_mps_sqrt_s": -0.1}, ("accel_vrw_mps_sqrt_s", "must be non-negative")),
            ({"gyro_bias_instab_rps": math.nan}, ("gyro_bias_instab_rps", "must be finite")),
            ({"gyro_bias_tau_s": 0.0}, ("gyro_bias_tau_s", "must be positive")),
            ({"gyro_bias_tau_s": math.nan}, ("gyro_bias_tau_s", "must be positive or infinite")),
            ({"accel_bias_tau_s": -math.inf}, ("accel_bias_tau_s", "must be positive or infinite")),
            ({"gyro_scale_instab_ppm": -1.0}, ("gyro_scale_instab_ppm", "must be non-negative")),
        ],
    )
    def test_refusals(self, changes, refusal):
        assert inertial_error(spec, **changes) == refusal

    def test_accepted_edges(self):
        s = spec(accel_vrw_mps_sqrt_s=0.0, gyro_bias_tau_s=math.inf)
        assert s.accel_scale_instab_ppm is None and s.gyro_scale_instab_ppm is None
        assert s.gyro_bias_decay(10.0) == 1.0
        assert s.gyro_bias_variance_increment(10.0) == 10 * 1e-4**2
        assert s.gyro_bias_decay(0.0) == 1.0
        assert s.accel_bias_decay(50.0) == math.exp(-0.5)
        assert s.accel_bias_variance_increment(50.0) == 0.01**2 * (1.0 - math.exp(-1.0))
        assert inertial_error(s.gyro_bias_decay, -1.0) == ("dt_s", "must be non-negative")
        assert s.validate() is None

    def test_conversion_order(self):
        with pytest.raises(TypeError, match="gyro_arw_rad_sqrt_s"):
            v.ImuSpec(math.nan, "x", 0, 0, 1, 1)
        with pytest.raises(TypeError, match="accel_bias_tau_s"):
            v.ImuSpec(0, 0, 0, 0)


class TestBiasAndCalibration:
    def test_bias(self):
        b = v.ImuBias()
        assert b.accel_mps2 == [0.0, 0.0, 0.0] and b.gyro_rps == [0.0, 0.0, 0.0]
        b = v.ImuBias(np.array([1.0, 2.0, 3.0]), (4, 5, 6))
        assert b.accel_mps2 == [1.0, 2.0, 3.0] and b.gyro_rps == [4.0, 5.0, 6.0]
        with pytest.raises(TypeError, match="accel_mps2"):
            v.ImuBias(None)
        assert inertial_error(v.ImuBias, gyro_rps=[0, math.nan, 0]) == ("gyro_rps", "must be finite")

    def test_calibration(self):
        m = np.array([[1e-4, 2e-5, 0.0], [0.0, -1e-4, 0.0], [0.0, 0.0, 3e-4]])
        c = v.ImuCalibration(m)
        assert np.array_equal(c.accel_scale_misalignment, m)
        assert np.array_equal(c.gyro_scale_misalignment, np.zeros((3, 3)))
        assert inertial_error(v.ImuCalibration, -np.eye(3)) == "singular_calibration"
        with pytest.raises(TypeError, match="gyro_scale_misalignment"):
            v.ImuCalibration(np.zeros((2, 2)), [[0.0] * 3] * 3)
        with pytest.raises(ValueError, match=r"^accel_scale_misalignment must have shape \(3, 3\)$"):
            v.ImuCalibration(np.zeros((2, 2)))
        with pytest.raises(ValueError, match="^gyro_scale_misalignment must contain only finite values$"):
            v.ImuCalibration(None, np.full((3, 3), math.inf))

    def test_from_scale_ppm(self):
        c = v.ImuCalibration.from_scale_ppm([100.0, 200.0, 300.0], [1.0, 2.0, 3.0])
        assert np.array_equal(c.accel_scale_misalignment, np.diag(np.array([100.0, 200.0, 300.0]) * 1e-6))
        singular = v.ImuCalibration.from_scale_ppm([-1e6, 0, 0], [0, 0, 0])
        assert inertial_error(singular.validate) == "singular_calibration"
        assert inertial_error(v.ImuCalibration.from_scale_ppm, [0, 0, 0], [math.nan, 0, 0]) == (
            "gyro_scale_ppm", "must be finite")

    def test_rate_random_walk(self):
        w = v.ImuRateRandomWalk(1e-4, 1e-6)
        assert (w.accel_mps2_sqrt_s, w.gyro_rps_sqrt_s) == (1e-4, 1e-6)
        assert inertial_error(v.ImuRateRandomWalk, -1.0, 0.0) == ("accel_mps2_sqrt_s", "must be non-negative")
        assert inertial_error(v.ImuRateRandomWalk, 0.0, math.inf) == ("gyro_rps_sqrt_s", "must be finite")


class TestSamples:
    def test_corrected_increment(self):
        inc = v.CorrectedImuIncrement(1.0, [1, 2, 3], [4, 5, 6], 5e-324)
        assert inc.dt_s == 5e-324 and inc.delta_velocity_mps == [1.0, 2.0, 3.0]
        for dt in (0.0, math.nan):
            assert inertial_error(v.CorrectedImuIncrement, 1.0, [0, 0, 0], [0, 0, 0], dt) == (
                "corrected_imu_increment", "must have finite components and positive dt_s")

    def test_sample_forms(self):
        r = v.ImuSample.rate(0.0, [math.nan, 0, 0], [0, 0, 1])
        assert r.kind == "rate" and repr(r) == "ImuSample(t_j2000_s=0, kind='rate')"
        assert r.dt_s is None and r.delta_velocity_mps is None and r.delta_theta_rad is None
        assert r.angular_rate_rps == [0.0, 0.0, 1.0]
        i = v.ImuSample.increment(2.5, [1, 0, 0], [0, 1, 0], 0.5)
        assert i.kind == "increment" and i.specific_force_mps2 is None and i.angular_rate_rps is None
        assert (i.t_j2000_s, i.dt_s, i.delta_theta_rad) == (2.5, 0.5, [0.0, 1.0, 0.0])
        assert repr(i) == "ImuSample(t_j2000_s=2.5, kind='increment')"
        with pytest.raises(TypeError, match="No constructor defined for ImuSample"):
            v.ImuSample()

    def test_correct_sample(self):
        model = v.ImuErrorModel()
        out = model.correct_sample(v.ImuSample.rate(1.5, [2.0, 0.0, -4.0], [0.5, 0.0, 0.0]), 1.0)
        assert out.delta_velocity_mps == [1.0, 0.0, -2.0] and out.delta_theta_rad == [0.25, 0.0, 0.0]
        assert (out.t_j2000_s, out.dt_s) == (1.5, 0.5)
        assert inertial_error(model.correct_sample, v.ImuSample.rate(1.0, [0, 0, 0], [0, 0, 0]), 1.0) == (
            "non_monotonic_sample")
        assert inertial_error(model.correct_sample, v.ImuSample.rate(2.0, [math.nan, 0, 0], [0, 0, 0]), 1.0) == (
            "specific_force_mps2", "must be finite")
        step = v.ImuSample.increment(2.0, [0, 0, 0], [0, 0, 0], 1.0 + 3e-12)
        assert inertial_error(model.correct_sample, step, 1.0) == ("dt_s", "must match sample time step")

    def test_error_model_removes_bias_and_scale(self):
        model = v.ImuErrorModel(v.ImuBias([0.1, 0, 0], [0, 0, 0]),
                                v.ImuCalibration(np.diag([1.0, 0.0, 0.0])))
        assert model.bias.accel_mps2 == [0.1, 0.0, 0.0]
        assert np.array_equal(model.calibration.accel_scale_misalignment, np.diag([1.0, 0.0, 0.0]))
        out = model.correct_sample(v.ImuSample.increment(2.0, [4.1, 0, 0], [0, 0, 0], 1.0), 1.0)
        assert out.delta_velocity_mps == pytest.approx([2.0, 0.0, 0.0], abs=1e-15)
        with pytest.raises(TypeError, match="bias"):
            v.ImuErrorModel(v.ImuCalibration())
