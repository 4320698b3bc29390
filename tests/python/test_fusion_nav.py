"""Navigation states, attitude conversions, gravity and strapdown
mechanization from Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

EARTH = [6378137.0, 0.0, 0.0]
OMEGA = 7.2921151467e-5


def inertial_error(call, *args, **kwargs):
    with pytest.raises(v.InertialError) as info:
        call(*args, **kwargs)
    e = info.value
    return e.kind if e.field is None else (e.field, e.reason)


def rotation_z(a):
    return np.array([[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]])


def approx_position(fixtures_dir):
    for line in (fixtures_dir / "rinex-obs" / "slac1180.21o").read_text().splitlines():
        if "APPROX POSITION XYZ" in line:
            return [float(x) for x in line.split()[:3]]
    raise AssertionError("no APPROX POSITION XYZ")


class TestNavState:
    def test_defaults_and_text_form(self):
        s = v.NavState(0.0, [1, 2, 3], [0, 0, 0])
        assert np.array_equal(s.attitude_body_to_ecef, np.eye(3))
        assert np.array_equal(s.accel_bias_mps2, np.zeros(3)) and np.array_equal(s.gyro_bias_rps, np.zeros(3))
        assert repr(s) == "NavState(t_j2000_s=0)"
        assert repr(v.NavState(1.5, [1, 2, 3], [0, 0, 0])) == "NavState(t_j2000_s=1.5)"

    def test_properties_are_copies(self):
        s = v.NavState(2.0, (1.0, 2.0, 3.0), np.array([4.0, 5.0, 6.0]), rotation_z(0.3))
        s.position_ecef_m[0] = 99.0
        s.attitude_body_to_ecef[0, 0] = 99.0
        assert s.position_ecef_m.tolist() == [1.0, 2.0, 3.0]
        assert np.array_equal(s.attitude_body_to_ecef, rotation_z(0.3))
        assert s.velocity_ecef_mps.tolist() == [4.0, 5.0, 6.0]

    @pytest.mark.parametrize(
        "attitude, error",
        [
            ([[1.0, 0, 0], [0, 1.0, 0], [0, 0, 1.0]], TypeError),
            (np.eye(3, dtype=np.int64), TypeError),
            (np.zeros((2, 3)), "attitude_body_to_ecef must have shape (3, 3)"),
            (np.diag([1.0, math.nan, 1.0]), "attitude_body_to_ecef must contain only finite values"),
        ],
    )
    def test_attitude_argument_conversion(self, attitude, error):
        if error is TypeError:
            with pytest.raises(TypeError, match="attitude_body_to_ecef"):
                v.NavState(0.0, EARTH, [0, 0, 0], attitude)
        else:
            with pytest.raises(ValueError) as info:
                v.NavState(0.0, EARTH, [0, 0, 0], attitude)
            assert str(info.value) == error and not isinstance(info.value, v.InertialError)

    @pytest.mark.parametrize(
        "diagonal, refusal",
        [
            ([1.0, 1.0, -1.0], ("attitude_body_to_ecef", "matrix is not a right-handed rotation")),
            ([1.0 + 2e-6, 1.0, 1.0], ("attitude_body_to_ecef", "matrix is not orthonormal")),
            ([1.0 + 4e-7, 1.0, 1.0], None),
        ],
    )
    def test_attitude_test(self, diagonal, refusal):
        if refusal is None:
            v.NavState(0.0, EARTH, [0, 0, 0], np.diag(diagonal))
        else:
            assert inertial_error(v.NavState, 0.0, EARTH, [0, 0, 0], np.diag(diagonal)) == refusal

    def test_sequence_arguments(self):
        with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
            v.NavState(0.0, [1.0, 2.0], [0, 0, 0])
        with pytest.raises(TypeError, match="accel_bias_mps2"):
            v.NavState(0.0, EARTH, [0, 0, 0], accel_bias_mps2=None)
        with pytest.raises(TypeError):
            v.NavState(0.0, EARTH, [0, 0, 0], None, [0, 0, 0])
        assert inertial_error(v.NavState, math.inf, EARTH, [0, 0, 0]) == ("t_j2000_s", "must be finite")

    def test_biases(self):
        s = v.NavState(0.0, EARTH, [0, 0, 0], gyro_bias_rps=[1e-5, 0, 0])
        assert s.gyro_bias_rps.tolist() == [1e-5, 0.0, 0.0]
        b = s.with_biases(gyro_bias_rps=[0, 2e-5, 0], accel_bias_mps2=[0.1, 0, 0])
        assert b.accel_bias_mps2.tolist() == [0.1, 0.0, 0.0] and b.gyro_bias_rps.tolist() == [0.0, 2e-5, 0.0]
        assert s.accel_bias_mps2.tolist() == [0.0, 0.0, 0.0]
        assert inertial_error(s.with_biases, [math.nan, 0, 0], [0, 0, 0]) == ("accel_bias_mps2", "must be finite")
        assert s.validate() is None

    def test_attitude_angles_and_quaternion(self):
        s = v.NavState(0.0, EARTH, [0, 0, 0], rotation_z(0.5))
        yaw, pitch, roll = s.attitude_yaw_pitch_roll_rad
        assert yaw == pytest.approx(0.5, abs=1e-15) and pitch == 0.0 and roll == 0.0
        w, x, y, z = s.attitude_quaternion_body_to_ecef
        assert (w, x, y, z) == pytest.approx((math.cos(0.25), 0.0, 0.0, math.sin(0.25)), abs=1e-15)

    def test_nearly_orthonormal_state_keeps_a_finite_pitch(self):
        # Accepted (off by less than 1e-6) with R[2][0] just beyond -1: the
        # property and the free function both take the nearest pitch.
        c = np.array([[0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [-(1.0 + 4e-7), 0.0, 0.0]])
        s = v.NavState(0.0, EARTH, [0, 0, 0], c)
        assert s.attitude_yaw_pitch_roll_rad[1] == math.pi / 2
        assert v.attitude_yaw_pitch_roll_rad(c)[1] == math.pi / 2


class TestAttitude:
    def test_quaternion_class(self):
        assert v.AttitudeQuaternion(2, 0, 0, 0).components == (1.0, 0.0, 0.0, 0.0)
        assert v.AttitudeQuaternion(1, 0, 0, 0) == v.AttitudeQuaternion(2, 0, 0, 0)
        assert v.AttitudeQuaternion(1, 0, 0, 0) != v.AttitudeQuaternion(-1, 0, 0, 0)
        assert v.AttitudeQuaternion(1, 0, 0, 0) != (1.0, 0.0, 0.0, 0.0)
        with pytest.raises(TypeError):
            hash(v.AttitudeQuaternion(1, 0, 0, 0))
        with pytest.raises(TypeError):
            v.AttitudeQuaternion(1, 0, 0, 0) < v.AttitudeQuaternion(1, 0, 0, 0)
        assert inertial_error(v.AttitudeQuaternion, 0, 0, 0, 0) == "degenerate_attitude"
        assert inertial_error(v.AttitudeQuaternion, 1, 0, math.nan, 0) == ("quaternion.y", "must be finite")

    @pytest.mark.parametrize(
        "diagonal, expected",
        [
            ([1.0, 1.0, 1.0], (1.0, 0.0, 0.0, 0.0)),
            ([1.0, -1.0, -1.0], (0.0, 1.0, 0.0, 0.0)),
            ([-1.0, 1.0, -1.0], (0.0, 0.0, 1.0, 0.0)),
            ([-1.0, -1.0, 1.0], (0.0, 0.0, 0.0, 1.0)),
            ([1.0, 1.0, -1.0], (1.0, 0.0, 0.0, 0.0)),
        ],
    )
    def test_dcm_to_quaternion_cases(self, diagonal, expected):
        q = v.dcm_to_quaternion(np.diag(diagonal))
        assert isinstance(q, v.AttitudeQuaternion)
        assert q.components == expected

    def test_quaternion_round_trip(self):
        c = rotation_z(2.0) @ np.array([[1.0, 0, 0], [0, math.cos(0.7), -math.sin(0.7)],
                                        [0, math.sin(0.7), math.cos(0.7)]])
        back = v.quaternion_to_dcm(v.dcm_to_quaternion(c))
        assert isinstance(back, np.ndarray) and back.shape == (3, 3)
        assert np.allclose(back, c, atol=1e-15)

    def test_reorthonormalize(self):
        assert np.array_equal(v.reorthonormalize_dcm(np.diag([2.0, 2.0, 2.0])), np.eye(3))
        parallel = np.array([[1.0, 2.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
        for m in (np.diag([0.0, 1.0, 1.0]), parallel):
            assert inertial_error(v.reorthonormalize_dcm, m) == "degenerate_attitude"

    def test_yaw_pitch_roll_of_identity(self):
        angles = v.attitude_yaw_pitch_roll_rad(np.eye(3))
        assert angles == (0.0, -0.0, 0.0) and math.copysign(1.0, angles[1]) == -1.0

    def test_rodrigues(self):
        assert v.rodrigues_delta_dcm([0, 0, 0]) == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
        r = v.rodrigues_delta_dcm([0, 0, math.pi / 2])
        assert isinstance(r, list) and np.allclose(r, [[0, -1, 0], [1, 0, 0], [0, 0, 1]], atol=1e-15)
        assert inertial_error(v.rodrigues_delta_dcm, [0, math.inf, 0]) == ("delta_theta_rad", "must be finite")


class TestGravity:
    def test_normal_gravity(self):
        assert v.normal_gravity_mps2(0, 0) == 9.7803253359
        assert v.normal_gravity_mps2(0, 1000) == 9.777238366513942
        assert v.normal_gravity_mps2(math.pi / 2, 0) == pytest.approx(9.8321849378, abs=1e-9)
        assert inertial_error(v.normal_gravity_mps2, 1.6, 0) == ("lat_rad", "must be in [-pi/2, pi/2]")
        assert inertial_error(v.normal_gravity_mps2, math.nan, 0) == ("lat_rad", "must be finite")
        assert inertial_error(v.normal_gravity_mps2, 0, math.inf) == ("height_m", "must be finite")
        assert inertial_error(v.normal_gravity_mps2, 0, 1e200) == ("height_m", "outside normal-gravity Taylor domain")

    def test_gravity_vector_at_a_station(self, fixtures_dir):
        g = v.gravity_ecef_mps2(approx_position(fixtures_dir))
        assert isinstance(g, list)
        assert g == pytest.approx([4.1478258, 6.5855524, -5.9540526], abs=1e-7)
        assert math.hypot(*g) == pytest.approx(9.799219484, abs=1e-9)

    def test_gravity_vector_refusals(self):
        assert v.gravity_ecef_mps2(EARTH) == pytest.approx([-9.7803253359, 0.0, 0.0], abs=1e-12)
        assert inertial_error(v.gravity_ecef_mps2, [0, 0, 0]) == ("position_ecef_m", "must be nonzero")
        assert inertial_error(v.gravity_ecef_mps2, [math.nan, 0, 0]) == ("position_ecef_m", "must be finite")


class TestMechanization:
    def test_one_step_and_refusals(self):
        s = v.NavState(100.0, EARTH, [0.0, 0.0, 0.0])
        step = v.CorrectedImuIncrement(100.01, [0.0978, 0.0, 0.0], [0.0, 0.0, 0.0], 0.01)
        out = v.mechanize_ecef(s, step, v.MechanizationConfig())
        assert out.t_j2000_s == 100.01
        assert abs(out.velocity_ecef_mps[0]) < 1e-4
        assert inertial_error(v.mechanize_ecef, s, v.CorrectedImuIncrement(100.0, [0, 0, 0], [0, 0, 0], 0.01)) == (
            "non_monotonic_sample")
        with pytest.raises(TypeError, match="config"):
            v.mechanize_ecef(s, step, v.ConingCorrection.OFF)

    def test_state_at_the_earth_centre(self):
        centre = v.NavState(0.0, [0, 0, 0], [0, 0, 0])
        step = v.CorrectedImuIncrement(0.01, [0, 0, 0], [0, 0, 0], 0.01)
        assert inertial_error(v.mechanize_ecef, centre, step) == ("position_ecef_m", "must be nonzero")

    def test_true_increment_round_trip(self):
        s = v.NavState(0.0, [4e6, 3e6, 3.6e6], [20.0, -5.0, 1.0], rotation_z(0.4))
        inc = v.CorrectedImuIncrement(0.01, [0.05, 0.01, 0.098], [1e-4, -2e-4, 3e-4], 0.01)
        back = v.true_imu_increment_between(s, v.mechanize_ecef(s, inc))
        assert back.t_j2000_s == 0.01 and back.dt_s == 0.01
        # Velocity differences of 20 m/s carry ulps of 3.6e-15, and the
        # rotation comes back through an arccosine near 1.
        assert np.allclose(back.delta_velocity_mps, inc.delta_velocity_mps, rtol=0, atol=1e-14)
        assert np.allclose(back.delta_theta_rad, inc.delta_theta_rad, rtol=0, atol=1e-16)

    def test_mechanizer(self):
        s = v.NavState(10.0, EARTH, [0, 0, 0])
        m = v.StrapdownMechanizer(s, bias=v.ImuBias(accel_mps2=[0.01, 0, 0]))
        first = m.propagate(v.ImuSample.rate(10.01, [9.79, 0.0, 0.0], [0.0, 0.0, 0.0]))
        assert first.t_j2000_s == 10.01 and m.state.t_j2000_s == 10.01
        assert inertial_error(m.propagate, v.ImuSample.rate(10.01, [0, 0, 0], [0, 0, 0])) == "non_monotonic_sample"
        after = m.state
        assert after.t_j2000_s == 10.01 and np.array_equal(after.velocity_ecef_mps, first.velocity_ecef_mps)
        bad = v.ImuSample.increment(10.02, [0, 0, 0], [0, 0, 0], 0.02)
        assert inertial_error(m.propagate, bad) == ("dt_s", "must match sample time step")
        assert m.state.t_j2000_s == 10.01

    def test_mechanizer_refusals(self):
        s = v.NavState(0.0, EARTH, [0, 0, 0])
        singular = v.ImuCalibration.from_scale_ppm([-1e6, 0, 0], [0, 0, 0])
        assert inertial_error(v.StrapdownMechanizer, s, calibration=singular) == "singular_calibration"
        with pytest.raises(TypeError, match="state"):
            v.StrapdownMechanizer(None)

    def test_configuration_and_coning(self):
        c = v.MechanizationConfig()
        assert repr(c) == "MechanizationConfig(coning_correction='off')"
        assert c.coning_correction == v.ConingCorrection.OFF and c.coning_correction is not v.ConingCorrection.OFF
        assert v.ConingCorrection.OFF == 0 and v.ConingCorrection.OFF != 1 and int(v.ConingCorrection.OFF) == 0
        assert repr(v.ConingCorrection.OFF) == "ConingCorrection.OFF"
        assert not hasattr(v.ConingCorrection.OFF, "label")
        with pytest.raises(TypeError, match="No constructor defined for ConingCorrection"):
            v.ConingCorrection()
