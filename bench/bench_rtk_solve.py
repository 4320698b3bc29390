"""RTK baselines from Python on the GSI hour against rnx2rtkp.

Rover 0759 against base 3040 (07590920.05o, 30400920.05o, broadcast orbits
of 30400920.05n), GPS C1 and L1, 15 degree mask, the base at its header
position; the epochs are built once beforehand (tests/python/gsi_rtk_hour.py)
and only the solves are timed. rnx2rtkp (Debian's rtklib package) runs the
same hour in the same run, whole process, static (-p 3) and instantaneous
(-p 2 -i); 51 ms was measured for 115 epochs when the targets were set.

1. ``solve_rtk_fixed`` over the prebuilt hour: at most 1/10 of rnx2rtkp's
   static run.
2. ``solve_moving_baseline`` with the base fixed: at most 1/10 of
   rnx2rtkp's instantaneous run per epoch; fix rates side by side.
3. bench/cpp ``veldrian_bench_rtk_filter``: ``update_epoch_with_scratch``
   at most 40 us per epoch with 8 satellites, no allocation once warm.

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(1, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from timing import FIXTURES_DIR, best_of, native_program, rnx2rtkp_gps_options  # noqa: E402

import gsi_rtk_hour as gsi  # noqa: E402

RECORDED_PEER_MS = 51.0
RECORDED_PEER_RATE = (31, 115)


def _peer(extra):
    """Best whole-run time (s) of rnx2rtkp over the hour and its fix count."""
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None, None
    x, y, z = gsi.BASE_APPROX_M
    args = [program, "-k", rnx2rtkp_gps_options(), *extra, "-f", "1", "-m", "15", "-e", "-r", str(x), str(y), str(z),
            str(FIXTURES_DIR / "rinex-obs" / "07590920.05o"), str(FIXTURES_DIR / "rinex-obs" / "30400920.05o"),
            str(FIXTURES_DIR / "rinex-nav" / "30400920.05n")]
    run = lambda: subprocess.run(args, check=True, capture_output=True, text=True)  # noqa: E731
    rows = [line.split() for line in run().stdout.splitlines() if line and not line.startswith("%")]
    return best_of(run, 7), (sum(1 for r in rows if r[5] == "1"), len(rows))


def main():
    from veldrian import _veldrian as vd

    epochs, reference = gsi.build(vd, FIXTURES_DIR)
    model = vd.RtkMeasurementModel(0.3, 0.003, stochastic="rtklib")
    ids, satellites = gsi.ambiguity_set(epochs, reference)
    config = vd.RtkFixedConfig([gsi.rtk_epoch(vd, e, reference) for e in epochs], gsi.BASE_APPROX_M, ids,
                               satellites, {i: gsi.L1_WAVELENGTH_M for i in ids}, {i: 0.0 for i in ids}, model)
    moving = []
    for e in epochs:
        ids, satellites = gsi.ambiguity_set([e], reference)
        moving.append(vd.MovingBaselineEpoch(gsi.BASE_APPROX_M, gsi.rtk_epoch(vd, e, reference), ids, satellites,
                                             {i: gsi.L1_WAVELENGTH_M for i in ids}, {i: 0.0 for i in ids}))

    static_s, _ = _peer(["-p", "3"])
    instant_s, peer_rate = _peer(["-p", "2", "-i"])
    source = "measured now" if static_s else "rnx2rtkp not installed, recorded"
    static_s = static_s or RECORDED_PEER_MS / 1e3
    instant_s = instant_s or RECORDED_PEER_MS / 1e3
    peer_fixed, peer_n = peer_rate or RECORDED_PEER_RATE

    fixed_s = best_of(lambda: vd.solve_rtk_fixed(config), 20)
    solution = vd.solve_rtk_fixed(config)
    print(f"bench_rtk_solve: {len(epochs)} epochs, {len(config.ambiguity_ids)} ambiguities, reference {reference}")
    print(f"  rnx2rtkp static whole run {static_s * 1e3:.1f} ms, instantaneous {instant_s * 1e3:.1f} ms ({source})")
    print(f"  solve_rtk_fixed {fixed_s * 1e3:.2f} ms = {fixed_s / static_s:.3f} of rnx2rtkp static (target <= 0.1);"
          f" {solution.integer_status!r}")

    moving_s = best_of(lambda: vd.solve_moving_baseline(moving, model), 10)
    solved = vd.solve_moving_baseline(moving, model)
    ours, peer = moving_s / len(moving), instant_s / peer_n
    print(f"  solve_moving_baseline {ours * 1e6:.1f} us per epoch = {ours / peer:.3f} of rnx2rtkp instantaneous"
          f" per epoch {peer * 1e6:.0f} us (target <= 0.1)")
    print(f"  fix rate: ours {sum(s.fixed for s in solved)} of {len(solved)}, rnx2rtkp {peer_fixed} of {peer_n}")
    _native()


def _native():
    program = native_program("rtk_filter")
    if not program.exists():
        print(f"bench_rtk_solve: {program} not built, native figures skipped")
        return
    done = subprocess.run([str(program), str(FIXTURES_DIR), "20"], check=True, capture_output=True, text=True)
    f = dict(pair.split("=", 1) for pair in done.stdout.split())
    print(f"  update_epoch_with_scratch {float(f['update_epoch_us']):.2f} us per epoch with {f['satellites']}"
          f" satellites (target <= 40 us); {f['held_epoch_allocations']} allocations per warm epoch (target 0)")


if __name__ == "__main__":
    main()
