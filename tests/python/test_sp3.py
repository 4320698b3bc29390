import math
import os
import re

import numpy as np
import pytest
from helpers import FIXTURES

# ---------------------------------------------------------------- SP3 text


def put(line, col, text):
    """Writes text into a line at a 1-based column, padding with blanks."""
    i = col - 1
    line = line.ljust(i)
    return line[:i] + text + line[i + len(text):]


def header_lines(time_system="GPS", sats=("G01", "G05", "E11"), codes=(6, 5, 7), declared=96):
    lines = [f"#dP2024  1  1  0  0  0.00000000 {declared:7d} ORBIT IGS20 FIT  TST"]
    lines.append("## 2295  86400.00000000   900.00000000 60310 0.0000000000000")
    plus = put("+", 4, f"{len(sats):3d}")
    for i, s in enumerate(sats):
        plus = put(plus, 10 + 3 * i, s)
    lines.append(plus)
    acc = "++"
    for i, c in enumerate(codes):
        acc = put(acc, 10 + 3 * i, f"{c:3d}")
    lines.append(acc)
    lines.append(f"%c M  cc {time_system} ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc")
    lines.append("%f  1.2500000  1.025000000  0.00000000000  0.000000000000000")
    lines.append("%i    0    0    0    0      0      0      0      0         0")
    lines.append("%i    0    0    0    0      0      0      0      0         0")
    lines.append("/* first comment   ")
    lines.append("/*")
    lines.append("/* second comment")
    return lines


def record(kind, sat, x, y, z, clk, exps=None, flags=""):
    line = f"{kind}{sat}{x:14.6f}{y:14.6f}{z:14.6f}{clk:14.6f}"
    if exps is not None:
        line = put(line, 62, f"{exps[0]:2d} {exps[1]:2d} {exps[2]:2d} {exps[3]:3d}")
    for col, letter in zip((75, 76, 79, 80), flags.ljust(4)):
        if letter != " ":
            line = put(line, col, letter)
    return line


# Positions in km and clocks in microseconds exactly as the text writes them.
G01 = [(15000.123456, -20000.25, 5000.5, 12.345678), (15100.0, -19900.0, 5100.0, 12.346),
       (15200.0, -19800.0, 5200.0, 999999.999999)]
G05 = [(-10000.0, 21000.0, 11000.0, -3.5), (0.0, 0.0, 0.0, 2.0), (-10200.0, 20800.0, 11200.0, -3.7)]
E11 = [(25000.0, 1000.0, -17000.0, 40.25), (25100.0, 900.0, -16900.0, 40.26), (25200.0, 800.0, -16800.0, 40.27)]


def sample_text(time_system="GPS"):
    lines = header_lines(time_system)
    for k in range(3):
        lines.append(f"*  2024  1  1  0 {15 * k:2d}  0.00000000")
        flags_g01 = "E" if k == 1 else ""
        lines.append(record("P", "G01", *G01[k], exps=(14, 13, 15, 120) if k == 0 else None, flags=flags_g01))
        lines.append(record("P", "G05", *G05[k]))
        # E11's third epoch is a prediction; its second epoch only the clock.
        flags_e11 = {1: " P", 2: "  MP"}.get(k, "")
        lines.append(record("P", "E11", *E11[k], flags=flags_e11))
    lines.append("EOF")
    return "\n".join(lines) + "\n"


SAMPLE = sample_text().encode()
T0 = 757339200.0  # 2024-01-01 00:00:00 in seconds since J2000


@pytest.fixture(scope="module")
def product(vd):
    return vd.load_sp3(SAMPLE)


# ---------------------------------------------------------------- load_sp3


SP3_DIR = FIXTURES / "sp3"
PARSE_FAILED = "SP3 parse failed: parse error: "
FIXTURE_REFUSALS = {
    # Indented "*" lines after the body classify as nothing.
    "example1.sp3a": 'unrecognized SP3 line at line 28: "   *"',
    "example2.sp3a": 'unrecognized SP3 line at line 30: "   *"',
    "grg21553_nodata.sp3": "SP3 missing header line 1",
    "test_input_SP3c_mgex3.sp3": 'SP3 position record for satellite "C07" not in the header satellite list',
    "truncated.sp3": "SP3 epoch encountered with no time system (missing %c descriptor)",
}
FIXTURES = sorted(p.name for p in SP3_DIR.iterdir())


@pytest.mark.parametrize("name", FIXTURES)
def test_load_every_fixture(vd, name):
    path = SP3_DIR / name
    if name in FIXTURE_REFUSALS:
        with pytest.raises(vd.Sp3ParseError, match=re.escape(PARSE_FAILED + FIXTURE_REFUSALS[name])):
            vd.load_sp3(path)
        return
    sp3 = vd.load_sp3(path)
    header = sp3.header
    assert sp3.epoch_count == header.num_epochs == len(sp3.epoch_instants)
    axis = sp3.epochs_j2000_seconds
    assert axis.shape == (sp3.epoch_count,) and axis.dtype == np.float64
    assert np.all(np.diff(axis) > 0)
    assert sp3.satellites == header.satellites
    assert len(header.satellite_accuracy_codes) == len(header.satellites)
    assert repr(sp3) == f"Sp3(epoch_count={sp3.epoch_count}, satellites={len(header.satellites)})"


@pytest.mark.parametrize(
    "name, version, epochs, satellites, interval",
    [
        ("igs15904.sp3", "c", 96, 32, 900.0),
        ("COD0MGXFIN_20181260000_01D_05M_ORB.SP3", "c", 289, 81, 300.0),
        ("esa11802.eph", "a", 96, 26, 900.0),
        ("test_input_SP3b.sp3", "b", 4, 29, 900.0),
    ],
)
def test_fixture_headers(vd, name, version, epochs, satellites, interval):
    sp3 = vd.load_sp3(SP3_DIR / name)
    assert sp3.header.version == version
    assert sp3.epoch_count == epochs
    assert len(sp3.satellites) == satellites
    assert sp3.header.epoch_interval_s == interval
    assert np.all(np.diff(sp3.epochs_j2000_seconds) == interval)


def _listed_in_reverse(text, clock_only=None):
    """The product with its header satellite list and each epoch's records
    written in reverse order (a record's velocity and correlation lines kept
    after its position line); `clock_only` names a satellite whose positions are zeroed, so
    that its records are clock records beside a missing orbit."""
    lines = text.split("\n")
    slots = [(i, a) for i, line in enumerate(lines) if line.startswith("+") and not line.startswith("++")
             for a in range(9, 60, 3) if line[a:a + 3].strip() not in ("", "0", "00")]
    for (i, a), token in zip(slots, [lines[i][a:a + 3] for i, a in slots][::-1]):
        lines[i] = lines[i][:a] + token + lines[i][a + 3:]
    out, records = [], None
    for line in lines + [""]:
        if records is not None and line.startswith(("P", "V", "EP", "EV")):
            if line.startswith("P") and line[1:4] == clock_only:
                line = line[:4] + "%14.6f" % 0.0 * 3 + line[46:]
            if line.startswith("P") or not records:
                records.append([line])
            else:
                records[-1].append(line)
            continue
        if records is not None:
            out += [r for record in records[::-1] for r in record]
        records = [] if line.startswith("*") else None
        out.append(line)
    return "\n".join(out[:-1])


def _fields(value):
    """A value with every property of a bound object read out, to compare."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (list, tuple)):
        return [_fields(v) for v in value]
    props = sorted(n for n in dir(type(value)) if isinstance(getattr(type(value), n), property))
    if not props or isinstance(value, (int, float, str)):
        return value
    return {n: _fields(getattr(value, n)) for n in props}


@pytest.mark.parametrize(
    "name, clock_only",
    [("test_input_SP3c.sp3", None), ("test_input_SP3c.sp3", "G05"), ("igs15904.sp3", "G13")],
)
def test_records_read_in_satellite_order_whatever_the_file_order(vd, name, clock_only):
    # A header listing satellites out of their order, records written in
    # that order: every epoch's states, clock records and accuracy codes are
    # those of the file in satellite order.
    text = (SP3_DIR / name).read_text()
    inorder = vd.load_sp3(_listed_in_reverse(_listed_in_reverse(text), clock_only).encode())
    reverse = vd.load_sp3(_listed_in_reverse(text, clock_only).encode())
    assert [str(s) for s in reverse.satellites] == [str(s) for s in inorder.satellites][::-1]
    assert reverse.epoch_count == inorder.epoch_count > 1
    held = 0
    for k in range(inorder.epoch_count):
        clocks = inorder.clock_records_at(k)
        assert list(reverse.clock_records_at(k)) == list(clocks)
        for s, record in clocks.items():
            assert _fields(reverse.clock_records_at(k)[s]) == _fields(record)
        for s in inorder.satellites:
            try:
                state = inorder.state(s, k)
            except KeyError:
                with pytest.raises(KeyError):
                    reverse.state(s, k)
                continue
            held += 1
            other = reverse.state(s, k)
            assert other.position_m.tolist() == state.position_m.tolist()
            assert (other.clock_s, other.clock_rate_s_s) == (state.clock_s, state.clock_rate_s_s)
            assert repr(other.velocity_m_s) == repr(state.velocity_m_s)
            assert _fields(reverse.record_accuracy_codes(s, k)) == _fields(inorder.record_accuracy_codes(s, k))
    assert held > 0
    if clock_only:
        assert any(clock_only in inorder.clock_records_at(k) for k in range(inorder.epoch_count))


def test_fixture_declared_count_differs_from_read(vd):
    # The excerpt declares 97 epochs and holds one: recorded, not refused.
    sp3 = vd.load_sp3(SP3_DIR / "com19402.sp3")
    assert (sp3.epoch_count, sp3.declared_epoch_count) == (1, 97)


def test_fixture_bad_clock_is_absent(vd):
    sp3 = vd.load_sp3(SP3_DIR / "igs15904.sp3")
    state = sp3.state("G01", 0)
    assert state.clock_s is None
    assert state.position_m.tolist() == [18392.619117 * 1000.0, 7490.690408 * 1000.0, -17846.346485 * 1000.0]
    assert "clock_s=None" in repr(state)


def glue(lines, index, pad=80):
    """Joins line index + 1 to line index, written from column pad + 1 on."""
    return lines[:index] + [lines[index].ljust(pad) + lines[index + 1]] + lines[index + 2:]


def line_before(lines, prefix, nth):
    """The index of the line before the nth line (from 0) opening with prefix."""
    return [k for k, line in enumerate(lines) if line.startswith(prefix)][nth] - 1


# igs15904.sp3 at 2010-07-01 12:00 (its 49th epoch): the epoch line, then
# PG01 ... PG32. test_input_SP3c.sp3: each P and V line followed by its EP
# or EV line.
NOON = "*  2010  7  1 12  0  0.00000000"


@pytest.mark.parametrize("name, prefix, nth", [
    # A line break lost between two records: no column of PG15's line
    # reaches PG16.
    ("igs15904.sp3", "PG16", 48),
    # The first record glued to its epoch line.
    ("igs15904.sp3", "PG01", 48),
    # An epoch line glued to the last record of the epoch before, whose
    # records would land in that epoch.
    ("igs15904.sp3", NOON, 0),
    # The second epoch line glued to the EV line before it: its records
    # landed in the first epoch.
    ("test_input_SP3c.sp3", "*", 1),
    # G06's first velocity glued to the EP line before it: the velocity
    # went with the correlation line, which no column reads.
    ("test_input_SP3c.sp3", "VG06", 0),
    # Header lines whose values went unread: the accuracy codes after the
    # last satellite line, the floating-point bases after the last %c line.
    ("test_input_SP3c.sp3", "++", 0),
    ("test_input_SP3c.sp3", "%f", 0),
])
def test_text_past_column_80_is_refused_with_its_line(vd, name, prefix, nth):
    lines = (SP3_DIR / name).read_text().splitlines()
    at = line_before(lines, prefix, nth)
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(("\n".join(glue(lines, at)) + "\n").encode())
    message = str(info.value)
    assert message.startswith(f"{PARSE_FAILED}SP3 text past column 80 at line {at + 1}: ")
    assert lines[at + 1] in message


def nth_line(lines, prefix, nth=0):
    """The index of the nth line (from 0) opening with prefix."""
    return [k for k, line in enumerate(lines) if line.startswith(prefix)][nth]


def respelled_record(lines):
    """The first epoch's PG04 line given the satellite field " 1"."""
    k = nth_line(lines, "PG04")
    return lines[:k] + ["PG 1" + lines[k][4:]] + lines[k + 1:], (
        f"position record for satellite G01 written twice in the epoch of line 23, at lines 24 and {k + 1}")


def deleted_epoch_line(lines):
    """Without the second epoch line its records land in the first epoch."""
    k = nth_line(lines, "*", 1)
    return lines[:k] + lines[k + 1:], (
        f"position record for satellite G01 written twice in the epoch of line 23, at lines 24 and {k + 1}")


def deleted_epoch_line_of_skipped_records(lines):
    """The same where the first satellite's records are skipped unread (a
    LEO's): the lost epoch's instant vanished with nothing said."""
    k = nth_line(lines, "*", 1)
    first = nth_line(lines, "*", 0)
    token = lines[first + 1][1:4]
    return lines[:k] + lines[k + 1:], (
        f"position record for satellite {token} written twice in the epoch of line {first + 1}, "
        f"at lines {first + 2} and {k + 1}")


def repeated_epoch_block(lines):
    start, end = nth_line(lines, "*", 1), nth_line(lines, "*", 2)
    return lines[:end] + lines[start:end] + lines[end:], (
        f"epoch line at line {end + 1} repeats the epoch of line {start + 1}")


def eof_before_last_epoch(lines):
    k = nth_line(lines, "*", -1)
    return lines[:k] + ["EOF"] + lines[k:], f"record after the EOF record at line {k + 2}: "


def eof_inside_last_epoch(lines):
    k = nth_line(lines, "EOF") - 2
    return lines[:k] + ["EOF"] + lines[k:], f"record after the EOF record at line {k + 2}: "


def cut_record(lines):
    """G04's first record ending inside its clock (115.249518 read as 115.24)."""
    k = nth_line(lines, "PG04")
    return lines[:k] + [lines[k][:56]] + lines[k + 1:], (
        f"position record cut short inside its clock field at line {k + 1}: ")


def cut_epoch_line(lines):
    """The second epoch line ending inside its minute: 00:15 read as 00:01."""
    k = nth_line(lines, "*", 1)
    return lines[:k] + [lines[k][:18]] + lines[k + 1:], (
        f"epoch line cut short inside its epoch minute field at line {k + 1}: ")


def tab_in_record(lines):
    """G32's last record with a tab for the blanks after its satellite: the
    fields after it moved one column, its x and clock accuracy exponents
    read 0 and 40 for 10 and 140."""
    k = nth_line(lines, "PG32", -1)
    return lines[:k] + [lines[k][:4] + "\t" + lines[k][6:]] + lines[k + 1:], (
        f"tab in a fixed-column record at line {k + 1}, column 5: ")


def repeated_velocity(lines):
    k = nth_line(lines, "VG02")
    return lines[:k + 1] + [lines[k]] + lines[k + 1:], (
        f"velocity record for satellite G02 written twice in the epoch of line 23, at lines {k + 1} and {k + 2}")


@pytest.mark.parametrize("name, damage", [
    # A respelled satellite field: G04's record was stored as G01's,
    # G01's own record gone and G04 missing from the epoch.
    ("igs15904.sp3", respelled_record),
    # 95 epochs of 96, the first holding the second's positions.
    ("igs15904.sp3", deleted_epoch_line),
    ("test_input_SP3c_mgex2.sp3", deleted_epoch_line_of_skipped_records),
    ("asi.orb.etalon2.171209.v70.sp3", deleted_epoch_line_of_skipped_records),
    # 97 epochs, two at 00:15.
    ("igs15904.sp3", repeated_epoch_block),
    # 95 epochs of 96, the last one's records unread and uncounted.
    ("igs15904.sp3", eof_before_last_epoch),
    # The last epoch's last two records after it, unread.
    ("igs15904.sp3", eof_inside_last_epoch),
    ("igs15904.sp3", cut_record),
    ("igs15904.sp3", cut_epoch_line),
    ("igs15904.sp3", tab_in_record),
    # The second velocity replaced the first.
    ("test_input_SP3c.sp3", repeated_velocity),
])
def test_records_merged_cut_or_left_unread_are_refused_with_their_lines(vd, name, damage):
    lines, message = damage((SP3_DIR / name).read_text().splitlines())
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(("\n".join(lines) + "\n").encode())
    assert str(info.value).startswith(f"{PARSE_FAILED}SP3 {message}")


@pytest.mark.parametrize("edit, shown", [
    # A NUL inside G04's x coordinate, and letters for its x accuracy
    # exponent: the refusal quoted the line but did not say where it was.
    (lambda line: line[:10] + "\0" + line[11:], "SP3 coordinate is not a valid float"),
    (lambda line: line[:61] + "OF" + line[63:], 'SP3 record_accuracy_exponent is not a valid integer: "OF"'),
])
def test_a_field_that_does_not_read_is_refused_at_its_line(vd, edit, shown):
    lines = (SP3_DIR / "igs15904.sp3").read_text().splitlines()
    k = nth_line(lines, "PG04")
    lines[k] = edit(lines[k])
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(("\n".join(lines) + "\n").encode())
    assert str(info.value).startswith(PARSE_FAILED + shown)
    assert str(info.value).endswith(f" at line {k + 1}")


def moved(line, start, by):
    """The 14-column field at 0-based `start` with its text moved `by`
    columns right (its last digits lost) or left (blanks after it)."""
    field = line[start:start + 14]
    field = (" " * by + field)[:14] if by > 0 else (field[-by:] + " " * -by)
    return line[:start] + field + line[start + 14:]


@pytest.mark.parametrize("name, prefix, start, by, shown", [
    # X -8564.044770 moved right read as -8564.04477 (the 0 after it lost).
    ("igs15904.sp3", "PG04", 4, 1, 'position record x field, columns 5-18, holds "-8564.04477" with its point in '
                                   "column 9 of its F14.6 field, not 8"),
    ("igs15904.sp3", "PG04", 4, -1, 'position record x field, columns 5-18, holds "-8564.044770" with its point in '
                                    "column 7 of its F14.6 field, not 8"),
    # The clock 115.249518 read as 115.24951.
    ("igs15904.sp3", "PG04", 46, 1, 'position record clock field, columns 47-60, holds "115.24951" with its point '
                                    "in column 9 of its F14.6 field, not 8"),
    ("test_input_SP3c.sp3", "VG02", 32, 1, 'velocity record z velocity field, columns 33-46, holds "-25411.32431" '
                                           "with its point in column 9 of its F14.6 field, not 8"),
])
def test_a_value_moved_off_its_columns_is_refused_at_its_line(vd, name, prefix, start, by, shown):
    lines = (SP3_DIR / name).read_text().splitlines()
    k = nth_line(lines, prefix)
    lines[k] = moved(lines[k], start, by)
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(("\n".join(lines) + "\n").encode())
    assert str(info.value).startswith(f"{PARSE_FAILED}SP3 {shown}: a value off its columns")
    assert str(info.value).endswith(f" at line {k + 1}")


@pytest.mark.parametrize("fields, x_km, clock_us", [
    # Free forms a field takes beside usual ones: no point, no leading
    # digit, an exponent; the bad-clock value with a seventh decimal.
    (("            +5", " -18176.750564", " -17362.471382", "    115.249518"), 5.0, 115.249518),
    (("            .5", " -18176.750564", " -17362.471382", "    115.249518"), 0.5, 115.249518),
    (("           1e3", " -18176.750564", " -17362.471382", "    115.249518"), 1000.0, 115.249518),
    (("  -8564.044770", " -18176.750564", " -17362.471382", "999999.9999990"), -8564.04477, None),
    # A record written with five decimals throughout, right-aligned.
    (("   -8564.04477", "  -18176.75056", "  -17362.47138", "     115.24952"), -8564.04477, 115.24952),
])
def test_values_off_the_usual_form_read_as_written(vd, fields, x_km, clock_us):
    lines = (SP3_DIR / "igs15904.sp3").read_text().splitlines()
    k = nth_line(lines, "PG04")
    lines[k] = "PG04" + "".join(fields) + lines[k][60:]
    state = vd.load_sp3(("\n".join(lines) + "\n").encode()).state("G04", 0)
    assert state.position_m.tolist()[0] == x_km * 1000.0
    assert state.clock_s == (None if clock_us is None else clock_us * 1e-6)


def test_a_record_whose_satellite_does_not_read_is_listed_at_its_line(vd):
    lines = (SP3_DIR / "igs15904.sp3").read_text().splitlines()
    k = nth_line(lines, "PG04")
    lines[k] = "PXXX" + lines[k][4:]
    sp3 = vd.load_sp3(("\n".join(lines) + "\n").encode())
    (skip,) = sp3.diagnostics.skips
    assert (skip.at.line, skip.reason.kind) == (k + 1, vd.FormatSkipReasonKind.UNREPRESENTABLE_SATELLITE)
    assert sp3.skipped_records == 1
    assert vd.load_sp3(SP3_DIR / "igs15904.sp3").diagnostics.skips == []


@pytest.mark.parametrize("name, samples", [("igs15904.sp3", 3072), ("test_input_SP3c.sp3", 750)])
def test_trailing_blanks_and_long_comments_are_read(vd, name, samples):
    """Every line padded with blanks to 92 columns reads as the clean file.
    Blanks after the seventeen accuracy codes of a "++" line were read as
    codes of 0, and shifted the next line's codes onto other satellites."""
    lines = (SP3_DIR / name).read_text().splitlines()
    padded = [line if line.startswith("/*") else line.ljust(92) for line in lines]
    comment = next(k for k, line in enumerate(lines) if line.startswith("/*"))
    padded[comment] = lines[comment].ljust(80) + "a comment runs on"
    sp3 = vd.load_sp3(("\n".join(padded) + "\n").encode())
    clean = vd.load_sp3(SP3_DIR / name)
    assert (sp3.epoch_count, sp3.skipped_records) == (clean.epoch_count, clean.skipped_records)
    assert [repr(s) for s in sp3.precise_ephemeris_samples()] == [repr(s) for s in clean.precise_ephemeris_samples()]
    assert len(clean.precise_ephemeris_samples()) == samples
    assert sp3.header.satellite_accuracy_codes == clean.header.satellite_accuracy_codes
    velocities = [[None if v is None else v.tolist() for v in (p.state(s, 0).velocity_m_s for s in p.satellites)]
                  for p in (sp3, clean)]
    assert velocities[0] == velocities[1]


@pytest.mark.parametrize("name", ["GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3", "em108871.sp3"])
def test_accuracy_codes_pair_with_their_satellites(vd, name):
    """Both pad their "++" lines to 80 columns; the blanks were read as codes
    of 0 and 70 of GFZ's 96 codes (7 of 24) went to other satellites."""
    lines = (SP3_DIR / name).read_text().splitlines()
    assert any(line.startswith("++") and len(line) == 80 for line in lines)

    def slots(prefix):
        return [line[9 + 3 * k:12 + 3 * k].strip() for line in lines if line.startswith(prefix) for k in range(17)]

    stated = {sat: int(code or 0) for sat, code in zip(slots("+ "), slots("++")) if sat.strip("0")}
    sp3 = vd.load_sp3(SP3_DIR / name)
    assert dict(zip(sp3.satellites, sp3.header.satellite_accuracy_codes)) == stated


def test_sources_are_equivalent(vd, tmp_path):
    path = tmp_path / "sample.sp3"
    path.write_bytes(SAMPLE)

    class Bytes(bytes):
        pass

    class Path(os.PathLike):
        def __fspath__(self):
            return str(path)

    loaded = [vd.load_sp3(src) for src in (SAMPLE, bytearray(SAMPLE), Bytes(SAMPLE), path, str(path), Path())]
    first = loaded[0]
    for other in loaded[1:]:
        assert other.header == first.header
        assert other.epoch_instants == first.epoch_instants
        assert other.epochs_j2000_seconds.tolist() == first.epochs_j2000_seconds.tolist()
        assert other.comments == first.comments
        assert other.state("G01", 0).position_m.tolist() == first.state("G01", 0).position_m.tolist()


def test_bytes_are_content_never_a_path(vd, tmp_path):
    path = tmp_path / "sample.sp3"
    path.write_bytes(SAMPLE)
    with pytest.raises(vd.Sp3ParseError, match=re.escape(PARSE_FAILED + "unrecognized SP3 line at line 1")):
        vd.load_sp3(str(path).encode())


@pytest.mark.parametrize(
    "content, message",
    [
        (b"", "SP3 missing header line 1"),
        (SAMPLE.split(b"\n")[0] + b"\n", "SP3 missing header line 2"),
        (b"\xff" + SAMPLE, "SP3 line 1 is not UTF-8 text: "),
        (SAMPLE.replace(b"#dP", "#d\u00e9".encode()), "SP3 product text must be ASCII at line 1"),
        (SAMPLE.replace(b"#dP", b"#xP"), "unknown SP3 version 'x'"),
    ],
)
def test_parse_refusals(vd, content, message):
    with pytest.raises(vd.Sp3ParseError, match=re.escape(PARSE_FAILED + message)) as info:
        vd.load_sp3(content)
    assert isinstance(info.value, vd.ParseError)


@pytest.mark.parametrize("source", [123, None, 1.5, ["a"], memoryview(b"#"), object()])
def test_source_of_another_type(vd, source):
    with pytest.raises(ValueError, match=re.escape("load_sp3 expects bytes, bytearray, or a path (str/os.PathLike)")):
        vd.load_sp3(source)


def test_path_like_with_bytes_path_is_refused(vd):
    class BytesPath(os.PathLike):
        def __fspath__(self):
            return b"/tmp/x.sp3"

    with pytest.raises(ValueError, match="load_sp3 expects bytes"):
        vd.load_sp3(BytesPath())


def test_unreadable_paths(vd, tmp_path):
    with pytest.raises(FileNotFoundError):
        vd.load_sp3(tmp_path / "missing.sp3")
    with pytest.raises(IsADirectoryError):
        vd.load_sp3(tmp_path)
    # A path cut at a NUL would name another, readable file.
    path = tmp_path / "sample.sp3"
    path.write_bytes(SAMPLE)
    with pytest.raises(ValueError, match="embedded null byte"):
        vd.load_sp3(str(path) + "\0.gz")


@pytest.mark.parametrize("factor", [1.0, 0.5, -2.0, math.nan, math.inf])
def test_refused_gap_factor(vd, factor):
    message = "invalid input: gap_threshold_factor must be finite and greater than 1.0"
    with pytest.raises(ValueError, match=re.escape(message)):
        vd.load_sp3(SAMPLE, gap_threshold_factor=factor)


@pytest.mark.parametrize("factor, expected", [(None, 1.5), (1.0000001, 1.0000001), (2, 2.0), (3.25, 3.25)])
def test_accepted_gap_factor(vd, factor, expected):
    assert vd.load_sp3(SAMPLE, factor).gap_threshold_factor == expected


def test_factor_checks_order(vd):
    # A parse failure is reported before the factor's range...
    with pytest.raises(vd.Sp3ParseError):
        vd.load_sp3(b"", gap_threshold_factor=0.5)
    # ...but an unconvertible factor before anything about the source.
    with pytest.raises(TypeError, match="gap_threshold_factor"):
        vd.load_sp3(123, gap_threshold_factor="2")


def test_load_sp3_arguments(vd):
    assert vd.load_sp3.__text_signature__ == "(source, gap_threshold_factor=None)"
    assert vd.load_sp3.__doc__.splitlines()[0] == "Parse an SP3-c or SP3-d product from in-memory bytes or a file path."
    assert vd.load_sp3(source=SAMPLE).epoch_count == 3
    with pytest.raises(TypeError):
        vd.load_sp3()
    with pytest.raises(TypeError):
        vd.load_sp3(SAMPLE, 2.0, 3)
    with pytest.raises(TypeError):
        vd.load_sp3(SAMPLE, factor=2.0)


# ---------------------------------------------------------------- Sp3


def test_attributes(vd, product):
    assert repr(product) == "Sp3(epoch_count=3, satellites=3)"
    assert product.satellites == ["G01", "G05", "E11"]
    assert product.comments == ["first comment", "second comment"]
    assert product.epoch_count == 3
    assert product.declared_epoch_count == 96
    assert product.declared_start_j2000_s == T0
    assert product.gap_threshold_factor == 1.5
    assert product.skipped_records == 0
    assert product.epochs_j2000_seconds.tolist() == [T0, T0 + 900.0, T0 + 1800.0]


def test_epoch_instants(vd, product):
    instants = product.epoch_instants
    assert [i.repr_kind for i in instants] == ["JulianDate"] * 3
    assert all(i.scale == vd.TimeScale.GPST for i in instants)
    assert (instants[0].jd_whole, instants[0].fraction) == (2460310.5, 0.0)
    assert instants[1].fraction == 900.0 / 86400.0
    # Two loads of one text give epochs that compare exactly.
    assert vd.load_sp3(SAMPLE).epoch_instants == instants
    assert instants[0] != instants[1]


def test_arrays_are_new_each_time(product):
    axis = product.epochs_j2000_seconds
    axis[0] = -1.0
    assert product.epochs_j2000_seconds[0] == T0
    state = product.state("G01", 0)
    state.position_m[0] = 0.0
    assert state.position_m[0] == G01[0][0] * 1000.0
    satellites = product.satellites
    satellites.append("G99")
    assert product.satellites == ["G01", "G05", "E11"]


def test_header(vd, product):
    h = product.header
    assert (h.version, h.data_type, h.num_epochs, h.data_used) == ("d", "P", 3, "ORBIT")
    assert (h.coordinate_system, h.orbit_type, h.agency) == ("IGS20", "FIT", "TST")
    assert (h.gnss_week, h.seconds_of_week, h.epoch_interval_s) == (2295, 86400.0, 900.0)
    assert (h.mjd, h.mjd_fraction, h.file_type) == (60310, 0.0, "M")
    assert (h.time_system, h.time_scale) == ("GPS", vd.TimeScale.GPST)
    assert (h.pos_vel_base, h.clock_rate_base) == (1.25, 1.025)
    assert h.satellites == ["G01", "G05", "E11"]
    assert h.satellite_accuracy_codes == [6, 5, 7]
    assert repr(h) == 'Sp3Header(version="d", data_type="P", agency="TST", time_system="GPS", satellites=3)'


@pytest.mark.parametrize(
    "label, scale", [("GPS", "GPST"), ("GAL", "GST"), ("UTC", "UTC"), ("BDT", "BDT"), ("GLO", "GLONASST")]
)
def test_header_time_scale(vd, label, scale):
    sp3 = vd.load_sp3(sample_text(label).encode())
    assert sp3.header.time_system == label
    assert sp3.header.time_scale == getattr(vd.TimeScale, scale)
    assert sp3.epoch_instants[0].scale == getattr(vd.TimeScale, scale)


def test_header_equality(vd, product):
    a, b = product.header, vd.load_sp3(SAMPLE).header
    assert a == b and not (a != b)
    other = vd.load_sp3(sample_text("GAL").encode()).header
    assert a != other and not (a == other)
    assert a != "x" and not (a == "x")
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)


def test_state(product):
    s = product.state("G01", 0)
    x, y, z, clk = G01[0]
    assert s.position_m.tolist() == [x * 1000.0, y * 1000.0, z * 1000.0]
    assert s.position_m.shape == (3,) and s.position_m.dtype == np.float64
    assert s.clock_s == clk * 1e-6
    assert (s.velocity_m_s, s.clock_rate_s_s) == (None, None)
    assert (s.clock_event, s.clock_predicted, s.maneuver, s.orbit_predicted) == (False, False, False, False)
    assert repr(s) == "Sp3State(position_m=[15000123.456, -20000250, 5000500], clock_s=Some(1.2345678e-5))"


@pytest.mark.parametrize(
    "sat, index, flags",
    [
        ("G01", 1, (True, False, False, False)),
        ("E11", 1, (False, True, False, False)),
        ("E11", 2, (False, False, True, True)),
        ("G05", 2, (False, False, False, False)),
    ],
)
def test_state_flags(product, sat, index, flags):
    s = product.state(sat, index)
    assert (s.clock_event, s.clock_predicted, s.maneuver, s.orbit_predicted) == flags


def test_bad_clock_state(product):
    s = product.state("G01", 2)
    assert s.clock_s is None
    assert repr(s).endswith("clock_s=None)")


def test_clock_only_record(vd, product):
    r = product.clock_record("G05", 1)
    assert (r.clock_s, r.clock_us) == (2.0 * 1e-6, 2.0)
    assert (r.velocity_m_s, r.clock_rate_s_s, r.clock_rate_raw) == (None, None, None)
    assert repr(r) == "Sp3ClockRecord(clock_s=2e-6, clock_us=2.0, clock_rate_s_s=None)"
    assert product.clock_records_at(1) == {"G05": r}
    assert product.clock_records_at(0) == {}
    assert r == vd.load_sp3(SAMPLE).clock_record("G05", 1)
    assert r != "x"
    with pytest.raises(TypeError):
        hash(r)
    with pytest.raises(TypeError):
        r <= r


# (method, record text, a lookup with no such record at epoch 1, a lookup that succeeds)
LOOKUPS = [
    ("state", "record", "G05", ("G05", 0)),  # G05 has only a clock at epoch 1
    ("clock_record", "clock-only record", "G01", ("G05", 1)),
    ("record_accuracy", "accuracy record", "R03", ("G01", 0)),
    ("record_accuracy_codes", "accuracy record", "R03", ("G01", 0)),
]


@pytest.mark.parametrize("method, kind, sat, _", LOOKUPS)
def test_lookup_missing_record(vd, product, method, kind, sat, _):
    with pytest.raises(KeyError, match=re.escape(f"satellite {sat} has no {kind} at epoch 1")) as info:
        getattr(product, method)(sat, 1)
    detail = info.value.detail
    assert detail["kind"] == "unknown_satellite"
    assert detail["epoch_index"] == 1


@pytest.mark.parametrize("method, _kind, _sat, _ok", LOOKUPS)
def test_lookup_index_out_of_range(product, method, _kind, _sat, _ok):
    with pytest.raises(IndexError, match=re.escape("epoch index 3 out of range")) as info:
        getattr(product, method)("G01", 3)
    assert info.value.detail["epoch_index"] == 3
    with pytest.raises(IndexError, match=re.escape("epoch index 18446744073709551615 out of range")):
        getattr(product, method)("G01", 2**64 - 1)


@pytest.mark.parametrize("method", [row[0] for row in LOOKUPS])
@pytest.mark.parametrize(
    "token, quoted", [("X01", '"X01"'), ("G100", '"G100"'), ("g01", '"g01"'), ('G"1', '"G\\"1"')]
)
def test_lookup_bad_token(product, method, token, quoted):
    message = f"invalid satellite token {quoted}: invalid GNSS satellite token"
    with pytest.raises(ValueError, match=re.escape(message)):
        # The token is read before the index is looked at.
        getattr(product, method)(token, 99)


@pytest.mark.parametrize("method, _kind, _sat, ok", LOOKUPS)
def test_lookup_argument_errors(product, method, _kind, _sat, ok):
    call = getattr(product, method)
    with pytest.raises(OverflowError):
        call("G01", -1)
    with pytest.raises(TypeError, match="satellite"):
        call(1, 0)
    with pytest.raises(TypeError, match="epoch_index"):
        call("G01", 0.0)
    # Arguments convert in order: the satellite's type error comes first.
    with pytest.raises(TypeError, match="satellite"):
        call(None, "x")
    assert call(satellite=ok[0], epoch_index=ok[1]) is not None


def test_clock_records_at_out_of_range(product):
    with pytest.raises(IndexError, match=re.escape("epoch index 7 out of range")):
        product.clock_records_at(7)


def test_record_accuracy(vd, product):
    acc = product.record_accuracy("G01", 0)
    assert acc.v is None
    sigma = acc.p.position_sigma_m
    assert [v.kind for v in sigma] == ["known"] * 3
    assert sigma[0].value == pytest.approx(1.25**14 * 1e-3)
    assert sigma[2].value == pytest.approx(1.25**15 * 1e-3)
    variances = acc.p.position_variance_m2()
    assert [v.value for v in variances] == [v.value * v.value for v in sigma]
    assert acc.p.clock_variance_m2().kind == acc.p.clock_sigma_m.variance().kind
    # A record without exponents decodes to unknown values.
    blank = product.record_accuracy("G01", 1).p
    assert [v.kind for v in blank.position_sigma_m] == ["unknown"] * 3
    assert blank.clock_sigma_m.kind == "unknown"


def test_record_accuracy_codes(product):
    codes = product.record_accuracy_codes("G01", 0)
    assert codes.v is None
    p = codes.p
    assert p.axis_exponents == [14, 13, 15]
    assert p.clock_exponent == 120
    assert (p.position_velocity_base, p.clock_rate_base) == (1.25, 1.025)
    blank = product.record_accuracy_codes("G05", 0).p
    assert (blank.axis_exponents, blank.clock_exponent) == ([None, None, None], None)


def test_prediction_summary(product):
    summary = product.prediction_summary()
    epochs = summary.epochs
    assert [e.observed for e in epochs] == [True, False, False]
    assert [e.orbit_predicted_satellites for e in epochs] == [[], [], ["E11"]]
    assert [e.clock_predicted_satellites for e in epochs] == [[], ["E11"], []]
    # ((whole - 2451545) + fraction) * 86400, in that order.
    expected = [((2460310.5 - 2451545.0) + k * 900.0 / 86400.0) * 86400.0 for k in range(3)]
    assert [e.epoch_j2000_seconds for e in epochs] == expected
    assert summary.observed_through_j2000_seconds == expected[0]


def test_prediction_summary_all_observed(vd):
    lines = [line[:74] if line.startswith("P") else line for line in sample_text().split("\n")]
    summary = vd.load_sp3("\n".join(lines).encode()).prediction_summary()
    assert all(e.observed for e in summary.epochs)
    assert summary.observed_through_j2000_seconds == ((2460310.5 - 2451545.0) + 1800.0 / 86400.0) * 86400.0


def test_prediction_summary_without_epochs(vd):
    text = "\n".join(header_lines()) + "\nEOF\n"
    summary = vd.load_sp3(text.encode()).prediction_summary()
    assert summary.epochs == [] and summary.observed_through_j2000_seconds is None


def test_with_interpolation_options(vd, product):
    changed = product.with_interpolation_options(2.0)
    assert changed.gap_threshold_factor == 2.0
    assert product.gap_threshold_factor == 1.5
    assert changed.header == product.header
    assert changed.epoch_instants == product.epoch_instants
    assert changed.with_interpolation_options(gap_threshold_factor=3).gap_threshold_factor == 3.0
    message = "invalid input: gap_threshold_factor must be finite and greater than 1.0"
    for bad in (1.0, math.nan, -math.inf):
        with pytest.raises(ValueError, match=re.escape(message)):
            product.with_interpolation_options(bad)
    with pytest.raises(TypeError, match="gap_threshold_factor"):
        product.with_interpolation_options("2")


def test_sp3_class_surface(vd, product):
    with pytest.raises(TypeError, match="No constructor defined for Sp3"):
        vd.Sp3()
    with pytest.raises(TypeError):

        class Sub(vd.Sp3):
            pass

    assert vd.Sp3.__module__ == "veldrian._veldrian"
    assert vd.Sp3.__doc__.startswith("A parsed SP3 precise-ephemeris product.")
    assert vd.Sp3.state.__text_signature__ == "($self, satellite, epoch_index)"
    assert vd.Sp3.prediction_summary.__text_signature__ == "($self)"
    with pytest.raises(AttributeError):
        product.epoch_count = 5


# ---------------------------------------------------------------- value classes


VALUE_CLASSES = [
    "Sp3AccuracyValue", "Sp3AccuracyCodeGroup", "Sp3RawRecordAccuracy", "Sp3PositionClockAccuracy",
    "Sp3VelocityAccuracy", "Sp3RecordAccuracy", "Sp3EpochPrediction", "Sp3PredictionSummary",
    "Sp3Interpolation", "Sp3State", "Sp3ClockRecord", "Sp3Header",
]


@pytest.mark.parametrize("name", VALUE_CLASSES)
def test_value_classes_have_no_constructor(vd, name):
    cls = getattr(vd, name)
    assert cls.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls()


def test_registration_order(vd):
    ours = ["Sp3"] + VALUE_CLASSES + ["load_sp3"]
    assert [n for n in vd.__all__ if n in ours] == ours


@pytest.mark.parametrize(
    "value, kind, stored, text",
    [
        (0.025, "known", 0.025, 'Sp3AccuracyValue(kind="known", value=0.025)'),
        (1.0, "known", 1.0, 'Sp3AccuracyValue(kind="known", value=1)'),
        (-0.0, "known", -0.0, 'Sp3AccuracyValue(kind="known", value=-0)'),
        (1e-7, "known", 1e-7, 'Sp3AccuracyValue(kind="known", value=0.0000001)'),
        (3, "known", 3.0, 'Sp3AccuracyValue(kind="known", value=3)'),
    ],
)
def test_accuracy_known(vd, value, kind, stored, text):
    v = vd.Sp3AccuracyValue.known(value)
    assert (v.kind, v.value, repr(v)) == (kind, stored, text)
    assert math.copysign(1.0, v.value) == math.copysign(1.0, stored)


@pytest.mark.parametrize("value", [-1e-300, -1.0, math.nan, math.inf, -math.inf])
def test_accuracy_known_refused(vd, value):
    with pytest.raises(ValueError, match=re.escape("known accuracy must be finite and non-negative")):
        vd.Sp3AccuracyValue.known(value)


def test_accuracy_known_argument(vd):
    with pytest.raises(TypeError, match="value"):
        vd.Sp3AccuracyValue.known("1")
    assert vd.Sp3AccuracyValue.known(value=2.0).value == 2.0
    assert vd.Sp3AccuracyValue.known.__text_signature__ == "(value)"


@pytest.mark.parametrize("factory", ["unknown", "too_large", "invalid_base", "overflow"])
def test_accuracy_other_kinds(vd, factory):
    v = getattr(vd.Sp3AccuracyValue, factory)()
    assert (v.kind, v.value, repr(v)) == (factory, None, f'Sp3AccuracyValue(kind="{factory}")')
    assert v.variance().kind == factory
    assert getattr(vd.Sp3AccuracyValue, factory).__text_signature__ == "()"


@pytest.mark.parametrize(
    "sigma, kind, variance",
    [(0.0, "known", 0.0), (-0.0, "known", 0.0), (3.0, "known", 9.0), (1e200, "overflow", None),
     (1e-200, "overflow", None), (0.5, "known", 0.25)],
)
def test_accuracy_variance(vd, sigma, kind, variance):
    v = vd.Sp3AccuracyValue.known(sigma)
    var = v.variance()
    assert (var.kind, var.value) == (kind, variance)
    assert v.value == sigma  # unchanged


def test_accuracy_value_identity_equality(vd):
    a, b = vd.Sp3AccuracyValue.known(1.0), vd.Sp3AccuracyValue.known(1.0)
    assert a == a and a != b


# ---------------------------------------------------------------- ClockInstant


def test_clock_instant_from_nanos(vd):
    i = vd.ClockInstant.from_nanos(vd.TimeScale.GPST, 0)
    assert (i.repr_kind, i.jd_whole, i.fraction, i.nanos) == ("Nanos", None, None, 0)
    assert i.scale == vd.TimeScale.GPST
    assert repr(i) == "ClockInstant(scale=TimeScale.GPST, nanos=0)"


@pytest.mark.parametrize("count", [-(2**127), 2**127 - 1, -1, 2**64, -(2**64) - 5, 123456789012345678901234])
def test_clock_instant_nanos_round_trip(vd, count):
    i = vd.ClockInstant.from_nanos(vd.TimeScale.TAI, count)
    assert i.nanos == count
    assert repr(i) == f"ClockInstant(scale=TimeScale.TAI, nanos={count})"


@pytest.mark.parametrize("count", [2**127, -(2**127) - 1, 2**200])
def test_clock_instant_nanos_out_of_range(vd, count):
    with pytest.raises(OverflowError):
        vd.ClockInstant.from_nanos(vd.TimeScale.TAI, count)


@pytest.mark.parametrize(
    "scale, whole, fraction, text",
    [
        ("UTC", 2451545.0, 0.5, "ClockInstant(scale=TimeScale.UTC, jd_whole=2451545, fraction=0.5)"),
        ("TCG", 2451545.5, -0.25, "ClockInstant(scale=TimeScale.TCG, jd_whole=2451545.5, fraction=-0.25)"),
        ("QZSST", -1e20, 1.0, "ClockInstant(scale=TimeScale.QZSST, jd_whole=-100000000000000000000, fraction=1)"),
        ("GLONASST", 0.0, 1e-7, "ClockInstant(scale=TimeScale.GLONASST, jd_whole=0, fraction=0.0000001)"),
    ],
)
def test_clock_instant_from_split(vd, scale, whole, fraction, text):
    i = vd.ClockInstant.from_split_julian_date(getattr(vd.TimeScale, scale), whole, fraction)
    assert (i.repr_kind, i.jd_whole, i.fraction, i.nanos) == ("JulianDate", whole, fraction, None)
    assert i.scale == getattr(vd.TimeScale, scale)
    assert repr(i) == text


@pytest.mark.parametrize(
    "whole, fraction, field, reason",
    [
        (2451545.0, 1.5, "fraction", "must be within one residual day"),
        (2451545.0, -1.0000001, "fraction", "must be within one residual day"),
        (math.nan, 0.0, "jd_whole", "must be finite"),
        (math.inf, math.nan, "jd_whole", "must be finite"),
        (2451545.0, math.inf, "fraction", "must be finite"),
    ],
)
def test_clock_instant_split_refused(vd, whole, fraction, field, reason):
    message = f"invalid time model {field}: {reason}"
    with pytest.raises(ValueError, match=re.escape(message)) as info:
        vd.ClockInstant.from_split_julian_date(vd.TimeScale.UTC, whole, fraction)
    assert info.value.detail == {
        "family": "TimeModelError", "kind": "invalid_input", "message": message, "field": field, "reason": reason,
    }


def test_clock_instant_equality(vd):
    make = vd.ClockInstant.from_split_julian_date
    gps, gst = vd.TimeScale.GPST, vd.TimeScale.GST
    assert make(gps, 2451545.0, 0.5) == make(gps, 2451545.0, 0.5)
    assert make(gps, 2451545.0, 0.0) == make(gps, 2451545.0, -0.0)
    # The same moment held with other parts, in another scale or as a count is another value.
    assert make(gps, 2451545.0, 0.5) != make(gps, 2451545.5, 0.0)
    assert make(gps, 2451545.0, 0.5) != make(gst, 2451545.0, 0.5)
    assert make(gps, 2451545.0, 0.0) != vd.ClockInstant.from_nanos(gps, 0)
    assert vd.ClockInstant.from_nanos(gps, 7) == vd.ClockInstant.from_nanos(gps, 7)
    assert make(gps, 2451545.0, 0.0) != 2451545.0
    with pytest.raises(TypeError):
        make(gps, 2451545.0, 0.0) < make(gps, 2451546.0, 0.0)
    with pytest.raises(TypeError):
        hash(make(gps, 2451545.0, 0.0))


def test_clock_instant_arguments(vd):
    with pytest.raises(TypeError, match="^No constructor defined for ClockInstant$"):
        vd.ClockInstant()
    assert vd.ClockInstant.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match="scale"):
        vd.ClockInstant.from_nanos(4, 0)
    with pytest.raises(TypeError, match="nanos"):
        vd.ClockInstant.from_nanos(vd.TimeScale.GPST, 1.0)
    with pytest.raises(TypeError, match="fraction"):
        vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2451545.0, "0")
    assert vd.ClockInstant.from_nanos.__text_signature__ == "(scale, nanos)"
    assert vd.ClockInstant.from_split_julian_date.__text_signature__ == "(scale, jd_whole, fraction)"
    i = vd.ClockInstant.from_split_julian_date(scale=vd.TimeScale.BDT, jd_whole=2451545, fraction=0)
    assert (i.jd_whole, i.fraction) == (2451545.0, 0.0)
