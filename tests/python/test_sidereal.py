"""Sidereal repeat periods, broadcast orbit repeat lags, the sidereal
residual filter and periodicity strength."""

import math

import numpy as np
import pytest


@pytest.fixture(scope="module")
def brdc(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n")


@pytest.mark.parametrize(
    "system, seconds",
    [("GPS", 86164.0905), ("GLONASS", 689312.724), ("GALILEO", 861640.905), ("BEIDOU", 603148.6335),
     ("QZSS", 86164.0905), ("NAVIC", 86164.0905), ("SBAS", 86164.0905)],
)
def test_repeat_periods(vd, system, seconds):
    assert vd.repeat_period(getattr(vd.GnssSystem, system)) == seconds


def test_repeat_period_takes_only_a_system(vd):
    with pytest.raises(TypeError, match="argument 'system'"):
        vd.repeat_period(0)


def test_orbit_repeat_lag_from_broadcast_elements(vd, brdc):
    # G02 at 12:00: sqrt_a 5153.59922218, delta_n 5.24879006175e-09.
    assert vd.orbit_repeat_lag(brdc, "G02", 331257600.0) == 86150.388925256
    assert vd.orbit_repeat_lag(brdc, " G2 ", 331257600.0) == 86150.388925256


@pytest.mark.parametrize(
    "satellite, epoch, text",
    [
        ("G01", 331257600.0, "no broadcast record for G01 at requested epoch"),  # unhealthy records only
        ("E01", 331257600.0, "no broadcast record for E01 at requested epoch"),
        ("R01", 331257600.0, "unsupported orbit repeat constellation GLONASS"),
        ("I01", 331257600.0, "unsupported orbit repeat constellation NavIC"),
        ("S20", 331257600.0, "unsupported orbit repeat constellation SBAS"),
        ("R01", math.nan, "invalid sidereal filter near_epoch_j2000_s: must be finite"),
    ],
)
def test_orbit_repeat_lag_refusals(vd, brdc, satellite, epoch, text):
    with pytest.raises(ValueError) as info:
        vd.orbit_repeat_lag(brdc, satellite, epoch)
    assert str(info.value) == text
    assert type(info.value) is ValueError


def test_orbit_repeat_lag_arguments(vd, brdc):
    with pytest.raises(ValueError, match=r'^invalid satellite token "X\\"1": '):
        vd.orbit_repeat_lag(brdc, 'X"1', 0.0)
    with pytest.raises(TypeError, match="argument 'ephemeris'"):
        vd.orbit_repeat_lag(None, "G02", 0.0)
    with pytest.raises(TypeError, match="argument 'near_epoch_j2000_s'"):
        vd.orbit_repeat_lag(brdc, "G02", "noon")


# ------------------------------------------------------------------ the filter


def test_bins_and_the_default_stacking(vd):
    series = np.array([1.0, 2.0, 3.0, 4.0, 10.0, 20.0, 30.0])
    out = vd.sidereal_filter(series, 10.0, vd.SiderealFilterOptions(sample_interval_s=3.0))
    # Phases 0, 3, 6, 9 | 2, 5, 8: bins 0, 1, 2, 3, 0, 1, 2.
    np.testing.assert_array_equal(out.filtered, [1.0, 2.0, 3.0, 4.0, 9.0, 18.0, 27.0])
    np.testing.assert_array_equal(out.template, [1.0, 2.0, 3.0, math.nan])
    assert out.coverage == [1, 1, 1, 0]
    assert out.under_covered.dtype == np.bool_
    assert list(out.under_covered) == [False, False, False, True]
    assert (len(out), repr(out)) == (7, "SiderealFilterOutput(samples=7)")


@pytest.mark.parametrize(
    "method, prior, expected",
    [
        ("mean", 3, [1, 10 - 1, 100 - 5.5, 1000 - 37]),
        ("mean", 1, [1, 10 - 1, 100 - 10, 1000 - 100]),
        ("ewma0", 3, [1, 10 - 1, 100 - 1, 1000 - 1]),
        ("ewma1", 3, [1, 10 - 1, 100 - 10, 1000 - 100]),
        # 100 lies beyond three scaled MADs of the median 10 of 1, 10, 100.
        ("robust", 3, [1, 10 - 1, 100 - 5.5, 1000 - 5.5]),
    ],
)
def test_template_methods(vd, method, prior, expected):
    # Period 3 at 1 s: bin 0 sees 1, 10, 100, 1000; bins 1 and 2 see zeros.
    series = np.array([1.0, 0, 0, 10, 0, 0, 100, 0, 0, 1000, 0, 0])
    make = {"mean": vd.SiderealTemplateMethod.mean(), "ewma0": vd.SiderealTemplateMethod.ewma(0.0),
            "ewma1": vd.SiderealTemplateMethod.ewma(1.0), "robust": vd.SiderealTemplateMethod.robust_mad()}[method]
    out = vd.sidereal_filter(series, 3.0, vd.SiderealFilterOptions(1.0, prior, 1, make))
    np.testing.assert_allclose(out.filtered[0::3], expected, rtol=1e-15)
    assert not np.any(out.filtered[1::3]) and not np.any(out.filtered[2::3])
    assert out.coverage == [min(3, prior), min(3, prior), min(3, prior)]


def test_coverage_beyond_the_prior_periods_corrects_nothing(vd):
    series = np.arange(12.0)
    out = vd.sidereal_filter(series, 3.0, vd.SiderealFilterOptions(1.0, 1, 2))
    np.testing.assert_array_equal(out.filtered, series)
    assert list(out.under_covered) == [True, True, True]
    assert np.isnan(out.template).all()


def test_an_empty_series_and_short_periods(vd):
    out = vd.sidereal_filter(np.array([]), 4.0)
    assert len(out.filtered) == 0 and np.isnan(out.template).all() and out.coverage == [0] * 4
    assert not out.under_covered.any()
    assert len(vd.sidereal_filter(np.array([1.0, 2.0]), 0.5).template) == 1
    assert len(vd.sidereal_filter(np.array([1.0]), 86164.0).template) == 86164


@pytest.mark.parametrize(
    "series, period, options, text",
    [
        ([1.0, math.inf], 0.0, None, "series: must be finite"),
        ([1.0], 0.0, (1.0, 0, 0, None), "options.prior_periods: must be positive"),
        ([1.0], 0.0, (1.0, 1, 0, None), "options.min_coverage: must be positive"),
        ([1.0], 0.0, (1.0, 1, 1, ("ewma", 1.5)), "options.template_method.alpha: must be in [0, 1]"),
        ([1.0], 0.0, (1.0, 1, 1, ("ewma", math.nan)), "options.template_method.alpha: must be finite"),
        ([1.0], 0.0, None, "period: must be positive"),
        ([1.0], 1e-10, None, "period: must be positive"),
        ([1.0], 10.0, (0.0, 1, 1, None), "options.sample_interval: must be positive"),
        ([1.0], 1e29, (1e-9, 1, 1, None), "period: phase-bin count is out of range"),
        # Phase bins no memory holds: refused as the period they follow from.
        ([1.0, 2, 3, 4, 10, 20, 30], 1e18, (3.0, 1, 1, None), "period: phase bins do not fit in memory"),
        ([1.0, 2, 3, 4, 10, 20, 30], 2**63, (3.0, 1, 1, None), "period: phase bins do not fit in memory"),
        ([0.0, 0.0, 0.0], 1e9, (1e-9, 1, 1, None), "period: phase bins do not fit in memory"),
        ([1.0, 1.7e308, -1.7e308, 1.0, 1.0], 1.0, (1.0, 4, 1, ("ewma", 0.5)), "previous: not finite"),
    ],
)
def test_filter_refusals(vd, series, period, options, text):
    if options is not None:
        interval, prior, coverage, method = options
        method = vd.SiderealTemplateMethod.ewma(method[1]) if method else None
        options = vd.SiderealFilterOptions(interval, prior, coverage, method)
    with pytest.raises(ValueError) as info:
        vd.sidereal_filter(np.array(series), period, options)
    assert str(info.value) == "invalid sidereal filter " + text
    assert type(info.value) is ValueError


@pytest.mark.parametrize(
    "value, reason",
    [(math.nan, "must be finite"), (math.inf, "must be finite"),
     (1e30, "must convert to an i128 nanosecond count")],
)
def test_seconds_conversion_refusals(vd, value, reason):
    with pytest.raises(ValueError) as info:
        vd.sidereal_filter(np.zeros(2), value)
    assert str(info.value) == f"period_s: invalid time model seconds: {reason}"
    assert info.value.detail == {"family": "TimeModelError", "kind": "invalid_input",
                                 "message": f"invalid time model seconds: {reason}", "field": "seconds",
                                 "reason": reason}
    with pytest.raises(ValueError, match="^sample_interval_s: invalid time model seconds"):
        vd.SiderealFilterOptions(sample_interval_s=value)
    with pytest.raises(ValueError, match="^candidate_periods_s: invalid time model seconds"):
        vd.periodicity_strength(np.arange(4.0), np.array([10.0, value]))


def test_filter_classes(vd):
    o = vd.SiderealFilterOptions()
    assert (o.sample_interval_s, o.prior_periods, o.min_coverage, o.template_method.kind) == (1.0, 1, 1, "mean")
    assert repr(o) == "SiderealFilterOptions(sample_interval_s=1, prior_periods=1, min_coverage=1, template_method=mean)"
    e = vd.SiderealTemplateMethod.ewma(2.0)
    assert (e.kind, e.alpha, repr(e)) == ("ewma", 2.0, "SiderealTemplateMethod.ewma(alpha=2)")
    assert repr(vd.SiderealFilterOptions(0.5, 3, 2, e)).endswith("sample_interval_s=0.5, prior_periods=3, min_coverage=2, template_method=ewma)")
    assert (vd.SiderealTemplateMethod.robust_mad().alpha, repr(vd.SiderealTemplateMethod.mean())) == (
        None, "SiderealTemplateMethod.mean()")
    assert vd.SiderealFilterOptions.__text_signature__ == (
        "(sample_interval_s=1.0, prior_periods=1, min_coverage=1, template_method=None)")
    with pytest.raises(OverflowError):
        vd.SiderealFilterOptions(prior_periods=-1)
    with pytest.raises(TypeError, match="argument 'template_method'"):
        vd.SiderealFilterOptions(template_method="mean")
    for name in ("SiderealTemplateMethod", "SiderealFilterOutput"):
        with pytest.raises(TypeError, match="^No constructor defined for " + name):
            getattr(vd, name)()
    with pytest.raises(ValueError, match="^series must be contiguous: The given array is not contiguous$"):
        vd.sidereal_filter(np.arange(8.0)[::2], 2.0)
    with pytest.raises(TypeError, match="argument 'series'"):
        vd.sidereal_filter([1.0, 2.0], 2.0)


# ------------------------------------------------------------------ periodicity strength


def test_an_exact_repeat_scores_one(vd):
    pattern = np.array([0.0, 3.0, -1.0, 7.0, 2.0])
    series = np.tile(pattern, 6)
    got = vd.periodicity_strength(series, np.array([5.0, 7.0, 30.0, 0.5]))
    assert [p for p, _ in got] == [5.0, 7.0, 30.0, 0.5]
    strengths = [s for _, s in got]
    assert strengths[0] == 1.0
    assert 0.0 <= strengths[1] < 0.5
    assert strengths[2] == 0.0  # every sample alone in its bin
    assert strengths[3] == pytest.approx(0.0, abs=1e-12)  # one bin: a level shift


def test_strength_with_an_explicit_interval(vd):
    series = np.tile([1.0, -2.0, 4.0], 10)
    assert vd.periodicity_strength_with_sample_interval(series, np.array([90.0]), 30.0) == [(90.0, 1.0)]
    assert vd.periodicity_strength_with_sample_interval(series, np.array([]), 30.0) == []


def test_constant_series_and_returned_periods(vd):
    got = vd.periodicity_strength(np.full(10, 2.5), np.array([60.4, 1.5e-9]))
    assert got == [(60.4, 0.0), (1e-9, 0.0)]
    with pytest.raises(ValueError, match="^invalid sidereal filter candidate_periods: must be positive$"):
        vd.periodicity_strength(np.full(10, 2.5), np.array([3.0, 1e-10]))


@pytest.mark.parametrize(
    "series, candidates, interval, text",
    [
        ([], [1.0], 1.0, "series: must contain at least two samples"),
        ([1.0], [1.0], 1.0, "series: must contain at least two samples"),
        ([math.nan], [1.0], 1.0, "series: must be finite"),
        ([1.0, 2.0], [1.0], 0.0, "sample_interval: must be positive"),
        ([1.0, 2.0], [1e29], 1e-9, "period: phase-bin count is out of range"),
    ],
)
def test_strength_refusals(vd, series, candidates, interval, text):
    with pytest.raises(ValueError, match="^invalid sidereal filter " + text.replace("[", r"\[") + "$"):
        vd.periodicity_strength_with_sample_interval(np.array(series), np.array(candidates), interval)


def test_strength_memory_follows_the_series(vd):
    # 1e11 bins for two samples: grouped by sorting, no per-bin storage.
    got = vd.periodicity_strength_with_sample_interval(np.array([1.0, 2.0, 1.0, 2.0]), np.array([1e2]), 1e-9)
    assert got == [(100.0, 0.0)]


def test_registration_order(vd):
    names = [n for n in vd.__all__ if n in {
        "SiderealTemplateMethod", "SiderealFilterOptions", "SiderealFilterOutput", "repeat_period",
        "orbit_repeat_lag", "sidereal_filter", "periodicity_strength", "periodicity_strength_with_sample_interval"}]
    assert names == ["SiderealTemplateMethod", "SiderealFilterOptions", "SiderealFilterOutput", "repeat_period",
                     "orbit_repeat_lag", "sidereal_filter", "periodicity_strength",
                     "periodicity_strength_with_sample_interval"]
    assert vd.periodicity_strength_with_sample_interval.__text_signature__ == (
        "(series, candidate_periods_s, sample_interval_s)")
