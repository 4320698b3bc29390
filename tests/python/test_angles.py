"""Observation angles from Python: separations, position angle and solar beta angle."""

import math

import numpy as np
import pytest


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), 90.0),
        ((1.0, 0.0, 0.0), (-2.0, 0.0, 0.0), 180.0),
        ((3.0, 4.0, 5.0), (3.0, 4.0, 5.0), 0.0),
        ((1.0, 0.0, 0.0), (1.0, 1.0, 0.0), 45.0),
        # Tiny separations keep their precision (no arccosine near 1).
        ((1.0, 0.0, 0.0), (1.0, 1e-9, 0.0), math.degrees(1e-9)),
    ],
)
def test_angular_separation(vd, a, b, expected):
    assert vd.angular_separation(a, np.array(b)) == pytest.approx(expected, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((0.0, 0.0, 90.0, 0.0), 90.0),
        ((0.0, 90.0, 123.0, 0.0), 90.0),
        ((-10.0, 20.0, 350.0, 20.0), 0.0),
        ((10.0, 0.0, 10.0, -45.0), 45.0),
        ((0.0, 0.0, 180.0, 0.0), 180.0),
    ],
)
def test_angular_separation_coords(vd, args, expected):
    assert vd.angular_separation_coords(*args) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((0.0, 0.0, 0.0, 10.0), 0.0),
        ((0.0, 0.0, 10.0, 0.0), 90.0),
        ((0.0, 0.0, -10.0, 0.0), 270.0),
        ((0.0, 0.0, 350.0, 0.0), 270.0),
        ((0.0, 0.0, 0.0, -10.0), 180.0),
        ((-10.0, 0.0, 0.0, 0.0), 90.0),
        ((350.0, 0.0, 0.0, 0.0), 90.0),
        # A hair west of due north rounds to 360 and is reported as 0.
        ((1e-15, 0.0, 0.0, 10.0), 0.0),
    ],
)
def test_position_angle(vd, args, expected):
    got = vd.position_angle(*args)
    assert got == pytest.approx(expected, abs=1e-12)
    assert 0.0 <= got < 360.0


@pytest.mark.parametrize(
    "normal, sun, expected",
    [
        ((0.0, 0.0, 1.0), (1.0, 0.0, 0.0), 0.0),
        ((0.0, 0.0, 1.0), (0.0, 0.0, 1.0), 90.0),
        ((0.0, 0.0, 1.0), (0.0, 0.0, -1.0), -90.0),
        ((0.0, 0.0, 2.0), (1.0, 0.0, 1.0), 45.0),
    ],
)
def test_beta_angle(vd, normal, sun, expected):
    assert vd.beta_angle(normal, sun) == pytest.approx(expected, abs=1e-12)


def test_beta_angle_from_state(vd):
    r = np.array([7000.0, 0.0, 0.0])
    v = [0.0, 7.5, 0.0]
    assert vd.beta_angle_from_state(r, v, (0.0, 0.0, 1.0)) == pytest.approx(90.0)
    assert vd.beta_angle_from_state(r, v, (0.0, 1.0, 1.0)) == pytest.approx(45.0)
    assert vd.beta_angle_from_state(r, v, (0.0, 1.0, 1.0)) == vd.beta_angle((0.0, 0.0, 52500.0), (0.0, 1.0, 1.0))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.angular_separation((0.0, 0.0, 0.0), (1.0, 0.0, 0.0)), "invalid angle input a: zero vector"),
        (lambda vd: vd.angular_separation((1.0, 0.0, 0.0), (0.0, 0.0, 0.0)), "invalid angle input b: zero vector"),
        (lambda vd: vd.angular_separation((1e200, 0.0, 0.0), (1.0, 0.0, 0.0)), "invalid angle input a: out of range"),
        (lambda vd: vd.angular_separation_coords(0.0, 91.0, 0.0, 0.0),
         "invalid angle input a: latitude out of range"),
        (lambda vd: vd.angular_separation_coords(0.0, 0.0, 0.0, -90.5),
         "invalid angle input b: latitude out of range"),
        (lambda vd: vd.angular_separation_coords(math.inf, 0.0, 0.0, 0.0), "invalid angle input a: not finite"),
        (lambda vd: vd.position_angle(0.0, math.nan, 0.0, 0.0), "invalid angle input from: not finite"),
        (lambda vd: vd.position_angle(0.0, 0.0, 0.0, 100.0), "invalid angle input to: latitude out of range"),
        (lambda vd: vd.beta_angle_from_state((7000.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.0, 1.0)),
         "invalid angle input orbit_normal: zero vector"),
        (lambda vd: vd.beta_angle((0.0, 0.0, 1.0), (0.0, 0.0, 0.0)), "invalid angle input sun: zero vector"),
        (lambda vd: vd.beta_angle((0.0, 0.0, 1e200), (0.0, 0.0, 1.0)),
         "invalid angle input orbit_normal: out of range"),
        (lambda vd: vd.beta_angle_from_state((1e200, 0.0, 0.0), (0.0, 1e200, 0.0), (0.0, 0.0, 1.0)),
         "invalid angle input orbit_normal: not finite"),
        (lambda vd: vd.angular_separation((1.0, 2.0), (1.0, 0.0, 0.0)), "a must be a length-3 numeric vector (3,)"),
        (lambda vd: vd.beta_angle((0.0, math.nan, 1.0), (1.0, 0.0, 0.0)), "orbit_normal[1] must be finite"),
        (lambda vd: vd.beta_angle((0.0, 1.0, 1.0), np.array([1.0, 0.0, math.inf])), "sun_vector[2] must be finite"),
    ],
)
def test_refusals(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message


def test_latitude_of_exactly_ninety_is_accepted(vd):
    assert vd.angular_separation_coords(0.0, 90.0, 45.0, -90.0) == pytest.approx(180.0)
    assert vd.position_angle(0.0, -90.0, 0.0, 0.0) == pytest.approx(0.0)


def test_argument_conversion(vd):
    with pytest.raises(TypeError):
        vd.angular_separation("abc", (1.0, 0.0, 0.0))
    with pytest.raises(TypeError, match="argument 'lat2_deg'"):
        vd.angular_separation_coords(0.0, 0.0, 0.0, "1")
    assert vd.position_angle(from_lon_deg=0.0, from_lat_deg=0.0, to_lon_deg=10.0, to_lat_deg=0.0) == 90.0
    assert vd.beta_angle_from_state.__text_signature__ == "(position_km, velocity_km_s, sun_vector)"
    assert vd.position_angle.__text_signature__ == "(from_lon_deg, from_lat_deg, to_lon_deg, to_lat_deg)"
