"""Station tides against pysolid and pyhardisp.

From Python, Python overhead included on both sides:

- ``solid_earth_tide`` with given Sun and Moon, per call, against pysolid's
  ``solid_grid`` on a single point (which computes its own Sun and Moon);
  goal: no slower (ratio >= 1).
- Ocean loading over one day of 30 s epochs (2,880) through
  ``station_displacement_ecef_m_batch`` (solid-earth tide off) against
  pyhardisp's ``compute_ocean_loading`` over the same epochs; goal: at least
  10 times faster. pyhardisp expands 342 constituents from the 11 given, so
  this is a floor, not a like-for-like model.
- The batch's time per epoch with every effect on (Sun and Moon, solid-earth
  tide, pole tide, ocean loading), printed beside pysolid's per-point time.

- The whole BLQ table ../shared/fixtures/blq/oceanload (under
  VELDRIAN_FIXTURES, default ../shared/fixtures) read from its path by
  ``parse_ocean_loading_blq_blocks`` against gnssanalysis's ``read_blq``;
  goal: at least 10 times faster. Writing the blocks back is timed against
  our own reading; goal: no slower (ratio >= 1).

The ratio is their time over ours.
"""

import timeit

import numpy as np

from timing import FIXTURES_DIR

STATION = np.array([4075578.385, 931852.890, 4801570.154])
SUN = np.array([137859926952.015, 54228127881.4350, 23509422341.6960])
MOON = np.array([-179996231.920342, -312468450.131567, -169288918.592160])
LAT_DEG, LON_DEG = 49.14, 12.88
# A plausible mid-latitude coefficient set: metres and degrees, BLQ order.
AMP = [
    [0.00950, 0.00318, 0.00200, 0.00087, 0.00254, 0.00169, 0.00082, 0.00030, 0.00063, 0.00034, 0.00030],
    [0.00160, 0.00060, 0.00034, 0.00017, 0.00071, 0.00036, 0.00023, 0.00006, 0.00008, 0.00005, 0.00004],
    [0.00303, 0.00090, 0.00063, 0.00025, 0.00062, 0.00047, 0.00021, 0.00009, 0.00012, 0.00007, 0.00005],
]
PHASE = [
    [-66.3, -40.6, -80.2, -41.0, -55.1, -95.0, -56.3, -115.3, -166.7, -177.4, -178.8],
    [105.7, 144.2, 89.0, 143.0, 77.9, 31.0, 75.6, 2.3, 59.6, 98.2, 68.8],
    [107.5, 140.4, 93.9, 140.2, -58.6, -100.4, -59.8, -127.3, -4.3, 0.8, -7.1],
]


def _calls_for(func, budget_s):
    func()
    once = max(timeit.timeit(func, number=1), 1e-7)
    return max(1, int(budget_s / once / 7))


def _paired(ours, theirs, budget_s=0.3, rounds=7):
    """Best time per call of each, measured in alternation."""
    n_ours = _calls_for(ours, budget_s)
    n_theirs = _calls_for(theirs, budget_s)
    a = b = float("inf")
    for _ in range(rounds):
        a = min(a, timeit.timeit(ours, number=n_ours) / n_ours)
        b = min(b, timeit.timeit(theirs, number=n_theirs) / n_theirs)
    return a, b


def _row(name, ours, theirs, goal):
    ratio = theirs / ours
    verdict = "ok" if ratio >= goal else "BELOW GOAL"
    print(f"{name:<30}{ours * 1e6:>14.2f}{theirs * 1e6:>14.2f}{ratio:>9.1f}  (goal >= {goal:g}: {verdict})")


def main():
    from veldrian import _veldrian as vd

    try:
        import pysolid.solid as solid
        from pyhardisp import HardispComputer
    except ImportError as exc:
        print(f"bench_tides: tide rows skipped ({exc})")
        blq_rows(vd)
        return

    print("tides (microseconds)            veldrian          peer    ratio")

    def ours_solid():
        vd.solid_earth_tide(STATION, 2009, 4, 13, 0.0, SUN, MOON)

    def theirs_solid():
        solid.solid_grid(2009, 4, 13, 0, 0, 0, LAT_DEG, 0.1, 1, LON_DEG, 0.1, 1)

    a, b = _paired(ours_solid, theirs_solid)
    _row("solid_earth_tide / solid_grid", a, b, 1)
    pysolid_point = b

    position = vd.StationDisplacementPosition.from_ecef_m(list(STATION))
    E = vd.StationDisplacementEpoch
    epochs = [E.from_utc(2020, 6, 1, (k * 30) // 3600, (k * 30) % 3600 // 60, float(k * 30 % 60)) for k in range(2880)]
    ocean = vd.OceanLoadingBlq(AMP, PHASE)
    ocean_only = vd.StationDisplacementOptions(solid_earth_tide=False, ocean_loading=ocean)

    hardisp = HardispComputer()
    hardisp.read_blq_format(AMP, PHASE)

    def ours_ocean():
        vd.station_displacement_ecef_m_batch(position, epochs, ocean_only)

    def theirs_ocean():
        hardisp.compute_ocean_loading(2020, 6, 1, 0, 0, 0, num_epochs=2880, sample_interval=30.0)

    a, b = _paired(ours_ocean, theirs_ocean, budget_s=1.0, rounds=5)
    _row("ocean day batch / hardisp", a, b, 10)

    with_pole = [e.with_polar_motion_arcsec(0.15, 0.35) for e in epochs]
    everything = vd.StationDisplacementOptions(pole_tide=True, ocean_loading=ocean)
    n = 3
    best = min(timeit.repeat(lambda: vd.station_displacement_ecef_m_batch(position, with_pole, everything),
                             number=1, repeat=n))
    per_epoch = best / len(with_pole)
    print(f"{'batch, all effects, per epoch':<30}{per_epoch * 1e6:>14.2f}{pysolid_point * 1e6:>14.2f}"
          f"{pysolid_point / per_epoch:>9.1f}  (pysolid one point, for reference)")

    blq_rows(vd)


def blq_rows(vd):
    try:
        from gnssanalysis.gn_io import blq
    except ImportError as exc:
        print(f"bench_tides BLQ: skipped ({exc})")
        return
    path = FIXTURES_DIR / "blq" / "oceanload"

    def ours_read():
        return vd.parse_ocean_loading_blq_blocks(path.read_text())

    def theirs_read():
        blq.read_blq(str(path))

    a, b = _paired(ours_read, theirs_read, budget_s=1.0, rounds=5)
    _row("BLQ table read / read_blq", a, b, 10)
    blocks = ours_read()
    write, read = _paired(lambda: vd.write_ocean_loading_blq_blocks(blocks), ours_read, budget_s=1.0, rounds=5)
    _row("BLQ table write / our read", write, read, 1)


if __name__ == "__main__":
    main()
