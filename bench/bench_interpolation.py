"""Throughput of precise-orbit interpolation.

Product: the IGS final GPS orbit of 2010-07-01 (igs15904.sp3, 32 satellites,
15-minute epochs), read once with ``load_sp3``.

1. ``PreciseEphemerisInterpolant``: satellite-epoch positions per second over
   a NumPy array of epochs spread across the day, all satellites. The batch
   query ``observable_states_at_j2000_s`` (position, velocity and clock) is used
   when the module has it;
   otherwise each position is one ``position_at_j2000_seconds`` call, and the
   figure is bound by the per-call cost of the interpreter.
2. ``Sp3.interpolate`` of one satellite at 10,000 epochs against a
   straightforward NumPy/SciPy implementation of the same 11-point Lagrange
   interpolation (window centred on the query, nodes rotated into the query
   epoch's Earth-fixed frame, ``scipy.interpolate.lagrange`` per axis and
   epoch), and against a vectorised NumPy form of it for reference. The
   per-epoch SciPy reference costs milliseconds per epoch, so it runs on
   every tenth query epoch (1,000 epochs) and the speed-up compares rates.
   The largest position difference between the library and each reference
   is printed beside the speed ratio.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import time

import numpy as np

from timing import FIXTURES_DIR

FIXTURE = "sp3/igs15904.sp3"
OMEGA_E = 7.2921151467e-5
WINDOW = 11
N_QUERIES = 10_000
SCIPY_STRIDE = 10


def _fixture():
    root = FIXTURES_DIR
    return root / FIXTURE


def _best_of(runs, fn):
    best = float("inf")
    out = None
    for _ in range(runs):
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
    return best, out


def _nodes(product, sat):
    """Node epochs (s) and ECEF positions (m) of one satellite."""
    t, r = [], []
    epochs = product.epochs_j2000_seconds
    for k in range(product.epoch_count):
        try:
            state = product.state(sat, k)
        except KeyError:
            continue
        t.append(epochs[k])
        r.append(state.position_m)
    return np.array(t), np.array(r)


def _window_start(t_nodes, q):
    n = len(t_nodes)
    k = np.searchsorted(t_nodes, q, side="right")
    return np.clip(k - WINDOW // 2 - 1, 0, n - WINDOW)


def _rotated(r_nodes, dt):
    th = OMEGA_E * dt
    c, s = np.cos(th), np.sin(th)
    x, y, z = r_nodes[..., 0], r_nodes[..., 1], r_nodes[..., 2]
    return np.stack([x * c - y * s, x * s + y * c, z], axis=-1)


def lagrange_scipy(t_nodes, r_nodes, queries):
    """One scipy Lagrange polynomial per axis and query epoch."""
    from scipy.interpolate import lagrange

    out = np.empty((len(queries), 3))
    for i, q in enumerate(queries):
        j = _window_start(t_nodes, q)
        dt = t_nodes[j:j + WINDOW] - q
        nodes = _rotated(r_nodes[j:j + WINDOW], dt)
        for axis in range(3):
            out[i, axis] = lagrange(dt, nodes[:, axis])(0.0)
    return out


def lagrange_numpy(t_nodes, r_nodes, queries):
    """The same interpolation as arrays: all queries at once."""
    j = _window_start(t_nodes, queries)
    idx = j[:, None] + np.arange(WINDOW)[None, :]
    dt = t_nodes[idx] - queries[:, None]  # (n, 11), node minus query
    nodes = _rotated(r_nodes[idx], dt)  # (n, 11, 3)
    # Lagrange basis at the query: prod over m != k of (0 - dt_m) / (dt_k - dt_m).
    diff = dt[:, :, None] - dt[:, None, :]
    np.einsum("nkk->nk", diff)[...] = 1.0
    with np.errstate(divide="ignore", invalid="ignore"):
        num = np.prod(-dt, axis=1)[:, None] / -dt  # product over m != k of -dt_m
        basis = num / np.prod(diff, axis=2)
    exact = dt == 0.0
    if exact.any():
        rows = exact.any(axis=1)
        basis[rows] = exact[rows].astype(float)
    return np.einsum("nk,nka->na", basis, nodes)


def main():
    from veldrian import _veldrian as vd

    path = _fixture()
    if not path.exists():
        print(f"bench_interpolation: {path} not found, skipped")
        return
    product = vd.load_sp3(path)
    epochs = product.epochs_j2000_seconds
    interp = vd.PreciseEphemerisInterpolant.from_sp3(product)
    sats = interp.satellites

    # 1. Interpolant positions over an epoch array, every satellite.
    batch = hasattr(vd, "observable_states_at_j2000_s")
    per_sat = 200_000 // len(sats) if batch else 4_000
    grid = np.linspace(epochs[0], epochs[-1], per_sat)
    all_epochs = np.tile(grid, len(sats))
    all_sats = [s for s in sats for _ in range(per_sat)]

    if batch:
        def run():
            return vd.observable_states_at_j2000_s(interp, all_sats, all_epochs)
        method = "observable_states_at_j2000_s"
    else:
        def run():
            query = interp.position_at_j2000_seconds
            return [query(s, t) for s, t in zip(all_sats, all_epochs.tolist())]
        method = "position_at_j2000_seconds"
    seconds, _ = _best_of(3, run)
    rate = len(all_epochs) / seconds

    # 2. Sp3.interpolate against the NumPy/SciPy reference.
    sat = sats[0]
    t_nodes, r_nodes = _nodes(product, sat)
    queries = np.linspace(t_nodes[0], t_nodes[-1], N_QUERIES)
    lib_s, lib = _best_of(5, lambda: product.interpolate(sat, queries).position_m)
    subset = queries[::SCIPY_STRIDE]
    try:
        scipy_s, ref = _best_of(1, lambda: lagrange_scipy(t_nodes, r_nodes, subset))
    except ImportError as exc:
        scipy_s, skipped = None, f"{type(exc).__name__}: {exc}"
    numpy_s, ref_np = _best_of(3, lambda: lagrange_numpy(t_nodes, r_nodes, queries))
    diff_numpy = float(np.abs(lib - ref_np).max())

    print(f"{'interpolation (igs15904, ' + str(len(sats)) + ' sats)':<44}{'n':>9}{'seconds':>10}{'rate /s':>14}")
    print(f"{'Interpolant.' + method:<44}{len(all_epochs):>9}{seconds:>10.4f}{rate:>14,.0f}")
    print(f"{'Sp3.interpolate':<44}{N_QUERIES:>9}{lib_s:>10.4f}{N_QUERIES / lib_s:>14,.0f}")
    if scipy_s is None:
        print(f"{'SciPy lagrange per epoch (reference)':<44} skipped ({skipped})")
    else:
        scipy_rate = len(subset) / scipy_s
        diff_scipy = float(np.abs(lib[::SCIPY_STRIDE] - ref).max())
        print(f"{'SciPy lagrange per epoch (reference)':<44}{len(subset):>9}{scipy_s:>10.4f}{scipy_rate:>14,.0f}"
              f"   speed-up {N_QUERIES / lib_s / scipy_rate:,.0f}x, max |diff| {diff_scipy:.2e} m")
    print(f"{'NumPy vectorised Lagrange (reference)':<44}{N_QUERIES:>9}{numpy_s:>10.4f}{N_QUERIES / numpy_s:>14,.0f}"
          f"   speed-up {numpy_s / lib_s:,.1f}x, max |diff| {diff_numpy:.2e} m")


if __name__ == "__main__":
    main()
