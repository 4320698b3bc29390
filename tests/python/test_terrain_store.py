import math
import os
import resource
import signal
import stat
import struct

import numpy as np
import pytest

from helpers import FOLLOWED_OUTPUTS, REFUSED_OUTPUTS, dted_bytes, folder_listings, grid, name, path_state, put_output

DTED_FIXTURE = ("dted", "n00_e006_3arc_v2.dt1")
STORE_FNV = 0x18D20E97EFBCF1E6
TILE_FNV = 0xE1C8F102230C283B
CLAIM_MESSAGE = "claimed_checksum64 must be an integer in range 0 <= value < 2**64"


@pytest.fixture(scope="module")
def dted_path(fixtures_dir):
    return fixtures_dir.joinpath(*DTED_FIXTURE)


@pytest.fixture(scope="module")
def store_bytes(vd, dted_path):
    return vd.dted_tile_list_to_mmap_store([vd.DtedTileListEntry.from_indices(0, 6, dted_path)])


@pytest.fixture(scope="module")
def store(vd, store_bytes):
    return vd.MmapTerrain.from_bytes(store_bytes)


@pytest.fixture(scope="module")
def dac(vd, fixtures_dir):
    return vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_path(fixtures_dir / "geoid" / "WW15MGH.DAC")


@pytest.fixture
def tiles(vd, tmp_path):
    """Writes small DTED tiles and returns list entries for them."""

    def put(lat, lon, postings, where="", tile_id=None, **kwargs):
        folder = tmp_path / where
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / name(lat, lon)
        path.write_bytes(dted_bytes(lat, lon, postings, **kwargs))
        lat_id, lon_id = tile_id or (lat, lon)
        return vd.DtedTileListEntry.from_indices(lat_id, lon_id, path)

    return put


def raised(call, *args):
    with pytest.raises(ValueError) as info:
        call(*args)
    return info.value


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def bilinear(postings, lon, lat):
    """Unchecked bilinear over a decoded (lon, lat) posting grid of one tile."""
    n_lon, n_lat = postings.shape
    x, y = (lon - math.floor(lon)) * (n_lon - 1), (lat - math.floor(lat)) * (n_lat - 1)
    i, j = int(x), int(y)
    fx, fy = x - i, y - j
    p = postings.astype(float)
    return ((1 - fx) * (1 - fy) * p[i, j] + (1 - fx) * fy * p[i, j + 1] + fx * (1 - fy) * p[i + 1, j]
            + fx * fy * p[i + 1, j + 1])


# ------------------------------------------------------------ real data


def test_fixture_tile_as_a_one_tile_store(vd, store_bytes, store):
    assert len(store_bytes) == 2_888_898
    (record,) = store.tile_index
    assert (record.data_offset, record.data_len) == (4096, 2_884_802)
    assert (record.lon_count, record.lat_count) == (1201, 1201)
    assert record.checksum64 == TILE_FNV
    payload = np.frombuffer(store_bytes, dtype="<i2", offset=4096)
    assert payload.size == 1201 * 1201
    assert np.count_nonzero(payload == vd.TERRAIN_STORE_NULL_POSTING) == 4072
    assert vd.terrain_store_checksum64(store_bytes) == STORE_FNV == store.checksum64()
    assert fnv1a64(store_bytes[:4096]) == vd.terrain_store_checksum64(store_bytes[:4096])
    assert vd.terrain_store_checksum64(b"") == 0xCBF29CE484222325
    assert vd.terrain_store_checksum64(b"a") == 0xAF63DC4C8601EC8C
    assert store.to_bytes() == store.as_bytes() == store_bytes


def test_fixture_heights_against_an_independent_bilinear(vd, store_bytes, store, fixtures_dir):
    postings = np.frombuffer(store_bytes, dtype="<i2", offset=4096).reshape(1201, 1201)
    assert store.height_m(6.5, 0.25) == 277.0 == postings[600, 300]
    rng = np.random.default_rng(5)
    points = np.column_stack([rng.uniform(6.001, 6.999, 200), rng.uniform(0.001, 0.999, 200)])
    heights, valid = store.height_batch_with_validity(points)
    for (lon, lat), h, ok in zip(points, heights, valid):
        expected = bilinear(postings, lon, lat)
        if ok:
            assert h == pytest.approx(expected, abs=1e-6)
        else:
            assert math.isnan(h)
    # The DTED reader over the same file agrees with the store.
    tile = vd.DtedTile.from_path(fixtures_dir.joinpath(*DTED_FIXTURE))
    assert store.height_m_with_options(6.25, 0.75, vd.DtedLookupOptions(vd.DtedInterpolation.NEAREST_POSTING)) == \
        tile.height_m(0.75, 6.25)


def test_fixture_missing_tile_and_geoid_tiers(vd, store, dac):
    with pytest.raises(vd.TerrainError) as info:
        store.height_m(7.5, 0.5)
    assert info.value.detail.kind == "MissingTerrainTile"
    assert (info.value.detail.lat_index, info.value.detail.lon_index) == (0, 7)
    assert info.value.datum_error is None and info.value.point_index is None

    fifteen = vd.TerrainGeoidModel.egm96_fifteen_minute(dac)
    one = vd.TerrainGeoidModel.egm96_one_degree()
    assert vd.OrthometricHeightM(0.0).to_ellipsoidal_height_deg(45.5, 6.25, fifteen).value_m == pytest.approx(50.62)
    assert vd.OrthometricHeightM(10.0).to_ellipsoidal_height_deg(45.5, 6.25, fifteen).value_m == \
        pytest.approx(60.62)
    assert vd.OrthometricHeightM(0.0).to_ellipsoidal_height_deg(0.0, 0.0, one).value_m == pytest.approx(17.16)
    options = vd.DtedLookupOptions()
    h = store.height_m(6.5, 0.25)
    with_fifteen = store.ellipsoidal_height_m_with_model(6.5, 0.25, options, fifteen).value_m
    assert with_fifteen == vd.OrthometricHeightM(h).to_ellipsoidal_height_deg(0.25, 6.5, fifteen).value_m
    with_one = store.ellipsoidal_height_m(6.5, 0.25).value_m
    assert with_one == store.ellipsoidal_height_m_with_model(6.5, 0.25, options, one).value_m
    assert with_one == store.ellipsoidal_height_m_with_options(6.5, 0.25, options).value_m
    assert with_one != with_fifteen


def test_tree_of_the_fixture_directory(vd, fixtures_dir, dted_path, store_bytes, tmp_path):
    empty = vd.dted_tree_to_mmap_store(fixtures_dir / "dted")
    assert len(empty) == 4096
    assert empty[:8] == b"TMMAP001"
    assert struct.unpack_from("<HBBIQQQ", empty, 8) == (1, 1, 0, 0, 64, 4096, 4096)
    assert vd.MmapTerrain.from_bytes(empty).tile_count == 0
    (tmp_path / "n00_e006_1arc_v3.dt2").symlink_to(dted_path)
    assert vd.dted_tree_to_mmap_store(tmp_path) == store_bytes


# ------------------------------------------------------------ the reader


def test_empty_store(vd):
    store = vd.MmapTerrain.from_bytes(vd.dted_tile_list_to_mmap_store([]))
    assert (store.tile_count, store.tile_ids, store.tile_index, repr(store)) == (0, [], [], "MmapTerrain(tiles=0)")
    with pytest.raises(vd.TerrainError) as info:
        store.height_m(10.5, 20.5)
    assert "missing terrain tile (20,10)" in str(info.value)
    with pytest.raises(TypeError, match="No constructor defined for MmapTerrain"):
        vd.MmapTerrain()


def patched_length(data, length):
    return data[:32] + struct.pack("<Q", length) + data[40:]


@pytest.mark.parametrize(
    "edit, message",
    [
        (lambda b: b[:63], "store has 63 bytes but needs at least 64"),
        (lambda b: b + b"\0", f"header total length 2888898 does not match 2888899"),
        (lambda b: patched_length(b + b"\0", len(b) + 1),
         "store has trailing bytes: expected length 2888898, got 2888899"),
        (lambda b: b"TMMAP002" + b[8:], "missing terrain store magic"),
        (lambda b: patched_length(b[:2000], 2000), "index padding range is out of bounds"),
    ],
)
def test_layout_refusals(vd, store_bytes, edit, message):
    error = raised(vd.MmapTerrain.from_bytes, edit(store_bytes))
    assert str(error) == f"Parse: terrain store parse error: {message}"
    assert error.detail.kind == "Parse"
    assert error.detail.details() == {"reason": message}
    assert error.detail.path is None and error.detail.remediation is None


def record_edit(offset, fmt, value):
    return lambda b: b[: 64 + offset] + struct.pack(fmt, value) + b[64 + offset + struct.calcsize(fmt):]


@pytest.mark.parametrize(
    "edit, kind, details",
    [
        (lambda b: b[:8] + struct.pack("<H", 2) + b[10:], "UnsupportedVersion", {"version": 2}),
        (lambda b: b[:10] + b"\x02" + b[11:], "UnsupportedDatum", {"tag": 2}),
        (record_edit(0, "<i", 90), "TileIdOutOfRange", {"lat_index": 90, "lon_index": 6}),
        (record_edit(56, "<d", 2.0), "TileBoundsMismatch", {"lat_index": 0, "lon_index": 6,
                                                            "field": "max_latitude_deg"}),
        (record_edit(72, "<B", 3), "UnsupportedDatum", {"tag": 3}),
    ],
)
def test_typed_refusals(vd, store_bytes, edit, kind, details):
    error = raised(vd.MmapTerrain.from_bytes, edit(store_bytes))
    assert error.detail.kind == kind
    assert error.detail.details() == details
    assert str(error) == f"{kind}: {error.detail.message}"


def test_non_finite_bound(vd, store_bytes):
    error = raised(vd.MmapTerrain.from_bytes, record_edit(40, "<d", math.nan)(store_bytes))
    assert error.detail.details() == {"reason": "tile (0,6) min_latitude_deg is not finite"}


def test_unsorted_records(vd, tiles):
    data = bytearray(vd.dted_tile_list_to_mmap_store([tiles(0, 0, grid(2)), tiles(0, 1, grid(2))]))
    # Ids and bounds swapped, payloads equal: only the order is wrong.
    for field in (slice(0, 8), slice(40, 72)):
        a = slice(64 + field.start, 64 + field.stop)
        b = slice(144 + field.start, 144 + field.stop)
        data[a], data[b] = data[b], data[a]
    error = raised(vd.MmapTerrain.from_bytes, bytes(data))
    assert error.detail.details() == {"reason": "tile index records are not strictly sorted"}


def test_flipped_payload_byte_under_every_open(vd, store_bytes, tmp_path):
    data = bytearray(store_bytes)
    data[4096 + 1000] ^= 0x01
    corrupt = bytes(data)
    path = tmp_path / "corrupt.tmmap"
    path.write_bytes(corrupt)
    found = vd.terrain_store_checksum64(corrupt[4096:])
    for open_ in (vd.MmapTerrain.from_bytes, vd.MmapTerrain.from_vec):
        error = raised(open_, corrupt)
        assert error.detail.kind == "Checksum"
    error = raised(vd.MmapTerrain.from_path, path)
    assert str(error) == f"Checksum: terrain tile (0,6) checksum expected {TILE_FNV:#x} but found {found:#x}"
    assert error.detail.details() == {"lat_index": 0, "lon_index": 6, "expected": TILE_FNV, "found": found}
    assert repr(error.detail) == 'TerrainStoreError(kind="Checksum")'

    attested = vd.MmapTerrain.from_path_attested(path, vd.terrain_store_checksum64(corrupt))
    assert attested.height_m(6.5, 0.25) == 277.0
    assert raised(attested.verify).detail.kind == "Checksum"
    assert attested.digest_provenance() == "attested"
    repaired = attested.to_bytes()
    assert repaired != corrupt
    assert vd.MmapTerrain.from_bytes(repaired).tile_index[0].checksum64 == found


def test_attested_claims(vd, store_bytes, tmp_path):
    path = tmp_path / "store.tmmap"
    path.write_bytes(store_bytes)
    wrong = vd.MmapTerrain.from_path_attested(path, 12345)
    assert (wrong.checksum64(), wrong.digest_provenance()) == (12345, "attested")
    error = raised(wrong.verify)
    assert error.detail.details() == {"expected": 12345, "found": STORE_FNV}
    assert str(error) == f"AttestedChecksumMismatch: attested terrain store checksum expected 0x3039 but found {STORE_FNV:#x}"
    assert wrong.digest_provenance() == "attested" and wrong.height_m(6.5, 0.25) == 277.0

    right = vd.MmapTerrain.from_path_attested(path, STORE_FNV)
    right.verify()
    assert right.digest_provenance() == "verified"
    assert right.checksum64() == vd.terrain_store_checksum64(right.as_bytes()) == STORE_FNV
    assert vd.MmapTerrain.from_path(path).digest_provenance() == "verified"


@pytest.mark.parametrize("claim", [-1, 2**64, 1.0, "1"])
def test_claims_out_of_range_are_refused_before_opening(vd, tmp_path, claim):
    with pytest.raises(ValueError) as info:
        vd.MmapTerrain.from_path_attested(tmp_path / "absent.tmmap", claim)
    assert str(info.value) == CLAIM_MESSAGE


@pytest.mark.parametrize("claim", [(), (STORE_FNV,)], ids=["from_path", "from_path_attested"])
@pytest.mark.parametrize("kind, reason", [("missing", "No such file or directory"), ("directory", "Is a directory")])
def test_store_io_refusal(vd, tmp_path, claim, kind, reason):
    path = tmp_path / "store.tmmap"
    if kind == "directory":
        path.mkdir()
    opener = vd.MmapTerrain.from_path_attested if claim else vd.MmapTerrain.from_path
    error = raised(opener, path, *claim)
    assert str(error) == f"Io: {path} failed: {reason}"
    assert (error.detail.kind, error.detail.path, error.detail.remediation) == ("Io", str(path), None)
    assert error.detail.details() == {"path": str(path), "message": reason}


# ------------------------------------------------------------ the builder


def test_tree_walk_links_loops_and_duplicates(vd, tiles, tmp_path):
    tiles(0, 0, grid(3), where="a")
    (tmp_path / "a" / "loop").symlink_to(tmp_path / "a")
    once = vd.dted_tree_to_mmap_store(tmp_path)
    assert vd.MmapTerrain.from_bytes(once).tile_count == 1
    tiles(0, 0, grid(3, base=7), where="b")
    assert raised(vd.dted_tree_to_mmap_store, tmp_path).detail.details() == {"lat_index": 0, "lon_index": 0}
    # A duplicate is reported only after every tile was read.
    (tmp_path / "c").mkdir()
    (tmp_path / "c" / name(1, 1)).write_bytes(b"short")
    assert raised(vd.dted_tree_to_mmap_store, tmp_path).detail.kind == "Tile"
    (tmp_path / "c" / name(1, 1)).unlink()
    (tmp_path / "c" / "dangling.dt2").symlink_to(tmp_path / "nowhere")
    error = raised(vd.dted_tree_to_mmap_store, tmp_path)
    assert error.detail.kind == "Io"
    assert error.detail.path == str(tmp_path / "c" / "dangling.dt2")


def test_list_build_refusals(vd, tiles, tmp_path):
    error = raised(vd.dted_tile_list_to_mmap_store, [tiles(45, 7, grid(2), tile_id=(46, 7))])
    assert error.detail.kind == "TileIdMismatch"
    details = error.detail.details()
    assert [(t.lat_index, t.lon_index) for t in (details["expected"], details["found"])] == [(46, 7), (45, 7)]
    assert str(error).endswith("tile id expected (46,7) but DTED origin is (45,7)")

    wgs72 = raised(vd.dted_tile_list_to_mmap_store, [tiles(1, 1, grid(2), datum="WGS72")])
    assert wgs72.detail.details() == {"path": wgs72.detail.path, "datum_kind": "Wgs72"}
    other = raised(vd.dted_tile_list_to_mmap_store, [tiles(1, 2, grid(2), datum="NAD27")])
    assert other.detail.details()["datum_kind"] == "Other"
    assert other.detail.details()["datum_text"].strip() == "NAD27"
    blank = vd.dted_tile_list_to_mmap_store([tiles(1, 3, grid(2), datum="")])
    assert vd.MmapTerrain.from_bytes(blank).tile_count == 1

    bad = tmp_path / "bad.dt2"
    bad.write_bytes(b"UHL1")
    tile = raised(vd.dted_tile_list_to_mmap_store, [vd.DtedTileListEntry.from_indices(0, 0, bad)])
    assert tile.detail.kind == "Tile" and tile.detail.path == str(bad)
    assert list(tile.detail.details()["error"])[:2] == ["kind", "message"]
    with pytest.raises(TypeError, match="entries"):
        vd.dted_tile_list_to_mmap_store([(0, 0)])


def test_order_of_entries_does_not_matter(vd, tiles):
    entries = [tiles(2, 1, grid(2)), tiles(-3, 5, grid(2)), tiles(2, -1, grid(2))]
    forward = vd.dted_tile_list_to_mmap_store(entries)
    assert forward == vd.dted_tile_list_to_mmap_store(entries[::-1])
    ids = vd.MmapTerrain.from_bytes(forward).tile_ids
    assert [(t.lat_index, t.lon_index) for t in ids] == [(-3, 5), (2, -1), (2, 1)]


def test_writing_replaces_the_file_and_keeps_mapped_stores_alive(vd, dted_path, tmp_path):
    out = tmp_path / "store.tmmap"
    entries = [vd.DtedTileListEntry.from_indices(0, 6, dted_path)]
    vd.write_dted_tile_list_to_mmap_store(entries, out)
    live = vd.MmapTerrain.from_path(out)
    (tmp_path / "empty").mkdir()
    vd.write_dted_tree_to_mmap_store(tmp_path / "empty", out)
    assert out.stat().st_size == 4096
    assert live.height_m(6.5, 0.25) == 277.0
    error = raised(vd.write_dted_tile_list_to_mmap_store, entries, tmp_path / "no" / "store.tmmap")
    assert error.detail.kind == "Io" and error.detail.path == str(tmp_path / "no" / "store.tmmap")


def test_a_failed_write_leaves_the_old_file(vd, dted_path, tmp_path):
    out = tmp_path / "store.tmmap"
    vd.write_dted_tree_to_mmap_store(tmp_path, out)
    old = out.read_bytes()
    entries = [vd.DtedTileListEntry.from_indices(0, 6, dted_path)]
    # The 2.9 MB store cannot be written under a 64 kB file-size limit.
    handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, hard))
    try:
        error = raised(vd.write_dted_tile_list_to_mmap_store, entries, out)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, handler)
    assert error.detail.kind == "Io" and error.detail.path == str(out)
    assert out.read_bytes() == old
    assert sorted(os.listdir(tmp_path)) == ["store.tmmap"]


# What a mistyped tree root can be, with the operating system's text of its
# refusal: nothing, the kinds of helpers.put_output, a plain file, a file
# named like a tile that is not one's name, and /dev/null itself.
NOT_A_TREE = [
    ("missing", "No such file or directory"),
    ("dangling link", "No such file or directory"),
    ("regular file", "Not a directory"),
    ("misnamed tile file", "Not a directory"),
    ("link to a file", "Not a directory"),
    ("fifo", "Not a directory"),
    ("link to a fifo", "Not a directory"),
    ("/dev/null", "Not a directory"),
    ("link loop", "Too many levels of symbolic links"),
]


@pytest.mark.parametrize("kind, reason", NOT_A_TREE)
def test_a_root_that_is_not_a_tree_leaves_the_output_alone(vd, store_bytes, tmp_path, kind, reason):
    out = tmp_path / "store.tmmap"
    out.write_bytes(store_bytes)
    root = tmp_path / "in" / "root"
    root.parent.mkdir()
    if kind == "/dev/null":
        root = "/dev/null"
    elif kind == "regular file":
        root.write_bytes(b"not a tree")
    elif kind == "misnamed tile file":
        root = root.parent / (name(0, 0) + ".bak")
        root.write_bytes(dted_bytes(0, 0, grid(2)))
    elif kind != "missing":
        put_output(kind, root)
    before = folder_listings(tmp_path, tmp_path / "in")
    for call, args in ((vd.dted_tree_to_mmap_store, (root,)), (vd.write_dted_tree_to_mmap_store, (root, out))):
        error = raised(call, *args)
        assert str(error) == f"Io: {root} failed: {reason}"
        assert error.detail.details() == {"path": str(root), "message": reason}
    assert out.read_bytes() == store_bytes
    assert folder_listings(tmp_path, tmp_path / "in") == before


def test_a_root_that_is_a_tile_file_is_a_tree_of_that_tile(vd, tmp_path):
    folder = tmp_path / "tree"
    folder.mkdir()
    tile = folder / name(0, 0)
    tile.write_bytes(dted_bytes(0, 0, grid(2)))
    out = tmp_path / "store.tmmap"
    vd.write_dted_tree_to_mmap_store(tile, out)
    assert out.read_bytes() == vd.dted_tree_to_mmap_store(tile) == vd.dted_tree_to_mmap_store(folder)


# Each writer with the builder whose bytes it writes, given a one-tile
# source folder.
WRITERS = {
    "tree": lambda vd, folder, entries: (vd.write_dted_tree_to_mmap_store, vd.dted_tree_to_mmap_store, folder),
    "list": lambda vd, folder, entries: (vd.write_dted_tile_list_to_mmap_store, vd.dted_tile_list_to_mmap_store,
                                         entries),
}


@pytest.fixture(params=sorted(WRITERS))
def writer(request, vd, tiles, tmp_path):
    entries = [tiles(0, 0, grid(3), where="source")]
    return WRITERS[request.param](vd, tmp_path / "source", entries)


@pytest.mark.parametrize("kind", REFUSED_OUTPUTS)
def test_writing_refuses_what_is_not_a_file(writer, tmp_path, kind):
    write, _, source = writer
    out = tmp_path / "out" / "store.tmmap"
    out.parent.mkdir()
    put_output(kind, out)
    before = path_state(out), folder_listings(out.parent, tmp_path / "elsewhere")
    error = raised(write, source, out)
    assert error.detail.kind == "Io" and error.detail.path == str(out)
    assert "not a regular file" in error.detail.details()["message"] or kind == "link loop"
    assert (path_state(out), folder_listings(out.parent, tmp_path / "elsewhere")) == before


@pytest.mark.parametrize("kind", FOLLOWED_OUTPUTS)
def test_writing_through_links_replaces_their_target(writer, tmp_path, kind):
    write, build, source = writer
    out = tmp_path / "out" / "store.tmmap"
    out.parent.mkdir()
    target = put_output(kind, out)
    links = path_state(out)[:-1]
    write(source, out)
    assert path_state(out)[:-1] == links
    assert target.read_bytes() == build(source)
    # No temporary file is left in either folder.
    listings = folder_listings(out.parent, target.parent)
    assert listings[str(target.parent)] == ["target"]
    assert all(n in ("store.tmmap", "hop") for n in listings[str(out.parent)])


@pytest.fixture
def umask():
    """Sets the process umask for the test, then puts the old one back."""
    previous = os.umask(0o022)
    yield os.umask
    os.umask(previous)


# A replaced store keeps the mode of the file it replaces; through a link
# that is the link's target. The umask (022) would make each of them 644.
@pytest.mark.parametrize("mode, through_link", [(0o600, False), (0o640, False), (0o644, False), (0o600, True)],
                         ids=["600", "640", "644", "600 through a link"])
def test_a_replaced_store_keeps_the_mode_of_the_old_file(writer, tmp_path, umask, mode, through_link):
    write, build, source = writer
    out = tmp_path / "out" / "store.tmmap"
    out.parent.mkdir()
    old = put_output("link to a file", out) if through_link else out
    old.write_bytes(b"old")
    old.chmod(mode)
    write(source, out)
    assert old.read_bytes() == build(source)
    assert stat.S_IMODE(old.stat().st_mode) == mode


def test_a_new_store_gets_the_umask_mode(writer, tmp_path, umask):
    write, _, source = writer
    umask(0o027)
    write(source, tmp_path / "store.tmmap")
    assert stat.S_IMODE((tmp_path / "store.tmmap").stat().st_mode) == 0o640


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file to another user needs root")
def test_a_replaced_store_keeps_the_owner_and_group_of_the_old_file(writer, tmp_path):
    write, build, source = writer
    out = tmp_path / "store.tmmap"
    out.write_bytes(b"old")
    os.chown(out, 4242, 4343)
    out.chmod(0o640)
    write(source, out)
    st = out.stat()
    assert (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (4242, 4343, 0o640)
    assert out.read_bytes() == build(source)


# Names as long as the file system takes (255 bytes), in one- and two-byte
# characters, written new and over an old file.
@pytest.mark.parametrize("file_name", ["s" * 250, "s" * 255, "\u00e9" * 127], ids=["250", "255", "254 in 2-byte"])
@pytest.mark.parametrize("existing", [False, True], ids=["new", "replaced"])
def test_a_name_the_system_takes_can_be_written(writer, tmp_path, file_name, existing):
    write, build, source = writer
    out = tmp_path / "out" / file_name
    out.parent.mkdir()
    if existing:
        out.write_bytes(b"old")
    write(source, out)
    assert out.read_bytes() == build(source)
    assert os.listdir(out.parent) == [file_name]


# ------------------------------------------------------------ queries


@pytest.fixture
def null_store(vd, tiles):
    entries = [tiles(0, 0, grid(3, nulls={(1, 1)})), tiles(0, 1, grid(3, base=500))]
    return vd.MmapTerrain.from_bytes(vd.dted_tile_list_to_mmap_store(entries))


def test_batches(vd, null_store):
    points = np.array([[0.25, 0.25], [0.0, 0.0], [1.5, 0.5], [0.75, 0.75]])
    heights, valid = null_store.height_batch_with_validity(points)
    assert valid.tolist() == [False, True, True, False]
    assert math.isnan(heights[0]) and heights[1] == 100.0
    assert heights[2] == null_store.height_m(1.5, 0.5)
    with pytest.raises(vd.TerrainError) as info:
        null_store.height_batch(points[1:])
    assert info.value.point_index == 2
    assert str(info.value).startswith("terrain store point 2: ")
    assert info.value.detail.kind == "UnknownTerrainElevation"
    typed = null_store.orthometric_height_batch(points[1:3])
    assert [h.value_m for h in typed] == null_store.height_batch(points[1:3]).tolist()
    # Strided views are read in place.
    wide = np.zeros((3, 4))
    wide[:, 0], wide[:, 2] = [0.0, 1.5, 1.0], [0.0, 0.5, 1.0]
    assert null_store.height_batch(wide[:, ::2]).tolist() == [null_store.height_m(*p) for p in wide[:, ::2]]
    nearest = vd.DtedLookupOptions(vd.DtedInterpolation.NEAREST_POSTING)
    assert null_store.height_batch(np.array([[0.9, 0.1]]), nearest)[0] == \
        null_store.height_m_with_options(0.9, 0.1, nearest) == 120.0


def test_batch_shapes(vd, null_store):
    with pytest.raises(ValueError, match="^points_lon_lat_deg must have two columns, got 3$"):
        null_store.height_batch(np.zeros((3, 3)))
    empty = null_store.height_batch(np.zeros((0, 2)))
    assert empty.dtype == np.float64 and empty.shape == (0,)
    with pytest.raises(TypeError, match="points_lon_lat_deg"):
        null_store.height_batch([[0.0, 0.0]])
    bad = np.array([[0.0, 0.0], [math.inf, 0.5], [1.5, 0.5]])
    with pytest.raises(vd.TerrainError) as info:
        null_store.height_batch(bad)
    assert info.value.point_index == 1


def test_nearest_null_posting_borrows_from_the_neighbour(vd, tiles):
    west = tiles(0, 0, grid(3, nulls={(2, 1)}))
    east = tiles(0, 1, grid(3, base=700))
    store = vd.MmapTerrain.from_bytes(vd.dted_tile_list_to_mmap_store([west, east]))
    nearest = vd.DtedLookupOptions(vd.DtedInterpolation.NEAREST_POSTING)
    assert store.height_m_with_options(1.0, 0.5, nearest) == 701.0
    assert store.orthometric_height_m_with_options(1.0, 0.5, nearest).value_m == 701.0
    assert store.orthometric_height_m(0.0, 0.0).value_m == 100.0


def test_ellipsoidal_refusals_carry_both_details(vd, null_store):
    with pytest.raises(vd.TerrainError) as info:
        null_store.ellipsoidal_height_m(5.5, 5.5)
    e = info.value
    assert str(e) == "Terrain: terrain lookup failed: missing terrain tile (5,5)"
    assert e.point_index is None and e.detail.kind == "MissingTerrainTile"
    assert repr(e.datum_error) == 'TerrainDatumError(kind="Terrain")'
    assert e.datum_error.details() == {"error_kind": "MissingTerrainTile", "error": {"lat_index": 5, "lon_index": 5}}
    with pytest.raises(vd.TerrainError) as info:
        null_store.ellipsoidal_height_m(math.inf, 0.5)
    assert str(info.value) == "Terrain: terrain lookup failed: " + info.value.detail.message
    assert info.value.datum_error.details() == {"error_kind": "InvalidInput",
                                                "error": {"reason": "longitude_deg must be finite"}}
    with pytest.raises(vd.TerrainError) as info:
        null_store.ellipsoidal_height_m_with_options(0.25, 0.25, vd.DtedLookupOptions())
    null = info.value.datum_error.details()
    assert null["error"] == {"lat_index": 0, "lon_index": 0, "latitude_posting": 1, "longitude_posting": 1}
    null["error"]["lat_index"] = 99
    assert info.value.datum_error.details()["error"]["lat_index"] == 0


def test_query_argument_refusals(vd, null_store):
    with pytest.raises(TypeError, match="options"):
        null_store.height_m_with_options(0.5, 0.5, None)
    with pytest.raises(TypeError, match="geoid_model"):
        null_store.ellipsoidal_height_m_with_model(0.5, 0.5, vd.DtedLookupOptions(), None)
    with pytest.raises(TypeError, match="longitude_deg"):
        null_store.height_m("x", 0.5)


# ------------------------------------------------------------ value classes


def test_tile_ids_and_list_entries(vd, tmp_path):
    a, b = vd.TerrainTileId(1, 2), vd.TerrainTileId(1, 2)
    assert a != b and len({a: 0, b: 1}) == 2
    assert (a.lat_index, a.lon_index) == (b.lat_index, b.lon_index)
    assert repr(vd.TerrainTileId(36, -107)) == "TerrainTileId(lat_index=36, lon_index=-107)"
    assert vd.TerrainTileId(1000, 5000).lat_index == 1000
    with pytest.raises(OverflowError):
        vd.TerrainTileId(2147483648, 0)
    with pytest.raises(TypeError, match="lat_index"):
        vd.TerrainTileId(1.5, 0)
    path = tmp_path / "nowhere.dt2"
    one = vd.DtedTileListEntry.from_indices(36, -107, path)
    two = vd.DtedTileListEntry(vd.TerrainTileId(36, -107), path)
    assert one.path == two.path == str(path)
    assert repr(one) == repr(two) == "DtedTileListEntry(tile_id=TerrainTileId(lat_index=36, lon_index=-107))"
    assert one.tile_id is not one.tile_id and one.tile_id.lon_index == -107
    with pytest.raises(TypeError, match="tile_id"):
        vd.DtedTileListEntry((36, -107), path)
    # The file is read only by a build, where the DTED reader's refusal is a Tile error.
    unread = raised(vd.dted_tile_list_to_mmap_store, [one])
    assert unread.detail.kind == "Tile" and unread.detail.details()["error"]["kind"] == "Io"


def test_tile_index_and_vertical_datum(vd, store):
    record = store.tile_index[0]
    assert (record.min_latitude_deg, record.max_latitude_deg, record.min_longitude_deg, record.max_longitude_deg) == \
        (0.0, 1.0, 6.0, 7.0)
    assert repr(record) == "TerrainStoreTileIndex(lat_index=0, lon_index=6)"
    with pytest.raises(TypeError, match="No constructor defined for TerrainStoreTileIndex"):
        vd.TerrainStoreTileIndex()
    member = vd.VerticalDatum.EGM96_MSL_ORTHOMETRIC
    assert member == 0 and int(member) == 0 and member.label == "egm96_msl_orthometric"
    assert store.vertical_datum == member and store.vertical_datum is not member
    assert record.vertical_datum == member
    assert repr(member) == "VerticalDatum.EGM96_MSL_ORTHOMETRIC"
    with pytest.raises(TypeError):
        member < member
    with pytest.raises(TypeError):
        hash(member)


def test_heights_and_conversions(vd):
    one = vd.TerrainGeoidModel.egm96_one_degree()
    assert (one.label, repr(one)) == ("egm96_one_degree", "TerrainGeoidModel.egm96_one_degree()")
    for value, expected in [(0.0, 17.16), (100.0, 117.16), (-17.16, 0.0)]:
        h = vd.OrthometricHeightM(value)
        assert h.to_ellipsoidal_height_deg(0.0, 0.0, one).value_m == pytest.approx(expected, abs=1e-12)
        assert h.to_ellipsoidal_height_rad(0.0, 0.0, one).value_m == pytest.approx(expected, abs=1e-12)
    assert math.isnan(vd.OrthometricHeightM(math.nan).to_ellipsoidal_height_deg(1.0, 2.0, one).value_m)
    assert repr(vd.OrthometricHeightM(100.0)) == "OrthometricHeightM(value_m=100)"
    assert repr(vd.EllipsoidalHeightM(math.nan)) == "EllipsoidalHeightM(value_m=NaN)"
    assert repr(vd.EllipsoidalHeightM(1e-7)) == "EllipsoidalHeightM(value_m=0.0000001)"
    h = vd.EllipsoidalHeightM(3.5)
    assert h.metres() == h.value_m == 3.5 and h != vd.EllipsoidalHeightM(3.5)
    with pytest.raises(TypeError, match="value_m"):
        vd.OrthometricHeightM("1")
    with pytest.raises(TypeError, match="geoid_model"):
        vd.OrthometricHeightM(1.0).to_ellipsoidal_height_deg(0.0, 0.0, None)


def test_fifteen_minute_geoid_loading(vd, dac, tmp_path):
    model = vd.TerrainGeoidModel.egm96_fifteen_minute(dac)
    assert (model.label, repr(model), repr(dac)) == (
        "egm96_fifteen_minute", "TerrainGeoidModel.egm96_fifteen_minute()", "Egm96FifteenMinuteGeoid()")
    missing = tmp_path / "WW15MGH.DAC"
    error = raised(vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_path, missing)
    assert str(error).startswith("MissingEgm96Dac: ")
    assert (error.detail.kind, error.detail.path) == ("MissingEgm96Dac", str(missing))
    assert error.detail.remediation.startswith("obtain the public NGA EGM96 15-arcminute WW15MGH.DAC file")
    assert error.detail.details() == {"path": str(missing), "remediation": error.detail.remediation}
    folder = raised(vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_path, tmp_path)
    assert str(folder) == f"Io: {tmp_path} could not be read: Is a directory"
    assert folder.detail.details() == {"path": str(tmp_path), "message": "Is a directory"}
    empty = raised(vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_bytes, b"")
    assert str(empty).startswith("Geoid: geoid grid failed: geoid grid parse error: ")
    assert str(empty).endswith("got 0")
    assert empty.detail.details()["error_kind"] == "Parse"
    with pytest.raises(TypeError, match="data"):
        vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_bytes(bytearray(3))
    with pytest.raises(TypeError, match="geoid"):
        vd.TerrainGeoidModel.egm96_fifteen_minute(None)
    for cls in (vd.TerrainGeoidModel, vd.Egm96FifteenMinuteGeoid, vd.TerrainStoreError, vd.TerrainDatumError):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


def test_registration_order(vd):
    names = vd.__all__
    start = names.index("VerticalDatum")
    assert names[start:start + 15] == [
        "VerticalDatum", "OrthometricHeightM", "EllipsoidalHeightM", "TerrainTileId", "DtedTileListEntry",
        "TerrainStoreTileIndex", "Egm96FifteenMinuteGeoid", "TerrainGeoidModel", "TerrainStoreError",
        "TERRAIN_STORE_NULL_POSTING", "TerrainDatumError", "MmapTerrain", "dted_tree_to_mmap_store",
        "dted_tile_list_to_mmap_store", "write_dted_tree_to_mmap_store"]
    assert vd.TERRAIN_STORE_NULL_POSTING == -32767
