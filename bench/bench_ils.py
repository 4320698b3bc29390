"""Integer least squares: ``lambda_ils_search`` against RTKLIB's ``lambda()``.

Random positive-definite covariances at n = 10 and 24 (fixed seed). The peer
(``pyrtklib``) is timed twice in the same run: with its arrays prebuilt
(the call alone) and from NumPy (filling its arrays element by element each
call, what a Python caller holding NumPy data pays). Target:
``lambda_ils_search`` no slower than the prebuilt peer call (6.5 us at n = 10
and 142 us at n = 24 when measured for the issue). ``bounded_ils_search`` at
radius 1 on the three-ambiguity example is reported alone.

The native program ``veldrian_bench_rtk`` (bench/cpp/bench_rtk.cpp) gives the
LAMBDA core alone at n = 10 (target at most 4 us), the validated fixed RTK
solve on 120 epochs of six satellites from sp3/grg21553.sp3 (target at most
2 ms, 1/25 of a whole static L1 rnx2rtkp run on an hour of GSI data as
measured for the issue) and the heap allocations of the row builder and the
block fold once their scratch is warm (target 0).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

LOOPS = 200
REPEATS = 15


def _problem(n, seed=7):
    rng = np.random.default_rng(seed + n)
    a = rng.normal(size=(n, n))
    q = a @ a.T / n + 0.05 * np.eye(n)
    return rng.normal(scale=4.0, size=n), q


def _per_call(call):
    def loop():
        for _ in range(LOOPS):
            call()

    return best_of(loop, REPEATS) / LOOPS


def _rtklib_calls(a, q):
    import pyrtklib

    n = len(a)
    lam = getattr(pyrtklib, "lambda")

    def fill(values):
        arr = pyrtklib.Arr1Ddouble(len(values))
        for i, v in enumerate(values):
            arr[i] = float(v)
        return arr

    fa, fq = fill(a), fill(q.ravel(order="F"))
    out_f, out_s = pyrtklib.Arr1Ddouble(2 * n), pyrtklib.Arr1Ddouble(2)

    def prebuilt():
        if lam(n, 2, fa, fq, out_f, out_s) != 0:
            raise RuntimeError("lambda refused")

    def from_numpy():
        if lam(n, 2, fill(a), fill(q.ravel(order="F")), pyrtklib.Arr1Ddouble(2 * n), pyrtklib.Arr1Ddouble(2)) != 0:
            raise RuntimeError("lambda refused")

    return prebuilt, from_numpy


def main():
    from veldrian import _veldrian as vd

    print("Integer least squares")
    python_n10 = None
    for n in (10, 24):
        a, q = _problem(n)
        ours = _per_call(lambda: vd.lambda_ils_search(a, q))
        if n == 10:
            python_n10 = ours
        line = f"  n={n}: lambda_ils_search {ours * 1e6:.2f} us"
        try:
            prebuilt, from_numpy = _rtklib_calls(a, q)
            peer = _per_call(prebuilt)
            peer_np = _per_call(from_numpy)
            line += (
                f"; RTKLIB lambda prebuilt {peer * 1e6:.2f} us ({ours / peer:.2f}x of it, target <= 1),"
                f" from NumPy {peer_np * 1e6:.2f} us"
            )
        except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
            line += f"; RTKLIB lambda: skipped ({type(exc).__name__}: {exc})"
        print(line)
    a = np.array([5.45, 3.10, 2.97])
    q = np.array([[6.290, 5.978, 0.544], [5.978, 6.292, 2.340], [0.544, 2.340, 6.288]])
    t = _per_call(lambda: vd.bounded_ils_search(a, q, radius=1))
    print(f"  bounded_ils_search n=3 radius=1 (27 points) {t * 1e6:.2f} us")
    _native(python_n10)


def _native(python_n10):
    program = native_program("rtk")
    if not program.exists():
        print(f"bench_ils: {program} not built, native figures skipped")
        return
    fixtures = str(FIXTURES_DIR)
    # The Python row's n = 10 problem, for the search alone on the same input.
    a, q = _problem(10)
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as problem:
        problem.write(f"10\n{' '.join(float(v).hex() for v in a)}\n{' '.join(float(v).hex() for v in q.ravel())}\n")
        problem.flush()
        done = subprocess.run([str(program), fixtures, "20", problem.name], check=True, capture_output=True,
                              text=True)
    f = {k: float(v) for k, v in (pair.split("=", 1) for pair in done.stdout.split())}
    print(f"  LAMBDA core n=10 {f['lambda_n10_us']:.2f} us (target <= 4 us)")
    flat = f["lambda_flat_problem_us"]
    print(f"  the n=10 row's search alone (flat, work space kept) {flat:.2f} us; the Python call {python_n10 * 1e6:.2f} us,"
          f" so the binding adds {python_n10 * 1e6 - flat:.2f} us")
    print(
        f"  solve_fixed_baseline_validated, 120 epochs x 6 satellites {f['fixed_validated_us'] / 1e3:.2f} ms"
        f" (target <= 2 ms); solve_float_baseline alone {f['float_us'] / 1e3:.2f} ms"
    )
    print(
        f"  heap allocations: row builder {f['row_allocs_per_epoch']:g} per epoch,"
        f" block fold {f['fold_allocs_per_call']:g} per call (target 0)"
    )


if __name__ == "__main__":
    main()
