"""Timing helpers shared by the benchmark modules."""

import os
import pathlib
import tempfile
import time

# The real sample products: VELDRIAN_FIXTURES when set, else the shared
# folder beside the repository, where the tests and the fuzz seeds find them.
FIXTURES_DIR = pathlib.Path(
    os.environ.get("VELDRIAN_FIXTURES") or pathlib.Path(__file__).resolve().parents[2] / "shared" / "fixtures"
)

# Set by `bench/run.py --smoke`: every script runs once on tiny inputs, to
# show that it still runs; its figures mean nothing.
SMOKE = os.environ.get("VELDRIAN_BENCH_SMOKE") == "1"


def size(full, smoke):
    """An input size: `full` when measuring, `smoke` in the quick run."""
    return smoke if SMOKE else full


def best_of(call, repeats):
    """The shortest wall time of `repeats` calls (one in the quick run), in
    seconds."""
    if SMOKE:
        repeats = 1
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def native_program(name):
    """The native benchmark `veldrian_bench_<name>` beside the staged package
    (<build dir>/stage/veldrian), or the path VELDRIAN_BENCH_<NAME> names."""
    explicit = os.environ.get(f"VELDRIAN_BENCH_{name.upper()}")
    if explicit:
        return pathlib.Path(explicit)
    import veldrian

    return pathlib.Path(veldrian.__file__).resolve().parents[2] / f"veldrian_bench_{name}"


def native_rates(name, buffer, repeats):
    """Runs `veldrian_bench_<name>` on `buffer` (written to a temporary
    file) and returns the `key=value` fields it prints, or None when the
    program is not built (after saying so)."""
    import subprocess
    import tempfile

    program = native_program(name)
    if not program.exists():
        print(f"bench_{name}: {program} not built, C++ rates skipped")
        return None
    with tempfile.NamedTemporaryFile(suffix=".rtcm3") as f:
        f.write(buffer)
        f.flush()
        out = subprocess.run([str(program), f.name, str(repeats)], check=True, capture_output=True,
                             text=True).stdout
    return dict(item.split("=") for item in out.split())


def rnx2rtkp_gps_options(folder=None):
    """A configuration file for rnx2rtkp's "-k", given before its other
    options (it resets them), that keeps it to GPS as our solvers read the
    fixtures: its "-sys G" leaves the other systems of a mixed file in (the
    1 Hz pair's peer fixed 80 epochs on 15-17 satellites where GPS alone
    fixes 14). The file would also put the output's time in calendar form;
    GPS week and seconds are kept, as without a file. Written in `folder`,
    or the temporary directory."""
    path = pathlib.Path(folder or tempfile.gettempdir()) / "veldrian_rnx2rtkp_gps.conf"
    path.write_text("pos1-navsys        =1\nout-timeform       =tow\n")
    return str(path)
