"""Fleet SGP4 operations against ``sgp4`` and ``skyfield``.

- ``propagate_batch`` of the 93 sets of TLE_GNSS_20121101.txt over 1,440
  one-minute epochs, serial and on the worker pool, against
  ``SatrecArray.sgp4``. Goals: serial at most 1.1x, parallel at most 0.3x.
- ``look_angles_batch`` of the 32 GPS sets over the same grid from
  35 N, 139 E, parallel and serial, against skyfield's vectorised
  ``altaz`` per satellite. Goal: parallel at most 0.5x.
- ``Constellation.passes`` of the 32 GPS sets over 2012-11-01 (10-degree
  mask, default step and tolerance) against ``EarthSatellite.find_events``
  for each. Goal: at most 2.5x. Printed beside it: the share of the pass
  search spent in SGP4 (the fleet's TEME arcs over the search's 30-s grid)
  and in the frame rotations (the parallel look-angle batch over that grid
  less its SGP4 part, run serially); the rest is refinement.
- ``Constellation.visible`` and ``visible_from_satellites`` of the 93 sets
  at one instant against skyfield's ``altaz`` per satellite. Goal: at most
  0.3 ms.

Best of five runs each. The fixtures are looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""


import numpy as np

from timing import FIXTURES_DIR, best_of

REPEATS = 5
STATION = (35.0, 139.0, 0.0)
NOV01_2012 = 1_351_728_000_000_000
DAY_US = 86_400_000_000


def _fixtures():
    return FIXTURES_DIR


def _sets(gps_only=False):
    lines = (_fixtures() / "tle" / "TLE_GNSS_20121101.txt").read_text().splitlines()
    out = []
    for i in range(1, len(lines) - 1):
        if lines[i].startswith("1 ") and lines[i + 1].startswith("2 "):
            if not gps_only or lines[i - 1].startswith("G"):
                out.append((lines[i][:69], lines[i + 1][:69]))
    return out


def _row(label, ours, theirs):
    print(f"{label:<34}{ours * 1e3:>10.2f}{theirs * 1e3:>12.2f}{ours / theirs:>8.2f}x")


def _propagate(vd):
    from sgp4.api import SatrecArray, Satrec

    sets = _sets()
    epochs = NOV01_2012 + np.arange(1440, dtype=np.int64) * 60_000_000
    jd = 2440587.5 + (epochs // 86_400_000_000).astype(np.float64)
    fr = (epochs % 86_400_000_000).astype(np.float64) / 86_400e6
    array = SatrecArray([Satrec.twoline2rv(a, b) for a, b in sets])
    theirs = best_of(lambda: array.sgp4(jd, fr), REPEATS)
    serial = best_of(lambda: vd.propagate_batch(sets, epochs, parallel=False), REPEATS)
    parallel = best_of(lambda: vd.propagate_batch(sets, epochs), REPEATS)
    print(f"{'':<34}{'ours ms':>10}{'peer ms':>12}{'ratio':>9}")
    _row(f"propagate_batch {len(sets)}x1440 serial", serial, theirs)
    _row(f"propagate_batch {len(sets)}x1440 pool", parallel, theirs)


def _look_angles(vd, sf):
    ts = sf.load.timescale(builtin=True)
    topos = sf.wgs84.latlon(STATION[0], STATION[1], elevation_m=STATION[2])
    sets = _sets(gps_only=True)
    epochs = NOV01_2012 + np.arange(1440, dtype=np.int64) * 60_000_000
    times = ts.utc(2012, 11, 1, 0, np.arange(1440))
    sats = [sf.EarthSatellite(a, b, "", ts) for a, b in sets]
    station = vd.GroundStation(*STATION)
    theirs = best_of(lambda: [(s - topos).at(times).altaz() for s in sats], REPEATS)
    # A fresh Time array per run: skyfield then computes the frame matrices
    # once for the 32 satellites instead of reusing the first run's.
    fresh = best_of(lambda: [(s - topos).at(t).altaz() for t in [ts.utc(2012, 11, 1, 0, np.arange(1440))]
                             for s in sats], REPEATS)
    parallel = best_of(lambda: vd.look_angles_batch(sets, station, epochs), REPEATS)
    serial = best_of(lambda: vd.look_angles_batch(sets, station, epochs, parallel=False), REPEATS)
    _row(f"look_angles_batch {len(sets)}x1440 pool", parallel, theirs)
    _row(f"look_angles_batch {len(sets)}x1440 serial", serial, theirs)
    _row("  against a fresh skyfield Time", serial, fresh)


def _passes(vd, sf):
    ts = sf.load.timescale(builtin=True)
    topos = sf.wgs84.latlon(STATION[0], STATION[1], elevation_m=STATION[2])
    sets = _sets(gps_only=True)
    fleet = vd.Constellation([vd.Tle(a, b) for a, b in sets])
    station = vd.GroundStation(*STATION)
    sats = [sf.EarthSatellite(a, b, "", ts) for a, b in sets]
    t0, t1 = ts.utc(2012, 11, 1), ts.utc(2012, 11, 2)
    theirs = best_of(lambda: [s.find_events(topos, t0, t1, altitude_degrees=10.0) for s in sats], REPEATS)
    ours = best_of(lambda: fleet.passes(station, NOV01_2012, NOV01_2012 + DAY_US, elevation_mask_deg=10.0), REPEATS)
    _row(f"Constellation.passes {len(sets)} sats/day", ours, theirs)
    grid = NOV01_2012 + np.arange(2881, dtype=np.int64) * 30_000_000
    sgp4 = best_of(lambda: fleet.propagate(grid), REPEATS)
    angles = best_of(lambda: vd.look_angles_batch(sets, station, grid, parallel=False), REPEATS)
    print(f"  shares: SGP4 {sgp4 / ours:.0%}, rotations and topocentric {max(angles - sgp4, 0) / ours:.0%}, "
          f"refinement and the rest {max(1 - angles / ours, 0):.0%}")


def _visible(vd, sf):
    ts = sf.load.timescale(builtin=True)
    topos = sf.wgs84.latlon(STATION[0], STATION[1], elevation_m=STATION[2])
    sets = _sets()
    tles = [vd.Tle(a, b) for a, b in sets]
    ids = [f"S{i}" for i in range(len(tles))]
    fleet = vd.Constellation(tles)
    station = vd.GroundStation(*STATION)
    t_us = NOV01_2012 + 6 * 3_600_000_000
    sats = [sf.EarthSatellite(a, b, "", ts) for a, b in sets]
    t = ts.utc(2012, 11, 1, 6)
    theirs = best_of(lambda: [(s - topos).at(t).altaz() for s in sats], REPEATS)
    ours = best_of(lambda: fleet.visible(station, t_us), REPEATS)
    free = best_of(lambda: vd.visible_from_satellites(tles, ids, station, t_us), REPEATS)
    _row(f"Constellation.visible {len(sets)} sats", ours, theirs)
    _row(f"visible_from_satellites {len(sets)}", free, theirs)


def main():
    from veldrian import _veldrian as vd

    try:
        import sgp4.api  # noqa: F401
        import skyfield.api as sf
    except ImportError:
        print("bench_fleets: sgp4 or skyfield is not installed, skipped")
        return
    _propagate(vd)
    _look_angles(vd, sf)
    _passes(vd, sf)
    _visible(vd, sf)
    print("goals: propagate_batch serial <= 1.1x, pool <= 0.3x; look_angles_batch pool <= 0.5x;"
          " passes <= 2.5x; visible <= 0.3 ms")


if __name__ == "__main__":
    main()
