"""6x6 state covariances from Python: units, interpolation, RTN rotations,
the frame-labelled covariance and the least-squares covariance helpers."""

import math

import numpy as np
import pytest

from helpers import tcppver_states


def eye6(scale=1.0):
    return np.eye(6) * scale


def with_pair(delta):
    m = eye6()
    m[2, 4] = delta
    return m


def with_eigenvalue(lam):
    """Unit diagonal with one eigenvalue moved to `lam`."""
    m = eye6()
    m[0, 0] = m[1, 1] = (1.0 + lam) / 2.0
    m[0, 1] = m[1, 0] = (1.0 - lam) / 2.0
    return m


def spd6(seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(6, 6))
    return a @ a.T + np.diag([1.0, 2.0, 3.0, 1e-3, 2e-3, 3e-3])


@pytest.mark.parametrize(
    "matrix, message",
    [
        (with_pair(1e-13), None),
        (with_pair(2e-12), "covariance is not symmetric"),
        (with_eigenvalue(-5e-11), None),
        (with_eigenvalue(-2e-10), "covariance is not positive semidefinite"),
        (np.ones((6, 5)), "covariance must have shape (6, 6)"),
        ((lambda m: (m.__setitem__((0, 1), 1.0), m.__setitem__((5, 5), math.nan), m)[2])(eye6()),
         "covariance must contain only finite values"),
    ],
    ids=["pair-1e-13", "pair-2e-12", "eig-5e-11", "eig-2e-10", "shape", "nan-first"],
)
def test_unit_conversion_acceptance(vd, matrix, message):
    if message is None:
        out = vd.covariance6_km_to_m(matrix)
        np.testing.assert_array_equal(out, matrix * 1e6)
    else:
        with pytest.raises(ValueError) as err:
            vd.covariance6_km_to_m(matrix)
        assert str(err.value) == message


def test_unit_conversion_is_exact_both_ways(vd):
    ones = np.ones((6, 6))
    m = vd.covariance6_km_to_m(ones)
    assert np.all(m == 1000000.0)
    assert np.all(vd.covariance6_m_to_km(m) == 1.0)
    p = spd6(1)
    np.testing.assert_array_equal(vd.covariance6_m_to_km(p), p * 0.000001)
    # A view with strides is read in place; the input is never changed.
    big = np.eye(12) * 4.0
    view = big[::2, ::2]
    np.testing.assert_array_equal(vd.covariance6_km_to_m(view), eye6(4e6))
    assert big[0, 0] == 4.0


def test_interpolation_is_geometric_on_the_factor(vd):
    a = eye6()
    b = eye6()
    b[2, 2] = 4.0
    mid = vd.interpolate_covariance6(a, b, 0.5)
    assert mid[2, 2] == pytest.approx(2.0, rel=1e-15)  # not the arithmetic 2.5
    # Endpoints are the inputs themselves.
    np.testing.assert_array_equal(vd.interpolate_covariance6(a, b, 0.0), a)
    np.testing.assert_array_equal(vd.interpolate_covariance6(a, b, 1.0), b)
    p = spd6(2)
    for u in (0.25, 0.5, 0.9):
        out = vd.interpolate_covariance6(p, p, u)
        np.testing.assert_allclose(out, p, rtol=1e-12, atol=1e-14)
        np.testing.assert_array_equal(out, out.T)


def test_interpolation_between_correlated_covariances_stays_psd(vd):
    a, b = spd6(3), spd6(4) * 100.0
    for u in np.linspace(0.05, 0.95, 7):
        out = vd.interpolate_covariance6(a, b, float(u))
        assert np.linalg.eigvalsh(out).min() > 0.0
        for i in range(6):
            hi = max(a[i, i], b[i, i])
            # Every variance is positive; the factor path bends, it does not blow up.
            assert 0.0 < out[i, i] < 4.0 * hi


def test_interpolation_floors_a_singular_covariance(vd):
    singular = eye6()
    singular[5, 5] = 0.0
    out = vd.interpolate_covariance6(singular, eye6(), 0.5)
    # The zero eigenvalue is floored to 1e-9, its factor entry sqrt(1e-9);
    # the geometric mean with 1 squares back to sqrt(1e-9).
    assert out[5, 5] == pytest.approx(math.sqrt(1e-9), rel=1e-12)
    assert out[0, 0] == pytest.approx(1.0, rel=1e-15)


@pytest.mark.parametrize(
    "a, b, u, message",
    [
        (np.zeros((6, 6)), eye6(), -0.1, "InvalidInterpolationParameter"),
        (np.zeros((6, 6)), eye6(), 1.1, "InvalidInterpolationParameter"),
        (np.zeros((6, 6)), eye6(), math.nan, "InvalidInterpolationParameter"),
        (eye6(), eye6(), 2.0, "InvalidInterpolationParameter"),
        (np.zeros((6, 6)), eye6(), 0.5, "NotFactorizable"),
        (eye6(), np.zeros((6, 6)), 0.5, "NotFactorizable"),
        (eye6(), np.where(np.eye(6) == 1, math.inf, 0.0), 2.0, "b must contain only finite values"),
        (with_pair(1e-3), eye6(), 0.5, "a is not symmetric"),
    ],
)
def test_interpolation_refusals(vd, a, b, u, message):
    with pytest.raises(ValueError) as err:
        vd.interpolate_covariance6(a, b, u)
    assert str(err.value) == message


def test_interpolation_of_zero_at_zero_returns_it(vd):
    z = np.zeros((6, 6))
    np.testing.assert_array_equal(vd.interpolate_covariance6(z, eye6(), 0.0), z)


def rtn_rotation(r, v):
    r = np.asarray(r, float)
    v = np.asarray(v, float)
    rr = r / np.linalg.norm(r)
    h = np.cross(r, v)
    nn = h / np.linalg.norm(h)
    return np.column_stack([rr, np.cross(nn, rr), nn])


def test_rtn_round_trip_on_reference_states(vd, fixtures_dir):
    p = spd6(5)
    worst = 0.0
    for r, v in tcppver_states(fixtures_dir)[::40]:
        state = vd.CartesianState(0.0, r, v)
        rtn = vd.eci_to_rtn_covariance6(p, state)
        np.testing.assert_array_equal(rtn, rtn.T)
        m = rtn_rotation(r, v)
        b = np.kron(np.eye(2), m)
        np.testing.assert_allclose(rtn, b.T @ p @ b, rtol=1e-12, atol=1e-12)
        back = vd.rtn_to_eci_covariance6(rtn, state)
        np.testing.assert_array_equal(back, back.T)
        worst = max(worst, np.abs(back - p).max())
    assert worst < 1e-12


def test_rtn_rotation_special_cases(vd):
    circular = vd.CartesianState(0.0, [7000.0, 0.0, 0.0], [0.0, 7.5, 0.0])
    p = spd6(6)
    np.testing.assert_allclose(vd.eci_to_rtn_covariance6(p, circular), (p + p.T) / 2, rtol=0, atol=1e-15)
    # Equal position variances keep the position block in any rotation.
    d = np.diag([4.0, 4.0, 4.0, 1e-4, 1e-4, 1e-4])
    state = vd.CartesianState(0.0, [4000.0, -3000.0, 5000.0], [1.0, 6.0, -2.0])
    np.testing.assert_allclose(vd.eci_to_rtn_covariance6(d, state), d, rtol=0, atol=1e-14)


@pytest.mark.parametrize(
    "r, v, message",
    [
        ([0.0, 0.0, 0.0], [0.0, 7.5, 0.0], "zero position vector"),
        ([7000.0, 0.0, 0.0], [14000.0, 0.0, 0.0], "position and velocity are parallel"),
    ],
)
def test_rtn_geometry_errors(vd, r, v, message):
    state = vd.CartesianState(0.0, r, v)
    for fn in (vd.eci_to_rtn_covariance6, vd.rtn_to_eci_covariance6):
        with pytest.raises(ValueError) as err:
            fn(eye6(), state)
        assert str(err.value) == message


def test_rtn_argument_errors(vd):
    state = vd.CartesianState(0.0, [7000.0, 0.0, 0.0], [0.0, 7.5, 0.0])
    with pytest.raises(TypeError, match="state"):
        vd.eci_to_rtn_covariance6(eye6(), (0.0, [7000.0, 0, 0], [0, 7.5, 0]))
    with pytest.raises(ValueError, match="^covariance is not symmetric$"):
        vd.rtn_to_eci_covariance6(with_pair(1.0), state)


def test_covariance_frame_enumeration(vd):
    F = vd.CovarianceFrame
    assert [int(F.INERTIAL), int(F.RTN)] == [0, 1]
    assert [F.INERTIAL.label, F.RTN.label] == ["inertial", "rtn"]
    assert repr(F.RTN) == "CovarianceFrame.RTN"
    assert F.RTN == 1 and F.RTN != F.INERTIAL
    with pytest.raises(TypeError):
        F()


def test_labeled_covariance(vd):
    L = vd.LabeledCovariance6
    p = spd6(7)
    default = L(p)
    assert default.frame == vd.CovarianceFrame.INERTIAL
    assert repr(default) == "LabeledCovariance6(frame=inertial)"
    by_text = L(p, "rtn")
    by_member = L(p, frame=vd.CovarianceFrame.RTN)
    assert by_text.frame == by_member.frame == vd.CovarianceFrame.RTN
    assert repr(by_text) == "LabeledCovariance6(frame=rtn)"
    out = by_text.covariance
    np.testing.assert_array_equal(out, p)
    out[0, 0] = -1.0
    assert by_text.covariance[0, 0] == p[0, 0]
    assert L.__text_signature__ == "(covariance, frame=...)"


@pytest.mark.parametrize(
    "frame, exc, message",
    [
        ("RTN", ValueError, 'unknown covariance frame "RTN"; expected "inertial" or "rtn"'),
        ('a"b', ValueError, 'unknown covariance frame "a\\"b"; expected "inertial" or "rtn"'),
        (None, TypeError, "frame"),
        (1, TypeError, "frame"),
    ],
)
def test_labeled_covariance_frame_refusals(vd, frame, exc, message):
    # The frame is judged before the matrix, which is bad too here.
    with pytest.raises(exc) as err:
        vd.LabeledCovariance6(with_pair(1.0), frame)
    if exc is ValueError:
        assert str(err.value) == message
    else:
        assert message in str(err.value)


def test_normal_covariance_matches_the_normal_equations(vd):
    rng = np.random.default_rng(8)
    j = rng.normal(size=(9, 3))
    expected = 2.5 * np.linalg.inv(j.T @ j)
    np.testing.assert_allclose(vd.normal_covariance(j, 2.5), expected, rtol=1e-12)
    np.testing.assert_allclose(vd.normal_covariance(j), expected / 2.5, rtol=1e-12)
    # cost 3.0 over 9 - 3 degrees of freedom: scale 1.0.
    np.testing.assert_allclose(vd.covariance_from_jacobian(j, 3.0), expected / 2.5, rtol=1e-12)
    assert vd.hessian_trace(j) == pytest.approx(float(np.sum(j * j)), rel=1e-15)
    assert vd.hessian_trace(np.zeros((0, 3))) == 0.0


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vd: vd.normal_covariance(np.array([[1.0, 0.0], [2.0, 0.0], [3.0, 0.0]])), "SolveError",
         "singular or rank-deficient Jacobian: no usable descent direction"),
        (lambda vd: vd.normal_covariance(np.array([[1.0, math.nan]])), ValueError,
         "jacobian must contain only finite values"),
        (lambda vd: vd.normal_covariance(np.eye(2), -1.0), ValueError,
         "invalid least-squares variance_scale: negative"),
        (lambda vd: vd.covariance_from_jacobian(np.full((3, 2), math.nan), math.nan), ValueError,
         "cost must be finite"),
        (lambda vd: vd.covariance_from_jacobian(np.eye(2), 1.0), ValueError,
         "invalid least-squares degrees_of_freedom: not positive"),
        (lambda vd: vd.error_ellipse_2x2(np.eye(3), 0.5), ValueError, "covariance must have shape (2, 2)"),
        (lambda vd: vd.error_ellipse_2x2(np.eye(2), 1.0), ValueError, "invalid confidence: out of range"),
        (lambda vd: vd.error_ellipse_2x2(np.diag([1.0, -1.0]), 0.5), ValueError,
         "invalid covariance: not positive semidefinite"),
    ],
)
def test_least_squares_and_ellipse_refusals(vd, call, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    with pytest.raises(exc) as err:
        call(vd)
    assert str(err.value) == message


def test_error_ellipse(vd):
    e = vd.error_ellipse_2x2(np.array([[4.0, 0.0], [0.0, 1.0]]), 0.95)
    k2 = -2.0 * math.log(0.05)
    assert e.chi_square_scale == pytest.approx(k2, rel=1e-15)
    assert e.semi_major == pytest.approx(2.0 * math.sqrt(k2), rel=1e-14)
    assert e.semi_minor == pytest.approx(math.sqrt(k2), rel=1e-14)
    assert e.orientation_rad == pytest.approx(0.0, abs=1e-15)
    assert e.confidence == 0.95


@pytest.mark.parametrize(
    "name, signature",
    [
        ("normal_covariance", "(jacobian, variance_scale=1.0)"),
        ("interpolate_covariance6", "(a, b, u)"),
        ("eci_to_rtn_covariance6", "(covariance, state)"),
        ("covariance6_m_to_km", "(covariance)"),
    ],
)
def test_text_signatures(vd, name, signature):
    assert getattr(vd, name).__text_signature__ == signature
