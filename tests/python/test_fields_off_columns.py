"""A value moved one column off its fixed field, and a record of one instant
written twice with other values, on copies of the real fixtures: each is
refused or listed at the line that holds it, never read as another value."""

import gzip
import pathlib
import re

import pytest

from helpers import FIXTURES


def lines_of(relative):
    return (FIXTURES / relative).read_text().split("\n")


def joined(lines):
    return "\n".join(lines)


def first_line(lines, predicate, after=0):
    """The 0-based index of the first line from `after` that predicate holds for."""
    return next(k for k in range(after, len(lines)) if predicate(lines[k]))


def body_start(lines):
    return first_line(lines, lambda l: "END OF HEADER" in l) + 1


def moved_left(line, start, width):
    """The field of `width` columns at `start` written one column left: its
    first column lost, a blank left in its last."""
    return line[:start] + line[start + 1:start + width] + " " + line[start + width:]


def moved_right(line, start, width):
    """The field written one column right: a blank in its first column, its
    last one lost."""
    return line[:start] + " " + line[start:start + width - 1] + line[start + width:]


def with_column(line, at, char):
    return line[:at] + char + line[at + 1:]


# ------------------------------------------------------------ RINEX obs

def obs_v2_first_values(lines):
    """The first observation line of a RINEX 2 file (after its first epoch
    line, whose satellites fit on one line)."""
    return body_start(lines) + 1


def obs_v3_first_record(lines):
    return first_line(lines, lambda l: l[:1].isalpha() and l[1:3].strip().isdigit(), body_start(lines))


# (file, line finder, damage of that line, what the refusal says). GARR
# writes "-11439272.48747" (LLI 4, SSI 7): moved left, its value would take
# a fourth decimal and its SSI would read as the LLI; pixel6 writes
# "23440243.75725": moved right, its last decimal would read as the LLI.
OBS_CASES = [
    ("rinex-obs/GARR0770_0448.10o", obs_v2_first_values, lambda l: moved_left(l, 0, 16),
     "holds \"-11439272.4874\" with its point in column 10 of its F14.3 field, not 11"),
    ("rinex-obs/GARR0770_0448.10o", obs_v2_first_values, lambda l: moved_right(l, 16, 16),
     "observation field 2 (L2) holds \"-8901712.74\" with its point in column 12"),
    ("rinex-obs/GARR0770_0448.10o", obs_v2_first_values, lambda l: with_column(l, 14, "x"),
     "loss-of-lock indicator \"x\", not a digit"),
    ("rinex-obs/GARR0770_0448.10o", obs_v2_first_values, lambda l: with_column(l, 15, "x"),
     "signal-strength indicator \"x\""),
    ("rinex-obs/pixel6.23o", obs_v3_first_record, lambda l: moved_left(l, 3, 16), "with its point in column 10"),
    ("rinex-obs/pixel6.23o", obs_v3_first_record, lambda l: moved_right(l, 3, 16), "with its point in column 12"),
]


@pytest.mark.parametrize("relative, where, damage, says", OBS_CASES)
def test_obs_value_off_its_columns_is_refused_at_its_line(vd, relative, where, damage, says):
    lines = lines_of(relative)
    k = where(lines)
    lines[k] = damage(lines[k])
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.parse_rinex_obs(joined(lines))
    message = str(info.value)
    assert f"RINEX OBS line {k + 1} " in message
    assert says in message


@pytest.mark.parametrize("relative, where, column", [
    ("rinex-obs/GARR0770_0448.10o", obs_v2_first_values, 14),
    ("rinex-obs/pixel6.23o", obs_v3_first_record, 3 + 16 + 14),
])
@pytest.mark.parametrize("lli", ["8", "9"])
def test_obs_lli_outside_its_bits_is_listed_at_its_line(vd, relative, where, column, lli):
    # No version defines bits past the third: kept as read (the lint names
    # it), and listed where it stands.
    lines = lines_of(relative)
    k = where(lines)
    clean = vd.parse_rinex_obs(joined(lines))
    lines[k] = with_column(lines[k], column, lli)
    obs = vd.parse_rinex_obs(joined(lines))
    new = [w for w in obs.diagnostics.warnings if w not in clean.diagnostics.warnings]
    assert [(w.kind, w.at.line) for w in new] == [(vd.FormatWarningKind.MISMATCH, k + 1)]


def test_obs_epoch_short_of_its_lines_is_named_with_the_line_that_ends_it(vd):
    # GARR's first epoch (line 24) gives nine satellites a line each; with
    # one lost, the next epoch line stands where G 7's values are due.
    lines = lines_of("rinex-obs/GARR0770_0448.10o")
    k = body_start(lines)
    del lines[k + 2]
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.parse_rinex_obs(joined(lines))
    assert str(info.value).startswith(
        f"parse error: RINEX OBS line {k + 10} reads as an epoch line where observation line 1 of satellite G 7 was due: "
        f"the epoch of lines {k + 1}-{k + 9} holds fewer observation lines than its satellites need")


def test_obs_value_refusal_names_the_line_of_the_value(vd):
    # AJAC writes each satellite on several lines: a value that does not
    # read on the first is named there, not at the satellite's last line.
    lines = lines_of("rinex-obs/AJAC3550.21O")
    k = first_line(lines, lambda l: l[10:11] == ".", body_start(lines))
    lines[k] = "  XXXXXXXXXXXX" + lines[k][14:]
    with pytest.raises(vd.RinexObsParseError, match=f"^parse error: RINEX OBS line {k + 1}: invalid observation.value"):
        vd.parse_rinex_obs(joined(lines))


def test_obs_flags_are_read_from_their_own_columns(vd):
    # " -11439272.48747  -8901712.74045  22851170.4974   22851165.3444": each
    # value's LLI and SSI are the two columns after its F14.3 field.
    sat = vd.parse_rinex_obs(joined(lines_of("rinex-obs/GARR0770_0448.10o"))).epoch(0).sats["G19"]
    assert [(v.value, v.lli, v.ssi) for v in sat] == [
        (-11439272.487, 4, 7), (-8901712.740, 4, 5), (22851170.497, 4, None), (22851165.344, 4, None)]


def test_obs_values_short_of_their_decimals_keep_their_point_in_place(vd):
    # The 2.11 example writes its cycle slips "123456789.0" with the point
    # where F14.3 sets it: read as written.
    obs = vd.parse_rinex_obs(joined(lines_of("rinex-obs/mixed211.05o")))
    values = [v.value for e in obs.epochs for sat in e.cycle_slips.values() for v in sat]
    assert 123456789.0 in values and -9876543.5 in values


# ----------------------------------------------------------- navigation

def nav_cuc_line(lines):
    """The second orbit line of brdc1820.10n's first G03 record, which
    opens with Cuc "-0.311806797981D-05"."""
    return first_line(lines, lambda l: l.startswith(" 3 10  7  1  0  0")) + 2


NAV_CASES = [
    # Moved right, its last exponent digit lost: "-0.311806797981D-0".
    lambda l: moved_right(l, 3, 19),
    # Moved right over the blank of its neighbour: that one's sign column.
    lambda l: l[:3] + " " + l[3:22] + l[23:],
    # Moved left: its sign in the indent, a blank in its last column.
    lambda l: moved_left(l, 3, 19),
    # The second field moved left over the first one's last exponent digit.
    lambda l: moved_left(l, 22, 19),
]


@pytest.mark.parametrize("damage", NAV_CASES)
def test_nav_value_off_its_columns_lists_its_record_at_its_line(vd, damage):
    lines = lines_of("rinex-nav/brdc1820.10n")
    k = nav_cuc_line(lines)
    clean = vd.parse_rinex_nav_lenient(joined(lines))
    lines[k] = damage(lines[k])
    nav = vd.parse_rinex_nav_lenient(joined(lines))
    assert len(nav.records) == len(clean.records) - 1
    before = {(s.line, s.message) for s in clean.skipped}
    ((line, message),) = [(s.line, s.message) for s in nav.skipped if (s.line, s.message) not in before]
    assert line == k - 1
    assert f"line {k + 1} of the navigation record for 3 holds its field " in message
    assert "off its D19.12 columns" in message


# ---------------------------------------------------------------- IONEX

@pytest.mark.parametrize("damage", [
    # "   44   43": the 44 moved right into its neighbour's first column.
    lambda l: l[:0] + " " + l[0:5] + l[6:],
    # A blank put before it: every later number stands one column right.
    lambda l: " " + l,
])
def test_ionex_value_off_its_columns_is_refused_at_its_line(vd, damage):
    lines = lines_of("ionex/igrg2680.20i")
    k = 410
    assert lines[k].startswith("   44   43   43")
    lines[k] = damage(lines[k])
    with pytest.raises(vd.IonexParseError, match=f"data record at line {k + 1} holds a value off its I5 columns"):
        vd.load_ionex(joined(lines).encode())


def test_ionex_value_line_written_twice_is_named_where_it_repeats(vd):
    lines = lines_of("ionex/igrg2680.20i")
    k = 410
    lines.insert(k + 1, lines[k])
    with pytest.raises(vd.IonexParseError,
                       match=f"the data record at line {k + 2} repeats the one before it"):
        vd.load_ionex(joined(lines).encode())


# ---------------------------------------------------------- RINEX clock

def clock_as_line(lines):
    return first_line(lines, lambda l: l.startswith("AS G"), body_start(lines))


def series_values(product):
    return {s.satellite: list(s.bias_s) for s in product.series}


def other_bias(line):
    """The AS line with its first value's last digit changed."""
    m = re.search(r"\d(?=[eEdD][-+]\d\d\s)", line)
    digit = "1" if line[m.start()] != "1" else "2"
    return line[:m.start()] + digit + line[m.end():]


@pytest.mark.parametrize("read", ["parse_rinex_clock", "parse_rinex_clock_lossy"])
@pytest.mark.parametrize("relative", ["clock/com19402.clk", "clock/igs15904.clk",
                                      "clock/COD0MGXFIN_20211180000_01D_30S_CLK.CLK"])
def test_clock_record_of_one_instant_twice_with_other_values(vd, relative, read):
    lines = lines_of(relative)
    k = clock_as_line(lines)
    parse = getattr(vd, read)
    clean = parse(joined(lines))
    # Written twice alike: one sample, nothing to say.
    same = parse(joined(lines[:k + 1] + [lines[k]] + lines[k + 1:]))
    assert [n.kind for n in same.notices] == [n.kind for n in clean.notices]
    assert series_values(same) == series_values(clean)
    # With another value: the later is the sample, and both lines are named.
    damaged = parse(joined(lines[:k + 1] + [other_bias(lines[k])] + lines[k + 1:]))
    changed = [sat for sat, biases in series_values(damaged).items() if biases != series_values(clean)[sat]]
    assert changed == [lines[k][3:6]]
    (notice,) = [n for n in damaged.notices if n.kind == "ReplacedRecords"]
    assert notice.details() == {"records": 1, "first_line": k + 2, "lines": [k + 2], "replaced_lines": [k + 1]}
    assert notice.message.endswith(f"the later is the sample: line {k + 2} replaces line {k + 1}")
    # Taking the later record out shows the earlier value again, and the notice goes.
    index = next(i for i, r in enumerate(damaged.records) if r.line == k + 2)
    damaged.remove_record(index)
    assert series_values(damaged) == series_values(clean)
    assert "ReplacedRecords" not in [n.kind for n in damaged.notices]



@pytest.mark.parametrize("read", ["parse_rinex_clock", "parse_rinex_clock_lossy"])
@pytest.mark.parametrize("relative, kind", [("clock/COD0MGXFIN_20211180000_01D_30S_CLK.CLK", "AR"),
                                            ("clock/igs15904.clk", "AR")])
def test_clock_record_no_series_holds_twice_at_one_epoch_is_named(vd, tmp_path, relative, kind, read):
    """A receiver clock's record given again at its epoch with another value:
    both are kept among the records, and the notice names the two lines."""
    lines = lines_of(relative)
    k = first_line(lines, lambda l: l.startswith(kind + " "), body_start(lines))
    parse = getattr(vd, read)
    path = tmp_path / "twice.clk"
    path.write_text(joined(lines[:k + 1] + [lines[k]] + lines[k + 1:]))
    alike = parse(path.read_text())
    assert "ReplacedRecords" not in [n.kind for n in alike.notices]
    path.write_text(joined(lines[:k + 1] + [other_bias(lines[k])] + lines[k + 1:]))
    damaged = parse(path.read_text())
    (notice,) = [n for n in damaged.notices if n.kind == "ReplacedRecords"]
    assert notice.details() == {"records": 1, "first_line": k + 2, "lines": [k + 2], "replaced_lines": [k + 1]}
    assert damaged.record_count == alike.record_count

# ---------------------------------------------------------------- ANTEX

def test_antex_frequency_section_relabelled_is_listed_at_its_start(vd):
    lines = (FIXTURES / "antex" / "igs05.atx").read_text().split("\n")
    k = first_line(lines, lambda l: l[60:].strip() == "START OF FREQUENCY")
    first = lines[k][:20].strip()
    second = first_line(lines, lambda l: l[60:].strip() == "START OF FREQUENCY", k + 1)
    end = first_line(lines, lambda l: l[60:].strip() == "END OF FREQUENCY", second)
    label = lines[second][:20].strip()
    assert label != first
    relabel = {second: lines[second].replace(label, first, 1), end: lines[end].replace(label, first, 1)}
    damaged = [relabel.get(i, line) for i, line in enumerate(lines)]
    clean = vd.load_antex(joined(lines).encode())
    product = vd.load_antex(joined(damaged).encode())
    new = [w for w in product.diagnostics.warnings if w not in clean.diagnostics.warnings]
    assert [(w.kind, w.at.line) for w in new] == [(vd.FormatWarningKind.OVERLAP, second + 1)]
    assert product.antenna_blocks[0].frequencies[:2] == [first, first]


# ---------------------------------------------------------------- RINEX nav

NAV_BLOCK = {2: re.compile(r"[ \d]\d [ \d]\d [ \d]\d [ \d]\d "), 3: re.compile(r"[A-Z][ \d]\d \d{4} ")}


def nav_first_block(lines):
    """(first line, end) of the first record of the body, 0-based."""
    major = 2 if lines[0][:9].strip().startswith("2") else 3
    k = body_start(lines)
    end = first_line(lines, lambda l: NAV_BLOCK[major].match(l) is not None, k + 1)
    return k, end


def last_mantissa_digit_changed(line):
    m = re.search(r"\d(?=[eEdD][-+]\d\d\s*$)", line)
    return line[:m.start()] + ("1" if line[m.start()] != "1" else "2") + line[m.end():]


@pytest.mark.parametrize("relative", ["rinex-nav/brdc1820.10n", "rinex-nav/AMEL00NLD_R_20210010000_01D_MN.rnx",
                                      "rinex-nav/brdc3050.12g"])
def test_nav_record_of_one_instant_twice_with_other_values_is_listed_at_both(vd, tmp_path, relative):
    lines = lines_of(relative)
    k, end = nav_first_block(lines)
    block = lines[k:end]
    clean = vd.parse_rinex_nav_lenient(joined(lines))
    before = [(d.line, d.message) for d in clean.departures]

    def read(copy):
        path = tmp_path / pathlib.Path(relative).name
        path.write_text(joined(lines[:end] + copy + lines[end:]))
        return vd.parse_rinex_nav_lenient(path.read_text())

    # Written again alike: read twice, nothing to say.
    alike = read(block)
    assert [(d.line, d.message) for d in alike.departures if d.line <= k + 1] == \
        [(line, m) for line, m in before if line <= k + 1]
    assert not [d for d in alike.departures if d.line == end + 1]
    # With another value: both are read, and the later names the earlier.
    other = read([last_mantissa_digit_changed(block[0])] + block[1:])
    assert len(other.records) + len(other.other) == len(clean.records) + len(clean.other) + 1
    (said,) = [d for d in other.departures if d.line == end + 1 and "of the record at line" in d.message]
    assert said.message.startswith(f"line {end + 1} begins a navigation record for ")
    assert said.message.endswith(f"of the satellite, message and epoch of the record at line {k + 1}, "
                                 "with other values; both are read")
    # The strict reader reads both as before.
    assert len(vd.parse_rinex_nav_records(joined(lines[:end] + [last_mantissa_digit_changed(block[0])] + block[1:]
                                                 + lines[end:]))) >= len(vd.parse_rinex_nav_records(joined(lines)))



@pytest.mark.parametrize("damage", [
    # A blank put before the label: it stands in columns 62-81.
    lambda l: " " + l,
    # A letter written in two bytes before it, as a text with a Latin-1
    # character handed over as str is.
    lambda l: "\u00e9" + l[1:],
])
def test_nav_end_of_header_off_its_columns_is_named_at_its_line(vd, tmp_path, damage):
    lines = lines_of("rinex-nav/AMEL00NLD_R_20210010000_01D_MN.rnx")
    k = first_line(lines, lambda l: l[60:].strip() == "END OF HEADER")
    lines[k] = damage(lines[k])
    path = tmp_path / "moved.rnx"
    path.write_text(joined(lines), encoding="utf-8")
    with pytest.raises(vd.RinexNavParseError,
                       match=f"^no END OF HEADER line; line {k + 1} holds its label off columns 61-80$"):
        vd.parse_rinex_nav_lenient(path.read_text(encoding="utf-8"))

# ------------------------------------------------------------ RINEX obs counts

@pytest.mark.parametrize("relative", ["rinex-obs/KOSG0010.95O", "rinex-obs/zegv0010.21o"])
@pytest.mark.parametrize("step", [1, -1])
def test_obs_satellite_count_its_prn_list_does_not_hold_is_listed_at_its_line(vd, tmp_path, relative, step):
    lines = lines_of(relative)
    k = first_line(lines, lambda l: l[60:].strip() == "# OF SATELLITES")
    clean = vd.parse_rinex_obs(joined(lines))
    assert not [w for w in clean.diagnostics.warnings if w.at.line == k + 1]
    lines[k] = f"{int(lines[k][:6]) + step:6d}" + lines[k][6:]
    path = tmp_path / pathlib.Path(relative).name
    path.write_text(joined(lines))
    obs = vd.load_rinex_obs(path)
    assert obs.header.n_satellites == clean.header.n_satellites + step
    new = [w for w in obs.diagnostics.warnings if w not in clean.diagnostics.warnings]
    assert [(w.kind, w.at.line) for w in new] == [(vd.FormatWarningKind.MISMATCH, k + 1)]
    assert [e for e in obs.epochs] == [e for e in clean.epochs]


@pytest.mark.parametrize("relative", ["rinex-obs/SEPT078M1.21O", "rinex-obs/VLNS0010.22O"])
def test_obs_satellite_count_without_prn_list_below_the_body_is_listed_at_its_line(vd, tmp_path, relative):
    # Excerpts hold fewer satellites than their header counts, so only a
    # count below the body's own is a fault; the body's count itself is not.
    lines = lines_of(relative)
    k = first_line(lines, lambda l: l[60:].strip() == "# OF SATELLITES")
    clean = vd.parse_rinex_obs(joined(lines))
    assert not clean.header.prn_obs_counts
    held = len({sat for epoch in clean.epochs for sat in epoch.satellites})
    for count, warned in [(held, False), (held - 1, True)]:
        lines[k] = f"{count:6d}" + lines[k][6:]
        path = tmp_path / pathlib.Path(relative).name
        path.write_text(joined(lines))
        obs = vd.load_rinex_obs(path)
        new = [w for w in obs.diagnostics.warnings if w not in clean.diagnostics.warnings]
        assert [(w.kind, w.at.line) for w in new] == ([(vd.FormatWarningKind.MISMATCH, k + 1)] if warned else [])


def moved_right_over_next(line, start, width):
    """The field written one column right, over the first column of what
    follows it."""
    return line[:start] + " " + line[start:start + width] + line[start + width + 1:]


# (file, header label, first column of the count, how it moved, what is
# said): a count moved left keeps its number, read as written and listed; one
# moved right over the next count splits that one's digits, refused.
OBS_HEADER_COUNTS = [("rinex-obs/VLNS0010.22O", "# OF SATELLITES", 0, moved_left, "listed"),
                     ("rinex-obs/VLNS0010.22O", "# OF SATELLITES", 0, moved_right_over_next, "listed"),
                     ("rinex-obs/KOSG0010.95O", "PRN / # OF OBS", 6, moved_left, "listed"),
                     ("rinex-obs/KOSG0010.95O", "PRN / # OF OBS", 6, moved_right_over_next, "refused"),
                     ("rinex-obs/glw12770.18o.gz", "PRN / # OF OBS", 18, moved_left, "listed"),
                     ("rinex-obs/glw12770.18o.gz", "PRN / # OF OBS", 18, moved_right_over_next, "refused")]


@pytest.mark.parametrize("relative, label, start, move, said", OBS_HEADER_COUNTS)
def test_obs_header_count_off_its_columns_is_said_at_its_line(vd, tmp_path, relative, label, start, move, said):
    path = FIXTURES / relative
    text = (gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()).decode()
    lines = text.split("\n")
    k = first_line(lines, lambda l: l[60:].strip() == label)
    clean = vd.parse_rinex_obs(joined(lines))
    lines[k] = move(lines[k], start, 6)
    copy = tmp_path / "damaged.obs"
    copy.write_text(joined(lines))
    if said == "refused":
        with pytest.raises(vd.RinexObsParseError, match=f"^parse error: RINEX OBS line {k + 1}: invalid prn_obs_count"):
            vd.load_rinex_obs(copy)
        return
    obs = vd.load_rinex_obs(copy)
    new = [w for w in obs.diagnostics.warnings if w not in clean.diagnostics.warnings]
    assert [(w.kind, w.at.line) for w in new] == [(vd.FormatWarningKind.MISMATCH, k + 1)]


# ------------------------------------- a number one column off, still read
#
# Each damage moves one number a column over a blank, where the width of its
# field still reads it: as another date, satellite, station or flag.

def moved(line, old, new):
    """The line with `old` written as `new` (the same text one column off)."""
    assert old in line, (old, line)
    return line.replace(old, new, 1)


def damaged_copy(relative, number, old, new):
    """The fixture's lines with line `number` (1-based) damaged."""
    lines = lines_of(relative)
    lines[number - 1] = moved(lines[number - 1], old, new)
    return lines


# (file, line, text, moved text, what the refusal says)
OBS_MOVED_REFUSED = [
    # A satellite of a RINEX 2 list off its 3-column grid: S24 read as S 2 and G04.
    ("rinex-obs/demo.10o", 40, "G15S24 ", "G15S 24", "off its 3-column grid"),
    # A RINEX 3 record's satellite moved right: "E 0" and a first value of "2...".
    ("rinex-obs/SEPT265G.21O", 34, "E02  2818", "E 02 2818", 'holds its satellite "E 02" a column off columns 1-3'),
    # A strength moved into the next value's first column: 6193119733.093 cycles.
    ("rinex-obs/ccj22100.21o", 199, "193119719.109 6 193119733.093",
     "193119719.109  6193119733.093", 'holds "6193119733.093" from its first column'),
    # A value of a satellite's last line moved right, its last decimal read
    # as a loss of lock, where its other lines write three decimals.
    ("rinex-obs/demo.10o", 44, "        51.000 ", "         51.000", "with its point in column 12"),
]


@pytest.mark.parametrize("relative, number, old, new, says", OBS_MOVED_REFUSED)
def test_obs_number_moved_a_column_is_refused_at_its_line(vd, relative, number, old, new, says):
    lines = damaged_copy(relative, number, old, new)
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.parse_rinex_obs(joined(lines))
    message = str(info.value)
    assert f"RINEX OBS line {number} " in message
    assert says in message


@pytest.mark.parametrize("relative, number, old, new", [
    # A header refusal names its line: the phase shift's code glued onto its value.
    ("rinex-obs/3034078M1.21O", 14, "L2X -0.25", "L2X-0.25 "),
    # The 2.10 demo's slot table, whose channel runs into the next slot.
    ("rinex-obs/demo3.10o", 39, None, None),
])
def test_obs_header_refusal_names_its_line(vd, relative, number, old, new):
    lines = damaged_copy(relative, number, old, new) if old else lines_of(relative)
    with pytest.raises(vd.RinexObsParseError, match=rf" \(line {number}\)$"):
        vd.parse_rinex_obs(joined(lines))


@pytest.mark.parametrize("relative, number, old, new", [
    # A strength moved into the loss-of-lock column of the first epoch, where
    # the record's other codes carry a strength and no loss of lock.
    ("rinex-obs/SEPT078M1.21O", 43, "23733056.453 6 ", "23733056.4536  "),
    # The same in a later epoch, where the last one gave this code a strength.
    ("rinex-obs/SEPT078M1.21O", 1460, "27234943.699 6 ", "27234943.6996  "),
    # RINEX 2 Doppler, as the first satellite of a file with phase strengths.
    ("rinex-obs/wsra0010.21o", 18, "120726836.675 6 ", "120726836.6756  "),
    # Header fields read as words: the leap seconds, and a satellite of an
    # event's wavelength factors moved left.
    ("rinex-obs/AJAC3550.21O", 30, "    18      ", "     18     "),
    ("rinex-obs/mixed211.05o", 25, "G 9   G12", "G9    G12"),
])
def test_obs_number_moved_a_column_that_still_reads_is_listed_at_its_line(vd, relative, number, old, new):
    clean = vd.parse_rinex_obs(joined(lines_of(relative)))
    obs = vd.parse_rinex_obs(joined(damaged_copy(relative, number, old, new)))
    added = [w for w in obs.diagnostics.warnings if w not in clean.diagnostics.warnings]
    assert [(w.kind, w.at.line) for w in added] == [(vd.FormatWarningKind.MISMATCH, number)]


@pytest.mark.parametrize("relative, number, old, new, says", [
    # Line 2: the MJD over the column before the fraction, the seconds of
    # week over the week's, the interval over the MJD's.
    ("sp3/COD0MGXFIN_20181260000_01D_05M_ORB.SP3", 2, "58244 0.", " 582440.", "in column 45"),
    ("sp3/com19402.sp3", 2, "1940 172800.00000000 ", "1940172800.00000000  ", "in column 8"),
    ("sp3/esa11802.eph", 2, "900.00000000 52506 ", "900.0000000052506  ", "in column 39"),
    # Line 1: the frame and what follows one column right, the frame read
    # as "IGS0" and the orbit type as "5 HL"; the seconds over the blank
    # before the epoch count.
    ("sp3/igs15904.sp3", 1, "ORBIT IGS05 HLM  IGS", "ORBIT  IGS05 HLM  IGS", "in column 52"),
    ("sp3/co108870.sp3", 1, "0.00000000      96", "0.000000000     96", "in column 32"),
    # An accuracy exponent over the blank before the clock's: 7 read as 71.
    ("sp3/igr16295.sp3", 1078, "  7  7  7 127", "  7  7   7127", "in column 70"),
    # A satellite of the list across two slots: G31 and G32 read as G31, G 3, 2.
    ("sp3/igs15905.sp3", 4, "G31G32  0", "G31G 32 0", 'holds "G 3": a satellite off its 3-column slots'),
])
def test_sp3_number_moved_a_column_is_refused_at_its_line(vd, relative, number, old, new, says):
    lines = damaged_copy(relative, number, old, new)
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(joined(lines).encode())
    message = str(info.value)
    assert f"at line {number}" in message
    assert says in message


@pytest.mark.parametrize("relative, number, old, new", [
    # RINEX 2, PRN first: the month over the day's blank, the hour over the minute's.
    ("rinex-nav/brdc0770.10n", 57, " 3 18  0", " 318   0"),
    ("rinex-nav/brdc0770.10n", 3249, "23 59 44.0", "2359  44.0"),
    # RINEX 2 QZSS, lettered: the year over the PRN's blank.
    ("rinex-nav/brdc3050.12q", 8, "J 1 12 10", "J 112  10"),
    # RINEX 3: the minute over the seconds' blank, the day over the hour's.
    ("rinex-nav/BRDC00WRD_S_20230730000_01D_MN.rnx", 123, "23 50 00-", "23  5000-"),
    ("rinex-nav/BRDM00DLR_S_20230730000_01D_MN.rnx", 311, "03 14 04 00", "03  1404 00"),
])
def test_nav_epoch_field_moved_a_column_lists_its_record_at_its_line(vd, relative, number, old, new):
    clean = vd.parse_rinex_nav_lenient(joined(lines_of(relative)))
    nav = vd.parse_rinex_nav_lenient(joined(damaged_copy(relative, number, old, new)))
    assert len(nav.records) == len(clean.records) - 1
    before = {(s.line, s.message) for s in clean.skipped}
    ((line, message),) = [(s.line, s.message) for s in nav.skipped if (s.line, s.message) not in before]
    assert line == number
    assert f"line {number} of the navigation record" in message
    assert "holds a digit between its date and time fields" in message


@pytest.mark.parametrize("relative, number, old, new, field", [
    # The hour over the minute's blank: 20 59 read as 2 59.
    ("clock/USNO1.txt", 32, "20 59", " 2059", "minute=059"),
    # A satellite's number a column off its letter.
    ("clock/grg21553.clk", 160, "AS R01  2021", "AS R 01 2021", "satellite=R 01"),
    ("clock/GFZ0MGXRAP_20201380000_01D_30S_CLK.CLK", 377, "AS J03  2020", "AS J 03 2020", "satellite=J 03"),
])
def test_clock_number_moved_a_column_is_refused_or_listed_at_its_line(vd, relative, number, old, new, field):
    text = joined(damaged_copy(relative, number, old, new))
    with pytest.raises(vd.RinexClockParseError, match=f"at line {number}: {field} across the blank column"):
        vd.parse_rinex_clock(text)
    clean = vd.parse_rinex_clock_lossy(joined(lines_of(relative)))
    lossy = vd.parse_rinex_clock_lossy(text)
    assert number in [d.line for d in lossy.diagnostics]
    assert number not in [d.line for d in clean.diagnostics]
    assert lossy.record_count == clean.record_count - 1


@pytest.mark.parametrize("name, number, old, new, field, reason", [
    # A satellite's number a column off its letter: G32 read as no row at all.
    ("P1C1_ALL.DCB", 39, "G32  ", "G 32 ", "satellite", "with its number a column off its letter"),
    ("P1P2_ALL.DCB", 8, "G01  ", "G 01 ", "satellite", "with its number a column off its letter"),
    # A station's name glued onto its DOMES number, or the number split.
    ("P1C1_ALL.DCB", 61, "ABMF 97103M001", "ABMF97103 M001", "station",
     "with its DOMES number split by a blank, off its columns"),
    ("P1C1_ALL.DCB", 91, "14001M008 ", "14001M 008", "station",
     "with its DOMES number split by a blank, off its columns"),
])
def test_dcb_row_moved_a_column_is_refused_or_listed_at_its_line(vd, name, number, old, new, field, reason):
    options = vd.CodeDcbOptions("P1", "C1" if "C1" in name else "P2", 2010, 7)
    lines = damaged_copy(f"dcb/{name}", number, old, new)
    text = joined(lines).encode()
    with pytest.raises(vd.BiasError) as info:
        vd.parse_code_dcb(text, options)
    assert info.value.details == {"line": number, "field": field, "reason": reason}
    parsed = vd.parse_code_dcb_lossy(text, options)
    assert [s.at.line for s in parsed.diagnostics.skips] == [number]
    whole = vd.parse_code_dcb(joined(lines_of(f"dcb/{name}")).encode(), options)
    assert parsed.value.record_count == whole.record_count - 1
