import math
import os
import threading

import numpy as np
import pytest

from helpers import dted_bytes, grid, name

FIXTURE = "n00_e006_3arc_v2.dt1"


@pytest.fixture
def tree(tmp_path):
    def put(lat, lon, postings, where="", **kwargs):
        folder = tmp_path / where
        folder.mkdir(parents=True, exist_ok=True)
        (folder / name(lat, lon)).write_bytes(dted_bytes(lat, lon, postings, **kwargs))
        return tmp_path

    return put


@pytest.fixture(scope="module")
def fixture_tile(vd, fixtures_dir):
    return vd.DtedTile.from_path(fixtures_dir / "dted" / FIXTURE)


# ---------------------------------------------------------------- DtedTile


def test_tile_from_the_fixture(vd, fixture_tile):
    assert str(fixture_tile.horizontal_datum) == "WGS84"
    assert fixture_tile.height_m(300 / 1200, 6 + 600 / 1200) == 277.0
    assert fixture_tile.height_m(56 / 1200, 6 + 670 / 1200) == -4.0
    # Halfway between latitude postings 112 and 113 goes to the even one.
    assert fixture_tile.height_m(0.09375, 6 + 700 / 1200) == 108.0
    with pytest.raises(vd.TerrainError) as null:
        fixture_tile.height_m(288 / 1200, 6 + 554 / 1200)
    detail = null.value.detail
    assert (detail.family, detail.kind, detail.latitude_posting, detail.longitude_posting, detail.lat_index) == (
        "DtedTileError", "NullPosting", 288, 554, None)
    with pytest.raises(vd.TerrainError, match=r"point \(5.5,0.5\) is outside DTED tile \(6,0\)"):
        fixture_tile.height_m(0.5, 5.5)
    with pytest.raises(vd.TerrainError, match="outside"):
        fixture_tile.height_m(math.nan, 6.5)


@pytest.mark.parametrize(
    "content, kind, keys",
    [
        (b"x" * 100, "TooShort", {"path"}),
        (b"HDR1" + b" " * 3424, "MissingUhl1", {"path"}),
    ],
)
def test_tile_read_refusals(vd, tmp_path, content, kind, keys):
    path = tmp_path / "t.dt2"
    path.write_bytes(content)
    with pytest.raises(vd.TerrainError) as refused:
        vd.DtedTile.from_path(path)
    detail = refused.value.detail
    assert (detail.family, detail.kind, set(detail.details())) == ("DtedTileError", kind, keys)
    assert refused.value.point_index is None


def test_tile_sources_and_special_files(vd, tmp_path):
    with pytest.raises(vd.TerrainError) as missing:
        vd.DtedTile.from_path(tmp_path / "absent.dt2")
    assert missing.value.detail.kind == "Io"
    with pytest.raises(vd.TerrainError) as zeros:
        vd.DtedTile.from_path("/dev/zero")
    assert zeros.value.detail.kind == "MissingUhl1"
    # A header promising the largest grid over a file that ends early.
    big = bytearray(dted_bytes(0, 6, grid(3)))
    big[47:55] = b"99999999"
    path = tmp_path / "big.dt2"
    path.write_bytes(bytes(big))
    with pytest.raises(vd.TerrainError) as truncated:
        vd.DtedTile.from_path(path)
    assert truncated.value.detail.details() == {"path": str(path), "actual": len(big),
                                                 "expected": 3428 + 9999 * (12 + 2 * 9999)}
    with pytest.raises(TypeError, match="path"):
        vd.DtedTile.from_path(5)


# -------------------------------------------------------------- DtedTerrain


def test_empty_root_is_sea_level(vd, tmp_path):
    terrain = vd.DtedTerrain(tmp_path)
    assert terrain.height_m(40.5, -80.5) == 0.0
    heights = terrain.height_batch(np.array([[-80.5, 40.5], [10.0, -10.0]]))
    assert heights.tolist() == [0.0, 0.0]
    assert repr(terrain) == "DtedTerrain()"


def test_bilinear_nearest_and_tree_layouts(vd, tree):
    root = tree(40, -81, grid(5), where="n40_w080")
    terrain = vd.DtedTerrain(root)
    # Posting (i=1, j=2) lies at longitude -81 + 1/4, latitude 40 + 2/4.
    assert terrain.height_m(40.5, -80.75) == 112.0
    nearest = vd.DtedLookupOptions(vd.DtedInterpolation.NEAREST_POSTING)
    assert terrain.height_m(40.55, -80.70, nearest) == 112.0
    # Halfway between four postings: the mean of (1,2), (1,3), (2,2), (2,3).
    assert terrain.height_m(40.625, -80.625) == pytest.approx((112 + 113 + 122 + 123) / 4)
    # The parent's block directory is the third place looked.
    sub = root / "sub"
    sub.mkdir()
    assert vd.DtedTerrain(sub).height_m(40.5, -80.75) == 112.0


def test_edge_positions_prefer_south_and_west_tiles(vd, tree):
    tree(39, 10, grid(5, base=500))
    root = tree(40, 10, grid(5, base=100))
    terrain = vd.DtedTerrain(root)
    # Latitude 40 is the south edge of (40, 10) and the north edge of (39, 10).
    assert terrain.height_m(40.0, 10.0) == 100.0
    only_south = tree(38, 12, grid(5, base=700))
    assert vd.DtedTerrain(only_south).height_m(39.0, 12.0) == 704.0


def test_null_postings_and_neighbours(vd, tree):
    tree(40, -81, grid(5, nulls={(4, 2), (2, 2)}))
    root = tree(40, -80, grid(5, base=900))
    terrain = vd.DtedTerrain(root)
    nearest = vd.DtedLookupOptions(interpolation=vd.DtedInterpolation.NEAREST_POSTING)
    # A null on the east edge is answered by the west column of the next tile.
    assert terrain.height_m(40.5, -80.0 - 1e-9, nearest) == 902.0
    with pytest.raises(vd.TerrainError) as inner:
        terrain.height_m(40.5, -80.5, nearest)
    detail = inner.value.detail
    assert (detail.family, detail.kind, detail.lat_index, detail.lon_index, detail.latitude_posting,
            detail.longitude_posting) == ("Error", "UnknownTerrainElevation", 40, -81, 2, 2)
    assert detail.details() == {"lat_index": 40, "lon_index": -81, "latitude_posting": 2, "longitude_posting": 2}
    # Bilinear exactly on a posting reads it alone; next to the null it fails.
    assert terrain.height_m(40.75, -80.5) == 123.0
    with pytest.raises(vd.TerrainError, match="unknown terrain elevation at posting lon=2 lat=2 of tile"):
        terrain.height_m(40.6, -80.4)


def test_tile_checks_in_the_tree(vd, tree, tmp_path):
    tree(40, -81, grid(3), origin=(40, -80))
    with pytest.raises(vd.TerrainError) as origin:
        vd.DtedTerrain(tmp_path).height_m(40.5, -80.5)
    assert str(origin.value).endswith("DTED origin (40,-80) does not match tile (40,-81) named by the file")
    tree(40, -81, grid(3), datum="WGS72")
    with pytest.raises(vd.TerrainError) as datum:
        vd.DtedTerrain(tmp_path).height_m(40.5, -80.5)
    assert str(datum.value) == "terrain tile (40,-81) states horizontal datum WGS72, not WGS84"
    stated = datum.value.detail.datum
    assert (stated.kind, stated.is_wgs84_compatible, str(stated), stated.text) == ("Wgs72", False, "WGS72", None)
    assert repr(stated) == "DtedHorizontalDatum(WGS72)"
    tree(40, -81, grid(3), datum="     ")
    assert vd.DtedTerrain(tmp_path).height_m(40.5, -80.5) == 111.0
    (tmp_path / name(40, -81)).write_bytes(b"x" * 100)
    with pytest.raises(vd.TerrainError) as short:
        vd.DtedTerrain(tmp_path).height_m(40.5, -80.5)
    assert str(short.value).startswith("terrain tile (40,-81): ")
    assert short.value.detail.kind == "TerrainTile"
    assert set(short.value.detail.details()) == {"debug"}


@pytest.mark.parametrize(
    "lat, lon, message",
    [
        (91.0, 0.0, "latitude_deg must be within [-90, 90]"),
        (0.0, 180.000001, "longitude_deg must be within [-180, 180]"),
        (math.nan, 0.0, "latitude_deg must be finite"),
        (0.0, math.inf, "longitude_deg must be finite"),
    ],
)
def test_coordinate_refusals(vd, tmp_path, lat, lon, message):
    with pytest.raises(vd.TerrainError) as refused:
        vd.DtedTerrain(tmp_path).height_m(lat, lon)
    assert message in str(refused.value)
    assert refused.value.point_index is None
    detail = refused.value.detail
    assert (detail.family, detail.kind, list(detail.details())) == ("Error", "InvalidInput", ["debug"])


def test_batches(vd, tree):
    root = tree(40, -81, grid(5, nulls={(2, 2)}))
    terrain = vd.DtedTerrain(root)
    points = np.array([[-80.75, 40.5], [-80.5, 40.5], [-80.4, 40.6], [-80.25, 40.25], [5.0, 5.0]])
    singles = []
    for lon, lat in points:
        try:
            singles.append(vd.DtedTerrain(root).height_m(lat, lon))
        except vd.TerrainError:
            singles.append(math.nan)
    heights, valid = terrain.height_batch_with_validity(points)
    assert valid.tolist() == [True, False, False, True, True]
    np.testing.assert_array_equal(heights, singles)
    with pytest.raises(vd.TerrainError) as refused:
        terrain.height_batch(points)
    assert refused.value.point_index == 1
    assert str(refused.value).startswith("terrain point 1: unknown terrain elevation")
    bad = points.copy()
    bad[2, 1] = 95.0
    with pytest.raises(vd.TerrainError) as row:
        terrain.height_batch_with_validity(bad)
    assert row.value.point_index == 2 and str(row.value).startswith("terrain point 2: ")
    # Strided views are read as they are.
    wide = np.zeros((5, 4))
    wide[:, ::2] = points
    np.testing.assert_array_equal(terrain.height_batch_with_validity(wide[:, ::2])[0], heights)
    assert terrain.height_batch(np.zeros((0, 2))).shape == (0,)
    empty_heights, empty_valid = terrain.height_batch_with_validity(np.zeros((0, 2)))
    assert (empty_heights.shape, empty_valid.dtype) == ((0,), np.bool_)
    with pytest.raises(ValueError, match="^points_lon_lat_deg must have two columns$"):
        terrain.height_batch(np.zeros((3, 3)))
    with pytest.raises(TypeError, match="points_lon_lat_deg"):
        terrain.height_batch([[1.0, 2.0]])
    with pytest.raises(TypeError, match="options"):
        terrain.height_batch(points, vd.DtedInterpolation.BILINEAR)


@pytest.mark.parametrize("loaded", [True, False], ids=["tile loaded", "tile loaded by the threads"])
@pytest.mark.parametrize("method", ["height_m", "height_batch_with_validity"])
def test_threads_sharing_a_terrain_get_the_serial_answers(vd, tree, loaded, method):
    root = tree(40, -81, grid(30, nulls={(7, 7)}))
    points = np.random.default_rng(5).uniform([-81.0, 40.0], [-80.0, 41.0], (100, 2))
    points[0] = [-81.0 + 7 / 29, 40.0 + 7 / 29]  # on the null posting

    def heights(terrain):
        if method == "height_batch_with_validity":
            return [terrain.height_batch_with_validity(points[k:k + 1])[0][0] for k in range(len(points))]
        out = []
        for lon, lat in points:
            try:
                out.append(terrain.height_m(lat, lon))
            except vd.TerrainError:
                out.append(math.nan)
        return out

    serial = heights(vd.DtedTerrain(root))
    terrain = vd.DtedTerrain(root)
    if loaded:
        terrain.height_m(40.5, -80.5)
    start = threading.Barrier(4)
    answers = [None] * 4

    def run(k):
        start.wait()
        answers[k] = heights(terrain)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for answer in answers:
        np.testing.assert_array_equal(answer, serial)


def test_fixture_tile_in_a_tree(vd, fixtures_dir, tmp_path):
    os.symlink(fixtures_dir / "dted" / FIXTURE, tmp_path / "n00_e006_1arc_v3.dt2")
    terrain = vd.DtedTerrain(tmp_path)
    with pytest.raises(vd.TerrainError) as null:
        terrain.height_m(0.24, 6 + 554 / 1200)
    assert null.value.detail.kind == "UnknownTerrainElevation"
    os.symlink(fixtures_dir / "dted" / FIXTURE, tmp_path / "n01_e006_1arc_v3.dt2")
    with pytest.raises(vd.TerrainError) as origin:
        terrain.height_m(1.5, 6.5)
    assert origin.value.detail.kind == "TerrainTileOrigin"


def test_classes(vd):
    options = vd.DtedLookupOptions()
    assert repr(options) == "DtedLookupOptions(interpolation=bilinear)"
    assert options.interpolation == vd.DtedInterpolation.BILINEAR
    assert vd.DtedInterpolation.NEAREST_POSTING == 0 and int(vd.DtedInterpolation.BILINEAR) == 1
    assert vd.DtedInterpolation.NEAREST_POSTING.label == "nearest_posting"
    with pytest.raises(TypeError, match="interpolation"):
        vd.DtedLookupOptions(1)
    for cls in ("DtedTile", "DtedHorizontalDatum", "TerrainErrorDetail", "DtedInterpolation"):
        with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
            getattr(vd, cls)()
    names = list(vd.__all__)
    start = names.index("DtedInterpolation")
    assert names[start:start + 6] == ["DtedInterpolation", "DtedLookupOptions", "DtedTerrain", "DtedTile",
                                      "DtedHorizontalDatum", "TerrainErrorDetail"]


def test_details_compare_and_repr(vd, tmp_path):
    errors = []
    for _ in range(2):
        with pytest.raises(vd.TerrainError) as refused:
            vd.DtedTerrain(tmp_path).height_m(91.0, 0.0)
        errors.append(refused.value.detail)
    assert errors[0] == errors[1]
    assert repr(errors[0]) == ('TerrainErrorDetail(family="Error", kind="InvalidInput", '
                               'message="invalid input: latitude_deg must be within [-90, 90]")')
    with pytest.raises(TypeError):
        errors[0] < errors[1]
