import gzip
import math
import pathlib

import numpy as np
import pytest

# ---------------------------------------------------------------- IONEX text


def rec(data, label):
    """One record: data in columns 1-60, the label from column 61."""
    return data.ljust(60) + label


LATS = (87.5, 85.0, 82.5)
LONS = (-180.0, -175.0, -170.0)


def header(version_first=True, extra=(), drop=(), exponent=None, interval=3600, maps=None, dimension=2,
           hgt="   450.0 450.0   0.0"):
    records = [
        ("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE"),
        ("testprog            TEST                2024-01-01", "PGM / RUN BY / DATE"),
        ("  2024     1     1     0     0     0", "EPOCH OF FIRST MAP"),
        ("  2024     1     1     1     0     0", "EPOCH OF LAST MAP"),
        (f"{interval:6d}", "INTERVAL"),
        (f"{maps if maps is not None else 2:6d}", "# OF MAPS IN FILE"),
        ("  COSZ", "MAPPING FUNCTION"),
        ("    10.0", "ELEVATION CUTOFF"),
        ("TEC", "OBSERVABLES USED"),
        ("  6371.0", "BASE RADIUS"),
        (f"{dimension:6d}", "MAP DIMENSION"),
        (hgt, "HGT1 / HGT2 / DHGT"),
        ("    87.5  82.5  -2.5", "LAT1 / LAT2 / DLAT"),
        ("  -180.0-170.0   5.0", "LON1 / LON2 / DLON"),
    ]
    if exponent is not None:
        records.append((f"{exponent:6d}", "EXPONENT"))
    records = [r for r in records if r[1] not in drop]
    if not version_first:
        records = records[1:] + records[:1]
    lines = [rec(d, l) for d, l in records]
    lines += list(extra)
    lines.append(rec("", "END OF HEADER"))
    return lines


def band(lat, lon1=-180.0, lon2=-170.0, dlon=5.0, h=450.0):
    return rec(f"  {lat:6.1f}{lon1:6.1f}{lon2:6.1f}{dlon:6.1f}{h:6.1f}", "LAT/LON1/LON2/DLON/H")


def tec_map(number, hour, values=None, kind="TEC", exponent=None, epoch=True):
    values = values or [[10 * number + r * 3 + c for c in range(3)] for r in range(3)]
    lines = [rec(f"{number:6d}", f"START OF {kind} MAP")]
    if epoch:
        lines.append(rec(f"  2024     1     1{hour:6d}     0     0", "EPOCH OF CURRENT MAP"))
    if exponent is not None:
        lines.append(rec(f"{exponent:6d}", "EXPONENT"))
    for lat, row in zip(LATS, values):
        lines.append(band(lat))
        lines.append("".join(v if isinstance(v, str) else f"{v:5d}" for v in row))
    lines.append(rec(f"{number:6d}", f"END OF {kind} MAP"))
    return lines


def ionex_text(head=None, body=None, eof=True):
    lines = (head if head is not None else header()) + (body if body is not None else tec_map(1, 0) + tec_map(2, 1))
    if eof:
        lines.append(rec("", "END OF FILE"))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- real products


def test_igs_rapid_product(vd, fixtures_dir):
    ionex = vd.load_ionex(fixtures_dir / "ionex" / "igrg3380.10i")
    assert repr(ionex) == "Ionex(epochs=13, lat_nodes=71, lon_nodes=73, exponent=-1)"
    assert ionex.tec_maps.shape == (13, 71, 73) and ionex.tec_maps.dtype == np.float64
    assert ionex.rms_maps.shape == (13, 71, 73) and ionex.has_rms and not ionex.has_height
    assert ionex.height_maps.shape == (0, 0, 0) and ionex.height_mask.shape == (0, 0, 0)
    assert ionex.tec_mask.dtype == np.bool_ and ionex.tec_mask.all()
    assert ionex.lat_nodes_deg[0] == 87.5 and ionex.lat_nodes_deg[-1] == -87.5
    assert ionex.lon_nodes_deg[0] == -180.0 and ionex.lon_nodes_deg[-1] == 180.0
    assert (ionex.dlat_deg, ionex.dlon_deg, ionex.shell_height_km, ionex.base_radius_km) == (-2.5, 5.0, 450.0, 6371.0)
    assert ionex.skipped_records == 1  # the DCB auxiliary block
    epochs = ionex.map_epochs_j2000_s
    assert epochs.dtype == np.int64
    assert epochs[0] == 344692800 and list(np.diff(epochs)) == [7200] * 12  # 2010-12-04 00:00 UTC
    # The first band of the first map reads "   42   41 ..." at exponent -1.
    assert ionex.tec_maps[0, 0, 0] == (1.0 / 10) * 42
    h = ionex.header
    # The date overflows into the run-by columns: the fixed 20-column fields cut it.
    assert (h.program, h.run_by, h.date) == ("tecrms2ionex_2.awk", "GRL/UWM            1", "2/05/10 2312UT")
    assert h.mapping_function_code == "COSZ" and h.interval_s == 7200 and h.maps_in_file == 13
    assert h.station_count == 322 and h.satellite_count == 32
    assert h.descriptions[0] == "Global ionosphere maps for day 338, 2010 ( 4-12-2010)"
    result = vd.load_ionex_with_warnings(fixtures_dir / "ionex" / "igrg2680.20i")
    assert [w.kind for w in result.warnings] == ["MISSING_RECORD"]
    assert result.warnings[0].label == "END OF FILE" and result.warnings[0].line is None


@pytest.mark.parametrize("name, maps", [("CKMG0080.09I.gz", 13), ("CKMG0020.22I.gz", 25)])
def test_code_products_without_rms(vd, fixtures_dir, name, maps):
    data = gzip.decompress((fixtures_dir / "ionex" / name).read_bytes())
    ionex = vd.load_ionex(data)
    assert ionex.tec_maps.shape[0] == maps
    assert not ionex.has_rms and ionex.rms_maps.shape == (0, 0, 0) and ionex.rms_mask.shape == (0, 0, 0)
    assert ionex.shell_height_km == 350.0
    assert ionex.mapping_function == vd.IonexMappingFunction.no_mapping()
    assert ionex.mapping_declaration.kind == "DECLARED"


# (line, column it is cut at, columns of the value named, or the short line
# and its values): a full row line, a band's short last line, and lines that
# lose whole values instead.
CUT_ROWS = [
    (40, 79, "76-80"),
    (44, 44, "41-45"),
    (40, 75, (40, 15)),
    (44, 40, (44, 8)),
]


@pytest.mark.parametrize("line, column, columns", CUT_ROWS)
def test_value_line_cut_inside_a_value(vd, fixtures_dir, line, column, columns):
    lines = gzip.decompress((fixtures_dir / "ionex" / "CKMG0020.22I.gz").read_bytes()).decode().split("\n")
    lines[line - 1] = lines[line - 1][:column]
    with pytest.raises(vd.IonexParseError) as raised:
        vd.Ionex.parse_str("\n".join(lines))
    if isinstance(columns, tuple):
        # A value wholly missing is no cut: the band is short, named at the
        # line that holds fewer values than a full one.
        short, values = columns
        assert str(raised.value) == (f"parse error: IONEX TEC map 1 latitude band 80 at line 39 has 72 "
                                     f"values, expected 73: the data record at line {short} holds {values} values where "
                                     "others hold 16, and LAT/LON1/LON2/DLON/H at line 45 follows")
    else:
        assert str(raised.value) == (f"parse error: IONEX TEC map 1 latitude band 80: data record at line {line} "
                                     f"ends inside its value in columns {columns}")


def without(*numbers):
    """The lines less those at the given 1-based numbers."""
    return lambda lines: [line for k, line in enumerate(lines, 1) if k not in numbers]


# CKMG0020.22I: TEC map 1 opens at line 19 with its epoch at 20; the band of
# 87.5 is line 21 with 16, 16, 16, 16 and 9 values on lines 22-26; map 1
# closes at 447; map 25 runs from 10315 to 10743, END OF FILE is 10744.
# Each refusal names the line where the reader could tell.
DAMAGED_MAPS = [
    # A lost value line leaves a line of 9 values inside the band, where
    # its values went missing; the lost first line is next to the band's.
    ("first row deleted", without(22),
     "IONEX TEC map 1 latitude band 87.5 at line 21 has 57 values, expected 73: the data record at line 25 holds 9 "
     "values where others hold 16, and LAT/LON1/LON2/DLON/H at line 26 follows"),
    ("third row deleted", without(24),
     "IONEX TEC map 1 latitude band 87.5 at line 21 has 57 values, expected 73: the data record at line 25 holds 9 "
     "values where others hold 16, and LAT/LON1/LON2/DLON/H at line 26 follows"),
    ("short last row deleted", without(26),
     "IONEX TEC map 1 latitude band 87.5 at line 21 has 64 values, expected 73: LAT/LON1/LON2/DLON/H at line 26 "
     "follows"),
    ("text cut inside a band", lambda lines: lines[:24],
     "IONEX TEC map 1 latitude band 87.5 at line 21 has 48 values, expected 73: the text ends at line 24"),
    ("epoch deleted", without(20),
     "IONEX TEC map 1 has no EPOCH OF CURRENT MAP (START OF TEC MAP at line 19, END OF TEC MAP at line 446)"),
    ("epoch unreadable", lambda lines: lines[:19] + ["  XXXX" + lines[19][6:]] + lines[20:],
     "IONEX EPOCH OF CURRENT MAP at line 20 is not six whole numbers"),
    ("end of map deleted", without(10743),
     "IONEX TEC map truncated before END OF TEC MAP (map 25 starts at line 10315; END OF FILE at line 10743)"),
    ("text cut inside a map", lambda lines: lines[:10742],
     "IONEX TEC map truncated before END OF TEC MAP (map 25 starts at line 10315; the text ends at line 10742)"),
    ("end of header deleted", without(18),
     "IONEX header has no END OF HEADER record before START OF TEC MAP at line 18"),
]


@pytest.mark.parametrize("name, damage, message", DAMAGED_MAPS, ids=[d[0] for d in DAMAGED_MAPS])
def test_damaged_maps_are_refused_at_their_line(vd, fixtures_dir, name, damage, message):
    lines = gzip.decompress((fixtures_dir / "ionex" / "CKMG0020.22I.gz").read_bytes()).decode().split("\n")
    with pytest.raises(vd.IonexParseError) as raised:
        vd.Ionex.parse_str("\n".join(damage(lines)))
    assert str(raised.value) == "parse error: " + message


def test_sources(vd, fixtures_dir, tmp_path):
    data = ionex_text().encode()
    a, b = vd.load_ionex(data), vd.load_ionex(bytearray(data))
    assert np.array_equal(a.tec_maps, b.tec_maps) and a.header == b.header
    path = tmp_path / "x.24i"
    path.write_bytes(data)
    assert np.array_equal(vd.load_ionex(path).map_epochs_j2000_s, vd.load_ionex(str(path)).map_epochs_j2000_s)
    with pytest.raises(ValueError, match=r"^load_ionex expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_ionex(42)
    with pytest.raises(ValueError, match="^load_ionex_with_warnings expects"):
        vd.load_ionex_with_warnings(4.5)
    with pytest.raises(FileNotFoundError):
        vd.load_ionex(tmp_path / "missing.24i")
    with pytest.raises(vd.IonexParseError, match="^parse error: IONEX header has no END OF HEADER record$"):
        vd.load_ionex(b"")
    with pytest.raises(vd.IonexParseError, match="^parse error: IONEX line 35 is not UTF-8 text: invalid utf-8 "
                                                "sequence of 1 bytes from index 0$"):
        vd.Ionex.parse(data + b"\xff")
    with pytest.raises(vd.IonexParseError, match="^parse error: IONEX line 2 is not UTF-8 text: invalid utf-8 "
                                                "sequence of 2 bytes from index 0$"):
        vd.Ionex.parse(b"x\n\xe2\x82" + data)
    with pytest.raises(TypeError):
        vd.Ionex.parse(data.decode())
    with pytest.raises(TypeError):
        vd.Ionex.parse_str(data)


def test_product_surface(vd):
    ionex = vd.Ionex.parse_str(ionex_text())
    with pytest.raises(TypeError, match="^No constructor defined for Ionex$"):
        vd.Ionex()
    assert ionex.tec_maps[1, 2, 0] == (1.0 / 10) * 26
    assert ionex.exponent == -1 and ionex.tec_valid.all()
    assert ionex.map_epochs_j2000_s.tolist() == [757339200, 757342800]
    ionex.tec_maps[0, 0, 0] = -5.0  # a fresh copy each time
    assert ionex.tec_maps[0, 0, 0] == 1.0
    header = ionex.header
    header.comments = ["changed"]
    assert ionex.header.comments == []
    result = vd.Ionex.parse_with_warnings(ionex_text().encode())
    first, second = result.ionex, result.value
    assert first is not second and first.header == second.header
    assert repr(result) == "IonexParseResult(ionex=Ionex(epochs=2, lat_nodes=3, lon_nodes=3, exponent=-1), warnings_count=0)"
    with pytest.raises(TypeError, match="^No constructor defined for IonexParseResult$"):
        vd.IonexParseResult()


# ---------------------------------------------------------------- values


def test_values_nan_and_missing(vd):
    rows = [[123, "  nan", 9999], [-12, 0, 1], [2, 3, 4]]
    result = vd.Ionex.parse_str_with_warnings(ionex_text(body=tec_map(1, 0, rows)))
    ionex = result.ionex
    cube, mask = ionex.tec_maps, ionex.tec_mask
    assert cube[0, 0, 0] == 0.1 * 123 and cube[0, 1, 0] == 0.1 * -12
    assert math.isnan(cube[0, 0, 1]) and math.isnan(cube[0, 0, 2])
    assert mask[0, 0].tolist() == [True, False, False]
    nan = [w for w in result.warnings if w.kind == "NOT_A_NUMBER_VALUE"]
    assert len(nan) == 1
    w = nan[0]
    assert (w.data_kind, w.map_number, w.lat_deg, w.lon_deg, w.declared_s) == ("TEC", 1, 87.5, -175.0, None)
    assert str(w) == f"IONEX TEC map 1 gives nan at latitude 87.5 longitude -175 (line {w.line}); it reads as non-available"


@pytest.mark.parametrize("exponent, expected", [(-1, 0.7000000000000001), (2, 700.0), (0, 7.0)])
def test_exponent_scale(vd, exponent, expected):
    rows = [[7, 7, 7]] * 3
    ionex = vd.Ionex.parse_str(ionex_text(header(exponent=exponent), tec_map(1, 0, rows)))
    assert ionex.tec_maps[0, 0, 0] == expected


def test_whitespace_fields_and_rms_in_any_order(vd):
    lines = tec_map(1, 0) + tec_map(2, 1)
    # A band record in white-space form, and RMS maps 2 then 1.
    lines[2] = rec("87.5 -180.0 -170.0 5.0 450.0", "LAT/LON1/LON2/DLON/H")
    lines += tec_map(2, 1, kind="RMS") + tec_map(1, 0, kind="RMS", epoch=False)
    ionex = vd.Ionex.parse_str(ionex_text(body=lines))
    assert ionex.rms_maps.shape == (2, 3, 3) and ionex.rms_maps[1, 0, 0] == 0.1 * 20
    assert ionex.rms_maps[0, 0, 0] == 0.1 * 10


# A number wider than its I5 field is read whole, by white space, when the
# line ends short of a whole field; lines of whole fields keep the column
# reading. The writer then states each value read at an exponent I5 holds,
# or refuses it naming the map and the node.
@pytest.mark.parametrize(
    "row, first_row, refusal",
    [
        (["429000000", "    1", "    2"], [0.1 * 429000000, 0.1 * 1, 0.1 * 2], None),
        (["  429000000", "    1", "    2"], [0.1 * 429000000, 0.1 * 1, 0.1 * 2], None),
        (["12345", "-1234", "    7"], [0.1 * 12345, 0.1 * -1234, 0.1 * 7], None),
        (["4290000000", "    7"], [0.1 * 42900, 0.0, 0.1 * 7], None),
        (["429496729", "    1", "    2"], [0.1 * 429496729, 0.1 * 1, 0.1 * 2],
         "invalid input: IONEX TEC map 1 value 42949672.900000006 at latitude 87.5 longitude -180 is not, for any EXPONENT k, "
         "a whole number of 10^k units within I5 other than 9999"),
    ],
    ids=["nine-digits", "nine-digits-indented", "whole-fields", "ten-digits-are-two-fields", "beyond-i5"],
)
def test_values_wider_than_i5(vd, row, first_row, refusal):
    rows = [row, [1, 2, 3], [4, 5, 6]]
    ionex = vd.Ionex.parse_str(ionex_text(body=tec_map(1, 0, rows) + tec_map(2, 1)))
    assert ionex.tec_maps[0, 0].tolist() == first_row
    if refusal is not None:
        with pytest.raises(vd.IonexWriteError) as info:
            ionex.to_ionex_string()
        assert str(info.value) == refusal
        return
    again = vd.Ionex.parse_str(ionex.to_ionex_string())
    assert np.array_equal(again.tec_maps, ionex.tec_maps)


def test_height_maps_and_regional_grid(vd):
    head = [l.replace("  -180.0-170.0   5.0", "    10.0  20.0   5.0") for l in header()]
    body = []
    for lines in (tec_map(1, 0), tec_map(1, 0, kind="HEIGHT")):
        body += [l.replace("-180.0-170.0", "  10.0  20.0") for l in lines]
    ionex = vd.Ionex.parse_str(ionex_text(head, body))
    assert ionex.lon_nodes_deg.tolist() == [10.0, 15.0, 20.0]
    assert ionex.has_height and ionex.height_maps.shape == (1, 3, 3) and ionex.height_mask.all()


# ---------------------------------------------------------------- refusals


def replace_line(lines, label, new):
    return [new if l.endswith(label) else l for l in lines]


REFUSALS = [
    ("file type", lambda: ionex_text(header()[:0] + [rec("     1.0            O", "IONEX VERSION / TYPE")] + header()[1:]),
     "IONEX VERSION / TYPE at line 1 gives file type 'O', not I (ionosphere maps)"),
    ("missing lat", lambda: ionex_text(header(drop=("LAT1 / LAT2 / DLAT",))), "IONEX missing LAT1 / LAT2 / DLAT before END OF HEADER at line 14"),
    # The label written with a blank moved is not the label, but it is where the record stands.
    ("lat label off its blanks", lambda: ionex_text(replace_line(header(), "LAT1 / LAT2 / DLAT",
                                                                 rec("    87.5  82.5  -2.5", "LAT1 / LAT 2/ DLAT"))),
     'IONEX missing LAT1 / LAT2 / DLAT before END OF HEADER at line 15; line 13 gives it as "LAT1 / LAT 2/ DLAT"'),
    ("3-D", lambda: ionex_text(header(dimension=3)),
     "IONEX MAP DIMENSION 3 at line 11 declares 3-D maps (HGT1 / HGT2 / DHGT 450 450 0), which this reader does not "
     "read: it keeps one TEC layer per map"),
    ("two heights", lambda: ionex_text(header(hgt="   200.0 800.0  50.0")),
     "IONEX HGT1 / HGT2 / DHGT 200 800 50 at line 12 defines more than one height, as a MAP DIMENSION 3 product does, which "
     "this reader does not read: it keeps one TEC layer per map"),
    ("repeated interval", lambda: ionex_text(header(extra=[rec("  7200", "INTERVAL")])),
     "IONEX header gives INTERVAL at lines 5 and 15 with different values"),
    ("aux open at header end", lambda: ionex_text(header(extra=[rec("X", "START OF AUX DATA")])),
     "IONEX START OF AUX DATA at line 15 is not closed before END OF HEADER at line 16"),
    ("map numbered 2 first", lambda: ionex_text(body=tec_map(2, 0)),
     "IONEX TEC map at line 16 is numbered 2, but TEC map 1 comes next"),
    ("rms without tec", lambda: ionex_text(body=tec_map(1, 0) + tec_map(2, 1) + tec_map(3, 2, kind="RMS")),
     "IONEX RMS map 3 at line 34 has no TEC map 3"),
    ("hour 24 and a second", lambda: ionex_text(body=[l.replace("     1     0     0     0", "     1    24     0     1")
                                                      for l in tec_map(1, 0)]),
     "IONEX epoch civil datetime is not a valid civil time: 24:00:1 (EPOCH OF CURRENT MAP at line 17)"),
    ("second 60", lambda: ionex_text(body=[l.replace("     1     0     0     0", "     1    23    59    60")
                                           for l in tec_map(1, 0)]),
     "IONEX epoch civil datetime is not a valid civil time: 23:59:60 (EPOCH OF CURRENT MAP at line 17)"),
    ("30 February", lambda: ionex_text(body=[l.replace("  2024     1     1", "  2024     2    30") for l in tec_map(1, 0)]),
     "IONEX epoch civil datetime is not a valid civil date: 2024-02-30 (EPOCH OF CURRENT MAP at line 17)"),
    ("empty field", lambda: ionex_text(body=tec_map(1, 0, [["  123", "     ", "    4"], [1, 2, 3], [1, 2, 3]])),
     "IONEX TEC map 1 latitude band 87.5: data record at line 19 has an empty field"),
    ("band cut short", lambda: ionex_text(body=tec_map(1, 0, [[1, 2], [1, 2, 3], [1, 2, 3]])[:-1][:6]
                                          + [rec("     1", "END OF TEC MAP")]),
     "IONEX TEC map 1 latitude band 87.5 at line 18 has 2 values, expected 3: LAT/LON1/LON2/DLON/H at line 20 follows"),
    ("too many", lambda: ionex_text(body=tec_map(1, 0, [[1, 2, 3, 4], [1, 2, 3], [1, 2, 3]])),
     "IONEX TEC map 1 latitude band 87.5 has more than 3 values (data record at line 19)"),
    # A record one too many in a band of several: any of them may be the
    # extra one, so the band's records are named.
    ("record too many", lambda: ionex_text(body=tec_map(1, 0, [["    1\n    2\n    3    4"], [1, 2, 3], [1, 2, 3]])),
     "IONEX TEC map 1 latitude band 87.5 has more than 3 values (data record at line 21; the band's data records "
     "are lines 19-21)"),
    ("not integers", lambda: ionex_text(body=tec_map(1, 0, [["  1.5", 2, 3], [1, 2, 3], [1, 2, 3]])),
     "IONEX TEC map 1 latitude band 87.5: data record at line 19 is not integer values"),
    ("no epoch", lambda: ionex_text(body=tec_map(1, 0, epoch=False)), 
     "IONEX TEC map 1 has no EPOCH OF CURRENT MAP (START OF TEC MAP at line 16, END OF TEC MAP at line 23)"),
    ("stray data", lambda: ionex_text(body=tec_map(1, 0) + ["   10   20   30"]),
     "IONEX data record at line 25 is outside a LAT/LON1/LON2/DLON/H block"),
    ("missing band", lambda: ionex_text(body=tec_map(1, 0)[:4] + tec_map(1, 0)[6:]),
     "IONEX TEC map 1 has no LAT/LON1/LON2/DLON/H band for latitude 85 (END OF TEC MAP at line 22)"),
    ("twice", lambda: ionex_text(body=[l.replace("   85.0", "   87.5") for l in tec_map(1, 0)]),
     "IONEX TEC map 1 gives latitude 87.5 longitude -180 twice (band at line 20)"),
    ("not a node", lambda: ionex_text(body=[l.replace("   85.0", "   86.0") for l in tec_map(1, 0)]),
     "IONEX TEC map 1: band at line 20 has latitude 86, which is not a node of LAT1 / LAT2 / DLAT"),
    ("truncated", lambda: ionex_text(body=tec_map(1, 0)[:-1]),
     "IONEX TEC map truncated before END OF TEC MAP (map 1 starts at line 16; END OF FILE at line 24)"),
    ("epoch twice", lambda: ionex_text(body=tec_map(1, 0)[:2] + tec_map(1, 0)[1:]),
     "IONEX TEC map 1 gives a second EPOCH OF CURRENT MAP at line 18 (the first at line 17)"),
    ("rms map twice", lambda: ionex_text(body=tec_map(1, 0) + tec_map(1, 0, kind="RMS") * 2),
     "IONEX RMS map 1 appears again at line 34 (first at line 25)"),
    ("no maps", lambda: ionex_text(body=[]), "IONEX has no TEC maps (the text ends at line 16)"),
    ("epochs out of order", lambda: ionex_text(body=tec_map(1, 1) + tec_map(2, 0)),
     "IONEX map epochs must be strictly increasing (EPOCH OF CURRENT MAP at line 17, then at line 26)"),
    ("rms epoch", lambda: ionex_text(body=tec_map(1, 0) + tec_map(1, 5, kind="RMS")),
     "IONEX RMS map 1 gives epoch 2024-01-01 05:00:00 at line 26, but TEC map 1 is at 2024-01-01 00:00:00"),
]


@pytest.mark.parametrize("name, make, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(vd, name, make, message):
    with pytest.raises(vd.IonexParseError) as info:
        vd.Ionex.parse_str(make())
    assert str(info.value) == "parse error: " + message
    assert isinstance(info.value, vd.ParseError)


@pytest.mark.parametrize("data, readable", [("     1", True), ("1", True), ("  1  2", False), ("   1     7", False)])
def test_map_number_fields(vd, data, readable):
    body = tec_map(1, 0)
    body[0] = rec(data, "START OF TEC MAP")
    if readable:
        assert vd.Ionex.parse_str(ionex_text(body=body)).tec_maps.shape == (1, 3, 3)
    else:
        with pytest.raises(vd.IonexParseError, match="^parse error: IONEX START OF TEC MAP at line 16 has no readable "
                                                     "map number$"):
            vd.Ionex.parse_str(ionex_text(body=body))


def test_hour_24_is_the_next_midnight(vd):
    body = [l.replace("     1     0     0     0", "     1    24     0     0") for l in tec_map(1, 0)]
    assert vd.Ionex.parse_str(ionex_text(body=body)).map_epochs_j2000_s.tolist() == [757339200 + 86400]


def test_huge_declared_grid_is_refused_without_allocating_it(vd):
    axis = "0 312.453125 0.03125"  # 10,000 nodes on each axis
    head = [rec(axis, l[60:]) if l.endswith(("LAT1 / LAT2 / DLAT", "LON1 / LON2 / DLON")) else l for l in header()]
    body = [rec("     1", "START OF TEC MAP"), rec("  2024     1     1     0     0     0", "EPOCH OF CURRENT MAP")]
    body += [rec("0 0 0.09375 0.03125 450", "LAT/LON1/LON2/DLON/H"), "    1    2    3    4",
             rec("     1", "END OF TEC MAP")]
    text = ionex_text(head, body)
    assert len(text) < 2000
    with pytest.raises(vd.IonexParseError, match=r"gives no value for latitude 0 longitude 0.125 \(END OF TEC MAP at line 20\)$"):
        vd.Ionex.parse_str(text)


# ---------------------------------------------------------------- warnings


def warnings_of(vd, text):
    return vd.Ionex.parse_str_with_warnings(text).warnings


def test_header_derived_warnings_in_order(vd):
    head = header(version_first=False, drop=("OBSERVABLES USED",), interval=7200, maps=5)
    body = tec_map(1, 0) + tec_map(2, 2) + tec_map(3, 5)
    ws = warnings_of(vd, ionex_text(head, body, eof=False))
    assert [w.kind for w in ws] == ["VERSION_RECORD_NOT_FIRST", "MISSING_RECORD", "EPOCH_MISMATCH",
                                    "MAP_COUNT_MISMATCH", "INTERVAL_MISMATCH", "MISSING_RECORD"]
    assert ws[0].line == 13 and str(ws[0]) == "IONEX VERSION / TYPE at line 13 is not the first record"
    assert ws[1].label == "OBSERVABLES USED" and ws[1].line is None
    mismatch = ws[2]
    assert mismatch.label == "EPOCH OF LAST MAP"
    assert mismatch.declared == mismatch.declared_epoch and mismatch.declared is not mismatch.declared_epoch
    assert mismatch.declared.j2000_seconds == 757342800 and mismatch.maps.j2000_seconds == 757357200
    assert mismatch.maps.scale == "UTC" and mismatch.maps.nanos is None
    assert repr(mismatch.declared) == "IonexDiagnosticEpoch(scale='UTC', jd_whole=2460310, fraction=0.5416666666666666)"
    assert str(mismatch).startswith("IONEX EPOCH OF LAST MAP at line 3 names Instant { scale: Utc, repr: JulianDate("
                                    "JulianDateSplit { jd_whole: 2460310.0, fraction: 0.5416666666666666 }) }")
    assert (ws[3].declared_count, ws[3].tec_maps, ws[3].all_maps) == (5, 3, 3)
    assert (ws[4].map_number, ws[4].spacing_s, ws[4].declared_s) == (3, 10800, 7200)
    assert str(ws[4]) == "IONEX INTERVAL at line 4 gives 7200 s, but TEC map 3 follows the one before it by 10800 s"
    # Named at the last line, where a file cut at a line end stops.
    assert ws[5].label == "END OF FILE" and str(ws[5]) == "IONEX has no END OF FILE record; the text ends at line 41"
    assert repr(ws[5]) == ("IonexWarning(kind='MISSING_RECORD', message='IONEX has no END OF FILE record; the text ends "
                           "at line 41')")
    with pytest.raises(TypeError, match="^No constructor defined for IonexWarning$"):
        vd.IonexWarning()


@pytest.mark.parametrize("maps", [2, 4])
def test_map_count_matching_tec_or_all_maps(vd, maps):
    body = tec_map(1, 0) + tec_map(2, 1) + tec_map(1, 0, kind="RMS") + tec_map(2, 1, kind="RMS")
    assert warnings_of(vd, ionex_text(header(maps=maps), body)) == []


def test_carried_exponent(vd):
    body = tec_map(1, 0, exponent=-2) + tec_map(2, 1)
    ws = warnings_of(vd, ionex_text(body=body))
    assert [w.kind for w in ws] == ["EXPONENT_CARRIED_INTO_MAP"]
    w = ws[0]
    assert (w.data_kind, w.map_number, w.exponent, w.set_by_line) == ("TEC", 2, -2, 16)
    assert str(w) == ("IONEX TEC map 2 gives no EXPONENT before its band at line 28, so it reads at the EXPONENT -2 "
                      "the map at line 16 set, which remains valid until another record changes it")
    # An EXPONENT record between the maps restores the scale and the warning goes.
    between = tec_map(1, 0, exponent=-2) + [rec("    -1", "EXPONENT")] + tec_map(2, 1)
    assert warnings_of(vd, ionex_text(body=between)) == []


def test_auxiliary_blocks_and_text_after_end_of_file_are_skipped(vd):
    aux = [rec("DCB", "START OF AUX DATA"), rec("   G01     2.005", "PRN / BIAS / RMS"), rec("DCB", "END OF AUX DATA")]
    text = ionex_text(body=tec_map(1, 0) + aux + tec_map(2, 1)) + "trailing text\n\n   12   13\n"
    result = vd.Ionex.parse_str_with_warnings(text)
    assert result.ionex.skipped_records == 3 and result.warnings == []
    unclosed = ionex_text(body=tec_map(1, 0) + aux[:2] + tec_map(2, 1))
    with pytest.raises(vd.IonexParseError, match="^parse error: IONEX START OF AUX DATA at line 25 is not closed "
                                                 "before START OF TEC MAP at line 27$"):
        vd.Ionex.parse_str(unclosed)


def test_unreadable_records_are_skipped(vd):
    head = replace_line(header(), "INTERVAL", rec("    -5", "INTERVAL"))
    head = head[:2] + [rec("whatever", "SOME RECORD")] + head[2:]
    result = vd.Ionex.parse_str_with_warnings(ionex_text(head))
    assert result.ionex.skipped_records == 2 and result.warnings == []
    assert result.ionex.header.interval_s == 0
    float_interval = replace_line(header(), "INTERVAL", rec("3600.0", "INTERVAL"))
    assert vd.Ionex.parse_str(ionex_text(float_interval)).header.interval_s == 3600


# ---------------------------------------------------------------- header and mapping classes


def test_header_defaults_and_repr(vd):
    h = vd.IonexHeader()
    assert (h.version, h.satellite_system, h.descriptions, h.interval_s, h.elevation_cutoff_deg) == (1.0, "", [], 0, 0.0)
    assert h.station_count is None and h.mapping_function is None and h.mapping_function_code is None
    assert h.mapping_declaration.is_absent
    assert repr(h) == "IonexHeader(version=1, satellite_system='', mapping_function=None, interval_s=0)"
    c = vd.IonexHeader(mapping_function="COSZ", version=1.1, interval_s=900)
    assert c.mapping_function_code == "COSZ"
    assert repr(c) == 'IonexHeader(version=1.1, satellite_system=\'\', mapping_function=Some("COSZ"), interval_s=900)'
    assert vd.IonexHeader(mapping_function="cosz").mapping_function.kind == "OTHER"
    assert vd.IonexHeader(mapping_function=" COSZ").mapping_function_code == " COSZ"
    assert vd.IonexHeader(descriptions=("a", "b")).descriptions == ["a", "b"]
    assert vd.IonexHeader(satellite_system=None).satellite_system == ""


def test_header_setters_and_refusals(vd):
    h = vd.IonexHeader(maps_in_file=4)
    with pytest.raises(TypeError):
        vd.IonexHeader(descriptions="abc")
    with pytest.raises(TypeError):
        h.satellite_system = None
    with pytest.raises(OverflowError):
        h.maps_in_file = -1
    assert h.maps_in_file == 4
    h.maps_in_file = None
    assert h.maps_in_file is None
    with pytest.raises(ValueError, match="^expected IonexMappingFunction or str$"):
        h.mapping_function = 3
    h.mapping_function = vd.IonexMappingFunction.q_factor()
    assert h.mapping_declaration.code == "QFAC"
    h.mapping_function = None
    assert h.mapping_declaration.is_absent and h.mapping_function_code is None
    h.version = float("nan")
    assert h != h
    with pytest.raises(AttributeError):
        del h.version
    a, b = vd.IonexHeader(comments=["x"]), vd.IonexHeader(comments=["x"])
    assert a == b
    b.comments = ["y"]
    assert a != b
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(OverflowError):
        vd.IonexHeader(interval_s=2**32)


def test_mapping_function_classes(vd):
    F = vd.IonexMappingFunction
    assert F("COSZ") == F.cos_z() and F("COSZ") != F.other("COSZ")
    assert F("cosz").kind == "OTHER" and F("cosz").code == "cosz"
    assert repr(F.q_factor()) == "IonexMappingFunction(code='QFAC', kind='QFAC')"
    assert (F.no_mapping().code, F.no_mapping().kind) == ("NONE", "NONE")
    d = vd.Ionex.parse_str(ionex_text()).mapping_declaration
    assert (d.kind, d.is_declared, d.code, d.function) == ("DECLARED", True, "COSZ", F.cos_z())
    assert repr(d) == "IonexMappingDeclaration.Declared(code='COSZ')"
    absent = vd.IonexHeader().mapping_declaration
    assert repr(absent) == "IonexMappingDeclaration.Absent" and absent == vd.IonexHeader().mapping_declaration
    assert absent != d
    for cls in ("IonexMappingDeclaration", "IonexDiagnosticEpoch", "IonexEpochErrorDetail"):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls}$"):
            getattr(vd, cls)()


def test_registration_order(vd):
    # IonexSelection belongs to the staleness module.
    names = [n for n in vd.__all__ if n.startswith(("Ionex", "load_ionex", "ionex_slant"))
             and (not n.endswith("Error") or n == "IonexCoverageError") and n != "IonexSelection"]
    assert names == ["IonexMappingFunction", "IonexMappingDeclaration", "IonexAssumedMapping", "IonexCoveragePolicy",
                     "IonexMissingNodePolicy", "IonexMappingPolicy", "IonexSlantPolicy", "IonexCoverageError",
                     "IonexMissingNodes", "IonexNodeGap", "IonexSlantDelayStatus", "IonexSlantDelayEvaluation",
                     "IonexSlantRequest", "IonexInstantSlantRequest", "IonexSlantRefusal", "IonexEpochErrorDetail",
                     "IonexSlantBatchResult", "IonexDiagnosticEpoch", "IonexWarning", "IonexParseResult",
                     "IonexHeader", "Ionex", "load_ionex", "load_ionex_with_warnings", "ionex_slant_delay",
                     "ionex_slant_delay_with_policy", "ionex_slant_delay_results", "ionex_slant_delay_at_instant",
                     "ionex_slant_delay_at_instant_with_policy", "ionex_slant_delay_results_at_instants"]
    assert vd.load_ionex.__text_signature__ == "(source)"
    assert vd.Ionex.parse_str_with_warnings.__text_signature__ == "(text)"
