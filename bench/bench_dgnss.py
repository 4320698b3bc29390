"""Code DGNSS from Python on the SLAC file against rnx2rtkp.

Base = rover = slac1180.21o (241 epochs, 30 s), GPS C1, the GRG final orbit
grg21553.sp3, 10 degree mask, the base at the header's APPROX POSITION. The
single-point inputs of every epoch are assembled once beforehand and only
the DGNSS calls are timed. rnx2rtkp (Debian's rtklib package) runs the same
file in DGPS mode (-p 1 through a configuration file, precise orbits) in the
same run, whole process; when the targets were set it took 201.6 ms for the
241 epochs (11.5 ms for one), 0.79 ms per epoch pair.

1. ``dgnss_solve`` with 12 satellites: at most 0.8 ms (the peer's per pair).
2. ``dgnss_pseudorange_corrections`` with 12 satellites: at most 40 us.
3. ``solve_static_reference_station_rinex`` over the 241 shared epochs: code
   DGNSS only at most 100 ms; both modes at most 410 ms, the DGPS run and
   rnx2rtkp's static L1 run (209.7 ms when the targets were set) together.

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, SMOKE, best_of, size  # noqa: E402

SLAC_APPROX = [-2703115.2660, -4291768.3440, 3854247.9550]
RECORDED_PEER_MS = (201.6, 11.5)
RECORDED_STATIC_PEER_MS = 209.7

PEER_CONFIG = """pos1-posmode       =dgps
pos1-frequency     =l1
pos1-elmask        =10
pos1-navsys        =1
pos1-sateph        =precise
ant2-postype       =xyz
ant2-pos1          ={}
ant2-pos2          ={}
ant2-pos3          ={}
"""


def _peer(mode="dgps"):
    """Best whole-run times (s) of rnx2rtkp over the file and over its first
    epoch, and the epoch count of the full run; None when not installed."""
    program = None if SMOKE else shutil.which("rnx2rtkp")
    if program is None:
        return None
    obs = str(FIXTURES_DIR / "rinex-obs" / "slac1180.21o")
    # A navigation file must be given although the orbits come from the SP3.
    inputs = [obs, obs, str(FIXTURES_DIR / "rinex-nav" / "brdc1180.21n"), str(FIXTURES_DIR / "sp3" / "grg21553.sp3")]
    with tempfile.NamedTemporaryFile("w", suffix=".conf") as conf:
        conf.write(PEER_CONFIG.replace("=dgps", "=" + mode).format(*SLAC_APPROX))
        conf.flush()
        full = [program, "-k", conf.name, *inputs]
        one = [program, "-k", conf.name, "-te", "2021/04/28", "19:00:00", *inputs]
        run = lambda args: subprocess.run(args, check=True, capture_output=True, text=True)  # noqa: E731
        rows = [line for line in run(full).stdout.splitlines() if line and not line.startswith("%")]
        return best_of(lambda: run(full), 5), best_of(lambda: run(one), 5), len(rows)


def _per_call(call, n, repeats=7):
    return best_of(lambda: [call() for _ in range(n)], repeats) / n


def main():
    from veldrian import _veldrian as vd

    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    nav = vd.load_rinex_nav(FIXTURES_DIR / "rinex-nav" / "brdc1180.21n")
    obs = vd.load_rinex_obs(FIXTURES_DIR / "rinex-obs" / "slac1180.21o")
    epochs = []
    for e in vd.spp_inputs_from_rinex_obs(nav, obs):
        pairs = [(o.satellite_id, o.pseudorange_m) for o in e.observations if o.satellite_id.startswith("G")]
        config = vd.SppConfig([], e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year, e.initial_guess,
                              with_geodetic=False)
        epochs.append((pairs, config, e.t_rx_j2000_s))
    pairs, config, t_rx = epochs[0]

    peer = _peer()
    if peer:
        full_s, one_s, peer_n = peer
        source = "measured now"
    else:
        full_s, one_s = (ms / 1e3 for ms in RECORDED_PEER_MS)
        peer_n, source = 241, "rnx2rtkp not installed, recorded"
    per_pair = (full_s - one_s) / max(peer_n - 1, 1)

    solve_s = _per_call(lambda: vd.dgnss_solve(sp3, SLAC_APPROX, pairs, pairs, config), size(200, 2))
    prc_s = _per_call(lambda: vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, pairs, t_rx), size(1000, 2))
    start = time.perf_counter()
    solved = [vd.dgnss_solve(sp3, SLAC_APPROX, p, p, c) for p, c, _ in epochs]
    all_s = time.perf_counter() - start
    worst_cm = max(s.baseline_m for s in solved) * 100

    print(f"bench_dgnss: SLAC base = rover, {len(pairs)} GPS satellites in the first epoch, {len(epochs)} epochs")
    print(f"  rnx2rtkp DGPS whole run {full_s * 1e3:.1f} ms for {peer_n} epochs, {one_s * 1e3:.1f} ms for one,"
          f" {per_pair * 1e3:.3f} ms per pair ({source})")
    print(f"  dgnss_solve {solve_s * 1e3:.3f} ms (target <= 0.8 ms) = {solve_s / per_pair:.2f} of rnx2rtkp per pair")
    print(f"  dgnss_pseudorange_corrections {prc_s * 1e6:.1f} us (target <= 40 us)")
    print(f"  dgnss_solve over every epoch {all_s * 1e3:.1f} ms = {all_s / full_s:.2f} of rnx2rtkp's whole run;"
          f" largest baseline {worst_cm:.3f} cm")

    if SMOKE:
        print("  survey: seconds per call, not in the quick run")
        return
    static_peer = _peer("static")
    static_s = static_peer[0] if static_peer else RECORDED_STATIC_PEER_MS / 1e3
    survey = vd.solve_static_reference_station_rinex
    code_s = best_of(lambda: survey(sp3, obs, obs, SLAC_APPROX, enable_carrier_rtk=False), 3)
    both_s = best_of(lambda: survey(sp3, obs, obs, SLAC_APPROX), 3)
    s = survey(sp3, obs, obs, SLAC_APPROX)
    print(f"  survey {len(s.code_solution.diagnostics)} shared epochs, code only {code_s * 1e3:.1f} ms"
          f" (target <= 100 ms); both modes {both_s * 1e3:.1f} ms (target <= 410 ms) ="
          f" {both_s / (full_s + static_s):.2f} of rnx2rtkp's DGPS and static runs; selected {s.mode}")


if __name__ == "__main__":
    main()
