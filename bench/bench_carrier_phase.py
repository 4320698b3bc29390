"""Cycle-slip detection, carrier-smoothed code and paired ionosphere-free code.

No published package does these, so the figures are absolute rates, with a
NumPy form of the slip test written here reported beside them.

1. ``detect_cycle_slips`` and ``smooth_code`` over a 2,880-epoch arc (a day at
   30 s, GPS L1/L2, a few slips, loss-of-lock flags and one data gap), the
   ``ArcEpoch`` list built outside the timing. Goal: at least 1 M epochs/s
   from Python (10 M epochs/s for the core alone, from the native benchmark
   when it is built).
2. The same geometry-free and Melbourne-Wubbena step test as whole-array
   NumPy operations (no reference-epoch rule), for scale.
3. ``ionosphere_free_pseudoranges`` with 40 satellites per band. Goal: at most
   20 us per call.
"""

import pathlib
import re
import subprocess
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import best_of  # noqa: E402

C = 299792458.0
F1 = 1575.42e6
F2 = 1227.60e6
N = 2880


def _arc_columns():
    rng = np.random.default_rng(7)
    k = np.arange(N, dtype=float)
    rho = 2.2e7 + 600.0 * k + 0.5 * rng.standard_normal(N)
    iono = 3.0 + 0.001 * k
    phi1 = (rho - iono) / (C / F1)
    phi2 = (rho - iono * (F1 / F2) ** 2) / (C / F2)
    p1 = rho + iono + 0.3 * rng.standard_normal(N)
    p2 = rho + iono * (F1 / F2) ** 2 + 0.3 * rng.standard_normal(N)
    phi1[1000:] += 1.0  # slips
    phi2[2000:] += 7.0
    t = 30.0 * k
    t[1500:] += 600.0  # a data gap
    lli = np.zeros(N, dtype=np.int64)
    lli[[500, 2500]] = 1
    return phi1, phi2, p1, p2, lli, t


def _numpy_slips(phi1, phi2, p1, p2, t):
    gf = (C / F1) * phi1 - (C / F2) * phi2
    nl = (p1 * F1 + p2 * F2) / (F1 + F2)
    mw = (phi1 - phi2) * (C / (F1 - F2)) - nl
    lam = C / (F1 - F2)
    flags = np.zeros(len(gf), dtype=bool)
    flags[1:] = (np.abs(np.diff(gf)) > 0.05) | (np.abs(np.diff(mw) / lam) > 4.0) | (np.abs(np.diff(t)) > 300.0)
    return flags


def _native(vd):
    stage = pathlib.Path(vd.__file__).resolve().parent.parent
    for candidate in (stage.parent / "veldrian_bench_carrier_phase", stage / "veldrian_bench_carrier_phase"):
        if candidate.exists():
            out = subprocess.run([str(candidate)], capture_output=True, text=True, check=True).stdout
            return dict(re.findall(r"(\w+)=([0-9.e+]+)", out))
    return None


def main():
    from veldrian import _veldrian as vd

    phi1, phi2, p1, p2, lli, t = _arc_columns()
    arc = [vd.ArcEpoch(phi1_cycles=a, phi2_cycles=b, p1_m=c, p2_m=d, lli1=int(e), f1_hz=F1, f2_hz=F2, gap_time_s=g)
           for a, b, c, d, e, g in zip(phi1.tolist(), phi2.tolist(), p1.tolist(), p2.tolist(), lli.tolist(),
                                       t.tolist())]
    slips = best_of(lambda: vd.detect_cycle_slips(arc), 7)
    smooth = best_of(lambda: vd.smooth_code(arc), 7)
    np_s = best_of(lambda: _numpy_slips(phi1, phi2, p1, p2, t), 7)
    flagged = sum(r.slip for r in vd.detect_cycle_slips(arc))
    print(f"detect_cycle_slips, {N} epochs: {N / slips / 1e6:.2f} M epochs/s (goal >= 1 M/s), {flagged} flagged")
    print(f"smooth_code, {N} epochs: {N / smooth / 1e6:.2f} M epochs/s (goal >= 1 M/s)")
    print(f"  NumPy whole-array step test (reference): {N / np_s / 1e6:.2f} M epochs/s, "
          f"{int(_numpy_slips(phi1, phi2, p1, p2, t).sum())} flagged")
    native = _native(vd)
    if native:
        print(f"  core alone: detect {float(native['detect_meps']):.1f} M epochs/s, "
              f"smooth {float(native['smooth_meps']):.1f} M epochs/s (goal >= 10 M/s)")

    band1 = [(f"G{k:02d}" if k < 32 else f"E{k - 31:02d}", 2.1e7 + 1000.0 * k) for k in range(40)]
    band2 = [(key, value + 4.0) for key, value in band1]
    number = 5000
    pair = best_of(lambda: [vd.ionosphere_free_pseudoranges(band1, band2) for _ in range(number)], 5)
    print(f"ionosphere_free_pseudoranges, 40 satellites per band: {pair / number * 1e6:.1f} us per call "
          f"(goal <= 20 us)")


if __name__ == "__main__":
    main()
