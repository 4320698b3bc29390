"""Relative motion from Python: CartesianState, local-frame rotations,
relative states both ways, Clohessy-Wiltshire and the mean motions."""

import math

import numpy as np
import pytest

from helpers import tcppver_states

MU = 398600.4418
ROTATIONS = ["rsw_to_inertial_rotation", "rtn_to_inertial_rotation", "ric_to_inertial_rotation",
             "lvlh_to_inertial_rotation"]


def state(vd, r, v, t=0.0):
    return vd.CartesianState(t, r, v)


def circular(vd, radius=7000.0, t=0.0):
    return state(vd, [radius, 0.0, 0.0], [0.0, math.sqrt(MU / radius), 0.0], t)


def test_cartesian_state_values_and_repr(vd):
    s = vd.CartesianState(0.0, [7000, 0, 0], np.array([0.0, 7.5, 0.0]))
    assert repr(s) == ("CartesianState(epoch_tdb_seconds=0.000000, position_km=[7000.0, 0.0, 0.0], "
                       "velocity_km_s=[0.0, 7.5, 0.0])")
    p = s.position_km
    p[0] = 1.0
    assert s.position_km[0] == 7000.0
    assert s != vd.CartesianState(0.0, [7000, 0, 0], [0, 7.5, 0])  # identity equality
    assert math.isnan(vd.CartesianState(math.nan, [1, 0, 0], [0, 1, 0]).epoch_tdb_seconds)
    assert vd.CartesianState.__text_signature__ == "(epoch_tdb_seconds, position_km, velocity_km_s)"


@pytest.mark.parametrize(
    "position, velocity, exc, message",
    [
        ([1, 2], [0, 0, 0], ValueError, "position_km must be a length-3 numeric vector (3,)"),
        ([1, 2, math.nan], [0, 0, 0], ValueError, "position_km[2] must be finite"),
        ([1, 2, 3], np.array([0.0, math.inf, 0.0]), ValueError, "velocity_km_s[1] must be finite"),
        ("abc", [0, 0, 0], TypeError, "position_km"),
    ],
)
def test_cartesian_state_refusals(vd, position, velocity, exc, message):
    with pytest.raises(exc) as err:
        vd.CartesianState(0.0, position, velocity)
    if exc is ValueError:
        assert str(err.value) == message
    else:
        assert message in str(err.value)


def test_rotations_share_one_frame(vd):
    chief = state(vd, [7000.0, 0.0, 0.0], [0.0, 7.5, 0.0])
    for name in ROTATIONS:
        np.testing.assert_array_equal(getattr(vd, name)(chief), np.eye(3))
    chief = state(vd, [4000.0, -3000.0, 5000.0], [1.0, 6.0, -2.0])
    first = getattr(vd, ROTATIONS[0])(chief)
    np.testing.assert_allclose(first @ first.T, np.eye(3), atol=1e-15)
    assert np.linalg.det(first) == pytest.approx(1.0, abs=1e-15)
    for name in ROTATIONS[1:]:
        np.testing.assert_array_equal(getattr(vd, name)(chief), first)


@pytest.mark.parametrize(
    "r, v, message",
    [
        ([0.0, 0.0, 0.0], [0.0, 7.5, 0.0], "zero position vector"),
        ([7000.0, 0.0, 0.0], [14000.0, 0.0, 0.0], "position and velocity are parallel"),
    ],
)
def test_degenerate_chief(vd, r, v, message):
    chief = state(vd, r, v)
    deputy = circular(vd)
    calls = [lambda: getattr(vd, n)(chief) for n in ROTATIONS]
    calls += [lambda: vd.relative_state(chief, deputy), lambda: vd.absolute_from_relative(chief, deputy)]
    for call in calls:
        with pytest.raises(ValueError) as err:
            call()
        assert str(err.value) == message


def test_relative_state_round_trip_on_reference_states(vd, fixtures_dir):
    rows = tcppver_states(fixtures_dir)
    worst_r = worst_v = 0.0
    for (r1, v1), (r2, v2) in zip(rows[::25], rows[1::25]):
        chief = state(vd, r1, v1, 10.0)
        deputy = state(vd, r2, v2, 20.0)
        rel = vd.relative_state(chief, deputy)
        assert rel.epoch_tdb_seconds == 20.0
        # The relative position has the inertial separation's length.
        assert np.linalg.norm(rel.position_km) == pytest.approx(
            np.linalg.norm(np.subtract(r2, r1)), rel=1e-12)
        back = vd.absolute_from_relative(chief, rel)
        assert back.epoch_tdb_seconds == 10.0
        worst_r = max(worst_r, np.abs(back.position_km - r2).max())
        worst_v = max(worst_v, np.abs(back.velocity_km_s - v2).max())
    assert worst_r < 1e-8
    assert worst_v < 1e-11


def test_relative_velocity_is_seen_in_the_rotating_frame(vd):
    chief = circular(vd)
    assert np.all(vd.relative_state(chief, chief).position_km == 0.0)
    assert np.all(vd.relative_state(chief, chief).velocity_km_s == 0.0)
    # A deputy 1 km further out on a co-rotating ray moves with the frame:
    # inertial velocity scaled by the radius ratio, zero relative velocity.
    n = math.sqrt(MU / 7000.0**3)
    deputy = state(vd, [7001.0, 0.0, 0.0], [0.0, n * 7001.0, 0.0])
    rel = vd.relative_state(chief, deputy)
    np.testing.assert_allclose(rel.position_km, [1.0, 0.0, 0.0], atol=1e-12)
    np.testing.assert_allclose(rel.velocity_km_s, [0.0, 0.0, 0.0], atol=1e-15)


def test_cw_matrix_identity_and_period(vd):
    n = 1.1e-3
    np.testing.assert_array_equal(np.abs(vd.cw_stm(n, 0.0)), np.eye(6))
    period = 2.0 * math.pi / n
    x0 = 0.5
    rel = vd.CartesianState(100.0, [x0, 0.0, 0.2], [0.0, 0.0, 0.0])
    out = vd.cw_propagate(rel, n, period)
    assert out.epoch_tdb_seconds == pytest.approx(100.0 + period)
    assert out.position_km[0] == pytest.approx(x0, abs=1e-12)
    assert out.position_km[1] == pytest.approx(-12.0 * math.pi * x0, rel=1e-12)
    assert out.position_km[2] == pytest.approx(0.2, abs=1e-12)
    assert out.velocity_km_s[2] == pytest.approx(0.0, abs=1e-15)
    same = vd.cw_propagate(vd.CartesianState(100.0, [1.0, 2.0, 3.0], [4e-3, 5e-3, 6e-3]), n, 60.0)
    assert same.epoch_tdb_seconds == 160.0
    still = vd.cw_propagate(vd.CartesianState(100.0, [1.0, 2.0, 3.0], [4e-3, 5e-3, 6e-3]), n, 0.0)
    np.testing.assert_array_equal(still.position_km, [1.0, 2.0, 3.0])
    np.testing.assert_array_equal(still.velocity_km_s, [4e-3, 5e-3, 6e-3])


def test_cw_matches_the_relative_state_of_two_circular_orbits(vd):
    # Two coplanar circular orbits 100 m apart in radius: CW from the
    # relative state at t0 against the exact relative state a minute later.
    r, dr = 7000.0, 0.1
    n1, n2 = math.sqrt(MU / r**3), math.sqrt(MU / (r + dr) ** 3)

    def on_orbit(radius, rate, t):
        a = rate * t
        return state(vd, [radius * math.cos(a), radius * math.sin(a), 0.0],
                     [-radius * rate * math.sin(a), radius * rate * math.cos(a), 0.0], t)

    t = 60.0
    rel0 = vd.relative_state(on_orbit(r, n1, 0.0), on_orbit(r + dr, n2, 0.0))
    predicted = vd.cw_propagate(rel0, vd.mean_motion_from_state(on_orbit(r, n1, 0.0)), t)
    exact = vd.relative_state(on_orbit(r, n1, t), on_orbit(r + dr, n2, t))
    np.testing.assert_allclose(predicted.position_km, exact.position_km, atol=1e-5)
    np.testing.assert_allclose(predicted.velocity_km_s, exact.velocity_km_s, atol=1e-7)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.cw_stm(0.0, 10.0), "invalid input for n: must be finite and positive"),
        (lambda vd: vd.cw_stm(-1e-3, 10.0), "invalid input for n: must be finite and positive"),
        (lambda vd: vd.cw_stm(1e-3, math.inf), "invalid input for dt: must be finite"),
        (lambda vd: vd.cw_propagate(vd.CartesianState(1e308, [1, 0, 0], [0, 0, 0]), 1e-3, 1e308),
         "invalid input for epoch_tdb_seconds: rel epoch plus dt must be finite"),
        (lambda vd: vd.cw_propagate(vd.CartesianState(0.0, [1, 0, 0], [0, 0, 0]), math.nan, 1.0),
         "invalid input for n: must be finite and positive"),
        (lambda vd: vd.mean_motion_circular(0.0), "invalid input for radius_km: must be finite and positive"),
        (lambda vd: vd.mean_motion_circular(1e-110), "invalid input for mean_motion: not finite"),
        (lambda vd: vd.mean_motion_from_state(vd.CartesianState(0.0, [7000, 0, 0], [0, 12.0, 0])),
         "invalid input for semi_major_axis: orbit is not elliptical (a must be finite and positive)"),
    ],
)
def test_value_errors(vd, call, message):
    with pytest.raises(ValueError) as err:
        call(vd)
    assert str(err.value) == message


def test_mean_motions(vd):
    assert vd.mean_motion_circular(6778.137) == pytest.approx(0.0011313666536110225, rel=1e-15)
    assert vd.mean_motion_circular(42164.0) == pytest.approx(7.292159861796045e-05, rel=1e-15)
    for radius in (6778.137, 26560.0, 42164.0):
        assert vd.mean_motion_from_state(circular(vd, radius)) == pytest.approx(
            vd.mean_motion_circular(radius), rel=1e-12)


def test_argument_types(vd):
    chief = circular(vd)
    with pytest.raises(TypeError, match="deputy"):
        vd.relative_state(chief, None)
    with pytest.raises(TypeError, match="mean_motion_rad_s"):
        vd.cw_stm("0.001", 1.0)
    assert vd.cw_propagate.__text_signature__ == "(relative, mean_motion_rad_s, dt_s)"
