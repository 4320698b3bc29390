"""Eclipse and angle functions over (n, 3) position batches, and their enumerations."""

import numpy as np
import pytest

SUN_X = [[1.5e8, 0.0, 0.0]]
SUN_MINUS_X = [[-1.5e8, 0.0, 0.0]]


def rows(values):
    return np.array(values, dtype=np.float64)


@pytest.mark.parametrize(
    "name, sun, expected",
    [
        ("sun_angle", SUN_X, 180.0),
        ("sun_angle", SUN_MINUS_X, 0.0),
        ("sun_elevation", SUN_X, 90.0),
        ("sun_elevation", SUN_MINUS_X, -90.0),
        ("moon_angle", SUN_X, 180.0),
    ],
)
def test_angles_in_aligned_geometries(vd, name, sun, expected):
    out = getattr(vd, name)(rows([[7000.0, 0.0, 0.0]]), rows(sun))
    assert out.shape == (1,) and out.dtype == np.float64
    assert out[0] == pytest.approx(expected, abs=1e-12)


def test_sun_angle_and_phase_angle_match_vector_geometry(vd):
    rng = np.random.default_rng(7)
    sat = rng.normal(size=(500, 3)) * 8000.0
    sun = rng.normal(size=(500, 3)) * 1.5e8
    obs = rng.normal(size=(500, 3)) * 6000.0

    def angle(a, b):
        cos = np.sum(a * b, axis=1) / (np.linalg.norm(a, axis=1) * np.linalg.norm(b, axis=1))
        return np.degrees(np.arccos(np.clip(cos, -1.0, 1.0)))

    np.testing.assert_allclose(vd.sun_angle(sat, sun), angle(-sat, sun - sat), atol=1e-9)
    np.testing.assert_allclose(vd.phase_angle(sat, sun, obs), angle(sun - sat, obs - sat), atol=1e-9)
    np.testing.assert_allclose(vd.sun_elevation(sat, sun), 90.0 - angle(sat, sun - sat), atol=1e-9)


def test_any_memory_layout_is_read_in_row_order(vd):
    sat = rows([[7000.0, 0.0, 0.0], [-7000.0, 0.0, 0.0], [0.0, 7000.0, 0.0]])
    sun = rows([[1.5e8, 0.0, 0.0]] * 3)
    expected = vd.shadow_fraction(sat, sun)
    fortran = np.asfortranarray(sat)
    reversed_rows = sat[::-1].copy()[::-1]
    np.testing.assert_array_equal(vd.shadow_fraction(fortran, sun), expected)
    np.testing.assert_array_equal(vd.shadow_fraction(reversed_rows, sun), expected)
    np.testing.assert_array_equal(vd.sun_angle(sat.T.copy().T, sun), vd.sun_angle(sat, sun))


def test_earth_angular_radius(vd):
    out = vd.earth_angular_radius(rows([[6378.137, 0.0, 0.0], [1000.0, 0.0, 0.0], [42164.0, 0.0, 0.0]]))
    assert out[0] == 90.0 and out[1] == 90.0
    assert out[2] == pytest.approx(8.700516577081382, rel=1e-14)


def test_shadow_fraction_and_status(vd):
    sun = rows([[1.496e8, 0.0, 0.0]] * 3)
    sat = rows([[-7000.0, 6400.0, 0.0], [-7000.0, 0.0, 0.0], [7000.0, 0.0, 0.0]])
    f = vd.shadow_fraction(sat, sun)
    assert f[0] == pytest.approx(0.05955885427554967, rel=1e-12)
    assert f[1] == 1.0 and f[2] == 0.0
    status = vd.eclipse_status(sat, sun)
    assert status == [vd.EclipseStatus.PENUMBRA, vd.EclipseStatus.UMBRA, vd.EclipseStatus.SUNLIT]
    assert status[1] == 2 and isinstance(status, list)


def test_shadow_model_selects_the_earth_figure(vd):
    sun = rows([[1.496e8, 0.0, 0.0]] * 2)
    # Beside the shadow axis in the polar direction the oblate Earth hides less.
    sat = rows([[-7000.0, 0.0, 6360.0], [-7000.0, 6400.0, 0.0]])
    spherical = vd.shadow_fraction_with_model(sat, sun, vd.EarthShadowModel.SPHERICAL)
    oblate = vd.shadow_fraction_with_model(sat, sun, vd.EarthShadowModel.WGS84_OBLATE)
    np.testing.assert_array_equal(spherical, vd.shadow_fraction(sat, sun))
    assert oblate[0] != spherical[0]


@pytest.mark.parametrize("model", ["spherical", 0, None])
def test_model_must_be_a_member(vd, model):
    with pytest.raises(TypeError, match="argument 'model'"):
        vd.shadow_fraction_with_model(rows([[7000.0, 0, 0]]), rows(SUN_X), model)


ALL_PAIRS = ["sun_angle", "sun_elevation", "shadow_fraction", "eclipse_status"]


@pytest.mark.parametrize("name", ALL_PAIRS)
@pytest.mark.parametrize(
    "sat, sun, message",
    [
        (np.zeros((0, 3)), np.zeros((0, 3)), "satellite_position_km array is empty"),
        (np.ones((5, 2)), np.ones((5, 3)), r"satellite_position_km must have shape \(n, 3\), got \(_, 2\)"),
        (np.full((5, 3), 7000.0), np.where(np.arange(15).reshape(5, 3) == 9, np.nan, 1.5e8),
         r"sun_position_km\[3\] must contain only finite values"),
        (np.full((5, 3), 7000.0), np.full((4, 3), 1.5e8),
         r"satellite_position_km \(5\) and sun_position_km \(4\) must have the same length"),
        # The first array is checked in full before the second is looked at.
        (np.zeros((0, 3)), np.ones((5, 2)), "satellite_position_km array is empty"),
    ],
)
def test_batch_refusals(vd, name, sat, sun, message):
    with pytest.raises(ValueError, match=message):
        getattr(vd, name)(sat, sun)


def test_phase_angle_checks_sun_before_observer_length(vd):
    sat = np.full((3, 3), 7000.0)
    with pytest.raises(ValueError, match=r"satellite_position_km \(3\) and observer_position_km \(2\)"):
        vd.phase_angle(sat, np.full((3, 3), 1.5e8), np.ones((2, 3)))


@pytest.mark.parametrize("bad", [np.array([7000.0, 0.0, 0.0]), [[7000.0, 0.0, 0.0]], np.ones((1, 3), np.float32)])
def test_arrays_must_be_two_dimensional_float64(vd, bad):
    with pytest.raises(TypeError, match="argument 'satellite_position_km'"):
        vd.earth_angular_radius(bad)


def test_missing_argument_is_named(vd):
    with pytest.raises(TypeError, match="argument 'sun_position_km'"):
        vd.sun_angle(rows([[7000.0, 0, 0]]))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd, z, s: vd.sun_angle(z, s), "invalid angle input sat_pos: zero vector"),
        (lambda vd, z, s: vd.earth_angular_radius(z), "invalid angle input sat_pos: zero vector"),
        (lambda vd, z, s: vd.moon_angle(s * 0 + [[7000.0, 0, 0]], s * 0 + [[7000.0, 0, 0]]),
         "invalid angle input moon_pos: zero vector"),
        (lambda vd, z, s: vd.shadow_fraction(z, s), "invalid eclipse input sat_pos: zero vector"),
        (lambda vd, z, s: vd.eclipse_status(z, s), "invalid eclipse input sat_pos: zero vector"),
    ],
)
def test_row_failures_raise_solve_error(vd, call, message):
    zero = rows([[7000.0, 0, 0], [0.0, 0.0, 0.0]])
    sun = rows([[1.5e8, 0, 0], [1.5e8, 0, 0]])
    with pytest.raises(vd.SolveError, match=message):
        call(vd, zero, sun)


def test_enumerations(vd):
    s, m = vd.EclipseStatus, vd.EarthShadowModel
    assert [int(s.SUNLIT), int(s.PENUMBRA), int(s.UMBRA)] == [0, 1, 2]
    assert repr(s.PENUMBRA) == "EclipseStatus.PENUMBRA" and s.PENUMBRA == 1 and s.PENUMBRA != s.UMBRA
    assert m.WGS84_OBLATE.label == "wgs84_oblate" and m.SPHERICAL.label == "spherical"
    assert repr(m.WGS84_OBLATE) == "EarthShadowModel.WGS84_OBLATE" and int(m.WGS84_OBLATE) == 1
    assert s.__doc__ == "Illumination state relative to Earth's conical shadow."
    assert m.__doc__ == "Earth figure used for conical eclipse geometry."
    with pytest.raises(TypeError):
        s.SUNLIT < s.UMBRA
    assert (s.UMBRA == "UMBRA") is False
    with pytest.raises(TypeError, match="No constructor defined for EclipseStatus"):
        s()
