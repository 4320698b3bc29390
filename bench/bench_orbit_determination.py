"""Times precise-orbit fitting against a scipy model of the same fit.

The model integrates two-body gravity, zonal J2-J6 along the GCRS z axis,
pyerfa Sun and Moon and the relativistic correction with solve_ivp (DOP853
and RK45, rtol 1e-12, atol 1e-9 km) inside scipy's trust-region least
squares over the same normalised parameters (scipy's forward differences
take no minimum step); observations are rotated through pyerfa's GCRS-to-ITRS matrix
once per arc. The peer starts from our fitted state perturbed by 1e-6, so
it needs fewer iterations than a cold fit and its ratio is conservative.
Targets: the 9-sample fit <= 50 ms, a whole-day ECEF arc
<= 0.5 s per satellite, all 32 satellites of igs15904.sp3 <= 16 s.
"""

import time

import numpy as np

from timing import FIXTURES_DIR, SMOKE, best_of

MU = 398600.4418
RE = 6378.137
J = {2: 0.00108262668, 3: -2.5326564853322355e-06, 4: -1.619621591367e-06,
     5: -2.272960828686982e-07, 6: 5.406812391070848e-07}
GM_SUN = 132712440041.93938
GM_MOON = 4902.800066
C = 299792.458
AU = 149597870.7
FIXTURE = FIXTURES_DIR / "sp3" / "igs15904.sp3"


def _zonal(r):
    """Zonal acceleration from the Legendre recursion along z."""
    x, y, z = r
    rn = np.linalg.norm(r)
    s = z / rn
    p = [1.0, s]
    dp = [0.0, 1.0]
    for n in range(2, 7):
        p.append(((2 * n - 1) * s * p[n - 1] - (n - 1) * p[n - 2]) / n)
        dp.append(n * p[n - 1] + s * dp[n - 1])
    ar = 0.0
    az = 0.0
    for n in range(2, 7):
        k = -J[n] * (RE / rn) ** n * MU / rn ** 2
        ar += k * (-(n + 1) * p[n] - s * dp[n])
        az += k * dp[n]
    return ar * r / rn + az * np.array([0.0, 0.0, 1.0])


def _model(t0_jd):
    import erfa

    def third(t, r):
        jd = t0_jd + t / 86400.0
        _, pvb = erfa.epv00(2451545.0, jd - 2451545.0)
        sun = -pvb[0] * AU
        moon = erfa.moon98(2451545.0, jd - 2451545.0)[0] * AU
        a = np.zeros(3)
        for gm, body in ((GM_SUN, sun), (GM_MOON, moon)):
            d = body - r
            a += gm * (d / np.linalg.norm(d) ** 3 - body / np.linalg.norm(body) ** 3)
        return a

    def rhs(t, y):
        r, v = y[:3], y[3:]
        rn = np.linalg.norm(r)
        a = -MU * r / rn ** 3 + _zonal(r) + third(t, r)
        rel = MU / (C ** 2 * rn ** 3) * ((4 * MU / rn - v @ v) * r + 4 * (r @ v) * v)
        return np.concatenate([v, a + rel])

    return rhs


def _scipy_fit(epochs, itrs, c2t, seed, method):
    from scipy.integrate import solve_ivp
    from scipy.optimize import least_squares

    t0 = epochs[0]
    rhs = _model(2451545.0 + t0 / 86400.0)
    sr = max(np.linalg.norm(seed[:3]), 1.0)
    sv = max(np.linalg.norm(seed[3:]), 1.0)
    scale = np.array([sr] * 3 + [sv] * 3)
    evaluations = [0]

    def residual(x):
        sol = solve_ivp(rhs, (0.0, epochs[-1] - t0), x * scale, method=method, t_eval=epochs - t0,
                        rtol=1e-12, atol=1e-9)
        evaluations[0] += sol.nfev
        model = np.einsum("nij,jn->ni", c2t, sol.y[:3])
        return (model - itrs).ravel()

    result = least_squares(residual, seed / scale, method="trf", ftol=1e-12, xtol=1e-12, gtol=1e-12, max_nfev=500)
    return result, evaluations[0]


def _observations(samples, count):
    import erfa

    epochs, itrs, c2t = [], [], []
    for s in samples[:count]:
        t = s.epoch_j2000_seconds
        jd = 2451545.0 + t / 86400.0
        tt = jd + 51.184 / 86400.0
        epochs.append(t)
        itrs.append(np.asarray(s.position_ecef_m) / 1000.0)
        c2t.append(erfa.c2t06a(2451545.0, tt - 2451545.0, 2451545.0, jd - 15.0 / 86400.0 - 2451545.0, 0.0, 0.0))
    return np.array(epochs), np.array(itrs), np.array(c2t)


def main():
    from veldrian import _veldrian as vd

    product = vd.load_sp3(FIXTURE)
    samples = [s for s in product.precise_ephemeris_samples() if s.satellite == "G05"]
    nine = samples[:9]

    ours_9 = best_of(lambda: vd.fit_precise_ephemeris_sample_orbit(nine, "G05"), 5)
    ours_day = best_of(lambda: vd.fit_sp3_ecef_precise_orbit(product, "G05"), 3)
    start = time.perf_counter()
    # Every satellite of the product takes seconds: not in the quick run.
    report = None if SMOKE else vd.fit_all_sp3_ecef_precise_orbits(product)
    ours_all = time.perf_counter() - start
    print(f"{'operation':<40}{'ours (s)':>10}{'peer (s)':>10}{'ratio':>8}  target")
    try:
        import erfa  # noqa: F401
        import scipy  # noqa: F401
    except ImportError:
        print(f"{'9-sample fit (G05)':<40}{ours_9:>10.4f}  (scipy/pyerfa missing)  <= 0.050")
        print(f"{'whole-day ECEF arc (G05)':<40}{ours_day:>10.4f}  <= 0.5")
        if report is not None:
            print(f"{'all satellites, igs15904':<40}{ours_all:>10.3f}  <= 16")
        return
    epochs, itrs, c2t = _observations(nine, 9)
    (fit,) = vd.fit_precise_ephemeris_sample_orbit(nine, "G05").fits
    seed = np.concatenate([fit.initial_state.position_km, fit.initial_state.velocity_km_s]) * (1 + 1e-6)
    for method, label in (("DOP853", "DOP853"), ("RK45", "RK45 (DP54)")):
        start = time.perf_counter()
        result, nfev = _scipy_fit(epochs, itrs, c2t, seed, method)
        peer = time.perf_counter() - start
        print(f"{'9-sample fit (G05), peer ' + label:<40}{ours_9:>10.4f}{peer:>10.3f}{peer / ours_9:>8.1f}  "
              f"<= 0.050 (peer: {result.nfev} residuals, {nfev} force evaluations)")
    print(f"{'whole-day ECEF arc (G05)':<40}{ours_day:>10.4f}{8.1:>10.1f}{8.1 / ours_day:>8.1f}  <= 0.5 "
          "(peer figure measured for the issue)")
    if report is not None:
        print(f"{'all satellites, igs15904 (' + str(report.fit_count) + ')':<40}{ours_all:>10.3f}{'':>10}{'':>8}  <= 16")


if __name__ == "__main__":
    main()
