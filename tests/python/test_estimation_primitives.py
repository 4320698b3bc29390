import math

import numpy as np
import pytest


def refusal(vd, call, message):
    with pytest.raises(vd.PrimitiveError) as info:
        call()
    assert str(info.value) == message
    assert info.value.args == (message,)
    assert not hasattr(info.value, "detail")


def test_primitive_error_is_a_value_error(vd):
    assert issubclass(vd.PrimitiveError, ValueError)
    assert vd.MAD_GAUSSIAN_CONSISTENCY == 1.482602218505602


@pytest.mark.parametrize(
    "values, floor, expected",
    [
        ([1.0, 2.0, 3.0, 4.0, 100.0], 0.0, 1.482602218505602),
        ([1.0, 2.0, 3.0, 4.0, 100.0], 5.0, 5.0),
        ([7.0], 0.0, 0.0),
        # Even count: median 2.5, deviations 1.5 0.5 0.5 1.5 -> 1.0.
        ([4.0, 1.0, 3.0, 2.0], 0.0, 1.482602218505602),
        ([-1.0, -1.0, 5.0, 5.0, 5.0, 9.0], 0.0, 1.482602218505602 * 2.0),
    ],
)
def test_mad_spread_values(vd, values, floor, expected):
    assert vd.mad_spread(np.array(values), floor) == expected


def test_mad_spread_matches_a_full_sort(vd):
    rng = np.random.default_rng(7)
    for size in (2, 3, 10, 11, 1000, 1001):
        x = rng.standard_normal(size) * 3.0 + 1.0
        centre = np.median(x)
        expected = 1.482602218505602 * np.median(np.abs(x - centre))
        assert vd.mad_spread(x, 0.0) == expected


def test_mad_spread_reads_any_contiguous_layout(vd):
    a = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 100.0]])
    assert vd.mad_spread(a, 0.0) == vd.mad_spread(a.ravel(), 0.0)
    assert vd.mad_spread(np.asfortranarray(a), 0.0) == vd.mad_spread(a.T.ravel(), 0.0)
    refusal(vd, lambda: vd.mad_spread(np.arange(10.0)[::2], 0.0), "The given array is not contiguous")
    with pytest.raises(TypeError, match="values"):
        vd.mad_spread([1.0, 2.0], 0.0)
    with pytest.raises(TypeError, match="values"):
        vd.mad_spread(np.array([1.0, 2.0], dtype=np.float32), 0.0)


@pytest.mark.parametrize(
    "values, floor, message",
    [
        ([1.0], math.nan, "invalid input scale_floor: not finite"),
        ([1.0], -1.0, "invalid input scale_floor: must be non-negative"),
        ([], 0.0, "invalid input values: must not be empty"),
        ([1.0, math.inf], 0.0, "invalid input values: not finite"),
    ],
)
def test_mad_spread_refusals(vd, values, floor, message):
    refusal(vd, lambda: vd.mad_spread(np.array(values, dtype=np.float64), floor), message)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vd: vd.ewma_update(0.0, 10.0, 1.0), 10.0),
        (lambda vd: vd.ewma_update(2.0, 10.0, 0.25), 4.0),
        (lambda vd: vd.ewma_update_power_of_two(0.0, 8.0, 3), 1.0),
        (lambda vd: vd.ewma_update_power_of_two(5.0, 0.1, 0), 0.1),
        (lambda vd: vd.ewma_update_power_of_two(0.0, 1.0, 52), 2.0**-52),
        (lambda vd: vd.normalized_innovation(3.0, 4.0), 1.5),
        (lambda vd: vd.nis(3.0, 4.0), 2.25),
        (lambda vd: vd.nis_statistic(-3.0, 4.0), 2.25),
        (lambda vd: vd.nis_expected_value(4), 4.0),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(16, 1e-6), 21.941979290586488),
        (lambda vd: vd.cfar_ca_threshold(4, 1.0 / 16.0, 3.0), 12.0),
        (lambda vd: vd.cfar_ca_pfa_from_multiplier(4, 4.0), 1.0 / 16.0),
        (lambda vd: vd.cfar_ca_false_alarm_probability(4, 12.0, 3.0), 1.0 / 16.0),
    ],
)
def test_scalar_values(vd, call, expected):
    assert call(vd) == expected


@pytest.mark.parametrize("cells, pfa", [(1, 0.5), (16, 1e-6), (64, 1e-3), (1000, 1e-9)])
def test_cfar_relations_invert_each_other(vd, cells, pfa):
    multiplier = vd.cfar_ca_multiplier_from_pfa(cells, pfa)
    assert vd.cfar_ca_pfa_from_multiplier(cells, multiplier) == pytest.approx(pfa, rel=1e-12)
    threshold = vd.cfar_ca_threshold(cells, pfa, 2.5)
    assert threshold == 2.5 * multiplier
    assert vd.cfar_ca_false_alarm_probability(cells, threshold, 2.5) == pytest.approx(pfa, rel=1e-12)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.ewma_update(math.nan, 1.0, 0.5), "invalid input previous: not finite"),
        (lambda vd: vd.ewma_update(0.0, math.inf, 0.5), "invalid input sample: not finite"),
        (lambda vd: vd.ewma_update(0.0, 1.0, math.nan), "invalid input alpha: not finite"),
        (lambda vd: vd.ewma_update(0.0, 10.0, 1.5), "invalid input alpha: must be in [0,1]"),
        (lambda vd: vd.ewma_update(0.0, 10.0, -0.1), "invalid input alpha: must be in [0,1]"),
        (lambda vd: vd.ewma_update_power_of_two(0.0, 8.0, 53), "invalid input shift: must be <= 52"),
        (lambda vd: vd.ewma_update_power_of_two(math.nan, 8.0, 53), "invalid input previous: not finite"),
        (lambda vd: vd.normalized_innovation(1.0, 0.0), "invalid input innovation_variance: must be positive"),
        (lambda vd: vd.nis(math.nan, 0.0), "invalid input innovation: not finite"),
        (lambda vd: vd.nis_statistic(1.0, math.inf), "invalid input innovation_variance: not finite"),
        (lambda vd: vd.nis_expected_value(0), "invalid input dof: must be positive"),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(0, math.nan), "invalid input searched_cells: must be positive"),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(4, math.nan),
         "invalid input false_alarm_probability: not finite"),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(4, 1.0),
         "invalid input false_alarm_probability: must be in (0,1)"),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(4, -0.1),
         "invalid input false_alarm_probability: must be in (0,1)"),
        (lambda vd: vd.cfar_ca_threshold(0, 2.0, -1.0), "invalid input noise_level: must be positive"),
        (lambda vd: vd.cfar_ca_threshold(0, 2.0, 1.0), "invalid input searched_cells: must be positive"),
        (lambda vd: vd.cfar_ca_pfa_from_multiplier(4, 0.0), "invalid input multiplier: must be positive"),
        (lambda vd: vd.cfar_ca_pfa_from_multiplier(1, math.inf), "invalid input multiplier: not finite"),
        (lambda vd: vd.cfar_ca_false_alarm_probability(4, 1.0, math.nan), "invalid input noise_level: not finite"),
        (lambda vd: vd.cfar_ca_false_alarm_probability(4, 0.0, 1.0), "invalid input threshold: must be positive"),
        (lambda vd: vd.cfar_ca_false_alarm_probability(0, 1.0, 1.0),
         "invalid input searched_cells: must be positive"),
        (lambda vd: vd.cfar_ca_false_alarm_probability(4, 1e300, 1e-300), "invalid input multiplier: not finite"),
        (lambda vd: vd.cfar_ca_false_alarm_probability(4, 1e-300, 1e300),
         "invalid input multiplier: must be positive"),
    ],
)
def test_scalar_refusals(vd, call, message):
    refusal(vd, lambda: call(vd), message)


# ---- chi-square gates


def test_gate_threshold_values(vd):
    assert vd.nis_gate_threshold(1, 0.95) == pytest.approx(3.8414588206941236, abs=1e-9)
    assert vd.nis_gate_threshold(3, 0.99) == pytest.approx(11.344866730144373, abs=1e-9)
    assert vd.nis_gate_threshold(6, 0.5) == pytest.approx(5.348120627447116, abs=1e-9)
    # A repeated call answers from the cache with the same bits.
    first = vd.nis_gate_threshold(2, 0.9)
    for _ in range(3):
        assert vd.nis_gate_threshold(2, 0.9) == first
    assert first == pytest.approx(-2.0 * math.log(0.1), abs=1e-9)


@pytest.mark.parametrize(
    "dof, confidence, message",
    [
        (0, math.nan, "invalid input dof: must be positive"),
        (1, math.nan, "invalid input confidence: not finite"),
        (1, 1.0, "invalid input confidence: must be in (0,1)"),
        (1, -0.5, "invalid input confidence: must be in (0,1)"),
        (1, 0.0, "invalid input confidence: no chi2 inverse"),
    ],
)
def test_gate_threshold_refusal_order(vd, dof, confidence, message):
    refusal(vd, lambda: vd.nis_gate_threshold(dof, confidence), message)


def test_gate_test(vd):
    gate = vd.nis_gate_test(3.0, 1.0, 1, 0.95)
    assert gate.nis == 9.0
    assert gate.threshold == vd.nis_gate_threshold(1, 0.95)
    assert gate.dof == 1 and isinstance(gate.dof, int)
    assert gate.in_gate is False
    assert repr(gate) == f"NisGate(nis=9, threshold={gate.threshold!r}, in_gate=false, dof=1)"
    assert vd.nis_gate_test(1.0, 1.0, 1, 0.95).in_gate is True
    # The statistic's refusals come before the threshold's.
    refusal(vd, lambda: vd.nis_gate_test(1.0, 0.0, 0, 0.95), "invalid input innovation_variance: must be positive")
    refusal(vd, lambda: vd.nis_gate_test(1.0, 1.0, 0, 0.95), "invalid input dof: must be positive")


def test_gate_of_a_nis_equal_to_its_threshold_is_inside(vd):
    threshold = vd.nis_gate_threshold(1, 0.95)
    variance = 4.0 / threshold
    while 4.0 / variance != threshold:
        variance = math.nextafter(variance, math.inf if 4.0 / variance > threshold else 0.0)
    gate = vd.nis_gate_test(2.0, variance, 1, 0.95)
    assert gate.nis == gate.threshold and gate.in_gate is True


def test_unsigned_arguments_refuse_negative_integers(vd):
    with pytest.raises(OverflowError):
        vd.nis_gate_threshold(-1, 0.95)
    with pytest.raises(OverflowError):
        vd.ewma_update_power_of_two(0.0, 1.0, -1)
    with pytest.raises(TypeError, match="dof"):
        vd.nis_expected_value(2.0)


# ---- alpha-beta and steady-state gains


def test_alpha_beta_classes(vd):
    state = vd.AlphaBetaState(1.0, 0.5)
    assert (state.level, state.rate) == (1.0, 0.5)
    assert repr(state) == "AlphaBetaState(level=1, rate=0.5)"
    gains = vd.AlphaBetaGains(2.0, -1.0)  # stored unchecked
    assert (gains.alpha, gains.beta) == (2.0, -1.0)
    assert repr(gains) == "AlphaBetaGains(alpha=2, beta=-1)"
    for name in ("AlphaBetaStep", "ScalarKalmanGains", "NisGate"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
    with pytest.raises(TypeError):

        class Sub(vd.AlphaBetaState):
            pass


def test_alpha_beta_step(vd):
    step = vd.alpha_beta_filter_step(vd.AlphaBetaState(1.0, 2.0), 4.0, 0.5, vd.AlphaBetaGains(0.5, 0.25))
    assert (step.predicted.level, step.predicted.rate) == (2.0, 2.0)
    assert step.innovation == 2.0
    assert (step.updated.level, step.updated.rate) == (3.0, 3.0)
    assert repr(step) == "AlphaBetaStep(innovation=2, updated=AlphaBetaState(level=3, rate=3))"
    applied = vd.alpha_beta_apply_measurement(step.predicted, 4.0, 0.5, vd.AlphaBetaGains(0.5, 0.25))
    assert (applied.level, applied.rate) == (3.0, 3.0)
    whole = vd.alpha_beta_filter_step(vd.AlphaBetaState(1.0, 2.0), 7.0, 1.0, vd.AlphaBetaGains(1.0, 0.0))
    assert (whole.updated.level, whole.updated.rate) == (7.0, 2.0)
    moved = vd.alpha_beta_predict(vd.AlphaBetaState(1.0, 2.0), 3.0)
    assert (moved.level, moved.rate) == (7.0, 2.0)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd, s, g: vd.alpha_beta_filter_step(s, 1.0, 1.0, vd.AlphaBetaGains(2.0, -1.0)),
         "invalid input beta: must be non-negative"),
        (lambda vd, s, g: vd.alpha_beta_filter_step(s, 1.0, 1.0, vd.AlphaBetaGains(2.0, 0.5)),
         "invalid input alpha: must be <= 1"),
        (lambda vd, s, g: vd.alpha_beta_filter_step(s, 1.0, 1.0, vd.AlphaBetaGains(0.0, 0.5)),
         "invalid input alpha: must be positive"),
        (lambda vd, s, g: vd.alpha_beta_filter_step(s, math.nan, 0.0, g), "invalid input dt: must be positive"),
        (lambda vd, s, g: vd.alpha_beta_filter_step(vd.AlphaBetaState(1e308, 1e308), 1.0, 10.0, g),
         "invalid input predicted_level: not finite"),
        (lambda vd, s, g: vd.alpha_beta_filter_step(s, math.nan, 1.0, g), "invalid input measurement: not finite"),
        # The update checks dt last, the step first.
        (lambda vd, s, g: vd.alpha_beta_apply_measurement(s, math.nan, 0.0, g),
         "invalid input measurement: not finite"),
        (lambda vd, s, g: vd.alpha_beta_apply_measurement(s, 1.0, 0.0, g), "invalid input dt: must be positive"),
        (lambda vd, s, g: vd.alpha_beta_apply_measurement(vd.AlphaBetaState(0.0, math.inf), 1.0, 1.0, g),
         "invalid input predicted_rate: not finite"),
        (lambda vd, s, g: vd.alpha_beta_predict(s, -1.0), "invalid input dt: must be positive"),
        (lambda vd, s, g: vd.alpha_beta_predict(s, math.inf), "invalid input dt: not finite"),
    ],
)
def test_alpha_beta_refusals(vd, call, message):
    refusal(vd, lambda: call(vd, vd.AlphaBetaState(1.0, 0.5), vd.AlphaBetaGains(0.5, 0.1)), message)


def test_alpha_beta_arguments_are_typed(vd):
    with pytest.raises(TypeError, match="gains"):
        vd.alpha_beta_filter_step(vd.AlphaBetaState(1.0, 0.5), 1.0, 1.0, (0.5, 0.1))
    with pytest.raises(TypeError, match="state"):
        vd.alpha_beta_predict(vd.AlphaBetaGains(0.5, 0.1), 1.0)


@pytest.mark.parametrize(
    "index, alpha, beta",
    [
        (1.0, 0.7567381982740591, 0.49321577603108047),
        # g vanishes at the left end here; the steady state is the scan's root.
        (144.0, 0.9897948556635621, 1.2122461732037195),
    ],
)
def test_alpha_beta_steady_state_gains(vd, index, alpha, beta):
    gains = vd.alpha_beta_steady_state_gains(index)
    assert gains.alpha == pytest.approx(alpha, rel=1e-15)
    assert gains.beta == pytest.approx(beta, rel=1e-14)
    # The steady-state Kalman filter of the same index agrees.
    kalman = vd.kalman_cv_steady_state_gains(index, 1.0, 1.0)
    assert kalman.position_gain == pytest.approx(gains.alpha, rel=1e-14)
    assert kalman.rate_gain == pytest.approx(gains.beta, rel=1e-13)
    assert gains.beta < 4.0 - 2.0 * gains.alpha


def test_steady_state_refusals(vd):
    refusal(vd, lambda: vd.alpha_beta_steady_state_gains(1e6),
            "invalid input tracking_index: no valid steady-state alpha root in (0,1)")
    refusal(vd, lambda: vd.alpha_beta_steady_state_gains(0.0), "invalid input tracking_index: must be positive")
    refusal(vd, lambda: vd.kalman_cv_steady_state_gains(1.0, math.inf, 1.0), "invalid input dt: not finite")
    refusal(vd, lambda: vd.kalman_cv_steady_state_gains(1.0, 1.0, 0.0),
            "invalid input measurement_variance: must be positive")


def test_kalman_steady_state_scales_with_dt(vd):
    kalman = vd.kalman_cv_steady_state_gains(1.0, 2.0, 9.0)
    assert repr(kalman).startswith("ScalarKalmanGains(position_gain=")
    # The gains depend on the tracking index only; the rate gain carries 1/dt.
    unit = vd.kalman_cv_steady_state_gains(1.0, 1.0, 1.0)
    assert kalman.position_gain == pytest.approx(unit.position_gain, rel=1e-12)
    assert kalman.rate_gain == pytest.approx(unit.rate_gain / 2.0, rel=1e-12)


def test_function_signatures(vd):
    assert vd.mad_spread.__text_signature__ == "(values, scale_floor)"
    assert vd.alpha_beta_filter_step.__text_signature__ == "(state, measurement, dt, gains)"
    assert vd.AlphaBetaGains.__text_signature__ == "(alpha, beta)"
    with pytest.raises(TypeError, match="tracking_index"):
        vd.alpha_beta_steady_state_gains()
