import decimal
import gzip
import math
import pathlib
import re

import numpy as np
import pytest


def rec(data, label):
    """One record: data in columns 1-60, the label from column 61."""
    return data.ljust(60) + label + "\n"


GRID = rec("     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN")
NOAZI = "   NOAZI" + "".join(f"{i:8.2f}" for i in range(19)) + "\n"


def az_row(az, value):
    return f"{az:8.1f}" + "".join(f"{value:8.2f}" for _ in range(19)) + "\n"


def section(code, rows="", neu="      1.55     -0.10     90.00"):
    return (rec("   " + code, "START OF FREQUENCY") + rec(neu, "NORTH / EAST / UP") + rows
            + rec("   " + code, "END OF FREQUENCY"))


def block(body, type_serial="AOAD/M_T            NONE"):
    return (rec("", "START OF ANTENNA") + rec(type_serial, "TYPE / SERIAL NO") + body
            + rec("", "END OF ANTENNA"))


HEADER = (rec("     1.4            M", "ANTEX VERSION / SYST") + rec("A", "PCV TYPE / REFANT")
          + rec("header note", "COMMENT") + rec("", "END OF HEADER"))
AZ_ROWS = "".join(az_row(az, az) for az in range(0, 361, 5))
SAMPLE = (HEADER + block(rec("     5.0", "DAZI") + GRID + rec("     2", "# OF FREQUENCIES")
                         + rec("ROBOT               Geo++ GmbH               5    01-JAN-20", "METH / BY / # / DATE")
                         + rec("  2010     1     1     0     0    0.0000000", "VALID FROM")
                         + rec("  2015     1     1     0     0    0.0000000", "VALID UNTIL")
                         + section("G01", NOAZI + AZ_ROWS)
                         + rec("   G01", "START OF FREQ RMS") + "   NOAZI    0.10\n" + rec("   G01", "END OF FREQ RMS")
                         + section("G02", NOAZI))
          + rec("between", "COMMENT")
          + block(GRID + rec("  2015     1     1     0     0    0.0000000", "VALID FROM") + section("G01", NOAZI))
          + block(GRID + section("G01", NOAZI),
                  "BLOCK IIA           G05                 G035      1993-054A")).encode()
ID = "AOAD/M_T            NONE"


@pytest.fixture(scope="module")
def sample(vd):
    return vd.load_antex(SAMPLE)


def test_sources_give_equal_products(vd, tmp_path, sample):
    path = tmp_path / "x.atx"
    path.write_bytes(SAMPLE)
    for source in (bytearray(SAMPLE), path, str(path)):
        assert vd.load_antex(source) == sample
    assert vd.load_antex(source=SAMPLE) == sample
    with pytest.raises(TypeError):
        sample < sample
    with pytest.raises(TypeError):
        hash(sample)


@pytest.mark.parametrize("source", [123, memoryview(b"x"), None])
def test_refused_sources(vd, source):
    with pytest.raises(ValueError, match=r"^load_antex expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_antex(source)


def test_a_source_is_required(vd):
    with pytest.raises(TypeError):
        vd.load_antex()


@pytest.mark.parametrize("data, message", [
    (b"\xff\x8b\x08\x00", "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"abc\xe2\x82", "incomplete utf-8 byte sequence from index 3"),
])
def test_not_utf8(vd, data, message):
    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex(data)
    assert str(err.value).endswith("line 1: not UTF-8 text: " + message)
    assert err.value.detail is not None


def test_gzip_file_is_inflated(vd, fixtures_dir):
    path = fixtures_dir / "antex" / "igs14_small.atx.gz"
    product = vd.load_antex(path)
    assert product.antenna_count == vd.load_antex(gzip.decompress(path.read_bytes())).antenna_count
    assert product.skipped_records > 0
    assert product.antenna_count > 0


def test_parse_refusal_detail(vd):
    text = block(rec("     5.0", "DAZI") + rec("    10.0", "DAZI")).encode()
    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex(text)
    d = err.value.detail
    assert (d.kind, d.record, d.antenna_id) == ("RepeatedRecord", "DAZI", ID)
    assert str(err.value) == d.message == f'repeated ANTEX DAZI record with different content on "{ID}" at line 4'
    assert d.line == 4
    assert d.details() == {"antenna_id": ID, "record": "DAZI"}
    assert err.value.field is None and err.value.reason is None

    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex(rec("Q", "PCV TYPE / REFANT").encode())
    d = err.value.detail
    assert d.antenna_id is None
    assert d.details() == {"antenna_id": None, "record": "PCV TYPE / REFANT", "field": "pcv type", "value": "Q"}


def test_real_files(vd, fixtures_dir):
    roular = vd.load_antex(fixtures_dir / "antex" / "ROULAR25.24__LEIT_2020_09_24.atx")
    (antenna,) = roular.antenna_blocks
    assert antenna.kind == vd.AntennaKind.RECEIVER
    assert roular.antenna_count == 1
    igs = vd.load_antex(fixtures_dir / "antex" / "igs05.atx")
    assert igs.antenna_count == 322 and len(igs.antenna_blocks) == 323
    g01 = igs.satellite_antenna("G01", vd.AntexDateTime(2008, 10, 16, 23, 59, 59, fraction_digits=9999999,
                                                         fraction_scale=7))
    assert g01.serial == "G01" and g01.kind == 1
    assert g01.valid_until.fraction == decimal.Decimal("0.9999999")
    assert g01.valid_until.nanosecond == 999999900
    np.testing.assert_array_equal(g01.pco("G01"), [0.279, 0.0, 2.201])
    assert igs.satellite_antenna("G01", vd.AntexDateTime(2008, 10, 17)) is None


def test_product_getters(vd, sample):
    assert sample.antenna_ids == sorted(sample.antenna_ids)
    assert sample.antenna_count == 2 and len(sample.antenna_blocks) == 3
    assert repr(sample) == "Antex(antenna_count=2, blocks=3)"
    assert len(sample.antenna_intervals(f"  {ID} ")) == 2
    assert sample.antenna_intervals("nothing") == []
    assert sample.antenna("nothing") is None and sample.antenna_at("nothing", vd.AntexDateTime(2020, 1, 1)) is None
    assert sample.antenna(ID) == sample.antenna_blocks[1]
    at_seam = sample.antenna_at(ID, vd.AntexDateTime(2015, 1, 1))
    assert at_seam == sample.antenna_blocks[0]
    with pytest.raises(TypeError, match="epoch"):
        sample.antenna_at(ID, "2015-01-01")
    (outer,) = sample.outer_comments
    assert (outer.text, outer.blocks_before) == ("between", 1)
    assert repr(outer) == 'AntexOuterComment(blocks_before=1, text="between")'
    h = sample.header
    assert h.comments == ["header note"] and h.end_of_header
    assert repr(h) == "AntexHeader(version=Some(1.4), comments=1, end_of_header=true)"
    assert repr(h.version) == "AntexVersion(version=1.4, system=Some('M'))"
    assert h.pcv_type.pcv_type == vd.AntexPcvType.ABSOLUTE and h.pcv_type.reference_antenna is None
    sat = sample.satellite_antenna("G05", vd.AntexDateTime(2020, 1, 1))
    assert repr(sat) == 'Antenna(id="BLOCK IIA           G05                 G035      1993-054A", kind=satellite)'


def test_antenna_getters(vd, sample):
    a = sample.antenna_blocks[0]
    assert (a.id, a.antenna_type, a.serial, a.dazi_deg) == (ID, "AOAD/M_T", "NONE", 5.0)
    assert a.kind == vd.AntennaKind.RECEIVER and a.kind.label == "receiver"
    assert repr(a.zenith_grid) == "AntexZenithGrid(start_deg=0.0, end_deg=90.0, step_deg=5.0)"
    assert (a.zenith_start_deg, a.zenith_end_deg, a.zenith_step_deg) == (0.0, 90.0, 5.0)
    assert a.has_frequency_count and a.sinex_code is None
    assert repr(a.valid_from) == "AntexDateTime(2010, 01, 01, 00, 00, 0)"
    assert a.valid_at(vd.AntexDateTime(2015, 1, 1)) and not a.valid_at(vd.AntexDateTime(2015, 1, 1, second=1))
    (cal,) = a.calibrations
    assert repr(cal) == ('AntexCalibration(method="ROBOT", agency="Geo++ GmbH", antennas_calibrated=Some(5), '
                         'date="01-JAN-20")')
    assert a.frequencies == ["G01", "G02"]
    f = a.frequency_sections[0]
    assert repr(f) == f'AntexFrequency(frequency="G01", pcv_samples={19 * 74}, rms=true)'
    assert repr(f.rms) == "AntexFrequencyRms(pco_m=None, pcv_samples=1)"
    assert f.rms.pco_m is None
    assert repr(f.pcv_samples[0]) == "AntexPcvSample(azimuth_deg=None, zenith_deg=0.0, value_m=0.0)"
    assert f.pcv_samples[0].grid == vd.AntexPcvGrid.NO_AZIMUTH
    assert repr(f.pcv_samples[19]).startswith("AntexPcvSample(azimuth_deg=Some(0.0)")
    assert f.pcv_samples[19].grid == vd.AntexPcvGrid.AZIMUTH
    assert a.frequency("G01") == f


def test_pco_arrays_are_fresh(vd, sample):
    a = sample.antenna_blocks[0]
    first = a.pco("G01")
    assert first.dtype == np.float64 and first.shape == (3,)
    np.testing.assert_array_equal(first, [1.55 * 0.001, -0.10 * 0.001, 90.00 * 0.001])
    first[0] = 99.0
    second = a.pco("G01")
    assert second is not first and second[0] == 1.55 * 0.001
    with pytest.raises(TypeError, match="frequency"):
        a.pco(1)


@pytest.mark.parametrize("args, expected", [
    (("G02", 2.5), 0.0005),
    (("G02", 90.0), 0.018),
    (("G02", -0.0), 0.0),
    (("G02", 2.5, 123.0), 0.0005),
    (("G01", 10.0, 362.5), 0.0025),
    (("G01", 10.0, -2.5), 0.3575),
    (("G01", 10.0, None), 0.002),
])
def test_pcv_values(vd, sample, args, expected):
    assert sample.antenna_blocks[0].pcv(*args) == pytest.approx(expected, abs=1e-15)


@pytest.mark.parametrize("args, kind, extra", [
    (("G01", 90.0000001), "InvalidInput", {"field": "zenith_deg", "reason": "out of range"}),
    (("X99", 10.0), "UnknownFrequency", {"antenna_id": ID, "frequency": "X99"}),
    ((" X99", 10.0), "UnknownFrequency", {"antenna_id": ID, "frequency": " X99"}),
])
def test_pcv_refusals(vd, sample, args, kind, extra):
    with pytest.raises(vd.AntexQueryError) as err:
        sample.antenna_blocks[0].pcv(*args)
    d = err.value.detail
    assert d.kind == kind and d.details() == extra
    assert str(err.value) == d.message
    assert "field" not in vars(err.value)


def test_pcv_finiteness_comes_first(vd, sample):
    a = sample.antenna_blocks[0]
    with pytest.raises(ValueError, match="^zenith_deg must be finite$"):
        a.pcv("NONE", math.nan)
    with pytest.raises(ValueError, match="^azimuth_deg must be finite$"):
        a.pcv("G01", 10.0, math.inf)


def test_ambiguous_frequency(vd):
    product = vd.load_antex(block(GRID + section("G01", "   NOAZI    0.00\n")
                                  + section("G01", "   NOAZI   -0.00\n")).encode())
    a = product.antenna_blocks[0]
    assert a.frequencies == ["G01", "G01"]
    with pytest.raises(vd.AntexQueryError) as err:
        a.frequency("G01")
    assert err.value.detail.sections == 2
    assert repr(err.value.detail) == (
        f'AntexErrorDetail(kind="AmbiguousFrequency", message="frequency \\"G01\\" on \\"{ID}\\" has 2 '
        'differing sections")')


def test_date_time(vd):
    t = vd.AntexDateTime(2024, 1, 5, second=30, fraction_digits=500, fraction_scale=3)
    assert repr(t) == "AntexDateTime(2024, 01, 05, 00, 00, 30.5)"
    assert (t.fraction_digits, t.fraction_scale, t.nanosecond) == (5, 1, 500000000)
    assert t.fraction == decimal.Decimal("0.5")
    zero = vd.AntexDateTime(2024, 12, 31, fraction_digits=0, fraction_scale=7)
    assert repr(zero) == "AntexDateTime(2024, 12, 31, 00, 00, 0)" and zero.nanosecond == 0
    tiny = vd.AntexDateTime(2024, 1, 1, second=7, fraction_digits=7, fraction_scale=1000)
    assert tiny.nanosecond is None and repr(tiny).endswith("7+7E-1000)")
    forty = vd.AntexDateTime(2024, 1, 1, fraction_digits=1, fraction_scale=40)
    assert repr(forty).endswith("0." + "0" * 39 + "1)")
    a = vd.AntexDateTime(2024, 1, 1, fraction_digits=25, fraction_scale=2)
    b = vd.AntexDateTime(2024, 1, 1, fraction_digits=2, fraction_scale=1)
    assert a > b and b < a and a != b and a >= b
    assert vd.AntexDateTime(2024, 1, 1, fraction_digits=50, fraction_scale=2) == vd.AntexDateTime(
        2024, 1, 1, fraction_digits=5, fraction_scale=1)
    assert (a == "x") is False and (a != "x") is True
    with pytest.raises(TypeError):
        a < "x"
    with pytest.raises(TypeError):
        hash(a)
    assert vd.AntexDateTime.__text_signature__ == (
        "(year, month, day, hour=0, minute=0, second=0, *, fraction_digits=0, fraction_scale=0)")


@pytest.mark.parametrize("args, kwargs, message", [
    ((2023, 2, 29), {}, "invalid ANTEX datetime"),
    ((2024, 4, 31), {}, "invalid ANTEX datetime"),
    ((10000, 1, 1), {}, "invalid ANTEX datetime"),
    ((2024, 1, 1), {"second": 60}, "invalid ANTEX datetime"),
    ((2024, 1, 1), {"fraction_digits": 10, "fraction_scale": 1}, r"fraction_digits / 10\*\*fraction_scale must be"),
    ((2024, 13, 1), {"fraction_digits": 10, "fraction_scale": 1}, r"fraction_digits / 10\*\*fraction_scale must be"),
])
def test_date_time_refusals(vd, args, kwargs, message):
    with pytest.raises(ValueError, match=message) as err:
        vd.AntexDateTime(*args, **kwargs)
    assert not hasattr(err.value, "detail")


def test_enumerations_and_registration(vd):
    assert int(vd.AntennaKind.SATELLITE) == 1 and vd.AntennaKind.SATELLITE == 1
    assert (vd.AntexPcvType.ABSOLUTE != 0) is False
    assert vd.AntexPcvGrid.AZIMUTH != "AZIMUTH"
    with pytest.raises(TypeError):
        hash(vd.AntexPcvType.RELATIVE)
    product = vd.load_antex(rec("R", "PCV TYPE / REFANT").encode())
    assert product.header.pcv_type.reference_antenna == "AOAD/M_T"
    assert product.header.pcv_type.reference_antenna_type == ""
    assert product.header.version is None
    names = ["AntexErrorDetail", "AntennaKind", "AntexPcvType", "AntexPcvGrid", "AntexVersion", "AntexPcvTypeRecord",
             "AntexHeader", "AntexOuterComment", "AntexCalibration", "AntexZenithGrid", "AntexPcvSample",
             "AntexFrequencyRms", "AntexFrequency", "AntexDateTime", "Antex", "Antenna", "load_antex"]
    listed = [n for n in vd.__all__ if n in names]
    assert listed == names
    for name in names[:-1]:
        if name == "AntexDateTime":
            continue
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


def igs14_lines(fixtures_dir):
    return gzip.decompress((fixtures_dir / "antex" / "igs14_small.atx.gz").read_bytes()).decode().splitlines()


def fixture_lines(fixtures_dir, name):
    """The lines of an ANTEX fixture, gzipped or not, split at each newline
    so that joining them again gives the file back."""
    data = (fixtures_dir / "antex" / name).read_bytes()
    return (gzip.decompress(data) if name.endswith(".gz") else data).decode().split("\n")


def glued_onto_start(lines, at):
    """The TYPE / SERIAL NO line at 1-based line `at` glued onto its START OF ANTENNA line."""
    return lines[:at - 2] + [lines[at - 2] + lines[at - 1]] + lines[at:]


def blank_type(lines, at):
    return lines[:at - 1] + [" " * 20 + lines[at - 1][20:]] + lines[at:]


def deleted(lines, at):
    return lines[:at - 1] + lines[at:]


def cut_first_noazi_row(lines, at):
    """The first NOAZI row from line `at` on, cut two columns before its end."""
    k = next(k for k in range(at - 1, len(lines)) if lines[k].startswith("   NOAZI"))
    return lines[:k] + [lines[k][:-2]] + lines[k + 1:]


@pytest.mark.parametrize("damage, at, blocks_lost, skips, listed_at", [
    # The identity went with the START OF ANTENNA line it was glued onto:
    # the text past column 80 is counted, then the block without identity,
    # both at the glued line. The blocks of 513 and 680 hold fewer
    # frequencies than they declare, a count that goes with the block: five
    # antennas of six were read and the count stayed as it was.
    (glued_onto_start, 495, 1, 2, [494, 494]),
    (glued_onto_start, 513, 1, 1, [512, 512]),
    (glued_onto_start, 680, 1, 1, [679, 679]),
    # A blank type names no antenna: the block is passed over and counted,
    # not read as an antenna named "".
    (blank_type, 513, 1, 1, [513, 512]),
    (blank_type, 680, 1, 1, [680, 679]),
    # Without its TYPE / SERIAL NO line the block is listed at its start.
    (deleted, 495, 1, 1, [494]),
    # A row that ends inside its last value read "-0" for "-0.90" (G01)
    # and "0." for "0.00" (E05).
    (cut_first_noazi_row, 495, 0, 1, [505]),
    (cut_first_noazi_row, 513, 0, 1, [527]),
])
def test_damaged_blocks_are_listed_at_their_line(vd, fixtures_dir, damage, at, blocks_lost, skips, listed_at):
    lines = igs14_lines(fixtures_dir)
    clean = vd.load_antex(("\n".join(lines) + "\n").encode())
    damaged = vd.load_antex(("\n".join(damage(lines, at)) + "\n").encode())
    assert damaged.skipped_records == clean.skipped_records + skips == len(damaged.diagnostics.skips)
    before = {(s.at.line, s.reason.message) for s in clean.diagnostics.skips}
    assert [s.at.line for s in damaged.diagnostics.skips
            if (s.at.line, s.reason.message) not in before and abs(s.at.line - at) <= 15] == listed_at
    assert len(damaged.antenna_blocks) == len(clean.antenna_blocks) - blocks_lost
    assert "" not in damaged.antenna_ids
    if not blocks_lost:
        def samples(product):
            return sum(len(b.frequency(code).pcv_samples) for b in product.antenna_blocks for code in b.frequencies)
        assert samples(damaged) == samples(clean) - 1


def last_number_one_column_right(line):
    """The line's last number before its label moved one column right, its
    last digit past the end of its field."""
    last = list(re.finditer(r"-?\d*\.?\d+", line[:60]))[-1]
    return line[:last.start()] + " " + line[last.start():last.end()] + line[last.end() + 1:]


@pytest.mark.parametrize("at, read_as", [
    # Each record's fields are read by their columns: the version read 1.0
    # and JPSLEGANT_E's up offset 35.4 mm, the last digit left where no
    # field reads. A DZEN of 1.0 reads 1. the same, listed all the same.
    (1, lambda p: p.header.version.version == 1.0),
    (779, lambda p: p.antenna("JPSLEGANT_E     NONE").frequency("G01").pco_m[2] == pytest.approx(0.0354)),
    (498, lambda p: p.antenna_blocks[0].zenith_grid.step_deg == 1.0),
])
def test_a_number_moved_past_its_field_is_listed_at_its_line(vd, fixtures_dir, at, read_as):
    lines = igs14_lines(fixtures_dir)
    lines[at - 1] = last_number_one_column_right(lines[at - 1])
    clean = vd.load_antex(gzip.decompress((fixtures_dir / "antex" / "igs14_small.atx.gz").read_bytes()))
    damaged = vd.load_antex(("\n".join(lines) + "\n").encode())
    before = {(s.at.line, s.reason.message) for s in clean.diagnostics.skips}
    assert [(s.at.line, s.reason.message) for s in damaged.diagnostics.skips if (s.at.line, s.reason.message) not in before] == [
        (at, "inconsistent record: antex text in columns its labelled record leaves blank")]
    assert read_as(damaged)


def block_again(lines, start):
    """The block from the START OF ANTENNA at 1-based line `start` written a
    second time right after itself; the copy's first line."""
    end = next(k for k in range(start, len(lines)) if lines[k][60:].strip() == "END OF ANTENNA") + 1
    return lines[:end] + lines[start - 1:end] + lines[end:], end + 1


def block_again_as_another_svn(lines, start):
    """The block written again with another SVN for its PRN: an antenna
    whose only block is left out."""
    out, copy = block_again(lines, start)
    out[copy] = out[copy][:40] + "G099      " + out[copy][50:]
    return out, copy


def tail_again(lines, start):
    """From the METH / BY / # / DATE after line `start` to the next block's
    TYPE / SERIAL NO, written again: the next satellite's identity over this
    block's calibration and time. The START OF ANTENNA of that stretch."""
    meth = next(k for k in range(start, len(lines)) if lines[k][60:].strip() == "METH / BY / # / DATE")
    end = next(k for k in range(meth + 1, len(lines)) if lines[k][60:].strip() == "METH / BY / # / DATE")
    return lines[:end] + lines[meth:end] + lines[end:], end - 1


@pytest.mark.parametrize("name, damage, start, stated_at", [
    # A satellite block (G01, valid 2008-10-23 to 2009-01-06) and a
    # receiver block, valid always, each written a second time: the copy is
    # listed at its START OF ANTENNA line and left out, the earlier block
    # warned of where it states its time.
    ("igs14_small.atx.gz", block_again, 494, 501),
    ("ROULAR25.24__LEIT_2020_09_24.atx", block_again, 4, 4),
    # SVN G037 as G01 over G032's years as G01 (1992 to 2008), beside its
    # own block: a query for G01 in 2000 had two antennas to choose from.
    ("igs05.atx", tail_again, 159, 166),
    ("igs05.atx", block_again_as_another_svn, 159, 166),
])
def test_a_block_over_an_earlier_ones_time_is_listed_and_left_out(vd, fixtures_dir, name, damage, start, stated_at):
    lines = fixture_lines(fixtures_dir, name)
    clean = vd.load_antex("\n".join(lines).encode())
    damaged_lines, listed_at = damage(lines, start)
    damaged = vd.load_antex("\n".join(damaged_lines).encode())
    assert damaged.antenna_blocks == clean.antenna_blocks
    (new,) = [s for s in damaged.diagnostics.skips if s.at.line == listed_at]
    assert "validity overlaps an earlier block" in new.reason.message
    assert damaged.skipped_records == clean.skipped_records + 1
    (warning,) = damaged.diagnostics.warnings
    assert (warning.kind, warning.at.line) == (vd.FormatWarningKind.OVERLAP, stated_at)


@pytest.mark.parametrize("edit, line, shown", [
    (lambda lines: lines[:6] + ["     XXX" + lines[6][8:]] + lines[7:], 7, 'DAZI dazi "XXX"'),
    # Without its NORTH / EAST / UP the section has no offset: named at the
    # line the section opens, just before the one taken out.
    (lambda lines: lines[:21] + lines[22:], 21, 'missing or malformed PCO for frequency "G01"'),
    (lambda lines: lines[:7] + ["     0.0  XX.0   5.0" + lines[7][20:]] + lines[8:], 8, 'zen2 "XX.0"'),
])
def test_refusals_name_their_line(vd, fixtures_dir, edit, line, shown):
    lines = (fixtures_dir / "antex" / "ROULAR25.24__LEIT_2020_09_24.atx").read_text().split("\n")
    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex("\n".join(edit(lines)).encode())
    assert err.value.detail.line == line
    assert shown in str(err.value) and str(err.value).endswith(f" at line {line}")


# A frequency label is a system flag and a number in two columns; one that
# is not names no frequency of the antenna: its section is passed over,
# listed at its START line, and the block keeps its other frequencies.
@pytest.mark.parametrize("name, line, label", [
    ("ROULAR25.24__LEIT_2020_09_24.atx", 21, "GXX"),
    ("ROULAR25.24__LEIT_2020_09_24.atx", 98, "RXX"),
    ("igs05.atx", 168, "G1 "),
    ("igs14_small.atx.gz", 485, "G0X"),
])
def test_a_frequency_label_that_does_not_read_is_listed(vd, fixtures_dir, name, line, label):
    lines = fixture_lines(fixtures_dir, name)
    clean = vd.load_antex("\n".join(lines).encode())
    code = lines[line - 1][:20].strip()
    lines[line - 1] = "   " + label + lines[line - 1][6:]
    damaged = vd.load_antex("\n".join(lines).encode())
    new = [s for s in damaged.diagnostics.skips
           if (s.at.line, s.reason.message) not in {(c.at.line, c.reason.message) for c in clean.diagnostics.skips}]
    assert new[0].at.line == line and "label is not a system flag" in new[0].reason.message
    assert len(damaged.antenna_blocks) == len(clean.antenna_blocks)
    changed = [(a, b) for a, b in zip(clean.antenna_blocks, damaged.antenna_blocks) if a != b]
    ((before, after),) = changed
    assert after.frequencies == [f for f in before.frequencies if f != code]
    assert all(after.frequency(f) == before.frequency(f) for f in after.frequencies)
    damaged.to_antex_string()


def test_a_system_flag_that_is_not_printable_is_refused_at_its_line(vd, fixtures_dir):
    lines = (fixtures_dir / "antex" / "ROULAR25.24__LEIT_2020_09_24.atx").read_text().split("\n")
    lines[0] = lines[0][:20] + "\t" + lines[0][21:]
    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex("\n".join(lines).encode())
    assert err.value.detail.line == 1 and "system" in str(err.value)


@pytest.mark.parametrize("label", ["COMMENT", "VALID FROM", "NORTH / EAST / UP", "END OF ANTENNA"])
def test_text_past_column_80_of_a_record_is_counted(vd, fixtures_dir, label):
    lines = igs14_lines(fixtures_dir)
    k = next(k for k, line in enumerate(lines) if line[60:].strip() == label)
    clean = vd.load_antex(("\n".join(lines) + "\n").encode())
    damaged = vd.load_antex(("\n".join(lines[:k] + [lines[k] + "glued"] + lines[k + 1:]) + "\n").encode())
    assert damaged.skipped_records == clean.skipped_records + 1
    assert damaged.antenna_blocks == clean.antenna_blocks


@pytest.mark.parametrize("damage", [
    # DAZI run on into the ZEN1 / ZEN2 / DZEN record after it: the record
    # stands inside the line above.
    lambda lines: lines[:161] + [lines[161] + lines[162]] + lines[163:],
    # The record lost.
    lambda lines: lines[:162] + lines[163:],
], ids=["glued", "lost"])
def test_missing_zenith_grid_names_the_antenna_lines_it_went_from(vd, fixtures_dir, tmp_path, damage):
    copy = tmp_path / "igs05.atx"
    copy.write_bytes(b"\n".join(damage((fixtures_dir / "antex" / "igs05.atx").read_bytes().split(b"\n"))))
    with pytest.raises(vd.AntexParseError) as info:
        vd.load_antex(copy)
    first, last = map(int, re.search(r"antenna's lines (\d+)-(\d+)", str(info.value)).groups())
    assert "PCV row precedes the ZEN1 / ZEN2 / DZEN record" in str(info.value)
    assert first <= 162 <= last
