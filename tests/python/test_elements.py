"""Classical orbital elements from Python: rv2coe, coe2rv, OrbitType and ClassicalElements."""

import math

import numpy as np
import pytest

from helpers import tcppver_states

MU = 398600.4418
MU_TLE = 398600.8  # the gravitational parameter of the SGP4 reference output


def arr(*values):
    return np.array(values, dtype=np.float64)


def roundtrip(vd, r, v, mu=MU):
    coe = vd.rv2coe(arr(*r), arr(*v), mu)
    r2, v2 = vd.coe2rv(coe, mu)
    return coe, r2, v2


def test_reference_states_round_trip(vd, fixtures_dir):
    states = tcppver_states(fixtures_dir)
    assert len(states) == 667
    worst_r = worst_v = 0.0
    for r, v in states:
        coe, r2, v2 = roundtrip(vd, r, v, MU_TLE)
        assert coe.orbit_type == vd.OrbitType.ELLIPTICAL_INCLINED
        worst_r = max(worst_r, float(np.max(np.abs(r2 - r))))
        worst_v = max(worst_v, float(np.max(np.abs(v2 - v))))
    assert worst_r < 1e-6
    assert worst_v < 1e-9


def test_known_orbit_elements(vd):
    # An orbit built from known elements comes back with those elements.
    el = vd.ClassicalElements(11067.790, 0.83285, math.radians(87.87), math.radians(227.89),
                              math.radians(53.38), math.radians(92.335))
    r, v = vd.coe2rv(el, MU)
    coe = vd.rv2coe(r, v, MU)
    for name in ("p", "ecc", "incl", "raan", "argp", "nu"):
        assert getattr(coe, name) == pytest.approx(getattr(el, name), rel=1e-12)
    assert coe.a == pytest.approx(11067.790 / (1 - 0.83285**2), rel=1e-12)
    assert math.isnan(coe.arglat) and math.isnan(coe.truelon) and math.isnan(coe.lonper)


CIRCULAR_SPEED = math.sqrt(MU / 7000.0)


@pytest.mark.parametrize(
    "vy, kind, incl",
    [
        (7.546, "ELLIPTICAL_EQUATORIAL", 0.0),
        (-7.546, "ELLIPTICAL_EQUATORIAL", math.pi),
        (CIRCULAR_SPEED, "CIRCULAR_EQUATORIAL", 0.0),
        (-CIRCULAR_SPEED, "CIRCULAR_EQUATORIAL", math.pi),
    ],
)
def test_equatorial_orbits(vd, vy, kind, incl):
    r = (7000.0, 0.0, 0.0)
    v = (0.0, vy, 0.0)
    coe, r2, v2 = roundtrip(vd, r, v)
    assert coe.orbit_type == getattr(vd.OrbitType, kind)
    assert coe.incl == incl  # exactly 0 or pi
    assert math.isnan(coe.raan) and math.isnan(coe.argp)
    np.testing.assert_allclose(r2, r, atol=1e-8)
    np.testing.assert_allclose(v2, v, atol=1e-11)


def test_retrograde_equatorial_angles_measured_clockwise(vd):
    # Perigee on +y: counter-clockwise 90 degrees, clockwise 270 degrees.
    pro = vd.rv2coe(arr(0.0, 7000.0, 0.0), arr(-8.0, 0.0, 0.0), MU)
    retro = vd.rv2coe(arr(0.0, 7000.0, 0.0), arr(8.0, 0.0, 0.0), MU)
    assert pro.lonper == pytest.approx(math.pi / 2)
    assert retro.lonper == pytest.approx(3 * math.pi / 2)
    assert math.isnan(pro.argp) and math.isnan(retro.raan)
    for coe, v in ((pro, (-8.0, 0.0, 0.0)), (retro, (8.0, 0.0, 0.0))):
        r2, v2 = vd.coe2rv(coe, MU)
        np.testing.assert_allclose(r2, (0.0, 7000.0, 0.0), atol=1e-8)
        np.testing.assert_allclose(v2, v, atol=1e-11)


def test_circular_inclined_orbit_uses_argument_of_latitude(vd):
    rmag = 7000.0
    speed = math.sqrt(MU / rmag)
    incl = 0.9
    # Ascending node on +x, satellite 60 degrees past it.
    u = math.radians(60)
    r = (rmag * math.cos(u), rmag * math.sin(u) * math.cos(incl), rmag * math.sin(u) * math.sin(incl))
    v = (-speed * math.sin(u), speed * math.cos(u) * math.cos(incl), speed * math.cos(u) * math.sin(incl))
    coe, r2, v2 = roundtrip(vd, r, v)
    assert coe.orbit_type == vd.OrbitType.CIRCULAR_INCLINED
    assert coe.ecc == 0.0
    assert math.isnan(coe.nu) and math.isnan(coe.argp)
    assert coe.arglat == pytest.approx(u, abs=1e-9)
    assert coe.raan == pytest.approx(0.0, abs=1e-12)
    np.testing.assert_allclose(r2, r, atol=1e-8)
    np.testing.assert_allclose(v2, v, atol=1e-11)


def test_near_zero_energy_gives_infinite_semi_major_axis(vd):
    rmag = 7000.0
    escape = math.sqrt(2 * MU / rmag)
    coe = vd.rv2coe(arr(rmag, 0.0, 0.0), arr(0.0, escape * 0.6, escape * 0.8), MU)
    assert coe.a == math.inf
    assert coe.ecc == pytest.approx(1.0, abs=1e-9)


def test_eccentricity_exactly_at_threshold_keeps_true_anomaly_undefined(vd):
    # v.v - mu/|r| = 1 exactly, so the eccentricity vector is (1e-8, 0, 0) to the bit.
    coe = vd.rv2coe(arr(1.0, 0.0, 0.0), arr(0.0, 10000.0, 1.0), 1e8)
    assert coe.ecc == 1e-8
    assert coe.orbit_type == vd.OrbitType.ELLIPTICAL_INCLINED
    assert math.isnan(coe.nu)


@pytest.mark.parametrize(
    "r, v, mu, message",
    [
        ((0.0, 0.0, 0.0), (0.0, 7.5, 0.0), MU, "position vector has near-zero magnitude"),
        ((5e-9, 0.0, 0.0), (0.0, 7.5, 0.0), MU, "position vector has near-zero magnitude"),
        ((7000.0, 0.0, 0.0), (3.0, 0.0, 0.0), MU, "angular momentum is near zero (degenerate orbit)"),
        ((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0), 0.0, "mu must be positive"),
        ((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0), -1.0, "mu must be positive"),
        ((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0), math.nan, "non-finite input mu"),
        ((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0), math.inf, "non-finite input mu"),
        ((math.nan, 0.0, 0.0), (0.0, 7.5, 0.0), MU, "r[0] must be finite"),
        ((7000.0, 0.0, 0.0), (0.0, math.inf, 0.0), MU, "v[1] must be finite"),
    ],
)
def test_rv2coe_refusals(vd, r, v, mu, message):
    with pytest.raises(ValueError) as info:
        vd.rv2coe(arr(*r), arr(*v), mu)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args, exc, message",
    [
        ((np.zeros(2), np.zeros(3), MU), ValueError, "r must be a length-3 numeric vector (3,)"),
        ((np.zeros(3), np.zeros(4), MU), ValueError, "v must be a length-3 numeric vector (3,)"),
        (([7000.0, 0.0, 0.0], np.zeros(3), MU), TypeError, "argument 'r'"),
        ((np.zeros(3), np.zeros(3), "1"), TypeError, "argument 'mu'"),
    ],
)
def test_rv2coe_argument_conversion(vd, args, exc, message):
    with pytest.raises(exc, match=None) as info:
        vd.rv2coe(*args)
    assert str(info.value).startswith(message)


@pytest.mark.parametrize(
    "six, mu, message",
    [
        ((7000.0, 0.1, 0.5, 1.0, 2.0, math.nan), MU, "non-finite input nu"),
        ((-1.0, 0.1, 0.5, 1.0, 2.0, 3.0), MU, "semi-latus rectum must be positive"),
        ((0.0, 0.1, 0.5, 1.0, 2.0, 3.0), MU, "semi-latus rectum must be positive"),
        ((7000.0, math.inf, 0.5, 1.0, 2.0, 3.0), MU, "non-finite input ecc"),
        ((7000.0, 0.1, math.nan, 1.0, 2.0, 3.0), MU, "non-finite input incl"),
        ((7000.0, 0.1, 0.5, math.nan, 2.0, 3.0), MU, "non-finite input raan"),
        ((7000.0, 0.1, 0.5, 1.0, math.nan, math.nan), MU, "non-finite input argp"),
        ((math.nan, 0.1, 0.5, 1.0, 2.0, 3.0), MU, "non-finite input p"),
        ((-1.0, 0.1, 0.5, 1.0, 2.0, 3.0), 0.0, "mu must be positive"),
        ((-1.0, 0.1, 0.5, 1.0, 2.0, 3.0), math.nan, "non-finite input mu"),
    ],
)
def test_coe2rv_refusals(vd, six, mu, message):
    with pytest.raises(ValueError) as info:
        vd.coe2rv(vd.ClassicalElements(*six), mu)
    assert str(info.value) == message


def test_coe2rv_reads_only_the_angles_of_its_type(vd):
    # An equatorial state: raan and argp are NaN, yet the set converts back.
    coe = vd.rv2coe(arr(7000.0, 0.0, 0.0), arr(0.0, 8.0, 0.0), MU)
    assert math.isnan(coe.raan)
    r, v = vd.coe2rv(coe, MU)
    assert np.all(np.isfinite(r)) and np.all(np.isfinite(v))
    with pytest.raises(TypeError, match="argument 'elements'"):
        vd.coe2rv(object(), MU)


def test_classical_elements_constructor(vd):
    el = vd.ClassicalElements(7000.0, 0.1, 0.5, 1.0, 2.0, 3.0)
    assert el.a == pytest.approx(7000.0 / 0.99)
    assert el.orbit_type == vd.OrbitType.ELLIPTICAL_INCLINED
    assert math.isnan(el.arglat) and math.isnan(el.truelon) and math.isnan(el.lonper)
    assert vd.ClassicalElements(7000.0, 1.0, 0.5, 1.0, 2.0, 3.0).a == math.inf
    assert vd.ClassicalElements(7000.0, 1.0 + 5e-9, 0.5, 1.0, 2.0, 3.0).a == math.inf
    # Nothing is validated on construction.
    assert math.isnan(vd.ClassicalElements(-1.0, math.nan, 0.5, 1.0, 2.0, 3.0).ecc)
    assert repr(el) == "ClassicalElements(p=7000.000, ecc=0.100000, incl=0.500000, raan=1.000000, " \
                       "argp=2.000000, nu=3.000000)"
    equatorial = vd.rv2coe(arr(7000.0, 0.0, 0.0), arr(0.0, 8.0, 0.0), MU)
    assert "raan=NaN, argp=NaN" in repr(equatorial)
    assert vd.ClassicalElements.__text_signature__ == "(p, ecc, incl, raan, argp, nu)"
    with pytest.raises(TypeError, match="argument 'nu'"):
        vd.ClassicalElements(7000.0, 0.1, 0.5, 1.0, 2.0)
    with pytest.raises(AttributeError):
        el.p = 1.0


def test_orbit_type_members(vd):
    ot = vd.OrbitType
    assert [int(m) for m in (ot.ELLIPTICAL_INCLINED, ot.ELLIPTICAL_EQUATORIAL, ot.CIRCULAR_INCLINED,
                             ot.CIRCULAR_EQUATORIAL)] == [0, 1, 2, 3]
    assert ot.CIRCULAR_INCLINED == 2
    assert ot.CIRCULAR_INCLINED.label == "circular_inclined"
    assert repr(ot.CIRCULAR_INCLINED) == "OrbitType.CIRCULAR_INCLINED"
    with pytest.raises(TypeError):
        ot()


def test_signatures(vd):
    assert vd.rv2coe.__text_signature__ == "(r, v, mu)"
    assert vd.coe2rv.__text_signature__ == "(elements, mu)"
