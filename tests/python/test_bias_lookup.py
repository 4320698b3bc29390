import math
import pathlib

import pytest

from test_bias_sinex import fixed_field, row, sinex

C = 299792458.0
F1, F2, F5 = 1575.42e6, 1227.60e6, 1176.45e6
NS = 1e-9  # the reader scales nanoseconds by the double nearest to 1e-9
RELATIVE = [" BIAS_MODE RELATIVE", " TIME_SYSTEM G"]
OPEN = "0000:000:00000"


def osb(obs, value, prn="G01", start="2020:001:00000", end="2020:003:00000", **kw):
    return row(prn=prn, obs1=obs, start=start, end=end, value=value, sigma="", **kw)


def dsb(obs1, obs2, value, prn="G01", start="2020:001:00000", end="2020:003:00000", **kw):
    return row(kind="DSB", prn=prn, obs1=obs1, obs2=obs2, start=start, end=end, value=value, sigma="", **kw)


def absolute(rows):
    return sinex(rows, mode="A")


def relative(vd, rows):
    return vd.parse_bias_sinex(sinex(rows, description=RELATIVE, mode="R"))


def alpha_beta(f1, f2):
    d = f1 * f1 - f2 * f2
    return f1 * f1 / d, -f2 * f2 / d


# ------------------------------------------------------------------ OSB queries


@pytest.mark.parametrize(
    ("start", "end", "day", "second", "covers"),
    [
        ("2020:001:00000", "2020:002:00000", 1, 0, True),
        ("2020:001:00000", "2020:002:00000", 1, 86399, True),
        ("2020:001:00000", "2020:002:00000", 2, 0, False),
        ("2020:001:00000", "2020:002:00000", 1, 86400, False),  # the next midnight
        ("2020:001:43200", OPEN, 1, 43199, False),
        ("2020:001:43200", OPEN, 300, 0, True),
        (OPEN, OPEN, 1, 0, True),
    ],
)
def test_coverage_is_closed_at_start_and_open_at_end(vd, start, end, day, second, covers):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5", start=start, end=end)]))
    lookup = bias_set.code_osb_seconds("G01", "C1C", 2020, day, second)
    assert lookup.status == ("available" if covers else "absent")
    assert lookup.value == (1.5 * NS if covers else None)


def test_latest_start_overrides_earlier_records(vd):
    rows = [osb("C1C", "1.0", prn="G07", end=OPEN), osb("C1C", "2.0", prn="G07", start="2020:001:43200", end=OPEN)]
    bias_set = vd.parse_bias_sinex(absolute(rows))
    late = bias_set.code_osb_seconds("G07", "C1C", 2020, 1, 64800)
    assert (late.value, late.records, late.overridden) == (2.0 * NS, [1], [0])
    early = bias_set.code_osb_seconds("G07", "C1C", 2020, 1, 21600)
    assert (early.value, early.records, early.overridden) == (1.0 * NS, [0], [])


@pytest.mark.parametrize(
    ("first", "second", "status"),
    [("1.5", "1.50", "available"), ("1.5", "1.6", "ambiguous"), ("-0", "0.000", "available")],
)
def test_records_sharing_the_latest_start_must_agree(vd, first, second, status):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", first), osb("C1C", second)]))
    lookup = bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0)
    assert lookup.status == status
    assert lookup.records == [0, 1]
    assert lookup.overridden == []
    assert lookup.value == (float(first) * NS if status == "available" else None)


def test_slope_is_applied_around_the_middle_of_the_validity(vd):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5", slope="0.001", slope_sigma="0.0001")]))
    record = bias_set.records[0]
    assert record.slope == pytest.approx(1e-12)
    assert bias_set.code_osb_seconds("G01", "C1C", 2020, 2, 0).value == record.value
    assert bias_set.code_osb_seconds("G01", "C1C", 2020, 2, 43200).value == record.value + record.slope * 43200.0
    assert bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0).value == record.value - record.slope * 86400.0


def test_slope_without_bounds_and_the_system_fallback(vd):
    unbounded = osb("C1C", "1.5", start=OPEN, end=OPEN, slope="0.001")
    system = osb("C1C", "7.0", prn="G")
    bias_set = vd.parse_bias_sinex(absolute([unbounded, system]))
    stuck = bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0)
    assert (stuck.status, stuck.record, stuck.records) == ("undefined_slope_reference", 0, [])
    # Another satellite has nothing of its own and falls back to the system record.
    fallback = bias_set.code_osb_seconds("G02", "C1C", 2020, 1, 0)
    assert (fallback.value, fallback.records) == (7.0 * NS, [1])
    assert bias_set.code_osb_seconds("R01", "C1C", 2020, 1, 0).status == "absent"


def test_phase_osb_conversion_and_family(vd):
    rows = [osb("L1C", "0.5"), osb("L2W", "0.25", unit="cyc"), osb("C1C", "1.5")]
    bias_set = vd.parse_bias_sinex(absolute(rows))
    required = bias_set.phase_osb_cycles("G01", "L1C", 2020, 1, 0)
    assert (required.status, required.record) == ("carrier_frequency_required", 0)
    for bad in (0.0, -1.0, math.inf, math.nan):
        assert bias_set.phase_osb_cycles("G01", "L1C", 2020, 1, 0, carrier_hz=bad).status == "invalid_carrier_frequency"
    assert bias_set.phase_osb_cycles("G01", "L1C", 2020, 1, 0, carrier_hz=F1).value == 0.5 * NS * F1
    assert bias_set.phase_osb_cycles("G01", "L2W", 2020, 1, 0, carrier_hz=math.nan).value == 0.25
    assert bias_set.phase_osb_cycles("G01", "C1C", 2020, 1, 0, carrier_hz=F1).status == "absent"
    assert bias_set.code_osb_seconds("G01", "L1C", 2020, 1, 0).status == "absent"
    for text in ("c1c", " C1C", "C1C "):
        assert bias_set.code_osb_seconds("G01", text, 2020, 1, 0).status == "absent"


def test_time_scales_of_query_and_product(vd):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5")]))
    utc = bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0, time_scale=vd.TimeScale.UTC)
    assert (utc.status, utc.query_time_scale, utc.product_time_scale) == (
        "unsupported_scale", vd.TimeScale.UTC, vd.TimeScale.GPST)
    assert (utc.value, utc.records, utc.record, utc.observable) == (None, [], None, None)
    assert repr(utc) == 'BiasLookup(status="unsupported_scale")'
    gpst = bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0, time_scale=vd.TimeScale.GPST)
    assert gpst.is_available and repr(gpst) == "BiasLookup(status='available', value=1.5000000000000002e-9)"
    assert gpst.query_time_scale is None and gpst.product_time_scale is None

    unscaled = vd.parse_bias_sinex(sinex([osb("C1C", "1.5")], description=[" BIAS_MODE ABSOLUTE"]),
                                   vd.BiasReadPolicy.LENIENT)
    assert unscaled.time_scale is None
    message = "the bias product declares no usable time scale; pass time_scale"
    with pytest.raises(ValueError, match=message):
        unscaled.code_osb_seconds("X01", "C1C", 2020, 0, 0)  # the scale is settled before token and epoch
    lookup = unscaled.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0, time_scale=vd.TimeScale.GPST)
    assert (lookup.status, lookup.product_time_scale, lookup.query_time_scale) == (
        "unsupported_scale", None, vd.TimeScale.GPST)


def test_lookup_argument_steps(vd):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5", start="2020:001:00000", end="2021:001:00000")]))
    for day, second in ((0, 0), (366, 0), (1, 86401)):
        with pytest.raises(vd.BiasError) as caught:
            bias_set.code_osb_seconds("G01", "C1C", 2021 if day == 366 else 2020, day, second)
        assert (caught.value.kind, caught.value.details) == ("invalid_epoch", {})
    assert bias_set.code_osb_seconds("G01", "C1C", 2020, 366, 0).value == 1.5 * NS  # 2020 is a leap year
    assert bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 86400).value == 1.5 * NS
    with pytest.raises(ValueError, match="^invalid satellite token: X01$"):
        bias_set.code_osb_seconds("X01", "C1C", 2020, 1, 0)
    with pytest.raises(OverflowError):
        bias_set.code_osb_seconds("G01", "C1C", 2020, -1, 0)
    with pytest.raises(OverflowError):
        bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 2**32)
    with pytest.raises(TypeError, match="obs"):
        bias_set.code_osb_seconds("G01", 7, 2020, 1, 0)
    with pytest.raises(TypeError, match="time_scale"):
        bias_set.code_osb_seconds("G01", "C1C", 2020, 1, 0, time_scale="GPST")
    with pytest.raises(TypeError, match="carrier_hz"):
        bias_set.phase_osb_cycles("G01", "L1C", 2020, 1, 0, carrier_hz="1")
    with pytest.raises(OverflowError):
        bias_set.code_bias_model_m("R01", "C1C", "C2C", F1, F2, "C1P", "C2P", 2020, 1, 0, glonass_channel=128)
    keyword = bias_set.code_osb_seconds(satellite="G01", obs="C1C", year=2020, day_of_year=1, second_of_day=0)
    assert keyword.records == [0]
    assert keyword.records is not keyword.records


def test_lookup_class_and_signatures(vd):
    assert vd.BiasSet.code_osb_seconds.__text_signature__ == (
        "($self, satellite, obs, year, day_of_year, second_of_day, time_scale=None)")
    assert vd.BiasSet.code_bias_model_m.__text_signature__ == (
        "($self, satellite, used_obs1, used_obs2, freq1_hz, freq2_hz, clock_ref_obs1, clock_ref_obs2, year, "
        "day_of_year, second_of_day, glonass_channel=None, time_scale=None)")
    assert "carrier_frequency_required" in vd.BiasSet.phase_osb_cycles.__doc__
    with pytest.raises(TypeError, match="No constructor defined for BiasLookup"):
        vd.BiasLookup()
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5")]))
    absent = bias_set.code_osb_seconds("G02", "C1C", 2020, 1, 0)
    assert (absent.status, absent.value, absent.is_available, absent.records, absent.overridden) == (
        "absent", None, False, [], [])
    assert repr(absent) == 'BiasLookup(status="absent")'
    assert absent != bias_set.code_osb_seconds("G02", "C1C", 2020, 1, 0)  # identity comparison


# ------------------------------------------------------------------ DSB queries


def dsb_set(vd, *rows):
    return relative(vd, list(rows))


def test_direct_reversed_and_identical_observables(vd):
    bias_set = dsb_set(vd, dsb("C1C", "C2W", "1.25"))
    forward = bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    reverse = bias_set.code_dsb_seconds("G01", "C2W", "C1C", 2020, 1, 0)
    assert (forward.value, forward.records) == (1.25 * NS, [0])
    assert (reverse.value, reverse.records) == (-1.25 * NS, [0])
    same = bias_set.code_dsb_seconds("G09", "C1C", "C1C", 2020, 1, 0)
    assert (same.value, same.records, same.overridden) == (0.0, [], [])
    assert bias_set.code_dsb_seconds("G01", "C1C", "C5Q", 2020, 1, 0).status == "absent"


def test_chains_sum_along_the_shortest_path(vd):
    bias_set = dsb_set(vd, dsb("C1W", "C2W", "0.75"), dsb("C1C", "C1W", "0.5"))
    chain = bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert (chain.value, chain.records) == (0.5 * NS + 0.75 * NS, [0, 1])
    assert bias_set.code_dsb_seconds("G01", "C2W", "C1C", 2020, 1, 0).value == -(0.75 * NS + 0.5 * NS)
    # A direct record wins over any longer route, whatever the route says.
    direct = dsb_set(vd, dsb("C1W", "C2W", "0.75"), dsb("C1C", "C1W", "0.5"), dsb("C1C", "C2W", "9"))
    lookup = direct.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert (lookup.value, lookup.records) == (9.0 * NS, [2])


@pytest.mark.parametrize(("reverse_value", "status"), [("-1.250", "available"), ("-1.26", "ambiguous")])
def test_parallel_records_must_agree_exactly(vd, reverse_value, status):
    bias_set = dsb_set(vd, dsb("C1C", "C2W", "1.25"), dsb("C2W", "C1C", reverse_value))
    lookup = bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert (lookup.status, lookup.records) == (status, [0, 1])
    if status == "available":
        assert lookup.value == 1.25 * NS


@pytest.mark.parametrize(
    ("values", "status"),
    [
        (("0.1", "0.2", "0.3", "0"), "available"),   # 0.1 + 0.2 and 0.3 agree as written
        (("1.5", "2.0", "3.0", "0.5"), "available"),
        (("1.5", "2.0", "3.0", "0.6"), "ambiguous"),
    ],
)
def test_alternative_paths_must_sum_to_the_same_total(vd, values, status):
    a, b, c, d = values
    bias_set = dsb_set(vd, dsb("C1C", "C5Q", c), dsb("C5Q", "C2W", d), dsb("C1C", "C1W", a), dsb("C1W", "C2W", b))
    lookup = bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert lookup.status == status
    if status == "available":
        # The path through C1W (C1W sorts before C5Q) is the representative one.
        assert lookup.records == [2, 3]
        assert lookup.value == float(a) * NS + float(b) * NS
    else:
        assert lookup.records == [0, 1, 2, 3]


@pytest.mark.parametrize(
    ("first", "through_c1w", "status"),
    [
        # Every edge stated exactly: 0.30000000000000004 is not 0.1 + 0.2.
        ("0", "0.30000000000000004", "ambiguous"),
        # An edge without an exact form (its exponent overflows): doubles
        # within rounding agree, a nanosecond does not.
        ("0E9999999999999999999", "0.30000000000000004", "available"),
        ("0E9999999999999999999", "1.3", "ambiguous"),
    ],
)
def test_exact_and_rounded_comparison_of_paths(vd, first, through_c1w, status):
    bias_set = dsb_set(vd, dsb("C1C", "C1W", first), dsb("C1W", "C2W", through_c1w), dsb("C1C", "C5Q", "0.1"),
                       dsb("C5Q", "C2W", "0.2"))
    lookup = bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert lookup.status == status
    if status == "available":
        assert lookup.value == float(through_c1w) * NS
        assert lookup.records == [0, 1]


def test_dsb_slope_failures_and_overrides(vd):
    unbounded = dsb("C1C", "C2W", "1.0", start=OPEN, end=OPEN, slope="0.001")
    alone = dsb_set(vd, unbounded)
    lookup = alone.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0)
    assert (lookup.status, lookup.record) == ("undefined_slope_reference", 0)
    routed = dsb_set(vd, unbounded, dsb("C1C", "C1W", "0.5"), dsb("C1W", "C2W", "0.25"))
    assert routed.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0).value == 0.5 * NS + 0.25 * NS

    rows = [dsb("C1C", "C2W", "1.0", end=OPEN), dsb("C1C", "C2W", "2.0", start="2020:002:00000", end=OPEN)]
    newer = dsb_set(vd, *rows)
    lookup = newer.code_dsb_seconds("G01", "C1C", "C2W", 2020, 3, 0)
    assert (lookup.value, lookup.records, lookup.overridden) == (2.0 * NS, [1], [0])
    # An older record stated the other way round is a different index list:
    # it is not overridden and must agree.
    against = dsb_set(vd, rows[1], dsb("C2W", "C1C", "-1.0", end=OPEN))
    assert against.code_dsb_seconds("G01", "C1C", "C2W", 2020, 3, 0).status == "ambiguous"
    agreeing = dsb_set(vd, rows[1], dsb("C2W", "C1C", "-2.0", end=OPEN))
    assert agreeing.code_dsb_seconds("G01", "C1C", "C2W", 2020, 3, 0).records == [0, 1]


def test_dsb_system_records_form_their_own_graph(vd):
    bias_set = dsb_set(vd, dsb("C1C", "C1W", "0.5"), dsb("C1W", "C2W", "0.25", prn="G"))
    # G01's own graph cannot reach C2W, so the system graph answers alone.
    assert bias_set.code_dsb_seconds("G01", "C1C", "C2W", 2020, 1, 0).status == "absent"
    assert bias_set.code_dsb_seconds("G05", "C1W", "C2W", 2020, 1, 0).value == 0.25 * NS
    assert bias_set.code_dsb_seconds("G01", "C1W", "C2W", 2020, 1, 0).value == 0.25 * NS


# ------------------------------------------------------------------ code-bias model


def model(bias_set, prn="G01", used=("C1C", "C2W"), freqs=(F1, F2), ref=("C1W", "C2W"), **kw):
    return bias_set.code_bias_model_m(prn, used[0], used[1], freqs[0], freqs[1], ref[0], ref[1], 2020, 1, 0, **kw)


def test_model_of_equal_pairs_is_zero_before_anything_else(vd):
    unscaled = vd.parse_bias_sinex(sinex([], description=[" BIAS_MODE ABSOLUTE"]), vd.BiasReadPolicy.LENIENT)
    lookup = model(unscaled, used=("C1W", "C2W"), time_scale=vd.TimeScale.UTC)
    assert (lookup.value, lookup.records, lookup.overridden) == (0.0, [], [])


def test_model_by_osbs_and_by_dsbs(vd):
    a, _ = alpha_beta(F1, F2)
    osbs = vd.parse_bias_sinex(absolute([osb("C2W", "3.0"), osb("C1W", "2.0"), osb("C1C", "1.5")]))
    lookup = model(osbs)
    assert lookup.records == [0, 1, 2]
    assert lookup.value == pytest.approx(C * a * (1.5 * NS - 2.0 * NS), rel=1e-12)

    mixed = vd.parse_bias_sinex(absolute([osb("C2W", "3.0"), osb("C1W", "2.0"), dsb("C1C", "C1W", "-0.5")]))
    by_dsb = model(mixed)
    assert by_dsb.records == [2]
    assert by_dsb.value == C * (a * (-0.5 * NS))

    for freqs in ((F1, F1), (0.0, F2), (F1, math.nan)):
        assert model(osbs, freqs=freqs).status == "invalid_carrier_frequency"
    # With the used pair's OSB missing, the DSB route fails first.
    assert model(vd.parse_bias_sinex(absolute([osb("C2W", "3.0")])), freqs=(F1, F1)).status == "absent"


def test_model_failures_pass_through(vd):
    bias_set = vd.parse_bias_sinex(absolute([osb("C1C", "1.5", prn="R01")]))
    unknown = model(bias_set, prn="R01", used=("C1P", "C2P"), ref=("C1C", "C2C"), time_scale=vd.TimeScale.UTC)
    assert (unknown.status, unknown.observable) == ("carrier_frequency_unknown", "C1C")
    with_channel = model(bias_set, prn="R01", used=("C1P", "C2P"), ref=("C1C", "C2C"), glonass_channel=1,
                         time_scale=vd.TimeScale.UTC)
    assert with_channel.status == "unsupported_scale"
    ambiguous = vd.parse_bias_sinex(absolute([osb("C1C", "1.5"), osb("C1C", "1.6"), dsb("C1C", "C1W", "1")]))
    assert model(ambiguous).status == "ambiguous"


def twins(vd, osbs):
    """The same solution as OSBs and as DSBs between the observables."""
    osb_rows = [osb(obs, text) for obs, text in osbs.items()]
    names = list(osbs)
    dsb_rows = [dsb(names[0], other, f"{float(osbs[names[0]]) - float(osbs[other]):.4f}") for other in names[1:]]
    return vd.parse_bias_sinex(absolute(osb_rows)), relative(vd, dsb_rows)


@pytest.mark.parametrize(
    ("used", "freqs"),
    [(("C1C", "C2W"), (F1, F2)), (("C1C", "C5Q"), (F1, F5)), (("C1W", "C5Q"), (F1, F5))],
)
def test_osb_and_dsb_twins_give_one_model_value(vd, used, freqs):
    by_osb, by_dsb = twins(vd, {"C1W": "11.6848", "C1C": "10.2472", "C2W": "19.2442", "C5Q": "4.1250"})
    first = model(by_osb, used=used, freqs=freqs)
    second = model(by_dsb, used=used, freqs=freqs)
    assert first.is_available and second.is_available
    # Against L1/L2 clocks an L1/L5 user differs by 0.65 m through the
    # reference pair's own DSB (C1W - C2W), which the DSB route must carry.
    assert second.value == pytest.approx(first.value, abs=1e-9)
    assert abs(first.value) > 0.1


def test_published_absolute_and_relative_examples_agree(vd, fixtures_dir):
    folder = pathlib.Path(fixtures_dir) / "bias-sinex"
    one_a = fixed_field((folder / "example-1a.bia").read_bytes()).replace(b"00000194", b"00000053")
    one_b = fixed_field((folder / "example-1b.bia").read_bytes())
    by_osb = vd.parse_bias_sinex(one_a)
    by_dsb = vd.parse_bias_sinex(one_b, vd.BiasReadPolicy.LENIENT)
    g01 = [by.code_bias_model_m("G01", "C1C", "C2W", F1, F2, "C1W", "C2W", 2016, 300, 0) for by in (by_osb, by_dsb)]
    assert g01[0].value == pytest.approx(C * alpha_beta(F1, F2)[0] * -1.4376 * NS, rel=1e-9)
    assert g01[1].value == pytest.approx(g01[0].value, abs=1e-9)
    # An L1/L5 user against the L1/L2 clock: the reference DSB's term is 0.65 m.
    l5 = [by.code_bias_model_m("G01", "C1W", "C5Q", F1, F5, "C1W", "C2W", 2016, 300, 0) for by in (by_osb, by_dsb)]
    assert [x.status for x in l5] == ["absent", "absent"]  # neither product states C5Q
    dsb_l1l2 = by_dsb.code_dsb_seconds("G01", "C1W", "C2W", 2016, 300, 0)
    weight = alpha_beta(F1, F5)[0] - alpha_beta(F1, F2)[0]
    assert C * weight * dsb_l1l2.value == pytest.approx(0.646, abs=1e-3)
    # GLONASS with a channel: each form gives its own file's numbers, which
    # the published examples round separately (C1P - C1C: 0.1708 as OSBs,
    # 0.1707 as a DSB).
    f1, f2 = 1602e6 + 562.5e3, 1246e6 + 437.5e3
    r01 = [by.code_bias_model_m("R01", "C1C", "C2P", f1, f2, "C1P", "C2P", 2016, 300, 0, glonass_channel=1)
           for by in (by_osb, by_dsb)]
    a = alpha_beta(f1, f2)[0]
    assert r01[0].value == pytest.approx(C * a * (8.9156 - 9.0864) * NS, abs=1e-9)
    assert r01[1].value == pytest.approx(C * a * -0.1707 * NS, abs=1e-9)
    assert r01[0].records == [i for i, r in enumerate(by_osb.records) if r.target == "R01"]
