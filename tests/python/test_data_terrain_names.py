"""Terrain tile names, the SRTM1 to DTED conversion and space-weather names."""

import struct

import pytest

HGT_BYTES = 3601 * 3601 * 2
DTED_BYTES = 25981042


def catalog_detail(vd, call, *args):
    with pytest.raises(ValueError) as info:
        getattr(vd, call)(*args)
    return info.value.detail


@pytest.mark.parametrize(
    "call, args, result",
    [
        ("data_skadi_band", (45,), "N45"),
        ("data_skadi_band", (-7,), "S07"),
        ("data_skadi_band", (0,), "N00"),
        ("data_skadi_band", (-90,), "S90"),
        ("data_skadi_tile_id", (45, -122), "N45W122"),
        ("data_skadi_tile_id", (0, 0), "N00E000"),
        ("data_skadi_tile_id", (0, -1), "N00W001"),
        ("data_skadi_tile_id", (-1, 0), "S01E000"),
        ("data_dted_tile_filename", (45, -122), "n45_w122_1arc_v3.dt2"),
        ("data_dted_block_dir", (45, -122), "n40_w120"),
        ("data_dted_block_dir", (-7, 3), "s00_e000"),
        ("data_dted_block_dir", (-15, -75), "s10_w070"),
        ("data_dted_cache_relpath", (45, -122), "n40_w120/n45_w122_1arc_v3.dt2"),
        ("data_terrain_tile_index", (90.0, 180.0), (89, 179)),
        ("data_terrain_tile_index", (-0.5, -0.5), (-1, -1)),
        ("data_terrain_tile_index", (-90, -180), (-90, -180)),
        ("data_terrain_tile_index", (45.0, -121.0), (45, -121)),
        ("data_parse_skadi_tile_id", ("N45W122",), (45, -122)),
        ("data_parse_skadi_tile_id", ("S90W180",), (-90, -180)),
        ("data_parse_skadi_tile_id", ("N89E179",), (89, 179)),
    ],
)
def test_tile_names(vd, call, args, result):
    assert getattr(vd, call)(*args) == result


def test_skadi_archive_url(vd):
    entry = vd.data_skadi_source_entry()
    scheme, host, compression, base = entry
    assert (scheme, compression) == ("https", "gzip") and host in base and host in vd.data_allowed_hosts()
    assert vd.data_skadi_archive_url(45, -122) == base + "/skadi/N45/N45W122.hgt.gz"


@pytest.mark.parametrize("lat, lon", [(-90, -180), (-1, 0), (0, -1), (37, 140), (89, 179)])
def test_parser_reads_back_every_id(vd, lat, lon):
    assert vd.data_parse_skadi_tile_id(vd.data_skadi_tile_id(lat, lon)) == (lat, lon)


@pytest.mark.parametrize(
    "call, args, kind, fields",
    [
        ("data_skadi_band", (90,), "invalid_tile_index", {"lat_index": 90, "lon_index": 0}),
        ("data_skadi_tile_id", (0, 180), "invalid_tile_index", {"lat_index": 0, "lon_index": 180}),
        ("data_skadi_archive_url", (-91, 500), "invalid_tile_index", {"lat_index": -91, "lon_index": 0}),
        ("data_skadi_archive_url", (10, -181), "invalid_tile_index", {"lat_index": 10, "lon_index": -181}),
        ("data_dted_block_dir", (-2**31, 0), "invalid_tile_index", {"lat_index": -2**31, "lon_index": 0}),
        ("data_dted_cache_relpath", (2**31 - 1, 2**31 - 1), "invalid_tile_index",
         {"lat_index": 2**31 - 1, "lon_index": 2**31 - 1}),
        ("data_parse_skadi_tile_id", ("n45w122",), "invalid_tile_id", {"value": "n45w122"}),
        ("data_parse_skadi_tile_id", ("N45W12",), "invalid_tile_id", {"value": "N45W12"}),
        ("data_parse_skadi_tile_id", ("N45W1222",), "invalid_tile_id", {"value": "N45W1222"}),
        ("data_parse_skadi_tile_id", ("S00E010",), "invalid_tile_id", {"value": "S00E010"}),
        ("data_parse_skadi_tile_id", ("N10W000",), "invalid_tile_id", {"value": "N10W000"}),
        ("data_parse_skadi_tile_id", ("N4５W122",), "invalid_tile_id", {"value": "N4５W122"}),
        ("data_parse_skadi_tile_id", ("N90E000",), "invalid_tile_index", {"lat_index": 90, "lon_index": 0}),
        ("data_parse_skadi_tile_id", ("N00E180",), "invalid_tile_index", {"lat_index": 0, "lon_index": 180}),
        ("data_space_weather_filename", ("SW_ALL",), "unknown_product_type", {"value": "SW_ALL"}),
        ("data_space_weather_archive_url", (" sw_all",), "unknown_product_type", {"value": " sw_all"}),
    ],
)
def test_refusals(vd, call, args, kind, fields):
    detail = catalog_detail(vd, call, *args)
    assert detail["kind"] == kind
    assert {k: v for k, v in detail.items() if k not in ("family", "kind", "message")} == fields


@pytest.mark.parametrize(
    "lat, lon, text",
    [
        (float("nan"), 0.0, "lat=NaN lon=0"),
        (90.5, 0.0, "lat=90.5 lon=0"),
        (0.0, -180.25, "lat=0 lon=-180.25"),
        (0.0, float("inf"), "lat=0 lon=inf"),
    ],
)
def test_invalid_coordinates(vd, lat, lon, text):
    detail = catalog_detail(vd, "data_terrain_tile_index", lat, lon)
    assert detail["kind"] == "invalid_coordinate"
    assert detail["lat_deg_bits"] == struct.unpack("<Q", struct.pack("<d", lat))[0]
    assert detail["lon_deg_bits"] == struct.unpack("<Q", struct.pack("<d", lon))[0]
    assert detail["message"].startswith("invalid terrain coordinate ")


def test_space_weather_names(vd, fixtures_dir):
    scheme, host, compression, base = vd.data_space_weather_source_entry()
    assert (scheme, compression) == ("https", "none") and host in vd.data_allowed_hosts()
    assert vd.data_space_weather_filename("sw_all") == "SW-All.csv"
    assert vd.data_space_weather_filename("sw_last5") == "SW-Last5Years.csv"
    assert vd.data_space_weather_archive_url("sw_last5") == base + "/SW-Last5Years.csv"
    relpath = vd.data_space_weather_cache_relpath("sw_all")
    assert relpath == "space-weather/SW-All.csv"
    assert (fixtures_dir / relpath).is_file()


def synthetic_hgt():
    samples = bytearray(HGT_BYTES)
    samples[0:2] = struct.pack(">h", 1234)  # north-west corner
    south = 3600 * 3601 * 2
    samples[south + 4 : south + 6] = struct.pack(">h", -32768)  # column 2, void
    samples[south - 3601 * 2 + 4 : south - 3601 * 2 + 6] = struct.pack(">h", -1)
    return bytes(samples)


def test_hgt_to_dted_layout_matches_a_real_tile(vd, fixtures_dir):
    real = (fixtures_dir / "dted" / "n00_e006_3arc_v2.dt1").read_bytes()
    out = vd.data_hgt_to_dted(0, 6, synthetic_hgt())
    assert len(out) == DTED_BYTES
    # The UHL fields sit where a published tile has them.
    assert out[0:4] == real[0:4] == b"UHL1"
    assert out[4:12] == real[4:12] == b"0060000E"
    assert out[12:20] == real[12:20] == b"0000000N"
    assert out[47:55] == b"36013601" and real[47:55] == b"12011201"
    assert set(out[20:47]) == {0x20} and set(out[55:3428]) == {0x20}
    record = lambda i: out[3428 + 7214 * i : 3428 + 7214 * (i + 1)]
    first, third = record(0), record(2)
    assert first[0] == 0xAA and third[1:8] == bytes([0, 0, 2, 0, 2, 0, 0])
    assert first[8 + 2 * 3600 : 8 + 2 * 3601] == struct.pack(">H", 1234)
    assert third[8:12] == b"\xff\xff\x80\x01"
    assert struct.unpack(">I", third[-4:])[0] == sum(third[:-4])
    assert struct.unpack(">I", record(3600)[-4:])[0] == 170 + (3600 >> 8) * 2 + (3600 & 0xFF) * 2


def test_hgt_to_dted_south_west(vd):
    out = vd.data_hgt_to_dted(-15, -75, bytes(HGT_BYTES))
    assert out[4:20] == b"0750000W0150000S"


@pytest.mark.parametrize(
    "lat, lon, size, message",
    [
        (0, 0, HGT_BYTES - 1, "invalid SRTM1 HGT length: expected 25934402, got 25934401"),
        (0, 0, 0, "invalid SRTM1 HGT length: expected 25934402, got 0"),
        (90, 0, HGT_BYTES - 1, "invalid terrain tile index lat=90 lon=0"),
        (0, -181, HGT_BYTES, "invalid terrain tile index lat=0 lon=-181"),
    ],
)
def test_hgt_refusals(vd, lat, lon, size, message):
    with pytest.raises(ValueError) as info:
        vd.data_hgt_to_dted(lat, lon, bytes(size))
    assert str(info.value) == message
    assert type(info.value) is ValueError and not hasattr(info.value, "detail")


@pytest.mark.parametrize(
    "args, error",
    [((0, 0, bytearray(10)), TypeError), ((2**31, 0, b""), OverflowError), ((0, "0", b""), TypeError)],
)
def test_hgt_argument_refusals(vd, args, error):
    with pytest.raises(error, match="argument '"):
        vd.data_hgt_to_dted(*args)
