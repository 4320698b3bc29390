"""RINEX clock products from Python beyond reading: record and header views,
record edits checked whole, products built from samples, clock queries,
and writing under a policy."""

import _thread
import contextlib
import math
import threading

import numpy as np
import pytest


def header_line(payload, label, column=60):
    return f"{payload:<{column}}{label}"


def text_of(lines):
    return "\n".join(lines) + "\n"


GPS_V300 = [
    header_line("     3.00           C                   G", "RINEX VERSION / TYPE"),
    header_line("   GPS", "TIME SYSTEM ID"),
    header_line("     2    AR    AS", "# / TYPES OF DATA"),
    header_line("", "END OF HEADER"),
]


def gps_text(*records):
    return text_of(GPS_V300 + list(records))


def as_line(sat, minute, second, bias, count=1, extra=""):
    return f"AS {sat:<4} 2010 07 01 00 {minute:02d}{second:>10}{count:>3}   {bias}{extra}"


B1 = " 0.100000000000E-02"
B2 = " 0.200000000000E-02"
B3 = " 0.300000000000E-02"

UTC_LEAP = text_of([
    header_line("3.04                 C                    G", "RINEX VERSION / TYPE", 65),
    header_line("   UTC", "TIME SYSTEM ID", 65),
    header_line("     1    AS", "# / TYPES OF DATA", 65),
    header_line("", "END OF HEADER", 65),
    "AS G05       2016 12 31 23 59 30.000000  1    0.100000000000E-02",
    "AS G05       2017 01 01 00 00 00.000000  1    0.400000000000E-02",
])


@pytest.fixture(scope="module")
def clock_dir(fixtures_dir):
    return fixtures_dir / "clock"


@pytest.fixture
def igs(vd, clock_dir):
    return vd.load_rinex_clock(clock_dir / "igs15904.clk")


def epoch(vd, minute, second=0.0):
    return vd.ClockEpoch(2010, 7, 1, 0, minute, second)


# ------------------------------------------------------------ record views


def test_records_view_the_body_in_order(vd, igs):
    records = igs.records
    assert len(records) == igs.record_count == 2416
    first = records[0]
    assert (first.record_type, first.name, first.satellite, first.line) == (vd.ClockRecordType.AR, "GPST", None, 21)
    assert first.reading.kind == "Columns" and first.reading.layout == vd.ClockLayout.V300
    assert first.epoch == vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2010, 7, 1, 0, 0, 0.0)
    sat = next(r for r in records if r.record_type == vd.ClockRecordType.AS)
    point = sat.clock_point()
    assert point.epoch == sat.epoch and point.bias_s == sat.bias_s
    assert first.clock_point() is None
    # Every view is a copy: the next read gives equal, distinct objects.
    assert igs.records[0] == first and igs.records[0] is not first


def test_record_constructor_checks_and_canonical_names(vd):
    e = vd.ClockEpoch(2010, 7, 1, 0, 0, 0.0)
    record = vd.ClockRecord(vd.ClockRecordType.AS, "  G5 ", e, [1e-3, 2e-12])
    assert (record.name, record.satellite, record.declared_count, record.additional_values) == ("G05", "G05", 2, [2e-12])
    assert (record.line, record.line_count, record.epoch, record.continuation_reading) == (None, 0, None, None)
    assert record.reading.kind == "Edited" and record.reading.layout is None
    assert record.surplus_values == [] and record.clock_point() is None
    assert repr(record) == 'ClockRecord(record_type=AS, name="G05", line=None, values=2)'
    assert vd.ClockRecord(vd.ClockRecordType.AR, "ABCDEFGHI", e, [0.0] * 6).declared_count == 6


@pytest.mark.parametrize(
    "record_type, name, values, field, reason",
    [
        ("CR", "ABCDEFGHIJ", [1.0], "name", "wider than the name field of the layout"),
        ("AR", "AB CD", [1.0], "name", "must be a non-empty ASCII token"),
        ("AS", "XX", [1.0], "satellite", "not a RINEX satellite identifier"),
        ("AR", "ABCD", [], "bias_s", "a record states at least its bias"),
        ("AR", "ABCD", [1.0, math.nan], "sigma", "must be finite"),
        ("AR", "ABCD", [1.0] * 6 + [math.nan], "additional_values",
         "cannot exceed 5 additional values (maximum count is 6)"),
    ],
)
def test_record_constructor_refusals(vd, record_type, name, values, field, reason):
    with pytest.raises(vd.RinexClockEditError) as raised:
        vd.ClockRecord(getattr(vd.ClockRecordType, record_type), name, vd.ClockEpoch(2010, 7, 1, 0, 0, 0.0), values)
    assert (raised.value.detail.field, raised.value.detail.reason) == (field, reason)


def test_record_type_and_layout_enumerations(vd):
    assert vd.ClockRecordType.from_code("AS") == vd.ClockRecordType.AS
    assert [vd.ClockRecordType.from_code(t) for t in ("as", " AS", "ASX")] == [None, None, None]
    assert vd.ClockRecordType.MS == 4 and vd.ClockLayout.V304 == 1
    assert (vd.ClockLayout.V300 == vd.ClockRecordType.AR) is False
    assert vd.ClockRecordType.DR.code == "DR" and repr(vd.ClockRecordType.AS) == "ClockRecordType.AS"
    with pytest.raises(TypeError):
        vd.ClockRecordType.AR < vd.ClockRecordType.AS
    with pytest.raises(TypeError):
        vd.ClockRecord(1, "ABCD", vd.ClockEpoch(2010, 7, 1, 0, 0, 0.0), [1.0])


def test_lossy_read_keeps_continuation_and_surplus_values(vd, clock_dir):
    usno = vd.load_rinex_clock_lossy(clock_dir / "USNO1.txt")
    areq = next(r for r in usno.records if r.line == 32)
    assert areq.declared_count == 6 and areq.line_count == 2
    assert areq.continuation_reading == areq.continuation_reading and areq.continuation_reading.kind == "Whitespace"
    surplus = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1, 1, " " + B2)))
    record = surplus.records[0]
    assert record.values == [1e-3]
    [value] = record.surplus_values
    assert (value.position, value.value) == (1, 2e-3)
    assert repr(value) == "ClockSurplusValue(position=1, value=0.002)"


# ------------------------------------------------------------ header views


def test_header_records_read_typed_fields(vd, clock_dir):
    product = vd.load_rinex_clock(clock_dir / "example1.txt")
    records = product.header_records
    by_kind = {}
    for record in records:
        by_kind.setdefault(record.field.kind if record.field else None, []).append(record)
    time_system = by_kind["TimeSystem"][0]
    assert time_system.field.details() == {"label": "GPS"}
    assert time_system.label_column == 65 and time_system.payload == time_system.text[:65]
    assert repr(time_system.field) == 'ClockHeaderField(kind="TimeSystem")'
    ref = by_kind["ClockRefCount"][0].field.details()
    assert ref["count"] == 1
    assert ref["start"] == vd.ClockEpoch(1994, 7, 14, 0, 0, 0.0)
    assert ref["stop"].gps_seconds == vd.ClockEpoch(1994, 7, 14, 20, 59, 0.0).gps_seconds
    assert by_kind["AnalysisClockRef"][0].field.details()["constraint_s"] == -0.123456789012
    assert by_kind["SolutionStation"][0].field.details()["xyz_mm"] == [1234567890, -1234567890, -1234567890]
    assert by_kind["EndOfHeader"][0].field.details() == {}
    assert repr(records[0]) == 'ClockHeaderRecord(line=Some(1), label="RINEX VERSION / TYPE")'


def test_header_record_with_unknown_label(vd):
    product = vd.parse_rinex_clock_lossy(text_of(GPS_V300[:2] + ["SOMETHING ELSE ENTIRELY"] + GPS_V300[2:]))
    unknown = product.header_records[2]
    assert (unknown.reading, unknown.field) == ("UnknownLabel", None)


# ------------------------------------------------------------------ edits


def test_set_record_values_keeps_the_source_epoch_text(vd):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.0", B1), as_line("G01", 1, "0.000000", B2)))
    product.set_record_values(0, [5e-3])
    lines = product.to_rinex_string().splitlines()
    assert lines[4] == "AS G01  2010 07 01 00 00       0.0  1    0.500000000000E-02"
    assert lines[5] == as_line("G01", 1, "0.000000", B2)
    assert product.records[0].line is None and product.series_for("G01").bias_s[0] == 5e-3


def test_set_record_values_must_restate_surplus_values(vd):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1, 1, " " + B2)))
    before = product.to_rinex_string()
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.set_record_values(0, [1e-3])
    assert raised.value.detail.field == "values"
    assert product.to_rinex_string() == before
    product.set_record_values(0, [1e-3, 2e-3])
    assert product.to_rinex_string().splitlines()[4] == as_line("G01", 0, "0.000000", B1, 2, " " + B2)


@pytest.mark.parametrize(
    "values, field",
    [([0.1 + 0.2], "bias"), ([math.inf], "bias_s"), ([], "bias_s")],
)
def test_refused_value_edits_change_nothing(vd, values, field):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1)))
    text = product.to_rinex_string()
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.set_record_values(0, values)
    assert raised.value.detail.field == field
    assert product.to_rinex_string() == text


def test_index_arguments(vd):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1)))
    with pytest.raises(OverflowError):
        product.remove_record(-1)
    with pytest.raises(OverflowError):
        product.source_line(-1)
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.remove_record(1)
    assert (raised.value.detail.field, raised.value.detail.reason) == ("index", "no record at this index")
    record = vd.ClockRecord(vd.ClockRecordType.AS, "G02", epoch(vd, 0), [1e-3])
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.insert_record(2, record)
    assert raised.value.detail.reason == "past the end of the records"
    with pytest.raises(TypeError):
        product.set_record_values(0, "1e-3")


def test_repeated_records_and_the_series_point(vd):
    text = gps_text(as_line("G01", 0, "0.000000", B1), as_line("G01", 0, "0.000000", B2))

    def point(product):
        return product.series_for("G01").bias_s.tolist()

    assert point(vd.parse_rinex_clock(text)) == [2e-3]
    second_removed = vd.parse_rinex_clock(text)
    assert second_removed.remove_record(1).bias_s == 2e-3
    assert point(second_removed) == [1e-3]
    first_removed = vd.parse_rinex_clock(text)
    first_removed.remove_record(0)
    assert point(first_removed) == [2e-3]
    third = vd.ClockRecord(vd.ClockRecordType.AS, "G01", epoch(vd, 0), [3e-3])
    before = vd.parse_rinex_clock(text)
    before.insert_record(0, third)
    assert point(before) == [2e-3] and before.record_count == 3
    after = vd.parse_rinex_clock(text)
    after.insert_record(2, third)
    assert point(after) == [3e-3]


def test_insert_and_remove_place_lines(vd):
    text = text_of(GPS_V300 + ["", as_line("G01", 0, "0.000000", B1), "AR ABCD 2010 07 01 00 00  0.000000  3   "
                                + B1 + " " + B2, "", B3, as_line("G01", 1, "0.000000", B2), ""])
    product = vd.parse_rinex_clock(text)
    new = vd.ClockRecord(vd.ClockRecordType.AS, "G02", epoch(vd, 2), [4e-3])
    product.insert_record(0, new)
    product.insert_record(product.record_count, new)
    lines = product.to_rinex_string().splitlines()
    assert lines[4] == "" and lines[5].startswith("AS G02") and lines[-2] == "" and lines[-1].startswith("AS G02")
    removed = product.remove_record(2)
    assert (removed.record_type, removed.line_count) == (vd.ClockRecordType.AR, 3)
    assert B3 not in product.to_rinex_string()
    assert product.skipped_record_count == 0


def test_insert_into_a_v304_product_renders_its_columns(vd, clock_dir):
    product = vd.load_rinex_clock(clock_dir / "COD0MGXFIN_20211180000_01D_30S_CLK.CLK")
    record = vd.ClockRecord(vd.ClockRecordType.AR, "NEWSTA", vd.ClockEpoch(2021, 4, 28, 0, 0, 30.25),
                            [1e-3, 2e-12, 3e-15])
    product.insert_record(0, record)
    written = product.to_rinex_string()
    first = product.records[1].line
    lines = written.splitlines()
    assert lines[first - 1] == (
        "AR NEWSTA    2021 04 28 00 00 30.250000  3    0.100000000000E-02  0.200000000000E-11"
    )
    assert lines[first] == "    0.300000000000E-14"
    assert vd.parse_rinex_clock(written).records[0] == vd.parse_rinex_clock(written).records[0]
    reread = vd.parse_rinex_clock(written).records[0]
    assert (reread.values, reread.reading.kind) == ([1e-3, 2e-12, 3e-15], "Columns")


@pytest.mark.parametrize("system, accepted", [("UTC", True), ("GPS", False)])
def test_inserting_a_leap_second_label(vd, system, accepted):
    lines = [header_line("     3.00           C                   G", "RINEX VERSION / TYPE"),
             header_line(f"   {system}", "TIME SYSTEM ID"), header_line("", "END OF HEADER")]
    product = vd.parse_rinex_clock(text_of(lines))
    record = vd.ClockRecord(vd.ClockRecordType.AS, "G05", vd.ClockEpoch(2016, 12, 31, 23, 59, 60.0), [1e-3])
    if accepted:
        product.insert_record(0, record)
        assert product.to_rinex_string().splitlines()[-1].startswith("AS G05  2016 12 31 23 59 60.000000")
    else:
        with pytest.raises(vd.RinexClockEditError) as raised:
            product.insert_record(0, record)
        assert raised.value.detail.reason == "a 23:59:60 label names no epoch in a continuous time scale"


def test_retain_records(vd, igs):
    text = igs.to_rinex_string()
    assert igs.retain_records(lambda r: True) == 0 and igs.to_rinex_string() == text
    kept = igs.retain_records(lambda r: r.record_type == vd.ClockRecordType.AS and r.satellite == "G02")
    assert kept == 2416 - 12 and igs.satellites == ["G02"] and igs.skipped_record_count == 0
    lossy = vd.parse_rinex_clock_lossy(gps_text("", "AS G01 garbage", as_line("G01", 0, "0.000000", B1), ""))
    assert lossy.retain_records(lambda r: False) == 1
    assert lossy.to_rinex_string() == gps_text("", "AS G01 garbage", "")
    assert lossy.diagnostic_count == 1


def test_edit_records(vd, igs):
    assert igs.edit_records(lambda r: None) == 0
    text = igs.to_rinex_string()
    with pytest.raises(TypeError):
        igs.edit_records(lambda r: "1e-3")
    # One answer no E19.12 field states: nothing at all is applied.
    with pytest.raises(vd.RinexClockEditError):
        igs.edit_records(lambda r: [1e-3] if r.line != 30 else [0.1 + 0.2])
    assert igs.to_rinex_string() == text
    count = igs.edit_records(lambda r: [r.bias_s * 2] + r.additional_values if r.satellite == "G05" else None)
    assert count == 12
    assert igs.series_for("G05").bias_s[0] == 2 * vd.parse_rinex_clock_lossy(text).series_for("G05").bias_s[0]


def test_callbacks_raise_and_borrows(vd, igs):
    text = igs.to_rinex_string()

    def boom(record):
        raise KeyError("stop")

    with pytest.raises(KeyError):
        igs.retain_records(boom)
    with pytest.raises(RuntimeError, match="^RinexClock is being edited by retain_records on this thread"):
        igs.retain_records(lambda r: igs.record_count)
    with pytest.raises(RuntimeError, match="^RinexClock is being edited by edit_records on this thread"):
        igs.edit_records(lambda r: igs.remove_record(0))

    class BadTruth:
        def __bool__(self):
            raise ValueError("no truth")

    with pytest.raises(ValueError):
        igs.retain_records(lambda r: BadTruth())
    assert igs.to_rinex_string() == text and igs.record_count == 2416


def doubled(satellite):
    return lambda r: [r.bias_s * 2] + r.additional_values if r.satellite == satellite else None


def test_threads_sharing_a_product_take_turns(vd, igs, clock_dir):
    # Eight threads edit one product at once, each edit about its own
    # satellite, and read it between edits: each call waits for the one
    # ahead, so the product ends as the edits made one by one leave it.
    removed, scaled = igs.satellites[:4], igs.satellites[4:8]
    serial = vd.load_rinex_clock(clock_dir / "igs15904.clk")
    removed_counts = [serial.retain_records(lambda r, s=s: r.satellite != s) for s in removed]
    edited_counts = [serial.edit_records(doubled(s)) for s in scaled]
    start = threading.Barrier(8)
    answers, failures = {}, []

    def run(satellite, edit):
        try:
            start.wait()
            answers[satellite] = (edit(), igs.series_for(satellite))
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=run, args=(s, lambda s=s: igs.retain_records(lambda r: r.satellite != s)))
               for s in removed]
    threads += [threading.Thread(target=run, args=(s, lambda s=s: igs.edit_records(doubled(s)))) for s in scaled]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert [answers[s][0] for s in removed] == removed_counts and all(n > 0 for n in removed_counts)
    assert [answers[s][0] for s in scaled] == edited_counts and all(n > 0 for n in edited_counts)
    assert all(answers[s][1] is None for s in removed)
    assert [list(answers[s][1].bias_s) for s in scaled] == [list(serial.series_for(s).bias_s) for s in scaled]
    assert igs.to_rinex_string() == serial.to_rinex_string()


@contextlib.contextmanager
def edit_held_open(product):
    """Another thread's `retain_records` on `product`, held inside its first
    callback until the block ends, or 5 s on, should the block wait for it."""
    editing, release = threading.Event(), threading.Event()

    def keep(record):
        editing.set()
        release.wait()
        return True

    edit = threading.Thread(target=product.retain_records, args=(keep,))
    edit.start()
    editing.wait()
    guard = threading.Timer(5.0, release.set)
    guard.start()
    try:
        yield
    finally:
        guard.cancel()
        release.set()
        edit.join()


def test_ctrl_c_ends_the_wait_for_another_threads_edit(vd, igs):
    with edit_held_open(igs):
        threading.Timer(0.2, _thread.interrupt_main).start()
        # Only if the wait ignored Ctrl-C: the edit ends and the read returns.
        with pytest.raises(KeyboardInterrupt):
            igs.record_count
    assert igs.record_count == 2416


def test_an_edits_callback_does_not_wait_for_another_threads_edit(vd, igs, clock_dir):
    # The other edit's callback could be waiting for this edit in turn.
    other = vd.load_rinex_clock(clock_dir / "igs15904.clk")
    with edit_held_open(other):
        # Only if the callback waited: the other edit ends and the read returns.
        with pytest.raises(RuntimeError, match="^RinexClock is in use by another thread, and a callback of an edit "):
            igs.retain_records(lambda r: other.record_count)
    assert igs.record_count == other.record_count == 2416


def test_set_time_system(vd):
    lines = [header_line("     3.00           C                   G", "RINEX VERSION / TYPE"),
             header_line("    18", "LEAP SECONDS"), header_line("     1    AS", "# / TYPES OF DATA"),
             header_line("", "END OF HEADER"), as_line("G01", 0, "0.000000", B1)]
    product = vd.parse_rinex_clock(text_of(lines))
    product.set_time_system(vd.ClockTimeSystem.GAL)
    written = product.to_rinex_string().splitlines()
    assert written[1] == header_line("   GAL", "TIME SYSTEM ID") and written[2:] == lines[1:]
    assert (product.time_scale, product.time_system_status.kind) == (vd.TimeScale.GST, "Declared")
    assert product.header_records[1].line is None
    two = vd.parse_rinex_clock_lossy(text_of(GPS_V300[:2] + [header_line("   GAL", "TIME SYSTEM ID")] + GPS_V300[2:]))
    two.set_time_system(vd.ClockTimeSystem.UTC)
    assert [r.label for r in two.header_records].count("TIME SYSTEM ID") == 1
    with pytest.raises(TypeError):
        two.set_time_system(6)


def test_set_time_system_refusals(vd):
    product = vd.parse_rinex_clock(UTC_LEAP.replace("23 59 30.000000", "23 59 60.000000"))
    text = product.to_rinex_string()
    with pytest.raises(vd.RinexClockEditError):
        product.set_time_system(vd.ClockTimeSystem.GPS)
    assert product.to_rinex_string() == text and product.time_system == vd.ClockTimeSystem.UTC
    built = vd.RinexClock.from_series_rows([])
    with pytest.raises(vd.RinexClockEditError) as raised:
        built.set_time_system(vd.ClockTimeSystem.GPS)
    assert raised.value.detail.reason == "a product built from series rows states its time scale on every epoch"


# -------------------------------------------------------- built products


def test_built_from_series_rows_restates_its_rows(vd, igs):
    rows = igs.series_rows()
    built = vd.RinexClock.from_series_rows(rows)
    assert built.series_rows() == rows
    assert built != igs and [s.bias_s.tolist() for s in built.series] == [s.bias_s.tolist() for s in igs.series]
    assert (built.version, built.layout, built.time_system) == (3.0, vd.ClockLayout.V300, vd.ClockTimeSystem.GPS)
    assert built.time_system_status.kind == "Constructed" and built.header_records == []
    assert built.source_line(1) is None
    reread = vd.parse_rinex_clock(built.to_rinex_string())
    assert reread.series_rows() == rows


@pytest.mark.parametrize(
    "satellite, canonical", [("G1", "G01"), (" E05 ", "E05")],
)
def test_built_satellites_are_read_as_identifiers(vd, satellite, canonical):
    built = vd.RinexClock.from_series_rows([(satellite, [(0.0, 1e-3)]), (canonical, [(30.0, 2e-3)])])
    assert built.satellites == [canonical] and built.sample_count == 2
    assert vd.parse_rinex_clock(built.to_rinex_string()).series_rows() == built.series_rows()


def test_built_satellite_refusal(vd):
    with pytest.raises(vd.RinexClockEditError) as raised:
        vd.RinexClock.from_series_rows([("XX", [(0.0, 1e-3)])])
    assert (raised.value.detail.field, raised.value.detail.reason) == ("satellite", "not a RINEX satellite identifier")


@pytest.mark.parametrize(
    "samples, field, reason",
    [
        ([(0.0, 1e-3), (0.0, 2e-3)], "epoch", "must be strictly increasing"),
        ([(253086336000.0, 1e-3)], "gps_seconds", "outside the civil years 1 through 9999 that a clock epoch can name"),
        ([(math.nan, 1e-3)], "gps_seconds", "must be finite"),
        ([(0.0, math.inf)], "bias_s", "must be finite"),
    ],
)
def test_series_row_refusals(vd, samples, field, reason):
    with pytest.raises(vd.RinexClockEditError) as raised:
        vd.RinexClock.from_series_rows([("G01", samples)])
    assert (raised.value.detail.field, raised.value.detail.reason) == (field, reason)


def test_series_row_shapes(vd):
    assert vd.RinexClock.from_series_rows([("G01", [(-62451561600.0, 1e-3)])]).sample_count == 1
    for rows in ([["G01", [(0.0, 1e-3)]]], [("G01", [[0.0, 1e-3]])], [("G01", [(0.0, 1e-3, 1.0)])], "G01"):
        with pytest.raises(TypeError):
            vd.RinexClock.from_series_rows(rows)


def test_rows_are_not_compared_with_each_other(vd):
    p = [vd.ClockPoint(vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2020, 1, 1, 0, m, 0.0), 1e-3 * (m + 1))
         for m in range(3)]
    built = vd.RinexClock.from_clock_points(vd.TimeScale.GPST, [("G01", [p[1], p[2]]), ("G01", [p[0]])])
    assert [r.bias_s for r in built.records] == [2e-3, 3e-3, 1e-3]
    assert built.series_for("G01").bias_s.tolist() == [1e-3, 2e-3, 3e-3]


@pytest.mark.parametrize(
    "scale, sats, version_payload, label_column",
    [
        ("GPST", ["G01", "G02"], "     3.00" + " " * 11 + "C" + " " * 19 + "G", 60),
        ("GPST", ["G01", "E05"], "     3.00" + " " * 11 + "C" + " " * 19 + "M", 60),
        ("BDT", ["C20"], "3.04" + " " * 17 + "C" + " " * 20 + "C", 65),
        ("QZSST", ["J01"], "3.04" + " " * 17 + "C" + " " * 20 + "J", 65),
        ("UTC", [], "     3.00" + " " * 11 + "C" + " " * 19 + " ", 60),
    ],
)
def test_built_headers(vd, scale, sats, version_payload, label_column):
    ts = getattr(vd.TimeScale, scale)
    rows = [(sat, [vd.ClockPoint(vd.ClockInstant.from_civil(ts, 2020, 1, 1, 0, 0, 30.0), 1e-3, [2e-12, 3e-15])])
            for sat in sats]
    built = vd.RinexClock.from_clock_points(ts, rows)
    lines = built.to_rinex_string().splitlines()
    assert lines[0] == f"{version_payload:<{label_column}}RINEX VERSION / TYPE"
    system = vd.ClockTimeSystem.for_time_scale(ts)
    assert lines[1] == f"   {system.label:<{label_column - 3}}TIME SYSTEM ID"
    types = "     1    AS" if sats else "     0"
    assert lines[2] == f"{types:<{label_column}}# / TYPES OF DATA"
    assert lines[3] == " " * label_column + "END OF HEADER"
    reread = vd.parse_rinex_clock(built.to_rinex_string())
    assert reread.time_system == system and reread.instant_series_rows() == built.instant_series_rows()
    assert [r.values for r in reread.records] == [[1e-3, 2e-12, 3e-15]] * len(sats)


def test_glonass_time_builds_but_does_not_write(vd):
    ts = vd.TimeScale.GLONASST
    built = vd.RinexClock.from_clock_points(ts, [("R01", [vd.ClockPoint(vd.ClockInstant.from_civil(ts, 2020, 1, 1, 0,
                                                                                                    0, 0.0), 1e-3)])])
    assert built.layout is None and built.time_system is None and built.time_scale == ts
    with pytest.raises(vd.RinexClockWriteError) as raised:
        built.to_rinex_string()
    assert raised.value.detail.kind == "UnsupportedTimeScale" and raised.value.detail.time_scale == ts
    assert raised.value.detail.details() == {"scale": ts}


def test_series_rows_of_other_scales(vd):
    utc = vd.parse_rinex_clock(UTC_LEAP)
    assert utc.series_rows() == [("G05", [])]
    [(sat, samples)] = utc.instant_series_rows()
    assert sat == "G05" and [b for _, b in samples] == [1e-3, 4e-3]
    rebuilt = vd.RinexClock.from_instant_series_rows(vd.TimeScale.UTC, utc.instant_series_rows())
    assert rebuilt.instant_series_rows() == utc.instant_series_rows()


# ---------------------------------------------------------------- queries


def test_clock_queries(vd):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1), as_line("G01", 0, "30.000000", B2)))
    start = vd.ClockEpoch(2010, 7, 1, 0, 0, 0.0).gps_seconds
    assert product.clock_s("G01", epoch(vd, 0, 0.0)) == 1e-3
    assert product.clock_s("G01", epoch(vd, 0, 15.0)) == pytest.approx(1.5e-3, rel=1e-15)
    assert product.clock_s_at_gps_seconds("G01", start + 15) == product.clock_s("G01", epoch(vd, 0, 15.0))
    assert product.clock_s_at_gps_seconds("G01", int(start) + 30) == 2e-3
    assert product.clock_s_at_gps_seconds("G01", start + 31) is None
    assert product.clock_s_at_gps_seconds("G02", start) is None and product.clock_s("R01", epoch(vd, 0)) is None
    instant = vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2010, 7, 1, 0, 0, 15.0)
    assert product.clock_s_at_instant("G01", instant) == product.clock_s("G01", epoch(vd, 0, 15.0))
    other = vd.ClockInstant.from_civil(vd.TimeScale.GST, 2010, 7, 1, 0, 0, 15.0)
    assert product.clock_s_at_instant("G01", other) is None
    assert product.series_for("G02") is None and product.series_for("G01") is not None


@pytest.mark.parametrize("seconds, reason", [
    (math.nan, "must be finite"),
    (253086336000.0, "outside the civil years 1 through 9999 that a clock epoch can name"),
])
def test_gps_seconds_query_refusals(vd, seconds, reason):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1)))
    with pytest.raises(vd.RinexClockQueryError) as raised:
        product.clock_s_at_gps_seconds("G01", seconds)
    assert (raised.value.detail.field, raised.value.detail.reason) == ("gps_seconds", reason)


def test_civil_queries_across_a_leap_second(vd):
    utc = vd.parse_rinex_clock(UTC_LEAP)
    # 31 elapsed seconds separate the samples: the leap label lies 30 s in.
    leap = utc.clock_s("G05", vd.ClockEpoch(2016, 12, 31, 23, 59, 60.0))
    assert leap == pytest.approx(1e-3 + 30 / 31 * 3e-3, rel=1e-14)
    gps = vd.parse_rinex_clock(UTC_LEAP.replace("   UTC", "   GPS"))
    with pytest.raises(vd.RinexClockQueryError) as raised:
        gps.clock_s("G05", vd.ClockEpoch(2016, 12, 31, 23, 59, 60.0))
    assert raised.value.detail.reason == "invalid civil clock epoch"
    irn = vd.parse_rinex_clock(UTC_LEAP.replace("   UTC", "   IRN"))
    with pytest.raises(vd.RinexClockQueryError) as raised:
        irn.clock_s("G05", vd.ClockEpoch(2016, 12, 31, 23, 59, 30.0))
    assert raised.value.detail.field == "time_system"


def test_gps_seconds_queries_agree_with_instant_queries(vd, clock_dir):
    product = vd.load_rinex_clock(clock_dir / "COD0MGXFIN_20211180000_01D_30S_CLK.CLK")
    series = product.series_for("G05")
    seconds = series.gps_seconds
    for k in (0, 7, 100):
        for offset in (0.0, 0.25, 12.5, 29.999):
            g = float(seconds[k]) + offset
            day = math.floor(g / 86400)
            instant = vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, day + 2444244.5, (g - day * 86400) / 86400)
            assert product.clock_s_at_gps_seconds("G05", g) == pytest.approx(
                product.clock_s_at_instant("G05", instant), rel=0, abs=1e-18)


# ---------------------------------------------------------------- writing


def test_write_policy_classes(vd):
    default = vd.ClockWritePolicy()
    assert default == vd.ClockWritePolicy.strict() and default != vd.ClockWritePolicy.lenient()
    assert repr(default) == "ClockWritePolicy(nearest_microsecond_epochs=ClockWriteLeniency.STRICT)"
    allow = default.with_nearest_microsecond_epochs(vd.ClockWriteLeniency.ALLOW)
    assert allow == vd.ClockWritePolicy(nearest_microsecond_epochs=vd.ClockWriteLeniency.ALLOW)
    assert default.nearest_microsecond_epochs == vd.ClockWriteLeniency.STRICT
    assert vd.ClockWriteLeniency.ALLOW == 1 and int(vd.ClockWriteLeniency.ALLOW) == 1
    for bad in (lambda: vd.ClockWritePolicy(nearest_microsecond_epochs=None),
                lambda: vd.ClockWritePolicy(vd.ClockWriteLeniency.ALLOW),
                lambda: default.with_nearest_microsecond_epochs(1),
                lambda: vd.ClockWriteLeniency.STRICT < vd.ClockWriteLeniency.ALLOW,
                lambda: hash(default)):
        with pytest.raises(TypeError):
            bad()


def test_write_result_sequence(vd, igs):
    result = igs.to_rinex_string_with_policy(vd.ClockWritePolicy.lenient())
    assert result.text == igs.to_rinex_string() and result.departures == []
    text, departures = result
    assert len(result) == 2 and result[0] == text and result[-1] == departures
    with pytest.raises(IndexError, match="ClockWriteResult index out of range"):
        result[2]
    with pytest.raises(TypeError):
        result["0"]
    assert repr(result) == f"ClockWriteResult(bytes={len(text.encode())}, departures=0)"
    assert igs.to_rinex_string_with_policy().text == igs.to_rinex_string_with_policy(None).text == text
    with pytest.raises(TypeError):
        igs.to_rinex_string_with_policy(1)


def test_epochs_finer_than_the_microsecond(vd):
    product = vd.parse_rinex_clock(gps_text(as_line("G01", 0, "0.000000", B1)))
    fine = vd.ClockRecord(vd.ClockRecordType.AS, "G02", epoch(vd, 0, 1.0000004), [1e-3])
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.insert_record(1, fine)
    assert raised.value.detail.reason == "the seconds field states microseconds and this epoch carries finer digits"
    built = vd.RinexClock.from_clock_points(vd.TimeScale.GPST, [("G02", [vd.ClockPoint(
        vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2455378.5, 1e-9), 1e-3)])])
    with pytest.raises(vd.RinexClockWriteError) as raised:
        built.to_rinex_string()
    assert raised.value.detail.reason == "the epoch field cannot restate this instant without rounding it"
    result = built.to_rinex_string_with_policy(vd.ClockWritePolicy.lenient())
    [departure] = result.departures
    assert (departure.kind, departure.record, departure.name) == ("EpochAtNearestMicrosecond", 0, "G02")
    assert departure.written == "2010 07 01 00 00 0.000086"
    assert departure.epoch == built.records[0].epoch
    assert departure.message == "record 0 (G02) written at the nearest microsecond epoch 2010 07 01 00 00 0.000086"
    assert departure.details() == {"record": 0, "name": "G02", "epoch": departure.epoch,
                                   "written": "2010 07 01 00 00 0.000086"}
    assert repr(departure).startswith('ClockWriteDeparture(kind="EpochAtNearestMicrosecond", message="record 0')
    assert result.text.splitlines()[-1] == "AS G02  2010 07 01 00 00  0.000086  1    0.100000000000E-02"


def test_hand_built_values_are_refused_when_written(vd):
    built = vd.RinexClock.from_clock_points(vd.TimeScale.GPST, [("G01", [vd.ClockPoint(
        vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2020, 1, 1, 0, 0, 0.0), 0.1 + 0.2)])])
    for write in (built.to_rinex_string, lambda: built.to_rinex_string_with_policy(vd.ClockWritePolicy.lenient())):
        with pytest.raises(vd.RinexClockWriteError) as raised:
            write()
        assert raised.value.detail.field == "bias"


# ------------------------------------------------------ points and series


def test_clock_points(vd):
    e = vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2444244.5, 0.0)
    bare = vd.ClockPoint(e, 1e-4)
    assert (bare.value_count, bare.additional_values, bare.bias_sigma_s, bare.rate) == (1, [], None, None)
    assert bare.gps_seconds == 0.0
    signed = vd.ClockPoint(e, 1e-4, [0.0, -0.0])
    assert (signed.value_count, signed.bias_sigma_s, signed.rate_sigma) == (3, 0.0, None)
    assert math.copysign(1.0, signed.rate) == -1.0
    assert repr(vd.ClockPoint(e, 0.000123, [1.0, 2.0])) == "ClockPoint(bias_s=0.000123, value_count=3, scale=TimeScale.GPST)"
    assert vd.ClockPoint(vd.ClockInstant.from_nanos(vd.TimeScale.GPST, 0), 1e-3).gps_seconds is None
    with pytest.raises(vd.RinexClockEditError) as raised:
        vd.ClockPoint(e, 1e-4, [1.0] * 7).validate()
    assert raised.value.detail.field == "additional_values"
    with pytest.raises(vd.RinexClockEditError) as raised:
        vd.ClockPoint(e, 1e-4, [1.0, 1.0, math.nan]).validate()
    assert raised.value.detail.field == "rate_sigma"
    with pytest.raises(TypeError):
        vd.ClockPoint(e, 1e-4, "12")


def test_series_over_two_scales(vd):
    gpst = vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2020, 1, 1, 0, 0, 0.0)
    utc = vd.ClockInstant.from_civil(vd.TimeScale.UTC, 2020, 1, 1, 0, 0, 0.0)
    built = vd.RinexClock.from_clock_points(vd.TimeScale.GPST, [("G01", [vd.ClockPoint(utc, 1e-3),
                                                                          vd.ClockPoint(gpst, 2e-3)])])
    series = built.series_for("G01")
    assert len(series) == 2 and repr(series) == "ClockSeries(satellite='G01', samples=2)"
    assert series.gps_seconds_valid.tolist() == [False, True] and math.isnan(series.gps_seconds[0])
    assert series.bias_s.tolist() == [1e-3, 2e-3] and series.epochs == [utc, gpst]
    array = series.bias_s
    array[0] = 5.0
    assert series.bias_s[0] == 1e-3 and series.bias_s.dtype == np.float64
    assert built.series_rows() == [("G01", [(gpst.gps_seconds, 2e-3)])]
    # The UTC epoch is in another scale than the product's: it is not written.
    with pytest.raises(vd.RinexClockWriteError) as raised:
        built.to_rinex_string()
    assert raised.value.detail.reason == "epoch scale does not match clock time scale"


def test_product_class_surface(vd, igs):
    with pytest.raises(TypeError):
        vd.RinexClock()
    with pytest.raises(TypeError):
        hash(igs)
    assert repr(igs) == "RinexClock(record_count=2416, satellite_count=30, sample_count=360)"
    lossy = vd.parse_rinex_clock_lossy(gps_text("AS G01 garbage", as_line("G01", 0, "0.000000", B1)))
    assert vd.parse_rinex_clock_lossy(lossy.to_rinex_string()) == lossy


def test_built_utc_product_across_a_leap_second(vd):
    ts = vd.TimeScale.UTC
    labels = [(2016, 12, 31, 23, 59, 59.0), (2016, 12, 31, 23, 59, 60.5), (2017, 1, 1, 0, 0, 0.0)]
    points = [vd.ClockPoint(vd.ClockInstant.from_civil(ts, *label), 1e-3 * (k + 1)) for k, label in enumerate(labels)]
    built = vd.RinexClock.from_clock_points(ts, [("G05", points)])
    lines = built.to_rinex_string().splitlines()
    assert lines[5] == "AS G05  2016 12 31 23 59 60.500000  1    0.200000000000E-02"
    assert vd.parse_rinex_clock(built.to_rinex_string()).instant_series_rows() == built.instant_series_rows()
    # 23:59:60.0 lies 1 s after 23:59:59 and 0.5 s before the next sample.
    assert built.clock_s("G05", vd.ClockEpoch(2016, 12, 31, 23, 59, 60.0)) == pytest.approx(1e-3 + 1e-3 / 1.5)


def test_removing_the_other_layout_records_removes_their_notice(vd):
    wide = "AS G01       2010 07 01 00 00  0.000000  1   " + B1
    product = vd.parse_rinex_clock(gps_text(wide, as_line("G02", 0, "0.000000", B2), wide.replace("G01", "G03")))
    assert [n.kind for n in product.notices] == ["OtherLayoutRecords"]
    assert (product.notices[0].records, product.notices[0].first_line) == (2, 5)
    product.remove_record(2)
    assert (product.notices[0].records, product.notices[0].first_line) == (1, 5)
    product.remove_record(0)
    assert product.notices == [] and product.satellites == ["G02"]


@pytest.mark.parametrize(
    "line, written",
    [
        # A ten-character seconds text is not restated: the microsecond form is.
        ("AS G01  2010 07 01 00 0030.0000000  1   " + B1, "AS G01  2010 07 01 00 00 30.000000  1   " + B3),
        # Text after the last column goes back at its own column.
        (f"{as_line('G01', 0, '0.000000', B1):<79}NOTE", f"{as_line('G01', 0, '0.000000', B3):<79}NOTE"),
    ],
)
def test_edited_source_records_render(vd, line, written):
    product = vd.parse_rinex_clock(gps_text(line))
    product.set_record_values(0, [3e-3])
    assert product.to_rinex_string().splitlines()[4] == written


def test_seconds_finer_than_the_microsecond_refuse_the_edit(vd):
    product = vd.parse_rinex_clock(gps_text("AS G01  2010 07 01 00 000.00000041  1   " + B1))
    assert product.records[0].civil_epoch.second == 4.1e-7
    with pytest.raises(vd.RinexClockEditError) as raised:
        product.set_record_values(0, [3e-3])
    assert raised.value.detail.reason == "the seconds field states microseconds and this epoch carries finer digits"


def test_queries_walk_a_series_over_two_timelines(vd):
    # GST samples sort after GPST ones: the walk stops at the first point a
    # query cannot be compared with.
    def at(scale, minute):
        return vd.ClockInstant.from_civil(getattr(vd.TimeScale, scale), 2020, 1, 1, 0, minute, 0.0)

    points = [vd.ClockPoint(at("GPST", m), 1e-3 * (m + 1)) for m in (0, 1)]
    points += [vd.ClockPoint(at("GST", m), 1e-3 * (m + 1)) for m in (2, 3)]
    built = vd.RinexClock.from_clock_points(vd.TimeScale.GPST, [("G01", points)])
    mid = vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2020, 1, 1, 0, 0, 30.0)
    assert built.clock_s_at_instant("G01", mid) == pytest.approx(1.5e-3)
    assert built.clock_s_at_gps_seconds("G01", mid.gps_seconds) == built.clock_s_at_instant("G01", mid)
    assert built.clock_s_at_instant("G01", at("GPST", 2)) is None
    assert built.clock_s_at_instant("G01", at("GST", 2)) is None
    assert built.clock_s_at_gps_seconds("G01", at("GPST", 1).gps_seconds) == 2e-3
