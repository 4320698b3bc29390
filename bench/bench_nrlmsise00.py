"""NRLMSISE-00 density and the force-model costs behind it.

From Python, per call: ``atmosphere_density`` against nrlmsise00's
``msise_model`` (the C port wrapped for Python; goal: at least 3 times
faster) and pymsis's ``calculate`` one point at a time (goal: at least 5
times faster) and vectorised over 10,000 points (reported per point, no
goal). The same inputs are used on every side: the first case of the NRL
test driver at varying altitude.

The C++ per-call costs come from ``veldrian_bench_forces``
(bench/cpp/bench_forces.cpp), looked up beside the staged package or through
VELDRIAN_BENCH_FORCES: one NRLMSISE-00 evaluation (goal: at most 4.3 us, 1.2
times the C port's 3.6 us), one EGM96 36x36 body-fixed evaluation (goal: at
most 15 us) and one drag acceleration.
"""

import datetime
import subprocess
import timeit

import numpy as np

from timing import native_program

ALTITUDES = [float(a) for a in range(100, 900, 25)]


def _calls_for(func, budget_s):
    func()
    once = max(timeit.timeit(func, number=1), 1e-7)
    return max(1, int(budget_s / once / 7))


def _best_per_call(func, budget_s=0.3, rounds=7):
    n = _calls_for(func, budget_s)
    return min(timeit.timeit(func, number=n) / n for _ in range(rounds))


def _row(name, ours, theirs, goal):
    ratio = theirs / ours
    verdict = "ok" if goal is None or ratio >= goal else "BELOW GOAL"
    goal_text = "" if goal is None else f"  (goal >= {goal:g}: {verdict})"
    print(f"{name:<34}{ours * 1e6:>10.3f}{theirs * 1e6:>12.3f}{ratio:>8.2f}{goal_text}")


def main():
    from veldrian import _veldrian as vd

    altitudes = ALTITUDES
    count = len(altitudes)

    def ours():
        for alt in altitudes:
            vd.atmosphere_density(60.0, -70.0, alt, 2002, 172, 29000.0, 150.0, 150.0, 4.0)

    ours_s = _best_per_call(ours) / count
    print(f"{'per call (us)':<34}{'veldrian':>10}{'peer':>12}{'ratio':>8}")

    try:
        from nrlmsise00 import msise_model

        when = datetime.datetime(2002, 6, 21, 8, 3, 20)

        def theirs_c():
            for alt in altitudes:
                msise_model(when, alt, 60.0, -70.0, 150.0, 150.0, 4.0)

        _row("atmosphere_density vs nrlmsise00", ours_s, _best_per_call(theirs_c) / count, 3.0)
    except ImportError:
        print("nrlmsise00 not installed")

    try:
        import pymsis

        when64 = np.datetime64("2002-06-21T08:03:20")
        kwargs = dict(f107s=[150.0], f107as=[150.0], aps=[[4.0] * 7], version=0)

        def theirs_single():
            for alt in altitudes:
                pymsis.calculate(when64, -70.0, 60.0, alt, **kwargs)

        _row("atmosphere_density vs pymsis", ours_s, _best_per_call(theirs_single) / count, 5.0)
        n = 10000
        alts = np.linspace(100.0, 900.0, n)
        dates = np.full(n, when64)
        lons = np.full(n, -70.0)
        lats = np.full(n, 60.0)
        vec_kwargs = dict(f107s=np.full(n, 150.0), f107as=np.full(n, 150.0), aps=np.full((n, 7), 4.0), version=0)
        vector = _best_per_call(lambda: pymsis.calculate(dates, lons, lats, alts, **vec_kwargs), rounds=3) / n
        _row("atmosphere_density vs pymsis vec", ours_s, vector, None)
    except ImportError:
        print("pymsis not installed")

    program = native_program("forces")
    if not program.exists():
        print(f"{program} not built")
        return
    out = subprocess.run([str(program), "7"], check=True, capture_output=True, text=True).stdout
    figures = dict(line.split() for line in out.splitlines())
    goals = {"nrlmsise00_us": 4.3, "egm96_36x36_us": 15.0, "drag_us": None}
    for key, goal in goals.items():
        value = float(figures[key])
        verdict = "" if goal is None else f"  (goal <= {goal:g}: {'ok' if value <= goal else 'ABOVE GOAL'})"
        print(f"core {key:<29}{value:>10.3f}{verdict}")


if __name__ == "__main__":
    main()
