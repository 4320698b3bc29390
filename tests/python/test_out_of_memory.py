"""Memory running out while a call builds its result is a MemoryError,
never a crash."""

import subprocess
import sys

import pytest


# Fills the address space left under a cap set just above the child's own
# size, then builds a table of two million rows: memory runs out while the
# rows become Python objects, at a point that moves with the margin.
OUT_OF_MEMORY = r"""
import resource, sys
import veldrian as vd

product = vd.load_sp3(sys.argv[2])
sats = ["G%02d" % k for k in range(1, 11)]


def size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024


cap = size() + int(sys.argv[1]) * 2**20
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
try:
    rows = vd.ephemeris_sample(product, sats, 2.0, 2.0 + 300.0 * 200_000, 300.0)
    print("rows", len(rows))
except MemoryError:
    print("MemoryError")
"""


@pytest.mark.parametrize("margin_mib", range(440, 484, 4))
def test_running_out_of_memory_is_a_memory_error(fixtures_dir, margin_mib):
    sp3 = str(fixtures_dir / "sp3" / "co108870.sp3")
    proc = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, str(margin_mib), sp3], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split()[0] in ("MemoryError", "rows")
