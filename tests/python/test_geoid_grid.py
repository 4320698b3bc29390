"""GeoidGrid from explicit samples: the constructor's checks, the bilinear
lookup with its row and column choice, longitude wrap and edges, the height
conversions and the batch forms."""

import math

import numpy as np
import pytest

DEG_PER_RAD = 57.29577951308232


def ramp(n_lat, n_lon):
    """Samples that tell every row and column apart."""
    return [i * 1.5 + j * 0.01 for i in range(n_lat) for j in range(n_lon)]


@pytest.mark.parametrize(
    ("args", "message"),
    [
        ((0, 0, 1, 1, 0, 2, []), "InvalidDimensions { expected: 1, found: 0 }"),
        ((0, 0, 1, 1, 2, 0, [1.0, 2.0]), "InvalidDimensions { expected: 1, found: 0 }"),
        ((0, 0, 1, 1, 2, 3, [0.0] * 7), "InvalidDimensions { expected: 6, found: 7 }"),
        ((0, 0, 1, 1, 2, 2, [1.0, 2.0, 3.0]), "InvalidDimensions { expected: 4, found: 3 }"),
        # A product beyond 64 bits is reported exactly, never wrapped.
        ((0, 0, 1, 1, 2**63, 4, [1.0, 2.0, 3.0]), "InvalidDimensions { expected: 36893488147419103232, found: 3 }"),
        ((0, 0, 1, 1, 2**32, 2**32, [1.0]), "InvalidDimensions { expected: 18446744073709551616, found: 1 }"),
        ((math.nan, 0, 1, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "lat_min" }'),
        ((0, math.inf, 1, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "lon_min" }'),
        ((0, 0, 0.0, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "dlat" }'),
        ((0, 0, -0.25, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "dlat" }'),
        ((0, 0, math.nan, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "dlat" }'),
        ((0, 0, math.inf, 1, 1, 1, [1.0]), 'InvalidSpacing { field: "dlat" }'),
        ((0, 0, 1, -0.0, 1, 1, [1.0]), 'InvalidSpacing { field: "dlon" }'),
        ((0, 0, 1, 1, 2, 5, [0, 0, 0, 0, math.nan, 0, 0, 0, 0, math.nan]), "NonFiniteValue { index: 4 }"),
        ((0, 0, 1, 1, 1, 2, [0.0, -math.inf]), "NonFiniteValue { index: 1 }"),
        # The count test comes before the spacing test, the spacing before the samples.
        ((math.nan, 0, 0, 1, 2, 2, [math.nan]), "InvalidDimensions { expected: 4, found: 1 }"),
        ((0, 0, 0, 1, 1, 1, [math.nan]), 'InvalidSpacing { field: "dlat" }'),
    ],
)
def test_constructor_refusals(vd, args, message):
    with pytest.raises(ValueError) as info:
        vd.GeoidGrid(*args)
    assert type(info.value) is ValueError
    assert str(info.value) == message


@pytest.mark.parametrize(
    ("lat_min", "dlat"),
    [(-91.0, 1.0), (0.0, 5e-324), (1e300, 1e300)],
)
def test_constructor_accepts_any_finite_origin_and_positive_spacing(vd, lat_min, dlat):
    grid = vd.GeoidGrid(lat_min, 0.0, dlat, 1.0, 2, 2, [1.0, 2.0, 3.0, 4.0])
    assert grid.undulation_deg(lat_min, 0.0) == 1.0


@pytest.mark.parametrize(
    ("name", "value", "kind"),
    [
        ("lat_min_deg", "0", TypeError),
        ("n_lat", 2.0, TypeError),
        ("n_lat", -1, OverflowError),
        ("values_m", "1234", TypeError),
        ("values_m", 5.0, TypeError),
        ("values_m", [1.0, "x", 3.0, 4.0], TypeError),
    ],
)
def test_constructor_argument_types(vd, name, value, kind):
    args = dict(lat_min_deg=0.0, lon_min_deg=0.0, dlat_deg=1.0, dlon_deg=1.0, n_lat=2, n_lon=2, values_m=[1, 2, 3, 4])
    args[name] = value
    with pytest.raises(kind) as info:
        vd.GeoidGrid(**args)
    if kind is TypeError:
        assert name in str(info.value)


def test_values_may_be_any_sequence_of_numbers(vd):
    grid = vd.GeoidGrid(0, 0, 1, 1, 2, 2, (1, 2.0, np.float64(3.0), 4))
    assert grid.undulation_deg(0.5, 0.5) == 2.5


@pytest.mark.parametrize(
    ("lat", "lon"),
    [(0.0, 0.0), (89.0, 123.0), (math.nan, math.nan), (math.inf, -math.inf), (-1e308, 1e308)],
)
def test_one_by_one_grid_answers_its_sample_everywhere(vd, lat, lon):
    grid = vd.GeoidGrid(10, 20, 1, 1, 1, 1, [7.25])
    assert grid.undulation_deg(lat, lon) == 7.25


@pytest.fixture(scope="module")
def global_1deg(vd):
    """181 x 360 from (-90, 0) at 1 degree, closing without a repeated column."""
    return vd.GeoidGrid(-90, 0, 1, 1, 181, 360, ramp(181, 360))


def sample(i, j, n_lon):
    return i * 1.5 + j * 0.01


def test_northern_edge_uses_the_last_cell_at_its_far_side(global_1deg):
    # Rows 179 and 180 with ty = 1: a + 1 * (b - a), which is b up to rounding.
    a, b = sample(179, 0, 360), sample(180, 0, 360)
    expected = a + 1.0 * (b - a)
    assert global_1deg.undulation_deg(90, 0) == expected
    assert global_1deg.undulation_deg(95, 0) == expected
    assert global_1deg.undulation_deg(math.inf, 0) == expected


@pytest.mark.parametrize("lat", [-90.0, -95.0, -math.inf])
def test_southern_edge_takes_the_first_row(global_1deg, lat):
    assert global_1deg.undulation_deg(lat, 3) == sample(0, 3, 360)


def test_row_line_uses_the_cell_north_of_it(vd):
    # Only the two rows around the line could matter; the cell north of the
    # line puts weight zero on the row above and returns the line's row exactly.
    grid = vd.GeoidGrid(0, 0, 1, 1, 3, 1, [1.0, 2.0, 4.0])
    assert grid.undulation_deg(1.0, 0) == 2.0
    assert grid.undulation_deg(1.5, 0) == 3.0


@pytest.mark.parametrize("lon", [-0.5, 359.5, 719.5, -360.5])
def test_longitude_wraps_between_last_and_first_column(global_1deg, lon):
    a = sample(90, 359, 360)
    b = sample(90, 0, 360)
    assert global_1deg.undulation_deg(0, lon) == a + 0.5 * (b - a)


@pytest.mark.parametrize(("lat", "lon"), [(0.0, math.nan), (0.0, math.inf), (0.0, -math.inf), (math.nan, 10.0)])
def test_non_finite_positions_give_nan(global_1deg, lat, lon):
    assert math.isnan(global_1deg.undulation_deg(lat, lon))


def test_coarse_layout_with_repeated_meridian(vd):
    values = ramp(7, 13)
    grid = vd.GeoidGrid(-90, -180, 30, 30, 7, 13, values)
    assert grid.undulation_deg(0, 180) == grid.undulation_deg(0, -180) == values[3 * 13 + 0]
    # 165 east lies halfway between the columns for 150 and 180.
    assert grid.undulation_deg(0, 165) == pytest.approx((values[3 * 13 + 11] + values[3 * 13 + 12]) / 2)


def test_repeated_column_grid_wraps_west_of_its_origin(vd):
    values = ramp(3, 361)
    grid = vd.GeoidGrid(-1, 0, 1, 1, 3, 361, values)
    assert grid.undulation_deg(0, -1) == values[1 * 361 + 359]


@pytest.mark.parametrize(
    ("lon", "column"),
    [(370.0, 0), (10.0, 0), (5.0, 0), (-170.0, 0), (12.0, 2), (40.0, 2)],
)
def test_regional_grid_normalises_then_clamps_to_its_edge_columns(vd, lon, column):
    values = ramp(3, 3)
    grid = vd.GeoidGrid(0, 10, 1, 1, 3, 3, values)
    assert grid.undulation_deg(1, lon) == pytest.approx(values[3 + column], abs=1e-12)


def test_interior_point_blends_rows_first(vd):
    grid = vd.GeoidGrid(0, 0, 1, 1, 2, 2, [1.0, 2.0, 3.0, 4.0])
    assert grid.undulation_deg(0.25, 0.75) == pytest.approx(1.0 + 0.75 + 0.5)


def test_radian_forms_convert_with_the_fixed_factor(global_1deg):
    lat, lon = 0.3, -2.1
    assert global_1deg.undulation_rad(lat, lon) == global_1deg.undulation_deg(lat * DEG_PER_RAD, lon * DEG_PER_RAD)


@pytest.mark.parametrize("unit", ["deg", "rad"])
def test_height_conversions_add_and_subtract_the_undulation(global_1deg, unit):
    lat, lon = (12.3, 45.6) if unit == "deg" else (0.2, 0.8)
    n = getattr(global_1deg, f"undulation_{unit}")(lat, lon)
    h = getattr(global_1deg, f"ellipsoidal_height_{unit}")(100.0, lat, lon)
    big_h = getattr(global_1deg, f"orthometric_height_{unit}")(100.0, lat, lon)
    assert h == 100.0 + n
    assert big_h == 100.0 - n
    assert h - big_h == pytest.approx(2 * n)


def test_height_conversions_take_keywords_height_first(global_1deg):
    assert global_1deg.orthometric_height_deg(ellipsoidal_height_m=5.0, lat_deg=1.0, lon_deg=2.0) == 5.0 - (
        global_1deg.undulation_deg(1.0, 2.0)
    )


def test_batch_matches_scalar_for_any_strides(global_1deg):
    rng = np.random.default_rng(7)
    points = np.column_stack([rng.uniform(-95, 95, 50), rng.uniform(-400, 400, 50)])
    expected = np.array([global_1deg.undulation_deg(a, b) for a, b in points])
    layouts = [points, np.asfortranarray(points), points[::-2], np.ascontiguousarray(points.T).T, points[:, ::-1][:, ::-1]]
    for layout in layouts:
        out = global_1deg.undulations_deg(layout)
        expect = np.array([global_1deg.undulation_deg(a, b) for a, b in layout])
        assert out.dtype == np.float64 and out.shape == (len(layout),)
        np.testing.assert_array_equal(out, expect)
    np.testing.assert_array_equal(global_1deg.undulations_deg(points), expected)
    rad = np.radians(points[np.abs(points[:, 0]) <= 90])
    np.testing.assert_array_equal(
        global_1deg.undulations_rad(rad), [global_1deg.undulation_rad(a, b) for a, b in rad]
    )


def test_batch_result_is_a_new_writable_array(global_1deg):
    points = np.zeros((3, 2))
    out = global_1deg.undulations_deg(points)
    out[0] = 123.0
    assert global_1deg.undulations_deg(points)[0] != 123.0


@pytest.mark.parametrize(
    ("points", "message"),
    [
        (np.zeros((3, 3)), "points_deg must have shape (n, 2), got (_, 3)"),
        (np.zeros((0, 1)), "points_deg must have shape (n, 2), got (_, 1)"),
        (np.array([[0.0, 0.0], [math.nan, 1.0]]), "points_deg[1] must contain only finite values"),
        (np.array([[0.0, 0.0], [1.0, 0.0], [0.0, math.inf]]), "points_deg[2] must contain only finite values"),
    ],
)
def test_batch_refuses_bad_arrays_before_any_lookup(global_1deg, points, message):
    with pytest.raises(ValueError) as info:
        global_1deg.undulations_deg(points)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "points",
    [np.zeros((2, 2), dtype=np.float32), np.zeros(4), [[0.0, 0.0]], np.zeros((1, 2, 1))],
)
def test_batch_refuses_anything_but_2d_float64(global_1deg, points):
    with pytest.raises(TypeError, match="points_rad"):
        global_1deg.undulations_rad(points)


def test_empty_batch(global_1deg):
    out = global_1deg.undulations_deg(np.zeros((0, 2)))
    assert out.shape == (0,) and out.dtype == np.float64


def test_grid_object_surface(vd, global_1deg):
    assert repr(global_1deg) == "GeoidGrid(...)"
    assert vd.GeoidGrid.__text_signature__ == "(lat_min_deg, lon_min_deg, dlat_deg, dlon_deg, n_lat, n_lon, values_m)"
    assert vd.GeoidGrid.undulation_proj_rad.__text_signature__ == "($self, lat_rad, lon_rad, arithmetic)"
    assert vd.GeoidGrid.from_egm2008_raster_window.__text_signature__ == "(data, window)"
    assert not [name for name in dir(global_1deg) if not name.startswith("_") and not callable(getattr(global_1deg, name))]
    with pytest.raises(AttributeError):
        global_1deg.n_lat
