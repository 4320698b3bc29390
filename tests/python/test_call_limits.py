"""Calls whose work or memory grows with a caller's number: each refuses a
number past its stated bound, and memory running out on the way is a
MemoryError, never a crash."""

import subprocess
import sys

import numpy as np
import pytest

T0 = 331214400.0  # 2010-07-01 00:00 GPS time, inside the comparison fixtures
DCB_HEADING = " PRN / STATION NAME        VALUE (ns)  RMS (ns)\n***   ****************    *****.***   *****.***\n"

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


@pytest.fixture(scope="module")
def nav(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n")


@pytest.fixture(scope="module")
def igs(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


@pytest.mark.parametrize(
    "call, satellites, epochs",
    [
        # 1,000 satellites over 21 years at 10 minutes: refused before any epoch is built.
        (lambda vd, b, p, s: vd.broadcast_comparison_window(b, p, s, T0, T0 + 21 * 365 * 86400.0, 2455378.5, 0.0, 600.0),
         1000, 1103761),
        (lambda vd, b, p, s: vd.broadcast_comparison(b, p, s, [T0 + 30.0 * k for k in range(10_001)], 30.0),
         1000, 10001),
    ],
    ids=["window", "list"],
)
def test_broadcast_comparison_refuses_more_pairs_than_the_limit(vd, nav, igs, call, satellites, epochs):
    with pytest.raises(ValueError) as info:
        call(vd, nav, igs, ["G%02d" % (k % 32 + 1) for k in range(satellites)])
    assert str(info.value) == (
        f"invalid input: satellites: {satellites} satellites over {epochs} epochs "
        "exceed the limit of 10000000 comparisons"
    )


@pytest.mark.parametrize("function", ["visibility_series", "passes"])
def test_visibility_windows_are_bounded(vd, igs, function):
    receiver = np.array([4075580.0, 931854.0, 4801568.0])
    with pytest.raises(vd.SolveError, match="step_seconds: too many samples"):
        getattr(vd, function)(igs, receiver, -1, 2**31 - 1, 300, 10.0)
    # One sample past the bound of 1,000,000.
    with pytest.raises(vd.SolveError, match="step_seconds: too many samples"):
        getattr(vd, function)(igs, receiver, 0, 1_000_000, 1, 10.0)


def test_dcb_overlap_notices_stop_at_ten_thousand(vd):
    # 150 copies of one line: 11,175 overlapping pairs.
    text = "# DCB P1-P2 2010-07 G\n" + DCB_HEADING + "G07                           1.500       0.010\n" * 150
    bias_set = vd.parse_code_dcb(text.encode(), None)
    details = bias_set.notice_details
    assert sum(d["kind"] == "overlap" for d in details) == 10_000
    assert details[-1] == {"count": 1175, "kind": "overlaps_not_listed"}


def test_dcb_overlaps_under_the_limit_are_all_listed(vd):
    text = "# DCB P1-P2 2010-07 G\n" + DCB_HEADING + "G07                           1.500       0.010\n" * 3
    details = vd.parse_code_dcb(text.encode(), None).notice_details
    assert [(d["first"], d["second"]) for d in details if d["kind"] == "overlap"] == [(0, 1), (0, 2), (1, 2)]
    assert all(d["kind"] != "overlaps_not_listed" for d in details)
