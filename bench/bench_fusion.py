"""Per-call cost of the inertial navigation face of the fusion module from
Python: one `mechanize_ecef` step, and a seeded IMU simulation over 100,000
true increments.

Peers measured in the same run: a NumPy ECEF strapdown step written as a
user would (bench_inertial's), and a pure-Python model of the same seeded
simulator (SplitMix64 uniforms, polar normals, per-axis Gauss-Markov biases
and white noise), which must give the same bits. Goals: a Python-side
`mechanize_ecef` at most 3 us; the 100,000-increment simulation at most
0.1 s and at least 20 times faster than the Python model.

The inertial filter: one 15-state `InertialFilter.propagate` (goal at most
20 us), against a NumPy error-state step (F, Phi = I + A + A^2/2, Q_d,
Phi P Phi^T + Q_d) and filterpy's bare `predict`; one `update_loose` with a
3-row position fix, no slower than filterpy's `update` (dim_x 15, dim_z 3).

The tight update: `update_tight` with 10 code rows, light time and Sagnac
on, over a `PreciseEphemerisInterpolant` of grg21553.sp3 (goal at most
80 us, three times filterpy's bare `update` with dim_x 17, dim_z 10, which
models no satellite); the UKF at most 5 times the EKF. `smooth_fusion_rts`
over a recorded pass of 3,600 epochs (17 augmented states) at most 37 ms,
against filterpy's `rts_smoother` over as many 17-state epochs. The state
record of a filter with a full default history (256 IMU samples, 64
checkpoints, 64 fixes): `encode_state` at most 0.3 ms and
`restore_encoded_state` at most 1 ms, against `pickle` of the same content
as NumPy arrays. The fixture is looked
up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import math

import numpy as np

from bench_inertial import _numpy_strapdown_us
from timing import FIXTURES_DIR, best_of, size

from veldrian import _veldrian as v

REPEATS = size(5, 1)
CALLS = size(2000, 20)
SIM_INCREMENTS = size(100_000, 1_000)
MODEL_INCREMENTS = size(2_000, 20)
MASK = (1 << 64) - 1
SPEC = dict(vrw=2e-3, arw=3e-4, accel_instab=1e-3, gyro_instab=2e-5, tau=100.0)
DV = [0.05, 0.01, 0.098]
DTHETA = [1e-4, -2e-4, 3e-4]
DT = 0.01


class PythonSimulator:
    """The simulator's INCREMENT output in plain Python."""

    def __init__(self, seed):
        self.state = seed
        self.spare = None
        self.bias = [0.0] * 6

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        return (z >> 12) * 2.0**-52

    def normal(self):
        if self.spare is not None:
            out, self.spare = self.spare, None
            return out
        while True:
            a = 2.0 * self.uniform() - 1.0
            b = 2.0 * self.uniform() - 1.0
            s = a * a + b * b
            if 0.0 < s < 1.0:
                f = math.sqrt(-2.0 * math.log(s) / s)
                self.spare = f * b
                return f * a

    def step(self, dv, dtheta, dt):
        for k in range(6):
            sigma = SPEC["accel_instab"] if k < 3 else SPEC["gyro_instab"]
            e = math.exp(-dt / SPEC["tau"])
            q = sigma * sigma * (1.0 - math.exp(-2.0 * dt / SPEC["tau"]))
            self.bias[k] = self.bias[k] * e + math.sqrt(q) * self.normal() if q != 0.0 else self.bias[k] * e
        sv = math.sqrt(dt) * SPEC["vrw"]
        st = math.sqrt(dt) * SPEC["arw"]
        noise = [sv * self.normal() for _ in range(3)] + [st * self.normal() for _ in range(3)]
        out_v = [dv[i] + 0.0 + noise[i] + self.bias[i] * dt for i in range(3)]
        out_t = [dtheta[i] + 0.0 + noise[3 + i] + self.bias[3 + i] * dt for i in range(3)]
        return out_v, out_t


def _spec():
    s = SPEC
    return v.ImuSpec(s["vrw"], s["arw"], s["accel_instab"], s["gyro_instab"], s["tau"], s["tau"])


def _truths(n):
    return [v.CorrectedImuIncrement(1000.0 + (k + 1) * DT, DV, DTHETA, DT) for k in range(n)]


def _mechanize_us():
    state = v.NavState(757339200.0, [4e6, 3e6, 3.6e6], [20.0, -5.0, 1.0])
    step = v.CorrectedImuIncrement(757339200.01, DV, DTHETA, DT)
    mechanize = v.mechanize_ecef
    return best_of(lambda: [mechanize(state, step) for _ in range(CALLS)], REPEATS) / CALLS * 1e6


def _simulation():
    spec = _spec()
    truths = _truths(SIM_INCREMENTS)
    seconds = best_of(lambda: v.simulate_imu_samples_from_increments(truths, spec, seed=7), REPEATS)

    def model():
        sim = PythonSimulator(7)
        return [sim.step(DV, DTHETA, DT) for _ in range(MODEL_INCREMENTS)]

    model_us = best_of(model, REPEATS) / MODEL_INCREMENTS * 1e6
    ours = v.simulate_imu_samples_from_increments(truths[:MODEL_INCREMENTS], spec, seed=7).samples
    same = all(
        (s.delta_velocity_mps, s.delta_theta_rad) == (mv, mt) for s, (mv, mt) in zip(ours, model())
    )
    return seconds, model_us, same


SLAC = [-2703115.2660, -4291768.3440, 3854247.9550]
T0 = 672908400.0


def _filter_us():
    g = v.gravity_ecef_mps2(SLAC)
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    state = v.InsFilterState.from_diagonal(v.NavState(T0, SLAC, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)
    samples = [v.ImuSample.rate(T0 + (k + 1) / 128.0, [-x for x in g], [0.0, 0.0, 7.2921151467e-5])
               for k in range(CALLS)]

    def run():
        f = v.InertialFilter(state, v.ImuSpec.tactical())
        for sample in samples:
            f.propagate(sample)

    construct = best_of(lambda: v.InertialFilter(state, v.ImuSpec.tactical()), REPEATS)
    propagate_us = (best_of(run, REPEATS) - construct) / CALLS * 1e6
    fix = v.GnssFixMeasurement.position(T0, [SLAC[0] + 1.0, SLAC[1] + 2.0, SLAC[2] + 2.0], np.eye(3) * 4.0, 8)
    # A fix applies once per epoch: each timed round runs on fresh filters.
    best = math.inf
    for _ in range(REPEATS):
        filters = [v.InertialFilter(state, v.ImuSpec.tactical()) for _ in range(CALLS)]
        best = min(best, best_of(lambda: [f.update_loose(fix) for f in filters], 1))
    return propagate_us, best / CALLS * 1e6


def _numpy_step_us():
    rng = np.random.default_rng(3)
    a = 0.3 * rng.standard_normal((15, 15))
    p = a @ a.T + 0.5 * np.eye(15)
    c = np.eye(3)
    f_b = np.array([0.0, 0.0, 9.8])
    r = np.array(SLAC)
    dt = 1.0 / 128.0

    def step():
        f = np.zeros((15, 15))
        f[0:3, 3:6] = np.eye(3)
        rad = np.linalg.norm(r)
        u = r / rad
        f[3:6, 0:3] = -3.986004418e14 / rad**3 * (np.eye(3) - 3.0 * np.outer(u, u))
        fe = c @ f_b
        f[3:6, 6:9] = -np.array([[0, -fe[2], fe[1]], [fe[2], 0, -fe[0]], [-fe[1], fe[0], 0]])
        f[3:6, 9:12] = c
        f[6:9, 12:15] = -c
        f[9:15, 9:15] = -np.eye(6) / 7200.0
        a = dt * f
        phi = np.eye(15) + a + 0.5 * a @ a
        q = np.zeros((15, 15))
        q[0:3, 0:3] = 0.005**2 * dt**3 / 3 * np.eye(3)
        q[3:6, 3:6] = 0.005**2 * dt * np.eye(3)
        q[6:9, 6:9] = 0.0002**2 * dt * np.eye(3)
        q[9:15, 9:15] = 1e-10 * np.eye(6)
        pp = phi @ p @ phi.T + q
        pp = 0.5 * (pp + pp.T)
        w, vecs = np.linalg.eigh(pp)
        return (vecs * np.maximum(w, 0.0)) @ vecs.T

    return best_of(lambda: [step() for _ in range(CALLS)], REPEATS) / CALLS * 1e6


def _filterpy_us():
    try:
        from filterpy.kalman import KalmanFilter
    except ImportError:
        print("bench_fusion: filterpy not installed, its figures skipped")
        return None, None
    kf = KalmanFilter(dim_x=15, dim_z=3)
    kf.F = np.eye(15) + 0.01 * np.random.default_rng(3).standard_normal((15, 15))
    kf.Q = 1e-4 * np.eye(15)
    kf.H = np.zeros((3, 15))
    kf.H[:, :3] = np.eye(3)
    kf.R = 4.0 * np.eye(3)
    p0 = np.diag([100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3)
    z = np.array([1.0, 2.0, 2.0])

    def update():
        kf.x = np.zeros((15, 1))
        kf.P = p0.copy()
        kf.update(z)

    def predict():
        kf.P = p0
        kf.predict()

    predict_us = best_of(lambda: [predict() for _ in range(CALLS)], REPEATS) / CALLS * 1e6
    update_us = best_of(lambda: [update() for _ in range(CALLS)], REPEATS) / CALLS * 1e6
    return predict_us, update_us


# C1 of the 19:00 epoch of rinex-obs/slac1180.21o, the ten satellites a
# single-point solution keeps.
SLAC_C1 = [("G01", 23997373.68), ("G06", 22915242.211), ("G13", 22581807.156), ("G14", 22002342.031),
           ("G15", 23332073.875), ("G17", 20856676.719), ("G19", 20087880.078), ("G24", 22242537.742),
           ("G28", 21708016.938), ("G30", 23322776.57)]


def _tight_us():
    fixtures = FIXTURES_DIR
    source = v.PreciseEphemerisInterpolant.from_sp3(v.load_sp3(fixtures / "sp3" / "grg21553.sp3"))
    epoch = v.TightGnssEpoch(T0, [v.TightGnssObservation(t, p, 3.0) for t, p in SLAC_C1])
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    state = v.InsFilterState.from_diagonal(v.NavState(T0, SLAC, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)
    out = []
    for kind in (v.FusionFilterKind.EKF, v.FusionFilterKind.UKF):
        config = v.InertialFilterConfig(v.ImuSpec.tactical(), filter_kind=kind)
        calls = CALLS // 4
        best = math.inf
        for _ in range(REPEATS):
            filters = [v.InertialFilter.with_config(state, config) for _ in range(calls)]
            best = min(best, best_of(lambda: [f.update_tight(source, epoch) for f in filters], 1))
        out.append(best / calls * 1e6)
    return out


def _filterpy_tight_us():
    try:
        from filterpy.kalman import KalmanFilter
    except ImportError:
        return None
    kf = KalmanFilter(dim_x=17, dim_z=10)
    kf.H = np.random.default_rng(5).standard_normal((10, 17))
    kf.R = 9.0 * np.eye(10)
    p0 = np.diag([100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3 + [1e12, 1e6])
    z = np.ones(10)

    def update():
        kf.x = np.zeros((17, 1))
        kf.P = p0.copy()
        kf.update(z)

    return best_of(lambda: [update() for _ in range(CALLS)], REPEATS) / CALLS * 1e6


RTS_EPOCHS = size(3600, 36)


def _rts_ms():
    g = v.gravity_ecef_mps2(SLAC)
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    state = v.InsFilterState.from_diagonal(v.NavState(T0, SLAC, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)
    f = v.InertialFilter(state, v.ImuSpec.tactical())
    builder = v.FusionRtsHistoryBuilder.from_filter(f)
    cov = np.eye(3) * 4.0
    for k in range(1, RTS_EPOCHS):
        t = T0 + k / 100.0
        f.propagate_recorded(v.ImuSample.rate(t, [-x for x in g], [0.0, 0.0, 7.2921151467e-5]), builder)
        f.update_loose_recorded(v.GnssFixMeasurement.position(t, [SLAC[0] + 1.0, SLAC[1], SLAC[2]], cov, 8), builder)
    history = builder.finish()
    ours = best_of(lambda: v.smooth_fusion_rts(history), 3) * 1e3
    try:
        from filterpy.kalman import rts_smoother
    except ImportError:
        return ours, None
    rng = np.random.default_rng(9)
    a = rng.standard_normal((17, 17))
    p = a @ a.T + 17.0 * np.eye(17)
    xs = rng.standard_normal((RTS_EPOCHS, 17, 1))
    ps = np.repeat(p[None], RTS_EPOCHS, axis=0)
    fs = np.repeat((np.eye(17) + 0.01 * rng.standard_normal((17, 17)))[None], RTS_EPOCHS, axis=0)
    qs = np.repeat((1e-3 * np.eye(17))[None], RTS_EPOCHS, axis=0)
    peer = best_of(lambda: rts_smoother(xs, ps, fs, qs), 3) * 1e3
    return ours, peer


def _full_history_filter():
    slac = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
    t0 = 672908400.0
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    state = v.InsFilterState.from_diagonal(v.NavState(t0, slac, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)
    f = v.InertialFilter(state, v.ImuSpec.tactical())
    g = [-x for x in v.gravity_ecef_mps2(slac)]
    for k in range(1, 301):
        t = t0 + 0.01 * k
        f.propagate(v.ImuSample.rate(t, g, [0.0, 0.0, 7.2921151467e-5]))
        if k % 4 == 0:
            f.update_loose(v.GnssFixMeasurement.position(t, slac, np.eye(3) * 4.0, 8))
    return f


def _codec_ms():
    import pickle

    f = _full_history_filter()
    record = f.encode_state()
    target = _full_history_filter()
    encode_ms = best_of(lambda: [f.encode_state() for _ in range(20)], REPEATS) / 20 * 1e3
    restore_ms = best_of(lambda: [target.restore_encoded_state(record) for _ in range(20)], REPEATS) / 20 * 1e3
    rng = np.random.default_rng(1)
    content = {
        "imu": rng.standard_normal((256, 14)),
        "checkpoints": [
            {"nav": rng.standard_normal(22), "x": rng.standard_normal(15), "p": rng.standard_normal((15, 15)),
             "scale": rng.standard_normal(9), "clock": rng.standard_normal(2), "pa": rng.standard_normal((17, 17))}
            for _ in range(65)
        ],
        "fixes": [{"t": 1.0, "r": rng.standard_normal(3), "p": rng.standard_normal((3, 3))} for _ in range(64)],
    }
    dumped = pickle.dumps(content)
    dumps_ms = best_of(lambda: [pickle.dumps(content) for _ in range(20)], REPEATS) / 20 * 1e3
    loads_ms = best_of(lambda: [pickle.loads(dumped) for _ in range(20)], REPEATS) / 20 * 1e3
    return len(record), encode_ms, restore_ms, dumps_ms, loads_ms


def main():
    mech_us = _mechanize_us()
    numpy_us = _numpy_strapdown_us()
    seconds, model_us, same = _simulation()
    per_sample_us = seconds / SIM_INCREMENTS * 1e6
    ratio = model_us / per_sample_us
    print(f"{'fusion (Python)':<40}{'figure':>12}{'goal':>10}  verdict   peer")
    verdict = "meets " if mech_us <= 3.0 else "MISSES"
    print(f"{'mechanize_ecef, us/call':<40}{mech_us:>12.2f}{3.0:>10.1f}  {verdict}    "
          f"NumPy step {numpy_us:.1f} us (x{numpy_us / mech_us:.0f})")
    verdict = "meets " if seconds <= 0.1 and ratio >= 20 else "MISSES"
    print(f"{'simulate 100,000 increments, s':<40}{seconds:>12.4f}{0.1:>10.1f}  {verdict}    "
          f"Python model {model_us:.1f} us/sample (x{ratio:.0f}, goal x20); same bits: {same}")
    propagate_us, loose_us = _filter_us()
    step_us = _numpy_step_us()
    predict_us, update_us = _filterpy_us()
    verdict = "meets " if propagate_us <= 20.0 else "MISSES"
    peer = f"NumPy step {step_us:.1f} us"
    if predict_us is not None:
        peer += f", filterpy predict {predict_us:.1f} us"
    print(f"{'InertialFilter.propagate (15), us':<40}{propagate_us:>12.2f}{20.0:>10.1f}  {verdict}    {peer}")
    if update_us is not None:
        verdict = "meets " if loose_us <= update_us else "MISSES"
        print(f"{'InertialFilter.update_loose (15x3), us':<40}{loose_us:>12.2f}{update_us:>10.1f}  {verdict}    "
              f"filterpy update {update_us:.1f} us (goal: no slower)")
    ekf_us, ukf_us = _tight_us()
    peer_us = _filterpy_tight_us()
    peer = f"filterpy update (17x10) {peer_us:.1f} us (x{ekf_us / peer_us:.1f})" if peer_us else "filterpy absent"
    verdict = "meets " if ekf_us <= 80.0 else "MISSES"
    print(f"{'update_tight EKF (10 codes), us':<40}{ekf_us:>12.2f}{80.0:>10.1f}  {verdict}    {peer}")
    verdict = "meets " if ukf_us <= 5.0 * ekf_us else "MISSES"
    print(f"{'update_tight UKF (10 codes), us':<40}{ukf_us:>12.2f}{5.0 * ekf_us:>10.1f}  {verdict}    "
          f"x{ukf_us / ekf_us:.1f} the EKF (goal: at most x5)")
    rts_ms, peer_ms = _rts_ms()
    verdict = "meets " if rts_ms <= 37.0 else "MISSES"
    peer = f"filterpy rts_smoother {peer_ms:.1f} ms" if peer_ms is not None else "filterpy absent"
    print(f"{'smooth_fusion_rts (3600 x 17), ms':<40}{rts_ms:>12.2f}{37.0:>10.1f}  {verdict}    {peer}")
    size, encode_ms, restore_ms, dumps_ms, loads_ms = _codec_ms()
    verdict = "meets " if encode_ms <= 0.3 else "MISSES"
    print(f"{'encode_state (full history), ms':<40}{encode_ms:>12.3f}{0.3:>10.1f}  {verdict}    "
          f"pickle.dumps {dumps_ms:.3f} ms; record {size} bytes")
    verdict = "meets " if restore_ms <= 1.0 else "MISSES"
    print(f"{'restore_encoded_state (full), ms':<40}{restore_ms:>12.3f}{1.0:>10.1f}  {verdict}    "
          f"pickle.loads {loads_ms:.3f} ms")


if __name__ == "__main__":
    main()
