"""Times the constant-velocity track filter, its RTS smoother and the scalar
estimation primitives against filterpy and SciPy, Python call overhead
included on both sides.

Targets (per call unless stated): predict plus update_position with three
position rows at most 5 us; the NIS-gated form at most 8 us; smooth_track_rts
at most 4 us per epoch; a recorded 10,000-epoch pass at most 10 us per epoch;
nis_gate_threshold at most 15 us; mad_spread of 10^6 values at most 12 ms.
A peer that does not import is reported as skipped.
"""

import time
import timeit

import numpy as np

DT = 1.0
N_PASS = 10_000


def _best_per_call(call, budget_s=0.2):
    call()
    number = max(1, int(budget_s / max(timeit.timeit(call, number=1), 1e-7) / 5))
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def _row(label, ours_s, peer_s, target):
    peer = f"{peer_s * 1e6:>12.2f}" if peer_s is not None else f"{'skipped':>12}"
    ratio = f"{peer_s / ours_s:>8.1f}" if peer_s is not None else f"{'':>8}"
    print(f"{label:<34}{ours_s * 1e6:>12.2f}{peer}{ratio}{target:>12}")


def _filter(vd):
    return vd.TrackFilter.from_position(vd.TrackCoordinateFrame.ENU, 0.0, np.zeros(3), np.eye(3) * 4.0, 1.0, 0.1)


def _filterpy_filter():
    from filterpy.common import Q_discrete_white_noise  # noqa: F401 - import check only
    from filterpy.kalman import KalmanFilter

    kf = KalmanFilter(dim_x=6, dim_z=3)
    kf.x = np.zeros((6, 1))
    kf.F = np.eye(6)
    kf.F[:3, 3:] = np.eye(3) * DT
    kf.H = np.hstack([np.eye(3), np.zeros((3, 3))])
    kf.P = np.diag([4.0, 4.0, 4.0, 1.0, 1.0, 1.0])
    kf.R = np.eye(3)
    q = 0.1
    kf.Q = np.block([[np.eye(3) * q * DT**3 / 3.0, np.eye(3) * q * DT**2 / 2.0],
                     [np.eye(3) * q * DT**2 / 2.0, np.eye(3) * q * DT]])
    return kf


def _fixes(count, seed=3):
    rng = np.random.default_rng(seed)
    truth = np.cumsum(np.full((count, 3), 0.5), axis=0)
    return truth + rng.standard_normal((count, 3))


def main():
    from veldrian import _veldrian as vd

    r = np.eye(3)
    z = np.array([0.3, -0.2, 0.1])
    z_column = z.reshape(3, 1)
    print(f"{'operation':<34}{'ours (us)':>12}{'peer (us)':>12}{'ratio':>8}{'target':>12}")

    f = _filter(vd)

    def ours_step():
        f.predict(DT)
        f.update_position(z, r)

    def ours_gated():
        f.predict(DT)
        f.update_position_gated(z, r, 0.99)

    try:
        from filterpy.kalman import rts_smoother

        kf = _filterpy_filter()
        threshold = vd.nis_gate_threshold(3, 0.99)

        def peer_step():
            kf.predict()
            kf.update(z_column)

        def peer_gated():
            kf.predict()
            y = z_column - kf.H @ kf.x
            s = kf.H @ kf.P @ kf.H.T + kf.R
            if (y.T @ np.linalg.solve(s, y)).item() <= threshold:
                kf.update(z_column)

        peer_step_s, peer_gated_s = _best_per_call(peer_step), _best_per_call(peer_gated)
    except ImportError:
        rts_smoother = None
        peer_step_s = peer_gated_s = None
    _row("predict + update_position", _best_per_call(ours_step), peer_step_s, "<= 5 us")
    _row("predict + gated update", _best_per_call(ours_gated), peer_gated_s, "<= 8 us")

    # A recorded pass, then its smoothing, per epoch.
    fixes = _fixes(N_PASS)

    def record_pass():
        g = _filter(vd)
        history = vd.TrackRtsHistoryBuilder.from_filter(g)
        for fix in fixes:
            g.predict_recorded(DT, history)
            g.update_position_recorded(fix, r, history)
        return history.finish()

    start = time.perf_counter()
    history = record_pass()
    pass_s = (time.perf_counter() - start) / N_PASS
    _row(f"recorded pass ({N_PASS} epochs), /epoch", pass_s, None, "<= 10 us")

    smooth_s = _best_per_call(lambda: vd.smooth_track_rts(history), budget_s=1.0) / len(history)
    peer_smooth_s = None
    if rts_smoother is not None:
        kf = _filterpy_filter()
        means, covs, _, _ = kf.batch_filter(fixes[:, :, None])
        fs = [kf.F] * len(fixes)
        qs = [kf.Q] * len(fixes)
        peer_smooth_s = _best_per_call(lambda: rts_smoother(means, covs, fs, qs), budget_s=1.0) / len(fixes)
    _row("smooth_track_rts, /epoch", smooth_s, peer_smooth_s, "<= 4 us")

    # Chi-square quantiles: a fresh confidence per call defeats the cache.
    confidences = iter(np.linspace(0.5, 0.999, 1_000_000))
    cold_s = _best_per_call(lambda: vd.nis_gate_threshold(3, next(confidences)), budget_s=0.05)
    try:
        from scipy.stats import chi2

        peer_ppf_s = _best_per_call(lambda: chi2.ppf(0.95, 3))
    except ImportError:
        peer_ppf_s = None
    _row("nis_gate_threshold (uncached)", cold_s, peer_ppf_s, "<= 15 us")
    _row("nis_gate_threshold (repeated)", _best_per_call(lambda: vd.nis_gate_threshold(3, 0.95)), peer_ppf_s, "")

    values = np.random.default_rng(11).standard_normal(1_000_000)
    mad_s = _best_per_call(lambda: vd.mad_spread(values, 0.0), budget_s=1.0)
    try:
        from scipy.stats import median_abs_deviation

        peer_mad_s = _best_per_call(lambda: median_abs_deviation(values), budget_s=1.0)
    except ImportError:
        peer_mad_s = None
    _row("mad_spread of 10^6 values", mad_s, peer_mad_s, "<= 12 ms")


if __name__ == "__main__":
    main()
