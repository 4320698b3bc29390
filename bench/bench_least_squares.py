"""Times least squares against SciPy's and the drop-one sweep over cores.

The single fit is a 3-parameter exponential over 100 residuals, solved by
both sides from Python with the same settings (trust-region-reflective,
exact subproblem, gtol=1e-10); the ratio is SciPy's time over ours and the
goal is at least 20. The sweep re-solves the same problem once per row
(100 rows) on the shared worker pool; it is timed in a child process pinned
to one processor and in one that may use all of them.
"""

import os
import subprocess
import sys
import timeit

import numpy as np


def _data():
    rng = np.random.default_rng(11)
    t = np.linspace(0.0, 4.0, 100)
    y = 2.5 * np.exp(-1.3 * t) + 0.4 + 0.01 * rng.standard_normal(100)
    return t, y


def _best_per_call(func, budget_s=0.5):
    func()
    once = max(timeit.timeit(func, number=1), 1e-7)
    number = max(1, int(budget_s / once / 5))
    return min(timeit.repeat(func, number=number, repeat=5)) / number


_SWEEP = """
import os, sys, timeit
import numpy as np
if sys.argv[1] == "one":
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
from veldrian import _veldrian as vd
t = np.linspace(0.0, 4.0, 100)
y = 2.5 * np.exp(-1.3 * t) + 0.4 + 0.01 * np.sin(37 * t)
run = lambda: vd.least_squares_drop_one("exponential", [1.0, -0.5, 0.0], t=t, y=y, loss="soft_l1", f_scale=0.05)
run()
smoke = os.environ.get("VELDRIAN_BENCH_SMOKE") == "1"
print(min(timeit.repeat(run, number=1 if smoke else 3, repeat=1 if smoke else 5)) / (1 if smoke else 3))
"""


def _sweep_seconds(which):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", _SWEEP, which], capture_output=True, text=True, env=env, check=True)
    return float(out.stdout.strip())


def main():
    from veldrian import _veldrian as vd

    t, y = _data()
    x0 = [1.0, -0.5, 0.0]
    ours = lambda: vd.least_squares("exponential", x0, t=t, y=y)
    try:
        from scipy.optimize import least_squares
    except ImportError:
        print("bench_least_squares: SciPy not installed, single-fit comparison skipped")
        least_squares = None
    print(f"{'case':<34}{'ours (us)':>12}{'scipy (us)':>12}{'ratio':>8}")
    a = _best_per_call(ours)
    if least_squares is not None:
        fun = lambda p: p[0] * np.exp(p[1] * t) + p[2] - y
        theirs = lambda: least_squares(fun, x0, method="trf", tr_solver="exact", gtol=1e-10)
        b = _best_per_call(theirs)
        print(f"{'fit 3 params, 100 residuals':<34}{a * 1e6:>12.1f}{b * 1e6:>12.1f}{b / a:>8.1f}")
    else:
        print(f"{'fit 3 params, 100 residuals':<34}{a * 1e6:>12.1f}")

    cores = len(os.sched_getaffinity(0))
    one = _sweep_seconds("one")
    many = _sweep_seconds("all")
    print(f"{'drop-one sweep, 100 rows':<34}{'1 core (ms)':>12}{f'{cores} cores':>12}{'speedup':>8}")
    print(f"{'':<34}{one * 1e3:>12.2f}{many * 1e3:>12.2f}{one / many:>8.1f}")


if __name__ == "__main__":
    main()
