"""Geoid grid loaders: the whitespace text grid, WW15MGH.DAC, PROJ's
egm96_15.gtx and EGM2008 raster windows, with their refusals."""

import math
import struct

import numpy as np
import pytest


def parse_message(reason):
    """The ValueError text of a Parse error: the reason in debug quotes."""
    escaped = reason.replace("\\", "\\\\").replace('"', '\\"')
    return f'Parse {{ reason: "{escaped}" }}'


def raises_value_error(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError
    assert str(info.value) == message


# ------------------------------------------------------------------ text grid


def test_text_grid_with_comments_and_samples_on_their_own_lines(vd):
    text = "0 0 1 1 2 2  # header\r\n1 # sw\n2\r\n3   # nw\n4#ne\n# trailing comment"
    grid = vd.GeoidGrid.from_text(text)
    assert grid.undulation_deg(0, 0) == 1.0
    assert grid.undulation_deg(0, 1) == 2.0
    assert grid.undulation_deg(1, 0) == 3.0
    assert grid.undulation_deg(0.5, 0.5) == 2.5


def test_text_grid_splits_at_any_unicode_white_space(vd):
    grid = vd.GeoidGrid.from_text("0\u00a00\u30001\u20031\t2\x0b2\x0c1\u20282\u00853 4")
    assert grid.undulation_deg(0.5, 0.5) == 2.5


@pytest.mark.parametrize(
    ("text", "reason"),
    [
        ("", "missing header field lat_min"),
        ("0 0 1 1", "missing header field n_lat"),
        ("0 0 1 1 2 # 2 comment hides n_lon", "missing header field n_lon"),
        ("0 x 1 1 2 2", 'header field lon_min is not a number: "x"'),
        ("0 0 0x1 1 2 2", 'header field dlat is not a number: "0x1"'),
        ("0 0 1 1_0 2 2", 'header field dlon is not a number: "1_0"'),
        ('0 0 1 1 "2" 2', 'header field n_lat is not a number: "\\"2\\""'),
        ("0 0 1 1 2.5 2", "n_lat must be a positive integer, got 2.5"),
        ("0 0 1 1 0 2", "n_lat must be a positive integer, got 0"),
        ("0 0 1 1 -3 2", "n_lat must be a positive integer, got -3"),
        ("0 0 1 1 inf 2", "n_lat must be a positive integer, got inf"),
        ("0 0 1 1 NaN 2", "n_lat must be a positive integer, got NaN"),
        ("0 0 1 1 2.5 x", "n_lat must be a positive integer, got 2.5"),
        ("0 0 1 1 2 0.1", "n_lon must be a positive integer, got 0.1"),
        ("0 0 1 1 1e19 1e19", "n_lat * n_lon overflows"),
        ("0 0 1 1 2 2 1 2 1,5 4", 'sample is not a number: "1,5"'),
        ("0 0 1 1 2 2 1 2 3 4 5 six", 'sample is not a number: "six"'),
        # A malformed sample is reported before a bad spacing.
        ("0 0 0 1 1 1 --1", 'sample is not a number: "--1"'),
    ],
)
def test_text_grid_parse_refusals(vd, text, reason):
    raises_value_error(lambda: vd.GeoidGrid.from_text(text), parse_message(reason))


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("0 0 1 1 2 2 1 2 3 4 5", "InvalidDimensions { expected: 4, found: 5 }"),
        ("0 0 1 1 2 2 1 2 3", "InvalidDimensions { expected: 4, found: 3 }"),
        ("0 0 -1 1 1 1 7", 'InvalidSpacing { field: "dlat" }'),
        ("0 0 1 1 2 1 1 nan", "NonFiniteValue { index: 1 }"),
        ("0 0 1 1 1 2 1 1e999", "NonFiniteValue { index: 1 }"),
        # A header alone may claim any number of samples: nothing is reserved for them.
        ("0 0 1 1 4611686018427387904 1", "InvalidDimensions { expected: 4611686018427387904, found: 0 }"),
        ("0 0 1 1 1e30 1 5", "InvalidDimensions { expected: 18446744073709551615, found: 1 }"),
    ],
)
def test_text_grid_construction_refusals(vd, text, message):
    raises_value_error(lambda: vd.GeoidGrid.from_text(text), message)


@pytest.mark.parametrize(
    ("token", "value"),
    [("4e0", 4.0), ("+1.5", 1.5), ("-.5", -0.5), ("2.", 2.0), ("1E-2", 0.01), ("1e-400", 0.0)],
)
def test_text_grid_number_forms(vd, token, value):
    grid = vd.GeoidGrid.from_text(f"0 0 1 1 1 1 {token}")
    assert grid.undulation_deg(0, 0) == value


def test_text_grid_counts_written_as_floats(vd):
    grid = vd.GeoidGrid.from_text("0 0 1 1 4e0 1.0 1 2 3 4")
    assert grid.undulation_deg(3, 0) == 4.0


def test_text_reason_with_control_characters_is_escaped_twice(vd):
    # The reason quotes the token; the debug form quotes the reason again.
    reason = 'sample is not a number: "a\\\\\\"\\u{1}"'
    raises_value_error(lambda: vd.GeoidGrid.from_text('0 0 1 1 2 2 a\\"\x01'), parse_message(reason))


def test_from_text_takes_only_str(vd):
    with pytest.raises(TypeError, match="text"):
        vd.GeoidGrid.from_text(b"0 0 1 1 1 1 1")


# ------------------------------------------------------------------ WW15MGH.DAC


DAC_LENGTH = 2076480


@pytest.fixture(scope="module")
def dac_bytes(fixtures_dir):
    data = (fixtures_dir / "geoid" / "WW15MGH.DAC").read_bytes()
    assert len(data) == DAC_LENGTH
    return data


@pytest.fixture(scope="module")
def dac_grid(vd, dac_bytes):
    return vd.GeoidGrid.from_egm96_dac(dac_bytes)


@pytest.mark.parametrize("length", [0, 10, DAC_LENGTH - 2, DAC_LENGTH + 1])
def test_dac_length_is_exact(vd, length):
    reason = (
        f"EGM96 WW15MGH.DAC must be 2076480 bytes (721 x 1440 big-endian int16), got {length}"
    )
    raises_value_error(lambda: vd.GeoidGrid.from_egm96_dac(bytes(length)), parse_message(reason))


@pytest.mark.parametrize("data", [bytearray(DAC_LENGTH), memoryview(bytes(DAC_LENGTH)), "x"])
def test_dac_takes_only_bytes(vd, data):
    with pytest.raises(TypeError, match="data"):
        vd.GeoidGrid.from_egm96_dac(data)


def test_dac_first_file_word_is_the_north_pole_at_greenwich(vd):
    data = bytearray(DAC_LENGTH)
    data[0:2] = b"\x03\xe8"  # 1000 cm
    data[-2:] = b"\xfc\x18"  # -1000 cm: the south pole at 359.75 east
    grid = vd.GeoidGrid.from_egm96_dac(bytes(data))
    assert grid.undulation_deg(90, 0) == 10.0
    assert grid.undulation_deg(90, 0.25) == 0.0
    assert grid.undulation_deg(-90, 359.75) == -10.0
    assert grid.undulation_deg(-90, -0.125) == -5.0  # between 359.75 and 0


@pytest.mark.parametrize(
    ("lat", "lon", "expected"),
    [
        (90, 0, 13.61),
        (-90, 0, -29.53),
        (45.5, 6.25, 50.62),
        (0, 0, 17.16),
        (0, 30, -9.82),
        (0, 60, -62.75),
        (0, 90, -63.24),
        (0, 120, 58.35),
        (0, 150, 63.33),
        (0, 180, 21.15),
        (0, 210, 12.73),
        (0, 240, -23.15),
        (0, 270, -4.29),
        (0, 300, -12.63),
        (0, 330, 2.16),
    ],
)
def test_dac_fixture_nodes(dac_grid, lat, lon, expected):
    assert dac_grid.undulation_deg(lat, lon) == expected


def test_dac_whole_degree_nodes_equal_the_embedded_table(vd, dac_grid):
    lat, lon = np.meshgrid(np.arange(-90.0, 90.0), np.arange(0.0, 360.0), indexing="ij")
    points = np.column_stack([lat.ravel(), lon.ravel()])
    np.testing.assert_array_equal(dac_grid.undulations_deg(points), vd.egm96_undulations_deg(points))
    # The northern row: both grids interpolate up to it from the row below.
    north = np.column_stack([np.full(360, 90.0), np.arange(0.0, 360.0)])
    np.testing.assert_allclose(dac_grid.undulations_deg(north), 13.61, rtol=0, atol=1e-12)
    np.testing.assert_allclose(vd.egm96_undulations_deg(north), 13.61, rtol=0, atol=1e-12)


def read_f477(fixtures_dir):
    rows = (fixtures_dir / "geoid" / "egm96-f477" / "OUTPUT.DAT").read_text().split("\n")
    return [tuple(float(x) for x in row.split()) for row in rows if row.strip()]


def test_grids_track_the_degree_360_synthesis(vd, dac_grid, fixtures_dir):
    cases = read_f477(fixtures_dir)
    assert len(cases) == 6
    for lat, lon, n in cases:
        assert abs(dac_grid.undulation_deg(lat, lon) - n) < 0.124
        assert abs(vd.egm96_undulation(math.radians(lat), math.radians(lon)) - n) < 1.67


# ------------------------------------------------------------------ egm96_15.gtx


GTX_LENGTH = 4153000


def gtx_header(south=-90.0, west=-180.0, dlat=0.25, dlon=0.25, rows=721, columns=1440):
    return struct.pack(">ddddii", south, west, dlat, dlon, rows, columns)


def gtx_from_dac(dac_bytes):
    """The PROJ layout of the DAC grid: rows from the south, columns from -180."""
    cm = np.frombuffer(dac_bytes, dtype=">i2").reshape(721, 1440)[::-1]
    metres = np.roll(cm / 100.0, 720, axis=1)
    return gtx_header() + metres.astype(">f4").tobytes()


@pytest.fixture(scope="module")
def gtx_bytes(dac_bytes):
    data = gtx_from_dac(dac_bytes)
    assert len(data) == GTX_LENGTH
    return data


def test_gtx_samples_are_the_file_floats_in_grid_order(vd, gtx_bytes, dac_grid):
    grid = vd.GeoidGrid.from_proj_egm96_gtx(gtx_bytes)
    for lat, lon in [(-90, -180), (0, 0), (45.5, 6.25), (89.75, 179.75), (-12.25, -77.5)]:
        expected = float(np.float32(dac_grid.undulation_deg(lat, lon)))
        assert grid.undulation_deg(lat, lon) == expected


@pytest.mark.parametrize(
    ("header", "shown"),
    [
        (gtx_header(west=0.0), "south=-90, west=0, dlat=0.25, dlon=0.25, rows=721, columns=1440"),
        (gtx_header(south=-0.0), "south=-0, west=-180, dlat=0.25, dlon=0.25, rows=721, columns=1440"),
        (gtx_header(dlat=0.1), "south=-90, west=-180, dlat=0.1, dlon=0.25, rows=721, columns=1440"),
        (gtx_header(dlon=math.nan), "south=-90, west=-180, dlat=0.25, dlon=NaN, rows=721, columns=1440"),
        (gtx_header(rows=-721), "south=-90, west=-180, dlat=0.25, dlon=0.25, rows=-721, columns=1440"),
        (gtx_header(columns=1441), "south=-90, west=-180, dlat=0.25, dlon=0.25, rows=721, columns=1441"),
    ],
)
def test_gtx_header_mismatch(vd, header, shown):
    data = header + bytes(GTX_LENGTH - 40)
    reason = f"PROJ egm96_15.gtx header mismatch: {shown}"
    raises_value_error(lambda: vd.GeoidGrid.from_proj_egm96_gtx(data), parse_message(reason))


@pytest.mark.parametrize("length", [40, GTX_LENGTH - 1])
def test_gtx_length_is_exact(vd, length):
    data = gtx_header() + bytes(length - 40)
    reason = f"PROJ egm96_15.gtx must be 4153000 bytes, got {length}"
    raises_value_error(lambda: vd.GeoidGrid.from_proj_egm96_gtx(data), parse_message(reason))


def test_gtx_first_non_finite_sample_is_reported(vd):
    samples = np.zeros(721 * 1440, dtype=">f4")
    samples[1500] = np.inf
    samples[7] = np.nan
    data = gtx_header() + samples.tobytes()
    raises_value_error(lambda: vd.GeoidGrid.from_proj_egm96_gtx(data), "NonFiniteValue { index: 7 }")


# ------------------------------------------------------------------ EGM2008 windows


def records(rows, order="<", markers=None):
    """Fortran sequential records, north row first, with their markers."""
    out = b""
    for k, row in enumerate(rows):
        payload = len(row) * 4
        start, end = markers[k] if markers and k in markers else (payload, payload)
        out += struct.pack(f"{order}I", start) + np.asarray(row, dtype=f"{order}f4").tobytes()
        out += struct.pack(f"{order}I", end)
    return out


@pytest.fixture(scope="module")
def small_window(vd):
    return vd.Egm2008RasterWindow(vd.Egm2008GridSpacing.ONE_MINUTE, 10.0, 20.0, 2, 3)


@pytest.mark.parametrize("order", ["<", ">"])
def test_egm2008_window_loads_in_either_byte_order(vd, small_window, order):
    north, south = [1.5, 2.5, 3.5], [-1.0, -2.0, -3.0]
    data = records([north, south], order)
    assert len(data) == 40
    grid = vd.GeoidGrid.from_egm2008_raster_window(data, small_window)
    step = 1.0 / 60.0
    assert grid.undulation_deg(10.0, 20.0) == -1.0
    assert grid.undulation_deg(10.0 + step, 20.0 + 2 * step) == pytest.approx(3.5, abs=1e-12)
    assert grid.undulation_deg(10.0, 20.0 + step) == pytest.approx(-2.0, abs=1e-9)


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (records([[0, 0, 0], [0, 0, 0]], markers={1: (12, 13)}), "EGM2008 record 1 marker mismatch: start 12, end 13, expected 12"),
        (records([[0, 0, 0], [0, 0, 0]], ">", markers={1: (11, 12)}), "EGM2008 record 1 marker mismatch: start 11, end 12, expected 12"),
        (records([[0, 0, 0], [0, 0, 0]], markers={0: (12, 0)}), "EGM2008 record 0 marker mismatch: start 12, end 0, expected 12"),
        (records([[0, 0, 0], [0, 0, 0]], markers={0: (13, 12)}), "EGM2008 first record marker does not match 12"),
        (bytes(39), "EGM2008 raster window must be 40 bytes (2 x 3 REAL*4 row records), got 39"),
        (bytes(0), "EGM2008 raster window must be 40 bytes (2 x 3 REAL*4 row records), got 0"),
    ],
)
def test_egm2008_framing_refusals(vd, small_window, data, message):
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), parse_message(message))


def test_egm2008_non_finite_index_is_the_grid_position(vd, small_window):
    data = records([[0, 0, 0], [0, math.nan, 0]])
    # The file's second record is the grid's first row.
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), "NonFiniteValue { index: 1 }")
    data = records([[0, 0, math.inf], [0, 0, 0]])
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), "NonFiniteValue { index: 5 }")
    # With one in each record, the first in the file decides.
    data = records([[0, 0, math.inf], [math.nan, 0, 0]])
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), "NonFiniteValue { index: 5 }")
    data = records([[0, math.nan, math.inf], [math.nan, 0, 0]], ">")
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), "NonFiniteValue { index: 4 }")


def test_egm2008_records_are_read_in_file_order(vd, small_window):
    # A non-finite value of record 0 comes before a broken marker of record 1.
    data = records([[math.nan, 0, 0], [0, 0, 0]], markers={1: (12, 99)})
    raises_value_error(lambda: vd.GeoidGrid.from_egm2008_raster_window(data, small_window), "NonFiniteValue { index: 3 }")


def test_egm2008_marker_reading_the_same_in_both_byte_orders(vd):
    window = vd.Egm2008RasterWindow(vd.Egm2008GridSpacing.ONE_MINUTE, 0.0, 0.0, 1, 16448)
    data = records([np.zeros(16448)])
    assert data[:4] == b"\x00\x01\x01\x00"
    raises_value_error(
        lambda: vd.GeoidGrid.from_egm2008_raster_window(data, window),
        parse_message("EGM2008 record marker has ambiguous byte order"),
    )


def test_global_raster_length_is_checked_before_anything_else(vd):
    raises_value_error(
        lambda: vd.GeoidGrid.from_egm2008_raster(bytes(8), vd.Egm2008GridSpacing.TWO_POINT_FIVE_MINUTE),
        parse_message("EGM2008 raster window must be 149368328 bytes (4321 x 8640 REAL*4 row records), got 8"),
    )
    raises_value_error(
        lambda: vd.GeoidGrid.from_egm2008_raster(b"", vd.Egm2008GridSpacing.ONE_MINUTE),
        parse_message("EGM2008 raster window must be 933292808 bytes (10801 x 21600 REAL*4 row records), got 0"),
    )


def test_egm2008_arguments_are_typed(vd, small_window):
    with pytest.raises(TypeError, match="window"):
        vd.GeoidGrid.from_egm2008_raster_window(bytes(40), vd.Egm2008GridSpacing.ONE_MINUTE)
    with pytest.raises(TypeError, match="spacing"):
        vd.GeoidGrid.from_egm2008_raster(bytes(40), 0)
    with pytest.raises(TypeError, match="data"):
        vd.GeoidGrid.from_egm2008_raster_window(bytearray(40), small_window)


# ------------------------------------------------------------------ windows and spacings


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (("ONE_MINUTE", -90.0, 0.0, 0, 5), "InvalidDimensions { expected: 1, found: 0 }"),
        (("ONE_MINUTE", -90.0, 0.0, 5, 0), "InvalidDimensions { expected: 1, found: 0 }"),
        (("ONE_MINUTE", math.nan, 0.0, 1, 1), 'InvalidSpacing { field: "lat_min" }'),
        (("ONE_MINUTE", 0.0, -math.inf, 1, 1), 'InvalidSpacing { field: "lon_min" }'),
        (("ONE_MINUTE", -90.0, 0.0, 10802, 1), parse_message("EGM2008 latitude window [-90, 90.01666666666665] exceeds [-90, 90]")),
        (("ONE_MINUTE", -90.5, 0.0, 1, 1), parse_message("EGM2008 latitude window [-90.5, -90.5] exceeds [-90, 90]")),
        (("TWO_POINT_FIVE_MINUTE", 90.0, 0.0, 2, 1), parse_message("EGM2008 latitude window [90, 90.04166666666667] exceeds [-90, 90]")),
        (("ONE_MINUTE", -90.0, 0.0, 1, 21601), parse_message("EGM2008 longitude span 360.01666666666665 exceeds 360 degrees")),
        (("ONE_MINUTE", 0.0, 0.0, 1, 2**64 - 1), parse_message("EGM2008 longitude span 307445734561825860 exceeds 360 degrees")),
    ],
)
def test_window_refusals(vd, args, message):
    spacing = getattr(vd.Egm2008GridSpacing, args[0])
    raises_value_error(lambda: vd.Egm2008RasterWindow(spacing, *args[1:]), message)


def test_window_accepts_the_edges_and_any_longitude(vd):
    window = vd.Egm2008RasterWindow(vd.Egm2008GridSpacing.ONE_MINUTE, -90.0, -1234.5, 10801, 21600)
    assert (window.n_lat, window.n_lon, window.lon_min_deg) == (10801, 21600, -1234.5)


@pytest.mark.parametrize(
    ("member", "rows", "columns", "text"),
    [
        ("ONE_MINUTE", 10801, 21600, "Egm2008RasterWindow(spacing=ONE_MINUTE, lat_min_deg=-90, lon_min_deg=0, n_lat=10801, n_lon=21600)"),
        ("TWO_POINT_FIVE_MINUTE", 4321, 8640, "Egm2008RasterWindow(spacing=TWO_POINT_FIVE_MINUTE, lat_min_deg=-90, lon_min_deg=0, n_lat=4321, n_lon=8640)"),
    ],
)
def test_global_window(vd, member, rows, columns, text):
    spacing = getattr(vd.Egm2008GridSpacing, member)
    window = vd.Egm2008RasterWindow.global_window(spacing)
    assert (window.lat_min_deg, window.lon_min_deg, window.n_lat, window.n_lon) == (-90.0, 0.0, rows, columns)
    assert window.spacing == spacing and window.spacing is not spacing
    assert repr(window) == text
    assert spacing.global_dimensions == (rows, columns)


def test_window_attributes_are_read_only(vd, small_window):
    with pytest.raises(AttributeError):
        small_window.n_lat = 4
    assert repr(small_window) == (
        "Egm2008RasterWindow(spacing=ONE_MINUTE, lat_min_deg=10, lon_min_deg=20, n_lat=2, n_lon=3)"
    )


@pytest.mark.parametrize(
    ("member", "value", "degrees", "minutes"),
    [("ONE_MINUTE", 0, 0.016666666666666666, 1.0), ("TWO_POINT_FIVE_MINUTE", 1, 0.041666666666666664, 2.5)],
)
def test_spacing_members(vd, member, value, degrees, minutes):
    m = getattr(vd.Egm2008GridSpacing, member)
    assert int(m) == value and m == value and m != value + 1
    assert repr(m) == f"Egm2008GridSpacing.{member}"
    assert m.degrees == degrees and m.arc_minutes == minutes
    assert not hasattr(m, "label")


def test_enumeration_classes(vd):
    spacing, arithmetic = vd.Egm2008GridSpacing, vd.ProjVgridshiftArithmetic
    assert spacing.__doc__ is None
    assert arithmetic.__doc__ == "Floating-point evaluation recipe for PROJ vertical-grid interpolation."
    assert int(arithmetic.SEPARATE_MULTIPLY_ADD) == 0 and int(arithmetic.FUSED_MULTIPLY_ADD) == 1
    assert repr(arithmetic.FUSED_MULTIPLY_ADD) == "ProjVgridshiftArithmetic.FUSED_MULTIPLY_ADD"
    assert not hasattr(arithmetic.FUSED_MULTIPLY_ADD, "label")
    assert spacing.ONE_MINUTE != arithmetic.SEPARATE_MULTIPLY_ADD
    with pytest.raises(TypeError):
        spacing.ONE_MINUTE < spacing.TWO_POINT_FIVE_MINUTE
    with pytest.raises(TypeError):
        hash(arithmetic.SEPARATE_MULTIPLY_ADD)
    with pytest.raises(TypeError, match="No constructor defined for Egm2008GridSpacing"):
        spacing(0)
