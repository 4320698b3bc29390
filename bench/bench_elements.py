"""Times the two-body toolkit against hapsira (numba) and lamberthub.

Each figure is the best per-call time from Python, argument conversion and
result objects included on both sides. Targets: rv2coe <= 0.7 us, coe2rv
<= 0.8 us, mean_to_true <= 0.25 us, lambert_battin <= 1.2 us, gibbs <= 1 us,
gauss_angles <= 3 us, an angle function <= 0.4 us.
"""

import math
import timeit

import numpy as np

MU = 398600.4418


def _per_call(fn, budget_s=0.2):
    fn()
    number = max(1, int(budget_s / max(timeit.timeit(fn, number=1), 1e-7) / 5))
    return min(timeit.repeat(fn, number=number, repeat=5)) / number


def _row(name, ours, peer=None, peer_name=""):
    a = _per_call(ours) * 1e6
    if peer is None:
        print(f"{name:<24}{a:>10.3f}")
        return
    b = _per_call(peer) * 1e6
    print(f"{name:<24}{a:>10.3f}{b:>12.3f}{b / a:>8.1f}  {peer_name}")


def _hapsira():
    try:
        from hapsira.core.elements import coe2rv, rv2coe
        from hapsira.core.angles import E_to_nu, M_to_E
        from hapsira.core.iod import izzo
    except ImportError:
        return None
    return rv2coe, coe2rv, M_to_E, E_to_nu, izzo


def _sightings(vd):
    """Three sightings, a minute apart, of a 20000 km orbit from a rotating site."""
    el = vd.ClassicalElements(20000.0, 0.001, math.radians(55.0), math.radians(300.0), 0.0, math.radians(-20.0))
    decl, rtasc, sites = [], [], []
    for t in (0.0, 60.0, 120.0):
        r, _ = vd.coe2rv(vd.propagate_kepler(el, 398600.4415, t), 398600.4415)
        lon = math.radians(-100.0) + 7.292115e-5 * t
        site = 6378.137 * np.array([math.cos(0.7) * math.cos(lon), math.cos(0.7) * math.sin(lon), math.sin(0.7)])
        rho = r - site
        decl.append(math.asin(rho[2] / np.linalg.norm(rho)))
        rtasc.append(math.atan2(rho[1], rho[0]))
        sites.append(site)
    return np.array(decl), np.array(rtasc), np.array(sites)


def main():
    from veldrian import _veldrian as vd

    r = np.array([6524.834, 6862.875, 6448.296])
    v = np.array([4.901327, 5.533756, -1.976341])
    coe = vd.rv2coe(r, v, MU)
    r1 = np.array([5000.0, 10000.0, 2100.0])
    r2 = np.array([-14600.0, 2500.0, 7000.0])
    v0 = np.zeros(3)
    circle = [np.array([7000.0 * math.cos(a), 7000.0 * math.sin(a), 0.0]) for a in (0.0, 0.5, 1.0)]
    decl, rtasc, sites = _sightings(vd)
    jd = np.full(3, 2451545.0)
    jdf = np.array([0.25, 0.25 + 60.0 / 86400.0, 0.25 + 120.0 / 86400.0])

    print(f"{'operation':<24}{'ours (us)':>10}{'peer (us)':>12}{'ratio':>8}")
    peer = _hapsira()
    if peer is not None:
        h_rv2coe, h_coe2rv, h_m_to_e, h_e_to_nu, h_izzo = peer
        k = MU
        h_rv2coe(k, r, v)
        elements = (coe.p, coe.ecc, coe.incl, coe.raan, coe.argp, coe.nu)
        h_coe2rv(k, *elements)
        h_e_to_nu(h_m_to_e(1.0, 0.3), 0.3)
        h_izzo(398600.4415, r1, r2, 3600.0, 0, True, False, 35, 1e-8)
        _row("rv2coe", lambda: vd.rv2coe(r, v, MU), lambda: h_rv2coe(k, r, v), "hapsira")
        _row("coe2rv", lambda: vd.coe2rv(coe, MU), lambda: h_coe2rv(k, *elements), "hapsira")
        _row("mean_to_true", lambda: vd.mean_to_true(1.0, 0.3), lambda: h_e_to_nu(h_m_to_e(1.0, 0.3), 0.3),
             "hapsira")
        _row("lambert_battin", lambda: vd.lambert_battin(r1, r2, v0, 3600.0),
             lambda: h_izzo(398600.4415, r1, r2, 3600.0, 0, True, False, 35, 1e-8), "hapsira izzo")
    else:
        print("bench_elements: hapsira not installed, peers skipped")
        _row("rv2coe", lambda: vd.rv2coe(r, v, MU))
        _row("coe2rv", lambda: vd.coe2rv(coe, MU))
        _row("mean_to_true", lambda: vd.mean_to_true(1.0, 0.3))
        _row("lambert_battin", lambda: vd.lambert_battin(r1, r2, v0, 3600.0))
    try:
        from lamberthub import izzo2015

        _row("lambert_battin", lambda: vd.lambert_battin(r1, r2, v0, 3600.0),
             lambda: izzo2015(398600.4415, r1, r2, 3600.0), "lamberthub izzo2015")
    except ImportError:
        print("bench_elements: lamberthub not installed, skipped")
    _row("rv2eq", lambda: vd.rv2eq(r, v, MU))
    _row("gibbs", lambda: vd.gibbs(*circle))
    _row("gauss_angles", lambda: vd.gauss_angles(decl, rtasc, jd, jdf, sites))
    _row("angular_separation", lambda: vd.angular_separation(r, v))
    _row("position_angle", lambda: vd.position_angle(10.0, 20.0, 30.0, 40.0))


if __name__ == "__main__":
    main()
