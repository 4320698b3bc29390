"""Seeded IMU simulation from Python: options, the simulator, the
simulation functions and the Gauss-Markov helpers."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

EARTH = [6378137.0, 0.0, 0.0]
# The first standard normal deviates of the generator at DEFAULT_IMU_SIM_SEED.
FIRST_DEVIATES = [0.8297500399660372, 0.34076356540802377, 2.2438661424388378]


def inertial_error(call, *args, **kwargs):
    with pytest.raises(v.InertialError) as info:
        call(*args, **kwargs)
    e = info.value
    return e.kind if e.field is None else (e.field, e.reason)


def spec(vrw=0.0, arw=0.0, accel_instab=0.0, gyro_instab=0.0, tau=100.0):
    return v.ImuSpec(vrw, arw, accel_instab, gyro_instab, tau, tau)


def truths(n, dt=0.01, t0=100.0, dv=(0.01, -0.02, 0.098), dtheta=(1e-5, 2e-5, -3e-5)):
    return [v.CorrectedImuIncrement(t0 + (k + 1) * dt, dv, dtheta, dt) for k in range(n)]


def increments(samples):
    return [(s.delta_velocity_mps, s.delta_theta_rad, s.dt_s, s.t_j2000_s) for s in samples]


class TestOptions:
    def test_defaults(self):
        o = v.ImuSimulationOptions()
        assert o.output == v.ImuSimulationOutput.INCREMENT and o.seed == 5573589319906701683
        assert o.rate_random_walk is None
        assert o.initial_bias.accel_mps2 == [0.0, 0.0, 0.0]
        assert np.array_equal(o.calibration.gyro_scale_misalignment, np.zeros((3, 3)))

    def test_fields_and_refusals(self):
        o = v.ImuSimulationOptions(7, v.ImuSimulationOutput.RATE, rate_random_walk=v.ImuRateRandomWalk(1e-3, 1e-5))
        assert (o.seed, o.output.label, o.rate_random_walk.gyro_rps_sqrt_s) == (7, "rate", 1e-5)
        assert inertial_error(v.ImuSimulationOptions, calibration=v.ImuCalibration.from_scale_ppm(
            [-1e6, 0, 0], [0, 0, 0])) == "singular_calibration"
        with pytest.raises(OverflowError):
            v.ImuSimulationOptions(-1)
        with pytest.raises(TypeError, match="output"):
            v.ImuSimulationOptions(output=None)

    def test_output_enumeration(self):
        out = v.ImuSimulationOutput
        assert (int(out.RATE), int(out.INCREMENT)) == (0, 1)
        assert repr(out.RATE) == "ImuSimulationOutput.RATE" and out.INCREMENT.label == "increment"
        with pytest.raises(TypeError, match="No constructor defined for ImuSimulationOutput"):
            out()


class TestSimulator:
    def test_first_deviates_at_the_default_seed(self):
        sim = v.ImuSimulator(spec(vrw=1.0))
        s = sim.sample_increment(v.CorrectedImuIncrement(1.0, [0, 0, 0], [0, 0, 0], 1.0))
        assert s.delta_velocity_mps == FIRST_DEVIATES
        assert s.delta_theta_rad == [0.0, 0.0, 0.0]

    def test_random_walk_bias_without_instability_draws_nothing(self):
        sim = v.ImuSimulator(spec(vrw=1.0, tau=math.inf), seed=v.DEFAULT_IMU_SIM_SEED)
        s = sim.sample_increment(v.CorrectedImuIncrement(1.0, [0, 0, 0], [0, 0, 0], 1.0))
        assert s.delta_velocity_mps == FIRST_DEVIATES
        assert sim.bias.accel_mps2 == [0.0, 0.0, 0.0]

    def test_same_seed_same_samples(self):
        s = spec(vrw=0.01, arw=1e-4, accel_instab=1e-3, gyro_instab=1e-5)
        a, b = v.ImuSimulator(s, seed=11), v.ImuSimulator(s, seed=11)
        for truth in truths(5):
            assert increments([a.sample_increment(truth)]) == increments([b.sample_increment(truth)])
        assert a.bias.gyro_rps == b.bias.gyro_rps and a.bias.gyro_rps != [0.0, 0.0, 0.0]
        c = v.ImuSimulator(s, options=v.ImuSimulationOptions(seed=11))
        assert increments([c.sample_increment(t) for t in truths(5)]) == increments(
            v.simulate_imu_samples_from_increments(truths(5), s, seed=11).samples)

    @pytest.mark.parametrize(
        "kwargs",
        [
            {"seed": 1, "options": v.ImuSimulationOptions()},
            {"output": v.ImuSimulationOutput.RATE, "options": v.ImuSimulationOptions()},
        ],
    )
    def test_options_cannot_be_combined(self, kwargs):
        with pytest.raises(ValueError, match="^options cannot be combined with seed or non-default output$"):
            v.ImuSimulator(spec(), **kwargs)

    def test_argument_conversion(self):
        v.ImuSimulator(spec(), seed=None, output=v.ImuSimulationOutput.INCREMENT, options=v.ImuSimulationOptions())
        with pytest.raises(TypeError, match="output"):
            v.ImuSimulator(spec(), output=None)
        with pytest.raises(OverflowError):
            v.ImuSimulator(spec(), seed=-1)
        # Every argument converts before the combination is judged.
        with pytest.raises(TypeError, match="options"):
            v.ImuSimulator(spec(), seed=1, options=3)


class TestSimulation:
    def test_noise_free_increments_reproduce_the_truth(self):
        t = truths(4)
        out = v.simulate_imu_samples_from_increments(t, spec(tau=math.inf))
        assert len(out.samples) == len(out.bias_history) == len(out.rate_random_walk_history) == 4
        assert increments(out.samples) == increments([v.ImuSample.increment(
            x.t_j2000_s, x.delta_velocity_mps, x.delta_theta_rad, x.dt_s) for x in t])
        assert all(b.accel_mps2 == [0.0, 0.0, 0.0] for b in out.bias_history)

    def test_initial_bias_only(self):
        b = [0.1, -0.2, 0.3]
        options = v.ImuSimulationOptions(initial_bias=v.ImuBias(b, [0, 0, 0]))
        t = truths(1, dt=0.3)
        inc = v.simulate_imu_samples_from_increments(t, spec(tau=math.inf), options=options).samples[0]
        assert inc.delta_velocity_mps == [dv + bk * 0.3 for dv, bk in zip(t[0].delta_velocity_mps, b)]
        rate = v.simulate_imu_samples_from_increments(t, spec(tau=math.inf), output=v.ImuSimulationOutput.RATE)
        f = rate.samples[0].specific_force_mps2
        assert f == [dv * (1.0 / 0.3) for dv in t[0].delta_velocity_mps]

    def test_increment_list_checks(self):
        assert [len(x) for x in (lambda s: (s.samples, s.bias_history, s.rate_random_walk_history))(
            v.simulate_imu_samples_from_increments([], spec()))] == [0, 0, 0]
        gap = [v.CorrectedImuIncrement(1.0, [0, 0, 0], [0, 0, 0], 1.0),
               v.CorrectedImuIncrement(2.0 + 1e-9, [0, 0, 0], [0, 0, 0], 1.0)]
        assert inertial_error(v.simulate_imu_samples_from_increments, gap, spec()) == (
            "truth_increments", "must be contiguous in time")
        gap[1] = v.CorrectedImuIncrement(2.0 + 1e-13, [0, 0, 0], [0, 0, 0], 1.0)
        assert len(v.simulate_imu_samples_from_increments(gap, spec()).samples) == 2
        with pytest.raises(TypeError, match="^Can't extract `str` to `Vec`$"):
            v.simulate_imu_samples_from_increments("abc", spec())
        with pytest.raises(TypeError, match="increments"):
            v.simulate_imu_samples_from_increments([gap[0], 1.0], spec())

    def test_trajectory(self):
        s0 = v.NavState(0.0, EARTH, [0, 0, 0])
        step = v.CorrectedImuIncrement(0.01, [0.0978, 0.001, 0.0], [0.0, 1e-5, 0.0], 0.01)
        s1 = v.mechanize_ecef(s0, step)
        s2 = v.mechanize_ecef(s1, v.CorrectedImuIncrement(0.02, [0.0978, 0.0, 0.0], [1e-5, 0.0, 0.0], 0.01))
        out = v.simulate_imu_samples([s0, s1, s2], spec(tau=math.inf))
        assert [s.t_j2000_s for s in out.samples] == [0.01, 0.02]
        assert out.samples[0].delta_velocity_mps == pytest.approx(step.delta_velocity_mps, abs=1e-15)
        assert inertial_error(v.simulate_imu_samples, [s0], spec()) == (
            "trajectory", "must contain at least two states")
        moved = v.NavState(0.01, [6378138.0, 0.0, 0.0], [0, 0, 0])
        assert inertial_error(v.simulate_imu_samples, [s0, moved], spec()) == (
            "end.position_ecef_m", "must match trapezoidal position implied by endpoint velocities")
        with pytest.raises(TypeError, match="^Can't extract `str` to `Vec`$"):
            v.simulate_imu_samples("ab", spec())
        assert inertial_error(v.true_imu_increment_between, s0, s0) == ("dt_s", "must be positive")

    def test_many_increments(self):
        t = truths(2000, dt=0.005)
        s = spec(vrw=0.01, arw=1e-4, accel_instab=1e-3, gyro_instab=1e-5)
        a = v.simulate_imu_samples_from_increments(t, s, seed=3)
        b = v.simulate_imu_samples_from_increments(t, s, seed=3)
        assert increments(a.samples) == increments(b.samples)
        dv = np.array([x.delta_velocity_mps for x in a.samples]) - np.array([x.delta_velocity_mps for x in t])
        assert np.std(dv[:, 0]) == pytest.approx(0.01 * math.sqrt(0.005), rel=0.1)


@pytest.mark.parametrize(
    "call, args, expected",
    [
        (v.gauss_markov_bias_decay, (1.0, math.inf), 1.0),
        (v.gauss_markov_bias_decay, (0.0, 100.0), 1.0),
        (v.gauss_markov_bias_decay, (1.0, 0.0), ("tau_s", "must be positive")),
        (v.gauss_markov_bias_decay, (1.0, math.nan), ("tau_s", "must be positive or infinite")),
        (v.gauss_markov_bias_decay, (-1.0, 100.0), ("dt_s", "must be non-negative")),
        (v.gauss_markov_bias_variance_increment, (2.0, 3.0, math.inf), 12.0),
        (v.gauss_markov_bias_variance_increment, (2.0, 0.0, 100.0), 0.0),
        (v.gauss_markov_bias_variance_increment, (-2.0, 1.0, 100.0), ("instability", "must be non-negative")),
    ],
)
def test_gauss_markov(call, args, expected):
    if isinstance(expected, tuple):
        assert inertial_error(call, *args) == expected
    else:
        assert call(*args) == expected
