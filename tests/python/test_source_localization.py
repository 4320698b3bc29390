"""Emitter localisation from arrival times: the solve, its seed, geometry
quality, covariance, leave-one-out influence, timing DOP and CRLB, and the
Python classes and argument handling around them."""

import math
import re
import threading

import numpy as np
import pytest

SPEED = 343.0
SENSORS_3D = [(0, 0, 0), (1000, 0, 0), (0, 1000, 0), (0, 0, 1000), (700, 800, -300)]
SOURCE_3D = np.array([310.0, -220.0, 150.0])
ORIGIN_3D = 2.5
SQUARE = [(10, 0), (-10, 0), (0, 10), (0, -10)]


def sensors(vd, positions, speeds=None):
    speeds = speeds or [None] * len(positions)
    return [vd.Sensor(list(p), s) for p, s in zip(positions, speeds)]


def arrivals(positions, source, origin, speeds):
    return np.array([origin + np.linalg.norm(np.asarray(p, float) - source) / v for p, v in zip(positions, speeds)])


def noisy_case(seed=7, n=8, sigma=2e-5):
    rng = np.random.default_rng(seed)
    pos = rng.uniform(-1500.0, 1500.0, (n, 3))
    src = np.array([120.0, -80.0, 40.0])
    t = arrivals(pos, src, 1.25, [SPEED] * n) + rng.normal(0.0, sigma, n)
    return pos, src, t


@pytest.fixture
def case3d(vd):
    t = arrivals(SENSORS_3D, SOURCE_3D, ORIGIN_3D, [SPEED] * 5)
    return sensors(vd, SENSORS_3D), t


def opts(vd, **kw):
    return vd.SourceLocateOptions(**kw)


# ---- Solve: exact geometries -----------------------------------------------------


@pytest.mark.parametrize("mode", ["toa", "tdoa"])
def test_noise_free_3d_recovers_source(vd, case3d, mode):
    sens, t = case3d
    m = vd.SourceSolveMode.toa() if mode == "toa" else vd.SourceSolveMode.tdoa(2)
    sol = vd.locate_source(sens, t, SPEED, opts(vd, mode=m))
    np.testing.assert_allclose(sol.position_m, SOURCE_3D, atol=1e-6, rtol=0)
    assert sol.origin_time_s == pytest.approx(ORIGIN_3D, abs=1e-9)
    assert sol.status > 0
    assert max(abs(r.residual_s) for r in sol.residuals) < 1e-12
    guess = vd.closed_form_initial_guess(sens, t, SPEED, m)
    np.testing.assert_allclose(guess.position_m, SOURCE_3D, atol=1e-6, rtol=0)
    assert guess.origin_time_s == pytest.approx(ORIGIN_3D, abs=1e-9)
    assert guess.residual_rms_s < 1e-12
    np.testing.assert_array_equal(sol.initial_guess.position_m, guess.position_m)
    if mode == "toa":
        assert [(r.sensor_index, r.reference_sensor_index) for r in sol.residuals] == [(i, None) for i in range(5)]
        assert sol.covariance.state.shape == (4, 4)
        assert sol.covariance.position_m2.shape == (3, 3)
        assert isinstance(sol.covariance.origin_time_s2, float)
        assert repr(sol.covariance).startswith("SourceCovariance(state_rows=4, position_dim=3,")
    else:
        assert [(r.sensor_index, r.reference_sensor_index) for r in sol.residuals] == [(0, 2), (1, 2), (3, 2), (4, 2)]
        assert sol.covariance.state.shape == (3, 3)
        assert sol.covariance.origin_time_s2 is None


def test_square_geometry_quality_and_covariance(vd):
    sens = sensors(vd, SQUARE)
    sol = vd.locate_source(sens, np.full(4, 15.0), 1.0)
    np.testing.assert_allclose(sol.position_m, [0.0, 0.0], atol=1e-12)
    assert sol.origin_time_s == pytest.approx(5.0)
    np.testing.assert_allclose(sol.covariance.state, np.diag([0.5, 0.5, 0.25]), atol=1e-15)
    np.testing.assert_allclose(sol.covariance.position_m2, np.diag([0.5, 0.5]), atol=1e-15)
    assert sol.covariance.origin_time_s2 == pytest.approx(0.25)
    q = sol.geometry_quality
    assert q.tier == vd.ObservabilityTier.NOMINAL
    assert (q.redundancy, q.rank, q.raim_checkable, q.covariance_validated) == (1, 3, True, True)
    assert q.gdop == pytest.approx(math.sqrt(1.25))
    assert q.condition_number == pytest.approx(math.sqrt(2.0))
    crlb = vd.source_crlb(sens, np.array([0.0, 0.0]), 1.0, 1.0)
    np.testing.assert_allclose(crlb.covariance.state, sol.covariance.state, atol=1e-15)
    assert crlb.dop.gdop == pytest.approx(math.sqrt(1.25))
    dop = vd.source_dop(sens, np.array([0.0, 0.0]), 1.0)
    assert isinstance(dop, vd.Dop)
    assert (dop.gdop, dop.tdop) == pytest.approx((math.sqrt(1.25), 0.5))
    assert dop.hdop == pytest.approx(1.0) and dop.vdop == 0.0


def test_square_at_sound_speed_is_weak(vd):
    sens = sensors(vd, SQUARE)
    t = 15.0 + np.full(4, 10.0 / SPEED)
    sol = vd.locate_source(sens, t, SPEED)
    q = sol.geometry_quality
    assert q.tier == vd.ObservabilityTier.WEAK
    assert q.gdop == pytest.approx(343.0004, abs=1e-4)
    np.testing.assert_allclose(sol.covariance.position_m2, np.diag([SPEED**2 / 2] * 2), rtol=1e-9)


def test_zero_redundancy_still_reports_position(vd, case3d):
    sens, t = case3d
    sol = vd.locate_source(sens[:4], t[:4], SPEED)
    q = sol.geometry_quality
    assert q.tier == vd.ObservabilityTier.ZERO_REDUNDANCY
    assert (q.redundancy, q.raim_checkable, q.covariance_validated) == (0, False, False)
    np.testing.assert_allclose(sol.position_m, SOURCE_3D, atol=1e-6)
    assert sol.covariance.state.shape == (4, 4)
    # Three sensors cannot locate a 3-D source: every held-out solve fails.
    infl = sol.per_sensor_influence
    assert [i.sensor_index for i in infl] == [0, 1, 2, 3]
    for i in infl:
        assert (i.leave_one_out_residual_s, i.position_delta_m, i.origin_time_delta_s) == (None, None, None)
        assert i.score == abs(i.residual_s)


def test_per_sensor_speed_is_honoured(vd):
    speeds = [SPEED, SPEED, 1500.0, SPEED, SPEED]
    t = arrivals(SENSORS_3D, SOURCE_3D, ORIGIN_3D, speeds)
    sens = sensors(vd, SENSORS_3D, [None, None, 1500.0, None, None])
    sol = vd.locate_source(sens, t, SPEED)
    np.testing.assert_allclose(sol.position_m, SOURCE_3D, atol=1e-6)
    assert sol.origin_time_s == pytest.approx(ORIGIN_3D, abs=1e-9)


def test_two_dimensional_tdoa_covariance_has_no_origin_time(vd):
    pos = [(0, 0), (500, 0), (0, 500), (400, 450)]
    src = np.array([120.0, 80.0])
    t = arrivals(pos, src, 3.0, [SPEED] * 4)
    sol = vd.locate_source(sensors(vd, pos), t, SPEED, opts(vd, mode=vd.SourceSolveMode.tdoa(0)))
    np.testing.assert_allclose(sol.position_m, src, atol=1e-6)
    assert sol.covariance.state.shape == (2, 2)
    assert sol.covariance.origin_time_s2 is None
    assert sol.origin_time_s == pytest.approx(3.0, abs=1e-9)


# ---- Solve: noisy data, losses, options ------------------------------------------


@pytest.mark.parametrize("loss", ["LINEAR", "SOFT_L1", "HUBER", "CAUCHY", "ARCTAN"])
def test_robust_solve_matches_reference_solver(vd, loss):
    optimize = pytest.importorskip("scipy.optimize")
    pos, src, t = noisy_case()
    t[3] += 0.02  # one gross outlier
    f_scale = 1e-4
    sol = vd.locate_source(sensors(vd, pos), t, SPEED, opts(vd, loss=getattr(vd.Loss, loss), f_scale_s=f_scale))

    def fun(x):
        return x[3] + np.linalg.norm(pos - x[:3], axis=1) / SPEED - t

    def jac(x):
        d = x[:3] - pos
        g = d / np.linalg.norm(d, axis=1)[:, None] / SPEED
        return np.hstack([g, np.ones((len(pos), 1))])

    x0 = np.append(sol.initial_guess.position_m, sol.initial_guess.origin_time_s)
    ref = optimize.least_squares(fun, x0, jac=jac, method="trf", x_scale="jac", loss=loss.lower(), f_scale=f_scale)
    np.testing.assert_allclose(sol.position_m, ref.x[:3], atol=1e-3)
    assert sol.origin_time_s == pytest.approx(ref.x[3], abs=3e-6)
    # The loss weight is the loss's first derivative at the solve's own residuals.
    z = (np.array([i.residual_s for i in sol.per_sensor_influence]) / f_scale) ** 2
    expected = {
        "LINEAR": np.ones_like(z),
        "SOFT_L1": 1 / np.sqrt(1 + z),
        "HUBER": np.where(z <= 1, 1.0, 1 / np.sqrt(z)),
        "CAUCHY": 1 / (1 + z),
        "ARCTAN": 1 / (1 + z**2),
    }[loss]
    np.testing.assert_allclose([i.loss_weight for i in sol.per_sensor_influence], expected, rtol=1e-12)
    if loss != "LINEAR":
        assert sol.per_sensor_influence[3].loss_weight < 0.1


def test_tdoa_origin_time_is_loss_weighted_estimate(vd):
    pos, _, t = noisy_case(seed=11)
    sol = vd.locate_source(sensors(vd, pos), t, SPEED, opts(vd, mode=vd.SourceSolveMode.tdoa(3)))
    implied = t - np.linalg.norm(pos - sol.position_m, axis=1) / SPEED
    assert sol.origin_time_s == pytest.approx(implied.mean(), abs=1e-12)


def test_timing_sigma_scales_covariance_and_score(vd):
    pos, _, t = noisy_case()
    sens = sensors(vd, pos)
    one = vd.locate_source(sens, t, SPEED, opts(vd, timing_sigma_s=1.0))
    two = vd.locate_source(sens, t, SPEED, opts(vd, timing_sigma_s=2.0))
    np.testing.assert_array_equal(one.position_m, two.position_m)
    np.testing.assert_allclose(two.covariance.state, 4 * one.covariance.state, rtol=1e-15)
    assert two.covariance.timing_sigma_s == 2.0
    np.testing.assert_allclose([i.score for i in two.per_sensor_influence],
                               [i.score / 2 for i in one.per_sensor_influence], rtol=1e-15)


@pytest.mark.parametrize("mode", ["toa", "tdoa"])
def test_influence_leaves_each_sensor_out(vd, mode):
    pos, _, t = noisy_case(seed=5, n=7)
    ref = 2
    mk = (lambda r: vd.SourceSolveMode.tdoa(r)) if mode == "tdoa" else (lambda r: vd.SourceSolveMode.toa())
    sens = sensors(vd, pos)
    sol = vd.locate_source(sens, t, SPEED, opts(vd, mode=mk(ref)))
    infl = sol.per_sensor_influence
    assert [i.sensor_index for i in infl] == list(range(7))
    for i, entry in enumerate(infl):
        keep = [j for j in range(7) if j != i]
        # The reference moves with the held-out sensor; a held-out reference
        # passes to the first remaining sensor.
        new_ref = 0 if i == ref else (ref - 1 if i < ref else ref)
        loo = vd.locate_source([sens[j] for j in keep], t[keep], SPEED,
                               opts(vd, mode=mk(new_ref), include_influence=False))
        assert entry.position_delta_m == pytest.approx(np.linalg.norm(loo.position_m - sol.position_m), rel=1e-9)
        assert entry.origin_time_delta_s == pytest.approx(abs(loo.origin_time_s - sol.origin_time_s), rel=1e-9)
        held = loo.origin_time_s + np.linalg.norm(pos[i] - loo.position_m) / SPEED - t[i]
        assert entry.leave_one_out_residual_s == pytest.approx(held, rel=1e-9)
        full = sol.origin_time_s + np.linalg.norm(pos[i] - sol.position_m) / SPEED - t[i]
        assert entry.residual_s == pytest.approx(full, abs=1e-15)
        assert entry.score == max(abs(entry.residual_s), abs(entry.leave_one_out_residual_s))


def test_subnormal_sigma_is_floored_in_scores(vd):
    pos, _, t = noisy_case(n=4)
    sol = vd.locate_source(sensors(vd, pos), t, SPEED, opts(vd, timing_sigma_s=5e-324))
    residuals = [abs(i.residual_s) for i in sol.per_sensor_influence]
    assert max(residuals) > 0.0
    assert [i.score for i in sol.per_sensor_influence] == [r / 2.2250738585072014e-308 for r in residuals]


def test_influence_switch(vd):
    pos, _, t = noisy_case()
    sens = sensors(vd, pos)
    assert vd.locate_source(sens, t, SPEED, opts(vd, include_influence=False)).per_sensor_influence == []
    assert len(vd.locate_source(sens, t, SPEED).per_sensor_influence) == len(pos)


def test_default_options_equal_explicit_defaults(vd):
    pos, _, t = noisy_case()
    sens = sensors(vd, pos)
    a = vd.locate_source(sens, t, SPEED)
    b = vd.locate_source(sens, t, SPEED, vd.SourceLocateOptions())
    np.testing.assert_array_equal(a.position_m, b.position_m)
    assert (a.origin_time_s, a.cost, a.nfev, a.njev, a.status) == (b.origin_time_s, b.cost, b.nfev, b.njev, b.status)
    np.testing.assert_array_equal(a.covariance.state, b.covariance.state)


def test_evaluation_cap_gives_not_converged(vd):
    pos, _, t = noisy_case()
    with pytest.raises(vd.SourceLocalizationError, match=r"^source solver did not converge, status 0$"):
        vd.locate_source(sensors(vd, pos), t, SPEED, opts(vd, max_nfev=1))


def test_concurrent_solves_agree(vd):
    pos, _, t = noisy_case()
    sens = sensors(vd, pos)
    results = [None] * 4

    def run(k):
        results[k] = vd.locate_source(sens, t, SPEED)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for r in results[1:]:
        np.testing.assert_array_equal(r.position_m, results[0].position_m)
        np.testing.assert_array_equal(r.covariance.state, results[0].covariance.state)
        assert [i.score for i in r.per_sensor_influence] == [i.score for i in results[0].per_sensor_influence]


# ---- Core refusals, as SourceLocalizationError with the core's text ----------------

INVALID = "invalid source localization input "


def _mk(vd, positions, speeds=None):
    return sensors(vd, positions, speeds)


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda vd: ([], np.array([]), SPEED, None), INVALID + "sensors: must not be empty"),
        (lambda vd: ([], np.array([1.0]), SPEED, None), INVALID + "arrival_times_s: length must match sensors"),
        (lambda vd: (_mk(vd, SQUARE), np.array([1.0, 2, 3, math.nan]), SPEED, None),
         INVALID + "arrival_times_s: must be finite"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(timing_sigma_s=0.0)),
         INVALID + "timing_sigma_s: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(timing_sigma_s=math.inf)),
         INVALID + "timing_sigma_s: must be finite"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED,
                     vd.SourceLocateOptions(loss=vd.Loss.CAUCHY, f_scale_s=-1.0)), INVALID + "f_scale_s: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED,
                     vd.SourceLocateOptions(loss=vd.Loss.HUBER, f_scale_s=math.nan)), INVALID + "f_scale_s: must be finite"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(ftol=0.0)), INVALID + "ftol: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(xtol=math.nan)),
         INVALID + "xtol: must be finite"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(gtol=-1.0)), INVALID + "gtol: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), SPEED, vd.SourceLocateOptions(max_nfev=0)),
         INVALID + "max_nfev: must be positive"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), 0.0, None), INVALID + "propagation_speed_m_s: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE), np.ones(4), math.nan, None), INVALID + "propagation_speed_m_s: must be finite"),
        (lambda vd: (_mk(vd, [(0, 0, 0, 0)] * 5), np.ones(5), SPEED, None), INVALID + "position_m: length must be 2 or 3"),
        (lambda vd: (_mk(vd, [(0, 0, 0), (1, 0, 0), (0, 1), (0, 0, 1)]), np.ones(4), SPEED, None),
         INVALID + "position_m: length must match sensors"),
        (lambda vd: (_mk(vd, [(0, 0), (1, math.inf), (0, 1)]), np.ones(3), SPEED, None),
         INVALID + "position_m: must be finite"),
        (lambda vd: (_mk(vd, SQUARE, [None, None, 0.0, None]), np.ones(4), SPEED, None),
         INVALID + "sensor.propagation_speed_m_s: must be > 0"),
        (lambda vd: (_mk(vd, SQUARE, [None, math.nan, None, None]), np.ones(4), SPEED, None),
         INVALID + "sensor.propagation_speed_m_s: must be finite"),
        (lambda vd: (_mk(vd, SENSORS_3D[:3]), np.ones(3), SPEED, None),
         "source localization has 3 sensors; need at least 4"),
        (lambda vd: (_mk(vd, SENSORS_3D[:3]), np.ones(3), SPEED,
                     vd.SourceLocateOptions(mode=vd.SourceSolveMode.tdoa(0))),
         "source localization has 3 sensors; need at least 4"),
        # The reference rule comes before the sensor count.
        (lambda vd: (_mk(vd, SENSORS_3D[:3]), np.ones(3), SPEED,
                     vd.SourceLocateOptions(mode=vd.SourceSolveMode.tdoa(3))),
         INVALID + "reference_sensor: out of range"),
        # With the linear loss the scale is not examined; collinear sensors
        # then make the closed form singular.
        (lambda vd: (_mk(vd, [(0, 0), (5, 0), (9, 0)]), np.array([1.0, 2.0, 3.0]), 1.0,
                     vd.SourceLocateOptions(f_scale_s=-1.0)), "closed-form source initializer is singular"),
    ],
)
def test_locate_refusals(vd, build, message):
    sens, t, speed, options = build(vd)
    with pytest.raises(vd.SourceLocalizationError) as info:
        vd.locate_source(sens, t, speed, options)
    assert str(info.value) == message
    assert isinstance(info.value, ValueError)
    assert info.value.args == (message,)


@pytest.mark.parametrize(
    "times, mode, message",
    [
        (np.array([0.0, -8.0, -8.0]), 0, "closed-form source initializer is singular"),  # both roots negative
        (np.array([0.0, -11.0, 12.0]), 0, "closed-form source initializer is singular"),  # complex roots
        (np.array([0.0, 1.0, 1.0]), 5, INVALID + "reference_sensor: out of range"),
        (np.array([0.0, 1.0, math.nan]), 0, INVALID + "arrival_times_s: must be finite"),
    ],
)
def test_closed_form_refusals(vd, times, mode, message):
    sens = sensors(vd, [(0, 0), (10, 0), (0, 10)])
    with pytest.raises(vd.SourceLocalizationError, match="^" + message.replace("(", r"\(") + "$"):
        vd.closed_form_initial_guess(sens, times, 1.0, vd.SourceSolveMode.tdoa(mode))


def test_closed_form_two_dimensional_collinear_is_singular(vd):
    with pytest.raises(vd.SourceLocalizationError, match="^closed-form source initializer is singular$"):
        vd.closed_form_initial_guess(sensors(vd, [(0, 0), (5, 0), (9, 0), (20, 0)]), np.arange(4.0), 1.0)


@pytest.mark.parametrize("fn", ["dop", "crlb"])
@pytest.mark.parametrize(
    "positions, source, message",
    [
        ([], [0.0, 0.0], INVALID + "sensors: must not be empty"),
        (SQUARE, [10.0, 0.0], INVALID + "source_position_m: coincident with a sensor"),
        (SQUARE, [], INVALID + "source_position_m: coincident with a sensor"),
        (SQUARE, [0.0, 0.0, 0.0], INVALID + "source_position_m: length must match sensors"),
        (SQUARE, [0.0, math.nan], INVALID + "source_position_m: must be finite"),
        ([(0, 0), (1, 0)], [0.5, 3.0], "source geometry failed: fewer satellites than parameters: geometry is rank-deficient"),
    ],
)
def test_geometry_refusals(vd, fn, positions, source, message):
    sens = sensors(vd, positions)
    src = np.array(source, dtype=float)
    with pytest.raises(vd.SourceLocalizationError) as info:
        if fn == "dop":
            vd.source_dop(sens, src, 1.0)
        else:
            vd.source_crlb(sens, src, 1.0, 1.0)
    assert str(info.value) == message


def test_collinear_geometry_is_singular_for_dop(vd):
    sens = sensors(vd, [(0, 0), (5, 0), (9, 0), (20, 0)])
    with pytest.raises(vd.SourceLocalizationError, match="^source geometry failed: "):
        vd.source_dop(sens, np.array([3.0, 0.0]), 1.0)


def test_source_near_a_sensor_is_accepted(vd):
    sens = sensors(vd, SQUARE)
    assert math.isfinite(vd.source_dop(sens, np.array([10.0 + 1e-9, 0.0]), 1.0).gdop)


def test_crlb_checks_sigma_first(vd):
    for sigma, reason in [(0.0, "must be > 0"), (math.nan, "must be finite")]:
        with pytest.raises(vd.SourceLocalizationError, match=f"^{INVALID}timing_sigma_s: {reason}$"):
            vd.source_crlb([], np.array([0.0, 0.0]), 1.0, sigma)


def test_crlb_scales_with_sigma(vd):
    sens = sensors(vd, SENSORS_3D)
    one = vd.source_crlb(sens, SOURCE_3D, SPEED, 1e-3)
    two = vd.source_crlb(sens, SOURCE_3D, SPEED, 2e-3)
    np.testing.assert_allclose(two.covariance.state, 4 * one.covariance.state, rtol=1e-15)
    assert repr(one) == "SourceCrlb()"
    assert one.dop.gdop == pytest.approx(math.sqrt(np.trace(one.covariance.state)) / 1e-3)


# ---- Argument conversion ------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda vd, s, t: vd.locate_source(s, list(t), SPEED),
        lambda vd, s, t: vd.locate_source(s, t.astype(np.float32), SPEED),
        lambda vd, s, t: vd.locate_source(s, t.reshape(1, -1), SPEED),
        lambda vd, s, t: vd.locate_source("abcd", t, SPEED),
        lambda vd, s, t: vd.locate_source(s[:3] + [[0.0, 0.0]], t, SPEED),
        lambda vd, s, t: vd.locate_source(s, t, "343"),
        lambda vd, s, t: vd.locate_source(s, t, SPEED, vd.SourceSolveMode.toa()),
        lambda vd, s, t: vd.locate_source(s, t),
        lambda vd, s, t: vd.closed_form_initial_guess(s, t, SPEED, vd.SourceLocateOptions()),
        lambda vd, s, t: vd.source_dop(s, [0.0, 0.0], SPEED),
        lambda vd, s, t: vd.source_crlb(s, np.zeros(2), SPEED, None),
    ],
)
def test_wrong_argument_types(vd, call):
    s = sensors(vd, SQUARE)
    with pytest.raises(TypeError):
        call(vd, s, np.full(4, 1.0))


def test_strided_array_is_refused_and_contiguous_copy_works(vd):
    sens = sensors(vd, SQUARE)
    base = np.repeat(np.full(4, 15.0), 2)
    with pytest.raises(vd.SourceLocalizationError, match="^The given array is not contiguous$"):
        vd.locate_source(sens, base[::2], 1.0)
    with pytest.raises(vd.SourceLocalizationError, match="^The given array is not contiguous$"):
        vd.source_dop(sens, np.zeros(4)[::2], 1.0)
    sol = vd.locate_source(tuple(sens), np.ascontiguousarray(base[::2]), 1.0)
    np.testing.assert_allclose(sol.position_m, [0.0, 0.0], atol=1e-12)


# ---- Input classes ------------------------------------------------------------------


def test_sensor_class(vd):
    s = vd.Sensor([0, 0])
    assert s.position_m.dtype == np.float64 and list(s.position_m) == [0.0, 0.0]
    assert s.propagation_speed_m_s is None
    assert repr(s) == "Sensor(position_m=[0.0, 0.0], propagation_speed_m_s=None)"
    assert repr(vd.Sensor(np.array([1e-5, 2.5]), 343)) == "Sensor(position_m=[1e-5, 2.5], propagation_speed_m_s=Some(343.0))"
    s.position_m[0] = 5.0
    assert s.position_m[0] == 0.0
    assert list(vd.Sensor([1, 2, 3, 4]).position_m) == [1.0, 2.0, 3.0, 4.0]
    assert vd.Sensor.__text_signature__ == "(position_m, propagation_speed_m_s=None)"
    assert vd.Sensor.__doc__ == "A known sensor position for source localization."
    for bad in [lambda: vd.Sensor("abc"), lambda: vd.Sensor(["x", 1]), lambda: vd.Sensor(), lambda: vd.Sensor([0, 0], "1")]:
        with pytest.raises(TypeError):
            bad()


def test_solve_mode_class(vd):
    for m in [vd.SourceSolveMode(), vd.SourceSolveMode.toa()]:
        assert (m.kind, m.reference_sensor, repr(m)) == ("toa", None, "SourceSolveMode.toa()")
    assert vd.SourceSolveMode.__text_signature__ == "()"
    m = vd.SourceSolveMode.tdoa(2)
    assert (m.kind, m.reference_sensor, repr(m)) == ("tdoa", 2, "SourceSolveMode.tdoa(reference_sensor=2)")
    with pytest.raises(OverflowError):
        vd.SourceSolveMode.tdoa(-1)
    with pytest.raises(TypeError):
        vd.SourceSolveMode.tdoa(1.5)


def test_locate_options_class(vd):
    o = vd.SourceLocateOptions()
    assert (o.mode.kind, o.timing_sigma_s, o.loss, o.f_scale_s) == ("toa", 1.0, vd.Loss.LINEAR, 1.0)
    assert (o.ftol, o.xtol, o.gtol, o.max_nfev, o.include_influence) == (None, None, None, None, True)
    assert repr(o) == "SourceLocateOptions(mode=SourceSolveMode.toa(), timing_sigma_s=1, loss=linear, f_scale_s=1)"
    assert vd.SourceLocateOptions.__text_signature__ == (
        "(mode=None, timing_sigma_s=1.0, loss=..., f_scale_s=1.0, ftol=None, xtol=None, gtol=None, "
        "max_nfev=None, include_influence=True)")
    o = vd.SourceLocateOptions(vd.SourceSolveMode.tdoa(1), 0.25, vd.Loss.SOFT_L1, 1e-3, 1e-9, 1e-7, 1e-12, 50, False)
    assert repr(o) == ("SourceLocateOptions(mode=SourceSolveMode.tdoa(reference_sensor=1), timing_sigma_s=0.25, "
                       "loss=soft_l1, f_scale_s=0.001)")
    assert (o.ftol, o.xtol, o.gtol, o.max_nfev, o.include_influence) == (1e-9, 1e-7, 1e-12, 50, False)
    assert o.loss == vd.Loss.SOFT_L1 and o.loss is not o.loss
    assert o.mode.reference_sensor == 1 and o.mode is not o.mode
    # Values are the core's to refuse, not the constructor's.
    vd.SourceLocateOptions(timing_sigma_s=-1.0)
    vd.SourceLocateOptions(max_nfev=0)
    for kw in [{"include_influence": 1}, {"loss": "huber"}, {"loss": None}, {"timing_sigma_s": None},
               {"mode": "toa"}, {"f_scale_s": "1"}]:
        with pytest.raises(TypeError):
            vd.SourceLocateOptions(**kw)
    with pytest.raises(OverflowError):
        vd.SourceLocateOptions(max_nfev=-1)


def test_loss_class(vd):
    members = ["LINEAR", "SOFT_L1", "HUBER", "CAUCHY", "ARCTAN"]
    for value, name in enumerate(members):
        member = getattr(vd.Loss, name)
        assert int(member) == value and member == value
        assert member.label == name.lower()
        assert repr(member) == f"Loss.{name}"
    assert vd.Loss.__doc__ == "Robust loss selector for TLE fitting."
    assert vd.Loss.HUBER != vd.Loss.CAUCHY
    with pytest.raises(TypeError, match="No constructor defined for Loss"):
        vd.Loss()


# ---- Result classes -----------------------------------------------------------------


def test_result_properties_are_fresh_copies(vd, case3d):
    sens, t = case3d
    sol = vd.locate_source(sens, t, SPEED)
    cov, crlb = sol.covariance, sol.crlb
    assert cov is not crlb
    np.testing.assert_array_equal(cov.state, crlb.state)
    p = sol.position_m
    p[0] = -1.0
    assert sol.position_m[0] != -1.0
    assert sol.residuals[0] is not sol.residuals[0]
    assert isinstance(sol.geometry_quality, vd.GeometryQuality)
    assert isinstance(sol.initial_guess, vd.SourceInitialGuess)
    assert isinstance(sol.nfev, int) and isinstance(sol.njev, int) and isinstance(sol.status, int)
    assert sol.optimality >= 0.0 and sol.cost >= 0.0
    with pytest.raises(AttributeError):
        sol.cost = 1.0


@pytest.mark.parametrize(
    "name, doc",
    [
        ("SourceInitialGuess", "Closed-form initial guess used by the source-localization solver."),
        ("SourceResidual", "One source-localization timing residual."),
        ("SourceSensorInfluence", "Per-sensor leave-one-out influence diagnostic."),
        ("SourceCovariance", "Source-localization state covariance or CRLB."),
        ("SourceCrlb", "Source CRLB and timing DOP for a proposed sensor/source geometry."),
        ("SourceSolution", "Source-location solution."),
    ],
)
def test_result_classes_have_no_constructor(vd, name, doc):
    cls = getattr(vd, name)
    assert cls.__doc__ == doc
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        cls()


def test_result_text_forms(vd):
    sens = sensors(vd, SQUARE)
    t = np.full(4, 10.0 + 1e-5)
    sol = vd.locate_source(sens, t, 1.0, opts(vd, mode=vd.SourceSolveMode.tdoa(0)))
    # Debug form: exponent without padding for small magnitudes.
    origin = re.sub(r"e-0(\d)$", r"e-\1", repr(sol.origin_time_s))
    assert re.fullmatch(r"\d\.\d+e-[56]", origin)
    assert f"], origin_time_s=Some({origin}), status={sol.status}, cost=" in repr(sol)
    assert repr(sol.residuals[0]).startswith("SourceResidual(sensor_index=1, reference_sensor_index=Some(0), residual_s=")
    toa = vd.locate_source(sens, np.full(4, 15.0), 1.0)
    assert repr(toa) == "SourceSolution(position_m=[0.0, 0.0], origin_time_s=Some(5.0), status=%d, cost=0)" % toa.status
    assert repr(toa.residuals[0]) == "SourceResidual(sensor_index=0, reference_sensor_index=None, residual_s=0)"
    assert repr(toa.covariance) == "SourceCovariance(state_rows=3, position_dim=2, timing_sigma_s=1)"
    assert repr(toa.initial_guess) == "SourceInitialGuess(position_m=[0.0, 0.0], origin_time_s=Some(5.0), residual_rms_s=0)"
    assert repr(toa.per_sensor_influence[0]).startswith("SourceSensorInfluence(sensor_index=0, residual_s=0, score=")


def test_function_signatures(vd):
    assert vd.locate_source.__text_signature__ == "(sensors, arrival_times_s, propagation_speed_m_s, options=None)"
    assert vd.closed_form_initial_guess.__text_signature__ == "(sensors, arrival_times_s, propagation_speed_m_s, mode=None)"
    assert vd.source_dop.__text_signature__ == "(sensors, source_position_m, propagation_speed_m_s)"
    assert vd.source_crlb.__text_signature__ == "(sensors, source_position_m, propagation_speed_m_s, timing_sigma_s)"
    assert vd.locate_source.__doc__.splitlines()[-1] == "propagation speed is metres per second."
    names = ["Sensor", "SourceSolveMode", "SourceLocateOptions", "SourceInitialGuess", "SourceResidual",
             "SourceSensorInfluence", "SourceCovariance", "SourceSolution", "SourceCrlb", "locate_source",
             "closed_form_initial_guess", "source_dop", "source_crlb"]
    i = vd.__all__.index("Sensor")
    assert vd.__all__[i:i + len(names)] == names
    assert vd.__all__.index("Loss") < i
