"""Every public function, constructor and class-level method, called with
text no UTF-8 encoder takes (a lone surrogate), with an endless iterable that
has no len(), with a sized but huge sequence, and with an object whose len()
is huge and whose items never end, in each of its first positions: each call
is refused at once, with an error of the kind the argument deserves, never
RuntimeError (how a pybind11 cast failure or a stray C++ exception would
arrive) and never after reading the whole argument.

The walk runs in a child process under a 4 GiB address-space cap, so that a
call that tries to hold a huge argument fails there and is reported here.
"""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

_WALK = r"""
import inspect, itertools, re, resource, sys, time
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from veldrian import _veldrian as vd

class Sized:
    def __len__(self):
        return 10**12
    def __getitem__(self, index):
        return 0.0
    def __iter__(self):
        return itertools.repeat(0.0)

def hostile():
    yield "surrogate", lambda: "\ud800"
    yield "endless", lambda: itertools.count()
    yield "huge", lambda: range(10**12)
    yield "sized", lambda: Sized()

def status_kib(key):
    with open("/proc/self/status") as f:
        return int(re.search(key + r":\s+(\d+)", f.read()).group(1))

def targets():
    for name in vd.__all__:
        obj = getattr(vd, name)
        if not callable(obj):
            continue
        yield name, obj
        if isinstance(obj, type):
            for attr, raw in vars(obj).items():
                if attr.startswith("_"):
                    continue
                if isinstance(raw, (staticmethod, classmethod)) or type(raw).__name__ in (
                        "builtin_function_or_method", "instancemethod", "method_descriptor", "function"):
                    member = getattr(obj, attr, None)
                    if callable(member):
                        yield name + "." + attr, member

def arities(target):
    # Enough arguments to reach every required parameter (the text signature
    # names them); without one, the first four positions.
    try:
        params = [p for p in inspect.signature(target).parameters.values()
                  if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD) and p.name != "self"]
    except (TypeError, ValueError):
        return (1, 2, 3, 4)
    required = sum(1 for p in params if p.default is p.empty)
    return sorted({1, max(required, 1), max(len(params), 1)})

for name, target in targets():
    for kind, make in hostile():
        for arity in arities(target):
            for position in range(arity):
                args = [make() if i == position else 0 for i in range(arity)]
                print("start", name, kind, arity, position, flush=True)
                # The resident peak starts again here, so that it is this call's.
                with open("/proc/self/clear_refs", "w") as f:
                    f.write("5")
                resident = status_kib("VmRSS")
                started = time.monotonic()
                try:
                    target(*args)
                    outcome = "returned"
                except BaseException as error:
                    outcome = type(error).__name__
                seconds = time.monotonic() - started
                grown_mib = (status_kib("VmHWM") - resident) // 1024
                print("done", name, kind, arity, position, outcome, f"{seconds:.3f}", grown_mib, flush=True)
print("walked", flush=True)
"""


def test_every_callable_refuses_hostile_arguments_quickly():
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    try:
        run = subprocess.run([sys.executable, "-c", _WALK], capture_output=True, text=True, env=env, timeout=300)
        out = run.stdout
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        started = [line for line in out.splitlines() if line.startswith("start ")]
        pytest.fail(f"the walk did not finish; last call: {started[-1] if started else 'none'}")
    lines = out.splitlines()
    assert lines and lines[-1] == "walked", (run.returncode, run.stderr[-2000:], lines[-1:] )
    wrong_class = []
    slow = []
    grown = []
    for line in lines:
        if not line.startswith("done "):
            continue
        *call, outcome, seconds, grown_mib = line.split()[1:]
        if outcome in ("RuntimeError", "SystemError"):
            wrong_class.append(" ".join(call) + " -> " + outcome)
        # A hang guard, not a timing: a refusal takes microseconds, so only a
        # call that reads its argument in full comes near this bound, even on
        # a loaded machine.
        if float(seconds) > 5.0:
            slow.append(" ".join(call) + f" took {seconds} s")
        if int(grown_mib) >= 100:
            grown.append(" ".join(call) + f" grew by {grown_mib} MiB")
    assert not wrong_class, wrong_class
    assert not slow, slow
    assert not grown, grown


class _Huge:
    """A sequence of 10**12 items made on demand: holding it whole is
    impossible, so only a reader that stops after its limit answers."""

    def __init__(self, item):
        self._item = item

    def __len__(self):
        return 10**12

    def __getitem__(self, index):
        if not 0 <= index < 10**12:
            raise IndexError(index)
        return self._item(index)


_SLAC = [-2703115.2660, -4291768.3440, 3854247.9550]
_T0 = 672908400.0
_ALPHA = [1.1176e-8, -7.4506e-9, -5.9605e-8, 1.1921e-7]


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda vd, sp3: vd.gnss_dop_at_epoch(sp3, range(10**12), _T0), ValueError,
         "station ECEF metre vector must have length 3"),
        (lambda vd, sp3: vd.gnss_dop_series(sp3, range(10**12), np.array([_T0])), ValueError,
         "station ECEF metre vector must have length 3"),
        (lambda vd, sp3: vd.gnss_dop_series_uniform(sp3, range(10**12), _T0, _T0 + 60, 30), ValueError,
         "station ECEF metre vector must have length 3"),
        (lambda vd, sp3: vd.klobuchar_native(range(10**12), _ALPHA, 40.0, -100.0, 210.0, 20.0, 50700.0, 1575.42e6),
         TypeError, "argument 'alpha': expected a sequence of length 4 (got 1000000000000)"),
        (lambda vd, sp3: vd.PppTroposphereOptions(True, vmf1_samples=_Huge(lambda i: (59000.0 + i, 1e-3, 1e-3))),
         ValueError, "invalid input: vmf site series length 1000000000000 exceeds 8"),
    ],
)
def test_bounded_arguments_are_refused_by_their_length(vd, sp3, call, error, text):
    with pytest.raises(error) as caught:
        call(vd, sp3)
    assert str(caught.value) == text


# Calls that get past their other arguments to a sequence whose len() is
# 10**12 and whose items never end, in a child process: a call may add no
# more than a GiB of address space there, so that one that reads such an
# argument item by item ends in a MemoryError of its own instead of filling
# the machine. Each line reports the call's outcome, its seconds and how far
# its resident peak rose.
_SIZED = r"""
import itertools, json, pathlib, re, resource, sys, time
import numpy as np
from veldrian import _veldrian as vd

class Huge:
    def __init__(self, item):
        self.item = item
    def __len__(self):
        return 10**12
    def __getitem__(self, index):
        return self.item
    def __iter__(self):
        return itertools.repeat(self.item)

def status_kib(key):
    with open("/proc/self/status") as f:
        return int(re.search(key + r":\s+(\d+)", f.read()).group(1))

fixtures = pathlib.Path(sys.argv[1])
ionex = vd.load_ionex(fixtures / "ionex" / "igrg2680.20i")
sp3 = vd.load_sp3(fixtures / "sp3" / "grg21553.sp3")
cap = status_kib("VmSize") * 1024 + (1 << 30)
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
for call in json.loads(sys.argv[2]):
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    resident = status_kib("VmRSS")
    started = time.monotonic()
    try:
        eval(call)
        outcome = ["returned", ""]
    except BaseException as error:
        outcome = [type(error).__name__, str(error)]
    seconds = time.monotonic() - started
    print(json.dumps([call, *outcome, seconds, (status_kib("VmHWM") - resident) / 1024]), flush=True)
"""

_SIZED_CALLS = [
    ("vd.ionex_slant_delay_results(ionex, Huge(0.0))", "MemoryError", "requests"),
    ("vd.ionex_slant_delay_results_at_instants(ionex, Huge(0.0))", "MemoryError", "requests"),
    ("ionex.slant_delays_batch_results(Huge(0.0))", "MemoryError", "requests"),
    ("ionex.slant_delays_at_instants_batch_results(Huge(0.0))", "MemoryError", "requests"),
    ("vd.Ionex.from_node_samples(Huge(0.0), 450.0, 6371.0, 1)", "MemoryError", "samples"),
    ("vd.raim(Huge('G01'), [1.0])", "MemoryError", "used_sats"),
    ("vd.least_squares('polynomial', [0.0, 0.0], t=np.linspace(0, 1, 6), y=np.zeros(6), degree=1,"
     " x_scale=Huge(1.0))", "MemoryError", "x_scale"),
    ("vd.Sp3MergeOptions(asserted_frame_label_sets=[Huge('IGS20')])", "MemoryError", "asserted_frame_label_sets"),
    ("vd.observable_states_at_shared_j2000_s(sp3, Huge('G01'), 0.0)", "MemoryError", "satellites"),
    ("vd.solve_moving_baseline(Huge(0.0), None)", "MemoryError", "epochs"),
    ("vd.AllanSeries.phase_seconds_with_gaps(Huge(1.0))", "MemoryError", "values"),
    ("vd.RinexClock.from_series_rows(Huge(('G01', [(0.0, 1e-3)])))", "MemoryError", "rows"),
    ("vd.RinexClock.from_series_rows([('G01', Huge((0.0, 1e-3)))])", "MemoryError", "rows"),
    ("vd.ObservationFilter([(vd.GnssSystem.GPS, Huge('C1C'))])", "MemoryError", "entries"),
    ("vd.parse_bias_sinex(Huge(0))", "MemoryError", "bytes"),
    ("vd.PppSatelliteClockCorrections({'G07': Huge((1.0, 2.0))})", "MemoryError", "series"),
    ("vd.TdmMetadata(Huge(('TIME_SYSTEM', 'UTC')))", "MemoryError", "fields"),
    ("vd.TdmMetadata([], Huge('note'))", "MemoryError", "comments"),
    # The scenario reader reports what stops it as the scenario's ValueError.
    ("vd.scenario_to_json({'signals': Huge({})})", "ValueError", "scenario"),
    ("vd.scenario_to_json({'error_budget': {'ionosphere': {'kind': 'klobuchar', 'alpha': Huge(0.0)}}})", "ValueError",
     "scenario"),
]


@pytest.fixture(scope="module")
def sized_outcomes(fixtures_dir):
    calls = [call for call, _, _ in _SIZED_CALLS]
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    run = subprocess.run([sys.executable, "-c", _SIZED, str(fixtures_dir), json.dumps(calls)], capture_output=True,
                         text=True, env=env, timeout=300)
    outcomes = {}
    for line in run.stdout.splitlines():
        call, error, message, seconds, grown_mib = json.loads(line)
        outcomes[call] = (error, message, seconds, grown_mib)
    assert len(outcomes) == len(calls), (run.returncode, run.stderr[-2000:])
    return outcomes


@pytest.mark.parametrize("call, error, name", _SIZED_CALLS)
def test_a_huge_len_is_refused_before_any_item_is_read(sized_outcomes, call, error, name):
    raised, message, seconds, grown_mib = sized_outcomes[call]
    assert (raised, message) == (error, f"argument '{name}': 1000000000000 items do not fit in memory")
    # Limits, not timings: the refusal takes microseconds and a few bytes,
    # while reading the items even briefly takes seconds and gigabytes.
    assert seconds < 1.0 and grown_mib < 100


def test_an_edit_answer_is_read_no_further_than_a_record_holds(vd, fixtures_dir):
    clock = vd.load_rinex_clock(fixtures_dir / "clock" / "igs15904.clk")
    with pytest.raises(vd.RinexClockEditError, match="cannot exceed 5 additional values"):
        clock.edit_records(lambda record: _Huge(lambda i: 1e-3))


@pytest.mark.parametrize("method", ["code_bias", "phase_bias"])
def test_bias_signal_text_that_cannot_be_encoded(vd, method):
    # As the store's other methods refuse the same text.
    with pytest.raises(UnicodeEncodeError):
        getattr(vd.SsrCorrectionStore(), method)("G02", "\ud800")
    with pytest.raises(UnicodeEncodeError):
        vd.SsrCorrectionStore().orbit("\ud800")
