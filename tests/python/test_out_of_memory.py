"""Memory running out while a call builds its result is a MemoryError,
never a crash; one that reads a file names the call and the path."""

import json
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


# Each call under a cap of the child's own size and half a GiB more; prints
# the class and text of what each raised, one JSON list.
UNBOUNDED = r"""
import json, resource, sys
import numpy as np
import veldrian as vd


def size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024


cap = size() + 512 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
out = []
for call in sys.argv[1:]:
    try:
        eval(call, {"vd": vd, "np": np})
        out.append(["returned", ""])
    except Exception as e:
        out.append([type(e).__name__, str(e)])
print(json.dumps(out))
"""

SIDEREAL_SERIES = "np.array([1., 2, 3, 4, 10, 20, 30])"
SIDEREAL_OPTIONS = "vd.SiderealFilterOptions(sample_interval_s=3.0)"

UNBOUNDED_CALLS = [
    # /dev/zero never ends: the read runs until memory does.
    ("vd.load_sp3('/dev/zero')", "MemoryError", "load_sp3: '/dev/zero' does not fit in memory"),
    ("vd.load_rinex_obs('/dev/zero')", "MemoryError", "load_rinex_obs: '/dev/zero' does not fit in memory"),
    ("vd.load_rinex_nav('/dev/zero')", "MemoryError", "load_rinex_nav: '/dev/zero' does not fit in memory"),
    ("vd.load_rinex_clock('/dev/zero')", "MemoryError", "load_rinex_clock: '/dev/zero' does not fit in memory"),
    ("vd.load_crinex('/dev/zero')", "MemoryError", "load_crinex: '/dev/zero' does not fit in memory"),
    ("vd.load_spk('/dev/zero')", "MemoryError", "load_spk: '/dev/zero' does not fit in memory"),
    ("vd.load_space_weather('/dev/zero')", "MemoryError", "load_space_weather: '/dev/zero' does not fit in memory"),
    ("vd.load_ionex('/dev/zero')", "MemoryError", "load_ionex: '/dev/zero' does not fit in memory"),
    ("vd.load_antex('/dev/zero')", "MemoryError", "load_antex: '/dev/zero' does not fit in memory"),
    ("vd.PreciseInterpolantArtifact.from_path('/dev/zero')", "MemoryError",
     "PreciseInterpolantArtifact.from_path: '/dev/zero' does not fit in memory"),
    # Phase bins no memory holds are refused as the period they follow from.
    (f"vd.sidereal_filter({SIDEREAL_SERIES}, 1e18, {SIDEREAL_OPTIONS})", "ValueError",
     "invalid sidereal filter period: phase bins do not fit in memory"),
    (f"vd.sidereal_filter({SIDEREAL_SERIES}, 2**63, {SIDEREAL_OPTIONS})", "ValueError",
     "invalid sidereal filter period: phase bins do not fit in memory"),
]


@pytest.fixture(scope="module")
def unbounded_outcomes():
    calls = [call for call, _, _ in UNBOUNDED_CALLS]
    proc = subprocess.run([sys.executable, "-c", UNBOUNDED, *calls], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return dict(zip(calls, json.loads(proc.stdout)))


def call_id(call):
    """The function's name, and for the sidereal rows the period."""
    name = call.split("(")[0].removeprefix("vd.")
    return name + ("-" + call.split(", ")[-2] if name == "sidereal_filter" else "")


@pytest.mark.parametrize(("call", "kind", "text"), UNBOUNDED_CALLS, ids=[call_id(c) for c, _, _ in UNBOUNDED_CALLS])
def test_what_memory_cannot_hold_is_named(unbounded_outcomes, call, kind, text):
    assert unbounded_outcomes[call] == [kind, text]
