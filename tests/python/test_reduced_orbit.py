"""Reduced mean-element orbits from Python: fits to samples and to an SP3
product, piecewise tiling, evaluation in both frames, drift, the calendar
epoch class and the refusals."""

import math

import numpy as np
import pytest


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


def ep(vd, hour, minute=0, second=0.0, day=1):
    return vd.CalendarEpoch(2010, 7, day, hour, minute, second)


@pytest.fixture(scope="module")
def ecc(vd, sp3):
    return vd.reduced_orbit_fit_sp3_source(
        sp3, "G05", ep(vd, 0), ep(vd, 6), 900.0, vd.ReducedOrbitModel.ECCENTRIC_SECULAR
    )


def test_sp3_source_fit_matches_reference_figures(vd, ecc, sp3):
    assert ecc.requested_samples == 25
    o = ecc.orbit
    assert o.n_samples == 25
    assert o.rms_m == pytest.approx(194.1, abs=1.0)
    assert o.max_m == pytest.approx(331.0, abs=2.0)
    assert o.a_m == pytest.approx(26_561_050.0, abs=50.0)
    assert math.degrees(o.inclination_rad) == pytest.approx(54.8372, abs=1e-3)
    assert o.eccentricity == pytest.approx(0.001816, abs=5e-6)
    assert o.scale == vd.TimeScale.GPST
    assert o.model == vd.ReducedOrbitModel.ECCENTRIC_SECULAR
    assert (o.epoch.hour, o.epoch.second) == (0, 0.0)
    assert repr(ecc) == "ReducedOrbitSourceFit(requested_samples=25, orbit=EccentricSecular)"
    assert repr(o).startswith("ReducedOrbit(model=EccentricSecular, a_m=") and f"rms_m={o.rms_m:.3f}" in repr(o)

    circ = vd.reduced_orbit_fit_sp3_source(
        sp3, "G05", ep(vd, 0), ep(vd, 6), 900.0, vd.ReducedOrbitModel.CIRCULAR_SECULAR
    ).orbit
    assert circ.rms_m == pytest.approx(46_700.0, abs=100.0)
    assert (circ.eccentricity, circ.h, circ.k, circ.arg_perigee_rad) == (0.0, 0.0, 0.0, 0.0)


def test_drift_over_the_fit_grid_repeats_the_residuals(vd, ecc, sp3):
    d = vd.reduced_orbit_drift_sp3_source(ecc.orbit, sp3, "G05", ep(vd, 0), ep(vd, 6), 900.0, 1e6)
    assert d.requested_samples == 25
    r = d.report
    assert r.errors_m.shape == (25,)
    assert r.max_m == pytest.approx(ecc.orbit.max_m, abs=1e-3)
    assert r.rms_m == pytest.approx(ecc.orbit.rms_m, abs=1e-3)
    assert r.errors_m[0] == pytest.approx(95.6, abs=1.0)
    assert r.threshold_horizon is None
    assert repr(r).endswith("crossed=false)")
    crossed = vd.reduced_orbit_drift_sp3_source(ecc.orbit, sp3, "G05", ep(vd, 0), ep(vd, 12), 900.0, 1000.0)
    first = int(np.argmax(crossed.report.errors_m > 1000.0))
    assert crossed.report.threshold_horizon.hour * 4 + crossed.report.threshold_horizon.minute // 15 == first


def test_fit_from_samples_and_evaluation(vd, ecc, sp3):
    samples = [(ep(vd, k // 4, 15 * (k % 4)), *row) for k, row in enumerate(_g05_rows(sp3, 25))]
    o = vd.reduced_orbit_fit(samples, vd.TimeScale.GPST, vd.ReducedOrbitModel.ECCENTRIC_SECULAR)
    assert o.rms_m == pytest.approx(ecc.orbit.rms_m, rel=1e-9)
    truth = np.array(samples[3][1:])
    p = o.position(samples[3][0], vd.ReducedOrbitFrame.ECEF)
    assert p.shape == (3,) and np.linalg.norm(p - truth) < 400.0
    pos, vel = o.position_velocity(samples[3][0], vd.ReducedOrbitFrame.ECEF)
    np.testing.assert_array_equal(pos, p)
    # An Earth-fixed GPS velocity is a few km/s.
    assert 1000.0 < np.linalg.norm(vel) < 4000.0
    gcrs = o.position(samples[3][0], vd.ReducedOrbitFrame.GCRS)
    assert abs(np.linalg.norm(gcrs) - np.linalg.norm(p)) < 1e-3
    empty = o.drift([], 1.0)
    assert (empty.errors_m.shape, empty.max_m, empty.rms_m, empty.threshold_horizon) == ((0,), 0.0, 0.0, None)


def test_whole_day_and_across_midnight(vd, sp3, fixtures_dir):
    ecc = vd.ReducedOrbitModel.ECCENTRIC_SECULAR
    day = [(ep(vd, k // 4, 15 * (k % 4)), *row) for k, row in enumerate(_g05_rows(sp3, 96))]
    o = vd.reduced_orbit_fit(day, vd.TimeScale.GPST, ecc)
    assert o.rms_m == pytest.approx(276.5, abs=1.0)
    assert o.max_m == pytest.approx(431.9, abs=2.0)
    # 18:00 to 06:00 the next day, from two daily products: the calendar
    # rolls over and the elapsed times stay uniform.
    nxt = vd.load_sp3(fixtures_dir / "sp3" / "igs15905.sp3")
    span = day[72:] + [(ep(vd, k // 4, 15 * (k % 4), day=2), *row) for k, row in enumerate(_g05_rows(nxt, 25))]
    across = vd.reduced_orbit_fit(span, vd.TimeScale.GPST, ecc)
    assert (across.epoch.day, across.epoch.hour, across.n_samples) == (1, 18, 49)
    assert across.rms_m < 500.0
    p = across.position(ep(vd, 3, day=2), vd.ReducedOrbitFrame.ECEF)
    assert np.linalg.norm(p - np.array(span[36][1:])) < 1000.0


def _g05_rows(sp3, n):
    rows = [tuple(float(c) for c in x.position_ecef_m) for x in sp3.precise_ephemeris_samples() if x.satellite == "G05"]
    return rows[:n]


def test_piecewise_six_hour_tiles(vd, sp3):
    samples = [(ep(vd, k // 4, 15 * (k % 4)), *row) for k, row in enumerate(_g05_rows(sp3, 96))]
    pw = vd.reduced_orbit_fit_piecewise(
        samples, vd.TimeScale.GPST, vd.ReducedOrbitModel.ECCENTRIC_SECULAR, ep(vd, 0), ep(vd, 23, 45), 21600
    )
    assert pw.n_segments == 4 and pw.segment_s == 21600
    assert [s.orbit.n_samples for s in pw.segments] == [25, 25, 25, 24]
    assert max(s.orbit.max_m for s in pw.segments) == pytest.approx(331.5, abs=2.0)
    assert repr(pw) == "PiecewiseOrbit(model=EccentricSecular, n_segments=4, segment_s=21600)"
    assert pw.segments[1].orbit.scale == vd.TimeScale.GPST
    assert pw.select_segment(ep(vd, 6)).t0.hour == 6
    assert pw.select_segment(ep(vd, 23, 45)).t0.hour == 18
    np.testing.assert_array_equal(
        pw.position(ep(vd, 7), vd.ReducedOrbitFrame.GCRS),
        pw.segments[1].orbit.position(ep(vd, 7), vd.ReducedOrbitFrame.GCRS),
    )
    d = pw.drift(samples, 1e9)
    assert d.errors_m.shape == (96,) and d.max_m < 340.0
    with pytest.raises(vd.SolveError, match="query epoch is outside the piecewise model coverage"):
        pw.position(ep(vd, 23, 50), vd.ReducedOrbitFrame.GCRS)
    with pytest.raises(vd.SolveError, match="piecewise fit needs at least 1 samples, got 0"):
        pw.drift([(ep(vd, 0, day=5), 1.0, 2.0, 3.0)], 1.0)
    with pytest.raises(vd.SolveError, match="piecewise segment length is missing"):
        vd.reduced_orbit_fit_piecewise(
            samples, vd.TimeScale.GPST, vd.ReducedOrbitModel.CIRCULAR_SECULAR, ep(vd, 0), ep(vd, 1), 0
        )
    with pytest.raises(TypeError, match="segment_s"):
        vd.reduced_orbit_fit_piecewise(
            samples, vd.TimeScale.GPST, vd.ReducedOrbitModel.CIRCULAR_SECULAR, ep(vd, 0), ep(vd, 1), 3600.0
        )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd, sp3, o: vd.reduced_orbit_fit([], vd.TimeScale.GPST, vd.ReducedOrbitModel.CIRCULAR_SECULAR),
         "only 0 samples; need at least 4"),
        (lambda vd, sp3, o: vd.reduced_orbit_fit_sp3_source(
            sp3, "G05", ep(vd, 0), ep(vd, 1), 0.0, vd.ReducedOrbitModel.CIRCULAR_SECULAR),
         "invalid reduced-orbit source cadence"),
        (lambda vd, sp3, o: vd.reduced_orbit_fit_sp3_source(
            sp3, "G05", ep(vd, 1), ep(vd, 1), 60.0, vd.ReducedOrbitModel.CIRCULAR_SECULAR),
         "invalid reduced-orbit source window"),
        (lambda vd, sp3, o: vd.reduced_orbit_fit_sp3_source(
            sp3, "G05", vd.CalendarEpoch(1900, 1, 1, 0, 0, 0), vd.CalendarEpoch(2100, 1, 1, 0, 0, 0), 1e-3,
            vd.ReducedOrbitModel.CIRCULAR_SECULAR),
         "invalid reduced-orbit source window"),
        (lambda vd, sp3, o: vd.reduced_orbit_drift_sp3_source(o, sp3, "G05", ep(vd, 0, day=5), ep(vd, 1, day=5), 900.0, 1.0),
         "only 0 source samples; need at least 1"),
        # A date that does not exist is refused when the epoch is built; a
        # time of day that does not, when it is used.
        (lambda vd, sp3, o: o.position(vd.CalendarEpoch(2010, 12, 1, 25, 0, 0), vd.ReducedOrbitFrame.GCRS),
         "invalid reduced-orbit input epoch: invalid calendar epoch"),
        (lambda vd, sp3, o: o.position(vd.CalendarEpoch(2031, 1, 1, 0, 0, 0), vd.ReducedOrbitFrame.ECEF),
         "reduced orbit reads UT1 outside the table: instant follows the UT1 table coverage"),
        (lambda vd, sp3, o: o.drift([], float("nan")), "invalid reduced-orbit input threshold_m: must be finite"),
        # A leap-second label is refused in GPS time.
        (lambda vd, sp3, o: o.position(vd.CalendarEpoch(2016, 12, 31, 23, 59, 60.5), vd.ReducedOrbitFrame.GCRS),
         "invalid calendar epoch"),
    ],
)
def test_refusals_raise_solve_error(vd, sp3, ecc, call, message):
    with pytest.raises(vd.SolveError, match=message) as info:
        call(vd, sp3, ecc.orbit)
    assert info.value.detail is None


def test_gcrs_evaluation_after_the_ut1_table(vd, ecc):
    late = vd.CalendarEpoch(2031, 1, 1, 0, 0, 0)
    assert np.all(np.isfinite(ecc.orbit.position(late, vd.ReducedOrbitFrame.GCRS)))


def test_bad_satellite_token(vd, sp3):
    with pytest.raises(ValueError, match='invalid satellite token "X05": '):
        vd.reduced_orbit_fit_sp3_source(sp3, "X05", ep(vd, 0), ep(vd, 1), 60.0, vd.ReducedOrbitModel.CIRCULAR_SECULAR)


def test_calendar_epoch(vd):
    e = vd.CalendarEpoch(2024, 1, 1, 0, 0, 30.0)
    assert repr(e) == "CalendarEpoch(year=2024, month=1, day=1, hour=0, minute=0, second=30)"
    assert repr(vd.CalendarEpoch(2024, 1, 1, 0, 0, 59.25)).endswith("second=59.25)")
    # The date is judged when built, the time of day later, by the core.
    assert vd.CalendarEpoch(2024, 12, 1, -1, 0, 0.0).hour == -1
    with pytest.raises(ValueError, match="^civil datetime is not a valid civil date: 2024-13-00$"):
        vd.CalendarEpoch(2024, 13, 0, 0, 0, 0.0)
    assert e != vd.CalendarEpoch(2024, 1, 1, 0, 0, 30.0) and e == e
    for bad in (float("nan"), float("inf"), -float("inf")):
        with pytest.raises(ValueError, match=r"CalendarEpoch second must be finite \(not NaN or infinite\)"):
            vd.CalendarEpoch(2024, 1, 1, 0, 0, bad)
    with pytest.raises(TypeError, match="year"):
        vd.CalendarEpoch(2024.0, 1, 1, 0, 0, 0.0)
    with pytest.raises(OverflowError):
        vd.CalendarEpoch(2**40, 1, 1, 0, 0, 0.0)


def test_enumerations(vd):
    M, F = vd.ReducedOrbitModel, vd.ReducedOrbitFrame
    assert int(F.ECEF) == 1 and F.GCRS == 0
    assert M.ECCENTRIC_SECULAR != M.CIRCULAR_SECULAR
    assert repr(M.CIRCULAR_SECULAR) == "ReducedOrbitModel.CIRCULAR_SECULAR"
    with pytest.raises(TypeError):
        M.CIRCULAR_SECULAR < M.ECCENTRIC_SECULAR
    with pytest.raises(TypeError):
        hash(F.GCRS)


@pytest.mark.parametrize(
    "make_args, exc, name",
    [
        (lambda vd, e: (e, 1), TypeError, "frame"),
        (lambda vd, e: ((2010, 7, 1, 0, 0, 0.0), vd.ReducedOrbitFrame.GCRS), TypeError, "epoch"),
    ],
)
def test_evaluation_argument_errors(vd, ecc, make_args, exc, name):
    with pytest.raises(exc, match=name):
        ecc.orbit.position(*make_args(vd, ep(vd, 1)))


@pytest.mark.parametrize(
    "truth, exc",
    [
        ("abc", TypeError),
        ([[None, 1.0, 2.0, 3.0]], TypeError),
        ([(None, 1.0, 2.0, 3.0)], TypeError),
        ([("E", 1.0, 2.0)], ValueError),
    ],
)
def test_truth_argument_errors(vd, ecc, truth, exc):
    with pytest.raises(exc):
        ecc.orbit.drift(truth, 1.0)


def test_no_constructors(vd):
    for name in ("ReducedOrbit", "PiecewiseOrbit", "DriftReport", "ReducedOrbitSourceFit", "PiecewiseSegment"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
