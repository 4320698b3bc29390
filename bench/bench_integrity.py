"""Per-call cost of the DOP and RAIM kernels that every solve runs.

No package offers these kernels with the same definitions, so the goals are
absolute: ``dop_with_convention`` over 10 rows at most 300 ns with no heap
allocation (half of a widely used C implementation's DOP, measured at 600
to 640 ns on this machine), ``dop_multi`` with three clocks at most 1 us,
``chi2_inv`` at most 20 us and ``raim_checked`` over 10 satellites at most
25 us.

The figures come from the C++ program ``veldrian_bench_integrity``
(bench/cpp/bench_integrity.cpp), looked up beside the staged package or
through VELDRIAN_BENCH_INTEGRITY.
"""

import subprocess

from timing import native_program

REPEATS = 7
GOALS_NS = {
    "dop_ns": ("dop_with_convention, 10 rows", 300.0),
    "dop_multi_ns": ("dop_multi, 12 rows, 3 clocks", 1000.0),
    "chi2_inv_ns": ("chi2_inv(6, 0.999)", 20000.0),
    "raim_ns": ("raim_checked, 10 satellites", 25000.0),
}


def main():
    program = native_program("integrity")
    if not program.exists():
        print(f"bench_integrity: {program} not built, skipped")
        return
    done = subprocess.run([str(program), str(REPEATS)], check=True, capture_output=True, text=True)
    figures = dict(pair.split("=", 1) for pair in done.stdout.split())
    print(f"{'integrity kernel':<32}{'ns/call':>10}{'goal ns':>10}  verdict")
    for key, (label, goal) in GOALS_NS.items():
        ns = float(figures[key])
        verdict = "meets" if ns <= goal else "MISSES"
        print(f"{label:<32}{ns:>10.1f}{goal:>10.0f}  {verdict}")
    allocs = float(figures["dop_allocs_per_call"])
    print(f"heap allocations per dop_with_convention call: {allocs:g} ({'meets' if allocs == 0 else 'MISSES'} the goal of 0)")
    multi = float(figures["dop_multi_allocs_per_call"])
    print(f"heap allocations per dop_multi call: {multi:g} (the result's per-system list only: {'yes' if multi <= 1 else 'NO'})")


if __name__ == "__main__":
    main()
