"""Timing helpers shared by the benchmark modules."""

import time


def best_of(call, repeats):
    """The shortest wall time of `repeats` calls, in seconds."""
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best
