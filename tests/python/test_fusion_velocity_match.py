"""Velocity matching across a GNSS outage from Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

T0 = 672908400.0
SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
EAST = np.array([0.8467, -0.5321, 0.0])  # roughly east at SLAC, any unit direction serves


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


def straight_run(count=11, step=1.0, speed=1.0):
    """States `step` s apart moving at `speed` m/s along x."""
    return [v.VelocityMatchState(T0 + k * step, SLAC + [k * step * speed, 0.0, 0.0], [speed, 0.0, 0.0])
            for k in range(count)]


def return_fix(state, position_offset=(0.0, 0.0, 0.0), velocity_offset=(0.0, 0.0, 0.0), t=None):
    return v.GnssFixMeasurement.position_velocity(state.t_j2000_s if t is None else t,
                                                   state.position_ecef_m + position_offset,
                                                   state.velocity_ecef_mps + velocity_offset, np.eye(6), 8)


def test_end_fix_ahead_moves_the_mid_state_by_half_and_peak_rate():
    states = straight_run()
    out = v.velocity_match_outage(states, return_fix(states[-1], (10.0, 0.0, 0.0)), v.VelocityMatchingConfig(10.0))
    assert out.endpoint_position_correction_ecef_m == [10.0, 0.0, 0.0]
    assert out.endpoint_velocity_correction_ecef_mps == [0.0, 0.0, 0.0]
    matched = out.states
    assert len(matched) == 11 and matched is not out.states and matched[0] is not out.states[0]
    # The first state is untouched; the mid state moved exactly +5 m and
    # +1.5 m/s (1.5 |dr| / D); the last sits on the fix.
    assert matched[0].position_ecef_m.tolist() == states[0].position_ecef_m.tolist()
    assert matched[0].velocity_ecef_mps.tolist() == [1.0, 0.0, 0.0]
    assert (matched[5].position_ecef_m - states[5].position_ecef_m).tolist() == [5.0, 0.0, 0.0]
    assert matched[5].velocity_ecef_mps.tolist() == [2.5, 0.0, 0.0]
    assert matched[-1].position_ecef_m == pytest.approx(states[-1].position_ecef_m + [10.0, 0.0, 0.0], abs=1e-9)
    assert [s.t_j2000_s for s in matched] == [s.t_j2000_s for s in states]


def test_velocity_corrections_are_the_derivative_of_the_position_corrections():
    # Unequal spacing and a velocity disagreement as well.
    epochs = T0 + np.array([0.0, 0.4, 1.7, 2.0, 4.5, 6.0])
    states = [v.VelocityMatchState(t, SLAC + EAST * 3.0 * (t - T0), EAST * 3.0) for t in epochs]
    fix = return_fix(states[-1], (4.0, -2.0, 1.0), (0.3, 0.1, -0.2))
    out = v.velocity_match_outage(states, fix, v.VelocityMatchingConfig(6.0))
    dp = np.array([m.position_ecef_m - s.position_ecef_m for m, s in zip(out.states, states)])
    dv = np.array([m.velocity_ecef_mps - s.velocity_ecef_mps for m, s in zip(out.states, states)])
    np.testing.assert_allclose(dp[-1], [4.0, -2.0, 1.0], atol=1e-9)
    np.testing.assert_allclose(dv[-1], [0.3, 0.1, -0.2], atol=1e-12)
    assert np.all(dp[0] == 0.0) and np.all(dv[0] == 0.0)
    # The position correction is a cubic in time: its derivative at the
    # samples matches a fine central difference of the same cubic.
    t = epochs - epochs[0]
    cubic = np.polyfit(t, dp, 3)
    slope = np.array([np.polyval(np.polyder(cubic[:, i]), t) for i in range(3)]).T
    np.testing.assert_allclose(dv, slope, atol=1e-8)


@pytest.mark.parametrize("states, fix_args, maximum, kind, field, reason", [
    (straight_run(2, step=10.0), {}, 10.0, None, None, None),
    (straight_run(2, step=10.0 + 1e-6), {}, 10.0, "invalid_input", "velocity_match_duration_s",
     "exceeds configured maximum"),
    (straight_run(1), {}, 10.0, "invalid_input", "velocity_match_states", "must contain at least two states"),
    (straight_run(3)[::-1], {}, 10.0, "invalid_input", "velocity_match_states", "epochs must be strictly increasing"),
    (straight_run(3), {"t": T0 + 2.000001}, 10.0, "invalid_input", "t_j2000_s",
     "endpoint state must match the last state epoch"),
])
def test_span_and_order_rules(states, fix_args, maximum, kind, field, reason):
    fix = return_fix(states[-1], **fix_args)
    config = v.VelocityMatchingConfig(maximum)
    if kind is None:
        assert len(v.velocity_match_outage(states, fix, config).states) == len(states)
        return
    detail = fusion_detail(v.velocity_match_outage, states, fix, config)
    assert (detail["kind"], detail["field"], detail["reason"]) == (kind, field, reason)


def test_span_of_one_nanosecond_over_the_maximum_is_refused():
    # 1 ns is below the spacing of J2000 epochs near T0: the span is taken
    # from epochs near zero instead.
    states = [v.VelocityMatchState(0.0, SLAC, [0, 0, 0]), v.VelocityMatchState(2.000000001, SLAC, [0, 0, 0])]
    detail = fusion_detail(v.velocity_match_outage, states, return_fix(states[-1]), v.VelocityMatchingConfig(2.0))
    assert detail["reason"] == "exceeds configured maximum"


def test_fix_and_argument_refusals():
    states = straight_run(3)
    position_only = v.GnssFixMeasurement.position(states[-1].t_j2000_s, states[-1].position_ecef_m, np.eye(3), 8)
    detail = fusion_detail(v.velocity_match_outage, states, position_only, v.VelocityMatchingConfig(10.0))
    assert (detail["field"], detail["reason"]) == ("velocity_ecef_mps", "return fix must include velocity")
    assert fusion_detail(v.VelocityMatchState, T0, [math.nan, 0, 0], [0, 0, 0])["kind"] == "nominal_state"
    with pytest.raises(TypeError, match="^Can't extract `str` to `Vec`$"):
        v.velocity_match_outage("states", return_fix(states[-1]), v.VelocityMatchingConfig(10.0))
    with pytest.raises(TypeError, match="config"):
        v.velocity_match_outage(states, return_fix(states[-1]), 10.0)
    with pytest.raises(TypeError, match="No constructor defined for VelocityMatchedTrajectory"):
        v.VelocityMatchedTrajectory()
    s = v.VelocityMatchState(T0, [1, 2, 3], [4, 5, 6])
    assert s.t_j2000_s == T0 and s.position_ecef_m.tolist() == [1.0, 2.0, 3.0]
    assert isinstance(s.velocity_ecef_mps, np.ndarray) and s.velocity_ecef_mps.tolist() == [4.0, 5.0, 6.0]
