import math
import warnings

import numpy as np
import pytest

SCALES = [
    ("UTC", 0), ("TAI", 1), ("TT", 2), ("TDB", 3), ("GPST", 4), ("GST", 5),
    ("BDT", 6), ("GLONASST", 7), ("TCG", 8), ("TCB", 9), ("QZSST", 10),
]


# ---------------------------------------------------------------- TimeScale


@pytest.mark.parametrize("name,value", SCALES)
def test_time_scale_members(vd, name, value):
    member = getattr(vd.TimeScale, name)
    assert int(member) == value
    assert member == value
    assert member.abbrev == name
    assert repr(member) == f"TimeScale.{name}"
    assert member is getattr(vd.TimeScale, name)


def test_time_scale_comparisons_and_hash(vd):
    ts = vd.TimeScale
    assert ts.TCG == ts.TCG
    assert ts.TCG != ts.TCB
    assert ts.TDB == 3 and ts.TDB != 4
    assert ts.UTC != "UTC"
    with pytest.raises(TypeError):
        ts.TAI < ts.TT
    with pytest.raises(TypeError):
        hash(ts.GPST)
    with pytest.raises(TypeError, match="No constructor defined for TimeScale"):
        ts()


def test_time_offset_error_code_members(vd):
    code = vd.TimeOffsetErrorCode
    rows = [("EPOCH_REQUIRED", 1, "epoch_required"), ("UNSUPPORTED", 2, "unsupported"),
            ("NON_FINITE_EPOCH", 3, "non_finite_epoch")]
    for name, value, label in rows:
        member = getattr(code, name)
        assert int(member) == value
        assert member.label == label
        assert repr(member) == f"TimeOffsetErrorCode.{name}"


# ---------------------------------------------------------------- Instant


def test_instant_from_utc_and_unix_micros(vd):
    instant = vd.Instant.from_utc(2000, 1, 1, 12)
    assert instant.unix_micros == 946728000000000
    assert instant == vd.Instant.from_unix_micros(946728000000000)
    assert instant != vd.Instant.from_unix_micros(946728000000001)
    assert instant != 946728000000000
    split = instant.tt_jd_split
    assert split.whole == 2451545.0
    assert split.fraction == 64.184 / 86400
    assert instant.jd_whole == 2451545.0
    assert instant.delta_t_seconds == pytest.approx(63.83, abs=0.01)
    assert instant.ut1_jd_split.fraction == instant.ut1_fraction
    assert instant.tdb_jd == instant.jd_whole + instant.tdb_fraction
    assert abs(instant.tdb_fraction - instant.tt_fraction) * 86400 < 0.002
    assert repr(instant) == f"Instant(unix_micros=946728000000000, tt_jd={instant.tt_jd!r})"
    # Microseconds round half away from zero.
    assert vd.Instant.from_utc(2000, 1, 1, 0, 0, 0.0000015).unix_micros == 946684800000002
    assert vd.Instant.from_utc(2000, 1, 1, 0, 0, -0.0).unix_micros == 946684800000000


def test_instant_unix_epoch_uses_rate_segment(vd):
    instant = vd.Instant.from_unix_micros(0)
    assert instant.jd_whole == 2440587.0
    assert instant.tt_jd == pytest.approx(2440587.5 + 40.184082 / 86400, abs=1e-9)
    # TAI seconds are formed on the Julian-date axis (about 2e11 s), whose
    # spacing of 2**-15 s limits a fractional TAI-UTC to that resolution.
    assert instant.tt_fraction == pytest.approx(0.5 + 40.184082 / 86400, abs=2**-15 / 86400)


@pytest.mark.parametrize(
    "fields,message",
    [
        ((2016, 12, 31, 23, 59, 60.0), "UTC calendar field out of range"),
        ((2000, 1, 1, 0, 0, 59.9999996), "UTC calendar field out of range"),
        ((2000, 2, 30, 0, 0, 0.0), "UTC calendar field out of range"),
        ((10000, 1, 1, 0, 0, 0.0), "UTC calendar field out of range"),
        ((2000, 1, 1, 24, 0, 0.0), "UTC calendar field out of range"),
        ((2000, 1, 1, 0, 0, 1e30), "UTC calendar field out of range"),
        ((2000, 1, 1, 0, 0, -1.0), "second must be finite and non-negative"),
        ((2000, 1, 1, 0, 0, math.nan), "second must be finite and non-negative"),
        ((2000, 1, 1, 0, 0, math.inf), "second must be finite and non-negative"),
    ],
)
def test_instant_from_utc_refusals(vd, fields, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        vd.Instant.from_utc(*fields)


def test_instant_argument_conversion_and_class_rules(vd):
    with pytest.raises(TypeError, match="argument 'year'"):
        vd.Instant.from_utc("2000", 1, 1)
    with pytest.raises(OverflowError):
        vd.Instant.from_utc(2**31, 1, 1)
    with pytest.raises(TypeError, match="No constructor defined for Instant"):
        vd.Instant()
    with pytest.raises(TypeError):
        hash(vd.Instant.from_unix_micros(0))
    assert vd.Instant.from_utc(year=2000, month=1, day=1, second=1.5).unix_micros == 946684801500000


@pytest.mark.parametrize("count", [2**63 - 1, -(2**63), 253402300800000000, -62167219200000001])
def test_instant_outside_calendar_is_refused_not_fatal(vd, count):
    instant = vd.Instant.from_unix_micros(count)
    assert instant.unix_micros == count
    with pytest.raises(ValueError, match="civil datetime"):
        instant.tt_jd
    with pytest.raises(ValueError):
        repr(instant)


def test_instant_ut1_outside_table_falls_back_to_model(vd):
    # Outside the table UT1 comes from the long-term model, without notice.
    assert vd.Instant.from_utc(1972, 6, 1).delta_t_seconds == pytest.approx(42.2, abs=0.5)
    assert vd.Instant.from_utc(2030, 1, 1).delta_t_seconds == pytest.approx(69.5, abs=2.0)


# ---------------------------------------------------------------- JulianDate, GnssWeekTow


def test_julian_date_value(vd):
    jd = vd.split_julian_date(2000, 1, 1, 12, 0, 0.0)
    assert (jd.whole, jd.fraction, jd.jd) == (2451544.5, 0.5, 2451545.0)
    assert repr(jd) == "JulianDate(whole=2451544.5, fraction=0.5)"
    assert jd == vd.split_julian_date(2000, 1, 1, 12, 0, 0.0)
    assert jd != vd.split_julian_date(2000, 1, 1, 12, 0, 0.5)
    assert jd != 2451545.0
    assert repr(vd.split_julian_date(2000, 1, 1, 0, 0, 0.0086400)) == "JulianDate(whole=2451544.5, fraction=0.0000001)"
    with pytest.raises(TypeError, match="No constructor defined for JulianDate"):
        vd.JulianDate()


@pytest.mark.parametrize(
    "week,tow,expected",
    [(2000, -1.0, (1999, 604799.0)), (10, -1.0, (9, 604799.0)), (0, -1.0, (0, 0.0)), (0, 604800.0, (1, 0.0))],
)
def test_gnss_week_tow_normalized(vd, week, tow, expected):
    out = vd.GnssWeekTow(vd.TimeScale.GPST, week, tow).normalized()
    assert (out.week, out.tow_s) == expected
    assert out.system == vd.TimeScale.GPST


def test_gnss_week_tow_values(vd):
    value = vd.GnssWeekTow(vd.TimeScale.BDT, 10, 0.0)
    assert repr(value) == "GnssWeekTow(system=TimeScale.BDT, week=10, tow_s=0)"
    assert value == vd.GnssWeekTow(system=vd.TimeScale.BDT, week=10, tow_s=0.0)
    assert value != vd.GnssWeekTow(vd.TimeScale.GPST, 10, 0.0)
    assert vd.GnssWeekTow(vd.TimeScale.GPST, 5, 1.0).unrolled_week(2) == 2053
    assert vd.GnssWeekTow(vd.TimeScale.GPST, 1023, 1.0).unrolled_week(4194303) == 4294967295
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError, match="argument 'system'"):
        vd.GnssWeekTow(4, 10, 0.0)
    with pytest.raises(OverflowError):
        vd.GnssWeekTow(vd.TimeScale.GPST, -1, 0.0)


@pytest.mark.parametrize(
    "make,field,reason",
    [
        (lambda vd: vd.GnssWeekTow(vd.TimeScale.GPST, 1, math.inf), "tow_s", "must be finite"),
        (lambda vd: vd.GnssWeekTow(vd.TimeScale.GPST, 4294967295, 604800.0).normalized(), "tow_s",
         "normalized week is out of range"),
        (lambda vd: vd.GnssWeekTow(vd.TimeScale.GPST, 1, 1e300).normalized(), "tow_s", "week carry is out of range"),
        (lambda vd: vd.GnssWeekTow(vd.TimeScale.GPST, 0, 0.0).unrolled_week(4194304), "rollovers",
         "unrolled week is out of range"),
        (lambda vd: vd.GnssWeekTow(vd.TimeScale.GPST, 1024, 0.0).unrolled_week(4194303), "rollovers",
         "unrolled week is out of range"),
    ],
)
def test_gnss_week_tow_refusals(vd, make, field, reason):
    with pytest.raises(ValueError) as info:
        make(vd)
    message = f"invalid time model {field}: {reason}"
    assert str(info.value) == message
    assert info.value.detail == {"family": "TimeModelError", "kind": "invalid_input", "message": message,
                                 "field": field, "reason": reason}


# ---------------------------------------------------------------- tables


def test_tables(vd):
    leap = vd.leap_second_table_info()
    assert leap.source == "IERS Bulletin C (TAI-UTC), bundled in veldrian-core"
    assert (leap.entries, leap.first_mjd, leap.last_mjd) == (28, 41317, 57754)
    assert repr(leap) == "LeapSecondTable(entries=28, first_mjd=41317, last_mjd=57754)"
    cov = vd.ut1_coverage_info()
    assert cov.source == "IERS Earth Orientation Parameters (UT1-UTC), bundled"
    assert (cov.entries, cov.first_mjd, cov.last_mjd) == (19906, 41684, 61589)
    assert cov.first_jd_tt == 2441684.5005113888
    assert cov.last_jd_tt == 2461589.500800741
    assert repr(cov) == "Ut1Coverage(entries=19906, first_mjd=41684, last_mjd=61589)"
    # Identity comparison and hashing.
    assert cov != vd.ut1_coverage_info()
    hash(cov)
    for cls in (vd.LeapSecondTable, vd.Ut1Coverage):
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()


# ---------------------------------------------------------------- functions


@pytest.mark.parametrize(
    "date,expected",
    [
        ((2017, 1, 1), 37.0), ((2016, 12, 31), 36.0), ((1972, 1, 1), 10.0), ((1961, 1, 1), 1.422818),
        ((1968, 2, 1), 4.21317 + 761 * 0.002592), ((3000, 1, 1), 37.0), ((9999, 12, 31), 37.0),
    ],
)
def test_leap_seconds(vd, date, expected):
    assert vd.leap_seconds(*date) == expected


def test_leap_seconds_batch(vd):
    out = vd.leap_seconds_batch(np.array([[2017, 1, 1], [1972, 1, 1]], dtype=np.int64))
    assert out.dtype == np.float64
    assert out.tolist() == [37.0, 10.0]
    assert vd.leap_seconds_batch(np.zeros((0, 3), dtype=np.int64)).shape == (0,)
    wide = np.array([[2017, 0, 1, 0, 1, 0], [1972, 0, 1, 0, 1, 0]], dtype=np.int64)
    assert vd.leap_seconds_batch(wide[:, ::2]).tolist() == [37.0, 10.0]
    assert vd.leap_seconds_batch(wide[::-1, ::2]).tolist() == [10.0, 37.0]


@pytest.mark.parametrize(
    "dates,error,message",
    [
        (np.zeros((2, 2), dtype=np.int64), ValueError, r"dates must have shape \(n, 3\) with columns \[year, month, day\]"),
        (np.zeros((2, 3), dtype=np.float64), TypeError, "argument 'dates'"),
        (np.zeros(3, dtype=np.int64), TypeError, "argument 'dates'"),
        ([[2017, 1, 1]], TypeError, "argument 'dates'"),
        # A value beyond 32 bits is refused, not wrapped to another date.
        (np.array([[2017, 1, 1], [2**32 + 2017, 1, 1]], dtype=np.int64), ValueError,
         r"^dates\[1\]: civil datetime is not a valid civil date: 4294969313-01-01$"),
        (np.array([[2017, 1, -(2**31) - 1]], dtype=np.int64), ValueError, r"^dates\[0\]: "),
        # The first impossible date is named, the rows after it unread.
        (np.array([[2017, 1, 1], [2017, 2, 29], [2017, 13, 1]], dtype=np.int64), ValueError,
         r"^dates\[1\]: civil datetime is not a valid civil date: 2017-02-29$"),
    ],
)
def test_leap_seconds_batch_refusals(vd, dates, error, message):
    with pytest.raises(error, match=message):
        vd.leap_seconds_batch(dates)


def test_calendar_functions(vd):
    assert vd.second_of_day(23, 59, 60.5) == 86400.5
    assert vd.day_of_year(2000, 12, 31, 12, 0, 0.0) == 366.5
    assert vd.day_of_year(2001, 12, 31, 0, 0, 0.0) == 365.0
    assert vd.j2000_seconds(2000, 1, 1, 12, 0, 0.0) == 0.0
    assert vd.j2000_seconds(2000, 1, 1, 0, 0, 0.0) == -43200.0
    assert vd.j2000_seconds(2000, 1, 1, 12, 0, 0.25) == 0.25
    # A real leap second is a reading of its own, one second past 23:59:59.
    assert vd.j2000_seconds(2016, 12, 31, 23, 59, 60.0) == vd.j2000_seconds(2016, 12, 31, 23, 59, 59.0) + 1.0
    # The decimal 0.1 s, not the binary double, is one tenth of a second.
    assert vd.split_julian_date(2000, 1, 1, 0, 0, 0.1).fraction == 1 / 864000
    for fn, sig in [(vd.j2000_seconds, "(year, month, day, hour, minute, second)"),
                    (vd.leap_seconds_batch, "(dates)"), (vd.timescale_offset_at, "(from_, to, utc_jd)")]:
        assert fn.__text_signature__ == sig


@pytest.mark.parametrize(
    "src,dst,expected",
    [("GPST", "TAI", 19.0), ("TT", "GPST", -51.184), ("TAI", "TT", 32.184), ("BDT", "GPST", 14.0)],
)
def test_timescale_offset(vd, src, dst, expected):
    assert vd.timescale_offset(getattr(vd.TimeScale, src), getattr(vd.TimeScale, dst)) == expected


@pytest.mark.parametrize(
    "call,code,kind,scale,message",
    [
        (lambda vd: vd.timescale_offset(vd.TimeScale.UTC, vd.TimeScale.TAI), "EPOCH_REQUIRED", "epoch_required", "UTC",
         "time-scale UTC is UTC-based; its offset is epoch-dependent, use timescale_offset_at_s"),
        (lambda vd: vd.timescale_offset(vd.TimeScale.TAI, vd.TimeScale.TCB), "UNSUPPORTED", "unsupported", "TCB",
         "time-scale TCB has no fixed/constant offset; resolve it through TimeScales"),
        (lambda vd: vd.timescale_offset_at(vd.TimeScale.UTC, vd.TimeScale.TAI, math.nan), "NON_FINITE_EPOCH",
         "non_finite_epoch", "UTC", "utc_jd must be finite to resolve leap seconds for scale UTC"),
        (lambda vd: vd.timescale_offset_at(vd.TimeScale.TDB, vd.TimeScale.TAI, 2451545.0), "UNSUPPORTED",
         "unsupported", "TDB", "time-scale TDB has no fixed/constant offset; resolve it through TimeScales"),
    ],
)
def test_timescale_offset_refusals(vd, call, code, kind, scale, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message
    assert info.value.code == getattr(vd.TimeOffsetErrorCode, code)
    assert info.value.detail == {"family": "TimeOffsetError", "kind": kind, "message": message, "scale": scale}
    assert list(info.value.detail) == ["family", "kind", "message", "scale"]


def test_timescale_offset_at(vd):
    ts = vd.TimeScale
    assert vd.timescale_offset_at(ts.UTC, ts.GPST, 2457754.5) == 18.0
    assert vd.timescale_offset_at(ts.TAI, ts.GST, math.nan) == -19.0
    assert vd.timescale_offset_at(ts.GLONASST, ts.UTC, 2451545.0) == -10800.0
    with pytest.raises(TypeError, match="argument 'from_'"):
        vd.timescale_offset(0, ts.TAI)


def test_leap_module(vd):
    assert vd.gps_utc_offset_s(2457754.5) == 18.0
    assert vd.tai_utc_offset_s(2457754.5) == 37.0
    assert vd.tai_utc_offset_s(2457754.4999) == 36.0
    assert math.isnan(vd.gps_utc_offset_s(math.nan))
    assert math.isnan(vd.tai_utc_offset_s(math.inf))


def test_registration_order(vd):
    names = list(vd.__all__)
    expected = ["TimeScale", "TimeOffsetErrorCode", "Instant", "JulianDate", "GnssWeekTow", "LeapSecondTable",
                "Ut1Coverage", "leap_seconds", "split_julian_date", "j2000_seconds", "second_of_day", "day_of_year",
                "leap_seconds_batch", "leap_second_table_info", "ut1_coverage_info", "timescale_offset",
                "timescale_offset_at"]
    positions = [names.index(n) for n in expected]
    assert positions == sorted(positions)
    assert names.index("gps_utc_offset_s") + 1 == names.index("tai_utc_offset_s")


# ---------------------------------------------------------------- comparison with ERFA


def _grid():
    dates = []
    for year in range(1962, 2027, 3):
        for month, day, hour, minute, second in [(1, 1, 0, 0, 0.0), (6, 30, 23, 59, 59.5), (11, 17, 7, 13, 21.25)]:
            dates.append((year, month, day, hour, minute, second))
    return dates


def test_against_erfa(vd):
    erfa = pytest.importorskip("erfa")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for year, month, day, hour, minute, second in _grid():
            ours = vd.Instant.from_utc(year, month, day, hour, minute, second)
            fd = (hour * 3600 + minute * 60 + second) / 86400
            if year >= 1972:
                assert vd.leap_seconds(year, month, day) == erfa.dat(year, month, day, 0.0)
            else:
                assert vd.leap_seconds(year, month, day) == pytest.approx(erfa.dat(year, month, day, 0.0), abs=1e-12)
            u1, u2 = erfa.dtf2d("UTC", year, month, day, hour, minute, second)
            tai1, tai2 = erfa.utctai(u1, u2)
            tt1, tt2 = erfa.taitt(tai1, tai2)
            # Compare day fractions on the shared whole part, keeping precision.
            theirs = (tt1 - ours.jd_whole) + tt2
            # From 1972 TAI-UTC is whole seconds and the two agree to rounding;
            # before, the fractional offset is held on the Julian-date axis in
            # seconds (spacing 2**-15 s).
            tolerance = 2e-9 if year >= 1972 else 2**-15
            assert abs(theirs - ours.tt_fraction) * 86400 < tolerance, (year, month, day, fd)
