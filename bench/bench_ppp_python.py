"""Static PPP from Python on SLAC against a whole rnx2rtkp ppp-static run.

The 241 ionosphere-free epochs of rinex-obs/slac1180.21o (GPS C1/P2/L1/L2,
tides and wind-up from `ppp_corrections`) and their configurations are built
once beforehand (tests/python/ppp_slac.py); only the calls are timed. The peer
is rnx2rtkp (Debian's rtklib package) in ppp-static mode (``-p 7``) on the
same observations with sp3/grg21553.sp3 (and rinex-nav/brdc1180.21n, which it
requires), the whole process, in the same run. Targets:

1. ``solve_ppp_float`` at most 1/5 of the peer (40 ms against the 203 ms
   measured for the issue);
2. copying the request (epochs, state, configuration) at most 10 % of that;
3. ``solve_ppp_fixed`` at most twice the float solve;
4. ``solve_ppp_auto_init_float`` at most the float solve plus 241
   single-point seeds (``solve_spp`` on the same ionosphere-free codes).
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(1, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from timing import FIXTURES_DIR, best_of  # noqa: E402

import ppp_slac as S  # noqa: E402

REPEATS = 7


def peer_s():
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None
    obs = FIXTURES_DIR / "rinex-obs" / "slac1180.21o"
    sp3 = FIXTURES_DIR / "sp3" / "grg21553.sp3"
    nav = FIXTURES_DIR / "rinex-nav" / "brdc1180.21n"
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "ppp.pos"
        return best_of(lambda: subprocess.run([program, "-p", "7", "-o", str(out), str(obs), str(sp3), str(nav)],
                                              check=True, capture_output=True), 5)


def main():
    import veldrian._veldrian as vd

    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    rows = S.slac_rows(vd, FIXTURES_DIR)
    epochs = S.ppp_epochs(vd, rows)
    lookup = S.correction_lookup(vd, sp3, rows)
    config = S.float_config(vd, lookup)
    state = S.approx_state(vd, epochs)
    solution = vd.solve_ppp_float(sp3, epochs, state, config)
    ids = solution.used_sats
    fixed_config = vd.PppFixedConfig(vd.PppFixedAmbiguityOptions({a: S.NARROW_LANE_M for a in ids},
                                                                 {a: 0.0 for a in ids}),
                                     tropo=vd.PppTroposphereOptions(enabled=True, estimate_ztd=True),
                                     elevation_cutoff_deg=10.0,
                                     corrections=vd.PppRangeCorrections(sat_clock_relativity=True, ppp=lookup))
    seeds = [vd.SppConfig([vd.SppObservation(s, c) for s, _, c, _ in items], t_rx,
                          civil[3] * 3600.0 + civil[4] * 60.0 + civil[5], 118.0 + (civil[3] + civil[4] / 60.0) / 24.0,
                          [0.0, 0.0, 0.0, 0.0], pseudorange_code=vd.PseudorangeCode.IONOSPHERE_FREE,
                          troposphere_model=vd.TroposphereModel.SAASTAMOINEN_NIELL, with_geodetic=False)
             for civil, t_rx, items in rows]
    # The request copy alone: an epoch list the core refuses at its first check.
    bad = vd.PppFloatConfig(options=vd.PppFloatOptions(max_iterations=0), corrections=config.corrections)

    def refused():
        try:
            vd.solve_ppp_float(sp3, epochs, state, bad)
        except vd.SolveError:
            pass

    t_float = best_of(lambda: vd.solve_ppp_float(sp3, epochs, state, config), REPEATS)
    t_copy = best_of(refused, REPEATS)
    t_fixed = best_of(lambda: vd.solve_ppp_fixed(sp3, epochs, solution, fixed_config), REPEATS)
    t_auto = best_of(lambda: vd.solve_ppp_auto_init_float(sp3, epochs, config), REPEATS)
    t_seeds = best_of(lambda: [vd.solve_spp(sp3, c) for c in seeds], REPEATS)
    peer = peer_s()

    print(f"  solve_ppp_float, 241 SLAC epochs {t_float * 1e3:.2f} ms (target 40 ms)")
    print(f"  request copy and refusal {t_copy * 1e3:.2f} ms, {100 * t_copy / t_float:.1f} % of the solve (target <= 10 %)")
    print(f"  solve_ppp_fixed {t_fixed * 1e3:.2f} ms, {t_fixed / t_float:.2f} x the float solve (target <= 2)")
    print(f"  solve_ppp_auto_init_float {t_auto * 1e3:.2f} ms; float + 241 solve_spp seeds "
          f"{(t_float + t_seeds) * 1e3:.2f} ms (target: no more)")
    if peer is None:
        print("  rnx2rtkp not found: target is 40 ms (1/5 of the 203 ms measured for the issue)")
    else:
        print(f"  rnx2rtkp ppp-static whole run {peer * 1e3:.1f} ms; ratio {peer / t_float:.1f} (target >= 5)")


if __name__ == "__main__":
    main()
