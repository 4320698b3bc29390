"""Static float PPP: the native solve against a whole rnx2rtkp ppp-static run.

The native program ``veldrian_bench_ppp`` (bench/cpp/bench_ppp.cpp) solves 241
epochs x 9 GPS satellites (two hours at 30 s from 19:00 GPST, exact
ionosphere-free code and phase over sp3/grg21553.sp3 at SLAC) with
``solve_float_epochs``. The peer is timed in the same run: rnx2rtkp in
ppp-static mode (``-p 7``) on rinex-obs/slac1180.21o with the same SP3 (and
rinex-nav/brdc1180.21n, which it requires), the
whole process. Target: the float solve at most 1/6 of the peer (30 ms against
the 203 ms measured for the issue).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, native_program  # noqa: E402

REPEATS = 5


def _peer_ms(fixtures):
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None
    obs = pathlib.Path(fixtures) / "rinex-obs" / "slac1180.21o"
    sp3 = pathlib.Path(fixtures) / "sp3" / "grg21553.sp3"
    nav = pathlib.Path(fixtures) / "rinex-nav" / "brdc1180.21n"
    best = None
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "ppp.pos"
        for _ in range(REPEATS):
            start = time.perf_counter()
            subprocess.run([program, "-p", "7", "-o", str(out), str(obs), str(sp3), str(nav)], check=True, capture_output=True)
            elapsed = (time.perf_counter() - start) * 1e3
            best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    fixtures = str(FIXTURES_DIR)
    program = native_program("ppp")
    if not program.exists():
        print(f"bench_ppp: {program} not built, skipped")
        return
    done = subprocess.run([str(program), fixtures, "10"], check=True, capture_output=True, text=True)
    f = {k: float(v) for k, v in (pair.split("=", 1) for pair in done.stdout.split())}
    peer = _peer_ms(fixtures)
    print(
        f"  solve_float_epochs, 241 epochs x 9 satellites {f['float_ms']:.2f} ms"
        f" ({f['iterations']:g} iterations, position error {f['position_error_m'] * 1e3:.3f} mm)"
    )
    if peer is None:
        print("  rnx2rtkp not found: target is 30 ms (1/6 of the 203 ms measured for the issue)")
    else:
        print(f"  rnx2rtkp ppp-static whole run {peer:.1f} ms; ratio {peer / f['float_ms']:.1f} (target >= 6)")


if __name__ == "__main__":
    main()
