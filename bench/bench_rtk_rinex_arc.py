"""RTK arcs built from RINEX observation files, against rnx2rtkp.

1. GSI pair (07590920.05o rover against 30400920.05o base, broadcast orbits of
   30400920.05n), GPS L1, the 12 epochs whose tags match exactly: loading the
   three files plus ``solve_static_rinex_rtk_baseline``, at most 4.5 ms
   (rnx2rtkp's static L1 run over the same epochs took 13.3 ms when the
   target was set).
2. SLAC zero baseline (slac1180.21o as base and rover, sp3/grg21553.sp3):
   ``build_rinex_rtk_arc`` plus ``solve_rtk_arc`` over the 241 epochs, at most
   56 us per epoch (the peer's kinematic cost per extra epoch was 0.565 ms).

rnx2rtkp runs the same files in the same process, whole runs, no mask.
Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of, rnx2rtkp_gps_options  # noqa: E402

GSI_BASE = (-3978242.4348, 3382841.1715, 3649902.7667)
SLAC_BASE = (-2703115.2660, -4291768.3440, 3854247.9550)
TARGET_GSI_MS = 4.5
TARGET_SLAC_US = 56.0


def _peer(args):
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None

    command = [program, "-k", rnx2rtkp_gps_options(), *args]
    # It says what it lacks on stderr and exits 0 with no solution: a run
    # that solved nothing times nothing.
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    if not any(line and not line.startswith("%") for line in done.stdout.splitlines()):
        raise RuntimeError(f"rnx2rtkp solved nothing: {done.stderr.strip()[-120:]}")
    return best_of(lambda: subprocess.run(command, check=True, capture_output=True), 5)


def main():
    from veldrian import _veldrian as vd

    obs, nav = FIXTURES_DIR / "rinex-obs", FIXTURES_DIR / "rinex-nav"

    def gsi():
        n = vd.load_rinex_nav(nav / "30400920.05n")
        b, r = vd.load_rinex_obs(obs / "30400920.05o"), vd.load_rinex_obs(obs / "07590920.05o")
        return vd.solve_static_rinex_rtk_baseline(n, b, r, GSI_BASE)

    solved = gsi()
    seconds = best_of(gsi, 20)
    print(f"GSI loads + solve_static_rinex_rtk_baseline: {seconds * 1e3:.2f} ms (target {TARGET_GSI_MS} ms), "
          f"{solved.fixed_solution.integer_status}, {solved.fixed_solution.fixed_baseline_m}")

    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    slac = vd.load_rinex_obs(obs / "slac1180.21o")
    arc = vd.build_rinex_rtk_arc(sp3, slac, slac)
    ids = list(arc.wavelengths_m)
    config = vd.RtkArcConfig(SLAC_BASE, vd.RtkMeasurementModel(0.3, 0.003), arc.wavelengths_m, arc.offsets_m,
                             1.0e4, 30.0)
    n = len(arc.epochs)

    def slac_run():
        built = vd.build_rinex_rtk_arc(sp3, slac, slac)
        return vd.solve_rtk_arc(built.epochs, config)

    slac_run()
    build_s = best_of(lambda: vd.build_rinex_rtk_arc(sp3, slac, slac), 10)
    total = best_of(slac_run, 10)
    print(f"SLAC build_rinex_rtk_arc + solve_rtk_arc: {n} epochs, {len(ids)} ambiguities, {total * 1e3:.2f} ms, "
          f"{total / n * 1e6:.1f} us per epoch (target {TARGET_SLAC_US} us; build alone {build_s / n * 1e6:.1f} us)")

    x, y, z = GSI_BASE
    gsi_args = ["-p", "3", "-f", "1", "-m", "0", "-r", str(x), str(y), str(z), "-te", "2005/04/02",
                "00:05:31", str(obs / "07590920.05o"), str(obs / "30400920.05o"), str(nav / "30400920.05n")]
    peer = _peer(gsi_args)
    if peer is None:
        print("rnx2rtkp not installed: peer skipped")
        return
    print(f"rnx2rtkp static L1, GSI 12 epochs: {peer * 1e3:.1f} ms")
    x, y, z = SLAC_BASE
    slac_args = ["-p", "2", "-f", "1", "-m", "0", "-r", str(x), str(y), str(z)]
    # The SP3 file alone is no navigation data to rnx2rtkp: it stopped at once
    # with "no nav data", and that was timed. The day's broadcast file runs it.
    files = [str(obs / "slac1180.21o"), str(obs / "slac1180.21o"), str(FIXTURES_DIR / "sp3" / "grg21553.sp3"),
             str(nav / "brdc1180.21n")]
    full = _peer(slac_args + files)
    short = _peer(slac_args + ["-te", "2021/04/28", "19:05:31"] + files)
    print(f"rnx2rtkp kinematic L1, SLAC: {full * 1e3:.1f} ms for {n} epochs, {short * 1e3:.1f} ms for 12, "
          f"{(full - short) / (n - 12) * 1e3:.3f} ms per extra epoch")


if __name__ == "__main__":
    main()
