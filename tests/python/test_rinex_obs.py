"""RINEX observation files from Python: reading functions and text sources,
the product, header, epoch, value and timeline classes, and real files."""

import gzip
import math
import os
import pathlib
import random
import re

import numpy as np
import pytest



def hl(content, label):
    return content[:60].ljust(60) + label


def rinex3(codes, body, extra=(), version="3.04"):
    lines = [hl(f"{version:>9}           OBSERVATION DATA    M", "RINEX VERSION / TYPE")]
    lines.append(hl("G  " + f"{len(codes):3d}" + "".join(" " + c for c in codes), "SYS / # / OBS TYPES"))
    lines += list(extra)
    lines.append(hl("", "END OF HEADER"))
    lines += list(body)
    return "\n".join(lines) + "\n"


def field(value, lli=" ", ssi=" "):
    return f"{value:>14}{lli}{ssi}"


@pytest.fixture(scope="module")
def obs_dir(fixtures_dir):
    return fixtures_dir / "rinex-obs"


# ------------------------------------------------------------------ sources


def test_load_takes_bytes_bytearray_and_paths_alike(vd, obs_dir):
    path = obs_dir / "demo.10o"
    text = path.read_text()
    expected = vd.parse_rinex_obs(text)
    for source in (str(path), path, path.read_bytes(), bytearray(path.read_bytes())):
        got = vd.load_rinex_obs(source)
        assert got.epochs == expected.epochs
        assert got.epoch_count == 2


def test_load_refuses_a_str_holding_the_file_as_no_path(vd, obs_dir):
    with pytest.raises(ValueError, match="is not a path"):
        vd.load_rinex_obs((obs_dir / "demo.10o").read_text())


@pytest.mark.parametrize("source", [memoryview(b"abc"), 3, None, [b"x"]])
def test_load_refuses_other_sources(vd, source):
    with pytest.raises(ValueError, match=r"^load_rinex_obs expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_rinex_obs(source)


@pytest.mark.parametrize(
    "data, reason",
    [
        (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
        (b"abc\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 3"),
        (b"\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 0"),
    ],
)
def test_bytes_that_are_not_utf8(vd, data, reason):
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.load_rinex_obs(data)
    assert str(info.value).endswith(f"RINEX OBS line 1 is not UTF-8 text: {reason}")
    with pytest.raises(vd.RinexObsParseError):
        vd.load_rinex_obs(bytearray(data))


def test_path_content_not_utf8_is_a_parse_error(vd, tmp_path):
    path = tmp_path / "bad.obs"
    path.write_bytes(b"\xff")
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.load_rinex_obs(path)
    assert str(info.value).endswith("RINEX OBS line 1 is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0")
    with pytest.raises(FileNotFoundError):
        vd.load_rinex_obs(tmp_path / "missing.obs")


def test_parse_takes_text_only(vd):
    with pytest.raises(TypeError):
        vd.parse_rinex_obs(b"text")
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.parse_rinex_obs("")
    assert str(info.value) == "parse error: RINEX OBS header has no END OF HEADER"
    assert vd.parse_rinex_obs(text=rinex3(["C1C"], [])).epoch_count == 0


def test_registration_order_and_constant(vd):
    names = list(vd.__all__)
    order = ["GnssSystem", "ObsEpochTime", "ObsScaleFactor", "ObsLeapSeconds", "GlonassBiasResult", "ObsPhaseShift",
             "ObsHeader", "ObsValue", "ObsEpoch", "ObsHeaderTimeline", "RinexObs", "parse_rinex_obs",
             "load_rinex_obs", "CYCLE_SLIP_FLAG"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)
    assert vd.CYCLE_SLIP_FLAG == 6 and type(vd.CYCLE_SLIP_FLAG) is int
    assert vd.parse_rinex_obs.__text_signature__ == "(text)"
    assert vd.load_rinex_obs.__text_signature__ == "(source)"
    assert vd.RinexObs.header_at.__text_signature__ == "($self, epoch_index)"


@pytest.mark.parametrize("name", ["RinexObs", "ObsHeader", "ObsEpoch", "ObsEpochTime", "ObsValue",
                                  "ObsHeaderTimeline", "ObsPhaseShift", "ObsScaleFactor", "ObsLeapSeconds",
                                  "GlonassBiasResult"])
def test_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


# ------------------------------------------------------------------ real files


def test_rinex2_events_cycle_slips_and_timeline(vd, obs_dir):
    obs = vd.load_rinex_obs(obs_dir / "mixed211.05o")
    flags = [e.flag for e in obs.epochs]
    assert flags == [0, 4, 0, 2, 0, 3, 0, 5, 4, 0, 4, 6, 4, 0, 4]
    untimed = obs.epoch(5)
    assert untimed.epoch is None and untimed.sats == {} and len(untimed.special_records) == 4
    assert "epoch=None" in repr(untimed)
    slips = obs.epoch(11)
    assert slips.flag == vd.CYCLE_SLIP_FLAG
    assert slips.sats == {} and slips.satellite_count == 0
    assert slips.cycle_slip_count == len(slips.cycle_slips) > 0
    assert slips.cycle_slip_satellites == sorted(slips.cycle_slip_satellites, key=lambda t: ("GRECJIS".index(t[0]), t))
    timeline = obs.header_timeline()
    assert len(timeline) == timeline.segment_count == 2
    assert timeline.segment_index(4) == 0 and timeline.segment_index(5) == 1
    assert [i for i, _ in timeline.segments()] == [0, 5]
    assert obs.header_at(5).marker_number == timeline.at(5).marker_number == "9080.1.34"
    assert obs.header_at(4).marker_number == obs.header.marker_number
    assert timeline.at(10**6).marker_number == "9080.1.34"
    assert obs.header.version == 2.1
    assert obs.header.systems == [vd.GnssSystem.GPS, vd.GnssSystem.GLONASS, vd.GnssSystem.GALILEO]


def test_rinex3_gzip_file(vd, obs_dir):
    text = gzip.decompress((obs_dir / "gps.23O.gz").read_bytes()).decode()
    obs = vd.parse_rinex_obs(text)
    assert obs.header.version == 3.02
    assert obs.epoch_count == 216
    assert obs.header.systems == [vd.GnssSystem.GPS]
    assert obs.header.program == "GNSS-SDR"
    assert obs.obs_codes(vd.GnssSystem.GPS) == obs.header.obs_codes(vd.GnssSystem.GPS)


def test_old_version_field_and_phase_shifts(vd, obs_dir):
    kosg = vd.load_rinex_obs(obs_dir / "KOSG0010.95O")
    assert kosg.header.version == 2.0
    assert repr(kosg).startswith("RinexObs(version=2, epoch_count=3")
    ccj = vd.load_rinex_obs(obs_dir / "ccj22100.21o")
    shifts = ccj.header.phase_shifts
    assert shifts[0].system == vd.GnssSystem.GPS and shifts[0].code == "L1C"
    assert shifts[0].correction_cycles is None and shifts[0].covers_every_satellite()
    assert shifts[0].satellite_count() == 0
    assert repr(shifts[0]) == 'ObsPhaseShift(system=GPS, code=Some("L1C"), correction_cycles=None)'
    pixel = vd.load_rinex_obs(obs_dir / "pixel6.23o")
    assert pixel.epoch_count == 48 and pixel.skipped_records == 1
    # Its slot record starts one column early: the first pair's satellite field
    # holds no system letter, so that pair is the one skip.
    assert pixel.header.glonass_slots[0] == (2, -4)
    assert pixel.epoch(0).epoch.second != int(pixel.epoch(0).epoch.second)


@pytest.mark.parametrize(
    "name, message",
    [
        ("demo3.10o", 'parse error: RINEX OBS invalid glonass_slot.channel: glonass_slot.channel is not a valid '
                      'integer: "-5R19" in "  3 R11 -5R19 +3R23 -6                                      GLONASS SLOT '
                      '/ FRQ #" (line 39)'),
        ("test_input_rinex2_obs_BadEpochLine.06o",
         'parse error: RINEX OBS invalid epoch.satellite_count: epoch.satellite_count is not a valid integer: "9G" '
         'in "06  4 12  0  0  0.0000000  0  9G 1G 5G11G14G15G18G22G25G30" (line 41)'),
    ],
)
def test_refused_files_quote_the_line(vd, obs_dir, name, message):
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.load_rinex_obs(obs_dir / name)
    assert str(info.value) == message


def fixture_lines(obs_dir, name):
    """The lines of a sample file and the number of its END OF HEADER line."""
    lines = (obs_dir / name).read_text().splitlines()
    return lines, next(k for k, line in enumerate(lines) if "END OF HEADER" in line) + 1


def body_changed(obs_dir, name, at, change):
    """`name` with body line `at` (1 = the line after END OF HEADER) replaced
    by the lines `change` makes of it (none deletes it), and the line number
    of END OF HEADER."""
    lines, end = fixture_lines(obs_dir, name)
    i = end + at - 1
    return "\n".join(lines[:i] + list(change(lines[i])) + lines[i + 1:]) + "\n", end


def skip_lines(obs):
    return [(s.at.line, s.reason.kind) for s in obs.diagnostics.skips]


# z_tracking.rnx: two epochs of 45 satellites, the second at body line 47;
# the S44 record before it (body line 46) holds all four SBAS fields.
@pytest.mark.parametrize("at, change, kept, listed", [
    # A broken epoch marker: the epoch and its records belong to no epoch.
    (47, lambda t: ["}" + t[1:]], [0], [47]),
    (47, lambda t: [t[1:]], [0], [47]),
    # A count one short leaves the last satellite record outside the epoch.
    (1, lambda t: [t[:32] + " 44"], [None, 1], [46]),
    # Stray text between epochs, and a line of blanks (nothing to list).
    (47, lambda t: ["stray text", t], [0, 1], [47]),
    (47, lambda t: ["   ", t], [0, 1], []),
])
def test_lines_no_epoch_reads_are_listed_at_their_line(vd, obs_dir, at, change, kept, listed):
    clean = vd.load_rinex_obs(obs_dir / "z_tracking.rnx")
    text, end = body_changed(obs_dir, "z_tracking.rnx", at, change)
    for obs in (vd.parse_rinex_obs(text), vd.load_rinex_obs(text.encode())):
        assert skip_lines(obs) == [(end + line, vd.FormatSkipReasonKind.UNKNOWN_BLOCK) for line in listed]
        assert obs.skipped_records == len(listed)
        assert len(obs.epochs) == len(kept)
        for got, index in zip(obs.epochs, kept):
            if index is not None:
                assert got == clean.epoch(index)
        if kept[0] is None:
            expected = dict(clean.epoch(0).sats)
            del expected["S44"]
            assert obs.epoch(0).sats == expected
    lint = [f for f in vd.lint_rinex_obs(text).findings if f.code == "OBS-B04"]
    assert len(lint) == (1 if listed else 0)
    actions = [a.message for a in vd.repair_rinex_obs(text).actions if a.id == "OBS-B04"]
    assert actions == [f"dropped lines outside any OBS epoch from line {end + line}" for line in listed]


@pytest.mark.parametrize("version", ["3.04", "4.00"])
def test_broken_epoch_marker_is_listed_in_every_body_version(vd, version):
    epoch = "> 2020 01 01 00 00  0.0000000  0  1"
    body = [epoch, "G01" + field("20000000.000"), epoch.replace("00  0.", "00 30."), "G01" + field("20000001.000")]
    obs = vd.parse_rinex_obs(rinex3(["C1C"], body, version=version))
    assert obs.epoch_count == 2 and obs.skipped_records == 0
    body[2] = "}" + body[2][1:]
    obs = vd.parse_rinex_obs(rinex3(["C1C"], body, version=version))
    assert obs.epoch_count == 1 and skip_lines(obs) == [(6, vd.FormatSkipReasonKind.UNKNOWN_BLOCK)]


# Text that no field reads is refused with its line: a value cut short at
# the line's end before its decimal point (G03's third value in
# 30400920.05o would read -324712.0 for -32471209.793), text past a
# record's last field (an epoch line glued onto the record before it), a
# second record of one satellite in one epoch.
@pytest.mark.parametrize("name, at, change, message", [
    ("30400920.05o", 2, lambda t: [t[:40]], "line {} ends inside observation field 3 (L2), whose number lost"),
    ("30400920.05o", 2, lambda t: [t[:20]], "line {} ends inside observation field 2 (C1), whose number lost"),
    ("30400920.05o", 2, lambda t: [t + "  9"], "line {} holds text past column 64 that no field reads"),
    ("30400920.05o", 1, lambda t: [t.replace("G 7", "G 3")], "line {} is a second record of satellite G03"),
    ("z_tracking.rnx", 2, lambda t: [t[:45]], "line {} ends inside observation field 3 (D2I), whose number lost"),
    ("z_tracking.rnx", 3, lambda t: ["C01" + t[3:]], "line {} is a second record of satellite C01"),
    ("z_tracking.rnx", 1, lambda t: [t.ljust(80) + " 99"], "line {} holds text past column 80 that no field reads"),
    ("z_tracking.rnx", 46, lambda t: [], None),
    # Cut after the decimal point: at it, or one decimal left of three.
    ("30400920.05o", 2, lambda t: [t[:t.index(".", 32) + 1]], "line {} ends inside observation field 3 (L2), whose"),
    ("30400920.05o", 2, lambda t: [t[:t.index(".", 32) + 2]], "line {} ends inside observation field 3 (L2), whose"),
    ("z_tracking.rnx", 2, lambda t: [t[:t.index(".", 20) + 3]], "line {} ends inside observation field 2 (L2I), whose"),
    # The epoch line's fixed fields: the receiver clock offset, the
    # satellite count, a satellite of a RINEX 2 list ("G28" cut to "G2").
    ("mixed211.05o", 1, lambda t: [t[:-4]], "line {} ends inside its receiver clock offset field, columns 69-80"),
    ("AJAC3550.21O", 1, lambda t: [t[:31]], "line {} ends inside its satellite count field, columns 30-32"),
    ("30400920.05o", 1, lambda t: [t[:-1]], "line {} ends inside a satellite of its satellite list"),
    ("AJAC3550.21O", 2, lambda t: [t[:-1]], "line {} ends inside a satellite of its satellite list"),
    # RINEX 3: "0 45" cut to "0 4", its other records running on past it;
    # the clock offset, the line's last field.
    ("z_tracking.rnx", 1, lambda t: [t[:34]],
     "line {} ends inside its satellite count field, columns 33-35, and records run on past the 4 it declares"),
    ("z_tracking.rnx", 1, lambda t: [t + "      -0.12345"], "line {} ends inside its receiver clock offset field, columns 42-56"),
    # An event of flag 9 one record short reads the next epoch line as its last.
    ("test_input_rinex3_obs_BadEpochFlag.15o", 3, lambda t: [],
     "line {} is an epoch line read as one of the 2 records of the event at line 31"),
    # An event's header record cut before its label, or run past column 80.
    ("mixed211.05o", 26, lambda t: [t[:4]], "line {} is an event's header record without its label in columns 61-80"),
    ("mixed211.05o", 26, lambda t: [t.ljust(80) + " 12.5"], "line {} holds text past column 80 that no field reads"),
    # A control byte moves every column after it.
    ("30400920.05o", 2, lambda t: [t[:15] + "\t" + t[16:]], "line {} holds the control byte 0x09 at column 16,"),
    ("z_tracking.rnx", 2, lambda t: [t[:40] + "\0" + t[40:]], "line {} holds the control byte 0x00 at column 41,"),
    ("z_tracking.rnx", 1, lambda t: [t + "\r 12.5"], "line {} holds the control byte 0x0D at column 36,"),
])
def test_text_no_field_reads_is_refused_with_its_line(vd, obs_dir, name, at, change, message):
    if message is None:
        # Body line 46 glued onto the epoch line after it.
        lines, end = fixture_lines(obs_dir, name)
        lines[end + 45] += lines.pop(end + 46)
        text, message, at = "\n".join(lines) + "\n", "line {} holds text past column 67 that no field reads", 46
    else:
        text, end = body_changed(obs_dir, name, at, change)
    for read in (vd.parse_rinex_obs, lambda t: vd.load_rinex_obs(t.encode()), vd.repair_rinex_obs):
        with pytest.raises(vd.RinexObsParseError, match="RINEX OBS " + re.escape(message.format(end + at))):
            read(text)
    assert [f.code for f in vd.lint_rinex_obs(text).findings] == ["OBS-H01"]


# A line deleted inside an epoch: the refusal names the line where the
# epoch stops reading (a record short, the next epoch line read as a record,
# named beside the epoch it cut short), and where that line is past the
# deleted one, the epoch's span, which holds it.
@pytest.mark.parametrize("name, at, named", [("30400920.05o", 2, 10), ("30400920.05o", 1, 1), ("z_tracking.rnx", 2, 46)])
def test_a_line_deleted_in_an_epoch_is_refused_where_the_epoch_stops_reading(vd, obs_dir, name, at, named):
    text, end = body_changed(obs_dir, name, at, lambda t: [])
    stop = end + named
    with pytest.raises(vd.RinexObsParseError,
                       match=rf"^parse error: RINEX OBS (.* \(line {stop}(, in the epoch of lines \d+-{stop})?\)|line {stop} .*)$"
                       ) as info:
        vd.parse_rinex_obs(text)
    span = re.search(r"the epoch of lines (\d+)-(\d+)|the epoch of line (\d+)", str(info.value))
    first = int(span.group(1) or span.group(3)) if span else stop
    assert first <= end + at <= stop


def test_fields_a_line_does_not_reach_are_absent_not_cut(vd, obs_dir):
    """A line ending at a field boundary leaves the fields it does not reach
    blank; one ending before a value's flags keeps the value."""
    clean = vd.load_rinex_obs(obs_dir / "30400920.05o").epoch(0).sats["G03"]
    text, _ = body_changed(obs_dir, "30400920.05o", 2, lambda t: [t[:32]])
    got = vd.parse_rinex_obs(text).epoch(0).sats["G03"]
    assert got[:2] == clean[:2] and [v.value for v in got[2:4]] == [None, None]
    text, _ = body_changed(obs_dir, "30400920.05o", 2, lambda t: [t[:46]])
    got = vd.parse_rinex_obs(text).epoch(0).sats["G03"]
    assert got[:2] == clean[:2] and got[2].value == clean[2].value and got[2].lli is None and got[3].value is None


# Value fields of every shape the usual F14.3 writing takes (sign, widest
# integer part, zeros) and some it does not, with their flags: each reads
# as the decimal it writes, to the last bit and the sign of a zero.
@pytest.mark.parametrize("text, lli, ssi", [
    ("1234567890.123", " ", " "), ("-123456789.123", "1", "7"), ("        -0.000", " ", "5"),
    ("         0.000", "0", "0"), ("0000000012.345", " ", " "), ("-000000001.500", " ", " "),
    ("         -.500", " ", " "), ("        -7.2  ", " ", " "), ("         1.5  ", "4", " "), ("              ", "1", "7"),
])
def test_rinex2_value_fields_read_as_written(vd, obs_dir, text, lli, ssi):
    text_of = body_changed(obs_dir, "30400920.05o", 2, lambda t: [text + lli + ssi + t[16:]])[0]
    got = vd.parse_rinex_obs(text_of).epoch(0).sats["G03"][0]
    want = float(text) if text.strip() else None
    assert got.value == want and (want is None or math.copysign(1.0, got.value) == math.copysign(1.0, want))
    assert (got.lli, got.ssi) == (int(lli) if lli.strip() else None, int(ssi) if ssi.strip() else None)


def test_short_last_value_reads_as_written_where_the_line_writes_short_values(vd, obs_dir):
    """mixed211.05o's cycle-slip lines write their values with one decimal,
    the last at the line's end: read as written. The same last value on a
    line whose other values have three decimals is cut."""
    slips = vd.load_rinex_obs(obs_dir / "mixed211.05o").epoch(11).cycle_slips
    assert [v.value for v in slips["G16"][1:3]] == [123456789.0, -9876543.5]
    assert [v.value for v in slips["G09"][1:3]] == [0.0, -0.5]
    text, end = body_changed(obs_dir, "mixed211.05o", 46, lambda t: [t.replace("123456789.0  ", "123456789.000")])
    with pytest.raises(vd.RinexObsParseError, match=f"line {end + 46} ends inside observation field 3 \\(L2\\)"):
        vd.parse_rinex_obs(text)


# An observation epoch written twice is read twice (the lint names it, the
# repair merges it) and noted as an overlap at its second epoch line; a
# cycle-slip epoch at an instant already read is no repeat (mixed211.05o).
@pytest.mark.parametrize("name, block", [("30400920.05o", 10), ("z_tracking.rnx", 46), ("mixed211.05o", 0)])
def test_an_epoch_written_twice_is_noted_as_an_overlap_at_its_line(vd, obs_dir, name, block):
    lines, end = fixture_lines(obs_dir, name)
    text = "\n".join(lines[:end + block] + lines[end:end + block] + lines[end + block:]) + "\n"
    clean = vd.load_rinex_obs(obs_dir / name)
    obs = vd.parse_rinex_obs(text)
    assert obs.epoch_count == clean.epoch_count + (1 if block else 0)
    assert obs.skipped_records == clean.skipped_records
    expected = [(end + block + 1, 1)] if block else []
    overlaps = [w for w in obs.diagnostics.warnings if w.kind == vd.FormatWarningKind.OVERLAP]
    assert [(w.at.line, w.at.record_index) for w in overlaps] == expected
    # Nothing else is noted but what the file notes alone (z_tracking.rnx
    # ends short of its TIME OF LAST OBS).
    assert len(obs.diagnostics.warnings) - len(overlaps) == len(clean.diagnostics.warnings)


# An event written twice, header records and all.
@pytest.mark.parametrize("name, at, block, message", [
    ("mixed211.05o", 36, 2, "line {second} repeats the event of line {first}, records and all"),
    ("mixed211.05o", 56, 4, "line {second} repeats the event of line {first}, records and all"),
])
def test_an_event_written_twice_is_refused_at_its_second_epoch_line(vd, obs_dir, name, at, block, message):
    lines, end = fixture_lines(obs_dir, name)
    i = end + at - 1
    text = "\n".join(lines[:i + block] + lines[i:i + block] + lines[i + block:]) + "\n"
    message = "RINEX OBS " + message.format(first=i + 1, second=i + block + 1)
    for read in (vd.parse_rinex_obs, lambda t: vd.load_rinex_obs(t.encode()), vd.repair_rinex_obs):
        with pytest.raises(vd.RinexObsParseError, match=re.escape(message)):
            read(text)


# Every skip of a header record names the line of the record, in the file
# header and in an event's header records alike.
SKIPPED_HEADER_RECORDS = [
    ([hl("   G00    10", "PRN / # OF OBS")], 1, "UNREPRESENTABLE_SATELLITE"),
    ([hl("  1 R00  1", "GLONASS SLOT / FRQ #")], 1, "UNREPRESENTABLE_SATELLITE"),
    ([hl("G L1C  0.25000  1 G00", "SYS / PHASE SHIFT")], 1, "UNREPRESENTABLE_SATELLITE"),
    ([hl("G L1C  0.25000", "SYS / PHASE SHIFT"), hl("G L1C  0.50000", "SYS / PHASE SHIFT")], 2,
     "INCONSISTENT_RECORD"),
    ([hl(" C1C    0.000", "GLONASS COD/PHS/BIS"), hl(" C1C    1.000", "GLONASS COD/PHS/BIS")], 2,
     "INCONSISTENT_RECORD"),
]


@pytest.mark.parametrize("records, skipped, kind, in_event", [
    case + (in_event,) for case in SKIPPED_HEADER_RECORDS for in_event in (False, True)
    # An event's PRN / # OF OBS records are not read.
    if not (in_event and "PRN / # OF OBS" in case[0][0])])
def test_a_skipped_header_record_is_listed_at_its_line(vd, records, skipped, kind, in_event):
    epoch = ["> 2020 01 01 00 00  0.0000000  0  1", "G01" + field("20000000.000")]
    if in_event:
        event = [f"> 2020 01 01 00 00 15.0000000  4{len(records):3d}"] + records
        text, first = rinex3(["C1C"], epoch + event), 3 + len(epoch) + 2
    else:
        text, first = rinex3(["C1C"], epoch, records), 3
    obs = vd.parse_rinex_obs(text)
    assert skip_lines(obs) == [(first + skipped - 1, getattr(vd.FormatSkipReasonKind, kind))]


@pytest.mark.parametrize("name, lines", [("pixel6.23o", [13]), ("rinex_obs_mixed_types.20o", [14, 15])])
def test_real_files_list_their_skipped_header_records_at_their_lines(vd, obs_dir, name, lines):
    obs = vd.load_rinex_obs(obs_dir / name)
    assert skip_lines(obs) == [(n, vd.FormatSkipReasonKind.UNREPRESENTABLE_SATELLITE) for n in lines]


# A count set one column short ("0 2" ending at column 34, as the CRINEX
# sample writes its epochs) reads as written where the epoch's records end
# at the count; records running on past it show the count lost a digit.
@pytest.mark.parametrize("version", ["3.04", "4.00"])
@pytest.mark.parametrize("flag, records, runs_on", [
    ("0", ["G01" + field("20000000.000"), "G02" + field("20000001.000")], False),
    ("0", ["G01" + field("20000000.000"), "G02" + field("20000001.000"), "G03" + field("20000002.000")], True),
    ("4", [hl("first", "COMMENT"), hl("second", "COMMENT")], False),
    ("4", [hl("first", "COMMENT"), hl("second", "COMMENT"), hl("third", "COMMENT")], True),
])
def test_a_count_the_epoch_line_ends_inside_is_refused_when_records_run_on(vd, version, flag, records, runs_on):
    epoch = f"> 2020 01 01 00 00  0.0000000  {flag} 2"
    closing = ["> 2020 01 01 00 00 30.0000000  0  1", "G01" + field("20000003.000")]
    text = rinex3(["C1C"], [epoch] + records + closing, version=version)
    if runs_on:
        message = ("RINEX OBS line 4 ends inside its satellite count field, columns 33-35, and records run on past "
                   "the 2 it declares")
        with pytest.raises(vd.RinexObsParseError, match=re.escape(message)):
            vd.parse_rinex_obs(text)
        return
    obs = vd.parse_rinex_obs(text)
    assert obs.epoch_count == 2 and obs.skipped_records == 0
    first = obs.epoch(0)
    assert first.declared_record_count == 2
    assert (sorted(first.sats) if flag == "0" else first.special_records) == (
        ["G01", "G02"] if flag == "0" else records)


# The records of an epoch whose flag the format does not define are kept as
# written, unread: a damage inside one is passed on exactly as it was made.
@pytest.mark.parametrize("change", [
    lambda t: "GXX" + t[3:],
    lambda t: t[:76],
    lambda t: t.ljust(80) + " 12.5",
])
def test_records_of_an_undefined_event_are_kept_as_written(vd, obs_dir, change):
    text, end = body_changed(obs_dir, "test_input_rinex3_obs_BadEpochFlag.15o", 2, lambda t: [change(t)])
    damaged = text.splitlines()[end + 1]
    obs = vd.parse_rinex_obs(text)
    assert obs.epoch_count == 37 and obs.skipped_records == 0
    assert obs.epoch(0).flag == 9 and obs.epoch(0).special_records[0] == damaged
    assert damaged in obs.to_rinex_string().splitlines()


def test_bad_flag_and_header_only_files(vd, obs_dir):
    bad_flag = vd.load_rinex_obs(obs_dir / "test_input_rinex3_obs_BadEpochFlag.15o")
    assert bad_flag.epoch_count == 37
    header_only = vd.load_rinex_obs(obs_dir / "test_input_rinex_obs_RinexObsFile_header_only.06o")
    assert header_only.epochs == [] and header_only.epoch_count == 0
    with pytest.raises(ValueError, match=r"^epoch_index 0 out of range for 0 epochs$"):
        header_only.epoch(0)
    with pytest.raises(vd.RinexObsParseError) as info:
        header_only.header_at(0)
    assert str(info.value) == "invalid input: RINEX OBS epoch index 0 is past the product's 0 epochs"
    assert len(header_only.header_timeline()) == 1


# ------------------------------------------------------------------ classes


def test_product_accessors_are_detached(vd, obs_dir):
    obs = vd.load_rinex_obs(obs_dir / "demo.10o")
    codes = obs.obs_codes(vd.GnssSystem.GPS)
    codes.append("X")
    assert obs.obs_codes(vd.GnssSystem.GPS) != codes
    assert obs.obs_codes(vd.GnssSystem.SBAS) == [] or vd.GnssSystem.SBAS in obs.header.systems
    epochs = obs.epochs
    epochs.clear()
    assert obs.epoch_count == 2
    position = obs.header.approx_position_m
    assert isinstance(position, np.ndarray) and position.shape == (3,)
    position[0] = 0.0
    assert obs.header.approx_position_m[0] != 0.0
    last = obs.epoch(obs.epoch_count - 1)
    assert last == obs.epochs[-1]
    with pytest.raises(ValueError, match=r"^epoch_index 2 out of range for 2 epochs$"):
        obs.epoch(2)
    with pytest.raises(TypeError):
        obs.obs_codes("G")


def test_epoch_time_value_and_epoch_forms(vd):
    body = ["> 2024 03 01 00 00 30.0000000  0  1", "G01" + field("") + field("5.5", "1", "7"),
            "> 2024 03 01 00 00 35.5000000  0  1", "G01" + field("1.0")]
    obs = vd.parse_rinex_obs(rinex3(["C1C", "L1C"], body, version="3.00"))
    assert repr(obs) == "RinexObs(version=3, epoch_count=2, skipped_records=0)"
    first, second = obs.epoch(0), obs.epoch(1)
    assert repr(first.epoch) == "ObsEpochTime(2024-03-01T00:00:30.000)"
    assert repr(second.epoch) == "ObsEpochTime(2024-03-01T00:00:35.500)"
    assert first.epoch == obs.epoch(0).epoch and first.epoch != second.epoch
    assert (first.epoch == 3) is False
    with pytest.raises(TypeError):
        first.epoch < second.epoch
    with pytest.raises(TypeError):
        {first.epoch}
    blank, phase = first.sats["G01"]
    assert repr(blank) == "ObsValue(value=None, lli=None, ssi=None)"
    assert (phase.value, phase.lli, phase.ssi) == (5.5, 1, 7)
    assert repr(first) == ("ObsEpoch(epoch=Some(PyObsEpochTime { inner: ObsEpochTime { year: 2024, month: 3, day: 1, "
                           "hour: 0, minute: 0, second: 30.0 } }), flag=0, satellite_count=1, special_records=0)")


def test_satellite_dicts_follow_token_text(vd, obs_dir):
    obs = vd.load_rinex_obs(obs_dir / "AJAC3550.21O")
    epoch = obs.epoch(0)
    assert list(epoch.sats) == sorted(epoch.sats)
    assert epoch.satellites == sorted(epoch.satellites, key=lambda t: ("GRECJIS".index(t[0]), int(t[1:])))
    assert list(obs.header.prn_obs_counts) == sorted(obs.header.prn_obs_counts)


def test_header_records_from_python(vd):
    extra = [
        hl("G   10  2 C1C L1C", "SYS / SCALE FACTOR"),
        hl("    18    18  2185     7GPS", "LEAP SECONDS"),
        hl(" C1C  -10.000 C1P          C2C    1.500", "GLONASS COD/PHS/BIS"),
        hl(" C2C    2.000", "GLONASS COD/PHS/BIS"),
    ]
    header = vd.parse_rinex_obs(rinex3(["C1C", "L1C"], [], extra)).header
    assert header.program is None and header.run_by is None and header.program_date is None
    assert repr(header.scale_factors[0]) == 'ObsScaleFactor(system=GPS, factor=10, codes=["C1C", "L1C"])'
    leap = header.leap_seconds
    assert repr(leap) == 'ObsLeapSeconds(current=18, delta_future=Some(18), week=Some(2185), day=Some(7), time_system=Some("GPS"))'
    assert header.glonass_cod_phs_bis == [("C1C", -10.0), ("C1P", None), ("C2C", 1.5), ("C2C", 2.0)]
    cases = {"C1C": ("available", -10.0), "C1P": ("unknown", None), "C2P": ("none", None), "c1c": ("none", None)}
    for code, (status, value) in cases.items():
        result = header.glonass_code_phase_bias(code)
        assert (result.status, result.value, result.bias_m) == (status, value, value)
    ambiguous = header.glonass_code_phase_bias("C2C")
    assert ambiguous.is_ambiguous and ambiguous.corrections == [1.5, 2.0]
    assert repr(ambiguous) == 'GlonassBiasResult(status="ambiguous", corrections=[Some(1.5), Some(2.0)])'
    assert repr(header.glonass_code_phase_bias("C1C")) == 'GlonassBiasResult(status="available", value=Some(-10.0))'
    assert repr(header.glonass_code_phase_bias("C2P")) == 'GlonassBiasResult(status="none")'
    blank = vd.parse_rinex_obs(rinex3(["C1C"], [], [hl("", "GLONASS COD/PHS/BIS")])).header
    assert blank.glonass_cod_phs_bis == [] and blank.glonass_code_phase_bias("C1C").is_unknown
    v4 = vd.parse_rinex_obs(rinex3(["C1C"], [], extra[2:3], version="4.01")).header
    assert v4.glonass_code_phase_bias("C1C").is_none


def test_event_code_lists_and_declared_lists(vd):
    body = ["> 2020 01 01 00 00 30.0000000  0  1", "G01" + field("1.000"),
            ">                              4  1", hl("G    2 C1C L1C", "SYS / # / OBS TYPES"),
            "> 2020 01 01 00 01  0.0000000  0  1", "G01" + field("2.000") + field("3.000")]
    obs = vd.parse_rinex_obs(rinex3(["C1C"], body))
    assert obs.obs_codes(vd.GnssSystem.GPS) == ["C1C", "L1C"]
    assert obs.header.declared_obs_codes(vd.GnssSystem.GPS) == ["C1C"]
    assert obs.header_at(1).declared_obs_codes(vd.GnssSystem.GPS) == ["C1C", "L1C"]
    assert obs.header_at(1).obs_codes(vd.GnssSystem.GPS) == ["C1C", "L1C"]
    assert obs.epoch(0).sats["G01"][1].value is None
    assert obs.header.declared_systems == [vd.GnssSystem.GPS]


# ------------------------------------------------------------------ fuzzing


def test_truncated_and_flipped_files_raise_only_the_parse_error(vd, obs_dir, fixtures_dir):
    rng = random.Random(20240516)
    sources = [obs_dir / n for n in ("mixed211.05o", "demo.10o", "DUTH0630.22O", "KOSG0010.95O", "AJAC3550.21O")]
    sources.append(fixtures_dir / "crinex" / "sample.rnx")
    for path in sources:
        data = path.read_bytes()
        cuts = sorted({rng.randrange(len(data)) for _ in range(40)})
        variants = [data[:n] for n in cuts]
        for _ in range(40):
            mutated = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                mutated[rng.randrange(len(mutated))] = rng.choice(b" 0123456789.-+GRE>\t\r\n\xff\xc3x")
            variants.append(bytes(mutated))
        for variant in variants:
            try:
                obs = vd.load_rinex_obs(variant)
            except vd.RinexObsParseError:
                continue
            obs.header_timeline()
            assert obs.epoch_count == len(obs.epochs)


def _header_facts(vd, h):
    systems = [vd.GnssSystem.GPS, vd.GnssSystem.GLONASS, vd.GnssSystem.GALILEO]
    return (repr(h), h.marker_name, h.marker_number, h.comments,
            [h.obs_codes(s) for s in systems], [h.declared_obs_codes(s) for s in systems])


def test_header_in_effect_is_the_same_in_any_query_order(vd, obs_dir):
    # The product remembers where its last header query stood; every order of
    # queries must still give what a fresh product gives for each epoch alone.
    marker = ["> 2020 01 01 00 00 30.0000000  0  1", "G01" + field("1.000"),
              ">                              4  1", hl("FIRST", "MARKER NAME"),
              "> 2020 01 01 00 01  0.0000000  0  1", "G01" + field("2.000"),
              ">                              3  2", hl("SECOND", "MARKER NAME"), hl("G    2 C1C L1C", "SYS / # / OBS TYPES"),
              "> 2020 01 01 00 01 30.0000000  0  1", "G01" + field("3.000") + field("4.000")]
    texts = [(obs_dir / "mixed211.05o").read_text(), rinex3(["C1C"], marker)]
    rng = random.Random(5)
    for text in texts:
        n = len(vd.parse_rinex_obs(text).epochs)
        expected = [_header_facts(vd, vd.parse_rinex_obs(text).header_at(i)) for i in range(n)]
        rows = [repr(vd.parse_rinex_obs(text).carrier_phase_rows(i)) for i in range(n)]
        orders = [list(range(n)), list(range(n))[::-1], [rng.randrange(n) for _ in range(3 * n)]]
        for order in orders:
            obs = vd.parse_rinex_obs(text)
            for i in order:
                assert _header_facts(vd, obs.header_at(i)) == expected[i], i
                assert repr(obs.carrier_phase_rows(i)) == rows[i], i


def _events_declaring_new_codes(count):
    # Each event declares four GPS codes no earlier record declared.
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    body = []
    for k in range(count):
        fresh = [f"{'CLDS'[(4 * k + j) // 676 % 4]}{letters[(4 * k + j) // 26 % 26]}{letters[(4 * k + j) % 26]}"
                 for j in range(4)]
        body += [">                              4  1", hl("G    4 " + " ".join(fresh), "SYS / # / OBS TYPES"),
                 f"> 2020 01 01 00 00 {k % 60:10.7f}  0  1", "G01" + field("1.000")]
    return rinex3(["C1C"], body)


@pytest.mark.parametrize("events, union", [(249, 997), (250, None), (100_000, None)])
def test_codes_declared_across_events_are_bounded(vd, events, union):
    # Every epoch carries a slot per code of its system's union, so a union
    # without bound would grow every epoch with the event count.
    text = _events_declaring_new_codes(events)
    if union is not None:
        assert len(vd.parse_rinex_obs(text).obs_codes(vd.GnssSystem.GPS)) == union
        return
    with pytest.raises(vd.RinexObsParseError, match="^parse error: RINEX OBS GPS declares more than 1000 "
                                                   "observation codes across its header and events$"):
        vd.parse_rinex_obs(text)


# A header that ends before the codes its count declares, or whose codes
# overrun it, names the record holding the count, where the damage is, beside
# the line it met.
@pytest.mark.parametrize("name, label", [("30400920.05o", "# / TYPES OF OBSERV"), ("z_tracking.rnx", "SYS / # / OBS TYPES"),
                                         ("AJAC3550.21O", "# / TYPES OF OBSERV")])
@pytest.mark.parametrize("step, said", [(1, "codes but supplies .*"), (-1, "lists more codes than declared in .*")])
def test_a_code_count_the_header_does_not_meet_names_its_line(vd, obs_dir, name, label, step, said):
    lines = (obs_dir / name).read_text().split("\n")
    at = max(k for k, line in enumerate(lines) if line[60:].strip() == label and line[3:6].strip())
    count = re.search(r"\d+", lines[at][:6])
    lines[at] = lines[at][:count.start()] + str(int(count.group()) + step).rjust(count.end() - count.start()) + lines[at][count.end():]
    # Codes on the count's own line name it once.
    with pytest.raises(vd.RinexObsParseError, match=rf"{said} \((the count is at )?line {at + 1}\)$"):
        vd.parse_rinex_obs("\n".join(lines))
