"""Times reduced mean-element orbit fits and evaluation against a SciPy model.

The peer is the same eccentric secular model fitted with SciPy's
trust-region-reflective least squares after rotating every sample from the
Earth-fixed frame with pyerfa (IAU 2006/2000A, UT1 taken as UTC, no polar
motion: slightly less work than ours). The samples are G05 of igs15904.sp3
(GPS time, 900 s). Targets: a 96-sample eccentric fit within 4 ms, the 6-h
SP3 source fit within 2 ms, the 96-sample piecewise fit (6-h tiles) within
5 ms, one ECEF position within 25 us.
"""

import itertools
import timeit

import numpy as np

from timing import FIXTURES_DIR

FIXTURE = FIXTURES_DIR / "sp3" / "igs15904.sp3"


def _best_per_call(func, budget_s=0.5):
    func()
    once = max(timeit.timeit(func, number=1), 1e-7)
    number = max(1, int(budget_s / once / 5))
    return min(timeit.repeat(func, number=number, repeat=5)) / number


def _scipy_fit(rows, least_squares, erfa):
    """The peer: rotate with pyerfa, then fit the eccentric model."""
    t = 900.0 * np.arange(len(rows))
    jd_tt = 2455378.5 + (t + 51.184) / 86400.0
    jd_utc = 2455378.5 + (t - 15.0) / 86400.0
    rc2t = erfa.c2t06a(2400000.5, jd_tt - 2400000.5, 2400000.5, jd_utc - 2400000.5, 0.0, 0.0)
    r = np.einsum("nji,nj->ni", rc2t, np.asarray(rows)) / 1000.0
    span = t[-1]
    a0 = np.mean(np.linalg.norm(r, axis=1))

    def model(x):
        a, i, o0, od, h, k, l0, nt = a0 * x[0], x[1], x[2], x[3] / span, x[4], x[5], x[6], x[7] / span
        e = np.hypot(h, k)
        w = np.arctan2(h, k)
        m = np.mod(l0 + nt * t - w, 2 * np.pi)
        big_e = m.copy()
        for _ in range(30):
            big_e -= (big_e - e * np.sin(big_e) - m) / (1 - e * np.cos(big_e))
        nu = np.arctan2(np.sqrt(1 - e * e) * np.sin(big_e), np.cos(big_e) - e)
        u = w + nu
        rr = a * (1 - e * np.cos(big_e))
        o = o0 + od * t
        x_ = rr * (np.cos(u) * np.cos(o) - np.sin(u) * np.cos(i) * np.sin(o))
        y_ = rr * (np.cos(u) * np.sin(o) + np.sin(u) * np.cos(i) * np.cos(o))
        z_ = rr * np.sin(u) * np.sin(i)
        return np.stack([x_, y_, z_], axis=1)

    wv = np.cross(r[:-1], r[1:]).sum(axis=0)
    wv /= np.linalg.norm(wv)
    inc = np.arccos(wv[2])
    raan = np.arctan2(wv[0], -wv[1])
    node = np.array([np.cos(raan), np.sin(raan), 0.0])
    u0 = np.arctan2(np.cross(wv, node) @ r[0], node @ r[0])
    n0 = np.sqrt(398600.4418 / a0**3)
    x0 = [1.0, inc, raan, 0.0, 0.0, 0.0, u0, n0 * span]
    return least_squares(lambda x: (model(x) - r).ravel(), x0, method="trf", ftol=1e-12, xtol=1e-12, gtol=1e-12,
                         max_nfev=400)


def main():
    from veldrian import _veldrian as vd

    sp3 = vd.load_sp3(FIXTURE)
    rows = [tuple(float(c) for c in s.position_ecef_m) for s in sp3.precise_ephemeris_samples() if s.satellite == "G05"]
    epochs = [vd.CalendarEpoch(2010, 7, 1, k // 4, 15 * (k % 4), 0.0) for k in range(96)]
    samples = [(e, *r) for e, r in zip(epochs, rows)]
    ecc, circ = vd.ReducedOrbitModel.ECCENTRIC_SECULAR, vd.ReducedOrbitModel.CIRCULAR_SECULAR
    gps = vd.TimeScale.GPST
    t0, t6, t2345 = epochs[0], epochs[24], epochs[95]

    try:
        from scipy.optimize import least_squares
        import erfa
    except ImportError:
        least_squares = erfa = None
        print("bench_reduced_orbit: SciPy or pyerfa not installed, peer timings skipped")

    cases = [
        ("fit 96 samples, eccentric", lambda: vd.reduced_orbit_fit(samples, gps, ecc), 96, 4e-3),
        ("fit 96 samples, circular", lambda: vd.reduced_orbit_fit(samples, gps, circ), 96, None),
        ("fit 25 samples, eccentric", lambda: vd.reduced_orbit_fit(samples[:25], gps, ecc), 25, None),
        ("SP3 source fit, 6 h", lambda: vd.reduced_orbit_fit_sp3_source(sp3, "G05", t0, t6, 900.0, ecc), 25, 2e-3),
        ("piecewise fit, 96 samples / 6 h",
         lambda: vd.reduced_orbit_fit_piecewise(samples, gps, ecc, t0, t2345, 21600), None, 5e-3),
    ]
    print(f"{'case':<34}{'ours (ms)':>11}{'scipy (ms)':>12}{'ratio':>8}{'target (ms)':>13}")
    for label, call, n, target in cases:
        ours = _best_per_call(call)
        theirs = None
        if least_squares is not None and n is not None and "circular" not in label:
            theirs = _best_per_call(lambda: _scipy_fit(rows[:n], least_squares, erfa))
        peer = f"{theirs * 1e3:>12.2f}{theirs / ours:>8.1f}" if theirs else f"{'':>12}{'':>8}"
        goal = f"{target * 1e3:>13.1f}" if target else ""
        print(f"{label:<34}{ours * 1e3:>11.3f}{peer}{goal}")

    orbit = vd.reduced_orbit_fit(samples, gps, ecc)
    # A new instant on every call, so no per-instant cache answers for us.
    queries = itertools.cycle([vd.CalendarEpoch(2010, 7, 1, 7, m, 0.5) for m in range(60)])
    for label, frame, target in (("position, ECEF", vd.ReducedOrbitFrame.ECEF, 25e-6),
                                 ("position, GCRS", vd.ReducedOrbitFrame.GCRS, None)):
        ours = _best_per_call(lambda: orbit.position(next(queries), frame))
        goal = f"{target * 1e6:>13.1f} us" if target else ""
        print(f"{label:<34}{ours * 1e6:>9.2f} us{'':>20}{goal}")


if __name__ == "__main__":
    main()
