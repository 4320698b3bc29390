"""Per-call cost of the inertial core: one strapdown step, the 15-state
closed-loop EKF and UKF corrections with three position rows, a 15x15
covariance reprojection and one simulated IMU sample.

The core figures come from the C++ program ``veldrian_bench_inertial``
(bench/cpp/bench_inertial.cpp), looked up beside the staged package or
through VELDRIAN_BENCH_INERTIAL. The peers are measured here in the same
run: a NumPy ECEF strapdown step written as a user would, a ``filterpy``
EKF update and UKF update (sigma points included) on the same 15-state
problem, and a NumPy 15-state covariance prediction with ``eigh``
reprojection. Goals: the step at most 2 us, the EKF correction at most
20 us, the UKF correction at most 30 us, the reprojection at most 10 us and
a simulated sample at most 1 us.
"""

import subprocess

import numpy as np

from timing import best_of, native_program

REPEATS = 7
CALLS = 200
OMEGA = 7.2921151467e-5
GOALS_US = {
    "mechanize_us": ("mechanize_ecef step", 2.0),
    "ekf_15x3_us": ("EKF correction, 15 x 3", 20.0),
    "ukf_15x3_us": ("UKF correction, 15 x 3", 30.0),
    "reproject_15_us": ("15x15 reprojection", 10.0),
    "reproject_15_rank12_us": ("15x15 reprojection, clipping", 10.0),
    "sim_sample_us": ("simulated IMU sample", 1.0),
}


def _covariance(n):
    rng = np.random.default_rng(5)
    a = 0.3 * rng.standard_normal((n, n))
    return a @ a.T + 0.5 * np.eye(n)


def _numpy_strapdown_us():
    c = np.eye(3)
    p = np.array([4e6, 3e6, 3.6e6])
    v = np.array([20.0, -5.0, 1.0])
    dv = np.array([0.05, 0.01, 0.098])
    dth = np.array([1e-4, -2e-4, 3e-4])
    dt = 0.01

    def step():
        theta = np.linalg.norm(dth)
        k = np.array([[0, -dth[2], dth[1]], [dth[2], 0, -dth[0]], [-dth[1], dth[0], 0]])
        dc = np.eye(3) + np.sin(theta) / theta * k + (1 - np.cos(theta)) / theta**2 * (k @ k)
        e = np.array([[1, OMEGA * dt, 0], [-OMEGA * dt, 1, 0], [0, 0, 1]])
        c_new = e @ c @ dc
        u, _, vt = np.linalg.svd(c_new)
        c_new = u @ vt
        r = np.linalg.norm(p)
        g = -9.80665 * p / r
        cor = np.array([2 * OMEGA * v[1], -2 * OMEGA * v[0], 0.0])
        v_new = v + c @ dv + dt * (g + cor)
        return p + dt * (v + v_new) / 2, v_new, c_new

    return best_of(lambda: [step() for _ in range(CALLS)], REPEATS) / CALLS * 1e6


def _filterpy_us():
    try:
        from filterpy.kalman import ExtendedKalmanFilter, MerweScaledSigmaPoints, UnscentedKalmanFilter
    except ImportError:
        print("bench_inertial: filterpy not installed, its figures skipped")
        return None, None
    p0 = _covariance(15)
    h = np.zeros((3, 15))
    h[:, :3] = np.eye(3)
    r = np.array([[1.0, 0.1, 0.0], [0.1, 1.0, 0.0], [0.0, 0.0, 2.0]])
    z = np.array([0.5, -0.3, 0.2])

    ekf = ExtendedKalmanFilter(dim_x=15, dim_z=3)

    def ekf_update():
        ekf.x = np.zeros(15)
        ekf.P = p0.copy()
        ekf.update(z, lambda x: h, lambda x: h @ x, R=r)

    points = MerweScaledSigmaPoints(15, alpha=0.5, beta=2.0, kappa=0.0)
    ukf = UnscentedKalmanFilter(dim_x=15, dim_z=3, dt=0.01, hx=lambda x: h @ x, fx=lambda x, dt: x, points=points)

    def ukf_update():
        ukf.x = np.zeros(15)
        ukf.P = p0.copy()
        ukf.sigmas_f = points.sigma_points(ukf.x, ukf.P)
        ukf.update(z, R=r)

    ekf_us = best_of(lambda: [ekf_update() for _ in range(CALLS)], REPEATS) / CALLS * 1e6
    ukf_us = best_of(lambda: [ukf_update() for _ in range(CALLS)], REPEATS) / CALLS * 1e6
    return ekf_us, ukf_us


def _numpy_prediction_us():
    p = _covariance(15)
    phi = np.eye(15) + 0.01 * np.random.default_rng(3).standard_normal((15, 15))
    q = 1e-4 * np.eye(15)

    def predict():
        pp = phi @ p @ phi.T + q
        pp = 0.5 * (pp + pp.T)
        w, vecs = np.linalg.eigh(pp)
        return (vecs * np.maximum(w, 0.0)) @ vecs.T

    return best_of(lambda: [predict() for _ in range(CALLS)], REPEATS) / CALLS * 1e6


def main():
    program = native_program("inertial")
    if not program.exists():
        print(f"bench_inertial: {program} not built, skipped")
        return
    done = subprocess.run([str(program), str(REPEATS)], check=True, capture_output=True, text=True)
    figures = dict(pair.split("=", 1) for pair in done.stdout.split())
    ekf_peer, ukf_peer = _filterpy_us()
    peers = {
        "mechanize_us": ("NumPy step", _numpy_strapdown_us()),
        "ekf_15x3_us": ("filterpy EKF", ekf_peer),
        "ukf_15x3_us": ("filterpy UKF", ukf_peer),
        "reproject_15_us": ("NumPy predict+eigh", _numpy_prediction_us()),
    }
    print(f"{'inertial kernel':<32}{'us/call':>10}{'goal us':>10}  verdict   peer")
    for key, (label, goal) in GOALS_US.items():
        us = float(figures[key])
        verdict = "meets " if us <= goal else "MISSES"
        peer = peers.get(key)
        peer_text = f"{peer[0]} {peer[1]:.1f} us (x{peer[1] / us:.1f})" if peer and peer[1] else ""
        print(f"{label:<32}{us:>10.2f}{goal:>10.0f}  {verdict}    {peer_text}")


if __name__ == "__main__":
    main()
