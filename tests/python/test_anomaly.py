"""Kepler's equation, anomaly conversions in every conic band and the two-body Kepler step."""

import math

import numpy as np
import pytest

MU = 398600.4418
TWO_PI = 6.283185307179586


def kepler_residual(anomaly, mean, e):
    if e <= 0.99999999:
        return anomaly - e * math.sin(anomaly) - (mean % TWO_PI)
    if e < 1.00000001:
        return anomaly + anomaly**3 / 3 - mean
    return e * math.sinh(anomaly) - anomaly - mean


@pytest.mark.parametrize(
    "mean, e",
    [
        (0.3, 0.0), (1.0, 0.5), (-0.5, 0.3), (5.0, 0.79), (0.1, 0.9), (3.0, 0.99),
        (0.01, 0.99999999), (7.0, 0.2),
        (1.0, 1.00000001), (-4.0, 1.5), (50.0, 3.0), (0.2, 25.0),
    ],
)
def test_solve_kepler_satisfies_the_equation(vd, mean, e):
    sol = vd.solve_kepler(mean, e)
    assert abs(kepler_residual(sol.anomaly, mean, e)) <= 1e-14 * abs(mean % TWO_PI if e < 1 else mean) + 1e-12
    assert 1 <= sol.iterations <= 50
    if e < 1:
        assert 0.0 <= sol.anomaly < TWO_PI
    else:
        assert math.copysign(1.0, sol.anomaly) == math.copysign(1.0, mean)  # hyperbolic: never wrapped


def test_starting_guesses(vd):
    assert vd.solve_kepler(0.0, 0.0).anomaly == 0.0
    assert vd.solve_kepler(0.0, 0.0).iterations == 1
    # M = pi with e >= 0.8 starts from E = pi, which already solves it.
    assert vd.solve_kepler(math.pi, 0.9).iterations == 1
    # Below 0.8 the guess M + e sin M does not, for the same M it is pi too.
    assert vd.solve_kepler(math.pi, 0.5).iterations == 1
    assert vd.solve_kepler(1.0, 0.5).iterations > 1
    assert vd.solve_kepler(-0.5, 0.3).anomaly == pytest.approx(vd.solve_kepler(TWO_PI - 0.5, 0.3).anomaly, abs=1e-15)


@pytest.mark.parametrize("mean", [0.0, 0.5, -2.0, 10.0])
def test_parabolic_band_is_closed_form(vd, mean):
    sol = vd.solve_kepler(mean, 1.0)
    d = 2.0 * math.sinh(math.asinh(1.5 * mean) / 3.0)
    assert sol.anomaly == pytest.approx(d, rel=1e-15, abs=1e-300)
    assert sol.iterations == 0
    assert vd.eccentric_to_true(d, 1.0) == pytest.approx((2 * math.atan(d)) % TWO_PI, abs=1e-15)


def test_band_edges(vd):
    # 0.99999999 is elliptic (wrapped, iterated), 1.00000001 hyperbolic (unwrapped).
    ell = vd.solve_kepler(-0.001, 0.99999999)
    assert 0 <= ell.anomaly < TWO_PI and ell.iterations >= 1
    hyp = vd.solve_kepler(-0.5, 1.00000001)
    assert hyp.anomaly < 0 and hyp.iterations >= 1
    par = vd.solve_kepler(-0.5, 1.000000005)
    assert par.iterations == 0


@pytest.mark.parametrize("e", [0.0, 0.1, 0.7, 0.99, 1.0, 1.2, 4.0])
@pytest.mark.parametrize("nu", [0.0, 0.4, 1.3, 2.0, -1.0, 5.5])
def test_round_trips(vd, e, nu):
    if e > 1 and abs(math.remainder(nu, TWO_PI)) >= math.acos(-1 / e):
        pytest.skip("beyond the asymptote")
    x = vd.true_to_eccentric(nu, e)
    assert vd.eccentric_to_true(x, e) == pytest.approx(nu % TWO_PI, abs=1e-12)
    m = vd.true_to_mean(nu, e)
    assert m == pytest.approx(vd.eccentric_to_mean(x, e), abs=1e-15)
    assert vd.mean_to_eccentric(m, e) == pytest.approx(x, abs=1e-10)
    back = vd.mean_to_true(m, e)
    assert math.remainder(back - nu, TWO_PI) == pytest.approx(0.0, abs=1e-10)
    assert 0.0 <= back < TWO_PI


def test_elliptic_true_to_eccentric_known_value(vd):
    # tan(E/2) = sqrt((1-e)/(1+e)) tan(nu/2)
    e, nu = 0.6, 1.2
    expected = 2 * math.atan(math.sqrt((1 - e) / (1 + e)) * math.tan(nu / 2))
    assert vd.true_to_eccentric(nu, e) == pytest.approx(expected, abs=1e-15)
    assert vd.eccentric_to_mean(expected, e) == pytest.approx(expected - e * math.sin(expected), abs=1e-15)


@pytest.mark.parametrize(
    "call, args, message",
    [
        ("true_to_eccentric", (math.pi, 1.0),
         "true anomaly 3.141592653589793 is beyond the open-orbit asymptote 3.141592653589793"),
        ("true_to_eccentric", (-math.pi, 1.0),
         "true anomaly -3.141592653589793 is beyond the open-orbit asymptote 3.141592653589793"),
        ("true_to_eccentric", (2.1, 2.0),
         "true anomaly 2.1 is beyond the open-orbit asymptote 2.0943951023931957"),
        ("true_to_mean", (2.1, 2.0), "true anomaly 2.1 is beyond the open-orbit asymptote 2.0943951023931957"),
        ("solve_kepler", (math.nan, 0.5), "non-finite input mean_anom"),
        ("mean_to_eccentric", (math.inf, 0.5), "non-finite input mean_anom"),
        ("mean_to_true", (math.nan, 0.5), "non-finite input mean_anom"),
        ("eccentric_to_mean", (math.nan, 0.5), "non-finite input ecc_anom"),
        ("eccentric_to_true", (1.0, math.nan), "non-finite input ecc"),
        ("true_to_eccentric", (math.nan, math.nan), "non-finite input true_anom"),
        ("true_to_mean", (1.0, -0.1), "eccentricity must be non-negative"),
        ("solve_kepler", (1.0, math.nan), "non-finite input ecc"),
        ("solve_kepler", (1.0, -1e-300), "eccentricity must be non-negative"),
    ],
)
def test_refusals(vd, call, args, message):
    with pytest.raises(ValueError) as info:
        getattr(vd, call)(*args)
    assert str(info.value) == message


def test_asymptote_limit(vd):
    assert vd.true_to_eccentric(-2.0, 2.0) == pytest.approx(vd.true_to_eccentric(TWO_PI - 2.0, 2.0), abs=1e-15)
    assert vd.true_to_eccentric(-2.0, 2.0) < 0
    assert vd.true_to_eccentric(3.0, 1.0) == pytest.approx(math.tan(1.5), rel=1e-15)


def test_negative_zero_eccentricity_counts_as_zero(vd):
    assert vd.solve_kepler(1.0, -0.0).anomaly == pytest.approx(1.0, abs=1e-15)
    assert vd.mean_to_true(1.0, -0.0) == pytest.approx(1.0, abs=1e-15)


def test_not_converged_reports_the_last_residual(vd):
    # For so large a hyperbolic mean anomaly the rounding of H alone keeps the residual above tolerance.
    with pytest.raises(ValueError) as info:
        vd.solve_kepler(1e200, 1.5)
    text = str(info.value)
    assert text.startswith("Kepler solve did not converge in 50 iters (residual ")
    residual = text[len("Kepler solve did not converge in 50 iters (residual "):-1]
    assert "e" not in residual and abs(float(residual)) > 1e186


def elements(vd, p=7000.0, ecc=0.1, incl=0.5, raan=1.0, argp=2.0, nu=0.5):
    return vd.ClassicalElements(p, ecc, incl, raan, argp, nu)


def test_propagate_kepler_matches_position_advance(vd):
    el = elements(vd)
    period = TWO_PI * math.sqrt(el.a**3 / MU)
    later = vd.propagate_kepler(el, MU, period / 3)
    assert later is not el
    assert later.p == el.p and later.raan == el.raan and later.argp == el.argp
    m0 = vd.true_to_mean(el.nu, el.ecc)
    assert vd.true_to_mean(later.nu, el.ecc) == pytest.approx((m0 + TWO_PI / 3) % TWO_PI, abs=1e-12)
    full = vd.propagate_kepler(el, MU, period)
    assert math.remainder(full.nu - el.nu, TWO_PI) == pytest.approx(0.0, abs=1e-11)
    assert el.nu == 0.5  # the input is untouched
    assert vd.propagate_kepler(el, MU, 0.0).nu == pytest.approx(el.nu, abs=1e-14)


def test_propagate_kepler_against_cartesian_integration(vd):
    # Two-body step checked against a direct Runge-Kutta integration of the state.
    el = elements(vd, ecc=0.3)
    r, v = vd.coe2rv(el, MU)
    state = np.concatenate([r, v])

    def f(s):
        rr = s[:3]
        return np.concatenate([s[3:], -MU * rr / np.linalg.norm(rr) ** 3])

    h = 1.0
    for _ in range(2000):
        k1 = f(state)
        k2 = f(state + h / 2 * k1)
        k3 = f(state + h / 2 * k2)
        k4 = f(state + h * k3)
        state = state + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
    r2, _ = vd.coe2rv(vd.propagate_kepler(el, MU, 2000.0), MU)
    np.testing.assert_allclose(r2, state[:3], atol=1e-6)


def test_propagate_open_orbits(vd):
    hyp = vd.rv2coe(np.array([7000.0, 0.0, 0.0]), np.array([0.0, 12.0, 1.0]), MU)
    assert hyp.ecc > 1 and hyp.a < 0
    later = vd.propagate_kepler(hyp, MU, 600.0)
    m0 = vd.true_to_mean(hyp.nu, hyp.ecc)
    n = math.sqrt(MU / (-hyp.a) ** 3)
    assert vd.true_to_mean(later.nu, hyp.ecc) == pytest.approx(m0 + n * 600.0, rel=1e-12)
    par = vd.ClassicalElements(7000.0, 1.0, 0.5, 1.0, 2.0, 0.3)
    later = vd.propagate_kepler(par, MU, 600.0)
    d0 = math.tan(0.15)
    d1 = math.tan(later.nu / 2)
    assert (d1 + d1**3 / 3) - (d0 + d0**3 / 3) == pytest.approx(2 * math.sqrt(MU / 7000.0**3) * 600.0, rel=1e-12)


def test_propagate_circular_types(vd):
    speed = math.sqrt(MU / 7000.0)
    ci = vd.rv2coe(np.array([7000.0, 0.0, 0.0]), np.array([0.0, speed * 0.6, speed * 0.8]), MU)
    ce = vd.rv2coe(np.array([7000.0, 0.0, 0.0]), np.array([0.0, speed, 0.0]), MU)
    n = math.sqrt(MU / ci.a**3)
    assert ci.orbit_type == vd.OrbitType.CIRCULAR_INCLINED and ce.orbit_type == vd.OrbitType.CIRCULAR_EQUATORIAL
    assert vd.propagate_kepler(ci, MU, 100.0).arglat == pytest.approx((ci.arglat + n * 100.0) % TWO_PI, abs=1e-12)
    assert vd.propagate_kepler(ce, MU, -100.0).truelon == pytest.approx((ce.truelon - n * 100.0) % TWO_PI, abs=1e-12)


@pytest.mark.parametrize(
    "build, mu, dt, message",
    [
        (lambda vd: elements(vd), 0.0, math.nan, "mu must be positive"),
        (lambda vd: elements(vd), math.nan, 1.0, "non-finite input mu"),
        (lambda vd: elements(vd), MU, math.inf, "non-finite input dt"),
        (lambda vd: elements(vd, ecc=-0.1), MU, 1.0, "eccentricity must be non-negative"),
        (lambda vd: elements(vd, ecc=math.nan), MU, 1.0, "non-finite input ecc"),
        (lambda vd: elements(vd, p=-5.0), MU, 1.0, "semi-latus rectum must be positive"),
        (lambda vd: elements(vd, incl=math.nan), MU, 1.0, "non-finite input incl"),
        (lambda vd: elements(vd, ecc=0.0), MU, 1.0, "inconsistent element ecc"),
        (lambda vd: elements(vd, incl=1e-9), MU, 1.0, "inconsistent element incl"),
        (lambda vd: elements(vd, incl=math.pi - 1e-9), MU, 1.0, "inconsistent element incl"),
        (lambda vd: elements(vd, p=math.inf), MU, 1.0, "non-finite input p"),
        (lambda vd: elements(vd, ecc=2.0, p=-1.0), MU, 1.0, "semi-latus rectum must be positive"),
        # p/(1 - e^2) is positive for e > 1 only with a negative p: a positive p makes `a` negative.
        (lambda vd: elements(vd, nu=math.nan), MU, 1.0, "non-finite input nu"),
        (lambda vd: elements(vd, ecc=2.0, nu=2.5), MU, 1.0,
         "true anomaly 2.5 is beyond the open-orbit asymptote 2.0943951023931957"),
    ],
)
def test_propagate_kepler_refusals(vd, build, mu, dt, message):
    with pytest.raises(ValueError) as info:
        vd.propagate_kepler(build(vd), mu, dt)
    assert str(info.value) == message


def test_propagate_kepler_inconsistent_semi_major_axis(vd):
    # Energy within 1e-8 of zero gives a = +inf, while this wide orbit's eccentricity
    # (about 1 - 2e-7, in units where mu = 1) stays in the elliptic band.
    speed = math.sqrt(0.02 - 2e-9)
    wide = vd.rv2coe(np.array([100.0, 0.0, 0.0]), np.array([0.0, speed * 0.6, speed * 0.8]), 1.0)
    assert wide.a == math.inf and wide.ecc <= 0.99999999
    with pytest.raises(ValueError) as info:
        vd.propagate_kepler(wide, 1.0, 10.0)
    assert str(info.value) == "inconsistent element a"


def test_kepler_solution_class(vd):
    sol = vd.solve_kepler(math.pi / 2 + 0.5 * 1.0, 0.5)
    assert repr(sol) == f"KeplerSolution(anomaly={sol.anomaly:.16e}, iterations={sol.iterations})".replace(
        "e+00", "e0")
    quarter = vd.solve_kepler(math.pi / 2 - 0.5, 0.5)
    assert quarter.anomaly == pytest.approx(math.pi / 2, abs=1e-15)
    assert repr(vd.solve_kepler(0.0, 0.0)) == "KeplerSolution(anomaly=0.0000000000000000e0, iterations=1)"
    assert repr(vd.solve_kepler(-1e-3, 1.5)).startswith("KeplerSolution(anomaly=-1.99")
    assert "e-3," in repr(vd.solve_kepler(-1e-3, 1.5))
    with pytest.raises(TypeError):
        vd.KeplerSolution()
    with pytest.raises(AttributeError):
        sol.anomaly = 1.0


def test_argument_conversion(vd):
    with pytest.raises(TypeError, match="argument 'eccentricity'"):
        vd.solve_kepler(1.0, "0.5")
    with pytest.raises(TypeError, match="argument 'elements'"):
        vd.propagate_kepler(None, MU, 1.0)
    assert vd.mean_to_true(mean_anomaly_rad=1.0, eccentricity=0.1) == vd.mean_to_true(1.0, 0.1)
    assert vd.propagate_kepler.__text_signature__ == "(elements, mu_km3_s2, dt_s)"
    assert vd.true_to_eccentric.__text_signature__ == "(true_anomaly_rad, eccentricity)"
