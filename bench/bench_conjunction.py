"""Per-call times of the collision probability, the 6x6 covariance functions
and the relative state, against the peers named for each.

The conjunction is the CCSDS CDM section 4 example (EME2000 states, RTN
position covariances rotated to inertial, hard-body radius 20 m). Peers, in
the same run: kessler-toolkit's encounter-plane projection, `pc_foster`
(60x90 grid) and `pc_chan`; NumPy's block rotation of a 6x6 covariance to
RTN and a NumPy relative state; SciPy Cholesky-factor interpolation. Targets
from Python: `collision_probability` at most 2 us with FOSTER_EQUAL_AREA and
15 us with the other two methods; `eci_to_rtn_covariance6` 8 us,
`interpolate_covariance6` 10 us, `covariance6_km_to_m` 5 us,
`relative_state` 1.5 us. A peer that does not import is reported as skipped.
"""

import timeit

import numpy as np

R1 = np.array([2570.097065, 2244.654904, 6281.497978])
V1 = np.array([4.418769571, 4.833547743, -3.526774282])
R2 = np.array([2569.540800, 2245.093614, 6281.599946])
V2 = np.array([-2.888612500, -6.007247516, 3.328770172])


def _rtn(rr, tr, tt, nr, nt, nn):
    return np.array([[rr, tr, nr], [tr, tt, nt], [nr, nt, nn]]) * 1e-6


def _per_call(func, budget_s=0.2):
    func()
    number = max(1, int(budget_s / max(timeit.timeit(func, number=1), 1e-7) / 5))
    return min(timeit.repeat(func, number=number, repeat=5)) / number


def _rotation(r, v):
    rr = r / np.linalg.norm(r)
    h = np.cross(r, v)
    nn = h / np.linalg.norm(h)
    return np.column_stack([rr, np.cross(nn, rr), nn])


def _row(label, ours, target=None, peer=None):
    ours_us = ours * 1e6
    target_text = "" if target is None else f"{target:.1f}"
    peer_text = "" if peer is None else f"{peer * 1e6:.1f}"
    ratio = "" if peer is None else f"{peer / ours:.1f}x"
    print(f"{label:<52}{ours_us:>10.2f}{target_text:>10}{peer_text:>12}{ratio:>9}")


def _peer(make):
    try:
        return _per_call(make())
    except Exception as exc:  # noqa: BLE001 - a missing peer is reported, not fatal
        print(f"  peer skipped ({type(exc).__name__}: {exc})")
        return None


def main():
    from veldrian import _veldrian as vd

    c1 = vd.rtn_to_eci_covariance(_rtn(41.42, -8.579, 2533, -23.13, 13.36, 70.98), R1, V1)
    c2 = vd.rtn_to_eci_covariance(_rtn(1337, -48060, 2.492e6, -32.98, -758.88, 71.05), R2, V2)
    o1, o2 = vd.ConjunctionState(R1, V1, c1), vd.ConjunctionState(R2, V2, c2)

    def kessler_projection():
        from kessler_toolkit.collision_probability import encounter_plane_projection

        return lambda: encounter_plane_projection((R2 - R1) * 1e3, (V2 - V1) * 1e3, c1 * 1e6, c2 * 1e6)

    def kessler(name):
        def make():
            import kessler_toolkit.collision_probability as kc

            mu, cov = kc.encounter_plane_projection((R2 - R1) * 1e3, (V2 - V1) * 1e3, c1 * 1e6, c2 * 1e6)
            fn = getattr(kc, name)
            return lambda: fn(mu, cov, 20.0)

        return make

    print(f"{'operation':<52}{'ours (us)':>10}{'target':>10}{'peer (us)':>12}{'ratio':>9}")
    frame = vd.encounter_frame(R1, V1, R2, V2)
    _row("encounter_plane_covariance vs projection",
         _per_call(lambda: vd.encounter_plane_covariance(frame, c1 + c2)), None, _peer(kessler_projection))
    methods = [("FOSTER_EQUAL_AREA", 2.0, "pc_chan"), ("FOSTER_NUMERICAL", 15.0, "pc_foster"),
               ("ALFANO_2005", 15.0, "pc_chan")]
    for name, target, peer in methods:
        m = getattr(vd.PcMethod, name)
        _row(f"collision_probability {name} vs {peer}",
             _per_call(lambda m=m: vd.collision_probability(o1, o2, 0.02, m)), target, _peer(kessler(peer)))

    rng = np.random.default_rng(1)
    a = rng.normal(size=(6, 6))
    p = a @ a.T + np.eye(6)
    q = 2.0 * p + np.eye(6)
    state = vd.CartesianState(0.0, R1, V1)
    b = np.kron(np.eye(2), _rotation(R1, V1))

    def numpy_rtn():
        return lambda: b.T @ p @ b

    def scipy_interp():
        import scipy.linalg as sl

        def run():
            la, lb = sl.cholesky(p, lower=True), sl.cholesky(q, lower=True)
            d = np.exp(0.5 * np.log(np.diag(la)) + 0.5 * np.log(np.diag(lb)))
            l = np.tril(0.5 * la + 0.5 * lb, -1) + np.diag(d)
            return l @ l.T

        return run

    def numpy_relative():
        def run():
            m = _rotation(R1, V1)
            h = np.cross(R1, V1)
            w = np.linalg.norm(h) / np.dot(R1, R1)
            rho = m.T @ (R2 - R1)
            return rho, m.T @ (V2 - V1) - np.cross([0.0, 0.0, w], rho)

        return run

    _row("eci_to_rtn_covariance6 vs NumPy", _per_call(lambda: vd.eci_to_rtn_covariance6(p, state)), 8.0,
         _peer(numpy_rtn))
    _row("interpolate_covariance6 vs SciPy", _per_call(lambda: vd.interpolate_covariance6(p, q, 0.5)), 10.0,
         _peer(scipy_interp))
    _row("covariance6_km_to_m", _per_call(lambda: vd.covariance6_km_to_m(p)), 5.0)
    chief, deputy = vd.CartesianState(0.0, R1, V1), vd.CartesianState(0.0, R2, V2)
    _row("relative_state vs NumPy", _per_call(lambda: vd.relative_state(chief, deputy)), 1.5,
         _peer(numpy_relative))


if __name__ == "__main__":
    main()
