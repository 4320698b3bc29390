import math

import pytest

REFUSAL = "^invalid civil clock epoch fields for the given time scale$"


@pytest.mark.parametrize(
    "scale, fields, jd_whole, fraction",
    [
        ("GPST", (2020, 1, 1, 12, 0, 0.0), 2458849.5, 0.5),
        ("GPST", (1980, 1, 6, 0, 0, 0.0), 2444244.5, 0.0),
        ("TAI", (1, 1, 1, 6, 0, 0.0), 1721425.5, 0.25),
        ("GST", (9999, 12, 31, 18, 0, 0.0), 5373483.5, 0.75),
        # The second is read as the decimal 257.7 s past noon; its binary
        # value would round to the neighbouring fraction 0.5029826388888888.
        ("GPST", (2020, 1, 1, 12, 4, 17.7), 2458849.5, 0.5029826388888889),
        # A sixteenth fractional digit rounds up into the next whole second.
        ("GPST", (2020, 1, 1, 0, 0, 0.9999999999999999), 2458849.5, 1 / 86400),
        # A leap-second label is held from the start of the following day.
        ("UTC", (2016, 12, 31, 23, 59, 60.5), 2457754.5, -0.5 / 86400),
        ("UTC", (2016, 12, 31, 23, 59, 59.0), 2457753.5, 86399 / 86400),
    ],
)
def test_from_civil_splits_at_the_civil_day(vd, scale, fields, jd_whole, fraction):
    ts = getattr(vd.TimeScale, scale)
    instant = vd.ClockInstant.from_civil(ts, *fields)
    assert instant.scale == ts
    assert instant.repr_kind == "JulianDate"
    assert instant.nanos is None
    assert (instant.jd_whole, instant.fraction) == (jd_whole, fraction)


def test_leap_second_label_has_negative_fraction(vd):
    instant = vd.ClockInstant.from_civil(vd.TimeScale.UTC, 2016, 12, 31, 23, 59, 60.5)
    assert instant.fraction < 0
    assert instant == vd.ClockInstant.from_split_julian_date(vd.TimeScale.UTC, 2457754.5, -0.5 / 86400)


@pytest.mark.parametrize(
    "scale, fields",
    [
        # A leap-second label names an epoch only in UTC, and only on a day
        # the leap-second table ends with a positive step.
        ("GPST", (2016, 12, 31, 23, 59, 60.5)),
        ("TAI", (2016, 12, 31, 23, 59, 60.0)),
        ("UTC", (2016, 12, 30, 23, 59, 60.5)),
        ("UTC", (2016, 12, 31, 23, 59, 61.0)),
        ("UTC", (2020, 13, 1, 0, 0, 0.0)),
        ("UTC", (2020, 0, 1, 0, 0, 0.0)),
        ("UTC", (0, 1, 1, 0, 0, 0.0)),
        ("UTC", (-1, 1, 1, 0, 0, 0.0)),
        ("UTC", (10000, 1, 1, 0, 0, 0.0)),
        ("UTC", (2023, 2, 29, 0, 0, 0.0)),
        ("UTC", (2020, 1, 1, 24, 0, 0.0)),
        ("UTC", (2020, 1, 1, 0, 60, 0.0)),
        ("GPST", (2020, 1, 1, 0, 0, 60.0)),
        ("GPST", (2020, 1, 1, 0, 0, -0.5)),
        ("GPST", (2020, 1, 1, 0, 0, math.nan)),
        ("GPST", (2020, 1, 1, 0, 0, math.inf)),
    ],
)
def test_from_civil_refuses_fields_naming_no_epoch(vd, scale, fields):
    with pytest.raises(ValueError, match=REFUSAL) as info:
        vd.ClockInstant.from_civil(getattr(vd.TimeScale, scale), *fields)
    assert type(info.value) is ValueError
    assert not hasattr(info.value, "detail")


@pytest.mark.parametrize(
    "args, name, error",
    [
        ((2020, 300, 1, 0, 0, 0.0), None, OverflowError),
        ((2020, -1, 1, 0, 0, 0.0), None, OverflowError),
        ((2**31, 1, 1, 0, 0, 0.0), None, OverflowError),
        ((2020, 1.0, 1, 0, 0, 0.0), "month", TypeError),
        ((2020, 1, 1, 0, 0, "0"), "second", TypeError),
    ],
)
def test_from_civil_argument_errors(vd, args, name, error):
    with pytest.raises(error) as info:
        vd.ClockInstant.from_civil(vd.TimeScale.UTC, *args)
    if name is not None:
        assert str(info.value).startswith(f"argument '{name}': ")


def test_from_civil_scale_must_be_a_time_scale(vd):
    with pytest.raises(TypeError, match="^argument 'scale': "):
        vd.ClockInstant.from_civil(0, 2020, 1, 1, 0, 0, 0.0)


def test_from_civil_keywords_and_signature(vd):
    instant = vd.ClockInstant.from_civil(
        scale=vd.TimeScale.GPST, year=2020, month=1, day=1, hour=12, minute=0, second=0.0
    )
    assert instant.fraction == 0.5
    assert vd.ClockInstant.from_civil.__text_signature__ == "(scale, year, month, day, hour, minute, second)"


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2444244.5, 0.0), 0.0),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.QZSST, 2444244.5, 0.0), 0.0),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2458849.5, 0.5), 1261915200.0),
        # On the 0.1 ns grid the fraction reads back as decimal seconds; its
        # binary value times 86400 would give 0.0029999999999999996.
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2444244.5, 3 / 86400000), 0.003),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.GPST, 2444245.5, -0.25), 64800.0),
        (lambda vd: vd.ClockInstant.from_civil(vd.TimeScale.GPST, 2020, 1, 1, 0, 0, 0.1), 1261872000.1),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.GST, 2444244.5, 0.0), None),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.UTC, 2444244.5, 0.0), None),
        (lambda vd: vd.ClockInstant.from_split_julian_date(vd.TimeScale.BDT, 2444244.5, 0.0), None),
        (lambda vd: vd.ClockInstant.from_nanos(vd.TimeScale.GPST, 0), None),
        (lambda vd: vd.ClockInstant.from_nanos(vd.TimeScale.QZSST, 10**18), None),
    ],
)
def test_gps_seconds(vd, make, expected):
    value = make(vd).gps_seconds
    if expected is None:
        assert value is None
    else:
        assert type(value) is float
        assert value == expected

