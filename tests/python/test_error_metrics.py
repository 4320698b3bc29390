import math

import numpy as np
import pytest

CEP_ISOTROPIC = math.sqrt(2.0 * math.log(2.0))
R95_ISOTROPIC = math.sqrt(-2.0 * math.log(0.05))
R99_ISOTROPIC = math.sqrt(-2.0 * math.log(0.01))
NOT_PSD = "covariance is not positive semidefinite"
NON_FINITE = "covariance contains non-finite values"
BAD_PROBABILITY = "probability must be in the open interval (0, 1)"


def cov(*diagonal, **off):
    c = np.diag(np.array(diagonal, dtype=np.float64))
    for key, value in off.items():
        i, j = int(key[1]), int(key[2])
        c[i, j] = value
        c[j, i] = value
    return c


def test_identity_covariance_gives_the_textbook_figures(vd):
    m = vd.metrics_from_enu_covariance_m2(np.eye(3))
    assert (m.sigma_e_m, m.sigma_n_m, m.sigma_u_m) == (1.0, 1.0, 1.0)
    assert m.drms_m == pytest.approx(math.sqrt(2.0), rel=1e-15)
    assert m.two_drms_m == pytest.approx(2.0 * math.sqrt(2.0), rel=1e-15)
    assert m.mrse_m == pytest.approx(math.sqrt(3.0), rel=1e-15)
    assert m.vep_m == 0.67449
    assert m.cep_m.probability == 0.5
    assert m.cep_m.radius_m == pytest.approx(CEP_ISOTROPIC, rel=1e-13)
    assert m.cep_m.approx_m == pytest.approx(1.1772, rel=1e-15)
    assert m.cep_m.approx_valid is True
    for radius, probability, exact in ((m.r95_m, 0.95, R95_ISOTROPIC), (m.r99_m, 0.99, R99_ISOTROPIC)):
        assert radius.probability == probability
        assert radius.radius_m == pytest.approx(exact, rel=1e-13)
        assert radius.approx_m == radius.radius_m
        assert radius.approx_valid is False
    # The customary fixed factor, not the exact median 1.53817.
    assert m.sep_m.radius_m == 1.53758
    assert m.sep_m.approx_m == pytest.approx(1.53, rel=1e-15)
    assert m.sep_m.approx_valid is True
    e = m.ellipse
    assert (e.semi_major, e.semi_minor, e.orientation_rad) == (1.0, 1.0, 0.0)
    assert math.isnan(e.confidence) and e.chi_square_scale == 1.0


def test_zero_covariance_gives_zero_everywhere(vd):
    m = vd.metrics_from_enu_covariance_m2(np.zeros((3, 3)))
    for value in (m.sigma_e_m, m.sigma_n_m, m.sigma_u_m, m.drms_m, m.two_drms_m, m.vep_m, m.mrse_m):
        assert value == 0.0
    for r in (m.cep_m, m.r95_m, m.r99_m, m.sep_m):
        assert (r.radius_m, r.approx_m, r.approx_valid) == (0.0, 0.0, True)


def test_ecef_covariance_is_rotated_to_east_north_up(vd):
    # On the equator at longitude 0: Earth-fixed x is up, y east, z north.
    c = cov(1.0, 4.0, 9.0)
    m = vd.metrics_from_ecef_covariance_m2(c, vd.Wgs84Geodetic(0.0, 0.0))
    assert (m.sigma_e_m, m.sigma_n_m, m.sigma_u_m) == (2.0, 3.0, 1.0)
    solution = vd.KinematicSolution(np.array([6378137.0, 0.0, 0.0]), c)
    k = vd.metrics_from_kinematic_solution(solution)
    assert (k.sigma_e_m, k.sigma_n_m, k.sigma_u_m) == pytest.approx((2.0, 3.0, 1.0), rel=1e-15)


def test_position_covariance_uses_only_its_enu_part(vd):
    enu = cov(4.0, 1.0, 2.0, c01=0.5)
    ecef = np.full((3, 3), np.nan)
    value = vd.PositionCovariance(ecef, enu)
    a = vd.metrics_from_position_covariance(value)
    b = vd.metrics_from_enu_covariance_m2(enu)
    assert (a.cep_m.radius_m, a.sep_m.radius_m, a.mrse_m) == (b.cep_m.radius_m, b.sep_m.radius_m, b.mrse_m)
    assert np.isnan(value.ecef_m2).all() and (value.enu_m2 == enu).all()
    assert value.enu_m2 is not value.enu_m2


def test_vertical_radius(vd):
    assert vd.vertical_radius_at(4.0, 0.5) == pytest.approx(1.3489795003921634, rel=1e-15)
    assert vd.vertical_radius_at(0.0, 0.9) == 0.0
    assert vd.vertical_radius_at(-1e-16, 0.9) == 0.0
    # The metric uses the fixed factor, the function the exact quantile.
    assert vd.metrics_from_enu_covariance_m2(cov(1.0, 1.0, 4.0)).vep_m == 2.0 * 0.67449


@pytest.mark.parametrize(
    "covariance,cep,approx_valid",
    [
        # One-dimensional: the north variance is exactly zero.
        (cov(4.0, 0.0, 1.0), 2.0 * 0.6744897501960817, False),
        # sigma_n / sigma_e = 0.05: the erf form of the one-dimensional case.
        (cov(4.0, 0.01, 1.0), 2.0 * 0.6744897501960817, False),
        # sigma_n / sigma_e = 0.5: the quadrature (the SciPy comparison below
        # checks this family independently).
        (cov(4.0, 1.0, 1.0), 1.7408348564883247, True),
    ],
    ids=["one_dimensional", "erf", "quadrature"],
)
def test_horizontal_branches(vd, covariance, cep, approx_valid):
    r = vd.metrics_from_enu_covariance_m2(covariance).cep_m
    assert r.radius_m == pytest.approx(cep, rel=1e-13)
    assert r.approx_valid is approx_valid
    expected_approx = 0.6152 * 2.0 + 0.562 * math.sqrt(covariance[1, 1])
    assert r.approx_m == pytest.approx(expected_approx, rel=1e-15)
    same = vd.horizontal_radius_at(covariance, 0.5)
    assert (same.radius_m, same.approx_m) == (r.radius_m, r.approx_m)


def _scipy_horizontal_radius(a, b, p):
    integrate = pytest.importorskip("scipy.integrate")
    optimize = pytest.importorskip("scipy.optimize")

    def inside(r):
        def outside(theta):
            g = math.cos(theta) ** 2 / a + math.sin(theta) ** 2 / b
            return math.exp(-r * r * g / 2.0) / g

        value, _ = integrate.quad(outside, 0.0, 2.0 * math.pi, epsabs=1e-14, epsrel=1e-13, limit=200)
        return 1.0 - value / (2.0 * math.pi * math.sqrt(a * b)) - p

    return optimize.brentq(inside, 0.0, 20.0 * math.sqrt(a), xtol=1e-15, rtol=1e-15)


def _scipy_spherical_radius(a, b, c, p):
    integrate = pytest.importorskip("scipy.integrate")
    optimize = pytest.importorskip("scipy.optimize")

    def inside(r):
        def integrand(phi, theta):
            st, ct = math.sin(theta), math.cos(theta)
            t = (st * st * math.cos(phi) ** 2 / a + st * st * math.sin(phi) ** 2 / b + ct * ct / c) / 2.0
            radial, _ = integrate.quad(lambda rho: rho * rho * math.exp(-rho * rho * t), 0.0, r, epsabs=1e-15)
            return radial * st

        value, _ = integrate.dblquad(integrand, 0.0, math.pi / 2, 0.0, math.pi / 2, epsabs=1e-13, epsrel=1e-12)
        return 8.0 * value / ((2.0 * math.pi) ** 1.5 * math.sqrt(a * b * c)) - p

    return optimize.brentq(inside, 0.0, 10.0 * math.sqrt(a), xtol=1e-14, rtol=1e-14)


@pytest.mark.parametrize("a,b", [(4.0, 1.0), (9.0, 2.5), (1.0, 0.02)])
@pytest.mark.parametrize("p", [0.5, 0.95])
def test_horizontal_radius_agrees_with_scipy(vd, a, b, p):
    r = vd.horizontal_radius_at(cov(a, b, 1.0), p).radius_m
    assert r == pytest.approx(_scipy_horizontal_radius(a, b, p), rel=1e-9)


@pytest.mark.parametrize("a,b,c", [(4.0, 1.0, 2.25), (9.0, 2.0, 0.5)])
def test_spherical_radius_agrees_with_scipy(vd, a, b, c):
    # Off-diagonal terms exercise the eigenvalues; the spectrum stays (a, b, c).
    s, co = math.sqrt(0.5), math.sqrt(0.5)
    rot = np.array([[co, -s, 0.0], [s, co, 0.0], [0.0, 0.0, 1.0]])
    covariance = rot @ np.diag([a, b, c]) @ rot.T
    m = vd.metrics_from_enu_covariance_m2(covariance)
    assert m.sep_m.radius_m == pytest.approx(_scipy_spherical_radius(a, b, c, 0.5), rel=1e-9)
    assert m.sep_m.approx_m == pytest.approx(0.51 * sum(map(math.sqrt, (a, b, c))), rel=1e-12)
    assert m.sep_m.approx_valid is (math.sqrt(min(a, b, c) / max(a, b, c)) >= 0.35)


def test_spherical_isotropic_away_from_the_median(vd):
    # The chi distribution with three degrees of freedom, by bisection.
    stats = pytest.importorskip("scipy.stats")
    r = vd.spherical_radius_at(4.0 * np.eye(3), 0.95)
    assert r.radius_m == pytest.approx(2.0 * stats.chi.ppf(0.95, 3), rel=1e-12)
    assert (r.approx_m, r.approx_valid) == (r.radius_m, False)


def test_rotated_ellipse(vd):
    e = vd.error_ellipse_from_enu_m2(cov(4.0, 1.0, 0.0))
    assert (e.semi_major, e.semi_minor, e.orientation_rad) == (2.0, 1.0, 0.0)
    assert (e.semi_major_m, e.semi_minor_m) == (2.0, 1.0)
    tilted = vd.error_ellipse_from_enu_m2(cov(2.0, 2.0, 1.0, c01=1.0))
    assert tilted.semi_major == pytest.approx(math.sqrt(3.0), rel=1e-15)
    assert tilted.semi_minor == pytest.approx(1.0, rel=1e-15)
    assert tilted.orientation_rad == pytest.approx(math.pi / 4, rel=1e-15)


def _asymmetric():
    c = np.eye(3)
    c[0, 1], c[1, 0] = 1.0e-3, 1.0e-3 + 1e-9
    return c


@pytest.mark.parametrize(
    "covariance,message",
    [
        (cov(1.0, np.nan, 1.0), NON_FINITE),
        (cov(1.0, 1.0, np.inf), NON_FINITE),
        (cov(1.0, -1e-14, 1.0), NOT_PSD),
        (_asymmetric(), NOT_PSD),
        # Symmetric with a positive diagonal, but eigenvalues 3, 0 and -1.
        (cov(1.0, 1.0, 1.0, c01=2.0), NOT_PSD),
    ],
    ids=["nan", "inf", "negative_diagonal", "asymmetric", "indefinite"],
)
@pytest.mark.parametrize(
    "call",
    [
        lambda vd, c: vd.metrics_from_enu_covariance_m2(c),
        lambda vd, c: vd.error_ellipse_from_enu_m2(c),
        lambda vd, c: vd.horizontal_radius_at(c, 0.5),
        lambda vd, c: vd.spherical_radius_at(c, 0.5),
        lambda vd, c: vd.metrics_from_position_covariance(vd.PositionCovariance(np.eye(3), c)),
    ],
    ids=["metrics", "ellipse", "horizontal", "spherical", "position_covariance"],
)
def test_refused_covariances(vd, covariance, message, call):
    with pytest.raises(ValueError) as info:
        call(vd, covariance)
    assert str(info.value) == message
    assert not hasattr(info.value, "detail")


def test_tiny_negative_diagonal_is_accepted_as_zero(vd):
    m = vd.metrics_from_enu_covariance_m2(cov(1.0, 1.0, -1e-16))
    assert m.sigma_u_m == 0.0 and m.vep_m == 0.0


@pytest.mark.parametrize(
    "call",
    [
        lambda vd: vd.horizontal_radius_at(np.eye(3), 0.0),
        lambda vd: vd.horizontal_radius_at(np.eye(3), 1.0),
        lambda vd: vd.spherical_radius_at(np.eye(3), -0.0),
        lambda vd: vd.spherical_radius_at(np.eye(3), -0.1),
        lambda vd: vd.vertical_radius_at(1.0, float("nan")),
        lambda vd: vd.vertical_radius_at(1.0, 0.0),
        lambda vd: vd.vertical_radius_at(-1.0, 2.0),
    ],
)
def test_probability_outside_the_open_interval(vd, call):
    with pytest.raises(ValueError, match=r"^probability must be in the open interval \(0, 1\)$"):
        call(vd)


def test_covariance_is_checked_before_the_probability(vd):
    with pytest.raises(ValueError, match=f"^{NON_FINITE}$"):
        vd.horizontal_radius_at(cov(np.nan, 1.0, 1.0), 0.0)


@pytest.mark.parametrize("variance,message", [(-1.0, NOT_PSD), (float("inf"), NON_FINITE)])
def test_vertical_radius_refusals(vd, variance, message):
    with pytest.raises(ValueError) as info:
        vd.vertical_radius_at(variance, 0.5)
    assert str(info.value) == message


def test_ecef_refusals(vd):
    c = np.eye(3)
    c[2, 2] = np.nan
    with pytest.raises(ValueError, match=f"^{NON_FINITE}$"):
        vd.metrics_from_ecef_covariance_m2(c, vd.Wgs84Geodetic(0.1, 0.2))
    with pytest.raises(ValueError, match=r"^invalid frame value lon_rad: must be in \[-pi, pi\]$"):
        vd.metrics_from_ecef_covariance_m2(np.eye(3), vd.Wgs84Geodetic(0.1, 4.0))
    # Finite, but too far out for a geodetic position.
    with pytest.raises(ValueError) as info:
        vd.metrics_from_kinematic_solution(vd.KinematicSolution(np.full(3, 1e308), np.eye(3)))
    assert str(info.value) == (
        "ECEF to ENU rotation failed: invalid DOP input position_m: geodetic conversion failed"
    )


@pytest.mark.parametrize(
    "call,name",
    [
        (lambda vd: vd.metrics_from_enu_covariance_m2(np.eye(3).tolist()), "covariance_enu_m2"),
        (lambda vd: vd.metrics_from_enu_covariance_m2(np.eye(3, dtype=np.int64)), "covariance_enu_m2"),
        (lambda vd: vd.error_ellipse_from_enu_m2(np.ones(9)), "covariance_enu_m2"),
        (lambda vd: vd.metrics_from_ecef_covariance_m2(np.eye(3), (0.0, 0.0, 0.0)), "receiver"),
        (lambda vd: vd.metrics_from_position_covariance(np.eye(3)), "covariance"),
        (lambda vd: vd.metrics_from_kinematic_solution(None), "solution"),
        (lambda vd: vd.horizontal_radius_at(np.eye(3), "0.5"), "probability"),
        (lambda vd: vd.vertical_radius_at(None, 0.5), "sigma_u_m2"),
        (lambda vd: vd.KinematicSolution([0.0, 0.0, 1.0], np.eye(3)), "position_m"),
        (lambda vd: vd.PositionCovariance(np.eye(3), np.eye(3, dtype=np.float32)), "enu_m2"),
    ],
)
def test_wrong_argument_types(vd, call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call(vd)


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda vd: vd.metrics_from_enu_covariance_m2(np.eye(2)), "covariance_enu_m2 must have shape (3, 3)"),
        (lambda vd: vd.metrics_from_ecef_covariance_m2(np.eye(4), vd.Wgs84Geodetic(0.0, 0.0)),
         "covariance_ecef_m2 must have shape (3, 3)"),
        (lambda vd: vd.PositionCovariance(np.eye(2), np.eye(3)), "ecef_m2 must have shape (3, 3)"),
        (lambda vd: vd.PositionCovariance(np.eye(3), np.ones((3, 2))), "enu_m2 must have shape (3, 3)"),
        (lambda vd: vd.KinematicSolution(np.ones(2), np.eye(3)), "position_m must be a length-3 numeric vector (3,)"),
        (lambda vd: vd.KinematicSolution(np.array([1.0, np.nan, 0.0]), np.eye(3)), "position_m[1] must be finite"),
        (lambda vd: vd.KinematicSolution(np.ones(3), np.ones((3, 2))), "position_covariance_m2 must have shape (3, 3)"),
        (lambda vd: vd.KinematicSolution(np.ones(3), np.full((3, 3), np.inf)),
         "position_covariance_m2 must contain only finite values"),
    ],
)
def test_shape_and_value_refusals(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message


@pytest.mark.parametrize("cls", ["PercentileRadius", "PositionErrorMetrics", "ErrorEllipse"])
def test_result_classes_have_no_constructor(vd, cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls}$"):
        getattr(vd, cls)()


def test_reprs(vd):
    m = vd.metrics_from_enu_covariance_m2(cov(4.0, 4.0, 4.0))
    assert repr(m) == f"PositionErrorMetrics(cep_m={m.cep_m.radius_m!r}, r95_m={m.r95_m.radius_m!r}, mrse_m={m.mrse_m!r})"
    assert repr(m.cep_m) == f"PercentileRadius(probability=0.5, radius_m={m.cep_m.radius_m!r}, approx_valid=true)"
    assert repr(m.r95_m).endswith("approx_valid=false)")
    assert repr(m.ellipse) == "ErrorEllipse(confidence=NaN, semi_major=2, semi_minor=2, orientation_rad=0)"
    assert m.cep_m is not m.cep_m and m.ellipse is not m.ellipse
    k = vd.KinematicSolution(np.array([6378137.0, 0.5, -1.0]), np.eye(3))
    assert repr(k) == "KinematicSolution(position_m=[6378137, 0.5, -1])"
    assert (k.position_m == [6378137.0, 0.5, -1.0]).all() and (k.position_covariance_m2 == np.eye(3)).all()
    p = vd.PositionCovariance(2.5 * np.eye(3), np.eye(3))
    assert repr(p) == "PositionCovariance(ecef_m2=[2.5, ...], enu_m2=[1, ...])"


SIGNATURES = [
    ("metrics_from_enu_covariance_m2", "(covariance_enu_m2)"),
    ("metrics_from_ecef_covariance_m2", "(covariance_ecef_m2, receiver)"),
    ("metrics_from_position_covariance", "(covariance)"),
    ("metrics_from_kinematic_solution", "(solution)"),
    ("error_ellipse_from_enu_m2", "(covariance_enu_m2)"),
    ("horizontal_radius_at", "(covariance_enu_m2, probability)"),
    ("spherical_radius_at", "(covariance_enu_m2, probability)"),
    ("vertical_radius_at", "(sigma_u_m2, probability)"),
]


def test_registration_order_and_signatures(vd):
    names = ["PercentileRadius", "PositionErrorMetrics", "PositionCovariance", "KinematicSolution"]
    names += [name for name, _ in SIGNATURES]
    start = vd.__all__.index("PercentileRadius")
    assert vd.__all__[start : start + len(names)] == names
    assert vd.__all__.index("ErrorEllipse") < start
    for name, sig in SIGNATURES:
        assert getattr(vd, name).__text_signature__ == sig
    assert vd.KinematicSolution.__text_signature__ == "(position_m, position_covariance_m2)"
    assert vd.PositionCovariance.__text_signature__ == "(ecef_m2, enu_m2)"
    assert vd.PositionCovariance.__doc__ == "Position covariance in both ECEF and local ENU coordinates."
    # Keywords are accepted.
    r = vd.horizontal_radius_at(covariance_enu_m2=np.eye(3), probability=0.5)
    assert r.radius_m == pytest.approx(CEP_ISOTROPIC, rel=1e-13)


class TestWgs84Geodetic:
    def test_accepts_the_pole_and_any_finite_longitude(self, vd):
        g = vd.Wgs84Geodetic(1.5707963267948966, 10.0)
        assert (g.lat_rad, g.lon_rad, g.height_m) == (1.5707963267948966, 10.0, 0.0)

    @pytest.mark.parametrize(
        "args,message",
        [
            ((1.6, 0.0), "lat_rad must be in [-pi/2, pi/2]"),
            ((float("nan"), 0.0), "lat_rad must be finite"),
            ((0.0, float("inf")), "lon_rad must be finite"),
            ((0.0, 0.0, float("-inf")), "height_m must be finite"),
        ],
    )
    def test_refusals(self, vd, args, message):
        with pytest.raises(ValueError) as info:
            vd.Wgs84Geodetic(*args)
        assert str(info.value) == message

    def test_height_may_be_omitted_but_not_none(self, vd):
        with pytest.raises(TypeError, match="^argument 'height_m': "):
            vd.Wgs84Geodetic(0.0, 0.0, None)

    def test_repr_and_equality(self, vd):
        g = vd.Wgs84Geodetic(0.5, 1.0, 0.0)
        assert repr(g) == "Wgs84Geodetic(lat_rad=0.5, lon_rad=1, height_m=0)"
        assert repr(vd.Wgs84Geodetic(-0.0, 1e-7, 0.0)) == "Wgs84Geodetic(lat_rad=-0, lon_rad=0.0000001, height_m=0)"
        assert g == vd.Wgs84Geodetic(lat_rad=0.5, lon_rad=1.0)
        assert g != vd.Wgs84Geodetic(0.5, 1.0, 1.0)
        assert (g == (0.5, 1.0, 0.0)) is False
        with pytest.raises(TypeError):
            g < g

    def test_class_text(self, vd):
        assert vd.Wgs84Geodetic.__text_signature__ == "(lat_rad, lon_rad, height_m=0.0)"
        assert "Wgs84Geodetic" in vd.__all__
