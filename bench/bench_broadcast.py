"""Speed of the broadcast ephemeris store as a source, against gnss_lib_py.

- Native: ``position_clock_at_j2000_s`` per call over a day of epochs for
  every satellite of brdc1820.10n (target at most 1 us) and of brdc3050.12g
  (GLONASS, target at most 8 us), from the native benchmark when it is built.
- Batched observable states over a ``BroadcastEphemeris`` (31 GPS satellites
  at 96 epochs of brdc1820.10n, one call) against gnss_lib_py's
  ``find_sv_states`` on the same file with one ephemeris per satellite; the
  ratio of time per state must be at least 100.
- ``broadcast_comparison`` of the 31 satellites at the 96 epochs of
  igs15904.sp3 (target under 50 ms).
A peer that does not import or fails is reported as skipped.
"""

import pathlib
import re
import subprocess
import warnings

import numpy as np

from timing import FIXTURES_DIR, best_of

T0 = 331214400.0  # 2010-07-01 00:00 GPS
GPS_EPOCH_BEFORE_J2000 = 630763200.0


def _native(vd):
    stage = pathlib.Path(vd.__file__).resolve().parent.parent
    for candidate in (stage.parent / "veldrian_bench_broadcast", stage / "veldrian_bench_broadcast"):
        if candidate.exists():
            out = subprocess.run(
                [str(candidate), str(FIXTURES_DIR / "rinex-nav" / "brdc1820.10n"),
                 str(FIXTURES_DIR / "rinex-nav" / "brdc3050.12g"), "3"],
                capture_output=True, text=True, check=True).stdout
            return {m.group(1): float(m.group(2)) for m in re.finditer(r"(\w+) .*us_per_call=([0-9.]+)", out)}
    return None


def _peer_us_per_state():
    try:
        import gnss_lib_py as glp
        from gnss_lib_py.utils import sv_models
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            nav = glp.RinexNav(str(FIXTURES_DIR / "rinex-nav" / "brdc1820.10n"))
            t_ms = (T0 + 3600.0 + GPS_EPOCH_BEFORE_J2000) * 1000.0
            sv = np.asarray(nav["sv_id"]).ravel()
            first = [int(np.flatnonzero(sv == s)[0]) for s in np.unique(sv)]
            ephem = nav.copy(cols=first)
            n = len(first)
            best = best_of(lambda: sv_models.find_sv_states(t_ms, ephem), 5)
        return best / n * 1e6, None
    except Exception as exc:  # noqa: BLE001
        return None, f"{type(exc).__name__}: {exc}"


def main():
    from veldrian import _veldrian as vd

    eph = vd.load_rinex_nav(FIXTURES_DIR / "rinex-nav" / "brdc1820.10n")
    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "igs15904.sp3")
    sats = [f"G{n:02d}" for n in range(2, 33)]
    epochs = [T0 + 900.0 * k for k in range(96)]
    print(f"{'Broadcast ephemeris':<52}{'ours':>12}{'peer':>12}{'ratio':>8}{'target':>10}")

    native = _native(vd)
    if native is None:
        print("  position_clock_at_j2000_s: native benchmark not built, skipped")
    else:
        for label, target in (("keplerian", 1.0), ("glonass", 8.0)):
            if label in native:
                print(f"  {'position_clock_at_j2000_s ' + label + ' (us)':<50}{native[label]:>12.3f}"
                      f"{'':>12}{'':>8}{'<= ' + str(target):>10}")

    batch_sats = [s for s in sats for _ in epochs]
    batch_t = np.array([t for _ in sats for t in epochs])
    ours = best_of(lambda: vd.observable_states_at_j2000_s(eph, batch_sats, batch_t), 10) / len(batch_t) * 1e6
    peer, reason = _peer_us_per_state()
    if peer is None:
        print(f"  {'batched states (us/state)':<50}{ours:>12.3f}   gnss_lib_py skipped: {reason}")
    else:
        print(f"  {'batched states (us/state)':<50}{ours:>12.3f}{peer:>12.1f}{peer / ours:>8.0f}{'>= 100':>10}")

    ms = best_of(lambda: vd.broadcast_comparison(eph, sp3, sats, epochs, 900.0), 5) * 1e3
    print(f"  {'broadcast_comparison 31 x 96 (ms)':<50}{ms:>12.2f}{'':>12}{'':>8}{'< 50':>10}")


if __name__ == "__main__":
    main()
