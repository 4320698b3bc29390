"""Times the normality tests against SciPy's on the same samples.

Each ratio is SciPy's time over ours, Python call overhead included on both
sides; the goal is a ratio of at least 5.
"""

import timeit
import warnings

import numpy as np


def _best_per_call(func, x, budget_s=0.2):
    func(x)
    number = max(1, int(budget_s / max(timeit.timeit(lambda: func(x), number=1), 1e-7) / 5))
    return min(timeit.repeat(lambda: func(x), number=number, repeat=5)) / number


def main():
    try:
        import scipy.stats as st
    except ImportError:
        print("bench_normality: SciPy not installed, skipped")
        return
    from veldrian import _veldrian as vd

    rng = np.random.default_rng(7)
    pairs = [
        ("jarque_bera", vd.jarque_bera, st.jarque_bera),
        ("shapiro_wilk", vd.shapiro_wilk, st.shapiro),
    ]
    print(f"{'test':<14}{'n':>8}{'ours (us)':>12}{'scipy (us)':>12}{'ratio':>8}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # SciPy warns about p-values beyond 5000 samples
        for n in (10, 1_000, 100_000):
            x = rng.standard_normal(n)
            for name, ours, theirs in pairs:
                a = _best_per_call(ours, x)
                b = _best_per_call(theirs, x)
                print(f"{name:<14}{n:>8}{a * 1e6:>12.2f}{b * 1e6:>12.2f}{b / a:>8.1f}")


if __name__ == "__main__":
    main()
