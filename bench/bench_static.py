"""Times the multi-epoch static solve.

From Python: `solve_static` (with its leave-one-out influence) on three
epochs five minutes apart and on the first 20 epochs of the SLAC 2021-04-28
observations (GPS C1, broadcast-free GRG final orbit, Klobuchar and the
standard troposphere). The native benchmark, when built, times the solve
without influence over all 241 epochs of the file, whose goal is at most
80 ms (the established single-point program takes 87.6 ms for the file's
241 single-epoch fixes, 0.32 ms per epoch), checks the dense Jacobian's
cost beside the structured one, and compares the mean leave-one-out solve
with the full solve.
"""

import subprocess

from timing import FIXTURES_DIR, best_of, native_program, size



def main():
    from veldrian import _veldrian as vd

    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    obs = vd.load_rinex_obs(FIXTURES_DIR / "rinex-obs" / "slac1180.21o")
    inputs = vd.spp_inputs_from_rinex_obs(sp3, obs)
    approx = list(inputs[0].initial_guess[:3])

    def epoch(e, keep=None):
        observations = [o for o in e.observations
                        if o.satellite_id.startswith("G") and (keep is None or o.satellite_id in keep)]
        return vd.StaticEpoch(vd.SppConfig(observations, e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year,
                                           e.initial_guess, corrections=vd.SppCorrections(True, True)))

    seven = {"G02", "G06", "G13", "G14", "G17", "G19", "G24", "G28"}
    options = vd.StaticSolveOptions(initial_position_m=approx)
    cases = [("three epochs, seven satellites", [epoch(inputs[i], seven) for i in (0, 10, 20)]),
             (f"{size(20, 3)} epochs", [epoch(e) for e in inputs[:size(20, 3)]])]
    for name, epochs in cases:
        s = vd.solve_static(sp3, epochs, options)
        extra = len(s.per_epoch_influence) + len(s.per_satellite_batch_influence) + len(s.per_satellite_influence)
        seconds = best_of(lambda: vd.solve_static(sp3, epochs, options), 3)
        print(f"solve_static ({name}): {seconds * 1e3:.1f} ms with {extra} leave-one-out solves, "
              f"{s.metadata.used_measurements} rows, {s.metadata.n_parameters} parameters")
    program = native_program("static")
    if program.exists():
        out = subprocess.run([str(program), str(FIXTURES_DIR / "sp3" / "grg21553.sp3"),
                              str(FIXTURES_DIR / "rinex-obs" / "slac1180.21o"), "3"],
                             capture_output=True, text=True, check=True).stdout
        print(out.strip())


if __name__ == "__main__":
    main()
