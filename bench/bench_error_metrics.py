"""Per-call cost of the position error metrics from Python.

SciPy offers no percentile-radius function, so the goals are absolute:
``metrics_from_enu_covariance_m2`` of a non-isotropic covariance (three
horizontal radii and the 64 x 64 spherical quadrature) at most 10 ms, and
``horizontal_radius_at`` at most 100 us, Python call overhead included.

The best of five repeats is reported. Beside it, the cost of one million
``math.erf`` calls in a Python loop is printed as a gauge of how busy the
machine was during the run.
"""

import math
import timeit

import numpy as np

GOALS_S = {
    "metrics_from_enu_covariance_m2": 10e-3,
    "horizontal_radius_at": 100e-6,
}


def _best_per_call(call, budget_s=0.5):
    call()
    once = max(timeit.timeit(call, number=1), 1e-7)
    number = max(1, int(budget_s / once / 5))
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def main():
    from veldrian import _veldrian as vd

    covariance = np.array([[4.0, 0.5, 0.2], [0.5, 1.0, 0.1], [0.2, 0.1, 2.25]])
    calls = {
        "metrics_from_enu_covariance_m2": lambda: vd.metrics_from_enu_covariance_m2(covariance),
        "horizontal_radius_at": lambda: vd.horizontal_radius_at(covariance, 0.95),
    }
    print(f"{'error metric':<34}{'us/call':>12}{'goal us':>10}  verdict")
    for name, call in calls.items():
        seconds = _best_per_call(call)
        goal = GOALS_S[name]
        verdict = "meets" if seconds <= goal else "MISSES"
        print(f"{name:<34}{seconds * 1e6:>12.1f}{goal * 1e6:>10.0f}  {verdict}")
    gauge = min(timeit.repeat("erf(0.7)", setup="from math import erf", number=1_000_000, repeat=3))
    print(f"machine gauge: math.erf from Python {gauge * 1e3:.1f} ns/call")


if __name__ == "__main__":
    main()
