"""Lambert transfers by Battin's method from Python."""

import math

import numpy as np
import pytest

MU = 398600.4415
R1 = np.array([5000.0, 10000.0, 2100.0])
R2 = np.array([-14600.0, 2500.0, 7000.0])
V0 = np.array([0.0, 0.0, 0.0])


def kepler_step(vd, r, v, dt):
    """Two-body propagation of a state through the classical elements."""
    coe = vd.rv2coe(np.asarray(r, float), np.asarray(v, float), MU)
    return vd.coe2rv(vd.propagate_kepler(coe, MU, dt), MU)


def test_reference_transfer(vd):
    v1, v2 = vd.lambert_battin(R1, R2, V0, 3600.0)
    # Two independent solvers agree on these velocities to the last printed digit.
    np.testing.assert_allclose(v1, [-5.99249502, 1.92536671, 3.24563805], atol=5e-9)
    np.testing.assert_allclose(v2, [-3.31245850, -4.19661901, -0.38528906], atol=5e-9)
    r_end, v_end = kepler_step(vd, R1, v1, 3600.0)
    np.testing.assert_allclose(r_end, R2, atol=1e-8)
    np.testing.assert_allclose(v_end, v2, atol=1e-11)


@pytest.mark.parametrize("motion", ["long", "LONG"])
def test_long_way(vd, motion):
    direction = motion if motion == "long" else vd.DirectionOfMotion.LONG
    v1, v2 = vd.lambert_battin(R1, R2, V0, 3600.0, direction_of_motion=direction)
    short, _ = vd.lambert_battin(R1, R2, V0, 3600.0, "short")
    # The long way goes round the other side: its angular momentum is reversed.
    assert np.dot(np.cross(R1, v1), np.cross(R1, short)) < 0
    r_end, v_end = kepler_step(vd, R1, v1, 3600.0)
    np.testing.assert_allclose(r_end, R2, atol=1e-6)
    np.testing.assert_allclose(v_end, v2, atol=1e-9)


@pytest.mark.parametrize("energy", ["low", "high"])
@pytest.mark.parametrize("nrev", [1, 2])
def test_multi_revolution_branches(vd, energy, nrev):
    r1 = np.array([7000.0, 0.0, 0.0])
    r2 = np.array([0.0, 8000.0, 1000.0])
    dt = 6.0 * 3600.0 * nrev
    v1, v2 = vd.lambert_battin(r1, r2, V0, dt, None, energy, nrev)
    coe = vd.rv2coe(r1, v1, MU)
    assert 0 <= coe.ecc < 1
    period = 2 * math.pi * math.sqrt(coe.a**3 / MU)
    assert nrev * period < dt < (nrev + 1) * period
    r_end, v_end = kepler_step(vd, r1, v1, dt)
    np.testing.assert_allclose(r_end, r2, atol=1e-5)
    np.testing.assert_allclose(v_end, v2, atol=1e-8)


def test_energy_branches_differ_and_matter_only_with_revolutions(vd):
    r1 = np.array([7000.0, 0.0, 0.0])
    r2 = np.array([0.0, 8000.0, 1000.0])
    low, _ = vd.lambert_battin(r1, r2, V0, 43200.0, None, vd.DirectionOfEnergy.LOW, 1)
    high, _ = vd.lambert_battin(r1, r2, V0, 43200.0, None, "high", 1)
    assert np.max(np.abs(low - high)) > 1e-3
    base = vd.lambert_battin(R1, R2, V0, 3600.0)
    for nrev in (0, -1):
        for energy in ("low", "high"):
            other = vd.lambert_battin(R1, R2, V0, 3600.0, None, energy, nrev)
            np.testing.assert_array_equal(other[0], base[0])
            np.testing.assert_array_equal(other[1], base[1])


def test_half_revolution_takes_its_plane_from_v1(vd):
    r1 = np.array([7000.0, 0.0, 0.0])
    v1 = np.array([0.0, 5.0, 5.0])
    t1, t2 = vd.lambert_battin(r1, -r1, v1, 3000.0)
    normal = np.cross(r1, t1)
    np.testing.assert_allclose(normal / np.linalg.norm(normal), [0.0, -math.sqrt(0.5), math.sqrt(0.5)], atol=1e-12)
    r_end, _ = kepler_step(vd, r1, t1, 3000.0)
    np.testing.assert_allclose(r_end, -r1, atol=1e-6)


@pytest.mark.parametrize(
    "r1, r2, v1, dt, message",
    [
        (R1, R2, V0, 0.0, "time of flight must be strictly positive"),
        (R1, R2, V0, -10.0, "time of flight must be strictly positive"),
        (R1, R2, V0, math.nan, "time of flight must be strictly positive"),
        (R1, R2, V0, math.inf, "time of flight must be strictly positive"),
        (np.array([0.0, 0.0, 1e-11]), R2, V0, 3600.0, "position vector has near-zero magnitude"),
        (R1, -R1, R1 * 1e-3, 3600.0, "transfer-plane geometry is degenerate"),
        (R1, -R1, V0, 3600.0, "transfer-plane geometry is degenerate"),
        (R1, 2 * R1, np.array([0.0, 0.0, 7.0]), 3600.0, "transfer-plane geometry is degenerate"),
        (np.array([1e200, 1e200, 0.0]), R2, V0, 3600.0, "non-finite value encountered"),
    ],
)
def test_refusals(vd, r1, r2, v1, dt, message):
    with pytest.raises(vd.SolveError) as info:
        vd.lambert_battin(r1, r2, v1, dt)
    assert str(info.value) == message
    assert info.value.detail is None


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"r1": np.zeros(4)}, ValueError, "r1 must be a length-3 numeric vector (3,)"),
        ({"v1": np.array([0.0, math.inf, 0.0])}, ValueError, "v1[1] must be finite"),
        ({"r2": [1.0, 2.0, 3.0]}, TypeError, "argument 'r2'"),
        ({"direction_of_motion": "Long"}, ValueError, 'unknown direction of motion "Long"; expected "short" or "long"'),
        ({"direction_of_energy": "x\"y"}, ValueError,
         'unknown direction of energy "x\\"y"; expected "low" or "high"'),
        ({"direction_of_motion": 1}, TypeError, "argument 'direction_of_motion'"),
        ({"direction_of_energy": None}, None, None),
        ({"nrev": 2**31}, OverflowError, ""),
        ({"nrev": 1.0}, TypeError, "argument 'nrev'"),
    ],
)
def test_argument_conversion(vd, kwargs, exc, message):
    args = {"r1": R1, "r2": R2, "v1": V0, "dtsec": 3600.0}
    args.update(kwargs)
    if exc is None:
        vd.lambert_battin(**args)
        return
    with pytest.raises(exc) as info:
        vd.lambert_battin(**args)
    assert str(info.value).startswith(message)


def test_enumerations(vd):
    assert int(vd.DirectionOfMotion.LONG) == 1 and vd.DirectionOfMotion.SHORT.label == "short"
    assert repr(vd.DirectionOfEnergy.HIGH) == "DirectionOfEnergy.HIGH"
    assert vd.DirectionOfEnergy.LOW == 0
    with pytest.raises(TypeError):
        vd.DirectionOfMotion()
    with pytest.raises(TypeError, match="argument 'direction_of_motion'"):
        vd.lambert_battin(R1, R2, V0, 3600.0, vd.DirectionOfEnergy.HIGH)
    assert vd.lambert_battin.__text_signature__ == (
        "(r1, r2, v1, dtsec, direction_of_motion=None, direction_of_energy=None, nrev=0)")
