"""Equinoctial and modified equinoctial elements from Python."""

import math

import numpy as np
import pytest

from helpers import tcppver_states

MU = 398600.4418
MU_TLE = 398600.8
TWO_PI = 6.283185307179586


def arr(*values):
    return np.array(values, dtype=np.float64)


def test_reference_states_round_trip(vd, fixtures_dir):
    worst = {"eq": [0.0, 0.0], "mee": [0.0, 0.0]}
    for r, v in tcppver_states(fixtures_dir):
        for key, to_set, back in (("eq", vd.rv2eq, vd.eq2rv), ("mee", vd.rv2mee, vd.mee2rv)):
            r2, v2 = back(to_set(r, v, MU_TLE), MU_TLE)
            worst[key][0] = max(worst[key][0], float(np.max(np.abs(r2 - r))))
            worst[key][1] = max(worst[key][1], float(np.max(np.abs(v2 - v))))
    for key in worst:
        assert worst[key][0] < 1e-6, key
        assert worst[key][1] < 1e-9, key


# States of every orbit type, prograde and retrograde.
SPEED = math.sqrt(MU / 7000.0)
STATES = {
    "elliptical_inclined": ((7000.0, 100.0, 50.0), (0.5, 7.0, 3.0)),
    "elliptical_inclined_retro": ((7000.0, 100.0, 50.0), (0.5, -7.0, 3.0)),
    "elliptical_equatorial": ((7000.0, 0.0, 0.0), (1.0, 8.0, 0.0)),
    "elliptical_equatorial_retro": ((7000.0, 0.0, 0.0), (1.0, -8.0, 0.0)),
    "circular_inclined": ((7000.0, 0.0, 0.0), (0.0, SPEED * 0.6, SPEED * 0.8)),
    "circular_equatorial": ((7000.0, 0.0, 0.0), (0.0, SPEED, 0.0)),
    "circular_equatorial_retro": ((0.0, 7000.0, 0.0), (SPEED, 0.0, 0.0)),
    "hyperbolic": ((7000.0, 0.0, 100.0), (0.0, 12.0, 2.0)),
}


@pytest.mark.parametrize("name", sorted(STATES))
@pytest.mark.parametrize("retrograde", ["PROGRADE", "RETROGRADE"])
def test_round_trip_keeps_orbit_type_and_angles(vd, name, retrograde):
    r, v = STATES[name]
    factor = getattr(vd.RetrogradeFactor, retrograde)
    coe = vd.rv2coe(arr(*r), arr(*v), MU)
    singular = (retrograde == "PROGRADE" and coe.incl == math.pi) or (retrograde == "RETROGRADE" and coe.incl == 0.0)
    if singular:
        with pytest.raises(ValueError, match="^inclination at the singular pole for the selected retrograde factor$"):
            vd.coe2mee(coe, factor)
        return
    for forward, backward in ((vd.coe2eq, vd.eq2coe), (vd.coe2mee, vd.mee2coe)):
        back = backward(forward(coe, factor))
        assert back.orbit_type == coe.orbit_type
        for field in ("p", "ecc", "incl", "raan", "argp", "nu", "arglat", "truelon", "lonper", "a"):
            x, y = getattr(coe, field), getattr(back, field)
            if math.isnan(x):
                assert math.isnan(y), field
            elif field in ("p", "a"):
                assert y == pytest.approx(x, rel=1e-12), field
            elif field in ("ecc", "incl"):
                assert y == pytest.approx(x, abs=1e-12), field
            else:
                assert math.remainder(y - x, TWO_PI) == pytest.approx(0.0, abs=1e-10), field
    r_eq, v_eq = vd.eq2rv(vd.rv2eq(r, v, MU, factor), MU)
    r_mee, v_mee = vd.mee2rv(vd.rv2mee(r, v, MU, factor), MU)
    for r2, v2 in ((r_eq, v_eq), (r_mee, v_mee)):
        np.testing.assert_allclose(r2, r, atol=1e-7)
        np.testing.assert_allclose(v2, v, atol=1e-10)


def test_known_equinoctial_values(vd):
    el = vd.ClassicalElements(7000.0 * (1 - 0.1**2), 0.1, 0.5, 1.0, 2.0, 0.7)
    eq = vd.coe2eq(el)
    w = 3.0
    s = math.tan(0.25)
    assert (eq.h, eq.k) == pytest.approx((0.1 * math.sin(w), 0.1 * math.cos(w)), abs=1e-16)
    assert (eq.p, eq.q) == pytest.approx((s * math.sin(1.0), s * math.cos(1.0)), abs=1e-16)
    assert eq.a == pytest.approx(7000.0)
    assert eq.lambda_ == eq.lambda_rad == pytest.approx((w + vd.true_to_mean(0.7, 0.1)) % TWO_PI, abs=1e-15)
    mee = vd.coe2mee(el)
    assert (mee.f, mee.g) == pytest.approx((0.1 * math.cos(w), 0.1 * math.sin(w)), abs=1e-16)
    assert (mee.h, mee.k) == pytest.approx((s * math.cos(1.0), s * math.sin(1.0)), abs=1e-16)
    assert mee.l == mee.l_rad == pytest.approx(3.7, abs=1e-15)
    # With the retrograde factor the scale is 1/tan(i/2) and w = argp - raan.
    retro = vd.coe2eq(el, vd.RetrogradeFactor.RETROGRADE)
    assert retro.k == pytest.approx(0.1 * math.cos(1.0), abs=1e-16)
    assert retro.q == pytest.approx(math.cos(1.0) / s, rel=1e-15)
    assert retro.retrograde == vd.RetrogradeFactor.RETROGRADE


def test_circular_equatorial_set(vd):
    coe = vd.rv2coe(arr(0.0, 7000.0, 0.0), arr(-SPEED, 0.0, 0.0), MU)
    eq = vd.coe2eq(coe)
    assert (eq.h, eq.k, eq.p, eq.q) == (0.0, 0.0, 0.0, 0.0)
    assert eq.lambda_ == pytest.approx(math.pi / 2, abs=1e-15)
    back = vd.eq2coe(eq)
    assert back.orbit_type == vd.OrbitType.CIRCULAR_EQUATORIAL
    assert back.incl == 0.0
    assert back.p == back.a


def test_parabolic_orbit(vd):
    par = vd.ClassicalElements(7000.0, 1.0, 0.5, 1.0, 2.0, 0.3)
    with pytest.raises(ValueError) as info:
        vd.coe2eq(par)
    assert str(info.value) == "parabolic orbit is not representable in the equinoctial set; use MEE"
    mee = vd.coe2mee(par)
    back = vd.mee2coe(mee)
    assert back.a == math.inf
    assert back.ecc == pytest.approx(1.0, abs=1e-15)
    r, v = vd.mee2rv(mee, MU)
    r0, v0 = vd.coe2rv(par, MU)
    np.testing.assert_allclose(r, r0, atol=1e-8)
    np.testing.assert_allclose(v, v0, atol=1e-11)
    with pytest.raises(ValueError, match="^parabolic orbit is not representable"):
        vd.eq2coe(vd.EquinoctialElements(7000.0, 0.6, 0.8, 0.1, 0.1, 1.0))


def test_hyperbolic_mean_longitude_is_not_wrapped(vd):
    hyp = vd.ClassicalElements(20000.0, 2.0, 0.5, 1.0, 2.0, 2.0)
    eq = vd.coe2eq(hyp)
    assert eq.lambda_ > TWO_PI
    back = vd.eq2coe(eq)
    assert back.nu == pytest.approx(2.0, abs=1e-12)
    with pytest.raises(ValueError, match="^semi-latus rectum must be positive$"):
        vd.eq2coe(vd.EquinoctialElements(7000.0, 0.0, 2.0, 0.1, 0.1, 1.0))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.coe2eq(vd.ClassicalElements(7000.0, 0.1, math.pi, 1.0, 2.0, 0.3)),
         "inclination at the singular pole for the selected retrograde factor"),
        (lambda vd: vd.coe2eq(vd.ClassicalElements(7000.0, 0.1, 0.0, 1.0, 2.0, 0.3), vd.RetrogradeFactor.RETROGRADE),
         "inclination at the singular pole for the selected retrograde factor"),
        (lambda vd: vd.eq2coe(vd.EquinoctialElements(7000.0, 0.0, 0.1, math.inf, 0.0, 1.0)),
         "non-finite input p"),
        (lambda vd: vd.eq2coe(vd.EquinoctialElements(7000.0, 0.0, 0.1, 1e200, 1e200, 1.0)),
         "inclination at the singular pole for the selected retrograde factor"),
        (lambda vd: vd.mee2coe(vd.ModifiedEquinoctialElements(7000.0, 0.0, 0.1, 1e200, 1e200, 1.0,
                                                              vd.RetrogradeFactor.RETROGRADE)),
         "inclination at the singular pole for the selected retrograde factor"),
        (lambda vd: vd.eq2rv(vd.EquinoctialElements(7000.0, 0.0, 0.1, 0.1, math.nan, 1.0), 0.0),
         "non-finite input q"),
        (lambda vd: vd.eq2rv(vd.EquinoctialElements(7000.0, 0.0, 0.1, 0.1, 0.1, 1.0), 0.0),
         "mu must be positive"),
        (lambda vd: vd.mee2rv(vd.ModifiedEquinoctialElements(7000.0, 0.0, 0.1, 0.1, 0.1, math.nan), MU),
         "non-finite input l"),
        (lambda vd: vd.mee2coe(vd.ModifiedEquinoctialElements(0.0, 0.0, 0.1, 0.1, 0.1, 1.0)),
         "semi-latus rectum must be positive"),
        (lambda vd: vd.coe2eq(vd.ClassicalElements(7000.0, 0.1, 0.5, math.nan, 2.0, 0.3)), "non-finite input raan"),
        (lambda vd: vd.coe2mee(vd.ClassicalElements(-1.0, 0.1, 0.5, 1.0, 2.0, 0.3)),
         "semi-latus rectum must be positive"),
        (lambda vd: vd.coe2eq(vd.ClassicalElements(7000.0, 3.0, 0.5, 1.0, 2.0, 2.5)),
         "true anomaly 2.5 is beyond the open-orbit asymptote 1.9106332362490186"),
        (lambda vd: vd.rv2eq([0.0, 0.0, 0.0], [0.0, 7.5, 0.0], MU), "position vector has near-zero magnitude"),
        (lambda vd: vd.rv2mee([7000.0, 0.0], [0.0, 7.5, 0.0], MU), "r must be a length-3 numeric vector (3,)"),
        (lambda vd: vd.rv2mee([7000.0, 0.0, 0.0], [0.0, math.nan, 0.0], MU), "v[1] must be finite"),
    ],
)
def test_refusals(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message


def test_inclination_recovery_bands(vd):
    # s = 1 lies in the arccosine band: exactly a right angle.
    coe = vd.eq2coe(vd.EquinoctialElements(7000.0, 0.0, 0.1, 0.0, 1.0, 1.0))
    assert coe.incl == math.pi / 2
    # Below 1e-4 the arctangent form keeps small inclinations accurate.
    small = vd.eq2coe(vd.EquinoctialElements(7000.0, 0.0, 0.1, 0.0, 5e-5, 1.0))
    assert small.incl == pytest.approx(2 * math.atan(5e-5), rel=1e-15)


def test_argument_conversion(vd):
    el = vd.ClassicalElements(7000.0, 0.1, 0.5, 1.0, 2.0, 0.3)
    with pytest.raises(TypeError, match="argument 'retrograde'"):
        vd.coe2eq(el, 1)
    with pytest.raises(TypeError, match="argument 'retrograde'"):
        vd.EquinoctialElements(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, "prograde")
    with pytest.raises(TypeError, match="argument 'elements'"):
        vd.eq2coe(el)
    with pytest.raises(TypeError, match="argument 'mu'"):
        vd.rv2eq([7000.0, 0.0, 0.0], "x", None)
    # mu is read before retrograde, both before the vectors.
    with pytest.raises(TypeError, match="argument 'retrograde'"):
        vd.rv2eq("not a vector", [0.0, 7.5, 0.0], MU, 1)
    with pytest.raises(TypeError):
        vd.rv2eq("abc", [0.0, 7.5, 0.0], MU)
    state_list = vd.rv2eq([7000.0, 0.0, 100.0], (0.0, 7.5, 1.0), MU)
    state_arr = vd.rv2eq(arr(7000.0, 0.0, 100.0), arr(0.0, 7.5, 1.0), MU)
    assert (state_list.a, state_list.lambda_) == (state_arr.a, state_arr.lambda_)


def test_classes(vd):
    eq = vd.EquinoctialElements(7000.0, 0.01, 0.02, 0.1, 0.2, 1.5)
    assert repr(eq) == ("EquinoctialElements(a=7000.000, h=0.010000, k=0.020000, p=0.100000, q=0.200000, "
                        "lambda_rad=1.500000, retrograde=prograde)")
    mee = vd.ModifiedEquinoctialElements(7000.0, math.nan, 0.02, 0.1, 0.2, 1.5, vd.RetrogradeFactor.RETROGRADE)
    assert repr(mee) == ("ModifiedEquinoctialElements(p=7000.000, f=NaN, g=0.020000, h=0.100000, k=0.200000, "
                         "l_rad=1.500000, retrograde=retrograde)")
    assert eq.retrograde == vd.RetrogradeFactor.PROGRADE
    assert vd.EquinoctialElements.__text_signature__ == "(a, h, k, p, q, lambda_, retrograde=...)"
    assert vd.ModifiedEquinoctialElements.__text_signature__ == "(p, f, g, h, k, l, retrograde=...)"
    assert vd.rv2eq.__text_signature__ == "(r, v, mu, retrograde=...)"
    assert vd.coe2mee.__text_signature__ == "(elements, retrograde=...)"
    assert vd.RetrogradeFactor.RETROGRADE == 1 and vd.RetrogradeFactor.RETROGRADE.label == "retrograde"
    with pytest.raises(AttributeError):
        eq.a = 1.0
