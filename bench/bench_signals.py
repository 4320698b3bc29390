"""Cost of the GPS C/A, signal-analysis and link-budget calls from Python.

Goals: ``acquire`` with default options (11 Doppler bins x 2046 cells) at most
15 ms; ``signal_psd`` of MBOC(6,1,1/11) over 10^6 offsets at least 3x a NumPy
evaluation of the same pulse formula; the multipath envelope at 1 chip at
most 0.4 s per delay; ``ca_code`` at most 5 us; link-budget calls at most
0.5 us. Best of several repeats, Python call overhead included.
"""

import math
import timeit

import numpy as np
from timing import SMOKE, size


def _best_per_call(call, budget_s=0.5):
    if SMOKE:
        return max(timeit.timeit(call, number=1), 1e-7)
    call()
    once = max(timeit.timeit(call, number=1), 1e-7)
    number = max(1, int(budget_s / once / 5))
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def _numpy_pulse_psd(chips, rate_hz, f):
    n = len(chips)
    t = (1.0 / rate_hz) / n
    w = 2.0 * math.pi * f
    a = np.zeros_like(f)
    q = np.zeros_like(f)
    for k, c in enumerate(chips):
        a += c * (np.sin(w * (t * (k + 1))) - np.sin(w * (t * k))) / w
        q += c * (np.cos(w * (t * (k + 1))) - np.cos(w * (t * k))) / w
    return (a * a + q * q) / (t * n)


def _numpy_mboc_psd(f):
    boc11 = [1.0, -1.0]
    boc61 = [1.0, -1.0] * 6
    return (10 / 11) * _numpy_pulse_psd(boc11, 1023000.0, f) + (1 / 11) * _numpy_pulse_psd(boc61, 1023000.0, f)


def _row(name, seconds, goal_s, unit=1e3, label="ms"):
    verdict = "meets" if seconds <= goal_s else "MISSES"
    print(f"{name:<36}{seconds * unit:>12.3f} {label:<3}{goal_s * unit:>10.3f}  {verdict}")


def main():
    from veldrian import _veldrian as vd

    rows = 2046
    chips = vd.replica(7, vd.ReplicaOptions(code_phase_chips=10.5)).astype(float)
    phi = 2.0 * math.pi * 1000.0 * np.arange(rows) / 2046000.0
    samples = np.column_stack([chips * np.cos(phi), chips * np.sin(phi)])
    print(f"{'call':<36}{'time':>16}{'goal':>10}  verdict")
    _row("acquire (11 x 2046)", _best_per_call(lambda: vd.acquire(samples, 7)), 15e-3)
    _row("ca_code", _best_per_call(lambda: vd.ca_code(7)), 5e-6, 1e6, "us")
    budget = vd.LinkBudget(10, 200, 20, 40)
    _row("cn0", _best_per_call(lambda: vd.cn0(10.0, 200.0, 20.0)), 0.5e-6, 1e6, "us")
    _row("link_margin", _best_per_call(lambda: vd.link_margin(budget)), 0.5e-6, 1e6, "us")

    mboc = vd.SignalModulation.mboc_6_1_1_over_11()
    offsets = np.linspace(1.0, 12e6, size(1_000_000, 1_000))
    ours = _best_per_call(lambda: vd.signal_psd(mboc, offsets), budget_s=2.0)
    theirs = _best_per_call(lambda: _numpy_mboc_psd(offsets), budget_s=2.0)
    assert np.allclose(vd.signal_psd(mboc, offsets[:1000]), _numpy_mboc_psd(offsets[:1000]), rtol=1e-9, atol=1e-22)
    print(f"signal_psd MBOC 10^6 offsets: {ours * 1e3:.1f} ms, NumPy {theirs * 1e3:.1f} ms, "
          f"ratio {theirs / ours:.2f}x (goal >= 3x)")

    bpsk = vd.SignalModulation.bpsk1()
    options = vd.MultipathOptions(0.5, 1.0, 24e6)
    for delay in size((0.25, 1.0), (1.0,)):
        seconds = min(timeit.repeat(lambda: vd.signal_multipath_error_envelope(bpsk, options, np.array([delay])),
                                    number=1, repeat=size(3, 1)))
        _row(f"multipath envelope at {delay} chip", seconds, 0.4)


if __name__ == "__main__":
    main()
