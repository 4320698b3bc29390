"""Times station velocities, steps and trajectory fits on a 20-year daily series.

The series has 7,305 daily ENU samples with a linear motion, annual and
semiannual signals, a 1 cm up step and 1 mm white noise. The peer fits the
same six-term trajectory (position, velocity, annual and semiannual sine and
cosine per component: an 18-parameter problem with 21,915 residuals) with
SciPy's `least_squares(method="trf")` and the analytic Jacobian, with the
linear and the Huber loss. BLAS is held to one thread for a fair single-core
comparison. Targets: 5 ms for `velocity_midas`, 30 ms for the linear fit,
100 ms for `detect_steps`.
"""

import os

for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np  # noqa: E402

from timing import best_of  # noqa: E402

DAYS = 7305
TWO_PI = 2.0 * np.pi


def make_series(vd):
    rng = np.random.default_rng(11)
    t = 2000.0 + np.arange(DAYS) / 365.25
    dt = t - t.mean()
    rates = np.array([0.012, -0.004, 0.002])
    enu = np.outer(dt, rates)
    enu += 0.002 * np.sin(TWO_PI * dt)[:, None] + 0.001 * np.cos(2.0 * TWO_PI * dt)[:, None]
    enu[:, 2] += np.where(t >= 2011.3, 0.01, 0.0)
    enu += rng.normal(0.0, 0.001, enu.shape)
    samples = [vd.PositionSample(float(ti), row.copy()) for ti, row in zip(t, enu)]
    return t, enu, vd.PositionSeries.enu(samples)


def scipy_fit(t, enu, loss):
    from scipy.optimize import least_squares

    dt = t - t.mean()
    basis = np.column_stack(
        [np.ones_like(dt), dt, np.sin(TWO_PI * dt), np.cos(TWO_PI * dt), np.sin(2 * TWO_PI * dt), np.cos(2 * TWO_PI * dt)]
    )
    p = basis.shape[1]
    obs = enu.reshape(-1)
    jac = np.zeros((3 * len(t), 3 * p))
    for c in range(3):
        jac[c::3, c * p:(c + 1) * p] = basis

    def fun(x):
        return (basis @ x.reshape(3, p).T).reshape(-1) - obs

    x0 = np.zeros(3 * p)
    for c in range(3):
        slope = (enu[-1, c] - enu[0, c]) / (t[-1] - t[0])
        x0[c * p] = enu[0, c] + (t.mean() - t[0]) * slope
        x0[c * p + 1] = slope
    return lambda: least_squares(fun, x0, jac=lambda x: jac, method="trf", loss=loss, ftol=1e-8, xtol=1e-8, gtol=1e-10)


def main():
    from veldrian import _veldrian as vd

    t, enu, series = make_series(vd)
    huber = vd.TrajectoryFitOptions(loss=vd.Loss.HUBER, f_scale_m=0.002)
    rows = [
        ("velocity_midas", best_of(lambda: vd.velocity_midas(series), 10), 5e-3, None),
        ("fit_trajectory, linear", best_of(lambda: vd.fit_trajectory(series), 5), 30e-3, "linear"),
        ("fit_trajectory, huber", best_of(lambda: vd.fit_trajectory(series, options=huber), 3), None, "huber"),
        ("detect_steps", best_of(lambda: vd.detect_steps(series), 3), 100e-3, None),
    ]
    try:
        import scipy  # noqa: F401

        have_scipy = True
    except ImportError:
        have_scipy = False
    print(f"{'case':<26}{'ours (ms)':>11}{'target (ms)':>13}{'scipy (ms)':>12}{'ratio':>8}")
    for name, ours, target, loss in rows:
        target_text = f"{target * 1e3:>13.0f}" if target else f"{'-':>13}"
        peer_text = f"{'-':>12}{'-':>8}"
        if loss and have_scipy:
            theirs = best_of(scipy_fit(t, enu, loss), 3)
            peer_text = f"{theirs * 1e3:>12.1f}{theirs / ours:>8.1f}"
        print(f"{name:<26}{ours * 1e3:>11.2f}{target_text}{peer_text}")


if __name__ == "__main__":
    main()
