import datetime
import math
import struct

import pytest

HEADER = (
    "DATE,BSRN,ND,KP1,KP2,KP3,KP4,KP5,KP6,KP7,KP8,KP_SUM,AP1,AP2,AP3,AP4,AP5,AP6,AP7,AP8,AP_AVG,CP,C9,ISN,"
    "F10.7_OBS,F10.7_ADJ,F10.7_DATA_TYPE,F10.7_OBS_CENTER81,F10.7_OBS_LAST81,F10.7_ADJ_CENTER81,F10.7_ADJ_LAST81"
)
J2000 = datetime.datetime(2000, 1, 1, 12)


def j2000_s(year, month, day, hour=0):
    return (datetime.datetime(year, month, day, hour) - J2000).total_seconds()


def csv_row(date, *, ap=(1, 2, 3, 4, 5, 6, 7, 8), ap_avg=5, cp="0.2", f107=100.0, ctr81=110.0, dtype="OBS"):
    aps = ",".join("" if v is None else str(v) for v in ap)
    avg = "" if ap_avg is None else str(ap_avg)
    obs = "" if f107 is None else f"{f107:.1f}"
    ctr = "" if ctr81 is None else f"{ctr81:.1f}"
    return f"{date},2500,1,3,3,3,3,3,3,3,3,24,{aps},{avg},{cp},1,50,{obs},{obs},{dtype},{ctr},{ctr},{ctr},{ctr}"


def csv_text(*rows):
    return (HEADER + "\n" + "".join(r + "\n" for r in rows)).encode()


def days(start, count, **kwargs):
    first = datetime.date.fromisoformat(start)
    return [csv_row((first + datetime.timedelta(days=i)).isoformat(), f107=100.0 + i, ctr81=200.0 + i, **kwargs)
            for i in range(count)]


def fixed_width(observed_rows, *, declared=None):
    count = len(observed_rows) if declared is None else declared
    lines = ["DATATYPE CssiSpaceWeather", "VERSION 1.2", f"NUM_OBSERVED_POINTS {count}", "BEGIN OBSERVED",
             *observed_rows, "END OBSERVED"]
    return ("\n".join(lines) + "\n").encode()


TXT_ROW = ("2021 01 01 2556 10  0  3  7  3  3 13  7  7  43   0   2   3   2   2   5   3   3   2 0.0 0  24  77.7 "
           "{q}  80.4  83.5  80.4  82.9  85.4")


@pytest.fixture(scope="module")
def sw_all(vd, fixtures_dir):
    return vd.load_space_weather(fixtures_dir / "space-weather" / "SW-All.csv")


@pytest.fixture(scope="module")
def sw_txt(vd, fixtures_dir):
    return vd.load_space_weather(fixtures_dir / "space-weather" / "SW-Last5Years_2026-07-01.txt")


def class_counts(table):
    counts = {}
    for line in table.to_csv_text().splitlines()[1:]:
        dtype = line.split(",")[26]
        counts[dtype] = counts.get(dtype, 0) + 1
    return counts


# ------------------------------------------------------------ real files


def test_csv_file_reads_whole_and_writes_back(sw_all, fixtures_dir):
    diagnostics = sw_all.diagnostics
    assert (len(diagnostics.skips), len(diagnostics.warnings)) == (0, 0)
    assert class_counts(sw_all) == {"OBS": 10143, "INT": 19, "PRD": 45, "PRM": 184}
    coverage = sw_all.coverage()
    assert (coverage.first_j2000_s, coverage.end_j2000_s) == (-47476800.0, 1320148800.0)
    assert (coverage.last_observed_j2000_s, coverage.last_daily_predicted_j2000_s) == (830433600.0, 834321600.0)
    original = (fixtures_dir / "space-weather" / "SW-All.csv").read_bytes().decode().replace("\r\n", "\n")
    assert sw_all.to_csv_text() == original


def test_csv_through_fixed_width_is_lossless(vd, sw_all):
    txt = vd.load_space_weather(sw_all.to_txt_text().encode())
    assert txt.to_csv_text() == sw_all.to_csv_text()


def test_csv_sample_and_ap_history(sw_all):
    epoch = 757382400.0  # 2024-01-01T12:00
    sample = sw_all.sample_at(epoch)
    weather = sample.space_weather
    assert (weather.f107, weather.f107a, weather.ap) == (146.2, 162.8, 10.0)
    assert (sample.class_, sample.ap_defaulted) == ("observed", False)
    assert sw_all.ap_array_at(epoch) == [10.0, 7.0, 5.0, 3.0, 2.0, 3.0, 3.375]
    history = sw_all.ap_history_at_with_policy(epoch)
    assert (history.class_kind, history.bins_from_daily_ap, history.ap_defaulted) == (0, 0, False)


def test_csv_gap_and_monthly_rows(vd, sw_all):
    with pytest.raises(vd.SpaceWeatherError, match="missing record on 2026-06-20") as gap:
        sw_all.sample_at(j2000_s(2026, 6, 20, 12))
    assert gap.value.detail.details() == {"year": 2026, "month": 6, "day": 20, "field": "record"}
    monthly = j2000_s(2026, 7, 15, 12)
    with pytest.raises(vd.SpaceWeatherError, match="rejected by policy") as refused:
        sw_all.sample_at(monthly)
    assert refused.value.detail.details() == {"class": 4, "year": 2026, "month": 7, "day": 1}
    sample = sw_all.sample_at_with_policy(monthly, require_geomagnetic=False)
    assert (sample.space_weather.f107, sample.space_weather.ap, sample.ap_defaulted) == (122.3, 4.0, True)
    assert sample.class_kind == vd.ObservationClass.MONTHLY_PREDICTED


def test_fixed_width_file(sw_txt, fixtures_dir):
    coverage = sw_txt.coverage()
    assert (coverage.first_j2000_s, coverage.last_observed_j2000_s, coverage.last_daily_predicted_j2000_s,
            coverage.end_j2000_s) == (662731200.0, 836049600.0, 839937600.0, 1320148800.0)
    # Qualifier 4 rows read as interpolated and travel to CSV as INT.
    assert class_counts(sw_txt) == {"OBS": 2001, "INT": 6, "PRD": 45, "PRM": 182}
    sample = sw_txt.sample_at(j2000_s(2026, 7, 1, 12))
    assert (sample.space_weather.f107, sample.space_weather.f107a, sample.space_weather.ap) == (202.6, 145.2, 19.0)
    assert sample.class_ == "daily_predicted"
    original = (fixtures_dir / "space-weather" / "SW-Last5Years_2026-07-01.txt").read_bytes().decode()
    assert sw_txt.to_txt_text().splitlines() == original.replace("\r\n", "\n").splitlines()


@pytest.mark.parametrize("day", [15, 31])
def test_fixed_width_gap_before_monthly_rows(vd, sw_txt, day):
    with pytest.raises(vd.SpaceWeatherError) as gap:
        sw_txt.sample_at(j2000_s(2026, 8, day, 12))
    assert gap.value.detail.kind == "MissingData"
    assert gap.value.detail.details()["field"] == "record"


# --------------------------------------------------------------- structure


@pytest.mark.parametrize(
    "data, kind, message",
    [
        (b"", "UnrecognizedFormat", "unrecognized space-weather format"),
        # The first line holding text names the format: damaged, it is the line refused.
        (b"\n# note\nDATATYPE CssiSpaceWeatherX\n", "UnrecognizedFormat",
         "unrecognized space-weather format at line 3: neither the fixed-width marker nor the CSV header"),
        (csv_text(*days("2024-01-01", 1)).replace(b"DATE,", b"DXTE,", 1), "UnrecognizedFormat",
         "unrecognized space-weather format at line 1: neither the fixed-width marker nor the CSV header"),
        (b"\xff\xfe", "Malformed",
         "malformed space-weather input at line 1: not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0"),
        (b"# note\n" + csv_text(*days("2024-01-01", 3)), "Malformed",
         "malformed space-weather input at line 1: unexpected CSV header"),
        ((HEADER + " \n").encode(), "Malformed", "malformed space-weather input at line 1: unexpected CSV header"),
        (csv_text(), "Malformed", "malformed space-weather input at line 1: no parseable space-weather rows"),
        # A fixed-width file cut inside its header: where the text stops is
        # named beside the line the refusal stands at.
        (b"DATATYPE CssiSpaceWeather\nVERSION 1.2\n# c\nNUM_OBSERVED_POINTS 2\n", "Malformed",
         "malformed space-weather input at line 1: no parseable space-weather rows; the input ends at line 4 before "
         "any section opens"),
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED\nBEGIN DAILY_PREDICTED\n", "Malformed",
         "malformed space-weather input at line 3: nested fixed-width section"),
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED\nEND DAILY_PREDICTED\n", "Malformed",
         "malformed space-weather input at line 3: END DAILY_PREDICTED without matching BEGIN"),
        (b"DATATYPE CssiSpaceWeather\nEND OBSERVED\n", "Malformed",
         "malformed space-weather input at line 2: END OBSERVED without matching BEGIN"),
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED\n" + TXT_ROW.format(q=0).encode() + b"\n\n# end", "Malformed",
         "malformed space-weather input at line 5: unterminated fixed-width section; the open section's rows end at "
         "line 3"),
        # An END line lost between two sections: where the rows stop, not the
        # next BEGIN, is where it stood.
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED\n" + TXT_ROW.format(q=0).encode() +
         b"\n\nNUM_DAILY_PREDICTED_POINTS 1\nBEGIN DAILY_PREDICTED\n", "Malformed",
         "malformed space-weather input at line 6: nested fixed-width section; the open section's rows end at line 3"),
        # A damaged BEGIN or END line is named beside the structure line the
        # damage shows at, which may stand far from it.
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED 12.5\n" + TXT_ROW.format(q=0).encode() + b"\nEND OBSERVED\n",
         "Malformed", "malformed space-weather input at line 4: END OBSERVED without matching BEGIN; the lines from "
         "line 2 on stand outside every section"),
        (b"DATATYPE CssiSpaceWeather\nBEGIN OBSERVED\n" + TXT_ROW.format(q=0).encode() +
         b"\nEND OBSERVED 12.5\n\nBEGIN DAILY_PREDICTED\n", "Malformed",
         "malformed space-weather input at line 6: nested fixed-width section; the open section's last line that "
         "reads as no row is line 4"),
    ],
)
def test_structural_refusals(vd, data, kind, message):
    with pytest.raises(vd.SpaceWeatherError) as refused:
        vd.load_space_weather(data)
    assert str(refused.value) == message
    assert refused.value.detail.kind == kind
    if kind == "Malformed":
        line, reason = message.split("at line ", 1)[1].split(": ", 1)
        assert refused.value.detail.details() == {"line": int(line), "reason": reason}
    elif "at line " in message:
        assert refused.value.detail.details() == {"line": int(message.split("at line ")[1].split(":")[0])}
    else:
        assert refused.value.detail.details() == {}


def row_fields(**changes):
    fields = csv_row("2024-01-02").split(",")
    for index, value in changes.items():
        fields[int(index[1:])] = value
    return ",".join(fields)


@pytest.mark.parametrize(
    "line, reason, detail",
    [
        (",".join(csv_row("2024-01-02").split(",")[:30]), "truncated", None),
        (csv_row("2024-01-02") + ",", "inconsistent_record", "CSV column count"),
        (csv_row("2024-02-30"), "malformed_field", "DATE"),
        (csv_row("2024-01-02", cp="2.35"), "malformed_field", "CP"),
        (csv_row("2024-01-02", cp="25.6"), "malformed_field", "CP"),
        (csv_row("2024-01-02", dtype="obs"), "malformed_field", "F10.7_DATA_TYPE"),
        (csv_row("2024-01-02", dtype=""), "malformed_field", "F10.7_DATA_TYPE"),
        (csv_row("2024-1-02-5"), "malformed_field", "DATE"),
        (row_fields(c12="x"), "malformed_field", "AP"),
        (row_fields(c24="inf"), "malformed_field", "F10.7_OBS"),
        (row_fields(c22="256"), "malformed_field", "C9"),
        # Cut inside its last number, which read 11 or 110 for 110.0.
        (csv_row("2024-01-02")[:-3], "truncated", None),
        (csv_row("2024-01-02")[:-2], "truncated", None),
    ],
)
def test_csv_row_skips(vd, line, reason, detail):
    table = vd.load_space_weather(csv_text(csv_row("2024-01-01"), line, csv_row("2024-01-03")))
    (skip,) = table.diagnostics.skips
    assert skip.at.line == 3
    assert skip.reason.kind.label == reason
    if reason == "malformed_field":
        assert skip.reason.field_error.field == detail
    elif detail is not None:
        assert skip.reason.detail == detail
    # The neighbours are kept: the skipped day is a gap.
    assert table.coverage().end_j2000_s == j2000_s(2024, 1, 4)


def test_csv_accepts_leap_day_and_blank_lines(vd):
    table = vd.load_space_weather(csv_text(csv_row("2024-02-28"), "   ", csv_row("2024-02-29", cp="2.3")))
    assert len(table.diagnostics.skips) == 0
    assert ",2.3,1," in table.to_csv_text().splitlines()[2]


def test_fixed_width_rows_and_counts(vd):
    rows = [TXT_ROW.format(q=q).replace("2021 01 01", f"2021 01 0{i + 1}") for i, q in enumerate([0, 2, 3, 4, 7])]
    table = vd.load_space_weather(fixed_width(rows + ["no row here"]))
    (skip,) = table.diagnostics.skips
    assert (skip.at.line, skip.reason.kind.label) == (10, "malformed_field")
    csv = table.to_csv_text().splitlines()[1:]
    # Qualifier 2 rows are interpolated but only qualifier 4 travels as INT.
    assert [line.split(",")[26] for line in csv] == ["OBS", "OBS", "OBS", "INT", "OBS"]
    assert vd.load_space_weather(table.to_txt_text().encode()).to_txt_text() == table.to_txt_text()
    unknown = vd.load_space_weather(fixed_width(rows[:1]) + b"stray words\n")
    (skip,) = unknown.diagnostics.skips
    assert (skip.at.line, skip.reason.kind.label, skip.reason.block) == (7, "unknown_block", "stray words")


@pytest.mark.parametrize("declared, warned_line", [("3", 3), ("-3", 3), ("2", None)])
def test_fixed_width_declared_counts(vd, declared, warned_line):
    rows = [TXT_ROW.format(q=0), TXT_ROW.format(q=0).replace("01 01", "01 02")]
    table = vd.load_space_weather(fixed_width(rows, declared=declared))
    lines = [w.at.line for w in table.diagnostics.warnings]
    assert lines == ([] if warned_line is None else [warned_line])


# A row that ends inside a field holding text lost that number's last
# digits (85.4 of the last field read 85, 43 of KP_SUM read 4).
@pytest.mark.parametrize("end", [128, 129, 96, 45, 17])
def test_fixed_width_row_cut_inside_a_field_is_skipped(vd, end):
    rows = [TXT_ROW.format(q=0).replace("01 01", f"01 0{day}") for day in (1, 2, 3)]
    rows[1] = rows[1][:end]
    table = vd.load_space_weather(fixed_width(rows))
    (skip,) = table.diagnostics.skips
    assert (skip.at.line, skip.reason.kind.label) == (6, "truncated")
    assert [line[:10] for line in table.to_csv_text().splitlines()[1:]] == ["2021-01-01", "2021-01-03"]


def test_short_fixed_width_row_reads_trailing_blanks(vd):
    table = vd.load_space_weather(fixed_width([TXT_ROW.format(q=0)[:100]]))
    fields = table.to_csv_text().splitlines()[1].split(",")
    assert fields[24] == "" and fields[25] == "77.7"


# ---------------------------------------------------------------- writers


def in_columns(row, start, end, value):
    return row[:start] + value.rjust(end - start) + row[end:]


def csv_with(**changes):
    return csv_text(csv_row("2024-01-01"), row_fields(**changes))


def txt_with(start, end, value):
    return fixed_width([in_columns(TXT_ROW.format(q=0), start, end, value)])


@pytest.mark.parametrize(
    "data, write, written",
    [
        # One decimal place would widen these past their six columns or
        # change their value: the shortest exact text fits.
        (txt_with(124, 130, "1e308"), "to_txt_text", " 1e308"),
        (txt_with(124, 130, "12345"), "to_txt_text", " 12345"),
        (txt_with(112, 118, "131.05"), "to_txt_text", "131.05"),
        (txt_with(112, 118, "1E5"), "to_txt_text", "   1e5"),
        (csv_with(c24="131.05"), "to_csv_text", ",131.05,"),
        (csv_with(c24="1e308"), "to_csv_text", None),
        (csv_with(c24="1234567.8", c25="0.25"), "to_csv_text", ",1234567.8,0.25,"),
        (txt_with(86, 88, "99"), "to_txt_text", None),
    ],
    ids=["txt-1e308", "txt-12345", "txt-131.05", "txt-1E5", "csv-131.05", "csv-1e308", "csv-wide-and-fine", "txt-C9-99"],
)
def test_writers_give_back_what_was_read(vd, data, write, written):
    table = vd.load_space_weather(data)
    text = getattr(table, write)()
    if written is not None:
        assert written in text
    back = vd.load_space_weather(text.encode())
    assert getattr(back, write)() == text
    assert back.to_csv_text() == table.to_csv_text()


@pytest.mark.parametrize(
    "data, write, field, line, reason",
    [
        (csv_with(c24="123456.7"), "to_txt_text", "F10.7_OBS", 18, "123456.7 is wider than its 6 columns"),
        (csv_with(c25="-1.5e-7"), "to_txt_text", "F10.7_ADJ", 18, "-1.5e-7 is wider than its 6 columns"),
        (csv_with(c30="0.123456"), "to_txt_text", "F10.7_ADJ_LAST81", 18, "0.123456 is wider than its 6 columns"),
        (csv_with(c3="1000"), "to_txt_text", "KP", 18, "1000 is wider than its 3 columns"),
        (csv_with(c11="10000"), "to_txt_text", "KP_SUM", 18, "10000 is wider than its 4 columns"),
        (csv_with(c22="100"), "to_txt_text", "C9", 18, "100 is wider than its 2 columns"),
        (csv_with(c23="65535"), "to_txt_text", "ISN", 18, "65535 is wider than its 4 columns"),
    ],
    ids=["F10.7_OBS", "F10.7_ADJ", "F10.7_ADJ_LAST81", "KP", "KP_SUM", "C9", "ISN"],
)
def test_writers_refuse_what_their_columns_cannot_carry(vd, data, write, field, line, reason):
    table = vd.load_space_weather(data)
    with pytest.raises(vd.SpaceWeatherError) as refused:
        getattr(table, write)()
    assert str(refused.value) == f"space-weather {field} at line {line} cannot be written: {reason}"
    assert refused.value.detail.kind == "Unwritable"
    assert refused.value.detail.details() == {"line": line, "field": field, "reason": reason}


@pytest.mark.parametrize("value", ["1e308", "12345", "99999", "-99.9"])
def test_fixed_width_file_with_a_wide_flux_writes_back(vd, fixtures_dir, value):
    original = (fixtures_dir / "space-weather" / "SW-Last5Years_2026-07-01.txt").read_bytes()
    line = next(l for l in original.split(b"\n") if l.startswith(b"2022 07 28"))
    mutated = original.replace(line, line.replace(b"131.0", value.rjust(5).encode()))
    first = vd.load_space_weather(mutated).to_txt_text()
    (row,) = [l for l in first.splitlines() if l.startswith("2022 07 28")]
    assert len(row) == 130
    assert vd.load_space_weather(first.encode()).to_txt_text() == first


def test_duplicates_and_out_of_order_rows(vd):
    first = csv_row("2024-01-02", f107=1.0)
    table = vd.load_space_weather(csv_text(csv_row("2024-01-03"), first, csv_row("2024-01-02", f107=2.0),
                                           csv_row("2024-01-01")))
    assert [w.at.line for w in table.diagnostics.warnings] == [3, 4, 5]
    (skip,) = table.diagnostics.skips
    assert (skip.at.line, skip.reason.detail) == (4, "duplicate date")
    # The first row of a date in file order wins.
    assert table.sample_at(j2000_s(2024, 1, 3, 12)).space_weather.f107 == 1.0


# ----------------------------------------------------------------- queries


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


@pytest.mark.parametrize("epoch", [math.nan, math.inf, -math.inf, j2000_s(9999, 12, 31) + 86400.0, -63_200_000_000.0,
                                   1e300])
def test_invalid_epochs_carry_their_bits(vd, epoch):
    table = vd.load_space_weather(csv_text(*days("2024-01-01", 3)))
    with pytest.raises(vd.SpaceWeatherError, match="invalid space-weather epoch") as refused:
        table.sample_at(epoch)
    assert refused.value.detail.details() == {"epoch_j2000_s_bits": bits(epoch)}


def test_day_boundary_at_j2000_midnight(vd):
    table = vd.load_space_weather(csv_text(*days("1999-12-30", 4)))
    # -43200 is 2000-01-01 00:00; half a second earlier is still 1999-12-31.
    assert table.sample_at(-43200.0).space_weather.f107a == 202.0
    assert table.sample_at(-43200.5).space_weather.f107a == 201.0


def test_coverage_edges(vd):
    table = vd.load_space_weather(csv_text(*days("2024-01-01", 3)))
    with pytest.raises(vd.SpaceWeatherError, match="before coverage") as before:
        table.sample_at(j2000_s(2024, 1, 1, 12))
    assert before.value.detail.details() == {"requested_j2000_s": j2000_s(2024, 1, 1, 12),
                                             "first_j2000_s": j2000_s(2024, 1, 1)}
    with pytest.raises(vd.SpaceWeatherError, match="after coverage") as after:
        table.sample_at(j2000_s(2024, 1, 4))
    assert after.value.detail.details()["end_j2000_s"] == j2000_s(2024, 1, 4)
    # The history of the first day needs the days before it as well.
    with pytest.raises(vd.SpaceWeatherError, match="before coverage"):
        table.ap_history_at_with_policy(j2000_s(2024, 1, 1, 12))


def test_monthly_rows_cover_to_month_end(vd):
    rows = days("2025-03-08", 3) + [csv_row("2025-06-01", dtype="PRM", ap=(None,) * 8, ap_avg=None)]
    table = vd.load_space_weather(csv_text(*rows))
    coverage = table.coverage()
    assert coverage.end_j2000_s == j2000_s(2025, 7, 1)
    assert coverage.last_daily_predicted_j2000_s is None
    lenient = dict(require_geomagnetic=False)
    assert table.sample_at_with_policy(j2000_s(2025, 6, 30), **lenient).ap_defaulted
    with pytest.raises(vd.SpaceWeatherError, match="missing record on 2025-05-31"):
        table.sample_at_with_policy(j2000_s(2025, 6, 1), **lenient)


def test_ap_history_policy(vd):
    rows = days("2024-01-01", 5)
    rows[2] = rows[2].replace(",1,2,3,4,5,6,7,8,5,", ",1,2,,4,5,6,7,8,5,")  # AP3 of 2024-01-03 blank
    rows[3] = rows[3].replace(",OBS,", ",INT,")
    table = vd.load_space_weather(csv_text(*rows))
    epoch = j2000_s(2024, 1, 5, 1)
    with pytest.raises(vd.SpaceWeatherError, match="missing AP on 2024-01-03"):
        table.ap_history_at_with_policy(epoch)
    history = table.ap_history_at_with_policy(epoch, require_geomagnetic=False)
    assert (history.bins_from_daily_ap, history.class_) == (1, "interpolated")
    assert history.ap[:5] == [5.0, 1.0, 8.0, 7.0, 6.0]
    assert history.ap[5] == pytest.approx((5 + 4 + 3 + 2 + 1 + 8 + 7 + 6) / 8)
    assert history.ap[6] == pytest.approx((5 + 4 + 5 + 2 + 1 + 8 + 7 + 6) / 8)
    with pytest.raises(vd.SpaceWeatherError, match="rejected by policy"):
        table.ap_history_at_with_policy(epoch, allow_interpolated=False, require_geomagnetic=False)


def test_policies_and_not_observed_rows(vd):
    rows = [TXT_ROW.format(q=0).replace("01 01", f"01 0{i}") for i in (1, 2, 3)]
    rows[1] = rows[1].replace(" 77.7 0 ", " 77.7 3 ")
    table = vd.load_space_weather(fixed_width(rows))
    epoch = j2000_s(2021, 1, 3, 12)
    with pytest.raises(vd.SpaceWeatherError) as refused:
        table.sample_at(epoch)
    assert refused.value.detail.details()["class"] == 2
    sample = table.sample_at_with_policy(epoch, allow_not_observed=True)
    assert sample.class_kind == vd.ObservationClass.NOT_OBSERVED
    derived = table.with_drag_policy(require_geomagnetic=False)
    assert derived.drag_policy == {"allow_daily_predicted": True, "allow_interpolated": True,
                                   "allow_monthly_predicted": True, "allow_not_observed": False,
                                   "require_geomagnetic": False}
    assert table.drag_policy["require_geomagnetic"] is True
    assert repr(derived.sample_at_with_policy(epoch, allow_not_observed=True)) == repr(sample)
    with pytest.raises(TypeError, match="allow_not_observed"):
        table.sample_at_with_policy(epoch, allow_not_observed=1)
    with pytest.raises(TypeError):
        table.sample_at_with_policy(epoch, True)


# ----------------------------------------------------------------- Python


def test_sources(vd, tmp_path):
    data = csv_text(*days("2024-01-01", 3))
    path = tmp_path / "sw.csv"
    path.write_bytes(data)
    for source in (data, bytearray(data), str(path), path):
        assert vd.load_space_weather(source).to_csv_text() == data.decode()
    with pytest.raises(ValueError, match=r"^load_space_weather expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_space_weather(5)
    with pytest.raises(FileNotFoundError):
        vd.load_space_weather(tmp_path / "missing.csv")


def test_classes_and_reprs(vd):
    table = vd.load_space_weather(csv_text(*days("2024-01-01", 3)))
    assert repr(table) == "SpaceWeatherTable(first_j2000_s={:.0f}, end_j2000_s={:.0f})".format(
        j2000_s(2024, 1, 1), j2000_s(2024, 1, 4))
    sample = table.sample_at(j2000_s(2024, 1, 2, 12))
    assert repr(sample) == 'SpaceWeatherSample(class_="observed", ap_defaulted=false)'
    assert repr(sample.space_weather) == "SpaceWeather(f107=100, f107a=201, ap=5)"
    history = table.ap_history_at_with_policy(j2000_s(2024, 1, 3, 12), require_geomagnetic=False)
    assert repr(history) == 'ApHistorySample(class_="observed", ap_defaulted=false, bins_from_daily_ap=0)'
    assert repr(vd.SpaceWeather()) == "SpaceWeather(f107=150, f107a=150, ap=4)"
    with pytest.raises(vd.SpaceWeatherError) as refused:
        table.sample_at(0.0)
    assert repr(refused.value.detail) == 'SpaceWeatherErrorDetail(kind="BeforeCoverage")'
    assert vd.SpaceWeatherError("hand made").detail is None
    for name in ("SpaceWeatherTable", "SpaceWeatherSample", "ApHistorySample", "SpaceWeatherCoverage",
                 "SpaceWeatherErrorDetail", "ObservationClass"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


def test_observation_class(vd):
    cls = vd.ObservationClass
    assert [int(m) for m in (cls.OBSERVED, cls.INTERPOLATED, cls.NOT_OBSERVED, cls.DAILY_PREDICTED,
                             cls.MONTHLY_PREDICTED)] == [0, 1, 2, 3, 4]
    assert cls.DAILY_PREDICTED == 3 and cls.DAILY_PREDICTED != cls.OBSERVED
    assert repr(cls.NOT_OBSERVED) == "ObservationClass.NOT_OBSERVED"
    assert cls.MONTHLY_PREDICTED.label == "monthly_predicted"
    with pytest.raises(TypeError):
        cls.OBSERVED < cls.INTERPOLATED


def test_registration_order(vd):
    names = list(vd.__all__)
    start = names.index("SpaceWeatherErrorDetail")
    assert names[start:start + 7] == ["SpaceWeatherErrorDetail", "ObservationClass", "SpaceWeatherCoverage",
                                      "SpaceWeatherSample", "ApHistorySample", "SpaceWeatherTable",
                                      "load_space_weather"]
