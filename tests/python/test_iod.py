"""Initial orbit determination from Python: Gibbs, Herrick-Gibbs and Gauss angles-only."""

import math

import numpy as np
import pytest

MU = 398600.4415


def circle_point(radius, angle_deg, tilt_deg=0.0):
    a = math.radians(angle_deg)
    t = math.radians(tilt_deg)
    return np.array([radius * math.cos(a) * math.cos(t), radius * math.sin(a) * math.cos(t), radius * math.sin(t)])


def circle(radius, *angles_deg):
    return [circle_point(radius, a) for a in angles_deg]


def test_gibbs_circular_orbit(vd):
    r1, r2, r3 = circle(7000.0, 0.0, 30.0, 60.0)
    v2, theta12, theta23, copa = vd.gibbs(r1, r2, r3)
    speed = math.sqrt(MU / 7000.0)
    assert abs(np.linalg.norm(v2) - speed) <= 1e-14
    assert np.dot(v2, r2) == pytest.approx(0.0, abs=1e-10)
    np.testing.assert_allclose(np.cross(r2, v2) / np.linalg.norm(np.cross(r2, v2)), [0.0, 0.0, 1.0], atol=1e-15)
    assert theta12 == pytest.approx(math.radians(30.0), abs=1e-15)
    assert theta23 == pytest.approx(math.radians(30.0), abs=1e-15)
    assert copa == 0.0


def test_gibbs_on_an_eccentric_orbit(vd):
    positions = []
    for nu in (0.2, 0.9, 1.8):
        el_i = vd.ClassicalElements(9000.0, 0.3, 0.7, 1.0, 2.0, nu)
        positions.append(vd.coe2rv(el_i, MU))
    (r1, _), (r2, v_true), (r3, _) = positions
    v2, _, _, copa = vd.gibbs(r1, r2, r3)
    np.testing.assert_allclose(v2, v_true, atol=1e-10)
    assert abs(copa) < 1e-12


def test_hgibbs_one_minute_apart(vd):
    rmag = 7000.0
    n = math.sqrt(MU / rmag**3)
    step = math.degrees(n * 60.0)
    r1, r2, r3 = circle(rmag, 10.0, 10.0 + step, 10.0 + 2 * step)
    jd = 2451545.0
    v2, theta12, theta23, copa = vd.hgibbs(r1, r2, r3, jd, jd + 60.0 / 86400.0, jd + 120.0 / 86400.0)
    expected = math.sqrt(MU / rmag) * np.array([-math.sin(math.radians(10.0 + step)),
                                                 math.cos(math.radians(10.0 + step)), 0.0])
    # The method's truncation error for one-minute spacing is a few millimetres per second.
    np.testing.assert_allclose(v2, expected, atol=5e-6)
    assert theta12 == pytest.approx(n * 60.0, rel=1e-6)
    assert copa == 0.0


@pytest.mark.parametrize(
    "positions, message, kind",
    [
        ([circle_point(7000.0, 0.0), circle_point(7000.0, 30.0), 2 * circle_point(7000.0, 30.0)],
         "position vectors are collinear", "collinear_vectors"),
        ([circle_point(7000.0, 0.0, tilt_deg=6.0), circle_point(7000.0, 30.0), circle_point(7000.0, 60.0)],
         "position vectors are not coplanar", "not_coplanar"),
        ([np.zeros(3), circle_point(7000.0, 30.0), circle_point(7000.0, 60.0)],
         "position vector has near-zero magnitude", "zero_vector"),
        ([circle_point(7000.0, 0.0), circle_point(7000.0, 30.0), circle_point(7000.0, 0.0)],
         "orbit determination not possible from the given geometry", "orbit_not_possible"),
        ([np.array([1e200, 1e200, 0.0]), circle_point(7000.0, 30.0), circle_point(7000.0, 60.0)],
         "non-finite value encountered", "non_finite_value"),
    ],
)
def test_gibbs_refusals(vd, positions, message, kind):
    with pytest.raises(vd.SolveError) as info:
        vd.gibbs(*positions)
    assert str(info.value) == message
    assert info.value.detail == {"family": "IodError", "kind": kind}


def test_gibbs_coplanarity_limit(vd):
    r1 = circle_point(7000.0, 0.0, tilt_deg=4.0)
    r2, r3 = circle_point(7000.0, 30.0), circle_point(7000.0, 60.0)
    _, _, _, copa = vd.gibbs(r1, r2, r3)
    assert copa == pytest.approx(math.radians(4.0), abs=1e-12)


def test_hgibbs_refusals(vd):
    r1, r2, r3 = circle(7000.0, 0.0, 3.0, 6.0)
    with pytest.raises(vd.SolveError) as info:
        vd.hgibbs(r1, r2, r3, 2451545.0, 2451545.0, 2451545.1)
    assert str(info.value) == "observation times are equal or near-equal"
    assert info.value.detail == {"family": "IodError", "kind": "invalid_time_geometry"}
    with pytest.raises(vd.SolveError, match="^position vectors are not coplanar$"):
        vd.hgibbs(circle_point(7000.0, 0.0, tilt_deg=6.0), r2, r3, 1.0, 2.0, 3.0)


SITE_LAT = math.radians(40.0)
SITE_RADIUS = 6378.137
EARTH_RATE = 7.292115e-5


def sightings(vd, el, epochs_s):
    """Right ascensions, declinations and site positions of a satellite seen from a rotating site."""
    decl, rtasc, sites, states = [], [], [], []
    coe = el
    for t in epochs_s:
        r, v = vd.coe2rv(vd.propagate_kepler(coe, MU, t), MU)
        lon = math.radians(-100.0) + EARTH_RATE * t
        site = SITE_RADIUS * np.array([math.cos(SITE_LAT) * math.cos(lon), math.cos(SITE_LAT) * math.sin(lon),
                                       math.sin(SITE_LAT)])
        rho = r - site
        decl.append(math.asin(rho[2] / np.linalg.norm(rho)))
        rtasc.append(math.atan2(rho[1], rho[0]))
        sites.append(site)
        states.append((r, v))
    return np.array(decl), np.array(rtasc), np.array(sites), states


def test_gauss_angles_recovers_a_known_orbit(vd):
    # A near-circular orbit of 20000 km radius above the site. The method truncates the
    # f and g series, so its error falls with the square of the spacing of the sightings.
    el = vd.ClassicalElements(20000.0, 0.001, math.radians(55.0), math.radians(300.0), 0.0, math.radians(-20.0))
    errors = []
    for spacing in (120.0, 60.0):
        epochs = [0.0, spacing, 2 * spacing]
        decl, rtasc, sites, states = sightings(vd, el, epochs)
        jd = np.full(3, 2451545.0)
        jdf = np.array(epochs) / 86400.0 + 0.25
        r2, v2 = vd.gauss_angles(decl, rtasc, jd, jdf, sites)
        r_true, v_true = states[1]
        errors.append((np.linalg.norm(r2 - r_true), np.linalg.norm(v2 - v_true)))
    assert errors[1][0] < 0.5 and errors[1][1] < 1e-4
    assert 3.5 < errors[0][0] / errors[1][0] < 4.5
    assert 3.5 < errors[0][1] / errors[1][1] < 4.5


@pytest.mark.parametrize(
    "change, message, kind",
    [
        ("same_epochs", "observation times are equal or near-equal", "invalid_time_geometry"),
        ("same_sightings", "line-of-sight determinant too small", "determinant_too_small"),
    ],
)
def test_gauss_angles_refusals(vd, change, message, kind):
    decl = np.array([0.1, 0.2, 0.3])
    rtasc = np.array([1.0, 1.1, 1.2])
    jd = np.full(3, 2451545.0)
    jdf = np.array([0.1, 0.2, 0.3])
    sites = np.eye(3) * 6378.0
    if change == "same_epochs":
        jdf = np.full(3, 0.2)
    else:
        decl = np.full(3, 0.2)
        rtasc = np.full(3, 1.1)
    with pytest.raises(vd.SolveError) as info:
        vd.gauss_angles(decl, rtasc, jd, jdf, sites)
    assert str(info.value) == message
    assert info.value.detail == {"family": "IodError", "kind": kind}


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"rseci": np.zeros((3, 2))}, ValueError, "rseci must have shape (3, 3)"),
        ({"rseci": np.full((3, 3), math.nan)}, ValueError, "rseci must contain only finite values"),
        ({"rseci": [[0.0] * 3] * 3}, TypeError, "argument 'rseci'"),
        ({"decl": np.zeros(2)}, ValueError, "decl must be a length-3 numeric vector (3,)"),
        ({"jdf": np.array([0.0, math.nan, 0.0])}, ValueError, "jdf[1] must be finite"),
        ({"rtasc": [0.0, 0.0, 0.0]}, TypeError, "argument 'rtasc'"),
    ],
)
def test_gauss_angles_argument_conversion(vd, kwargs, exc, message):
    args = {"decl": np.zeros(3), "rtasc": np.zeros(3), "jd": np.zeros(3), "jdf": np.zeros(3),
            "rseci": np.zeros((3, 3))}
    args.update(kwargs)
    with pytest.raises(exc) as info:
        vd.gauss_angles(**args)
    assert str(info.value).startswith(message)


def test_signatures(vd):
    assert vd.gibbs.__text_signature__ == "(r1, r2, r3)"
    assert vd.hgibbs.__text_signature__ == "(r1, r2, r3, jd1, jd2, jd3)"
    assert vd.gauss_angles.__text_signature__ == "(decl, rtasc, jd, jdf, rseci)"
    with pytest.raises(TypeError, match="argument 'r3'"):
        vd.gibbs(np.zeros(3), np.zeros(3), [1.0, 2.0, 3.0])
