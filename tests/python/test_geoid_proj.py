"""The PROJ-compatible vertical-grid lookup: parity with PROJ's vgridshift
on the EGM96 15-minute gtx grid, and its refusals of positions that are not
finite or lie outside the grid."""

import math
import struct

import numpy as np
import pytest

DEG = 0.017453292519943295


def gtx_from_dac(dac_bytes):
    cm = np.frombuffer(dac_bytes, dtype=">i2").reshape(721, 1440)[::-1]
    metres = np.roll(cm / 100.0, 720, axis=1)
    return struct.pack(">ddddii", -90.0, -180.0, 0.25, 0.25, 721, 1440) + metres.astype(">f4").tobytes()


@pytest.fixture(scope="module")
def gtx_path(fixtures_dir, tmp_path_factory):
    data = gtx_from_dac((fixtures_dir / "geoid" / "WW15MGH.DAC").read_bytes())
    path = tmp_path_factory.mktemp("gtx") / "egm96_15.gtx"
    path.write_bytes(data)
    return path


@pytest.fixture(scope="module")
def gtx_grid(vd, gtx_path):
    return vd.GeoidGrid.from_proj_egm96_gtx(gtx_path.read_bytes())


@pytest.fixture(scope="module")
def recipes(vd):
    a = vd.ProjVgridshiftArithmetic
    return a.SEPARATE_MULTIPLY_ADD, a.FUSED_MULTIPLY_ADD


def random_points(n_random, n_seam, seed):
    rng = np.random.default_rng(seed)
    lat = rng.uniform(-math.pi / 2, math.pi / 2, n_random + n_seam)
    lon = rng.uniform(-math.pi, math.pi, n_random + n_seam)
    # The seam cell between the columns for 179.75 and -180 east.
    lon[n_random:] = rng.uniform(179.75 * DEG, math.pi, n_seam)
    return lat, lon


def test_separate_recipe_equals_proj_bit_for_bit(gtx_grid, gtx_path, recipes):
    pyproj = pytest.importorskip("pyproj")
    transformer = pyproj.Transformer.from_pipeline(f"+proj=vgridshift +grids={gtx_path} +multiplier=1")
    lat, lon = random_points(100_000, 4_000, seed=96)
    _, _, reference = transformer.transform(lon, lat, np.zeros_like(lat), radians=True)
    ours = np.array([gtx_grid.undulation_proj_rad(a, b, recipes[0]) for a, b in zip(lat, lon)])
    assert np.isfinite(reference).all()
    mismatches = np.flatnonzero(ours.view(np.uint64) != reference.view(np.uint64))
    assert mismatches.size == 0, (lat[mismatches[:5]], lon[mismatches[:5]])


def test_fused_recipe_rounds_differently_but_stays_close(gtx_grid, recipes):
    lat, lon = random_points(3_000, 0, seed=7)
    separate = np.array([gtx_grid.undulation_proj_rad(a, b, recipes[0]) for a, b in zip(lat, lon)])
    fused = np.array([gtx_grid.undulation_proj_rad(a, b, recipes[1]) for a, b in zip(lat, lon)])
    np.testing.assert_allclose(fused, separate, rtol=0, atol=1e-12)
    assert np.count_nonzero(fused != separate) > 100


@pytest.mark.parametrize("lon", [math.pi, -math.pi])
def test_antimeridian_reads_column_zero(gtx_grid, recipes, lon):
    for recipe in recipes:
        assert gtx_grid.undulation_proj_rad(0.0, lon, recipe) == float(np.float32(21.15))


def test_north_pole_is_inside_and_reads_the_last_row(gtx_grid, recipes):
    for recipe in recipes:
        assert gtx_grid.undulation_proj_rad(math.pi / 2, 0.0, recipe) == float(np.float32(13.61))


def test_nodes_return_their_sample_in_both_recipes(gtx_grid, recipes):
    for lat_deg, lon_deg in [(45.5, 6.25), (0.0, -180.0), (0.0, 0.0)]:
        expected = gtx_grid.undulation_deg(lat_deg, lon_deg)
        for recipe in recipes:
            assert gtx_grid.undulation_proj_rad(lat_deg * DEG, lon_deg * DEG, recipe) == expected


def test_seam_cell_blends_last_and_first_columns(gtx_grid, recipes):
    west = gtx_grid.undulation_deg(10.0, 179.75)
    east = gtx_grid.undulation_deg(10.0, -180.0)
    value = gtx_grid.undulation_proj_rad(10.0 * DEG, 3.14, recipes[0])
    assert min(west, east) <= value <= max(west, east)
    assert value not in (west, east)


@pytest.mark.parametrize(
    ("lat", "lon", "error", "message"),
    [
        (math.nan, 0.0, "NonFiniteCoordinate", "PROJ vertical-grid latitude coordinate is not finite"),
        (math.nan, math.nan, "NonFiniteCoordinate", "PROJ vertical-grid latitude coordinate is not finite"),
        (-math.inf, 0.0, "NonFiniteCoordinate", "PROJ vertical-grid latitude coordinate is not finite"),
        (2.0, math.nan, "NonFiniteCoordinate", "PROJ vertical-grid longitude coordinate is not finite"),
        (0.0, math.inf, "NonFiniteCoordinate", "PROJ vertical-grid longitude coordinate is not finite"),
        (1.6, 0.0, "CoordinateOutsideGrid", "PROJ vertical-grid latitude coordinate is outside the grid"),
        (-1.6, 1e300, "CoordinateOutsideGrid", "PROJ vertical-grid latitude coordinate is outside the grid"),
        (math.nextafter(math.pi / 2, 2), 0.0, "CoordinateOutsideGrid", "PROJ vertical-grid latitude coordinate is outside the grid"),
    ],
)
def test_global_grid_refusals(vd, gtx_grid, recipes, lat, lon, error, message):
    cls = getattr(vd, f"ProjVgridshift{error}Error")
    for recipe in recipes:
        with pytest.raises(cls) as info:
            gtx_grid.undulation_proj_rad(lat, lon, recipe)
        assert type(info.value) is cls
        assert str(info.value) == message
        assert isinstance(info.value, vd.ProjVgridshiftError) and isinstance(info.value, ValueError)


@pytest.mark.parametrize("lon", [1e300, -1e300, 7.5, -40.0])
def test_global_grid_wraps_any_finite_longitude(gtx_grid, recipes, lon):
    assert math.isfinite(gtx_grid.undulation_proj_rad(0.3, lon, recipes[0]))


@pytest.fixture(scope="module")
def regional(vd):
    """41 columns from 0 east at 0.25 degrees: not global."""
    values = [float(i * 41 + j) for i in range(3) for j in range(41)]
    return vd.GeoidGrid(0.0, 0.0, 0.25, 0.25, 3, 41, values)


@pytest.mark.parametrize("lon", [-0.01, 10.01 * DEG, -math.pi])
def test_regional_grid_refuses_longitudes_beyond_its_edges(vd, regional, recipes, lon):
    with pytest.raises(vd.ProjVgridshiftCoordinateOutsideGridError, match="longitude"):
        regional.undulation_proj_rad(0.0, lon, recipes[0])


def test_regional_east_edge_pairs_with_itself(regional, recipes):
    lon1 = (0.0 + 0.25 * 40) * DEG
    for recipe in recipes:
        assert regional.undulation_proj_rad(0.0, lon1, recipe) == 40.0


def test_regional_grid_wraps_a_longitude_one_turn_east(regional, recipes):
    # 2 pi plus 1 degree east lies beyond lon1 and is moved back by one turn.
    assert regional.undulation_proj_rad(0.0, 2 * math.pi + 1.0 * DEG, recipes[0]) == pytest.approx(4.0, abs=1e-9)


def test_arithmetic_must_be_a_member(gtx_grid):
    with pytest.raises(TypeError, match="arithmetic"):
        gtx_grid.undulation_proj_rad(0.0, 0.0, 0)
