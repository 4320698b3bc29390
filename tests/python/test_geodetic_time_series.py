"""Station position series: preparation, MIDAS velocities, step candidates,
trajectory fits and network motion fields.

The series are built here. Epochs on a 1/64-year grid and dyadic rates make
every MIDAS slope exact, so velocities are checked bit for bit."""

import math

import numpy as np
import pytest

RATES = (1 / 64, -1 / 128, 1 / 256)
WGS84_A = 6378137.0


def samples(vd, count=193, rates=RATES, start=2020.0, step=1 / 64, extra=None, covariance=None):
    out = []
    for k in range(count):
        t = start + k * step
        dt = t - start
        p = np.array([rates[0] * dt, rates[1] * dt, rates[2] * dt])
        if extra is not None:
            p = p + extra(t)
        out.append(vd.PositionSample(t, p, covariance))
    return out


def enu(vd, **kw):
    return vd.PositionSeries.enu(samples(vd, **kw))


def raises_text(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text
    assert type(info.value) is ValueError and not hasattr(info.value, "detail")
    return info.value


# ---- Samples and their preparation ------------------------------------------


def test_sample_and_series_values(vd):
    cov = np.diag([1e-6, 2e-6, 3e-6])
    s = vd.PositionSample(2020.5, np.zeros(3), cov)
    assert repr(s) == "PositionSample(epoch_year=2020.5)"
    assert repr(vd.PositionSample(2020.0, np.zeros(3))) == "PositionSample(epoch_year=2020)"
    assert s.epoch_year == 2020.5
    np.testing.assert_array_equal(s.covariance_m2, cov)
    assert vd.PositionSample(2020.0, np.zeros(3)).covariance_m2 is None
    s.position_m[0] = 5.0  # a new array on every read
    assert s.position_m[0] == 0.0

    series = vd.PositionSeries.enu([s, s])
    assert (series.frame, series.reference, len(series)) == ("enu", None, 2)
    assert repr(series) == "PositionSeries(frame=enu, samples=2)"
    ref = vd.Wgs84Geodetic(0.5, -1.0, 10.0)
    ecef = vd.PositionSeries.ecef(ref, [s])
    assert ecef.frame == "ecef"
    assert (ecef.reference.lat_rad, ecef.reference.lon_rad, ecef.reference.height_m) == (0.5, -1.0, 10.0)


def test_sample_conversion_errors(vd):
    with pytest.raises(ValueError, match=r"^position_m must be a length-3 numeric vector \(3,\)$"):
        vd.PositionSample(2020.0, np.zeros(2))
    with pytest.raises(ValueError, match=r"^position_m\[1\] must be finite$"):
        vd.PositionSample(2020.0, np.array([0.0, math.nan, 0.0]))
    with pytest.raises(TypeError, match="argument 'position_m'"):
        vd.PositionSample(2020.0, [0.0, 0.0, 0.0])
    with pytest.raises(ValueError, match=r"^covariance_m2 must have shape \(3, 3\)$"):
        vd.PositionSample(2020.0, np.zeros(3), np.eye(2))
    with pytest.raises(ValueError, match="^covariance_m2 must contain only finite values$"):
        vd.PositionSample(2020.0, np.zeros(3), np.full((3, 3), math.inf))
    with pytest.raises(TypeError, match="argument 'samples'"):
        vd.PositionSeries.enu("abc")
    with pytest.raises(TypeError, match="argument 'samples'"):
        vd.PositionSeries.enu([1.0])
    with pytest.raises(TypeError, match="argument 'reference'"):
        vd.PositionSeries.ecef((0.0, 0.0, 0.0), [])
    with pytest.raises(TypeError, match="^No constructor defined for PositionSeries"):
        vd.PositionSeries()


def test_reversed_series_is_sorted(vd):
    forward = samples(vd, count=130)
    series = vd.PositionSeries.enu(list(reversed(forward)))
    a = vd.velocity_midas(series)
    b = vd.velocity_midas(vd.PositionSeries.enu(forward))
    np.testing.assert_array_equal(a.rate_enu_m_per_yr, b.rate_enu_m_per_yr)
    np.testing.assert_array_equal(a.rate_enu_m_per_yr, RATES)


@pytest.mark.parametrize(
    "covariance, text",
    [
        (np.diag([1.0, 0.0, 1.0]), "invalid geodetic time-series input covariance_m2: diagonal must be positive"),
        (np.array([[1.0, 0.1, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]),
         "invalid geodetic time-series input covariance_m2: not positive"),
        (np.array([[1.0, 2.0, 0.0], [2.0, 1.0, 0.0], [0.0, 0.0, 1.0]]),
         "invalid geodetic time-series input covariance_m2: not positive"),
    ],
)
def test_covariance_refusals(vd, covariance, text):
    raises_text(lambda: vd.velocity_midas(enu(vd, covariance=covariance)), text)


def test_nan_covariance_is_refused_at_conversion(vd):
    # The core's own "not finite" refusal is checked in the C++ tests.
    with pytest.raises(ValueError, match="covariance_m2 must contain only finite values"):
        vd.PositionSample(2020.0, np.zeros(3), np.array([[1.0, 0, 0], [0, math.nan, 0], [0, 0, 1.0]]))


def test_preparation_order_of_refusals(vd):
    bad_ref = vd.Wgs84Geodetic(0.0, 0.0)
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.enu([])),
                "geodetic time series has 0 samples; need at least 1")
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.ecef(bad_ref, [])),
                "geodetic time series has 0 samples; need at least 1")
    # A non-finite epoch is reported before a duplicate among earlier samples.
    s = [vd.PositionSample(2020.0, np.zeros(3)), vd.PositionSample(2020.0, np.zeros(3)),
         vd.PositionSample(math.nan, np.zeros(3))]
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.enu(s)),
                "invalid geodetic time-series input epoch_year: not finite")
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.enu(s[:2])),
                "invalid geodetic time-series input epoch_year: duplicate")
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.enu([vd.PositionSample(math.inf, np.zeros(3))])),
                "invalid geodetic time-series input epoch_year: not finite")


def test_ecef_reference_refusals(vd):
    # The Python position refuses a latitude of 1.6 rad itself and checks
    # the longitude's range when converted, before any sample is read.
    with pytest.raises(ValueError, match=r"^lat_rad must be in \[-pi/2, pi/2\]$"):
        vd.Wgs84Geodetic(1.6, 0.0)
    with pytest.raises(ValueError, match=r"^invalid frame value lon_rad: must be in \[-pi, pi\]$"):
        vd.PositionSeries.ecef(vd.Wgs84Geodetic(0.0, 4.0), samples(vd, count=3))


def test_ecef_series_matches_enu(vd):
    # About (0, 0) east is +Y, north +Z and up +X, all exact here.
    ref = vd.Wgs84Geodetic(0.0, 0.0, 0.0)
    points = [vd.PositionSample(s.epoch_year, np.array([WGS84_A + s.position_m[2], s.position_m[0], s.position_m[1]]))
              for s in samples(vd)]
    v = vd.velocity_midas(vd.PositionSeries.ecef(ref, points))
    np.testing.assert_array_equal(v.rate_enu_m_per_yr, RATES)


def test_ecef_sample_one_metre_up(vd):
    ref = vd.Wgs84Geodetic(0.7, 2.1, 50.0)
    lat, lon = 0.7, 2.1
    up = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    # The reference point itself via the library's own conversion: a
    # fit's position coefficients are then the local offsets.
    n = 8
    pts = []
    e2 = 6.69437999014e-3
    nn = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    p0 = np.array([(nn + 50.0) * math.cos(lat) * math.cos(lon), (nn + 50.0) * math.cos(lat) * math.sin(lon),
                   (nn * (1 - e2) + 50.0) * math.sin(lat)])
    for k in range(n):
        pts.append(vd.PositionSample(2020.0 + k, p0 + up * 1.0))
    model = vd.TrajectoryModel(include_annual=False, include_semiannual=False)
    fit = vd.fit_trajectory(vd.PositionSeries.ecef(ref, pts), model)
    east, north, upc = fit.components
    assert abs(east.position_m) < 1e-6 and abs(north.position_m) < 1e-6
    assert upc.position_m == pytest.approx(1.0, abs=1e-6)


# ---- MIDAS ---------------------------------------------------------------------


def test_midas_exact_rates(vd):
    v = vd.velocity_midas(enu(vd))
    np.testing.assert_array_equal(v.rate_enu_m_per_yr, RATES)
    np.testing.assert_array_equal(v.sigma_enu_m_per_yr, [0.0, 0.0, 0.0])
    np.testing.assert_array_equal(v.covariance_enu_m2_per_yr2, np.zeros((3, 3)))
    for stats in v.component_stats:
        assert (stats.pair_count, stats.retained_pair_count) == (129, 129)
        assert stats.effective_pair_count == 32.25
        assert stats.slope_sigma_m_per_yr == 0.0
    assert (v.sample_count, v.span_years) == (193, 3.0)
    assert v.quality == vd.TimeSeriesQuality.NOMINAL


def test_midas_trims_an_outlier(vd):
    v = vd.velocity_midas(enu(vd, extra=lambda t: np.array([0.0, 0.0, 1.0 if t == 2021.5625 else 0.0])))
    np.testing.assert_array_equal(v.rate_enu_m_per_yr, RATES)
    assert [s.retained_pair_count for s in v.component_stats] == [129, 129, 127]
    assert [s.pair_count for s in v.component_stats] == [129, 129, 129]


def test_midas_sigma_from_noise(vd):
    rng = np.random.default_rng(3)
    noise = {}

    def extra(t):
        return noise.setdefault(t, rng.normal(0.0, 0.001, 3))

    v = vd.velocity_midas(enu(vd, count=1000, step=1 / 365, extra=extra))
    assert np.all(np.abs(v.rate_enu_m_per_yr - RATES) < 3 * v.sigma_enu_m_per_yr)
    assert np.all(v.sigma_enu_m_per_yr > 0)
    np.testing.assert_array_equal(np.diag(v.covariance_enu_m2_per_yr2), v.sigma_enu_m_per_yr ** 2)
    assert v.quality == vd.TimeSeriesQuality.SHORT_SPAN


def python_midas_pairs(t, period=1.0, tol=0.001):
    """The pair selection, scanned plainly."""

    def scan(j, order):
        best = None
        for k in order:
            d = abs(t[k] - t[j])
            if d < period - tol:
                continue
            dist = abs(d - period)
            inside = dist <= tol
            if best is None or (inside and not best[1]) or (inside == best[1] and dist < best[2]):
                best = (k, inside, dist)
            if (inside and d == period) or (d > period + tol and best[1]):
                break
        return best

    pairs = set()
    n = len(t)
    for j in range(n):
        b = scan(j, range(j + 1, n))
        if b:
            pairs.add((j, b[0]))
        b = scan(j, range(j - 1, -1, -1))
        if b:
            pairs.add((b[0], j))
    return sorted(pairs)


def test_midas_pairs_on_an_irregular_series(vd):
    rng = np.random.default_rng(5)
    t = np.sort(2015.0 + rng.choice(np.arange(0, 4 * 365), 700, replace=False) / 365.0)
    t = np.concatenate([t[:200], t[260:]])  # a gap with samples lacking partners
    x = rng.normal(0.0, 0.003, (len(t), 3)) + np.outer(t - t[0], [0.01, 0.02, -0.03])
    series = vd.PositionSeries.enu([vd.PositionSample(float(a), b.copy()) for a, b in zip(t, x)])
    v = vd.velocity_midas(series)
    pairs = python_midas_pairs(t)
    for c in range(3):
        slopes = np.array([(x[k, c] - x[j, c]) / (t[k] - t[j]) for j, k in pairs])
        m1 = np.median(slopes)
        s1 = 1.482602218505602 * np.median(np.abs(slopes - m1))
        kept = slopes[np.abs(slopes - m1) < 2 * s1]
        m2 = np.median(kept)
        s2 = 1.482602218505602 * np.median(np.abs(kept - m2))
        stats = v.component_stats[c]
        assert (stats.pair_count, stats.retained_pair_count) == (len(slopes), len(kept))
        assert v.rate_enu_m_per_yr[c] == m2
        assert stats.slope_sigma_m_per_yr == s2
        assert v.sigma_enu_m_per_yr[c] == pytest.approx(3.7599424119465006 * s2 / math.sqrt(len(kept) / 4), rel=1e-15)


@pytest.mark.parametrize(
    "count, step, text",
    [
        (1, 1 / 64, "geodetic time series has 1 samples; need at least 2"),
        (64, 1 / 64, "geodetic time series has 0 usable pairs; need at least 3"),  # span below one period
        (65, 1 / 64, "geodetic time series has 1 usable pairs; need at least 3"),  # one pair, found twice
        (366, 1 / 365, "geodetic time series has 1 usable pairs; need at least 3"),  # one year of daily samples
        (365, 1 / 365, "geodetic time series has 0 usable pairs; need at least 3"),
    ],
)
def test_midas_too_few(vd, count, step, text):
    raises_text(lambda: vd.velocity_midas(enu(vd, count=count, step=step)), text)


@pytest.mark.parametrize(
    "options, text",
    [
        (dict(dominant_period_years=math.nan), "invalid geodetic time-series input dominant_period_years: not finite"),
        (dict(dominant_period_years=0.0), "invalid geodetic time-series input dominant_period_years: must be positive"),
        (dict(period_tolerance_years=math.inf), "invalid geodetic time-series input period_tolerance_years: not finite"),
        (dict(period_tolerance_years=-1e-3),
         "invalid geodetic time-series input period_tolerance_years: must be non-negative"),
        (dict(min_pairs=0), "invalid geodetic time-series input min_pairs: must be positive"),
    ],
)
def test_midas_options_checked_before_the_series(vd, options, text):
    raises_text(lambda: vd.velocity_midas(vd.PositionSeries.enu([]), vd.MidasOptions(**options)), text)


def test_midas_majority_slope_drops_the_rest(vd):
    # Four of five pairs share one slope: sigma is 0 and the odd one goes.
    v = vd.velocity_midas(enu(vd, count=69, extra=lambda t: np.array([0.0, 0.0, 0.5 if t == 2021.0625 else 0.0])))
    assert v.component_stats[2].retained_pair_count == v.component_stats[2].pair_count - 1
    assert v.rate_enu_m_per_yr[2] == RATES[2]


def test_midas_span_quality(vd):
    assert vd.velocity_midas(enu(vd, count=161)).quality == vd.TimeSeriesQuality.SHORT_SPAN  # 2.5 years
    assert vd.velocity_midas(enu(vd, count=193)).quality == vd.TimeSeriesQuality.NOMINAL  # 3 years


def test_midas_partner_beyond_the_window(vd):
    # Epochs with a 0.5-year hole: samples before it pair with the first
    # sample after P + T rather than with nothing.
    t = [2020.0 + k / 64 for k in range(40)] + [2021.5 + k / 64 for k in range(40)]
    s = [vd.PositionSample(x, np.array([0.0, 0.0, (x - 2020.0) / 8])) for x in t]
    v = vd.velocity_midas(vd.PositionSeries.enu(s))
    assert v.rate_enu_m_per_yr[2] == 1 / 8
    assert v.component_stats[2].pair_count == len(python_midas_pairs(np.array(t)))


# ---- Step detection ------------------------------------------------------------


def step_series(vd, noise=None, size=0.05):
    def extra(t):
        e = np.array([0.0, 0.0, size if t >= 2021.5 else 0.0])
        if noise is not None:
            e = e + noise(t)
        return e

    return enu(vd, extra=extra)


def test_noise_free_step_tie_rule(vd):
    found = vd.detect_steps(step_series(vd))
    assert [c.epoch_year for c in found] == [2021.125, 2021.375, 2021.625, 2021.875]
    assert all(math.isinf(c.score) for c in found)
    np.testing.assert_array_equal(found[1].offset_enu_m, [0.0, 0.0, 0.05])
    assert (found[1].before_count, found[1].after_count) == (48, 49)
    assert found[0].heuristic == vd.StepDetectionHeuristic.DETRENDED_SLIDING_MEDIAN
    assert repr(found[0].heuristic) == "StepDetectionHeuristic.DETRENDED_SLIDING_MEDIAN"
    assert found[0].heuristic.label == "detrended_sliding_median"
    # Without a separation every accepted epoch stays.
    every = vd.detect_steps(step_series(vd), vd.StepDetectionOptions(min_separation_years=0.0))
    assert len(every) == 49


@pytest.mark.parametrize("seed", [1, 2, 3, 4, 5, 6, 7])
def test_noisy_step_is_found(vd, seed):
    rng = np.random.default_rng(seed)
    noise = {}
    found = vd.detect_steps(step_series(vd, noise=lambda t: noise.setdefault(t, rng.normal(0.0, 0.001, 3))))
    best = max(found, key=lambda c: c.score)
    assert abs(best.epoch_year - 2021.5) <= 0.1
    assert best.offset_enu_m[2] == pytest.approx(0.05, abs=0.005)


def python_step_scores(vd, series, t, x, window=0.75, m=4):
    """Every candidate of the Part's sliding medians, by plain sorting."""
    v = vd.velocity_midas(series).rate_enu_m_per_yr
    r = x - np.outer(t - t[0], v)
    out = []
    for i in range(m, len(t) - m + 1):
        before = [k for k in range(i) if abs(t[k] - t[i]) <= window]
        after = [k for k in range(i, len(t)) if abs(t[k] - t[i]) <= window]
        if len(before) < m or len(after) < m:
            continue
        terms, offsets = [], []
        for c in range(3):
            b, a = r[before, c], r[after, c]
            mb, ma = np.median(b), np.median(a)
            dev = np.concatenate([b - mb, a - ma])
            s = 1.482602218505602 * np.median(np.abs(dev - np.median(dev)))
            off = ma - mb
            offsets.append(off)
            terms.append((abs(off) / s) ** 2 if s != 0 else (math.inf if abs(off) > 1e-12 else 0.0))
        out.append((t[i], math.sqrt(sum(terms)), offsets, len(before), len(after)))
    return out


def test_step_scores_match_plain_sorting(vd):
    rng = np.random.default_rng(9)
    t = 2010.0 + np.arange(500) / 100.0
    x = rng.normal(0.0, 0.002, (500, 3)) + np.outer(t - 2010.0, [0.01, -0.02, 0.003])
    x[250:, 1] += 0.01
    series = vd.PositionSeries.enu([vd.PositionSample(float(a), b.copy()) for a, b in zip(t, x)])
    model = python_step_scores(vd, series, t, x)
    # A threshold below every score reports every candidate.
    options = vd.StepDetectionOptions(score_threshold=1e-300, min_offset_m=0.0, min_separation_years=0.0)
    found = vd.detect_steps(series, options)
    assert len(found) == len(model)
    for c, (epoch, score, offsets, nb, na) in zip(found, model):
        assert (c.epoch_year, c.before_count, c.after_count) == (epoch, nb, na)
        assert c.score == pytest.approx(score, rel=1e-12)
        np.testing.assert_allclose(c.offset_enu_m, offsets, rtol=0, atol=1e-15)
    strongest = max(found, key=lambda c: c.score)
    assert abs(strongest.epoch_year - 2012.5) <= 0.05


def test_steps_on_a_constant_series_and_small_offsets(vd):
    assert vd.detect_steps(enu(vd, rates=(0.0, 0.0, 0.0))) == []
    big = vd.StepDetectionOptions(min_offset_m=0.06)
    assert vd.detect_steps(step_series(vd), big) == []


@pytest.mark.parametrize(
    "options, text",
    [
        (dict(window_years=0.0), "invalid geodetic time-series input window_years: must be positive"),
        (dict(window_years=math.nan), "invalid geodetic time-series input window_years: not finite"),
        (dict(score_threshold=-1.0), "invalid geodetic time-series input score_threshold: must be positive"),
        (dict(min_offset_m=-1.0), "invalid geodetic time-series input min_offset_m: must be non-negative"),
        (dict(min_separation_years=-0.1),
         "invalid geodetic time-series input min_separation_years: must be non-negative"),
        (dict(min_samples_each_side=0), "invalid geodetic time-series input min_samples_each_side: must be positive"),
        (dict(window_years=0.0, midas=None), "invalid geodetic time-series input window_years: must be positive"),
    ],
)
def test_step_option_refusals(vd, options, text):
    raises_text(lambda: vd.detect_steps(vd.PositionSeries.enu([]), vd.StepDetectionOptions(**options)), text)


def test_step_refusal_order(vd):
    bad_midas = vd.StepDetectionOptions(window_years=0.0, midas=vd.MidasOptions(min_pairs=0))
    raises_text(lambda: vd.detect_steps(enu(vd), bad_midas),
                "invalid geodetic time-series input min_pairs: must be positive")
    # Seven samples with four needed each side fail before MIDAS could.
    raises_text(lambda: vd.detect_steps(enu(vd, count=7)), "geodetic time series has 7 samples; need at least 8")
    raises_text(lambda: vd.detect_steps(enu(vd, count=40)), "geodetic time series has 0 usable pairs; need at least 3")


# ---- Trajectory fits -----------------------------------------------------------


def annual_series(vd, count=200, step=1 / 50):
    a, b, c = 0.003, 0.012, 0.0025

    def extra(t):
        dt = t - 2022.0
        return np.array([a + b * dt + c * math.sin(2 * math.pi * dt), 0.0, 0.0]) - np.array(
            [RATES[0] * (t - 2020.0), RATES[1] * (t - 2020.0), RATES[2] * (t - 2020.0)]) + np.array(
            [0.0, -0.001 * dt, 0.002 * math.cos(4 * math.pi * dt)])

    return enu(vd, count=count, step=step, extra=extra)


def test_noise_free_annual_fit(vd):
    fit = vd.fit_trajectory(annual_series(vd), vd.TrajectoryModel(reference_epoch_year=2022.0))
    east, north, up = fit.components
    assert east.position_m == pytest.approx(0.003, abs=1e-9)
    assert east.velocity_m_per_yr == pytest.approx(0.012, abs=1e-9)
    assert east.annual_sin_m == pytest.approx(0.0025, abs=1e-9)
    assert abs(east.annual_cos_m) < 1e-9 and abs(east.semiannual_sin_m) < 1e-9 and abs(east.semiannual_cos_m) < 1e-9
    assert north.velocity_m_per_yr == pytest.approx(-0.001, abs=1e-9)
    assert up.semiannual_cos_m == pytest.approx(0.002, abs=1e-9)
    assert 1 <= fit.status <= 4
    assert fit.reference_epoch_year == 2022.0
    assert [t.kind for t in fit.terms] == ["position", "velocity", "annual_sin", "annual_cos", "semiannual_sin",
                                          "semiannual_cos"]
    assert fit.terms[0].index is None and fit.terms[0].epoch_year is None
    assert fit.parameter_covariance.shape == (18, 18)
    q = fit.geometry_quality
    assert (q.rank, q.redundancy) == (18, 3 * 200 - 18)
    assert q.tier == vd.ObservabilityTier.NOMINAL
    assert fit.nfev >= 1 and fit.njev >= 1 and fit.optimality >= 0.0


def test_fit_matches_scipy(vd):
    least_squares = pytest.importorskip("scipy.optimize").least_squares
    rng = np.random.default_rng(21)
    t = 2015.0 + np.arange(300) / 60.0
    x = rng.normal(0.0, 0.002, (300, 3)) + np.outer(t - 2015.0, [0.01, -0.004, 0.001])
    x[:, 2] += np.where(t > 2017.0, 0.02, 0.0)
    x[::17, 0] += 0.03  # outliers for the robust loss
    series = vd.PositionSeries.enu([vd.PositionSample(float(a), b.copy()) for a, b in zip(t, x)])
    model = vd.TrajectoryModel(offset_epochs_year=[2017.0])
    dt = t - t.mean()
    basis = np.column_stack([np.ones_like(dt), dt, np.sin(2 * np.pi * dt), np.cos(2 * np.pi * dt),
                             np.sin(4 * np.pi * dt), np.cos(4 * np.pi * dt), np.where(t > 2017.0, 1.0, np.where(t == 2017.0, 0.5, 0.0))])
    p = basis.shape[1]

    jac = np.zeros((900, 3 * p))
    for c in range(3):
        jac[c::3, c * p:(c + 1) * p] = basis

    def fun(params):
        return (basis @ params.reshape(3, p).T - x).reshape(-1)

    for loss, name in [(vd.Loss.LINEAR, "linear"), (vd.Loss.HUBER, "huber"), (vd.Loss.SOFT_L1, "soft_l1")]:
        fit = vd.fit_trajectory(series, model, vd.TrajectoryFitOptions(loss=loss, f_scale_m=0.004))
        ref = least_squares(fun, np.zeros(3 * p), jac=lambda _: jac, method="trf", loss=name, f_scale=0.004, ftol=1e-12, xtol=1e-12,
                            gtol=1e-12)
        ours = np.array([[c.position_m, c.velocity_m_per_yr, c.annual_sin_m, c.annual_cos_m, c.semiannual_sin_m,
                          c.semiannual_cos_m, c.offsets_m[0]] for c in fit.components]).reshape(-1)
        np.testing.assert_allclose(ours, ref.x, rtol=0, atol=2e-6)
        if name == "linear":
            r = fun(ours).reshape(-1, 3)
            np.testing.assert_allclose(fit.residual_rms_enu_m, np.sqrt(np.mean(r ** 2, axis=0)), rtol=1e-9)
            assert fit.cost == pytest.approx(0.5 * np.sum(r ** 2), rel=1e-9)
            s2 = 2 * fit.cost / (900 - 3 * p)
            np.testing.assert_allclose(fit.parameter_covariance, s2 * np.linalg.inv(jac.T @ jac), rtol=1e-7)


def test_weighted_residuals(vd):
    # 4 m^2 on east halves the east residuals: the RMS is that of the
    # weighted residuals.
    rng = np.random.default_rng(4)
    noise = {}

    def extra(t):
        return noise.setdefault(t, rng.normal(0.0, 0.001, 3))

    model = vd.TrajectoryModel(include_annual=False, include_semiannual=False)
    plain = vd.fit_trajectory(enu(vd, count=100, extra=extra), model)
    weighted = vd.fit_trajectory(enu(vd, count=100, extra=extra, covariance=np.diag([4.0, 1.0, 1.0])), model)
    assert weighted.residual_rms_enu_m[0] == pytest.approx(plain.residual_rms_enu_m[0] / 2, rel=1e-9)
    assert weighted.residual_rms_enu_m[1] == pytest.approx(plain.residual_rms_enu_m[1], rel=1e-9)
    assert weighted.components[0].annual_sin_m is None and weighted.components[0].annual_cos_m is None


def test_mean_epoch_and_offset_terms(vd):
    series = enu(vd, count=65)
    fit = vd.fit_trajectory(series, vd.TrajectoryModel(include_annual=False, offset_epochs_year=[2020.5]))
    assert fit.reference_epoch_year == 2020.5
    assert [t.kind for t in fit.terms] == ["position", "velocity", "semiannual_sin", "semiannual_cos", "offset"]
    assert (fit.terms[4].index, fit.terms[4].epoch_year) == (0, 2020.5)
    assert len(fit.components[0].offsets_m) == 1
    assert abs(fit.components[0].offsets_m[0]) < 1e-9


def test_offset_at_a_sample_epoch_takes_half(vd):
    # A step of 0.02 from 2020.5 on, with the sample at 2020.5 itself half
    # way: the fit with an offset there is exact.
    def extra(t):
        return np.array([0.0, 0.0, 0.02 if t > 2020.5 else (0.01 if t == 2020.5 else 0.0)])

    fit = vd.fit_trajectory(enu(vd, count=65, extra=extra),
                            vd.TrajectoryModel(include_annual=False, include_semiannual=False,
                                               offset_epochs_year=[2020.5]))
    assert fit.components[2].offsets_m[0] == pytest.approx(0.02, abs=1e-12)
    assert fit.residual_rms_enu_m[2] < 1e-12


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda vd, s: vd.fit_trajectory(s, options=vd.TrajectoryFitOptions(loss=vd.Loss.SOFT_L1, f_scale_m=0.0)),
         "invalid geodetic time-series input f_scale_m: must be positive"),
        (lambda vd, s: vd.fit_trajectory(s, options=vd.TrajectoryFitOptions(f_scale_m=math.nan)),
         "invalid geodetic time-series input f_scale_m: not finite"),
        (lambda vd, s: vd.fit_trajectory(s, options=vd.TrajectoryFitOptions(max_nfev=0)),
         "invalid geodetic time-series input max_nfev: must be positive"),
        (lambda vd, s: vd.fit_trajectory(s, vd.TrajectoryModel(reference_epoch_year=math.inf)),
         "invalid geodetic time-series input reference_epoch_year: not finite"),
        (lambda vd, s: vd.fit_trajectory(s, vd.TrajectoryModel(offset_epochs_year=[2020.0, math.nan])),
         "invalid geodetic time-series input offset_epochs_year: not finite"),
        (lambda vd, s: vd.fit_trajectory(vd.PositionSeries.enu(samples(vd, count=5))),
         "geodetic time series has 5 samples; need at least 6"),
        (lambda vd, s: vd.fit_trajectory(vd.PositionSeries.enu(samples(vd, count=6))),
         "trajectory design is rank deficient"),
        (lambda vd, s: vd.fit_trajectory(s, vd.TrajectoryModel(offset_epochs_year=[2030.0])),
         "trajectory design is rank deficient"),
        (lambda vd, s: vd.fit_trajectory(s, vd.TrajectoryModel(offset_epochs_year=[2010.0])),
         "trajectory design is rank deficient"),
        (lambda vd, s: vd.fit_trajectory(s, vd.TrajectoryModel(offset_epochs_year=[2020.5, 2020.5])),
         "trajectory design is rank deficient"),
    ],
)
def test_fit_refusals(vd, call, text):
    raises_text(lambda: call(vd, annual_series(vd, count=60)), text)


def test_fit_options_refused_before_the_series(vd):
    raises_text(lambda: vd.fit_trajectory(vd.PositionSeries.enu([]), options=vd.TrajectoryFitOptions(max_nfev=0)),
                "invalid geodetic time-series input max_nfev: must be positive")
    raises_text(lambda: vd.fit_trajectory(vd.PositionSeries.enu([]), vd.TrajectoryModel(reference_epoch_year=math.nan)),
                "geodetic time series has 0 samples; need at least 1")
    # The linear loss takes a zero scale.
    assert vd.fit_trajectory(annual_series(vd, count=60), options=vd.TrajectoryFitOptions(f_scale_m=0.0)).status >= 1


def test_evaluation_limit_is_an_error(vd):
    rng = np.random.default_rng(8)
    noise = {}
    series = enu(vd, count=100, extra=lambda t: noise.setdefault(t, rng.normal(0.0, 0.01, 3)))
    raises_text(lambda: vd.fit_trajectory(series, options=vd.TrajectoryFitOptions(loss=vd.Loss.CAUCHY, f_scale_m=0.001,
                                                                                 max_nfev=1)),
                "trajectory solver did not converge, status 0")


# ---- Network motion field -------------------------------------------------------


def station_series(vd, rates):
    return enu(vd, rates=rates)


def test_network_rotation_between_frames(vd):
    origin = vd.Wgs84Geodetic(0.0, 0.0)
    station = vd.Wgs84Geodetic(0.0, math.pi / 2)
    cases = [((1.0, 0.0, 0.0), (0.0, 0.0, -1.0)), ((0.0, 1.0, 0.0), (0.0, 1.0, 0.0)), ((0.0, 0.0, 1.0), (1.0, 0.0, 0.0))]
    stations = [vd.NetworkStation(f"S{i}", station, station_series(vd, local)) for i, (local, _) in enumerate(cases)]
    field = vd.network_field(stations, vd.NetworkFrame(origin))
    for motion, (_, expected) in zip(field.stations, cases):
        np.testing.assert_allclose(motion.rate_enu_m_per_yr, expected, atol=1e-15)
        np.testing.assert_array_equal(motion.rate_enu_m_per_yr, motion.raw_rate_enu_m_per_yr)
    np.testing.assert_array_equal(field.common_mode_enu_m_per_yr, [0.0, 0.0, 0.0])
    assert [m.id for m in field.stations] == ["S0", "S1", "S2"]
    assert field.frame.remove_common_mode is False


def test_network_station_at_the_origin(vd):
    ref = vd.Wgs84Geodetic(0.8, -1.3, 120.0)
    rng = np.random.default_rng(12)
    noise = {}
    series = enu(vd, extra=lambda t: noise.setdefault(t, rng.normal(0.0, 0.001, 3)))
    field = vd.network_field([vd.NetworkStation("HOME", ref, series)], vd.NetworkFrame(ref, remove_common_mode=True))
    motion = field.stations[0]
    local = motion.local_velocity
    np.testing.assert_allclose(motion.raw_rate_enu_m_per_yr, local.rate_enu_m_per_yr, atol=1e-15)
    np.testing.assert_allclose(motion.sigma_enu_m_per_yr, local.sigma_enu_m_per_yr, rtol=1e-12)
    np.testing.assert_array_equal(motion.rate_enu_m_per_yr, [0.0, 0.0, 0.0])
    np.testing.assert_array_equal(field.common_mode_enu_m_per_yr, motion.raw_rate_enu_m_per_yr)
    assert field.frame.remove_common_mode is True


def test_network_common_mode(vd):
    ref = vd.Wgs84Geodetic(0.3, 0.2)
    stations = [vd.NetworkStation("A", ref, station_series(vd, (1 / 64, 0.0, 0.0))),
                vd.NetworkStation("B", ref, station_series(vd, (0.0, 1 / 32, 0.0)))]
    field = vd.network_field(stations, vd.NetworkFrame(ref, True))
    np.testing.assert_allclose(field.common_mode_enu_m_per_yr, [1 / 128, 1 / 64, 0.0], atol=1e-17)
    np.testing.assert_allclose(field.stations[0].rate_enu_m_per_yr, [1 / 128, -1 / 64, 0.0], atol=1e-17)


def test_network_refusals(vd):
    good = vd.Wgs84Geodetic(0.1, 0.1)
    series = station_series(vd, RATES)
    frame = vd.NetworkFrame(good)
    raises_text(lambda: vd.network_field([], frame), "geodetic time series has 0 samples; need at least 1")
    raises_text(lambda: vd.network_field([vd.NetworkStation("", good, series)], frame),
                "invalid geodetic time-series input station.id: empty")
    raises_text(lambda: vd.network_field([vd.NetworkStation("A", good, series),
                                          vd.NetworkStation("B", good, enu(vd, count=10))], frame),
                "geodetic time series has 0 usable pairs; need at least 3")
    with pytest.raises(ValueError, match="invalid frame value lon_rad"):
        vd.NetworkFrame(vd.Wgs84Geodetic(0.0, 4.0))
    with pytest.raises(TypeError, match="argument 'stations'"):
        vd.network_field("AB", frame)
    with pytest.raises(TypeError, match="argument 'frame'"):
        vd.network_field([], good)


def test_network_values_are_copies(vd):
    ref = vd.Wgs84Geodetic(0.1, 0.2, 3.0)
    series = station_series(vd, RATES)
    station = vd.NetworkStation("X", ref, series)
    assert (station.id, station.reference.lat_rad, len(station.series)) == ("X", 0.1, 193)
    assert vd.NetworkFrame(ref).origin.height_m == 3.0


# ---- Python interface --------------------------------------------------------------

CLASSES = ["PositionSample", "PositionSeries", "MidasOptions", "TimeSeriesQuality", "MidasComponentStats", "Velocity",
           "TrajectoryModel", "TrajectoryFitOptions", "TrajectoryTerm", "TrajectoryComponent", "Trajectory",
           "StepDetectionOptions", "StepDetectionHeuristic", "StepCandidate", "NetworkFrame", "NetworkStation",
           "StationMotion", "MotionField"]
FUNCTIONS = ["velocity_midas", "fit_trajectory", "detect_steps", "network_field"]


def test_registration_order(vd):
    names = list(vd.__all__)
    at = names.index("PositionSample")
    assert names[at:at + len(CLASSES) + len(FUNCTIONS)] == CLASSES + FUNCTIONS


@pytest.mark.parametrize("name", ["MidasComponentStats", "Velocity", "TrajectoryTerm", "TrajectoryComponent",
                                  "Trajectory", "StepCandidate", "StationMotion", "MotionField", "TimeSeriesQuality",
                                  "StepDetectionHeuristic", "PositionSeries"])
def test_no_constructor(vd, name):
    with pytest.raises(TypeError, match="^No constructor defined for " + name):
        getattr(vd, name)()


def test_signatures(vd):
    assert vd.velocity_midas.__text_signature__ == "(series, options=None)"
    assert vd.fit_trajectory.__text_signature__ == "(series, model=None, options=None)"
    assert vd.detect_steps.__text_signature__ == "(series, options=None)"
    assert vd.network_field.__text_signature__ == "(stations, frame)"
    assert vd.PositionSeries.enu.__text_signature__ == "(samples)"
    assert vd.PositionSeries.ecef.__text_signature__ == "(reference, samples)"
    assert vd.TrajectoryFitOptions.__text_signature__ == "(loss=..., f_scale_m=1.0, max_nfev=None)"
    assert vd.StepDetectionOptions.__text_signature__ == (
        "(window_years=0.75, score_threshold=8.0, min_offset_m=1.0e-4, min_samples_each_side=4, "
        "min_separation_years=0.25, midas=None)")


def test_enumerations(vd):
    q = vd.TimeSeriesQuality
    assert q.SHORT_SPAN == 1 and int(q.NOMINAL) == 0 and q.NOMINAL != q.SHORT_SPAN
    assert (repr(q.SHORT_SPAN), q.SHORT_SPAN.label) == ("TimeSeriesQuality.SHORT_SPAN", "short_span")
    with pytest.raises(TypeError):
        q.NOMINAL < q.SHORT_SPAN  # noqa: B015
    with pytest.raises(TypeError):
        hash(q.NOMINAL)


def test_option_values(vd):
    m = vd.MidasOptions()
    assert (m.dominant_period_years, m.period_tolerance_years, m.min_pairs) == (1.0, 0.001, 3)
    model = vd.TrajectoryModel()
    assert (model.reference_epoch_year, model.include_annual, model.include_semiannual, model.offset_epochs_year) == (
        None, True, True, [])
    assert vd.TrajectoryModel(offset_epochs_year=(2020, 2021.5)).offset_epochs_year == [2020.0, 2021.5]
    o = vd.TrajectoryFitOptions(loss=vd.Loss.HUBER, f_scale_m=0.5, max_nfev=12)
    assert (o.f_scale_m, o.max_nfev) == (0.5, 12)
    assert vd.TrajectoryFitOptions().max_nfev is None
    assert not hasattr(o, "loss")
    with pytest.raises(TypeError, match="argument 'loss'"):
        vd.TrajectoryFitOptions(loss="huber")
    with pytest.raises(TypeError, match="argument 'offset_epochs_year'"):
        vd.TrajectoryModel(offset_epochs_year="2020")
    with pytest.raises(TypeError, match="argument 'midas'"):
        vd.StepDetectionOptions(midas=1)
    with pytest.raises(TypeError, match="argument 'series'"):
        vd.velocity_midas([])
    with pytest.raises(TypeError, match="argument 'options'"):
        vd.fit_trajectory(enu(vd), options=vd.MidasOptions())
    with pytest.raises(OverflowError):
        vd.MidasOptions(min_pairs=-1)


def test_result_reads_are_new_objects(vd):
    fit = vd.fit_trajectory(annual_series(vd, count=60))
    cov = fit.parameter_covariance
    cov[0, 0] = 1e9
    assert fit.parameter_covariance[0, 0] != 1e9
    assert fit.components is not fit.components
    v = vd.velocity_midas(enu(vd))
    stats = v.component_stats
    assert len(stats) == 3 and stats is not v.component_stats
