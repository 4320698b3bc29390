"""Memory running out while a call builds its result is a MemoryError,
never a crash; one that reads a file names the call and the path, and a
fleet call whose result no memory holds names the call and its size before
any satellite is evaluated. Wherever a call runs out (its arguments, its
work, its result's objects and arrays), the MemoryError names the call and
what it could not get."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

from helpers import FIXTURES, tle_lines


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
# the class and text of what each raised, one JSON list. /dev/zero never
# ends, so each read runs until memory does.
UNBOUNDED = r"""
import json, resource, sys
from veldrian import _veldrian as vd


def size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024


cap = size() + 512 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
out = []
for call in sys.argv[1:]:
    try:
        eval(call, {"vd": vd})
        out.append(["returned", ""])
    except Exception as e:
        out.append([type(e).__name__, str(e)])
print(json.dumps(out))
"""

# (function, the name its MemoryError gives, path): the path is shown as
# the caller gave it, in its repr.
UNBOUNDED_READS = [
    ("vd.load_sp3", "load_sp3", "/dev/zero"),
    ("vd.load_rinex_obs", "load_rinex_obs", "/dev/zero"),
    ("vd.load_rinex_nav", "load_rinex_nav", "/dev/zero"),
    ("vd.load_rinex_clock", "load_rinex_clock", "/dev/zero"),
    ("vd.load_crinex", "load_crinex", "/dev/zero"),
    ("vd.load_spk", "load_spk", "/dev/zero"),
    ("vd.load_space_weather", "load_space_weather", "/dev/zero"),
    ("vd.load_ionex", "load_ionex", "/dev/zero"),
    ("vd.load_antex", "load_antex", "/dev/zero"),
    ("vd.PreciseInterpolantArtifact.from_path", "PreciseInterpolantArtifact.from_path", "/dev/zero"),
    ("vd.load_sp3", "load_sp3", "zero's link"),
]


@pytest.fixture(scope="module")
def unbounded_outcomes(tmp_path_factory):
    folder = tmp_path_factory.mktemp("zero")
    (folder / "zero's link").symlink_to("/dev/zero")
    calls = [f"{function}({path!r})" for function, _, path in UNBOUNDED_READS]
    proc = subprocess.run([sys.executable, "-c", UNBOUNDED, *calls], capture_output=True, text=True, cwd=folder)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return dict(zip(calls, json.loads(proc.stdout)))


@pytest.mark.parametrize(("function", "name", "path"), UNBOUNDED_READS, ids=[f"{n}-{p}" for _, n, p in UNBOUNDED_READS])
def test_a_file_memory_cannot_hold_is_named(unbounded_outcomes, function, name, path):
    outcome = unbounded_outcomes[f"{function}({path!r})"]
    assert outcome == ["MemoryError", f"{name}: {path!r} does not fit in memory"]


# Each fleet call of a thousand copies of one element set over a million
# epochs (2012-11-01 on, a second apart), under a 4 GiB address-space cap;
# prints the class, text and seconds of what each raised, one JSON object.
# Computed, the arcs would run for many seconds before memory ran out.
FLEET_RESULTS = r"""
import json, resource, sys, time
import numpy as np
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from veldrian import _veldrian as vd

line1, line2 = sys.argv[1], sys.argv[2]
pairs = [(line1, line2)] * 1000
fleet = vd.Constellation([vd.Tle(line1, line2)] * 1000)
station = vd.GroundStation(35.0, 139.0, 0.0)
epochs = 1_351_728_000_000_000 + np.arange(10**6, dtype=np.int64) * 1_000_000
out = {}
for call in sys.argv[3:]:
    started = time.monotonic()
    try:
        eval(call)
        outcome = ["returned", ""]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    out[call] = [*outcome, time.monotonic() - started]
print(json.dumps(out))
"""

# (call, its name in the message, bytes of one satellite at one epoch).
FLEET_CALLS = [
    ("vd.propagate_batch(pairs, epochs)", "propagate_batch", 48),
    ("vd.look_angles_batch(pairs, station, epochs)", "look_angles_batch", 24),
    ("fleet.propagate(epochs)", "Constellation.propagate", 48),
    ("fleet.look_angle_arcs(station, epochs)", "Constellation.look_angle_arcs", 24),
    ("fleet.look_angle_arcs_detailed(station, epochs)", "Constellation.look_angle_arcs_detailed", 24),
    ("fleet.ground_tracks(epochs)", "Constellation.ground_tracks", 24),
    ("fleet.ground_tracks_detailed(epochs)", "Constellation.ground_tracks_detailed", 24),
]


def fleet_child(script):
    """What `script` prints, run on the element set and the fleet calls."""
    calls = [call for call, _, _ in FLEET_CALLS]
    proc = subprocess.run([sys.executable, "-c", script, *tle_lines("tle_nav.txt", "19802"), *calls],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return json.loads(proc.stdout)


@pytest.fixture(scope="module")
def fleet_outcomes():
    return fleet_child(FLEET_RESULTS)


@pytest.mark.parametrize(("call", "name", "cell_bytes"), FLEET_CALLS, ids=[n for _, n, _ in FLEET_CALLS])
def test_a_fleet_result_memory_cannot_hold_is_refused_before_the_work(fleet_outcomes, call, name, cell_bytes):
    raised, message, seconds = fleet_outcomes[call]
    assert (raised, message) == (
        "MemoryError",
        f"{name}: 1000 satellites \u00d7 1000000 epochs need {cell_bytes * 10**9} bytes, which do not fit in memory")
    # A limit, not a timing: the refusal takes milliseconds, the arcs minutes.
    assert seconds < 5.0


# The tail of the capped children: `call` (compiled) run once per margin in
# MiB given from the fifth argument on, each time under an address-space cap
# that many MiB above the child's size; where `squeeze` is true, with the
# heap's free blocks taken too.
CAPPED_LOOP = r"""
def size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024


_, hard = resource.getrlimit(resource.RLIMIT_AS)
out = []
for margin in sys.argv[5:]:
    spare = int(float(margin) * 2**20)
    resource.setrlimit(resource.RLIMIT_AS, (size() + spare, hard))
    # The heap's free blocks would feed a small call at any cap: they are
    # taken too, and `spare` bytes of what was taken are given back.
    held = []
    if squeeze:
        try:
            while True:
                held.append(bytearray(4096))
        except MemoryError:
            pass
        for _ in range(min(len(held), spare // 4096)):
            held.pop()
    try:
        eval(call)
        outcome = ["returned", ""]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    del held
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    out.append([float(margin), *outcome])
print(json.dumps(out))
"""
SQUEEZE_LOOP = "\nsqueeze = True\n" + CAPPED_LOOP


def outcomes_of_children(script, arguments, timeout=300):
    """`script` run in a child per key of `arguments` at once, each given
    that key's arguments: per key the child's exit status, stderr and what
    it printed, read as JSON when it exited 0."""
    procs = {key: subprocess.Popen([sys.executable, "-c", script, *argv], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
             for key, argv in arguments.items()}
    out = {}
    for key, proc in procs.items():
        stdout, stderr = proc.communicate(timeout=timeout)
        out[key] = (proc.returncode, stderr, json.loads(stdout) if proc.returncode == 0 else None)
    return out


def checked_outcomes(child, named):
    """The [margin, class, text] rows of a child of `outcomes_of_children`,
    once it is seen to have exited 0 and each of its calls to have returned
    or raised a MemoryError whose text matches `named`."""
    code, stderr, outcomes = child
    assert code == 0, stderr[-2000:]
    for margin, raised, message in outcomes:
        assert raised == "returned" or (raised == "MemoryError" and named.match(message)), (margin, raised, message)
    return outcomes


# One fleet call of 32 satellites over 250 epochs (a pass search over
# their span), again and again under an address-space cap set `margin` MiB
# above the child's size for each margin given (the soft limit only,
# lifted between calls), so that memory runs out at each stage of the call
# in turn: the result's storage, the work's own, the Python objects of the
# result. Prints [margin, class, text] per call, one JSON list.
FLEET_SQUEEZED = r"""
import json, resource, sys
import numpy as np
from veldrian import _veldrian as vd

line1, line2 = sys.argv[1], sys.argv[2]
pairs = [(line1, line2)] * 32
fleet = vd.Constellation([vd.Tle(line1, line2)] * 32)
station = vd.GroundStation(35.0, 139.0, 0.0)
epochs = 1_351_728_000_000_000 + np.arange(250, dtype=np.int64) * 60_000_000
call = compile(sys.argv[3], "<call>", "eval")


""" + SQUEEZE_LOOP

# (call, its name in its messages); the batches serial, as the worker pool
# is tried below.
SQUEEZED_CALLS = [
    ("vd.propagate_batch(pairs, epochs, parallel=False)", "propagate_batch"),
    ("vd.look_angles_batch(pairs, station, epochs, parallel=False)", "look_angles_batch"),
    ("fleet.propagate(epochs)", "Constellation.propagate"),
    ("fleet.look_angle_arcs(station, epochs)", "Constellation.look_angle_arcs"),
    ("fleet.look_angle_arcs_detailed(station, epochs)", "Constellation.look_angle_arcs_detailed"),
    ("fleet.ground_tracks(epochs)", "Constellation.ground_tracks"),
    ("fleet.ground_tracks_detailed(epochs)", "Constellation.ground_tracks_detailed"),
    ("fleet.passes(station, int(epochs[0]), int(epochs[-1]))", "Constellation.passes"),
    ("fleet.passes_detailed(station, int(epochs[0]), int(epochs[-1]))", "Constellation.passes_detailed"),
]
MARGINS_MIB = [k / 32 for k in range(25)]


@pytest.fixture(scope="module")
def squeezed_outcomes():
    lines = tle_lines("tle_nav.txt", "19802")
    margins = [str(m) for m in MARGINS_MIB]
    return outcomes_of_children(FLEET_SQUEEZED, {call: [*lines, call, *margins] for call, _ in SQUEEZED_CALLS})


@pytest.mark.parametrize(("call", "name"), SQUEEZED_CALLS, ids=[n for _, n in SQUEEZED_CALLS])
def test_memory_running_out_anywhere_in_a_fleet_call_is_a_named_memory_error(squeezed_outcomes, call, name):
    named = re.compile(rf"^{re.escape(name)}: .+ (need \d+ bytes.*, which do|does|do) not fit in memory$")
    outcomes = checked_outcomes(squeezed_outcomes[call], named)
    # The margins span the call: the first is too small for it, the last enough.
    assert outcomes[0][1] == "MemoryError" and outcomes[-1][1] == "returned"


# First a short grid on the worker pool, whose threads' stacks do not fit
# under a cap 1 MiB above the child's size, and again once the cap is
# lifted; then, under a cap 200 MiB above, each fleet call on 2^25 epochs
# whose copy (256 MiB) does not fit. The grid of zeros is never touched:
# its pages cost no memory. Prints [class, text] per call, one JSON list.
FLEET_INPUTS = r"""
import json, resource, sys
import numpy as np
from veldrian import _veldrian as vd

line1, line2 = sys.argv[1], sys.argv[2]
pairs = [(line1, line2)]
fleet = vd.Constellation([vd.Tle(line1, line2)])
station = vd.GroundStation(35.0, 139.0, 0.0)
short = 1_351_728_000_000_000 + np.arange(100, dtype=np.int64) * 60_000_000


def size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024


def under(margin_mib, code):
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    if margin_mib is not None:
        resource.setrlimit(resource.RLIMIT_AS, (size() + margin_mib * 2**20, hard))
    try:
        eval(compile(code, "<call>", "eval"))
        return ["returned", ""]
    except Exception as error:
        return [type(error).__name__, str(error)]
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))


pooled = "vd.look_angles_batch(pairs, station, short)"
out = [under(1, pooled), under(None, pooled)]
epochs = np.zeros(2**25, dtype=np.int64)
out += [under(200, code) for code in sys.argv[3:]]
print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def input_outcomes():
    return fleet_child(FLEET_INPUTS)


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="a pool of one processor starts no threads")
def test_worker_threads_that_cannot_start_are_a_named_memory_error(input_outcomes):
    threads = len(os.sched_getaffinity(0)) - 1
    assert input_outcomes[:2] == [
        ["MemoryError", f"look_angles_batch: the worker pool's {threads} threads do not fit in memory"],
        ["returned", ""]]


@pytest.mark.parametrize("index", range(len(FLEET_CALLS)), ids=[n for _, n, _ in FLEET_CALLS])
def test_a_grid_whose_copy_memory_cannot_hold_is_named(input_outcomes, index):
    name = FLEET_CALLS[index][1]
    assert input_outcomes[2 + index] == [
        "MemoryError", f"{name}: 33554432 epochs need 268435456 bytes, which do not fit in memory"]


# One call on modest inputs, again and again under an address-space cap set
# `margin` MiB above the child's size, for each margin given (the soft
# limit only, lifted between runs): memory runs out while the arguments are
# copied, in the work without the lock, and while the result becomes Python
# objects and arrays. Prints [margin, class, text] per run, one JSON list.
SQUEEZED_GNSS = r"""
import json, math, resource, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
from veldrian import _veldrian as vd
import gsi_rtk_hour as gsi
import rtk_synthetic as syn
from helpers import FIXTURES

call = compile(sys.argv[2], "<call>", "eval")
WETTZELL = [4075580.4, 931853.9, 4801568.2]
NOON = 331257600.0  # 2010-07-01 12:00 GPS time, inside the product
scale = int(sys.argv[3])
if sys.argv[4] == "rtk":
    hour, reference = gsi.build(vd, FIXTURES)
    model = vd.RtkMeasurementModel(0.3, 0.003)
    arc, pieces = gsi.repeated_arc(vd, hour, scale)
    arc_config = vd.RtkArcConfig(gsi.BASE_APPROX_M, model, dict.fromkeys(pieces, gsi.L1_WAVELENGTH_M),
                                 dict.fromkeys(pieces, 0.0), 30.0, 30.0)
    ids, satellites = gsi.ambiguity_set(hour, reference)
    fixed_config = vd.RtkFixedConfig([gsi.rtk_epoch(vd, e, reference) for e in hour] * scale, gsi.BASE_APPROX_M, ids,
                                     satellites, dict.fromkeys(ids, gsi.L1_WAVELENGTH_M), dict.fromkeys(ids, 0.0),
                                     model)
    moving = []
    for e in hour * scale:
        one_ids, one_satellites = gsi.ambiguity_set([e], reference)
        moving.append(vd.MovingBaselineEpoch(gsi.BASE_APPROX_M, gsi.rtk_epoch(vd, e, reference), one_ids,
                                             one_satellites, dict.fromkeys(one_ids, gsi.L1_WAVELENGTH_M),
                                             dict.fromkeys(one_ids, 0.0)))
    dual = []
    geometry = syn.positions(FIXTURES, 120)
    for i in range(120 * scale):
        at = geometry[i % 120]
        observations = syn.dual_observations(vd, at)
        t = 19 * 3600 + 30 * i
        dual.append(vd.RtkDualFrequencyArcEpoch(2459332.5 + t // 86400, (t % 86400) / 86400.0, observations, at,
                                                gap_time_s=30.0 * i))
    wide_lane_config = vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(10, 0.5))
    wide = vd.fix_wide_lane_rtk_arc(dual, wide_lane_config)
    solution = vd.solve_rtk_arc(arc, arc_config)
else:
    igs = vd.load_sp3(FIXTURES / "sp3" / "igs15904.sp3")
    n = scale
    ids = ["G05"] * n
    times = NOON + np.arange(n) * 0.5
    receivers = np.tile([WETTZELL], (n, 1))


""" + SQUEEZE_LOOP

# (call, its name in its messages, the inputs' scale: copies of the RTK
# hour or rows of a batch, the largest margin in MiB: enough for the call,
# so that the margins below it stop the call at each of its stages in turn).
# The worker pool's threads need room for their stacks, more the more
# processors the machine has: its call is squeezed, not let through.
SQUEEZED_GNSS_CALLS = [
    ("vd.solve_rtk_arc(arc, arc_config)", "solve_rtk_arc", 2, 4.0),
    ("vd.solve_static_rtk_arc(arc, vd.RtkStaticArcConfig(arc_config))", "solve_static_rtk_arc", 2, 8.0),
    ("vd.solve_rtk_fixed(fixed_config)", "solve_rtk_fixed", 2, 4.0),
    ("vd.solve_moving_baseline(moving, model)", "solve_moving_baseline", 2, 4.0),
    ("vd.fix_wide_lane_rtk_arc(dual, wide_lane_config)", "fix_wide_lane_rtk_arc", 2, 4.0),
    ("vd.prepare_ionosphere_free_rtk_arc(dual, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))",
     "prepare_ionosphere_free_rtk_arc", 2, 4.0),
    ("solution.epochs", "RtkArcSolution.epochs", 2, 4.0),
    ("vd.observe_batch(igs, ids, receivers, times, 1575.42e6, parallel=False)", "observe_batch", 20_000, 16.0),
    ("vd.observe_batch(igs, ids, receivers, times, 1575.42e6, parallel=True)", "observe_batch", 20_000, 64.0),
    ("vd.emission_media_batch_at_j2000_s(igs, ids, times, WETTZELL, troposphere=True)",
     "emission_media_batch_at_j2000_s", 20_000, 8.0),
    ("igs.interpolate('G05', times)", "Sp3.interpolate", 20_000, 4.0),
]
RTK_NAMES = {"solve_rtk_arc", "solve_static_rtk_arc", "solve_rtk_fixed", "solve_moving_baseline",
             "fix_wide_lane_rtk_arc", "prepare_ionosphere_free_rtk_arc", "RtkArcSolution.epochs"}
# Margins from nothing to the largest, finer where the call starts.
SQUEEZE_STEPS = 24


@pytest.fixture(scope="module")
def squeezed_gnss_outcomes():
    here = str(pathlib.Path(__file__).resolve().parent)
    arguments = {}
    for call, name, scale, top in SQUEEZED_GNSS_CALLS:
        margins = [str(top * (k / SQUEEZE_STEPS) ** 2) for k in range(SQUEEZE_STEPS + 1)]
        inputs = "rtk" if name in RTK_NAMES else "batch"
        arguments[call] = [here, call, str(scale), inputs, *margins]
    return outcomes_of_children(SQUEEZED_GNSS, arguments)


@pytest.mark.parametrize(("call", "name", "scale", "top"), SQUEEZED_GNSS_CALLS,
                         ids=[f"{call.split('(')[0]}-{n}" for call, n, _, _ in SQUEEZED_GNSS_CALLS])
def test_memory_running_out_anywhere_in_a_gnss_call_is_a_named_memory_error(squeezed_gnss_outcomes, call, name,
                                                                              scale, top):
    # The call's name, also before an argument whose items did not fit (that
    # once named the argument alone).
    named = re.compile(rf"^{re.escape(name)}: .+ (does|do) not fit in memory$")
    outcomes = checked_outcomes(squeezed_gnss_outcomes[call], named)
    # The margins span the call: the first is too small for it, the last enough.
    assert outcomes[0][1] == "MemoryError"
    assert outcomes[-1][1] == "returned" or "parallel=True" in call


# A product of 60,000 epochs of 32 satellites, 15 minutes apart: the day of
# igs15904.sp3 over and over, each copy a day after the last (the second
# argument the call, the third the copies, the fourth the days between
# them). Its check reports some 400,000 defects, each a dict of numbers; its
# listing makes nearly two million samples. Under caps 10 MiB apart, memory
# runs out in the work and at many points of the result's objects.
LONG_PRODUCT = r"""
import datetime, json, resource, sys
from veldrian import _veldrian as vd

lines = open(sys.argv[1]).read().splitlines()
first = next(k for k, line in enumerate(lines) if line.startswith("*"))
head, day = lines[:first], lines[first:lines.index("EOF")]
copies, apart = int(sys.argv[3]), datetime.timedelta(days=int(sys.argv[4]))
head[0] = head[0][:32] + f"{copies * sum(line.startswith('*') for line in day):7d}" + head[0][39:]
written = head
for copy in range(copies):
    for line in day:
        if line.startswith("*"):
            t = datetime.datetime(*map(int, line[1:20].split())) + copy * apart
            line = f"*  {t.year:4d} {t.month:2d} {t.day:2d} {t.hour:2d} {t.minute:2d} {float(t.second):11.8f}"
        written.append(line)
product = vd.load_sp3(("\n".join(written) + "\nEOF\n").encode())
del lines, day, written
call = compile(sys.argv[2], "<call>", "eval")
# Its calls' large blocks cannot come from the heap's small free ones: the
# cap alone bounds them, as a program's own limit would.
squeeze = False
""" + CAPPED_LOOP

LONG_PRODUCT_CALLS = [
    ("product.check_continuity()", "Sp3.check_continuity"),
    ("product.precise_ephemeris_samples()", "Sp3.precise_ephemeris_samples"),
]


@pytest.fixture(scope="module")
def long_product_outcomes():
    sp3 = str(FIXTURES / "sp3" / "igs15904.sp3")
    margins = [str(m) for m in range(350, 530, 10)]
    # Every other margin in each of two children: the check works for
    # seconds before its result runs out.
    arguments = {(call, half): [sp3, call, "625", "1", *margins[half::2]]
                 for call, _ in LONG_PRODUCT_CALLS for half in (0, 1)}
    return outcomes_of_children(LONG_PRODUCT, arguments, timeout=600)


@pytest.mark.parametrize(("call", "name"), LONG_PRODUCT_CALLS, ids=[n for _, n in LONG_PRODUCT_CALLS])
def test_memory_running_out_in_a_long_list_of_objects_is_a_named_memory_error(long_product_outcomes, call, name):
    # A pybind11 object the interpreter could not make (a defect's dict, the
    # list itself) once aborted the process.
    named = re.compile(rf"^{re.escape(name)}: .+ (does|do) not fit in memory$")
    for half in (0, 1):
        checked_outcomes(long_product_outcomes[call, half], named)


# Two thousand million dates that cost nothing (one row broadcast), whose
# float64 result of 16 GiB cannot be made under a 4 GiB cap.
HUGE_OUTPUT = r"""
import resource
import numpy as np
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from veldrian import _veldrian as vd

dates = np.broadcast_to(np.array([[2017, 1, 1]], dtype=np.int64), (2**31, 3))
try:
    vd.leap_seconds_batch(dates)
    print("returned")
except MemoryError as error:
    print(str(error))
"""


def test_a_numpy_result_memory_cannot_hold_names_the_call_and_the_array():
    proc = subprocess.run([sys.executable, "-c", HUGE_OUTPUT], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip() == ("leap_seconds_batch: a float64 array of shape (2147483648,) needs 17179869184 bytes,"
                                   " which do not fit in memory")
