"""GCRS to ITRS rotation and ECEF to geodetic conversion.

Three figures, best of several runs each:

* one epoch: ``gcrs_to_itrs`` of one position (epoch resolution, the full
  IAU 2006/2000A series and the rotation) against ``erfa.c2t06a`` called once
  from Python with its dates ready; goal: no slower (ratio >= 1);
* 10,000 epochs in one call, per epoch, against a Python loop of
  ``erfa.c2t06a`` plus the matrix-vector product; goal: ratio >= 10;
* ``ecef_to_geodetic`` over 1,000,000 points; goal: >= 5 M points/s.

The batch runs on the shared worker pool; the geodetic conversion runs on
the calling thread only.
"""

import time

import numpy as np
from timing import size

REPEATS = size(5, 1)
BATCH = size(10_000, 100)
POINTS = size(1_000_000, 1_000)


def _best(fn, repeats=REPEATS, number=1):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        best = min(best, (time.perf_counter() - start) / number)
    return best


def main():
    from veldrian import _veldrian as vd

    try:
        import erfa
    except ImportError:
        erfa = None

    start = np.datetime64("2000-01-01T00:00:00", "us").astype(np.int64)
    stop = np.datetime64("2025-01-01T00:00:00", "us").astype(np.int64)
    stamps = np.linspace(start, stop, BATCH).astype(np.int64)
    rng = np.random.default_rng(11)
    positions = rng.uniform(-42_000.0, 42_000.0, size=(BATCH, 3))

    one_pos = positions[:1].copy()
    one_epoch = stamps[:1].copy()
    ours_one = _best(lambda: vd.gcrs_to_itrs(one_pos, one_epoch), number=200)
    ours_batch = _best(lambda: vd.gcrs_to_itrs(positions, stamps)) / BATCH

    print(f"{'figure':<34}{'ours':>12}{'erfa':>12}{'ratio':>8}{'goal':>8}")
    if erfa is not None:
        dates = []
        for u in stamps:
            inst = vd.Instant.from_unix_micros(int(u))
            ut1, tt = inst.ut1_jd_split, inst.tt_jd_split
            dates.append((tt.whole, tt.fraction, ut1.whole, ut1.fraction))
        d0 = dates[0]
        erfa_one = _best(lambda: erfa.c2t06a(d0[0], d0[1], d0[2], d0[3], 0.0, 0.0), number=200)

        def loop():
            for (tta, ttb, uta, utb), r in zip(dates, positions):
                erfa.c2t06a(tta, ttb, uta, utb, 0.0, 0.0) @ r

        erfa_batch = _best(loop, repeats=2) / BATCH
        print(f"{'gcrs_to_itrs, one epoch (us)':<34}{ours_one * 1e6:>12.2f}{erfa_one * 1e6:>12.2f}"
              f"{erfa_one / ours_one:>8.1f}{'>= 1':>8}")
        print(f"{'gcrs_to_itrs, per epoch of 10k (us)':<34}{ours_batch * 1e6:>12.2f}{erfa_batch * 1e6:>12.2f}"
              f"{erfa_batch / ours_batch:>8.1f}{'>= 10':>8}")
    else:
        print("bench_frames: pyerfa not installed, ERFA references skipped")
        print(f"{'gcrs_to_itrs, one epoch (us)':<34}{ours_one * 1e6:>12.2f}")
        print(f"{'gcrs_to_itrs, per epoch of 10k (us)':<34}{ours_batch * 1e6:>12.2f}")

    lat = rng.uniform(-90.0, 90.0, POINTS)
    lon = rng.uniform(-180.0, 180.0, POINTS)
    alt = rng.uniform(-0.5, 10.0, POINTS)
    ecef = vd.geodetic_to_ecef(np.column_stack([lat, lon, alt]))
    per_call = _best(lambda: vd.ecef_to_geodetic(ecef))
    print(f"{'ecef_to_geodetic (M points/s)':<34}{POINTS / per_call / 1e6:>12.2f}{'':>12}{'':>8}{'>= 5':>8}")


if __name__ == "__main__":
    main()
