"""Covariance propagation against scipy's ``solve_ivp`` on the variational
equations, and the closest-approach search with propagated covariances.

- ``propagate_covariance`` of a GPS-like state (circular, 26,560 km, 55
  degrees) with diag(1, 1, 1, 1e-6, 1e-6, 1e-6) over 26 h under two-body
  plus J2, Dormand-Prince 5(4) at rtol 1e-12, atol 1e-9, against
  ``solve_ivp`` RK45 and DOP853 carrying the state and its transition
  matrix (42 equations) at the same tolerances (goal: at most 5 ms);
- ``find_tca_conjunctions_with_propagated_covariance`` for G32 x G01 of
  TLE_GNSS_20121101.txt over 2012-11-01, ten covariance propagations of up
  to 38 h each (goal: at most 60 ms).

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import math

import numpy as np

from timing import FIXTURES_DIR, best_of

MU = 398600.4418
RE = 6378.137
J2 = 0.00108262668
A_GPS = 26560.0
SPAN = 26.0 * 3600.0
P0 = np.diag([1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6])
WINDOW = ((2456232.5, 0.0), (2456233.5, 0.0))


def _row(name, ours, theirs, goal_s):
    verdict = "ok" if ours <= goal_s else "ABOVE GOAL"
    ratio = f"{theirs / ours:>8.1f}" if theirs else f"{'-':>8}"
    peer = f"{theirs * 1e3:>12.3f}" if theirs else f"{'-':>12}"
    print(f"{name:<44}{ours * 1e3:>10.3f}{peer}{ratio}  (goal <= {goal_s * 1e3:g} ms: {verdict})")


def _acceleration_and_gradient(r):
    x, y, z = r
    n2 = r @ r
    n = math.sqrt(n2)
    k = 1.5 * J2 * MU * RE**2 / n**5
    f = 5.0 * z * z / n2
    a = -MU * r / n**3 + np.array([k * x * (f - 1.0), k * y * (f - 1.0), k * z * (f - 3.0)])
    # The two-body gradient only: the J2 terms change the cost of a
    # right-hand side little and the comparison is of cost.
    g = MU * (3.0 * np.outer(r, r) / n**5 - np.eye(3) / n**3)
    return a, g


def _variational(_, y):
    r, v, phi = y[:3], y[3:6], y[6:].reshape(6, 6)
    a, g = _acceleration_and_gradient(r)
    m = np.zeros((6, 6))
    m[:3, 3:] = np.eye(3)
    m[3:, :3] = g
    return np.concatenate((v, a, (m @ phi).ravel()))


def _gnss_pair():
    root = FIXTURES_DIR
    lines = (root / "tle" / "TLE_GNSS_20121101.txt").read_text().splitlines()
    sets = {}
    for i, line in enumerate(lines[:-1]):
        if line.startswith("1 ") and lines[i + 1].startswith("2 "):
            sets[lines[i - 1].strip()] = (line, lines[i + 1])
    return sets["G32"], sets["G01"]


def main():
    from veldrian import _veldrian as vd

    print(f"{'per call (ms)':<44}{'veldrian':>10}{'peer':>12}{'ratio':>8}")
    inc = math.radians(55.0)
    speed = math.sqrt(MU / A_GPS)
    r0 = np.array([A_GPS, 0.0, 0.0])
    v0 = np.array([0.0, speed * math.cos(inc), speed * math.sin(inc)])
    state = vd.CartesianState(0.0, r0, v0)
    p0 = vd.LabeledCovariance6(P0)
    epochs = np.array([SPAN])
    ours = best_of(lambda: vd.propagate_covariance(state, p0, epochs, force_model=vd.ForceModel.TWO_BODY_J2), 20)
    try:
        from scipy.integrate import solve_ivp
    except ImportError:
        print("scipy not installed")
        _row("propagate_covariance 26 h", ours, None, 5e-3)
    else:
        y0 = np.concatenate((r0, v0, np.eye(6).ravel()))
        for method in ("RK45", "DOP853"):
            theirs = best_of(lambda: solve_ivp(_variational, (0.0, SPAN), y0, method=method, rtol=1e-12, atol=1e-9), 3)
            _row(f"propagate_covariance 26 h vs {method}", ours, theirs, 5e-3)

    g32, g01 = _gnss_pair()
    found = best_of(
        lambda: vd.find_tca_conjunctions_with_propagated_covariance(*g32, *g01, P0, P0, *WINDOW, 0.01), 10)
    _row("find with propagated covariance, G32 x G01", found, None, 60e-3)


if __name__ == "__main__":
    main()
