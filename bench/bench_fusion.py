"""Per-call cost of the inertial navigation face of the fusion module from
Python: one `mechanize_ecef` step, and a seeded IMU simulation over 100,000
true increments.

Peers measured in the same run: a NumPy ECEF strapdown step written as a
user would (bench_inertial's), and a pure-Python model of the same seeded
simulator (SplitMix64 uniforms, polar normals, per-axis Gauss-Markov biases
and white noise), which must give the same bits. Goals: a Python-side
`mechanize_ecef` at most 3 us; the 100,000-increment simulation at most
0.1 s and at least 20 times faster than the Python model.
"""

import math

from bench_inertial import _numpy_strapdown_us
from timing import best_of

from veldrian import _veldrian as v

REPEATS = 5
CALLS = 2000
SIM_INCREMENTS = 100_000
MODEL_INCREMENTS = 2_000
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


if __name__ == "__main__":
    main()
