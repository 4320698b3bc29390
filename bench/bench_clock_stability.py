"""Times the Allan family, the sidereal filter and periodicity strength.

Allan deviations run on the octave grid over 86,401 phase points against
allantools (adev, oadev, ohdev, mdev), one call each; the default set
(OADEV, MDEV, HDEV, TDEV) is timed as one driver call, and an `All` grid
at N = 10,001. Our modified-Allan window sums are formed afresh per window
(fixed evaluation order), so MDEV is not expected to match a running-sum
implementation.
"""

import numpy as np
from timing import best_of, size


def _best(call, repeats=5):
    call()  # warm-up
    return best_of(call, repeats)


def main():
    from veldrian import _veldrian as vd

    try:
        import allantools
    except ImportError:
        allantools = None
        print("bench_clock_stability: allantools not installed, peer column empty")

    rng = np.random.default_rng(11)
    x = np.cumsum(rng.normal(0.0, 1e-9, size(86_401, 4_001)))
    series = vd.AllanSeries.phase_seconds(x)

    def driver(estimators, grid=None, s=series):
        prepared = vd.AllanInput(s, 1.0, vd.AllanOptions(estimators, grid))  # the input copies the series once
        return lambda: vd.compute_allan_deviations(prepared)

    only = lambda name: vd.AllanEstimatorSet(**{k: k == name for k in ("adev", "overlapping_adev", "mdev", "hdev", "tdev")})
    rows = [
        ("adev octave", driver(only("adev")), "adev"),
        ("oadev octave", driver(only("overlapping_adev")), "oadev"),
        ("hdev octave", driver(only("hdev")), "ohdev"),
        ("mdev octave", driver(only("mdev")), "mdev"),
    ]
    print(f"{'case':<28}{'ours (ms)':>12}{'allantools (ms)':>17}")
    for name, ours, peer in rows:
        a = _best(ours, 3 if "mdev" in name else 20)
        b = None
        if allantools is not None:
            f = getattr(allantools, peer)
            b = _best(lambda: f(x, rate=1.0, data_type="phase", taus="octave"), 3)
        print(f"{name:<28}{a * 1e3:>12.3f}{'' if b is None else f'{b * 1e3:17.3f}'}")
    a = _best(driver(vd.AllanEstimatorSet()), 3)
    print(f"{'default set octave':<28}{a * 1e3:>12.3f}")

    small = x[:size(10_001, 1_001)]
    small_series = vd.AllanSeries.phase_seconds(small)
    a = _best(driver(only("mdev"), vd.TauGrid.all(), small_series), 1)
    b = None
    if allantools is not None:
        b = _best(lambda: allantools.mdev(small, rate=1.0, data_type="phase", taus="all"), 1)
    print(f"{f'mdev all N={len(small)}':<28}{a * 1e3:>12.3f}{'' if b is None else f'{b * 1e3:17.3f}'}")

    day = np.sin(np.arange(86_400) * 2 * np.pi / 86_164.0905) + rng.normal(0.0, 0.1, 86_400)
    period = vd.repeat_period(vd.GnssSystem.GPS)
    a = _best(lambda: vd.sidereal_filter(day, period), 20)
    print(f"{'sidereal_filter 1 Hz day':<28}{a * 1e3:>12.3f}")
    candidates = np.array([period, 86_400.0, 43_082.04525])
    a = _best(lambda: vd.periodicity_strength(day, candidates), 5)
    print(f"{'periodicity_strength x3':<28}{a * 1e3:>12.3f}")


if __name__ == "__main__":
    main()
