"""Broadcast orbits and clocks against the precise orbit of the same day:
statistics, missing epochs, the window form and the refusals."""

import numpy as np
import pytest

T0 = 331214400.0  # 2010-07-01 00:00 GPS time
JD0 = (2455378.5, 0.0)  # the same instant as a split Julian date
EPOCHS = [T0 + 900.0 * k for k in range(96)]


@pytest.fixture(scope="module")
def eph(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n")


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


def test_day_of_gps_orbits_and_clocks(vd, eph, sp3):
    sats = [f"G{n:02d}" for n in range(2, 33)]
    report = vd.broadcast_comparison(eph, sp3, sats, EPOCHS, 900.0)
    assert repr(report) == f"BroadcastCompareReport(satellites=31, overall_count={report.overall.count})"
    assert [s for s, _ in report.per_satellite] == sats
    o = report.overall
    assert o.count > 0.9 * 31 * 96
    assert o.orbit_3d_rms_m < 3.0 and o.orbit_3d_max_m < 8.0
    assert o.radial_rms_m < o.orbit_3d_rms_m and o.cross_rms_m < o.orbit_3d_rms_m
    assert o.orbit_3d_rms_m**2 == pytest.approx(o.radial_rms_m**2 + o.along_rms_m**2 + o.cross_rms_m**2)
    assert o.clock_rms_m is not None and o.clock_datum_removed_rms_m < o.clock_rms_m
    assert sum(s.count for _, s in report.per_satellite) == o.count
    assert sum(n for _, n in report.missing) == 31 * 96 - o.count
    assert repr(o).startswith(f"BroadcastCompareStats(count={o.count}, orbit_3d_rms_m=Some(")


def test_single_difference_is_the_distance_of_the_two_states(vd, eph, sp3):
    t = T0 + 900.0 * 40
    report = vd.broadcast_comparison(eph, sp3, ["G07"], [t], 900.0)
    b = vd.observable_states_at_shared_j2000_s(eph, ["G07"], t).positions_ecef_m[0]
    p = vd.observable_states_at_shared_j2000_s(sp3, ["G07"], t).positions_ecef_m[0]
    # The precise side is queried at a Julian date: its rounding (tens of
    # microseconds) moves the satellite by centimetres.
    assert report.overall.orbit_3d_max_m == pytest.approx(np.linalg.norm(b - p), abs=0.2)
    # With one satellite the clock datum is its own clock difference.
    assert report.overall.clock_datum_removed_max_m == 0.0


def test_g01_healthy_record_is_far_off(vd, eph, sp3):
    report = vd.broadcast_comparison(eph, sp3, ["G01", "G02"], EPOCHS, 900.0)
    (g01, s01), (g02, s02) = report.per_satellite
    assert (g01, g02) == ("G01", "G02")
    assert s01.count > 0 and s01.orbit_3d_rms_m > 10 * s02.orbit_3d_rms_m


def test_missing_is_sorted_by_text(vd, eph, sp3):
    sats = ["G10", "C01", "R01", "E11", "G02", "G10"]
    report = vd.broadcast_comparison(eph, sp3, sats, [T0 - 86400.0, T0 - 43200.0], 900.0)
    assert report.missing == [("C01", 2), ("E11", 2), ("G02", 2), ("G10", 2), ("G10", 2), ("R01", 2)]
    assert report.overall.count == 0 and report.overall.orbit_3d_rms_m is None
    assert len(report.per_satellite) == 6


def test_empty_inputs(vd, eph, sp3):
    report = vd.broadcast_comparison(eph, sp3, [], EPOCHS, 900.0)
    assert repr(report) == "BroadcastCompareReport(satellites=0, overall_count=0)"
    assert report.per_satellite == [] and report.missing == []
    o = report.overall
    assert repr(o) == "BroadcastCompareStats(count=0, orbit_3d_rms_m=None)"
    assert all(getattr(o, n) is None for n in dir(o) if n.endswith("_m"))
    report = vd.broadcast_comparison(eph, sp3, ["G05", "G06"], [], 900.0)
    assert [s.count for _, s in report.per_satellite] == [0, 0] and report.missing == []
    # Every access builds new objects.
    assert report.per_satellite is not report.per_satellite
    report.per_satellite.clear()
    assert len(report.per_satellite) == 2


def test_refusals(vd, eph, sp3):
    with pytest.raises(ValueError, match="^invalid satellite token: X99$"):
        vd.broadcast_comparison(eph, sp3, ["G01", "X99"], EPOCHS, 900.0)
    with pytest.raises(ValueError, match="^invalid input: velocity_half_s not positive$"):
        vd.broadcast_comparison(eph, sp3, ["G01"], EPOCHS, 0.9)
    with pytest.raises(ValueError) as info:
        vd.broadcast_comparison(eph, sp3, ["G01"], [float("nan")], 900.0)
    assert info.value.detail["family"] == "TimeModelError"
    with pytest.raises(TypeError, match="satellites"):
        vd.broadcast_comparison(eph, sp3, "G01", EPOCHS, 900.0)
    with pytest.raises(TypeError, match="broadcast"):
        vd.broadcast_comparison(sp3, sp3, ["G01"], EPOCHS, 900.0)
    with pytest.raises(TypeError, match="sp3"):
        vd.broadcast_comparison(eph, eph, ["G01"], EPOCHS, 900.0)


def window(vd, eph, sp3, t0, t1, step, **kw):
    return vd.broadcast_comparison_window(eph, sp3, ["G05"], t0, t1, JD0[0], (t0 - T0) / 86400.0, step, **kw)


def test_window_epochs_and_snapping(vd, eph, sp3):
    t0 = T0 + 3600.0
    assert window(vd, eph, sp3, t0, t0 + 100.0, 30.0).overall.count == 5
    assert window(vd, eph, sp3, t0, t0 + 90.0, 30.0).overall.count == 4
    empty = window(vd, eph, sp3, t0, t0 - 1.0, 30.0)
    assert empty.overall.count == 0 and empty.missing == []
    # The window and the explicit list agree epoch for epoch.
    listed = vd.broadcast_comparison(eph, sp3, ["G05"], [t0, t0 + 30, t0 + 60, t0 + 90, t0 + 100], 30.0)
    win = window(vd, eph, sp3, t0, t0 + 100.0, 30.0)
    # The same epochs up to the rounding of the two Julian-date forms.
    assert win.overall.orbit_3d_rms_m == pytest.approx(listed.overall.orbit_3d_rms_m, abs=0.2)


@pytest.mark.parametrize(
    "call, satellites, epochs",
    [
        # 1,000 satellites over 21 years at 10 minutes: refused before any epoch is built.
        (lambda vd, b, p, s: vd.broadcast_comparison_window(b, p, s, T0, T0 + 21 * 365 * 86400.0, JD0[0], 0.0, 600.0),
         1000, 1103761),
        (lambda vd, b, p, s: vd.broadcast_comparison(b, p, s, [T0 + 30.0 * k for k in range(10_001)], 30.0),
         1000, 10001),
    ],
    ids=["window", "list"],
)
def test_more_pairs_than_the_limit_are_refused(vd, eph, sp3, call, satellites, epochs):
    with pytest.raises(ValueError) as info:
        call(vd, eph, sp3, ["G%02d" % (k % 32 + 1) for k in range(satellites)])
    assert str(info.value) == (
        f"invalid input: satellites: {satellites} satellites over {epochs} epochs "
        "exceed the limit of 10000000 comparisons"
    )


def test_window_refusals(vd, eph, sp3):
    with pytest.raises(ValueError, match="^invalid input: window.velocity_half_s not positive$"):
        window(vd, eph, sp3, T0, T0 + 100.0, 0.9)
    assert window(vd, eph, sp3, T0, T0 + 1.8, 0.9, velocity_half_s=0.45).overall.count == 3
    with pytest.raises(ValueError, match="^invalid input: window.step_s not positive$"):
        window(vd, eph, sp3, T0, T0 + 100.0, 0.0)
    # A step tiny against the window is counted and refused before anything is built.
    with pytest.raises(ValueError, match="^invalid input: window.step_s out of range$"):
        window(vd, eph, sp3, T0, T0 + 86400.0, 1e-3, velocity_half_s=1.0)
    with pytest.raises(ValueError, match="^invalid input: window.broadcast_window_j2000_s.1 not finite$"):
        window(vd, eph, sp3, T0, float("inf"), 30.0)
    with pytest.raises(ValueError) as info:
        vd.broadcast_comparison_window(eph, sp3, ["G05"], T0, T0 + 60, JD0[0], 1.5, 30.0)
    assert info.value.detail["family"] == "TimeModelError"
