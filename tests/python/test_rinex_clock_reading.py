"""Reading RINEX clock products from Python: strict and lenient reads of the
real clock files, the product's reading views, byte-for-byte restatement,
refusals with their typed detail, and the small time and note classes."""

import pytest

CLOCK_FILES = [
    "COD0MGXFIN_20211180000_01D_30S_CLK.CLK",
    "COD0OPSRAP_20230730000_01D_30S_CLK.CLK",
    "COD20352.CLK",
    "GFZ0MGXRAP_20201380000_01D_30S_CLK.CLK",
    "USNO1.txt",
    "com19402.clk",
    "example1.txt",
    "example3.txt",
    "gbm20340.clk",
    "grg21553.clk",
    "grg21553_nodata.clk",
    "igs15904.clk",
    "test_input_rinex2_clock_RinexClockExample.96c",
    "test_input_rinex3_clock_IncompleteHeader.96c",
    "test_input_rinex3_clock_RinexClockExample.96c",
]

# Files a strict read refuses, with the refusal and why.
STRICT_REFUSALS = {
    # The DR record at line 36 declares two values and both sit on its first
    # line; the continuation line after it then stands alone and its first
    # field is not a record type.
    "USNO1.txt": (37, "bad RINEX clock field at line 37: record_type=-0.123456789012E-03"),
}


def header_line(payload, label):
    return f"{payload:<65}{label}"


# A 3.04 UTC product: a leap-second epoch, a record with a continuation
# line, a record with a value beyond its declared count, and an MS record.
UTC_TEXT = "\n".join([
    header_line("3.04                 C                    G", "RINEX VERSION / TYPE"),
    header_line("   UTC", "TIME SYSTEM ID"),
    header_line("     2    AS    MS", "# / TYPES OF DATA"),
    header_line("", "END OF HEADER"),
    "AS G05       2016 12 31 23 59 30.000000  1   -0.123456789012E-03",
    "AS G05       2016 12 31 23 59 60.000000  1   -0.223456789012E-03",
    "AS G05       2017 01 01 00 00 00.000000  1   -0.323456789012E-03  -0.100000000000E-09",
    "AS G07       2017 01 01 00 00 00.000000  4   -0.423456789012E-03  -0.123456789012E-09",
    "   -0.123456789012E-12  -0.123456789012E-15",
    "MS STATION   2017 01 01 00 00 00.000000  1    0.123456789012E-03",
]) + "\n"

V300_HEADER = [
    "     3.00           C                   G                   RINEX VERSION / TYPE",
    "   GPS                                                      TIME SYSTEM ID",
    "                                                            END OF HEADER",
]
GOOD_AS = "AS G05  2010 07 01 00 00  0.000000  1    0.123456789012E-03"


@pytest.fixture(scope="module")
def clock_dir(fixtures_dir):
    return fixtures_dir / "clock"


# ----------------------------------------------------------- real files


@pytest.mark.parametrize("name", CLOCK_FILES)
def test_real_files_read_and_restate(vd, clock_dir, name):
    path = clock_dir / name
    data = path.read_bytes()
    lossy = vd.load_rinex_clock_lossy(data)
    assert lossy.to_rinex_string().encode() == data
    assert vd.load_rinex_clock_lossy(path) == lossy
    assert vd.parse_rinex_clock_lossy(data.decode()) == lossy
    if name in STRICT_REFUSALS:
        line, text = STRICT_REFUSALS[name]
        with pytest.raises(vd.RinexClockParseError) as raised:
            vd.load_rinex_clock(path)
        assert str(raised.value) == text
        assert raised.value.detail.line == line
        assert [d.line for d in lossy.diagnostics] == [line]
    else:
        strict = vd.load_rinex_clock(data)
        assert strict == lossy
        assert strict.to_rinex_string().encode() == data
        assert strict.diagnostics == []
        assert vd.parse_rinex_clock(data.decode()) == strict


def test_igs_final_counts(vd, clock_dir):
    p = vd.load_rinex_clock(clock_dir / "igs15904.clk")
    assert (p.record_count, p.satellite_count, p.sample_count) == (2416, 30, 360)
    assert p.skipped_record_count == len(p.skipped_records) == 2056
    assert {s.record_type for s in p.skipped_records} == {"AR"}
    assert p.satellites == sorted(p.satellites) and len(p.satellites) == 30
    assert p.version == 3.0 and p.layout == vd.ClockLayout.V300
    assert p.satellite_system is None  # the system column is blank
    assert p.time_system == vd.ClockTimeSystem.GPS
    assert p.time_system_status.kind == "Defaulted"
    assert p.time_scale == vd.TimeScale.GPST
    assert [n.kind for n in p.notices] == ["TimeSystemDefaulted"]
    notice = p.notices[0]
    assert notice.system == vd.ClockTimeSystem.GPS
    assert notice.details() == {"system": vd.ClockTimeSystem.GPS}
    assert notice.message == "no TIME SYSTEM ID record; epochs read in the default GPS time system"
    assert repr(p) == "RinexClock(record_count=2416, satellite_count=30, sample_count=360)"


def test_usno_example_reads_leniently(vd, clock_dir):
    p = vd.load_rinex_clock_lossy(clock_dir / "USNO1.txt")
    with pytest.raises(vd.RinexClockParseError) as raised:
        vd.load_rinex_clock(clock_dir / "USNO1.txt")
    detail = raised.value.detail
    assert detail.kind == "BadField"
    assert detail.details() == {"line": 37, "field": "record_type", "value": "-0.123456789012E-03"}
    assert (detail.reason, detail.record, detail.record_type, detail.time_scale) == (None,) * 4
    (diag,) = p.diagnostics
    assert diag.error == detail and diag.error is not diag.error
    assert diag.message == "parse diagnostic at line 37: " + detail.message
    assert repr(diag) == 'ClockDiagnostic(line=37, kind="BadField")'
    assert p.diagnostic_count == 1
    assert [(s.record_type, s.line) for s in p.skipped_records] == [("AR", 32), ("CR", 35), ("DR", 36)]
    whitespace = [n for n in p.notices if n.kind == "WhitespaceRecords"]
    assert [(n.records, n.first_line) for n in whitespace] == [(1, 32)]
    assert p.source_line(37) == "    -0.123456789012E-03 -0.123456789012E-04                                         "


def test_trailing_text_notice_goes_through_the_generic_rule(vd, clock_dir):
    p = vd.load_rinex_clock(clock_dir / "com19402.clk")
    (notice,) = [n for n in p.notices if n.kind == "TrailingTextRecords"]
    assert (notice.records, notice.first_line, notice.system, notice.line) == (None,) * 4
    assert notice.details() == {"debug": "TrailingTextRecords { records: 1, first_line: 331 }", "lines": [331]}
    assert notice.message == "1 records carry text after their last column, at line 331"


@pytest.mark.parametrize(
    "name, version, layout",
    [("example1.txt", 3.04, "V304"), ("example3.txt", 3.04, "V304"),
     ("COD0MGXFIN_20211180000_01D_30S_CLK.CLK", 3.04, "V304"), ("COD20352.CLK", 2.0, "V300")],
)
def test_versions_and_layouts(vd, clock_dir, name, version, layout):
    p = vd.load_rinex_clock(clock_dir / name)
    assert p.version == version
    assert p.layout == getattr(vd.ClockLayout, layout)


def test_missing_time_system_in_304(vd, clock_dir):
    p = vd.load_rinex_clock(clock_dir / "example3.txt")
    missing = [n for n in p.notices if n.kind == "TimeSystemMissing"]
    assert len(missing) == 1 and missing[0].details() == {}


def test_header_only_file_without_final_line_feed(vd, clock_dir):
    data = (clock_dir / "grg21553_nodata.clk").read_bytes()
    assert not data.endswith(b"\n")
    p = vd.load_rinex_clock(data)
    assert (p.record_count, p.satellite_count, p.sample_count) == (0, 0, 0)
    assert p.to_rinex_string().encode() == data
    last = data.decode().split("\n")[-1]
    assert p.source_line(data.count(b"\n") + 1) == last
    assert p.source_line(data.count(b"\n") + 2) is None


# ------------------------------------------------------ synthesized text


def test_utc_product_with_leap_second_continuation_and_surplus(vd):
    p = vd.parse_rinex_clock(UTC_TEXT)
    assert p.to_rinex_string() == UTC_TEXT
    assert p.time_system == vd.ClockTimeSystem.UTC and p.time_scale == vd.TimeScale.UTC
    assert p.time_system_status.kind == "Declared"
    assert p.layout == vd.ClockLayout.V304 and p.version == 3.04
    assert p.satellite_system == "G"
    assert (p.record_count, p.satellite_count, p.sample_count) == (5, 2, 4)
    assert p.satellites == ["G05", "G07"]
    assert [(n.kind, n.records, n.first_line) for n in p.notices] == [("SurplusValues", 1, 7)]
    assert [repr(s) for s in p.skipped_records] == ["ClockSkippedRecord(line=10, record_type='MS')"]
    assert p.skipped_records[0].message == "MS record at line 10 is outside the satellite series"
    # The same leap-second label names no epoch on the continuous GPS timeline.
    with pytest.raises(vd.RinexClockParseError, match="^bad RINEX clock field at line 6: epoch="):
        vd.parse_rinex_clock(UTC_TEXT.replace("   UTC", "   GPS"))


@pytest.mark.parametrize(
    "text",
    [
        UTC_TEXT.replace("\n", "\r\n"),
        UTC_TEXT.replace("\n", "\r\n", 3),
        UTC_TEXT.rstrip("\n"),
        UTC_TEXT + "\n\n",
    ],
    ids=["crlf", "mixed", "no-final-line-feed", "trailing-blank-lines"],
)
def test_line_endings_restate_exactly(vd, text):
    p = vd.parse_rinex_clock(text)
    assert p.to_rinex_string() == text
    assert p == vd.parse_rinex_clock_lossy(text)


def test_source_line(vd):
    text = UTC_TEXT.replace("\n", "\r\n")
    p = vd.parse_rinex_clock(text)
    assert p.source_line(0) is None
    assert p.source_line(1) == text.split("\r\n")[0]
    assert p.source_line(10).startswith("MS STATION")
    assert p.source_line(11) is None
    with pytest.raises(OverflowError):
        p.source_line(-1)


def test_malformed_first_record(vd):
    text = "\n".join(V300_HEADER + ["AS G05  2010 07 01 00 00", GOOD_AS]) + "\n"
    with pytest.raises(vd.RinexClockParseError) as raised:
        vd.parse_rinex_clock(text)
    detail = raised.value.detail
    assert isinstance(detail, vd.RinexClockErrorDetail)
    assert detail.kind == "MalformedAsRecord" and detail.line == 4
    assert list(detail.details()) == ["line", "reason", "record"]
    assert detail.record_type is None and detail.time_scale is None
    assert str(raised.value) == detail.message
    assert repr(detail) == f'RinexClockErrorDetail(kind="MalformedAsRecord", message="{detail.message}")'
    lossy = vd.parse_rinex_clock_lossy(text)
    assert [d.line for d in lossy.diagnostics] == [4]
    assert lossy.record_count == 1 and lossy.sample_count == 1
    assert lossy.to_rinex_string() == text
    # A product read again from its written text is the same product.
    assert vd.parse_rinex_clock_lossy(lossy.to_rinex_string()) == lossy


def test_missing_continuation(vd):
    text = "\n".join(V300_HEADER + ["AS G05  2010 07 01 00 00  0.000000  4    0.123456789012E-03 0.123456789012E-09"]) + "\n"
    with pytest.raises(vd.RinexClockParseError) as raised:
        vd.parse_rinex_clock(text)
    assert raised.value.detail.details() == {"line": 4, "record_type": "AS"}
    assert str(raised.value) == "missing required continuation record for AS at line 4"


# ---------------------------------------------------------- bad sources


def test_source_errors(vd, tmp_path):
    # Bytes that are not UTF-8 outside free text: the strict reader refuses
    # them at their line, the lossy one lists that line and reads on.
    bad = b"\xff\xfe not text"
    reason = "not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0"
    for source in (bad, bytearray(bad)):
        read = vd.load_rinex_clock_lossy(source)
        assert read.diagnostics[0].line == 1 and reason in read.diagnostics[0].message
    path = tmp_path / "bad.clk"
    path.write_bytes(bad)
    with pytest.raises(vd.RinexClockParseError, match="at line 1: text=" + reason) as raised:
        vd.load_rinex_clock(path)
    assert raised.value.detail is not None
    with pytest.raises(OSError):
        vd.load_rinex_clock(str(tmp_path / "missing.clk"))
    for function in ("load_rinex_clock", "load_rinex_clock_lossy"):
        with pytest.raises(ValueError) as raised:
            getattr(vd, function)(123)
        assert str(raised.value) == f"{function} expects bytes, bytearray, or a path (str/os.PathLike)"
    for function in (vd.parse_rinex_clock, vd.parse_rinex_clock_lossy):
        with pytest.raises(TypeError):
            function(b"text")
    assert vd.parse_rinex_clock(text=UTC_TEXT) == vd.load_rinex_clock(source=UTC_TEXT.encode())


def test_exception_classes(vd):
    assert issubclass(vd.RinexClockParseError, vd.ParseError)
    assert issubclass(vd.RinexClockQueryError, vd.RinexClockParseError)
    assert not issubclass(vd.RinexClockParseError, ValueError)
    for cls in (vd.RinexClockQueryError, vd.RinexClockWriteError, vd.RinexClockEditError):
        assert issubclass(cls, ValueError)
    for cls in (vd.RinexClockParseError, vd.RinexClockQueryError, vd.RinexClockWriteError,
                vd.RinexClockEditError):
        assert cls("hand-built").detail is None


# ---------------------------------------------------- classes and order


def test_registration_order(vd):
    names = ["RinexClockErrorDetail", "ClockTimeSystem", "ClockLayout", "ClockTimeSystemStatus", "ClockNotice",
             "ClockSkippedRecord", "ClockDiagnostic", "ClockInstant", "ClockEpoch", "RinexClock",
             "parse_rinex_clock", "load_rinex_clock", "parse_rinex_clock_lossy", "load_rinex_clock_lossy"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == sorted(positions)


@pytest.mark.parametrize(
    "cls", ["RinexClock", "RinexClockErrorDetail", "ClockNotice", "ClockSkippedRecord", "ClockDiagnostic",
            "ClockTimeSystemStatus", "ClockTimeSystem", "ClockLayout"],
)
def test_no_constructor(vd, cls):
    with pytest.raises(TypeError):
        getattr(vd, cls)()


def test_product_comparison(vd):
    p = vd.parse_rinex_clock(UTC_TEXT)
    assert p == vd.parse_rinex_clock(UTC_TEXT) and not p != vd.parse_rinex_clock(UTC_TEXT)
    assert p != vd.parse_rinex_clock(UTC_TEXT.replace("-0.423", "-0.523"))
    assert p != "text"
    with pytest.raises(TypeError):
        hash(p)
    with pytest.raises(TypeError):
        p < p  # noqa: B015


def test_time_system_status_variants(vd, clock_dir):
    def status(label):
        return vd.parse_rinex_clock_lossy(UTC_TEXT.replace("   UTC", label)).time_system_status

    unknown = status("   XYZ")
    assert (unknown.kind, unknown.label, unknown.labels) == ("Unrecognized", "XYZ", None)
    assert repr(unknown) == 'ClockTimeSystemStatus(Unrecognized { label: "XYZ" })'
    assert unknown == status("   XYZ") and unknown != status("   ABC")
    declared = vd.parse_rinex_clock(UTC_TEXT).time_system_status
    assert (declared.kind, declared.label, declared.labels, repr(declared)) == (
        "Declared", None, None, "ClockTimeSystemStatus(Declared)")
    assert declared != unknown
    second = header_line("   UTC", "TIME SYSTEM ID") + "\n" + header_line("   GPS", "TIME SYSTEM ID")
    text = UTC_TEXT.replace(header_line("   UTC", "TIME SYSTEM ID"), second)
    conflicting = vd.parse_rinex_clock_lossy(text)
    status = conflicting.time_system_status
    assert (status.kind, status.label, status.labels) == ("Conflicting", None, ["UTC", "GPS"])
    assert repr(status) == 'ClockTimeSystemStatus(Conflicting { labels: ["UTC", "GPS"] })'
    assert conflicting.time_scale is None
    assert [d.error.details() for d in conflicting.diagnostics] == [
        {"line": 3, "field": "time_system", "value": "GPS"}]
    assert conflicting.to_rinex_string() == text
    with pytest.raises(vd.RinexClockParseError, match="^bad RINEX clock field at line 3: time_system=GPS$"):
        vd.parse_rinex_clock(text)


def test_time_system_enumeration(vd):
    ts = vd.ClockTimeSystem
    assert [int(getattr(ts, m)) for m in ("GPS", "GLO", "GAL", "QZS", "BDS", "IRN", "UTC", "TAI")] == list(range(8))
    assert ts.from_label("  BDT ") == ts.BDS
    assert ts.from_label("gps") is None and ts.from_label("GPST") is None
    assert ts.from_label(label="GAL") == ts.GAL
    assert ts.for_time_scale(vd.TimeScale.GLONASST) is None
    assert ts.for_time_scale(vd.TimeScale.QZSST) == ts.QZS
    assert ts.GLO.time_scale == vd.TimeScale.UTC and ts.IRN.time_scale is None
    assert ts.GPS.label == "GPS" and repr(ts.GPS) == "ClockTimeSystem.GPS"
    assert ts.TAI == 7 and ts.TAI != ts.UTC
    with pytest.raises(TypeError):
        ts.GPS < ts.GLO  # noqa: B015
    with pytest.raises(TypeError):
        hash(ts.GPS)
    with pytest.raises(TypeError):
        ts.from_label(7)


def test_layout_enumeration(vd):
    lay = vd.ClockLayout
    assert [lay.for_version(v) for v in (3.04, 3.03999, 2.0, float("nan"), 4.0)] == [
        lay.V304, lay.V300, lay.V300, lay.V300, lay.V304]
    assert (lay.V300.name_width, lay.V300.label_column) == (4, 60)
    assert (lay.V304.name_width, lay.V304.label_column) == (9, 65)
    assert lay.V304 == 1 and int(lay.V300) == 0 and repr(lay.V304) == "ClockLayout.V304"
    assert (lay.V300 == vd.ClockTimeSystem.GPS) is False


def test_clock_epoch(vd):
    leap = vd.ClockEpoch(2016, 12, 31, 23, 59, 60.0)
    assert leap.gps_seconds is None
    assert repr(leap) == "ClockEpoch(2016-12-31T23:59:60.0)"
    assert vd.ClockEpoch(1980, 1, 6, 0, 0, 0.0).gps_seconds == 0.0
    epoch = vd.ClockEpoch(year=2010, month=7, day=1, hour=0, minute=5, second=1.5)
    assert (epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute, epoch.second) == (2010, 7, 1, 0, 5, 1.5)
    assert epoch == vd.ClockEpoch(2010, 7, 1, 0, 5, 1.5) and epoch != vd.ClockEpoch(2010, 7, 1, 0, 5, 1.25)
    with pytest.raises(TypeError):
        hash(epoch)
    for fields in [(2017, 6, 30, 23, 59, 60.0), (2010, 13, 1, 0, 0, 0.0), (0, 1, 1, 0, 0, 0.0),
                   (2010, 2, 29, 0, 0, 0.0), (2010, 1, 1, 0, 0, float("nan"))]:
        with pytest.raises(ValueError, match="^invalid civil clock epoch fields for RINEX clock records$") as raised:
            vd.ClockEpoch(*fields)
        assert not hasattr(raised.value, "detail")
    with pytest.raises(OverflowError):
        vd.ClockEpoch(2010, 300, 1, 0, 0, 0.0)


# ------------------------------------------- a line cut inside a number


def _cut(text, line, column):
    lines = text.split("\n")
    lines[line - 1] = lines[line - 1][:column]
    return "\n".join(lines)


# (file, line, column the line is cut at, field the refusal names)
CUT_LINES = [
    ("igs15904.clk", 22, 70, "sigma"),
    ("igs15904.clk", 22, 78, "sigma"),
    ("igs15904.clk", 22, 50, "bias"),
    ("igs15904.clk", 22, 33, "second"),
    ("COD0MGXFIN_20211180000_01D_30S_CLK.CLK", 172, 80, "sigma"),
    ("COD0MGXFIN_20211180000_01D_30S_CLK.CLK", 172, 60, "bias"),
    # Sigma two columns after the bias, so column 84 holds its last digit.
    ("example1.txt", 32, 84, "sigma"),
]


@pytest.mark.parametrize(("name", "line", "column", "field"), CUT_LINES)
def test_line_cut_inside_a_number_is_refused_or_listed(vd, clock_dir, name, line, column, field):
    clean_text = (clock_dir / name).read_text()
    text = _cut(clean_text, line, column)
    with pytest.raises(vd.RinexClockParseError) as raised:
        vd.parse_rinex_clock(text)
    detail = raised.value.detail
    assert (detail.kind, detail.line) == ("BadField", line)
    assert detail.details()["field"] == field
    assert "cut short by the line's end" in str(raised.value)
    lossy = vd.parse_rinex_clock_lossy(text)
    clean = vd.parse_rinex_clock_lossy(clean_text)
    assert [d.line for d in lossy.diagnostics] == [line]
    assert lossy.record_count == clean.record_count - 1
    assert lossy.to_rinex_string() == text


def test_sigma_one_column_after_the_bias_ends_whole_at_column_84(vd, clock_dir):
    clean_text = (clock_dir / "COD0MGXFIN_20211180000_01D_30S_CLK.CLK").read_text()
    text = _cut(clean_text, 172, 84)
    assert vd.parse_rinex_clock(text).records == vd.parse_rinex_clock(clean_text).records


def test_line_stopping_short_of_a_number_is_not_cut(vd):
    # A bias-only record ends before the sigma columns: nothing is missing.
    text = "\n".join(V300_HEADER + [GOOD_AS, GOOD_AS.replace("00  0.000000", "00 30.000000")]) + "\n"
    assert vd.parse_rinex_clock(text).record_count == 2


def test_continuation_line_cut_inside_a_number(vd):
    lines = UTC_TEXT.split("\n")
    cut = lines.index("   -0.123456789012E-12  -0.123456789012E-15") + 1
    for column in (40, 20):
        text = _cut(UTC_TEXT, cut, column)
        with pytest.raises(vd.RinexClockParseError) as raised:
            vd.parse_rinex_clock(text)
        assert (raised.value.detail.kind, raised.value.detail.line) == ("MalformedContinuation", cut)
        assert "a value cut short by the line's end" in str(raised.value)
        assert [d.line for d in vd.parse_rinex_clock_lossy(text).diagnostics] == [cut]


# A record line glued onto the one before: not trailing text of the first,
# but a line that does not read, refused or listed at its line.
@pytest.mark.parametrize(("line", "field"), [(22, "sigma"), (178, "sigma")])
def test_record_glued_onto_the_one_before(vd, clock_dir, line, field):
    clean_text = (clock_dir / "igs15904.clk").read_text()
    lines = clean_text.split("\n")
    lines[line - 1] += lines.pop(line)
    text = "\n".join(lines)
    with pytest.raises(vd.RinexClockParseError) as raised:
        vd.parse_rinex_clock(text)
    assert (raised.value.detail.kind, raised.value.detail.line) == ("BadField", line)
    assert raised.value.detail.details()["field"] == field
    lossy = vd.parse_rinex_clock_lossy(text)
    assert [d.line for d in lossy.diagnostics] == [line]
    assert lossy.record_count == vd.parse_rinex_clock_lossy(clean_text).record_count - 2
    assert [n.kind for n in lossy.notices] == ["TimeSystemDefaulted"]


# A continuation read as whitespace-separated values: its last value,
# narrower than the values before it, which share one width, and ending the
# line, is cut.
@pytest.mark.parametrize("column", [70, 82])  # inside the mantissa, inside the exponent
def test_whitespace_continuation_cut_inside_its_last_value(vd, clock_dir, column):
    # Indented four columns, this continuation fits neither layout's columns.
    clean_text = (clock_dir / "USNO1.txt").read_text()
    text = _cut(clean_text, 33, column)
    clean = vd.parse_rinex_clock_lossy(clean_text)
    lossy = vd.parse_rinex_clock_lossy(text)
    (listed,) = [d for d in lossy.diagnostics if d.line == 33]
    assert listed.error.kind == "MalformedContinuation"
    assert "acceleration_sigma cut short by the line's end" in listed.message
    assert lossy.record_count == clean.record_count - 1


def test_whitespace_continuation_ending_in_a_blank_is_whole(vd, clock_dir):
    # The line went on past its last value.
    clean_text = (clock_dir / "USNO1.txt").read_text()
    lines = clean_text.split("\n")
    lines[32] = lines[32][:84]
    clean = vd.parse_rinex_clock_lossy(clean_text)
    assert vd.parse_rinex_clock_lossy("\n".join(lines)).diagnostics == clean.diagnostics


# A notice covering several records names each of their lines: one it left
# out would be read another way with nothing said there.
@pytest.mark.parametrize(("name", "line", "damage", "kind", "lines"), [
    ("USNO1.txt", 36, lambda l: l.replace(" ", "\t", 1), "WhitespaceRecords", [32, 36]),
    ("com19402.clk", 370, lambda l: l.ljust(80) + " 12.5", "TrailingTextRecords", [331, 370]),
])
def test_notice_names_every_line_it_covers(vd, clock_dir, name, line, damage, kind, lines):
    source = (clock_dir / name).read_text().split("\n")
    source[line - 1] = damage(source[line - 1])
    p = vd.parse_rinex_clock_lossy("\n".join(source))
    (notice,) = [n for n in p.notices if n.kind == kind]
    assert notice.details()["lines"] == lines
    assert notice.message.endswith("at lines " + ", ".join(map(str, lines)))
