"""Broadcast ionosphere and troposphere models against cssrlib and nequick.

From Python, per call, Python overhead included on both sides:
``klobuchar_native``, ``tropo_mapping_factors`` and ``tropo_zenith_delay``
against cssrlib's ``ionKlobuchar``, ``tropmapfNiell`` and
``tropmodelSaast`` (goal: at least 20 times faster), and
``nequick_g_stec_tecu`` against ``NeQuick.compute_stec`` of the nequick
package on the same rays (goal: at least as fast). The ratio is their time
over ours.

The C++ per-call costs of ``klobuchar_native``, ``niell_mapping`` (goal:
under 150 ns) and ``rtklib_tropmodel_m`` (goal: under 60 ns) come from
``veldrian_bench_atmosphere`` (bench/cpp/bench_atmosphere.cpp), looked up
beside the staged package or through VELDRIAN_BENCH_ATMOSPHERE.
"""

import calendar
import datetime
import math
import subprocess
import timeit

from timing import native_program

ALPHA = [1.1176e-8, -7.4506e-9, -5.9605e-8, 1.1921e-7]
BETA = [1.1674e5, -2.2938e5, 0.0, 1.9661e5]
AI = (236.831641, -0.39362878, 0.00402826613)
RAYS = [
    (4, 0.0, 297.66, 82.49, 78.11, 8.23, 54.29, 20281546.18),
    (4, 4.0, 297.66, 82.49, 78.11, -85.72, 53.69, 20544786.65),
    (7, 6.5, 13.4, 52.5, 40.0, 60.0, 10.0, 20200000.0),
    (10, 14.0, -58.0, -34.6, 25.0, -90.0, -10.0, 23222000.0),
    (1, 22.0, 141.13, 39.14, 117.0, 165.14, -13.93, 20181976.5),
    (9, 12.0, 115.89, -31.8, 12.78, 107.19, -10.65, 19943685.24),
]


def _calls_for(func, budget_s):
    func()
    once = max(timeit.timeit(func, number=1), 1e-7)
    return max(1, int(budget_s / once / 7))


def _paired(ours, theirs, budget_s=0.3, rounds=7):
    """Best time per call of each, measured in alternation so that a change
    of machine load between the two does not decide the ratio."""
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
    print(f"{name:<26}{ours * 1e6:>12.3f}{theirs * 1e6:>14.3f}{ratio:>9.1f}  (goal >= {goal:g}: {verdict})")


def _python_side(vd):
    try:
        import numpy as np
        import cssrlib.gnss as gnss
        import cssrlib.pntpos as pntpos
    except ImportError:
        print("bench_atmosphere: cssrlib not importable, Python comparison skipped")
        return
    print(f"{'call':<26}{'ours (us)':>12}{'cssrlib (us)':>14}{'ratio':>9}")
    ion = np.array([ALPHA, BETA])
    when = (2024, 7, 15, 6, 30, 0)
    t = gnss.epoch2time(list(when))
    us = calendar.timegm(when) * 1_000_000
    lat, lon, h, az, el = 0.61, 2.43, 120.0, 2.1, 0.52
    pos = [lat, lon, h]
    pres, temp, _ = gnss.meteo(h, 0.7)
    _row("klobuchar_native",
         *_paired(lambda: vd.klobuchar_native(ALPHA, BETA, 35.0, 139.0, 120.0, 30.0, 23400.0, 1575.42e6),
                  lambda: pntpos.ionKlobuchar(t, pos, az, el, ion)), 20)
    _row("tropo_mapping_factors",
         *_paired(lambda: vd.tropo_mapping_factors(el, lat, h, us), lambda: gnss.tropmapfNiell(t, pos, el)), 20)
    _row("tropo_zenith_delay",
         *_paired(lambda: vd.tropo_zenith_delay(lat, h, pres, temp, 0.7),
                  lambda: gnss.tropmodelSaast(t, pos, el, 0.7)), 20)


def _nequick_side(vd):
    try:
        import nequick
    except ImportError:
        print("bench_atmosphere: nequick not importable, NeQuick G comparison skipped")
        return
    model = nequick.NeQuick(*AI)
    epochs = [datetime.datetime(2020, r[0], 1) + datetime.timedelta(hours=r[1]) for r in RAYS]

    def ours():
        for r in RAYS:
            vd.nequick_g_stec_tecu(*AI, *r)

    def theirs():
        for e, r in zip(epochs, RAYS):
            model.compute_stec(e, *r[2:])

    a, b = _paired(ours, theirs, budget_s=1.0)
    a /= len(RAYS)
    b /= len(RAYS)
    print(f"{'call':<26}{'ours (us)':>12}{'nequick (us)':>14}{'ratio':>9}")
    _row("nequick_g_stec_tecu / ray", a, b, 1)


def _cpp_side():
    program = native_program("atmosphere")
    if not program.exists():
        print(f"bench_atmosphere: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    goals = {"klobuchar_native_ns": 150.0, "niell_mapping_ns": 150.0, "rtklib_tropmodel_m_ns": 60.0}
    for key, goal in goals.items():
        ns = float(rates[key])
        verdict = "ok" if ns < goal else "ABOVE GOAL"
        print(f"C++ {key[:-3]:<24}{ns:>10.1f} ns/call  (goal < {goal:g} ns: {verdict})")


def main():
    from veldrian import _veldrian as vd

    _python_side(vd)
    _nequick_side(vd)
    _cpp_side()


if __name__ == "__main__":
    main()
