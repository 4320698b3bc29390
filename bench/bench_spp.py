"""Times `solve_spp` per call from Python against the engine alone.

The epoch is the first of the SLAC 2021-04-28 observations (twelve GPS C1
pseudoranges, Klobuchar and troposphere on) over the GRG final orbits. The
goal is at most 150 us per call from Python, the 120 us of the established
single-point program plus conversion; the engine's own time per solve comes
from the native benchmark in the same run, when it is built, and the
difference is the cost of the binding (config conversion, policy check,
wrapping the solution).
"""

import pathlib
import re
import statistics
import subprocess
import time

from timing import FIXTURES_DIR

KLOBUCHAR = ([0.9313e-08, 0.1490e-07, -0.5960e-07, -0.1192e-06], [0.8806e05, 0.4915e05, -0.1311e06, -0.3277e06])


def _engine(vd):
    """The native benchmark's median microseconds and its evaluation counts."""
    stage = pathlib.Path(vd.__file__).resolve().parent.parent
    for candidate in (stage.parent / "veldrian_bench_spp", stage / "veldrian_bench_spp"):
        if candidate.exists():
            out = subprocess.run([str(candidate), str(FIXTURES_DIR / "sp3" / "grg21553.sp3"), "400"],
                                 capture_output=True, text=True, check=True).stdout
            found = re.search(r"median_us=([0-9.]+).*residual_evaluations=(\d+) selections=(\d+)", out)
            if found:
                return float(found.group(1)), int(found.group(2)), int(found.group(3))
    return None


def main():
    from veldrian import _veldrian as vd

    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    obs = vd.load_rinex_obs(FIXTURES_DIR / "rinex-obs" / "slac1180.21o")
    c1 = obs.header.rinex2_types.index("C1")
    epoch = obs.epoch(0)
    observations = [vd.SppObservation(t, epoch.sats[t][c1].value) for t in epoch.satellites if t.startswith("G")]
    t_rx = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0).j2000_seconds()
    config = vd.SppConfig(observations, t_rx, 68400.0, 118.0, [0.0] * 4,
                          corrections=vd.SppCorrections(True, True), klobuchar=vd.SppKlobucharCoeffs(*KLOBUCHAR))
    vd.solve_spp(sp3, config)
    # Medians: on a shared machine a mean over many calls is dominated by
    # the calls another process interrupted.
    times = []
    for _ in range(400):
        start = time.perf_counter()
        vd.solve_spp(sp3, config)
        times.append(time.perf_counter() - start)
    per_call_us = statistics.median(times) * 1e6
    line = (f"solve_spp: {per_call_us:.1f} us median per call from Python, {per_call_us / 150.0:.2f}x the "
            f"150 us goal")
    engine = _engine(vd)
    if engine is not None:
        engine_us, evaluations, selections = engine
        line += (f"; engine alone {engine_us:.1f} us median ({engine_us / 120.0:.2f}x the established "
                 f"program's 120 us; {evaluations} residual evaluations and {selections} selections per solve), "
                 f"binding {per_call_us - engine_us:.1f} us")
    print(line)


if __name__ == "__main__":
    main()
