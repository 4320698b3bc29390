"""Numerical orbit propagation against scipy's ``solve_ivp``.

From Python, per call:

- ``propagate_state`` over one day of the orbit r = (7000, 0, 0) km,
  v = (0, 7.5, 1.0) km/s under two-body gravity, Dormand-Prince 5(4) at
  rtol 1e-12, atol 1e-9, against ``solve_ivp`` RK45 and DOP853 at the same
  tolerances with a NumPy right-hand side (goal: at most 3 ms);
- ``estimate_decay`` from a 150-km circular orbit at 51.6 degrees with
  0.022 m^2/kg and fixed activity 150/150/4, against DOP853 over two-body
  plus drag with nrlmsise00 densities and a terminal altitude event (goal:
  at most 30 ms).

The one-orbit two-body state transition matrix (twelve propagations, goal:
at most 3 ms) comes from ``veldrian_bench_propagator``
(bench/cpp/bench_propagator.cpp), looked up beside the staged package or
through VELDRIAN_BENCH_PROPAGATOR.
"""

import datetime
import math
import subprocess

import numpy as np

from timing import best_of, native_program

MU = 398600.4418
R0 = np.array([7000.0, 0.0, 0.0])
V0 = np.array([0.0, 7.5, 1.0])
DAY = 86400.0
EPOCH = 757382400.0  # 2024-01-01T12:00 TDB
OMEGA_EARTH = 7.292115e-5


def _row(name, ours, theirs, goal_s):
    verdict = "ok" if ours <= goal_s else "ABOVE GOAL"
    print(f"{name:<40}{ours * 1e3:>10.3f}{theirs * 1e3:>12.3f}{theirs / ours:>8.1f}  "
          f"(goal <= {goal_s * 1e3:g} ms: {verdict})")


def altitude(r):
    # Height above the WGS84 ellipsoid to first order in the flattening.
    rn = np.linalg.norm(r)
    s2 = (r[2] / rn) ** 2
    return rn - 6378.137 * (1.0 - s2 / 298.257223563)


def two_body(t, y):
    r = y[:3]
    a = -MU * r / np.linalg.norm(r) ** 3
    return np.concatenate((y[3:], a))


def main():
    from veldrian import _veldrian as vd

    print(f"{'per call (ms)':<40}{'veldrian':>10}{'peer':>12}{'ratio':>8}")
    times = np.array([DAY])
    ours = best_of(lambda: vd.propagate_state(0.0, R0, V0, times), 20)
    y0 = np.concatenate((R0, V0))
    try:
        from scipy.integrate import solve_ivp
    except ImportError as exc:
        print(f"propagate_state 1 day: scipy skipped ({type(exc).__name__}: {exc})")
    else:
        for method in ("RK45", "DOP853"):
            theirs = best_of(lambda: solve_ivp(two_body, (0.0, DAY), y0, method=method, rtol=1e-12, atol=1e-9), 3)
            _row(f"propagate_state 1 day vs {method}", ours, theirs, 3e-3)

    drag = vd.DragParameters.from_bc_factor_m2_kg(0.022)
    r = 6378.137 + 150.0
    v = math.sqrt(MU / r)
    inc = math.radians(51.6)
    pos = [r, 0.0, 0.0]
    vel = [0.0, v * math.cos(inc), v * math.sin(inc)]
    estimate = vd.estimate_decay(EPOCH, pos, vel, drag)
    ours = best_of(lambda: vd.estimate_decay(EPOCH, pos, vel, drag), 5)
    try:
        from nrlmsise00 import msise_model
    except ImportError:
        print("nrlmsise00 not installed")
        return
    start = datetime.datetime(2024, 1, 1, 12, 0, 0)

    def drag_rhs(t, y):
        rr = y[:3]
        rn = np.linalg.norm(rr)
        alt = altitude(rr)
        lat = math.degrees(math.asin(rr[2] / rn))
        lon = math.degrees(math.atan2(rr[1], rr[0]) - OMEGA_EARTH * t) % 360.0
        when = start + datetime.timedelta(seconds=t)
        rho = msise_model(when, alt, lat, lon, 150.0, 150.0, 4.0)[0][5] * 1e3  # g/cm^3 -> kg/m^3
        vrel = y[3:] - np.cross([0.0, 0.0, OMEGA_EARTH], rr)
        vn = np.linalg.norm(vrel)
        a = -MU * rr / rn**3 - 0.5 * 0.022 * rho * vn * vrel * 1e3
        return np.concatenate((y[3:], a))

    def below(t, y):
        return altitude(y[:3]) - 100.0

    below.terminal = True
    y0 = np.array(pos + vel)
    peer = solve_ivp(drag_rhs, (0.0, 1e6), y0, method="DOP853", rtol=1e-8, atol=1e-6, events=below)
    theirs = best_of(lambda: solve_ivp(drag_rhs, (0.0, 1e6), y0, method="DOP853", rtol=1e-8, atol=1e-6,
                                       events=below), 2)
    _row("estimate_decay from 150 km vs DOP853", ours, theirs, 30e-3)
    print(f"  decay time: veldrian {estimate.time_to_decay_s:.0f} s, DOP853 route {peer.t_events[0][0]:.0f} s")

    program = native_program("propagator")
    if program.exists():
        print(subprocess.run([str(program), "20"], capture_output=True, text=True, check=True).stdout, end="")
    else:
        print(f"{program} not built")


if __name__ == "__main__":
    main()
