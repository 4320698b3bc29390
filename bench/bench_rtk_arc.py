"""Sequential and static RTK arcs from Python on the GSI hour against
rnx2rtkp.

Rover 0759 against base 3040 (07590920.05o, 30400920.05o, broadcast orbits
of 30400920.05n), GPS C1 and L1, the epochs of tests/python/gsi_rtk_hour.py
(without its mask, as the peer, and with it) turned into in-memory RtkArcEpoch objects beforehand; only the solves are
timed. rnx2rtkp (Debian's rtklib package) runs the same files, L1, no mask,
whole process, kinematic (-p 2) and static (-p 3), over the hour and over
its first 12 epochs; per extra epoch it took 0.33 ms kinematic and 0.36 ms
static when the targets were set.

1. ``solve_rtk_arc`` over the hour: at most 33 us per epoch (1/10 of the
   peer's kinematic cost per extra epoch).
2. ``solve_static_rtk_arc`` over the same arc: at most 4 ms.

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import datetime
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(1, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from timing import FIXTURES_DIR, best_of, rnx2rtkp_gps_options  # noqa: E402

import gsi_rtk_hour as gsi  # noqa: E402

TARGET_SEQUENTIAL_US = 33.0
TARGET_STATIC_MS = 4.0


def arc_epochs(vd, epochs):
    out = []
    for e in epochs:
        base, rover, shared, base_pos, rover_pos = [], [], {}, {}, {}
        for sat, row in e["rows"].items():
            base.append(vd.RtkArcObservation(sat, row["ambiguity"], row["base_code_m"], row["base_phase_m"]))
            rover.append(vd.RtkArcObservation(sat, row["ambiguity"], row["rover_code_m"], row["rover_phase_m"]))
            shared[sat] = base_pos[sat] = row["base_tx_pos"]
            rover_pos[sat] = row["rover_tx_pos"]
        out.append(vd.RtkArcEpoch(base, rover, shared, base_pos, rover_pos, prediction_time_s=e["t"]))
    return out


def _peer(mode, epochs):
    """Best whole-run time (s) of rnx2rtkp over the first `epochs` epochs
    (all when None)."""
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None
    x, y, z = gsi.BASE_APPROX_M
    args = [program, "-k", rnx2rtkp_gps_options(), "-p", mode, "-f", "1", "-m", "0", "-r", str(x), str(y), str(z)]
    if epochs is not None:
        end = gsi.J2000 + datetime.timedelta(seconds=EPOCH_TIMES[epochs - 1] + 1.0)
        args += ["-te", end.strftime("%Y/%m/%d"), end.strftime("%H:%M:%S")]
    args += [str(FIXTURES_DIR / "rinex-obs" / "07590920.05o"), str(FIXTURES_DIR / "rinex-obs" / "30400920.05o"),
             str(FIXTURES_DIR / "rinex-nav" / "30400920.05n")]
    return best_of(lambda: subprocess.run(args, check=True, capture_output=True), 5)


EPOCH_TIMES = []


def _ours(vd, mask_deg):
    gsi.MASK_DEG = mask_deg
    epochs, _reference = gsi.build(vd, FIXTURES_DIR)
    EPOCH_TIMES[:] = [e["t"] for e in epochs]
    arc = arc_epochs(vd, epochs)
    ids = sorted({row["ambiguity"] for e in epochs for row in e["rows"].values()} | {s for e in epochs for s in e["rows"]})
    model = vd.RtkMeasurementModel(0.3, 0.003, stochastic="rtklib")
    config = vd.RtkArcConfig(gsi.BASE_APPROX_M, model, {i: gsi.L1_WAVELENGTH_M for i in ids}, {i: 0.0 for i in ids},
                             1.0e4, 30.0)
    n = len(arc)
    sats = max(len(e["rows"]) for e in epochs)
    label = "no mask" if mask_deg < 0.0 else f"{mask_deg:g} deg mask"
    solution = vd.solve_rtk_arc(arc, config)
    sequential = best_of(lambda: vd.solve_rtk_arc(arc, config), 20)
    fixed = sum(1 for e in solution.epochs if e.integer_fixed)
    print(f"solve_rtk_arc ({label}): {n} epochs x up to {sats} GPS, {len(solution.final_state.sd_ambiguity_ids)} "
          f"ambiguities, {sequential * 1e3:.2f} ms, {sequential / n * 1e6:.1f} us per epoch "
          f"(target {TARGET_SEQUENTIAL_US} us), {fixed}/{n} fixed")
    static_config = vd.RtkStaticArcConfig(config)
    static = vd.solve_static_rtk_arc(arc, static_config)
    static_s = best_of(lambda: vd.solve_static_rtk_arc(arc, static_config), 20)
    length = sum(v * v for v in static.fixed_solution.fixed_baseline_m) ** 0.5
    print(f"solve_static_rtk_arc ({label}): {static_s * 1e3:.2f} ms (target {TARGET_STATIC_MS} ms), "
          f"{static.fixed_solution.integer_status}, length {length:.4f} m (peer's static {gsi.PEER_LENGTH_M} m)")
    return n


def main():
    from veldrian import _veldrian as vd

    n = _ours(vd, -90.0)  # as the peer runs
    _ours(vd, 15.0)
    for mode, label in (("2", "kinematic"), ("3", "static")):
        full, short = _peer(mode, None), _peer(mode, 12)
        if full is None:
            print("rnx2rtkp not installed: peer skipped")
            break
        extra = (full - short) / (n - 12) * 1e3
        print(f"rnx2rtkp {label}: {full * 1e3:.1f} ms for {n} epochs, {short * 1e3:.1f} ms for 12, "
              f"{extra:.3f} ms per extra epoch")


if __name__ == "__main__":
    main()
