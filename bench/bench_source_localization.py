"""Times emitter localisation against SciPy's trust-region-reflective solver.

Eight sensors in 3-D with noisy arrival times. The peer solves the same
time-of-arrival problem with `least_squares(method="trf", x_scale="jac")`
and the analytic Jacobian, seeded with our closed-form guess; its
"influence" row is the full solve plus one solve per held-out sensor, as
ours runs. Times are per call, Python argument conversion included on both
sides. Targets: 40 us without influence, 0.35 ms with it, 5 us for the
closed-form seed.
"""

import timeit

import numpy as np

SPEED = 343.0


def _best_per_call(call, budget_s=0.3):
    call()
    number = max(1, int(budget_s / max(timeit.timeit(call, number=1), 1e-7) / 5))
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def main():
    from veldrian import _veldrian as vd

    rng = np.random.default_rng(7)
    pos = rng.uniform(-1500.0, 1500.0, (8, 3))
    src = np.array([120.0, -80.0, 40.0])
    t = 1.25 + np.linalg.norm(pos - src, axis=1) / SPEED + rng.normal(0.0, 2e-5, 8)
    sensors = [vd.Sensor(p) for p in pos]
    plain = vd.SourceLocateOptions(include_influence=False)
    full = vd.SourceLocateOptions()

    rows = [
        ("locate, no influence", _best_per_call(lambda: vd.locate_source(sensors, t, SPEED, plain)), 40e-6),
        ("locate, influence", _best_per_call(lambda: vd.locate_source(sensors, t, SPEED, full)), 350e-6),
        ("closed-form seed", _best_per_call(lambda: vd.closed_form_initial_guess(sensors, t, SPEED)), 5e-6),
    ]
    peer = [None, None, None]
    try:
        from scipy.optimize import least_squares
    except ImportError:
        least_squares = None
    if least_squares is not None:
        guess = vd.closed_form_initial_guess(sensors, t, SPEED)
        x0 = np.append(guess.position_m, guess.origin_time_s)

        def solve(p, times):
            def fun(x):
                return x[3] + np.linalg.norm(p - x[:3], axis=1) / SPEED - times

            def jac(x):
                d = x[:3] - p
                g = d / np.linalg.norm(d, axis=1)[:, None] / SPEED
                return np.hstack([g, np.ones((len(p), 1))])

            return least_squares(fun, x0, jac=jac, method="trf", x_scale="jac")

        def with_influence():
            solve(pos, t)
            for i in range(len(pos)):
                keep = np.arange(len(pos)) != i
                solve(pos[keep], t[keep])

        peer[0] = _best_per_call(lambda: solve(pos, t))
        peer[1] = _best_per_call(with_influence)

    print(f"{'case':<24}{'ours (us)':>12}{'target (us)':>13}{'scipy (us)':>12}{'ratio':>8}")
    for (name, ours, target), theirs in zip(rows, peer):
        scipy_text = f"{theirs * 1e6:>12.1f}{theirs / ours:>8.1f}" if theirs else f"{'-':>12}{'-':>8}"
        print(f"{name:<24}{ours * 1e6:>12.2f}{target * 1e6:>13.0f}{scipy_text}")


if __name__ == "__main__":
    main()
