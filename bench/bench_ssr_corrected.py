"""The SSR-corrected broadcast ephemeris against cssrlib.

- From Python: ``SsrCorrectedEphemeris.position_clock_at_j2000_s`` for G02 of
  rinex-nav/INS_1581.19N with a combined orbit/clock correction (1 m radial,
  0.5 m clock) at epochs over a minute. Goal: at most 3 us a call, and at
  least 40 times cssrlib's ``ephemeris.satpos`` with the same correction
  (its time without the correction is printed beside it).
- In C++: ``veldrian_bench_ssr_corrected`` (bench/cpp/bench_ssr_corrected.cpp)
  prints the median time of an antenna-phase-centre corrected state (goal: at
  most 1 us), of a centre-of-mass one (ANTEX offset and Sun) and of the
  plain broadcast state.

A peer that does not import is reported as skipped. The fixtures are looked
up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

T = 613130400.0
WEEK, TOW = 2056, 424800.0
CALLS = 2000


def _body():
    """The 1060 body: G02, IODE 66, provider 7; 1 m radial, 0.5 m clock."""
    bits = []

    def put(value, width):
        value &= (1 << width) - 1
        bits.extend((value >> (width - 1 - i)) & 1 for i in range(width))

    for value, width in ((1060, 12), (424800, 20), (0, 4), (0, 1), (0, 1), (2, 4), (7, 16), (1, 4), (1, 6),
                         (2, 6), (66, 8), (10000, 22), (0, 20), (0, 20), (0, 21), (0, 19), (0, 19),
                         (5000, 22), (0, 21), (0, 27)):
        put(value, width)
    bits += [0] * ((-len(bits)) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def _cssrlib_us(path, with_ssr):
    try:
        from types import SimpleNamespace

        import numpy as np
        from cssrlib.cssrlib import sCSSRTYPE, sCType
        from cssrlib.ephemeris import satpos
        from cssrlib.gnss import Nav, gpst2time, prn2sat, timeadd, uGNSS
        from cssrlib.rinex import rnxdec

        nav = rnxdec().decode_nav(str(path), Nav())
        sat = prn2sat(uGNSS.GPS, 2)
        t0 = gpst2time(WEEK, TOW)
        cs = None
        if with_ssr:
            lc = SimpleNamespace(iode={sat: 66}, dorb={sat: np.array([1.0, 0.0, 0.0])}, dclk={sat: 0.5},
                                 cstat=0, hclk={}, t0={sat: {sCType.ORBIT: t0}})
            cs = SimpleNamespace(iodssr=2, iodssr_p=-1, iodssr_c={sCType.ORBIT: 2, sCType.CLOCK: 2}, sat_n=[sat],
                                 sat_n_p=[], lc=[lc], cssrmode=sCSSRTYPE.QZS_MADOCA, nav_mode={uGNSS.GPS: 0})
        epochs = [timeadd(t0, 0.06 * i) for i in range(200)]
        rs, _, _, _ = satpos(sat, epochs[0], nav, cs)
        if not np.isfinite(rs[0][0]):
            return None, "satpos gave no state"

        def run():
            for t in epochs:
                satpos(sat, t, nav, cs)

        return best_of(run, 3) * 1e6 / len(epochs), None
    except Exception as exc:  # noqa: BLE001 - any failure of the peer means skip
        return None, f"{type(exc).__name__}: {exc}"


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    nav_path = root / "rinex-nav" / "INS_1581.19N"
    antex_path = root / "antex" / "igs05.atx"
    nav = vd.load_rinex_nav(str(nav_path))
    store = vd.SsrCorrectionStore(vd.OrbitReferencePoint.ANTENNA_PHASE_CENTER)
    store.ingest_ssr(vd.decode_ssr(_body()), WEEK, TOW)
    source = vd.SsrCorrectedEphemeris(nav, store)
    epochs = [T + 0.03 * i for i in range(CALLS)]
    assert source.position_clock_at_j2000_s("G02", T) is not None
    call = source.position_clock_at_j2000_s

    def run():
        for t in epochs:
            call("G02", t)

    ours_us = best_of(run, 5) * 1e6 / CALLS
    verdict = "ok" if ours_us <= 3.0 else "ABOVE GOAL"
    print(f"{'SSR-corrected state':<30}{'us/call':>10}")
    print(f"{'position_clock_at_j2000_s':<30}{ours_us:>10.2f}  goal <= 3 us: {verdict}")
    peer_us, reason = _cssrlib_us(nav_path, True)
    plain_us, _ = _cssrlib_us(nav_path, False)
    if peer_us is None:
        print(f"{'cssrlib satpos':<30}{'skipped':>10}  ({reason})")
    else:
        ratio = peer_us / ours_us
        plain = f", {plain_us:.1f} us without SSR" if plain_us is not None else ""
        print(f"{'cssrlib satpos with SSR':<30}{peer_us:>10.1f}  ours {ratio:.0f}x "
              f"(goal >= 40x: {'ok' if ratio >= 40 else 'BELOW GOAL'}){plain}")

    program = native_program("ssr_corrected")
    if not program.exists():
        print(f"bench_ssr_corrected: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), str(nav_path), str(antex_path)], check=True, capture_output=True,
                         text=True).stdout
    fields = dict(item.split("=") for item in out.split())
    apc = float(fields["apc_ns"])
    print(f"{'C++ corrected state (APC)':<30}{apc / 1e3:>10.3f}  goal <= 1 us: {'ok' if apc <= 1000 else 'ABOVE GOAL'}")
    print(f"{'C++ corrected state (CoM)':<30}{float(fields['com_ns']) / 1e3:>10.3f}")
    print(f"{'C++ broadcast state':<30}{float(fields['broadcast_ns']) / 1e3:>10.3f}")


if __name__ == "__main__":
    main()
