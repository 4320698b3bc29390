"""A program ends normally whatever its daemon threads are doing in the library.

Python ends daemon threads that take the interpreter lock back once it has
begun to shut down. A thread that comes back from work done without the
lock, or from the caller's code called back from a loop of ours, then waits
for the process's exit instead of being unwound through the library's
frames, which aborted the process.
"""

import subprocess
import sys

import pytest

from helpers import FIXTURES

# Three daemon threads repeat one call; the main thread writes a file and
# returns while they work. The million rows it holds are freed while the
# interpreter shuts down, which takes long enough that the threads come back
# from their calls meanwhile. Each call lasts a fraction of a second.
PROGRAM = r"""
import pathlib, sys, threading, time
import numpy as np
from veldrian import _veldrian as vd

fixtures = pathlib.Path(sys.argv[1])


def body(text, copies):
    return text.split("END OF HEADER", 1)[1].split("\n", 1)[1] * copies


def work():
{setup}
    while True:
        {call}


rows = [(i, float(i)) for i in range(1_000_000)]
for _ in range(3):
    threading.Thread(target=work, daemon=True).start()
with open(sys.argv[2], "w") as out:
    out.writelines(f"line {{i}}\n" for i in range(2000))
print("returning")
time.sleep(1)
"""

CLOCK = "    text = (fixtures / 'clock' / 'igs15904.clk').read_text()\n"
NAV = "    text = (fixtures / 'rinex-nav' / 'brdc3050.12n').read_text()\n"


@pytest.mark.parametrize(
    ("setup", "call"),
    [
        ("    x = np.random.default_rng(1).standard_normal(2_000_000)", "vd.shapiro_wilk(x)"),
        (CLOCK + "    text += body(text, 39)", "vd.parse_rinex_clock(text)"),
        (NAV + "    text += body(text, 19)", "vd.parse_rinex_nav(text)"),
        ("    p = np.tile([[6378.137, 10.0, 20.0]], (1_000_000, 1))", "vd.ecef_to_geodetic(p)"),
        # Mostly in the caller's callback, which lets the lock go as Python
        # code does, and takes it back.
        ("    product = vd.load_rinex_clock(fixtures / 'clock' / 'igs15904.clk')",
         "product.retain_records(lambda r: True)"),
    ],
    ids=["shapiro_wilk", "parse_rinex_clock", "parse_rinex_nav", "ecef_to_geodetic", "retain_records"],
)
def test_program_exits_normally_while_daemon_threads_work(tmp_path, setup, call):
    written = tmp_path / "written.txt"
    proc = subprocess.run(
        [sys.executable, "-c", PROGRAM.format(setup=setup, call=call), str(FIXTURES), str(written)],
        capture_output=True, text=True, timeout=120)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout == "returning\n"
    assert written.read_text() == "".join(f"line {i}\n" for i in range(2000))
