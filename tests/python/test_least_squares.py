"""Least squares from Python: agreement with SciPy's trust-region-reflective
solver, the host LAPACK backend, drop-one sweeps and argument refusals."""

import glob
import math
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

scipy_optimize = pytest.importorskip("scipy.optimize")

LOSSES = ["linear", "soft_l1", "huber", "cauchy", "arctan"]
X_SCALES = [1.0, "jac", "array"]


# ---- Problems ----------------------------------------------------------------
# Each residual below repeats the built-in model's arithmetic operation for
# operation (sequential row sums, Horner from the top coefficient,
# offset + amp*exp), so the reference solver sees the same residual bits.

def _linear_residual(a, b):
    def fun(x):
        acc = np.zeros(a.shape[0])
        for j in range(a.shape[1]):
            acc = acc + a[:, j] * x[j]
        return acc - b

    return fun


def _poly_residual(t, y):
    def fun(x):
        e = np.full_like(t, x[-1])
        for k in range(len(x) - 1, 0, -1):
            e = t * e + x[k - 1]
        return e - y

    return fun


def _exp_residual(t, y, libm=False):
    def fun(x):
        arg = t * x[1]
        e = np.array([math.exp(v) for v in arg]) if libm else np.exp(arg)
        return (x[2] + x[0] * e) - y

    return fun


# Small residuals at the solution keep the forward-difference noise in the
# Jacobian (about eps*|f|/h) far below the agreement asked of x, while the
# outlier still lies many f_scale away, deep in every robust loss's tail.
NOISE = 1e-3
OUTLIER = 0.1
F_SCALE = 1e-2


def _problems():
    rng = np.random.default_rng(7)
    out = {}
    a = rng.standard_normal((40, 3))
    b = a @ np.array([1.5, -2.0, 0.25]) + NOISE * rng.standard_normal(40)
    b[5] += OUTLIER
    out["linear"] = dict(kind="linear", x0=[0.0, 0.0, 0.0], kw=dict(a=a, b=b), fun=lambda: _linear_residual(a, b))
    t = np.linspace(-1.0, 2.0, 50)
    y = 0.5 - 1.2 * t + 0.8 * t**2 - 0.3 * t**3 + NOISE * rng.standard_normal(50)
    y[17] -= OUTLIER
    out["polynomial"] = dict(
        kind="polynomial", x0=[1.0, 0.0, 0.0, 0.0], kw=dict(t=t, y=y, degree=3), fun=lambda: _poly_residual(t, y)
    )
    t2 = np.linspace(0.0, 3.0, 100)
    y2 = 2.5 * np.exp(-1.3 * t2) + 0.4 + NOISE * rng.standard_normal(100)
    y2[10] += OUTLIER
    out["exponential"] = dict(
        kind="exponential", x0=[1.0, -0.5, 0.0], kw=dict(t=t2, y=y2), fun=lambda: _exp_residual(t2, y2)
    )
    # A curved narrow valley: amplitude and rate nearly trade off against
    # each other over a short span, started far from the minimum.
    t3 = np.linspace(0.0, 0.3, 30)
    y3 = 40.0 * np.exp(-8.0 * t3) - 1.0
    out["valley"] = dict(
        kind="exponential", x0=[1.0, 1.0, 0.0], kw=dict(t=t3, y=y3), fun=lambda: _exp_residual(t3, y3)
    )
    return out


PROBLEMS = _problems()


def _x_scale_args(choice, n):
    if choice == "array":
        scales = [2.0, 0.5, 1.0, 4.0][:n]
        return scales, np.array(scales)
    return choice, choice


def _reference(p, loss, x_scale, x0=None, **kw):
    return scipy_optimize.least_squares(
        p["fun"](), np.array(p["x0"] if x0 is None else x0, dtype=float), method="trf", tr_solver="exact",
        loss=loss, f_scale=F_SCALE, x_scale=x_scale, **kw,
    )


def _ulp_nudged_starts(x0):
    x0 = np.array(x0, dtype=float)
    for i in range(len(x0)):
        for toward in (-np.inf, np.inf):
            x = x0.copy()
            x[i] = np.nextafter(x[i], toward)
            yield x


# ---- Agreement with SciPy ----------------------------------------------------

SITE = pathlib.Path(np.__file__).resolve().parent.parent
SCIPY_LAPACK = sorted(glob.glob(str(SITE / "scipy.libs" / "*openblas*")))
NUMPY_BLAS = sorted(glob.glob(str(SITE / "numpy.libs" / "*openblas*")))

# A core type forced through the environment (set on processors that older
# OpenBLAS builds misdetect) is read by NumPy's and SciPy's bundled OpenBLAS
# builds alike, but the two versions then run different kernels, so the
# reference's own path no longer reproduces bit for bit: its iterates, and
# a parameter whose optimum is zero, move by a few parts in 1e10.
FORCED_OPENBLAS_CORE = bool(os.environ.get("OPENBLAS_CORETYPE"))
HOST_RTOL = 1e-8 if FORCED_OPENBLAS_CORE else 1e-10


def _numpy_power_is_libm():
    # NumPy may raise arrays to a power with a vector library instead of the
    # C library's pow; then robust-loss weights differ in the last bit.
    v = np.linspace(1.0, 50.0, 4001)
    return all(a == math.pow(b, -1.5) for a, b in zip(v**-1.5, v)) and all(
        a == math.pow(b, -0.5) for a, b in zip(v**-0.5, v)
    )


NUMPY_POW_IS_LIBM = _numpy_power_is_libm()


@pytest.fixture
def host_env(monkeypatch):
    if not SCIPY_LAPACK or not NUMPY_BLAS:
        pytest.skip("SciPy's and NumPy's bundled OpenBLAS are needed")
    monkeypatch.setenv("KESTRUM_LAPACK_PATH", SCIPY_LAPACK[0])
    monkeypatch.delenv("KESTRUM_NUMPY_BLAS_PATH", raising=False)
    return monkeypatch


def _host_problem(name):
    p = dict(PROBLEMS[name])
    if p["kind"] == "exponential":
        t, y = p["kw"]["t"], p["kw"]["y"]
        p["fun"] = lambda: _exp_residual(t, y, libm=True)
    return p


# With the host backend the solve runs the reference's own LAPACK and BLAS
# routines, so it must follow the same path: same point, same cost, same
# counters and status.
@pytest.mark.parametrize("x_scale", X_SCALES)
@pytest.mark.parametrize("loss", LOSSES)
@pytest.mark.parametrize("name", list(PROBLEMS))
def test_host_backend_matches_scipy(vd, host_env, name, loss, x_scale):
    p = _host_problem(name)
    ours_scale, ref_scale = _x_scale_args(x_scale, len(p["x0"]))
    r = vd.least_squares(p["kind"], p["x0"], loss=loss, f_scale=F_SCALE, x_scale=ours_scale, backend="lapack", **p["kw"])
    s = _reference(p, loss, ref_scale, gtol=1e-10)
    np.testing.assert_allclose(r.x, s.x, rtol=HOST_RTOL, atol=1e-14)
    np.testing.assert_allclose(r.cost, s.cost, rtol=HOST_RTOL, atol=1e-20)
    if FORCED_OPENBLAS_CORE or (loss in ("soft_l1", "huber") and not NUMPY_POW_IS_LIBM):
        # Last-bit differences in the weights or the kernels can move a
        # termination test that sits at the edge by one iteration.
        assert r.success == s.success
    else:
        assert (r.nfev, r.njev, r.status) == (s.nfev, s.njev, s.status)


# The native backend takes its SVD from the library's own decomposition, so
# iterates differ from the reference in the last bits and a termination test
# at its edge may stop one iteration apart; the solution and cost agree.
# On a long curved path (the valley under soft_l1) a last-bit difference
# sends the iterates along another route of a different length: there the
# reference's own count ranges over the 40s and 50s when its start moves by
# one ulp, or when OpenBLAS or the C library picks another kernel.
# The count is therefore held to the span the reference itself covers from
# starts one ulp apart; where its path is stable that span is a count or
# two wide.
@pytest.mark.parametrize("x_scale", X_SCALES)
@pytest.mark.parametrize("loss", LOSSES)
@pytest.mark.parametrize("name", list(PROBLEMS))
def test_native_backend_matches_scipy(vd, name, loss, x_scale):
    p = PROBLEMS[name]
    ours_scale, ref_scale = _x_scale_args(x_scale, len(p["x0"]))
    r = vd.least_squares(p["kind"], p["x0"], loss=loss, f_scale=F_SCALE, x_scale=ours_scale, **p["kw"])
    s = _reference(p, loss, ref_scale, gtol=1e-10)
    np.testing.assert_allclose(r.cost, s.cost, rtol=1e-8, atol=1e-20)
    np.testing.assert_allclose(r.x, s.x, rtol=1e-6 if s.status == 0 else 1e-8)
    np.testing.assert_allclose(r.fun, s.fun, rtol=1e-5, atol=1e-8)
    assert r.success == s.success
    slack = max(2, s.nfev // 5)
    if abs(int(r.nfev) - int(s.nfev)) > slack:
        # The span holds the reference's count, so the nudged solves only
        # decide the cases that count alone would refuse.
        counts = [int(s.nfev)] + [
            int(_reference(p, loss, ref_scale, x0=x, gtol=1e-10).nfev) for x in _ulp_nudged_starts(p["x0"])
        ]
        assert min(counts) - slack <= r.nfev <= max(counts) + slack, counts
    assert r.jac.shape == (len(r.fun), len(r.x))
    assert r.optimality == np.max(np.abs(r.grad))


@pytest.mark.parametrize("max_nfev", [1, 2, 3, 5])
def test_budget_matches_scipy(vd, max_nfev):
    p = PROBLEMS["valley"]
    r = vd.least_squares(p["kind"], p["x0"], max_nfev=max_nfev, **p["kw"])
    s = _reference(p, "linear", 1.0, gtol=1e-10, max_nfev=max_nfev)
    assert (r.nfev, r.njev, r.status) == (s.nfev, s.njev, s.status)
    assert (r.nfev, r.status) == (max_nfev, 0)
    np.testing.assert_allclose(r.x, s.x, rtol=1e-6)


# The linear loss runs only LAPACK, BLAS and elementwise IEEE arithmetic, so
# with the host backend the results must be the reference's bits.
@pytest.mark.parametrize("x_scale", X_SCALES)
@pytest.mark.parametrize("name", list(PROBLEMS))
@pytest.mark.skipif(FORCED_OPENBLAS_CORE, reason="a forced OpenBLAS core type splits NumPy's and SciPy's kernels")
def test_host_backend_reproduces_scipy_bits(vd, host_env, name, x_scale):
    p = _host_problem(name)
    ours_scale, ref_scale = _x_scale_args(x_scale, len(p["x0"]))
    r = vd.least_squares(p["kind"], p["x0"], x_scale=ours_scale, backend="lapack", **p["kw"])
    s = _reference(p, "linear", ref_scale, gtol=1e-10)
    assert (r.nfev, r.njev, r.status) == (s.nfev, s.njev, s.status)
    for field in ("x", "fun", "jac", "grad"):
        assert np.array_equal(getattr(r, field), getattr(s, field)), field
    assert r.cost == s.cost and r.optimality == s.optimality


def test_host_backend_finds_blas_through_its_own_variable(vd, host_env):
    p = PROBLEMS["polynomial"]
    host_env.setenv("KESTRUM_NUMPY_BLAS_PATH", NUMPY_BLAS[0])
    r = vd.least_squares(p["kind"], p["x0"], backend="lapack", **p["kw"])
    host_env.delenv("KESTRUM_NUMPY_BLAS_PATH")
    s = vd.least_squares(p["kind"], p["x0"], backend="lapack", **p["kw"])
    assert np.array_equal(r.x, s.x) and r.cost == s.cost


@pytest.mark.parametrize(
    "env, tail",
    [
        ({}, "KESTRUM_LAPACK_PATH is not set"),
        ({"KESTRUM_LAPACK_PATH": ""}, 'KESTRUM_LAPACK_PATH is not valid UTF-8/path text: ""'),
        ({"KESTRUM_LAPACK_PATH": "/nonexistent/liblapack.so"}, None),
    ],
)
def test_host_backend_failures_raise_solve_error(vd, monkeypatch, env, tail):
    monkeypatch.delenv("KESTRUM_LAPACK_PATH", raising=False)
    monkeypatch.delenv("KESTRUM_NUMPY_BLAS_PATH", raising=False)
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    p = PROBLEMS["polynomial"]
    for func in (vd.least_squares, vd.least_squares_drop_one):
        with pytest.raises(vd.SolveError) as info:
            func(p["kind"], p["x0"], backend="lapack", **p["kw"])
        text = str(info.value)
        assert text.startswith("host numerics backend error: host numerics backend failed: ")
        if tail is None:
            assert "failed to load LAPACK library /nonexistent/liblapack.so: " in text
        else:
            assert text.endswith(tail)
        assert info.value.detail is None


def test_host_blas_variable_empty_fails_even_with_valid_lapack(vd, host_env):
    host_env.setenv("KESTRUM_NUMPY_BLAS_PATH", "")
    p = PROBLEMS["polynomial"]
    with pytest.raises(vd.SolveError, match='KESTRUM_NUMPY_BLAS_PATH is not valid UTF-8/path text: ""$'):
        vd.least_squares(p["kind"], p["x0"], backend="lapack", **p["kw"])


# ---- Drop-one sweeps -----------------------------------------------------------

def test_drop_one_matches_solves_without_each_row(vd):
    p = PROBLEMS["exponential"]
    t, y = p["kw"]["t"][:20], p["kw"]["y"][:20]
    report = vd.least_squares_drop_one("exponential", p["x0"], t=t, y=y, loss="huber", f_scale=0.05)
    base = vd.least_squares("exponential", p["x0"], t=t, y=y, loss="huber", f_scale=0.05)
    assert np.array_equal(report.base.x, base.x) and report.base.cost == base.cost
    assert len(report) == len(report.drops) == 20
    assert report.cost_delta.shape == (20,)
    for i, drop in enumerate(report.drops):
        keep = np.arange(20) != i
        alone = vd.least_squares("exponential", p["x0"], t=t[keep], y=y[keep], loss="huber", f_scale=0.05)
        assert np.array_equal(drop.x, alone.x) and drop.cost == alone.cost and drop.nfev == alone.nfev
        assert np.array_equal(drop.fun, alone.fun) and len(drop.fun) == 19
        assert report.cost_delta[i] == drop.cost - report.base.cost
    # The outlier at row 10 dominates the cost: removing it lowers it most.
    assert int(np.argmin(report.cost_delta)) == 10
    assert report.base is not report.base


def test_drop_one_is_identical_on_one_processor(vd, tmp_path):
    script = tmp_path / "sweep.py"
    script.write_text(
        "import os, sys, numpy as np\n"
        "if sys.argv[1] == 'one': os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})\n"
        "from veldrian import _veldrian as vd\n"
        "t = np.linspace(0, 3, 60); y = 2*np.exp(-t) + 0.1*np.sin(7*t)\n"
        "r = vd.least_squares_drop_one('exponential', [1.0, -0.5, 0.0], t=t, y=y, loss='cauchy', f_scale=0.1)\n"
        "out = [r.base.x] + [d.x for d in r.drops] + [r.cost_delta]\n"
        "sys.stdout.write(np.concatenate(out).tobytes().hex())\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    one = subprocess.run([sys.executable, str(script), "one"], capture_output=True, text=True, env=env, check=True)
    many = subprocess.run([sys.executable, str(script), "all"], capture_output=True, text=True, env=env, check=True)
    assert one.stdout and one.stdout == many.stdout


def test_drop_one_on_the_host_backend_shares_it_across_workers(vd, host_env):
    # Every worker opens and closes the libraries itself; the masked solves
    # must equal the same solves run one by one.
    t = np.linspace(0.0, 2.0, 16)
    y = 1.0 - 0.5 * t + 0.25 * t**2 + 0.01 * np.cos(5 * t)
    x0 = np.array([0.0, 0.0, 0.0])
    report = vd.least_squares_drop_one("polynomial", x0, t=t, y=y, degree=2, backend="lapack")
    for i, drop in enumerate(report.drops):
        keep = np.arange(16) != i
        alone = vd.least_squares("polynomial", x0, t=t[keep], y=y[keep], degree=2, backend="lapack")
        assert np.array_equal(drop.x, alone.x) and drop.cost == alone.cost


@pytest.mark.parametrize(
    "t, x0, message",
    [
        # As many rows as parameters: the base solves, every re-solve is
        # underdetermined, and row 0 is the one reported.
        ([0.0, 1.0, 2.0], [1.0, -0.5, 0.0], "m < n: dense exact trust-region requires m >= n, got m=2, n=3"),
        ([0.0, 1.0, 2.0], [1.0, float("nan"), 0.0], "x0 contains a non-finite (NaN/Inf) entry"),
    ],
)
def test_drop_one_errors(vd, t, x0, message):
    t = np.array(t)
    with pytest.raises(ValueError) as info:
        vd.least_squares_drop_one("exponential", x0, t=t, y=np.exp(-t))
    assert str(info.value) == message


def test_drop_one_single_row_polynomial(vd):
    with pytest.raises(ValueError, match=r"^residual vector is empty \(m == 0\)$"):
        vd.least_squares_drop_one("polynomial", [1.0], t=np.array([1.0]), y=np.array([2.0]), degree=0)


def test_drop_one_repr(vd):
    t = np.linspace(0, 1, 5)
    r = vd.least_squares_drop_one("polynomial", [0.0, 0.0], t=t, y=2 * t + 1, degree=1)
    text = repr(r)
    assert text.startswith("LeastSquaresDropOneReport(base_cost=") and text.endswith(", n_drops=5)")
    assert float(text.split("=")[1].split(",")[0]) == r.base.cost


# ---- Results -------------------------------------------------------------------

def test_exponential_fit_shapes_and_repr(vd):
    t = np.linspace(0, 2, 30)
    y = 3.0 * np.exp(-0.7 * t) + 0.5
    r = vd.least_squares("exponential", [1.0, 0.1, 0.0], t=t, y=y)
    np.testing.assert_allclose(r.x, [3.0, -0.7, 0.5], rtol=1e-7)
    assert r.x.shape == (3,) and r.jac.shape == (30, 3) and r.grad.shape == (3,) and r.fun.shape == (30,)
    assert r.success and r.status in (1, 2, 3, 4)
    assert repr(r).startswith("LeastSquaresResult(cost=") and repr(r).endswith("success=true)")


def test_exact_fit_repr_shows_plain_numbers(vd):
    a = np.eye(2)
    r = vd.least_squares("linear", [0.0, 0.0], a=a, b=np.array([1.0, 2.0]))
    assert r.cost == 0.0
    assert repr(r) == f"LeastSquaresResult(cost=0, optimality=0, nfev={r.nfev}, njev={r.njev}, status=1, success=true)"


def test_budget_exhausted_is_not_success(vd):
    p = PROBLEMS["valley"]
    r = vd.least_squares(p["kind"], p["x0"], max_nfev=1, **p["kw"])
    assert (r.status, r.success, r.nfev, r.njev) == (0, False, 1, 1)
    assert np.array_equal(r.x, p["x0"])
    assert "success=false" in repr(r)


def test_classes_are_read_only_and_not_constructible(vd):
    with pytest.raises(TypeError):
        vd.LeastSquaresResult()
    with pytest.raises(TypeError):
        vd.LeastSquaresDropOneReport()
    r = vd.least_squares("polynomial", [0.0], t=np.array([1.0, 2.0]), y=np.array([1.0, 3.0]), degree=0)
    with pytest.raises(AttributeError):
        r.cost = 1.0
    np.testing.assert_allclose(r.x, [2.0])


def test_transposed_design_matrix_is_read_in_logical_order(vd):
    rng = np.random.default_rng(3)
    a = rng.standard_normal((3, 8)).T  # a Fortran-ordered view
    b = a @ np.array([1.0, 2.0, 3.0])
    r = vd.least_squares("linear", [0.0, 0.0, 0.0], a=a, b=b)
    r2 = vd.least_squares("linear", [0.0, 0.0, 0.0], a=np.ascontiguousarray(a), b=b)
    assert np.array_equal(r.x, r2.x)
    np.testing.assert_allclose(r.x, [1.0, 2.0, 3.0], rtol=1e-10)


def test_arrays_are_copied_before_the_solve(vd):
    t = np.linspace(0, 1, 10)
    y = 2 * t + 1
    r = vd.least_squares("polynomial", [0.0, 0.0], t=t, y=y, degree=1)
    y[:] = 0
    np.testing.assert_allclose(r.fun, 0.0, atol=1e-12)


def test_overflowing_trial_point_shrinks_radius(vd):
    # Early trial rates make exp overflow to inf: the solve must shrink the
    # radius and carry on, as the reference does, not hang or fail.
    t = np.linspace(0.0, 800.0, 20)
    y = np.exp(t / 40.0)
    non_finite = []

    def fun(x):
        r = _exp_residual(t, y)(x)
        non_finite.append(not np.all(np.isfinite(r)))
        return r

    with np.errstate(over="ignore", invalid="ignore"):
        s = scipy_optimize.least_squares(
            fun, [1.0, 0.0, 0.0], method="trf", tr_solver="exact", gtol=1e-10
        )
    assert any(non_finite)
    r = vd.least_squares("exponential", [1.0, 0.0, 0.0], t=t, y=y)
    assert r.status == s.status and r.success
    assert np.all(np.isfinite(r.fun))
    # The offset's optimum is zero: both solvers stop within their gradient
    # tolerance of it, a few 1e-8 apart with the reference's BLAS kernels.
    np.testing.assert_allclose(r.x, s.x, rtol=1e-6, atol=1e-7)


# ---- Refusals --------------------------------------------------------------------

T = np.linspace(0, 1, 6)
Y = 2 * T


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y), "kind='polynomial' requires the integer `degree`"),
        (("polynomial", [0.0, 0.0]), dict(y=Y), "kind='polynomial' requires the sample abscissae `t` (m,)"),
        (("exponential", [0.0, 0.0, 0.0]), dict(t=T), "kind='exponential' requires the sample ordinates `y` (m,)"),
        (("linear", [0.0]), dict(a=np.ones((3, 1))), "kind='linear' requires the right-hand side `b` (m,)"),
        (("linear", [0.0]), dict(b=np.ones(3)), "kind='linear' requires the design matrix `a` (m, n)"),
        (("Linear", [0.0]), dict(), "unknown kind \"Linear\"; expected one of 'linear', 'polynomial', 'exponential'"),
        (("Linear", [0.0]), dict(backend="gpu"), "unknown kind \"Linear\"; expected one of 'linear', 'polynomial', 'exponential'"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, loss="l2"),
         "unknown loss \"l2\"; expected one of 'linear', 'soft_l1', 'huber', 'cauchy', 'arctan'"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, x_scale=2.0),
         "scalar x_scale must be 1.0; pass a per-parameter sequence for other scales"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, x_scale="JAC"),
         "unknown x_scale \"JAC\"; expected 1.0, 'jac', or a sequence of positive values"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, x_scale=object()),
         "x_scale must be 1.0, 'jac', or a sequence of positive values"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, backend="gpu"),
         "unknown backend \"gpu\"; expected 'native' or 'lapack'"),
        (("polynomial", [0.0, 0.0]), dict(t=T[::2], y=Y[::2], degree=1), "The given array is not contiguous"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y[:5], degree=1), "data y has length 5, expected 6"),
        (("polynomial", [0.0, 0.0, 0.0]), dict(t=T, y=Y, degree=1), "x0 has length 3, expected 2"),
        (("linear", [0.0, 0.0]), dict(a=np.ones((2, 2)), b=np.ones(3)), "rhs has length 3, expected 2"),
        (("linear", [0.0, 0.0]), dict(a=np.ones((0, 2)), b=np.ones(0)), "residual vector is empty (m == 0)"),
        (("exponential", [0.0, 0.0]), dict(t=T, y=Y), "x0 has length 2, expected 3"),
        (("exponential", [0.0, 0.0, 0.0]), dict(t=T[:2], y=Y[:2]),
         "m < n: dense exact trust-region requires m >= n, got m=2, n=3"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, max_nfev=0),
         "max_nfev must be None or a positive integer, got Some(0)"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, loss="soft_l1", f_scale=0.0),
         "f_scale must be finite and > 0 for a robust loss, got 0.0"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, loss="huber", f_scale=-2.0),
         "f_scale must be finite and > 0 for a robust loss, got -2.0"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, x_scale=[1.0, 2.0, 3.0]),
         "x_scale has length 3, expected 2"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=Y, degree=1, x_scale=[1.0, 0.0]),
         "x_scale[1] must be finite and > 0, got 0.0"),
        (("polynomial", [0.0, float("inf")]), dict(t=T, y=Y, degree=1), "x0 contains a non-finite (NaN/Inf) entry"),
        (("polynomial", [0.0, 0.0]), dict(t=T, y=np.where(T > 0.5, np.nan, Y), degree=1),
         "residuals are not finite at the initial point"),
    ],
)
@pytest.mark.parametrize("func", ["least_squares", "least_squares_drop_one"])
def test_value_errors(vd, func, args, kwargs, message):
    with pytest.raises(ValueError) as info:
        getattr(vd, func)(*args, **kwargs)
    assert str(info.value) == message
    assert not isinstance(info.value, vd.SolveError)


def test_linear_loss_ignores_f_scale(vd):
    r = vd.least_squares("polynomial", [0.0, 0.0], t=T, y=Y, degree=1, f_scale=-2.0)
    np.testing.assert_allclose(r.x, [0.0, 2.0], atol=1e-10)


def test_accepted_x_scales(vd):
    for x_scale in (None, 1, 1.0, True, [2.0, 2.0], (1, 3), np.array([0.5, 0.5]), "jac"):
        r = vd.least_squares("polynomial", [0.0, 0.0], t=T, y=Y, degree=1, x_scale=x_scale)
        np.testing.assert_allclose(r.x, [0.0, 2.0], atol=1e-9)


@pytest.mark.parametrize(
    "kwargs",
    [dict(kind=1), dict(x0="ab"), dict(t=[0.0, 1.0]), dict(degree=-1), dict(loss=3), dict(ftol="x"), dict(max_nfev=-1)],
)
def test_argument_types_refused(vd, kwargs):
    args = dict(kind="polynomial", x0=[0.0, 0.0], t=T, y=Y, degree=1)
    args.update(kwargs)
    kind, x0 = args.pop("kind"), args.pop("x0")
    with pytest.raises((TypeError, OverflowError)):
        vd.least_squares(kind, x0, **args)


def test_signature_and_registration(vd):
    assert vd.least_squares.__text_signature__.startswith("(kind, x0, *, a=None")
    names = vd.__all__
    i = names.index("LeastSquaresResult")
    assert names[i : i + 4] == ["LeastSquaresResult", "LeastSquaresDropOneReport", "least_squares", "least_squares_drop_one"]
    assert vd.LeastSquaresResult.__module__ == "veldrian._veldrian"
