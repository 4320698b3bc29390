"""Observable prediction and the Doppler velocity solve, against gnss_lib_py.

Product: the IGS final GPS orbit of 2010-07-01 (igs15904.sp3, 32 satellites).
Requests: every satellite at 96 epochs spread over the product's span (3,072
(satellite, epoch) pairs), one static receiver.

1. Serial ``observe_batch`` with light time over the 3,072 pairs, per request,
   against ``gnss_lib_py.parsers.sp3.Sp3.interpolate_sp3`` over the same pairs
   in one call (its most favourable use: one polynomial fit per satellite and
   node interval, shared by the pairs in it; position and velocity, no light
   time). Goals: at least 100 times faster per request, at most 5 us per
   request.
2. ``observe_batch`` over 10,000 requests, ``parallel=True`` against
   ``parallel=False``. Goal: at least 4 times faster on 8 cores (the figure
   depends on how busy the machine's cores are during the run).
3. ``solve_velocity`` with 8 satellites (Doppler, light time). Goal: at most
   60 us per call.
"""

import os
import pathlib
import sys
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

RX = np.array([4027894.0, 307045.0, 4919474.0])
L1 = 1575.42e6
C = 299792458.0
N_EPOCHS = 96


def _pairs(product):
    epochs = product.epochs_j2000_seconds
    first, last = float(epochs[0]), float(epochs[-1])
    # Mid-interval epochs: none falls on a node, every one inside the span.
    grid = first + (np.arange(N_EPOCHS) + 0.5) * (last - first) / N_EPOCHS
    sats = list(product.satellites)
    return sats, grid, first


def _peer_seconds(path, sats, grid, first):
    from gnss_lib_py.navdata.navdata import NavData
    from gnss_lib_py.parsers.sp3 import Sp3

    peer = Sp3(str(path))
    # The peer's time axis is GPS milliseconds; its first node is ours.
    millis = np.unique(peer["gps_millis"])
    offset_ms = float(millis[0]) - first * 1000.0
    query = NavData()
    query["gnss_sv_id"] = np.array([s for s in sats for _ in grid], dtype=object)
    query["gps_millis"] = np.tile(grid * 1000.0 + offset_ms, len(sats))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return best_of(lambda: peer.interpolate_sp3(query), 1)


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / "sp3" / "igs15904.sp3"
    if not path.exists():
        print(f"bench_observables: {path} not found, skipped")
        return
    product = vd.load_sp3(path)
    sats, grid, first = _pairs(product)
    ids = [s for s in sats for _ in grid]
    epochs = np.tile(grid, len(sats))
    receivers = np.tile(RX, (len(ids), 1))
    n = len(ids)

    serial = best_of(lambda: vd.observe_batch(product, ids, receivers, epochs, L1, light_time=True,
                                              parallel=False), 7)
    per_request_us = serial / n * 1e6
    print(f"observe_batch serial, light time, {len(sats)} sats x {N_EPOCHS} epochs: "
          f"{per_request_us:.2f} us per request (goal <= 5 us)")
    try:
        peer = _peer_seconds(path, sats, grid, first)
        peer_us = peer / n * 1e6
        print(f"  gnss_lib_py Sp3.interpolate_sp3 on the same pairs: {peer_us:.0f} us per request; "
              f"ours is {peer_us / per_request_us:,.0f}x faster (goal >= 100x)")
    except Exception as exc:  # the peer is optional
        print(f"  gnss_lib_py skipped: {type(exc).__name__}: {exc}")

    # 10,000 requests: the pairs repeated, epochs moved so none repeats.
    big = 10_000
    idx = np.arange(big) % n
    big_ids = [ids[i] for i in idx]
    big_epochs = epochs[idx] + (np.arange(big) // n) * 1.7
    big_rx = np.tile(RX, (big, 1))
    one = best_of(lambda: vd.observe_batch(product, big_ids, big_rx, big_epochs, L1, light_time=True,
                                           parallel=False), 5)
    many = best_of(lambda: vd.observe_batch(product, big_ids, big_rx, big_epochs, L1, light_time=True,
                                            parallel=True), 5)
    print(f"observe_batch 10,000 requests: serial {one * 1e3:.2f} ms, parallel {many * 1e3:.2f} ms, "
          f"{one / many:.1f}x on {os.cpu_count()} cores (goal >= 4x on 8 cores)")

    # Eight satellites above 10 degrees, Doppler from a moving receiver.
    t = float(grid[40])
    rows = []
    velocity = np.array([3.0, -12.0, 5.5])
    for sat in sats:
        p = vd.observe(product, sat, RX, t, L1, light_time=True)
        if p.elevation_deg > 10.0 and len(rows) < 8:
            rate = p.range_rate_m_s - p.los_unit @ velocity
            rows.append(vd.VelocityObservation(sat, -rate * L1 / C, L1))
    options = vd.VelocitySolveOptions(vd.VelocityObservable.DOPPLER)
    number = 2000
    solve = best_of(lambda: [vd.solve_velocity(product, rows, RX, t, options) for _ in range(number)], 5)
    print(f"solve_velocity, {len(rows)} satellites: {solve / number * 1e6:.1f} us per call (goal <= 60 us)")


if __name__ == "__main__":
    main()
