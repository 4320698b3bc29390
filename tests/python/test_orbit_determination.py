"""Precise-orbit fits from Python: options, the five fitting functions, the
result classes and their ledger, and the refusals in their order."""

import math

import numpy as np
import pytest

T0 = 331214400.0  # 2010-07-01 00:00 GPS time, the start of igs15904.sp3


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


@pytest.fixture(scope="module")
def samples(sp3):
    return sp3.precise_ephemeris_samples()


def arc(samples, sat, count):
    return [s for s in samples if s.satellite == sat][:count]


def test_nine_sample_fit(vd, samples):
    report = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 9), "G05")
    assert report.fit_count == 1
    (fit,) = report.fits
    assert fit.satellite == "G05" and fit.iterations >= 1
    assert fit.fit_rms_3d_m == pytest.approx(1.70, abs=0.05)
    assert fit.seed_rms_3d_m == pytest.approx(79.5, abs=1.0)
    state = fit.initial_state
    assert state.epoch_tdb_seconds == T0
    assert np.linalg.norm(state.position_km) == pytest.approx(26608.80, abs=0.01)
    assert np.linalg.norm(state.velocity_km_s) == pytest.approx(3.8670, abs=1e-4)
    g = fit.geometry_quality
    assert (g.rank, g.redundancy, g.tier) == (6, 21, vd.ObservabilityTier.NOMINAL)
    assert g.gdop == pytest.approx(1.06, abs=0.02)
    cov = fit.covariance
    assert (cov.kind, cov.is_unbounded, repr(cov)) == ("estimated", False, "OrbitFitCovariance(kind=estimated)")
    m = cov.matrix
    assert m.shape == (6, 6) and m.dtype == np.float64 and np.all(np.diag(m) > 0)
    m[0, 0] = -1.0  # a copy: the solution keeps its own matrix
    assert fit.covariance.matrix[0, 0] > 0
    ledger = report.ledger
    (sat, stats), = ledger.per_sat
    assert sat == "G05" and stats.n == 9 and not stats.low_sample_count
    assert stats.rms_3d_m == pytest.approx(fit.fit_rms_3d_m, rel=1e-12)
    assert stats.rms_3d_m == pytest.approx(math.hypot(stats.radial_rms_m, stats.along_rms_m, stats.cross_rms_m))
    (system, _), = ledger.per_constellation
    assert system == vd.GnssSystem.GPS
    span = ledger.arc_span
    assert (span.time_scale, span.start_j2000_s, span.end_j2000_s, span.duration_s) == (
        vd.TimeScale.GPST, T0, T0 + 7200.0, 7200.0)


def test_two_samples_are_unbounded(vd, samples):
    (fit,) = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 2), "G05").fits
    assert fit.geometry_quality.tier == vd.ObservabilityTier.ZERO_REDUNDANCY
    assert fit.covariance.is_unbounded and fit.covariance.matrix is None
    assert repr(fit.covariance) == "OrbitFitCovariance(kind=unbounded)"
    assert fit.seed_rms_3d_m == pytest.approx(162e3, rel=0.01)


def test_ecef_batch_order_ledger_and_repeats(vd, sp3):
    report = vd.fit_sp3_ecef_precise_orbits(sp3, ["G05", "G02", "G05"])
    assert [f.satellite for f in report.fits] == ["G02", "G05"]
    rms = {f.satellite: f.fit_rms_3d_m for f in report.fits}
    assert rms["G05"] == pytest.approx(79.6, abs=2.0) and rms["G02"] == pytest.approx(61.1, abs=2.0)
    per_sat = dict(report.ledger.per_sat)
    assert (per_sat["G02"].n, per_sat["G05"].n) == (96, 192)
    (_, gps), = report.ledger.per_constellation
    assert gps.n == 288
    span = report.ledger.arc_span
    assert span.time_scale == vd.TimeScale.TDB
    assert span.start_j2000_s == pytest.approx(331214451.184, abs=1e-3)
    assert span.duration_s == span.end_j2000_s - span.start_j2000_s


def test_sp3c_velocity_seed(vd, fixtures_dir):
    product = vd.load_sp3(fixtures_dir / "sp3" / "test_input_SP3c.sp3")
    (fit,) = vd.fit_sp3_ecef_precise_orbit(product, "G01").fits
    assert fit.seed_rms_3d_m == pytest.approx(69.6, abs=1.0)
    assert fit.fit_rms_3d_m == pytest.approx(13.6, abs=0.5)


def test_whole_product_and_sample_arc_forms(vd, sp3):
    report = vd.fit_sp3_precise_orbit(sp3, "G02", vd.OrbitFitOptions(min_ledger_samples=100))
    (_, stats), = report.ledger.per_sat
    assert stats.n == 96 and stats.low_sample_count
    assert report.ledger.arc_span.time_scale == vd.TimeScale.GPST


def test_options(vd, samples):
    o = vd.OrbitFitOptions()
    assert o.min_ledger_samples == 3
    assert vd.OrbitFitOptions(None, vd.Integrator.RK4).min_ledger_samples == 3
    (rk4,) = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 4), "G05",
                                                   vd.OrbitFitOptions(None, vd.Integrator.RK4)).fits
    (dp54,) = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 4), "G05", o).fits
    assert rk4.fit_rms_3d_m == pytest.approx(dp54.fit_rms_3d_m, abs=0.05)
    assert rk4.initial_state.position_km.tolist() != dp54.initial_state.position_km.tolist()
    two_body = vd.OrbitFitOptions(force_model=vd.ForceModelKind.two_body())
    (tb,) = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 9), "G05", two_body).fits
    assert tb.fit_rms_3d_m > 10 * dp54.fit_rms_3d_m
    with pytest.raises(AttributeError):
        o.min_ledger_samples = 4


@pytest.mark.parametrize("kwargs, error, text", [
    ({"max_steps": -1}, OverflowError, None),
    ({"max_steps": 2**32}, OverflowError, None),
    ({"min_ledger_samples": -1}, OverflowError, None),
    ({"integrator": 0}, TypeError, "integrator"),
    ({"integrator": None}, TypeError, "integrator"),
    ({"abs_tol": "x"}, TypeError, "abs_tol"),
    ({"force_model": 1}, TypeError, "force_model"),
    ({"drag": 1.0}, TypeError, "drag"),
    ({"space_weather_table": 1}, TypeError, "space_weather_table"),
    ({"bogus": 1}, TypeError, None),
])
def test_options_refusals(vd, kwargs, error, text):
    with pytest.raises(error) as info:
        vd.OrbitFitOptions(**kwargs)
    if text:
        assert text in str(info.value)


@pytest.mark.parametrize("kwargs, prefix", [
    ({"abs_tol": float("nan")}, "satellite G05 propagation failed: "),
    ({"max_step_s": -1.0}, "satellite G05 propagation failed: "),
    ({"max_steps": 0}, "satellite G05 propagation failed: "),
])
def test_absurd_options_reach_the_fit(vd, samples, kwargs, prefix):
    options = vd.OrbitFitOptions(**kwargs)
    with pytest.raises(ValueError) as info:
        vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 4), "G05", options)
    assert str(info.value).startswith(prefix)


def test_refusals_in_order(vd, sp3, samples):
    zero = vd.OrbitFitOptions(min_ledger_samples=0)
    calls = [
        lambda o: vd.fit_sp3_precise_orbit(sp3, "G05", o),
        lambda o: vd.fit_sp3_ecef_precise_orbit(sp3, "G05", o),
        lambda o: vd.fit_sp3_ecef_precise_orbits(sp3, [], o),
        lambda o: vd.fit_all_sp3_ecef_precise_orbits(sp3, o),
        lambda o: vd.fit_precise_ephemeris_sample_orbit([], "G05", o),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="^invalid orbit-fit min_ledger_samples: not positive$"):
            call(zero)
    with pytest.raises(ValueError, match="^no satellites selected for precise-orbit fitting$"):
        vd.fit_sp3_ecef_precise_orbits(sp3, [])
    with pytest.raises(ValueError, match="^satellite R01 has 0 samples; need at least 2$"):
        vd.fit_sp3_ecef_precise_orbit(sp3, "R01")
    with pytest.raises(ValueError, match='^invalid satellite token "X5": '):
        vd.fit_sp3_precise_orbit(sp3, "X5")
    with pytest.raises(ValueError, match='^invalid satellite token "G5x": '):
        vd.fit_sp3_ecef_precise_orbits(sp3, ["G01", "G5x"])
    with pytest.raises(TypeError, match="product"):
        vd.fit_sp3_precise_orbit(samples, "G05")
    with pytest.raises(TypeError, match="satellites"):
        vd.fit_sp3_ecef_precise_orbits(sp3, "G05x")
    with pytest.raises(TypeError, match="options"):
        vd.fit_sp3_precise_orbit(sp3, "G05", 3)


def sample(vd, t, pos, sat="G05"):
    return vd.PreciseEphemerisSample(sat, t, list(pos))


def test_sample_refusals(vd, samples):
    good = arc(samples, "G05", 4)
    equal = good[:3] + [sample(vd, good[1].epoch_j2000_seconds, good[3].position_ecef_m)]
    with pytest.raises(ValueError, match="^satellite G05 sample epochs are not strictly increasing$"):
        vd.fit_precise_ephemeris_sample_orbit(equal, "G05")
    bad = good[:3] + [sample(vd, T0 + 3 * 900.0, [1.0, float("nan"), 2.0])]
    with pytest.raises(ValueError, match="^satellite G05 has an invalid observation: position components must be finite$"):
        vd.fit_precise_ephemeris_sample_orbit(bad, "G05")
    nanos = vd.PreciseEphemerisSample.from_instant(
        "G05", vd.ClockInstant.from_nanos(vd.TimeScale.GPST, 0), [2.6e7, 0.0, 0.0])
    with pytest.raises(ValueError, match="^satellite G05 has an invalid epoch: epoch is not a split Julian date$"):
        vd.fit_precise_ephemeris_sample_orbit(good + [nanos], "G05")
    # Past the UT1 table (2031) the Strict functions refuse the first sample.
    late = [sample(vd, s.epoch_j2000_seconds + 21 * 365.25 * 86400.0, s.position_ecef_m) for s in good]
    with pytest.raises(ValueError, match="^satellite G05 frame transform failed: frame transform reads UT1, but the "
                                         "instant follows the UT1 table coverage$"):
        vd.fit_precise_ephemeris_sample_orbit(late, "G05")


def test_classes_are_read_only_views(vd, samples):
    report = vd.fit_precise_ephemeris_sample_orbit(arc(samples, "G05", 3), "G05")
    for cls in (vd.OrbitFitCovariance, vd.OrbitFitSolution, vd.OrbitFitReport, vd.OrbitResidualLedger,
                vd.OrbitResidualStats, vd.OrbitArcSpan):
        assert cls.__module__ == "veldrian._veldrian"
        with pytest.raises(TypeError):
            cls()
    assert report.fits[0] is not report.fits[0]
    assert report.ledger.arc_span is not report.ledger.arc_span
    assert vd.OrbitFitOptions.__doc__.endswith("Options controlling precise-orbit fitting.")
    assert vd.fit_all_sp3_ecef_precise_orbits.__text_signature__ == "(product, options=None)"
