"""Throughput of the IONEX reader against gnssanalysis.

One IGS rapid global ionosphere map product (igrg3380.10i: 13 TEC and 13 RMS
maps of 71 x 73 nodes, 0.88 MB) is read from the same bytes by ``load_ionex``
(ours) and by ``gnssanalysis.gn_io.ionex.read_ionex`` (the peer) in the same
run, each as the best of a few runs. The rate is MB/s of IONEX text on one
core; the ratio is peer time over our time (how many times faster ours is).
A peer that does not import is reported as skipped.

The fixture is looked up under VELDRIAN_FIXTURES (default /work/shared/fixtures).
"""

import os
import pathlib
import time

FIXTURE = "ionex/igrg3380.10i"
REPEATS = 7


def _best_time(load, data):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        load(data)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    from veldrian import _veldrian as vd

    path = pathlib.Path(os.environ.get("VELDRIAN_FIXTURES", "/work/shared/fixtures")) / FIXTURE
    if not path.exists():
        print(f"bench_ionex: {path} not found, skipped")
        return
    data = path.read_bytes()
    size = len(data)
    ours_s = _best_time(vd.load_ionex, data)
    print(f"{'IONEX read (igrg3380)':<24}{'best s':>10}{'MB/s':>9}{'ours faster':>13}{'target':>11}")
    print(f"{'veldrian load_ionex':<24}{ours_s:>10.4f}{size / ours_s / 1e6:>9.1f}{'':>13}{'>=100MB/s':>11}")
    try:
        from gnssanalysis.gn_io.ionex import read_ionex
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        print(f"  gnssanalysis: skipped (import failed: {type(exc).__name__}: {exc})")
        return
    try:
        peer_s = _best_time(read_ionex, data)
    except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
        print(f"  gnssanalysis: skipped (read failed: {type(exc).__name__}: {exc})")
        return
    label = f"{peer_s / ours_s:.1f}x"
    print(f"{'gnssanalysis read_ionex':<24}{peer_s:>10.4f}{size / peer_s / 1e6:>9.1f}{label:>13}{'>=5x':>11}")


if __name__ == "__main__":
    main()
