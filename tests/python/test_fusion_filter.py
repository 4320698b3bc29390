"""The closed-loop inertial filter from Python: construction, propagation and
the loose, stationary and non-holonomic updates."""

import math

import numpy as np
import pytest
from scipy.stats import chi2

from veldrian import _veldrian as v

# The APPROX POSITION of rinex-obs/slac1180.21o, and 2021-04-28 19:00 GPST.
SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
T0 = 672908400.0
OMEGA_E = 7.2921151467e-5
FIFTEEN = v.ErrorStateLayout.FIFTEEN


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


def rest_state(t=T0, velocity=(0.0, 0.0, 0.0)):
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    return v.InsFilterState.from_diagonal(v.NavState(t, SLAC, velocity), FIFTEEN, diag)


def rest_sample(t):
    """Minus normal gravity and the Earth rate, body axes along ECEF."""
    g = v.gravity_ecef_mps2(SLAC)
    return v.ImuSample.rate(t, [-x for x in g], [0.0, 0.0, OMEGA_E])


def config(**kwargs):
    return v.InertialFilterConfig(v.ImuSpec.tactical(), **kwargs)


def fix(position, variance=4.0, t=T0, **kwargs):
    return v.GnssFixMeasurement.position(t, position, np.eye(3) * variance, 8, **kwargs)


class TestGnssFixMeasurement:
    def test_constructors_and_properties(self):
        f = fix(SLAC)
        assert f.t_j2000_s == T0 and f.satellites_used == 8 and f.solution_valid
        assert f.fix_status == v.GnssFixStatus.SINGLE and f.velocity_ecef_mps is None
        assert f.position_ecef_m.tolist() == SLAC.tolist() and np.array_equal(f.covariance, np.eye(3) * 4.0)
        g = f.with_fix_status(v.GnssFixStatus.FLOAT)
        assert g.fix_status == v.GnssFixStatus.FLOAT and f.fix_status == v.GnssFixStatus.SINGLE
        pv = v.GnssFixMeasurement.position_velocity(T0, SLAC, [1, 2, 3], np.eye(6), 5, fix_status=v.GnssFixStatus.FIXED)
        assert pv.velocity_ecef_mps == [1.0, 2.0, 3.0] and pv.covariance.shape == (6, 6)
        assert pv.fix_status.label == "fixed"

    def test_refusals(self):
        with pytest.raises(TypeError, match="No constructor defined for GnssFixMeasurement"):
            v.GnssFixMeasurement()
        assert fusion_detail(v.GnssFixMeasurement.position, T0, SLAC, np.eye(3), 3)["field"] == "satellites_used"
        assert fusion_detail(v.GnssFixMeasurement.position, math.nan, SLAC, np.eye(3), 4)["kind"] == "nominal_state"
        negative = np.diag([1.0, -1.0, 1.0])
        assert fusion_detail(v.GnssFixMeasurement.position, T0, SLAC, negative, 4)["field"] == "gnss_covariance"
        with pytest.raises(ValueError, match=r"position_covariance_m2 must have shape \(3, 3\)"):
            v.GnssFixMeasurement.position(T0, SLAC, np.eye(4), 4)
        with pytest.raises(ValueError, match=r"covariance must have shape \(6, 6\)"):
            v.GnssFixMeasurement.position_velocity(T0, SLAC, [0, 0, 0], np.eye(3), 4)
        with pytest.raises(TypeError):
            v.GnssFixMeasurement.position(T0, SLAC, np.eye(3), 4, v.GnssFixStatus.FLOAT)
        with pytest.raises(TypeError, match="fix_status"):
            fix(SLAC).with_fix_status(1)


class TestConstruction:
    def test_members(self):
        f = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        assert repr(f) == "InertialFilter(t_j2000_s=672908400)"
        assert f.last_body_rate_wrt_ecef_rps == [0.0, 0.0, 0.0]
        assert f.state.dimension == 15 and f.config.filter_kind == v.FusionFilterKind.EKF
        g = v.InertialFilter.with_config(rest_state(t=1.5), config(filter_kind=v.FusionFilterKind.UKF))
        assert repr(g) == "InertialFilter(t_j2000_s=1.5)" and g.config.filter_kind == v.FusionFilterKind.UKF

    def test_refusals(self):
        with pytest.raises(TypeError, match="state"):
            v.InertialFilter(None, v.ImuSpec.tactical())
        with pytest.raises(TypeError, match="config"):
            v.InertialFilter.with_config(rest_state(), v.ImuSpec.tactical())


class TestPropagate:
    def test_at_rest_on_the_rotating_earth(self):
        f = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        s = f.propagate(rest_sample(T0 + 0.01))
        assert isinstance(s, v.InsFilterState) and s.nominal.t_j2000_s == T0 + 0.01
        assert np.linalg.norm(s.nominal.velocity_ecef_mps) < 1e-9
        assert max(abs(w) for w in f.last_body_rate_wrt_ecef_rps) < 1e-15
        assert s.covariance[0, 0] > 100.0

    def test_order_and_types(self):
        f = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        before = f.state.covariance
        d = fusion_detail(f.propagate, rest_sample(T0))
        assert (d["field"], d["reason"]) == ("imu_samples", "must be strictly ordered by epoch")
        assert fusion_detail(f.propagate, rest_sample(math.nan))["field"] == "t_j2000_s"
        with pytest.raises(TypeError, match="sample"):
            f.propagate(None)
        assert np.array_equal(f.state.covariance, before) and f.state.nominal.t_j2000_s == T0

    def test_imu_to_body_rotation(self):
        # IMU x along body y: a force on the IMU's x axis moves the body along y.
        rotated = v.InertialFilter.with_config(
            rest_state(), config(imu_to_body_dcm=np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])))
        g = v.gravity_ecef_mps2(SLAC)
        s = rotated.propagate(v.ImuSample.rate(T0 + 0.01, [-g[1] + 1.0, g[0], -g[2]], [0.0, 0.0, OMEGA_E]))
        vel = s.nominal.velocity_ecef_mps
        assert vel[1] > 0.009 and abs(vel[0]) < 1e-9 and abs(vel[2]) < 1e-9


class TestLoose:
    def test_hand_worked_fix(self):
        f = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        off = np.array([1.0, 2.0, 2.0])
        u = f.update_loose(fix(SLAC + off))
        assert isinstance(u, v.FusionUpdate) and (u.rows, u.accepted_rows, u.rejected_rows) == (3, 3, 0)
        assert u.applied and u.ut1_degraded is None and u.nis == pytest.approx(9.0 / 104.0, rel=1e-12)
        assert np.allclose(u.ekf.innovation_covariance, 104.0 * np.eye(3), rtol=1e-12)
        assert u.ekf.kalman_gain.shape == (15, 3) and u.ekf.dx.shape == (15,) and u.ekf.innovation_gate is None
        assert u.ekf.applied and u.ekf.normalized_innovation_squared == u.nis
        assert np.allclose(f.state.nominal.position_ecef_m - SLAC, 100.0 / 104.0 * off, atol=1e-8)
        assert np.allclose(np.diag(f.state.covariance)[:3], 400.0 / 104.0, rtol=1e-12)
        d = fusion_detail(f.update_loose, fix(SLAC))
        assert (d["field"], d["reason"]) == ("t_j2000_s", "GNSS measurement epochs must be strictly increasing")

    def test_weighting_and_robust_reweighting(self):
        weighted = config(loose=v.LooseCouplingConfig(fix_status_weighting=v.GnssFixStatusWeighting(float_sigma_multiplier=2.0)))
        u = v.InertialFilter.with_config(rest_state(), weighted).update_loose(
            fix(SLAC, fix_status=v.GnssFixStatus.FLOAT))
        assert u.ekf.innovation_covariance[0, 0] == 116.0
        igg = config(loose=v.LooseCouplingConfig(measurement_reweighting=v.IggIiiMeasurementReweighting(2.0, 5.0)))
        y = 3.5 * math.sqrt(104.0)
        u = v.InertialFilter.with_config(rest_state(), igg).update_loose(fix(SLAC + [y, 0.0, 0.0]))
        assert u.ekf.innovation_covariance[0, 0] == pytest.approx(128.0, rel=1e-9)  # y rounds at SLAC
        assert u.ekf.innovation_covariance[1, 1] == pytest.approx(104.0, rel=1e-12)

    def test_refusal_at_another_epoch(self):
        f = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        d = fusion_detail(f.update_loose, fix(SLAC, t=T0 + 1.0))
        assert d == {"family": "fusion", "kind": "invalid_input", "field": "t_j2000_s",
                     "reason": "must equal nominal state epoch"}
        with pytest.raises(TypeError, match="measurement"):
            f.update_loose(SLAC)


class TestConstraints:
    def test_stationary_update_at_rest(self):
        stationary = v.StationaryUpdateConfig(v.StationaryDetectorConfig(1, 0.05, 1e-3), 0.01, 1e-4)
        f = v.InertialFilter.with_config(rest_state(), config(loose=v.LooseCouplingConfig(stationary_updates=stationary)))
        assert f.update_stationary() is None
        f.propagate(rest_sample(T0 + 0.01))
        u = f.update_stationary()
        assert isinstance(u, v.FusionUpdate) and u.rows == 6 and u.applied
        assert f.state.covariance[3, 3] < 1e-3
        d = fusion_detail(f.update_stationary)
        assert d["reason"] == "stationary update already applied at this epoch"

    def test_non_holonomic(self):
        plain = v.InertialFilter(rest_state(), v.ImuSpec.tactical())
        assert plain.update_stationary() is None and plain.update_non_holonomic() is None
        nhc = config(loose=v.LooseCouplingConfig(non_holonomic=v.NonHolonomicConstraintConfig(0.1, 0.1, 0.0, 1.0)))
        f = v.InertialFilter.with_config(rest_state(velocity=(5.0, 0.3, 0.0)), nhc)
        u = f.update_non_holonomic()
        assert u.rows == 2 and u.nis > 0.0 and abs(f.state.nominal.velocity_ecef_mps[1]) < 0.01
        assert fusion_detail(f.update_non_holonomic)["reason"] == "non-holonomic update already applied at this epoch"
        slow = config(loose=v.LooseCouplingConfig(non_holonomic=v.NonHolonomicConstraintConfig(0.1, 0.1, 1.0, 1.0)))
        assert v.InertialFilter.with_config(rest_state(), slow).update_non_holonomic() is None


def test_drive_on_a_circle_is_consistent():
    """Tactical IMU at 100 Hz around a horizontal circle, 1 Hz fixes from the
    truth with seeded noise: the mean position NEES after each fix lies in
    the two-sided 99 % chi-square band."""
    dt, seconds, sigma = 0.01, 120, 1.0
    spec = v.ImuSpec.tactical()
    # Truth: a constant turn about the local up axis with the force that
    # keeps the speed on the circle, both sensed in the turning body axes.
    up = SLAC / np.linalg.norm(SLAC)
    east = np.cross([0.0, 0.0, 1.0], up)
    east /= np.linalg.norm(east)
    speed, turn = 10.0, 2.0 * math.pi / 60.0
    start = v.NavState(T0, SLAC, speed * east)
    g = np.array(v.gravity_ecef_mps2(SLAC))
    truth = [start]
    increments = []
    for k in range(seconds * int(round(1 / dt))):
        s = truth[-1]
        vel = np.array(s.velocity_ecef_mps)
        centripetal = turn * np.cross(up, vel)
        force = centripetal - g + 2.0 * np.cross([0.0, 0.0, OMEGA_E], vel)
        rate = turn * up + np.array([0.0, 0.0, OMEGA_E])
        c = np.asarray(s.attitude_body_to_ecef)
        inc = v.CorrectedImuIncrement(T0 + (k + 1) * dt, c.T @ force * dt, c.T @ rate * dt, dt)
        increments.append(inc)
        truth.append(v.mechanize_ecef(s, inc))
    noisy = v.simulate_imu_samples_from_increments(increments, spec, seed=7).samples
    # The initial errors are drawn from the initial covariance; the bias
    # variances are the IMU's own instabilities.
    rng = np.random.default_rng(11)
    diag = [1.0] * 3 + [0.01] * 3 + [1e-8] * 3 + [spec.accel_bias_instab_mps2**2] * 3 + [spec.gyro_bias_instab_rps**2] * 3
    p0 = SLAC + rng.normal(0.0, 1.0, 3)
    v0 = speed * east + rng.normal(0.0, 0.1, 3)
    f = v.InertialFilter(v.InsFilterState.from_diagonal(v.NavState(T0, p0, v0), FIFTEEN, diag), spec)
    nees = []
    for k, sample in enumerate(noisy, start=1):
        f.propagate(sample)
        if k % 100 == 0:
            p = np.array(truth[k].position_ecef_m)
            f.update_loose(fix(p + rng.normal(0.0, sigma, 3), sigma**2, t=truth[k].t_j2000_s))
            e = f.state.nominal.position_ecef_m - p
            nees.append(e @ np.linalg.solve(f.state.covariance[:3, :3], e))
    n = len(nees)
    low, high = chi2.ppf([0.005, 0.995], 3 * n) / n
    assert low < np.mean(nees) < high
