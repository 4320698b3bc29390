import gzip
import pathlib

import pytest

from test_bias_sinex import row, sinex

HEADING = " PRN / STATION NAME        VALUE (ns)  RMS (ns)\n***   ****************    *****.***   *****.***\n"


@pytest.fixture(scope="module")
def dcb_dir(fixtures_dir):
    return pathlib.Path(fixtures_dir) / "dcb"


def options(vd, obs2="P2", **kw):
    return vd.CodeDcbOptions("P1", obs2, 2010, 7, **kw)


@pytest.mark.parametrize(("name", "obs2", "codes", "glonass", "receivers", "g07"), [
    ("P1P2_ALL.DCB", "P2", ("C1W", "C2W"), ("C1P", "C2P"), {"GPS:ALGO 40104M002", "GPS:AFKB"}, 1.222),
    ("P1C1_ALL.DCB", "C1", ("C1W", "C1C"), ("C1P", "C1C"), {"GLONASS:ABMF 97103M001", "GLONASS:AZGB"}, 1.064),
])
def test_published_files_read_and_restate_byte_for_byte(vd, dcb_dir, name, obs2, codes, glonass, receivers, g07):
    path = dcb_dir / name
    text = path.read_bytes()
    bias_set = vd.load_code_dcb(path, options(vd, obs2))
    assert bias_set.time_scale == vd.TimeScale.GPST
    assert (bias_set.mode, bias_set.time_system_label, bias_set.clock_reference) == ("relative", None, [])
    assert bias_set.notices == []
    assert vd.write_code_dcb(bias_set) == text.decode()
    assert vd.write_code_dcb_bytes(bias_set) == text
    records = bias_set.records
    first = records[0]
    assert (first.kind, first.target, first.obs1, first.obs2, first.unit) == ("DSB", "G01", *codes, "ns")
    assert (first.valid_from, first.valid_until) == ((2010, 182, 0), (2010, 213, 0))
    assert first.raw_epochs == ("2010:182:00000", "2010:213:00000")
    assert (first.slope, first.svn, first.line) == (None, None, 8)
    r01 = next(r for r in records if r.target == "R01")
    assert (r01.obs1, r01.obs2) == glonass
    # Receivers with and without DOMES numbers.
    assert receivers <= {r.target for r in records}
    # The file's differential biases answer DSB lookups in both directions.
    forward = bias_set.code_dsb_seconds("G07", codes[0], codes[1], 2010, 200, 0)
    back = bias_set.code_dsb_seconds("G07", codes[1], codes[0], 2010, 200, 0)
    assert (forward.value, back.value, forward.records) == (g07 * 1e-9, -g07 * 1e-9, back.records)
    assert bias_set.code_dsb_seconds("G07", *codes, 2010, 213, 0).status == "absent"  # August
    with pytest.raises(vd.BiasError) as caught:
        vd.load_code_dcb(path, None)
    assert (caught.value.kind, caught.value.details) == ("missing_dcb_metadata", {})
    assert str(caught.value) == "missing DCB pair or product month"


def test_receiver_system_rows_and_lossy_counts(vd, dcb_dir):
    text = (dcb_dir / "P1P2_ALL.DCB").read_bytes()
    parsed = vd.parse_code_dcb_lossy(text, options(vd))
    assert (parsed.skip_count, parsed.warning_count) == (0, 0)
    extra = text + b"G00                           1.000\nJ01                           1.000\n"
    parsed = vd.parse_code_dcb_lossy(extra, options(vd))
    assert parsed.skip_count == 2 and parsed.value.skipped_records == 2
    assert [s.reason.kind for s in parsed.diagnostics.skips] == [
        vd.FormatSkipReasonKind.UNREPRESENTABLE_SATELLITE, vd.FormatSkipReasonKind.UNSUPPORTED_RECORD_TYPE]
    assert vd.parse_code_dcb(extra, options(vd)).record_count == parsed.value.record_count
    # A receiver row without a system letter needs the options' receiver system.
    rows = HEADING + "ALGO 40104M002              4.785       0.033\n"
    title = "# DCB P1-P2 2010-07 G\n"
    without = vd.parse_code_dcb((title + rows).encode(), None)
    assert without.record_count == 0 and without.skipped_records == 0
    with_system = vd.parse_code_dcb(rows.encode(), options(vd, receiver_system=vd.GnssSystem.GLONASS))
    assert [r.target for r in with_system.records] == ["GLONASS:ALGO 40104M002"]
    assert (with_system.records[0].obs1, with_system.records[0].obs2) == ("C1P", "C2P")


def replaced_line(text, number, line):
    lines = text.split(b"\n")
    lines[number - 1] = line
    return b"\n".join(lines)


@pytest.mark.parametrize(("line", "field", "reason", "shown"), [
    # G02's row (line 9) with a satellite field that does not read: 83
    # records of 84 and nothing said in either mode.
    (b"GXX                          -0.225       0.006", "satellite", "as a satellite or a system", "GXX"),
    (b"g02                          -0.225       0.006", "satellite", "as a satellite or a system", "g02"),
    # The line ends inside a number: the RMS read 0.0 for 0.006, the value
    # -0.2 for -0.225.
    (b"G02                          -0.225       0.0", "dcb sigma", "cut short by the line end", "0.0"),
    (b"G02                          -0.2", "dcb value", "cut short by the line end", "-0.2"),
])
def test_rows_that_do_not_read_are_refused_or_listed_with_their_line(vd, dcb_dir, line, field, reason, shown):
    clean = (dcb_dir / "P1C1_ALL.DCB").read_bytes()
    text = replaced_line(clean, 9, line)
    with pytest.raises(vd.BiasError) as info:
        vd.parse_code_dcb(text, options(vd, "C1"))
    assert (info.value.kind, info.value.details) == ("unread_dcb_row", {"line": 9, "field": field, "reason": reason})
    assert str(info.value) == f"CODE DCB row at line 9 does not read: {field} {reason}"
    parsed = vd.parse_code_dcb_lossy(text, options(vd, "C1"))
    (skip,) = parsed.diagnostics.skips
    assert (skip.at.line, skip.reason.kind) == (9, vd.FormatSkipReasonKind.MALFORMED_FIELD)
    assert skip.reason.field_error.value == shown
    whole = vd.parse_code_dcb(clean, options(vd, "C1"))
    assert parsed.value.record_count == whole.record_count - 1
    assert [(r.line, r.target, r.value, r.sigma) for r in parsed.value.records] == [
        (r.line, r.target, r.value, r.sigma) for r in whole.records if r.line != 9]


def glued_onto(text, number):
    lines = text.split(b"\n")
    return b"\n".join(lines[:number - 1] + [lines[number - 1] + lines[number]] + lines[number + 1:])


def tab_after_system(text, number):
    lines = text.split(b"\n")
    lines[number - 1] = lines[number - 1][:1] + b"\t" + lines[number - 1][1:].lstrip()
    return b"\n".join(lines)


@pytest.mark.parametrize(("damage", "number", "reason"), [
    # The separator line before the first row with G01's row run onto it:
    # the row went with the header line, 83 records of 84.
    (glued_onto, 7, "glued onto a header line"),
    # A tab for the blanks after a station row's system letter moves the
    # station off its columns: ABMF's row (line 61) was passed over unsaid.
    (tab_after_system, 61, "holds a tab in its identifier columns"),
])
def test_rows_lost_in_their_layout_are_refused_or_listed_with_their_line(vd, dcb_dir, damage, number, reason):
    clean = (dcb_dir / "P1C1_ALL.DCB").read_bytes()
    text = damage(clean, number)
    with pytest.raises(vd.BiasError) as info:
        vd.parse_code_dcb(text, options(vd, "C1"))
    assert (info.value.kind, info.value.details) == ("unread_dcb_row", {"line": number, "field": "row", "reason": reason})
    parsed = vd.parse_code_dcb_lossy(text, options(vd, "C1"))
    (skip,) = parsed.diagnostics.skips
    assert (skip.at.line, skip.reason.kind) == (number, vd.FormatSkipReasonKind.INCONSISTENT_RECORD)
    whole = vd.parse_code_dcb(clean, options(vd, "C1"))
    lost = whole.records[0].line if damage is glued_onto else number
    assert [(r.target, r.value, r.sigma) for r in parsed.value.records] == [
        (r.target, r.value, r.sigma) for r in whole.records if r.line != lost]


@pytest.mark.parametrize("name", ["P1C1_ALL.DCB", "P1P2_ALL.DCB"])
def test_a_row_written_twice_is_kept_and_its_overlap_names_the_line(vd, dcb_dir, name):
    lines = (dcb_dir / name).read_bytes().split(b"\n")
    # R01's row given again right after itself.
    at = next(k for k, line in enumerate(lines) if line.startswith(b"R01 "))
    text = b"\n".join(lines[:at + 1] + [lines[at]] + lines[at + 1:])
    parsed = vd.parse_code_dcb_lossy(text, options(vd, "C1" if "C1" in name else "P2"))
    (warning,) = parsed.diagnostics.warnings
    assert (warning.kind, warning.at.line) == (vd.FormatWarningKind.OVERLAP, at + 2)
    first, second = (r for r in parsed.value.records if r.target == "R01")
    assert (first.line, second.line, first.value) == (at + 1, at + 2, second.value)


@pytest.mark.parametrize(
    ("title", "given", "policy", "outcome"),
    [
        ("# DCB P1-C1 2016-02 R", None, "STRICT", ("UTC", [])),
        ("# DCB P1-C1 2016-02 GLO", None, "STRICT",
         ("UTC", [{"line": 1, "label": "GLO", "kind": "dcb_time_system_alias"}])),
        ("# DCB P1-C1 2016-02", None, "STRICT", ("GPST", [{"kind": "dcb_time_system_assumed"}])),
        ("CODE'S MONTHLY GPS P1-C1 DCB SOLUTION, YEAR 2016, MONTH 02", None, "STRICT",
         ("GPST", [{"kind": "dcb_time_system_assumed"}])),
        ("# DCB P1-C1 2016-02 gpst", None, "LENIENT",
         (None, [{"departure": {"line": 1, "label": "gpst", "kind": "unknown_dcb_time_system"}, "kind": "departure"}])),
        ("# DCB P1-C1 2016-02 gpst", ("P1", "C1", 2016, 2), "STRICT",
         ("GPST", [{"departure": {"line": 1, "label": "gpst", "kind": "unknown_dcb_time_system"}, "kind": "departure"}])),
        ("# DCB P1-C1 2016-02 gpst", None, "STRICT",
         ("departure", {"departure": {"line": 1, "label": "gpst", "kind": "unknown_dcb_time_system"}})),
        ("# DCB P1-C1 2016-02 G", ("P1", "P2", 2016, 2), "LENIENT",
         ("invalid_input", {"field": "CodeDcbOptions", "reason": "does not match title metadata"})),
        ("# DCB P1-C1 2016-13 G", None, "STRICT", ("invalid_input", {"field": "month", "reason": "out of range"})),
        ("", ("P1", "X2", 2016, 2), "STRICT",
         ("invalid_input", {"field": "pair", "reason": "unknown legacy DCB label"})),
        ("", ("P1", "C1", 10000, 2), "STRICT", ("invalid_input", {"field": "year", "reason": "out of range"})),
    ],
)
def test_metadata_from_title_and_options(vd, title, given, policy, outcome):
    text = (title + "\n" + HEADING + "G07                           1.500       0.010\n").encode()
    opts = vd.CodeDcbOptions(*given) if given else None
    read_policy = getattr(vd.BiasReadPolicy, policy)
    if outcome[0] in ("departure", "invalid_input"):
        with pytest.raises(vd.BiasError) as caught:
            vd.parse_code_dcb(text, opts, read_policy)
        assert (caught.value.kind, caught.value.details) == outcome
        return
    bias_set = vd.parse_code_dcb(text, opts, read_policy)
    scale = getattr(vd.TimeScale, outcome[0]) if outcome[0] else None
    assert bias_set.time_scale == scale
    assert bias_set.notice_details == outcome[1]
    assert bias_set.records[0].valid_until == (2016, 61, 0)  # 2016 is a leap year
    assert vd.write_code_dcb_bytes(bias_set) == text


def test_writer_refusals(vd):
    sinex_set = vd.parse_bias_sinex(sinex([row()]))
    with pytest.raises(vd.BiasError) as caught:
        vd.write_code_dcb(sinex_set)
    assert (caught.value.kind, caught.value.details) == ("missing_writer_metadata", {"field": "dcb_meta"})
    with pytest.raises(vd.BiasError) as caught:
        vd.write_code_dcb_bytes(sinex_set)
    assert caught.value.kind == "missing_writer_metadata"
    text = ("# DCB P1-C1 2016-02 G\n\xff\n" + HEADING).encode("latin-1")
    bias_set = vd.parse_code_dcb(text, None)
    assert bias_set.notice_details[0] == {"line": 2, "kind": "invalid_utf8"}
    with pytest.raises(vd.BiasError) as caught:
        vd.write_code_dcb(bias_set)
    assert (caught.value.kind, caught.value.details) == ("invalid_utf8_line", {"line": 2})
    assert vd.write_code_dcb_bytes(bias_set) == text
    with pytest.raises(TypeError, match="bias_set"):
        vd.write_code_dcb(text)


def test_crlf_and_stated_values_survive(vd):
    text = ("# DCB P1-C1 2016-02 G\r\n" + HEADING.replace("\n", "\r\n") +
            "G07                           1.5         0.010\r\nG07                           1.500\r\n").encode()
    bias_set = vd.parse_code_dcb(text, None)
    assert vd.write_code_dcb_bytes(bias_set) == text
    # Two rows of one satellite state the same number: they agree as written.
    lookup = bias_set.code_dsb_seconds("G07", "C1W", "C1C", 2016, 40, 0)
    assert (lookup.value, lookup.records) == (1.5 * 1e-9, [0, 1])
    assert bias_set.records[1].sigma is None


def test_argument_forms(vd, dcb_dir, tmp_path):
    text = (dcb_dir / "P1C1_ALL.DCB").read_bytes()
    opts = options(vd, "C1")
    count = vd.parse_code_dcb(text, opts).record_count
    assert vd.parse_code_dcb(bytearray(text), opts).record_count == count
    head = text[:text.rindex(b"\n", 0, 2000) + 1]
    assert vd.parse_code_dcb(bytes=list(head), options=opts, policy=vd.BiasReadPolicy.LENIENT).record_count
    with pytest.raises(TypeError):
        vd.parse_code_dcb(text)
    with pytest.raises(TypeError, match="bytes"):
        vd.parse_code_dcb(text.decode(), opts)
    with pytest.raises(TypeError, match="options"):
        vd.parse_code_dcb(text, "P1-C1")
    with pytest.raises(TypeError, match="policy"):
        vd.parse_code_dcb(text, opts, 0)
    packed = tmp_path / "P1C1.DCB.gz"
    packed.write_bytes(gzip.compress(text))
    assert vd.load_code_dcb(str(packed), opts).record_count == count
    assert vd.load_code_dcb_lossy(packed, opts).value.record_count == count
    (tmp_path / "bad.DCB.gz").write_bytes(text)
    with pytest.raises(ValueError, match="^product file read failed: ") as caught:
        vd.load_code_dcb(tmp_path / "bad.DCB.gz", opts)
    assert not isinstance(caught.value, vd.BiasError)
    with pytest.raises(TypeError, match="path"):
        vd.load_code_dcb(text, opts)


def test_options_class(vd):
    o = vd.CodeDcbOptions("P1", "C1", 2016, 2)
    assert repr(o) == 'CodeDcbOptions(obs1="P1", obs2="C1", year=2016, month=2)'
    assert repr(vd.CodeDcbOptions(obs1='P"', obs2="C1", year=-1, month=13, time_scale=vd.TimeScale.UTC,
                                  receiver_system=vd.GnssSystem.GPS)) == (
        'CodeDcbOptions(obs1="P\\"", obs2="C1", year=-1, month=13)')
    assert o != vd.CodeDcbOptions("P1", "C1", 2016, 2)  # identity comparison
    with pytest.raises(OverflowError):
        vd.CodeDcbOptions("P1", "C1", 2016, 256)
    with pytest.raises(OverflowError):
        vd.CodeDcbOptions("P1", "C1", 2**31, 1)
    with pytest.raises(TypeError, match="time_scale"):
        vd.CodeDcbOptions("P1", "C1", 2016, 2, time_scale=None)
    with pytest.raises(TypeError, match="receiver_system"):
        vd.CodeDcbOptions("P1", "C1", 2016, 2, receiver_system="GPS")
    with pytest.raises(TypeError):
        vd.CodeDcbOptions("P1", "C1", 2016)
    assert vd.CodeDcbOptions.__text_signature__ == (
        "(obs1, obs2, year, month, time_scale=..., receiver_system=None)")
    # The reader, not the constructor, refuses month 13; the default scale is GPST.
    with pytest.raises(vd.BiasError):
        vd.parse_code_dcb(b"", vd.CodeDcbOptions("P1", "C1", 2016, 13))
    assert vd.parse_code_dcb(b"", o).time_scale == vd.TimeScale.GPST


def test_registration_order_and_signatures(vd):
    names = vd.__all__
    start = names.index("BiasError")
    assert names[start:start + 19] == [
        "BiasError", "CodeDcbOptions", "BiasRecord", "BiasSet", "BiasParsed", "BiasReadPolicy", "BiasLookup",
        "parse_bias_sinex", "parse_bias_sinex_lossy", "load_bias_sinex", "load_bias_sinex_lossy",
        "parse_code_dcb", "parse_code_dcb_lossy", "load_code_dcb", "load_code_dcb_lossy",
        "write_bias_sinex", "write_bias_sinex_bytes", "write_code_dcb", "write_code_dcb_bytes"]
    assert vd.parse_code_dcb.__text_signature__ == "(bytes, options, policy=...)"
    assert vd.load_code_dcb_lossy.__text_signature__ == "(path, options, policy=...)"
    assert vd.write_code_dcb_bytes.__text_signature__ == "(bias_set)"


@pytest.mark.parametrize(("copies", "first", "listed", "not_listed"), [
    (3, [(0, 1), (0, 2), (1, 2)], 3, None),
    # 150 copies overlap in 11,175 pairs.
    (150, [(0, 1), (0, 2), (0, 3)], 10_000, 1175),
    # A file of 10^5 records reads in time and memory linear in its size.
    (100_000, [(0, 1), (0, 2), (0, 3)], 10_000, 100_000 * 99_999 // 2 - 10_000),
])
def test_overlap_notices_stop_at_ten_thousand(vd, copies, first, listed, not_listed):
    text = "# DCB P1-P2 2010-07 G\n" + HEADING + "G07                           1.500       0.010\n" * copies
    details = vd.parse_code_dcb(text.encode(), None).notice_details
    overlaps = [(d["first"], d["second"]) for d in details if d["kind"] == "overlap"]
    assert len(overlaps) == listed and overlaps[:3] == first
    summary = [d for d in details if d["kind"] == "overlaps_not_listed"]
    assert summary == ([] if not_listed is None else [{"count": not_listed, "kind": "overlaps_not_listed"}])
