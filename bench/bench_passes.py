"""Pass search, look angles and coverage grids against ``skyfield``.

- ``Tle.find_passes`` over one UTC day (mask 10 degrees, microsecond
  tolerance) for the GPS set 19802 of tle_nav.txt (2012-10-31, 30-s step)
  and the low set 06251 of the verification file (2006-06-26, step 3600 s
  capped to the period) against ``EarthSatellite.find_events`` on the same
  day. Goals: at most 60 ms (19802) and 120 ms (06251); every sample here is
  one full IAU 2006/2000A frame evaluation, refined crossings to the
  microsecond, so these are expected to stay well above skyfield's time.
- One elevation sample: ``look_angles`` over 1,440 epochs per epoch against
  skyfield's vectorised ``altaz`` on a reused Time array (whose frame
  matrices it keeps after the first run), on a fresh Time array per run,
  and its single-instant call. Goal: at most 20 us.
- ``coverage_look_angles`` of tle_nav.txt's sets by 50 stations at one
  instant against skyfield's single-instant ``altaz`` per pair. Goal: at
  most 10 ms.
- The native ``veldrian_bench_passes`` prints ``look_angle_batch_parallel``
  (and the serial form) over the sets x 1,440 epochs. Goal: at most 80 ms.

Best of five runs each. The fixtures are looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""

import subprocess

import numpy as np

from timing import FIXTURES_DIR, best_of, native_program

REPEATS = 5
STATION = (37.4269, -122.1733, 30.0)
DAY_US = 86_400_000_000


def _fixtures():
    return FIXTURES_DIR


def _pairs(file, catalog=""):
    lines = (_fixtures() / "tle" / file).read_text().splitlines()
    return [(a[:69], b[:69]) for a, b in zip(lines, lines[1:]) if a.startswith("1 " + catalog) and b.startswith("2 ")]


def _stations(n=50):
    return [(-60.0 + 120.0 * (k % 10) / 9.0, -170.0 + 340.0 * (k // 10) / 4.0, 100.0) for k in range(n)]


def _passes(vd, sf):
    ts = sf.load.timescale(builtin=True)
    topos = sf.wgs84.latlon(STATION[0], STATION[1], elevation_m=STATION[2])
    station = vd.GroundStation(*STATION)
    cases = [("19802", "tle_nav.txt", (2012, 10, 31), 30.0), ("06251", "SGP4-VER.TLE", (2006, 6, 26), 3600.0)]
    print(f"{'find_passes one day':<24}{'ours ms':>10}{'skyfield ms':>13}{'ratio':>8}{'passes':>8}")
    for catalog, file, day, step in cases:
        line1, line2 = _pairs(file, catalog)[0]
        tle = vd.Tle(line1, line2)
        sat = sf.EarthSatellite(line1, line2, catalog, ts)
        start_us = int(ts.utc(*day).utc_datetime().timestamp()) * 1_000_000
        t0, t1 = ts.utc(*day), ts.utc(day[0], day[1], day[2] + 1)
        found = []
        ours = best_of(lambda: found.append(tle.find_passes(station, start_us, start_us + DAY_US,
                                                            elevation_mask_deg=10.0, step_seconds=step,
                                                            time_tolerance_s=1e-6)), REPEATS)
        theirs = best_of(lambda: sat.find_events(topos, t0, t1, altitude_degrees=10.0), REPEATS)
        print(f"{catalog:<24}{ours * 1e3:>10.1f}{theirs * 1e3:>13.1f}{theirs / ours:>8.3f}{len(found[-1]):>8}")
    print("  (find_events takes the TEME-to-topocentric chain as identity and Earth rotation 0, samples every 0.05"
          " orbit and stops at 0.5 s; here every sample runs the full frame chain at its instant)")


def _samples(vd, sf):
    ts = sf.load.timescale(builtin=True)
    topos = sf.wgs84.latlon(STATION[0], STATION[1], elevation_m=STATION[2])
    line1, line2 = _pairs("tle_nav.txt", "19802")[0]
    tle = vd.Tle(line1, line2)
    sat = sf.EarthSatellite(line1, line2, "19802", ts)
    start_us = 1_351_641_600_000_000
    epochs = start_us + np.arange(1440, dtype=np.int64) * 60_000_000
    times = ts.utc(2012, 10, 31, 0, np.arange(1440))
    station = vd.GroundStation(*STATION)
    ours = best_of(lambda: tle.look_angles(station, epochs), REPEATS) / 1440
    # A reused Time keeps the Earth-orientation matrices skyfield computed on
    # its first run, so the best of its runs does no frame work at all; a
    # fresh Time per run pays them, as every call here does.
    cached = best_of(lambda: (sat - topos).at(times).altaz(), REPEATS) / 1440
    fresh = best_of(lambda: (sat - topos).at(ts.utc(2012, 10, 31, 0, np.arange(1440))).altaz(), REPEATS) / 1440
    single = best_of(lambda: (sat - topos).at(ts.utc(2012, 10, 31, 4)).altaz(), REPEATS)
    print(f"{'elevation sample':<24}{'ours us':>10}{'sf cached':>11}{'ratio':>8}{'sf fresh':>10}{'ratio':>8}"
          f"{'sf one us':>11}")
    print(f"{'1440 epochs':<24}{ours * 1e6:>10.2f}{cached * 1e6:>11.2f}{cached / ours:>8.3f}{fresh * 1e6:>10.2f}"
          f"{fresh / ours:>8.2f}{single * 1e6:>11.1f}")


def _coverage(vd, sf):
    ts = sf.load.timescale(builtin=True)
    pairs = _pairs("tle_nav.txt")
    tles = [vd.Tle(a, b) for a, b in pairs]
    stations = [vd.GroundStation(*s) for s in _stations()]
    epoch_us = 1_351_641_600_000_000 + 4 * 3_600_000_000
    ours = best_of(lambda: vd.coverage_look_angles(tles, stations, epoch_us), REPEATS)
    sats = [sf.EarthSatellite(a, b, "", ts) for a, b in pairs[:5]]
    topos = [sf.wgs84.latlon(*s[:2], elevation_m=s[2]) for s in _stations()[:5]]
    t = ts.utc(2012, 10, 31, 4)
    per_pair = best_of(lambda: [(s - o).at(t).altaz() for s in sats for o in topos], REPEATS) / 25
    theirs = per_pair * len(tles) * len(stations)
    print(f"{'coverage grid':<24}{'ours ms':>10}{'skyfield ms':>13}{'ratio':>8}")
    print(f"{f'{len(tles)} x {len(stations)}':<24}{ours * 1e3:>10.2f}{theirs * 1e3:>13.1f}{theirs / ours:>8.1f}")


def _native():
    program = native_program("passes")
    if not program.exists():
        print(f"bench_passes: {program} not built, skipped")
        return
    done = subprocess.run([str(program), str(_fixtures() / "tle" / "tle_nav.txt"), str(REPEATS)], check=True,
                          capture_output=True, text=True)
    batch, profile = done.stdout.strip().splitlines()
    print("core:", batch)
    steps = {k: float(v) for k, v in (pair.split("=", 1) for pair in profile.split())}
    sample = steps.pop("sample_us")
    print(f"{'one elevation sample':<40}{'us':>8}{'share':>8}   (one satellite, 1,440 instants, native)")
    print(f"{'  whole sample':<40}{sample:>8.2f}{1.0:>8.0%}")
    names = {
        "sgp4_us": "  SGP4 state",
        "scales_us": "  time scales of the instant",
        "rotations_us": "  TEME-to-ITRS rotations, of which:",
        "nutation_series_us": "    IAU 2000A nutation series",
        "equinox_terms_us": "    equation-of-equinoxes terms",
        "topocentric_us": "  topocentric angles",
    }
    for key, label in names.items():
        print(f"{label:<40}{steps[key]:>8.2f}{steps[key] / sample:>8.0%}")


def main():
    from veldrian import _veldrian as vd

    try:
        import skyfield.api as sf
    except ImportError:
        print("bench_passes: skyfield is not installed, skipped")
        return
    _passes(vd, sf)
    _samples(vd, sf)
    _coverage(vd, sf)
    _native()
    print("goals: find_passes <= 60 ms (19802) and <= 120 ms (06251); sample <= 20 us; coverage <= 10 ms;"
          " parallel look-angle batch <= 80 ms")


if __name__ == "__main__":
    main()
