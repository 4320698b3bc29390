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


def _call_name(call):
    """The name a call goes by in its messages: "Class.method" for a method
    (of the Ionex read here), the class for a constructor."""
    return call.split("(")[0].removeprefix("vd.").replace("ionex.", "Ionex.")


@pytest.mark.parametrize("call, error, name", _SIZED_CALLS)
def test_a_huge_len_is_refused_before_any_item_is_read(sized_outcomes, call, error, name):
    raised, message, seconds, grown_mib = sized_outcomes[call]
    # A MemoryError names its call too: once it named the argument alone.
    refusal = f"argument '{name}': 1000000000000 items do not fit in memory"
    assert (raised, message) == (error, f"{_call_name(call)}: {refusal}" if error == "MemoryError" else refusal)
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

# Each public callable, called with numbers the fills below make it accept
# (and the calls of SEEDS, whose other arguments the fills cannot make),
# then with each number it took replaced by NaN. Wherever NaN is refused,
# the finite extremes in that place must give a finite result, compared
# place by place with the first call's, or be refused with an error of the
# NaN's class. A line per breach: name, place, value, outcome.
_EXTREMES = r"""
import inspect, math, resource, signal, sys
import numpy as np
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from veldrian import _veldrian as vd

EXTREMES = (1e308, -1e308, 5e-324)
FILLS = (0.5, 1.0, 3.0, 2, 6, [0.5, 0.25, 0.125], np.full(3, 0.5), np.eye(3), np.full((2, 3), 0.5),
         np.full((4, 2), 0.5), np.linspace(0.5, 2.0, 6))

SATELLITES = ["G01", "G02", "G03", "G04", "G05", "G06"]
RESIDUALS_M = [0.1, -0.2, 0.3, 0.0, 0.25, -0.15]
VARIANCES_M2 = [4.0, 2.0, 1.0, 0.5, 3.0, 2.5]
ARRIVALS_S = np.array([15.0, 15.5, 14.5, 15.25])


def square():
    return [vd.Sensor([x, y], None) for x, y in ((10.0, 0.0), (-10.0, 0.0), (0.0, 10.0), (0.0, -10.0))]


# Calls the numeric fills cannot make, for arguments of other kinds around
# the numbers: each gives the target, its arguments and its keywords.
SEEDS = [
    ("locate_source", lambda: (vd.locate_source, (square(), ARRIVALS_S, 1.0), {})),
    ("locate_source", lambda: (vd.locate_source, (square(), ARRIVALS_S, 1.0,
                                                  vd.SourceLocateOptions(mode=vd.SourceSolveMode.tdoa(0))), {})),
    ("raim", lambda: (vd.raim, (SATELLITES, RESIDUALS_M), dict(variances_m2=VARIANCES_M2))),
    ("raim", lambda: (vd.raim, (SATELLITES, RESIDUALS_M), dict(weights={"G01": 4.0, "G02": 0.25}))),
    ("qc_raim", lambda: (vd.qc_raim, (SATELLITES, RESIDUALS_M), dict(variances_m2=VARIANCES_M2))),
    ("least_squares", lambda: (vd.least_squares, ("linear", [0.0, 0.0]),
                               dict(a=np.array([[1.0, 0.5], [0.25, 2.0], [1.5, 1.0]]), b=np.array([1.0, 2.0, 0.5])))),
    ("ImuErrorModel.correct_sample", lambda: (
        vd.ImuErrorModel().correct_sample, (vd.ImuSample.increment(2.5, [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], 0.5), 2.0), {})),
    ("ImuErrorModel.correct_sample", lambda: (
        vd.ImuErrorModel().correct_sample, (vd.ImuSample.rate(2.5, [0.1, 0.2, 9.8], [0.01, 0.02, 0.03]), 2.0), {})),
    ("ClockInstant.from_split_julian_date", lambda: (
        vd.ClockInstant.from_split_julian_date, (vd.TimeScale.GPST, 2455378.5, 0.25), {})),
    ("GeoidGrid.undulations_rad", lambda: (
        vd.GeoidGrid(0.0, 0.0, 1.0, 1.0, 2, 2, [1.0, 2.0, 3.0, 4.0]).undulations_rad, (np.array([[0.005, 0.005]]),), {})),
]


# A call still running after its alarm is stopped there: neither a result
# nor a refusal of its argument.
class Slow(Exception):
    pass


def alarm(signum, frame):
    raise Slow()


signal.signal(signal.SIGALRM, alarm)


def call(target, args, kwargs):
    signal.setitimer(signal.ITIMER_REAL, 3.0)
    try:
        return target(*args, **kwargs), None
    except Exception as error:
        return None, error
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0.0)


def finite_map(value, path="", depth=0, out=None):
    # Whether each float the result carries is finite, by where it sits.
    out = {} if out is None else out
    if isinstance(value, (bool, int, str, bytes)) or value is None:
        return out
    if isinstance(value, float):
        out[path] = math.isfinite(value)
    elif isinstance(value, np.ndarray):
        if value.dtype.kind in "fc":
            out[path] = bool(np.isfinite(value).all())
    elif isinstance(value, (list, tuple)):
        for i, item in enumerate(value[:64]):
            finite_map(item, f"{path}[{i}]", depth, out)
    elif isinstance(value, dict):
        for key, item in list(value.items())[:64]:
            finite_map(item, f"{path}[{key!r}]", depth, out)
    elif depth < 3 and type(value).__module__.startswith("veldrian"):
        for attr in dir(type(value)):
            if attr.startswith("_") or not isinstance(getattr(type(value), attr, None), property):
                continue
            try:
                item = getattr(value, attr)
            except Exception:
                continue
            finite_map(item, f"{path}.{attr}", depth + 1, out)
    return out


# The places of the numbers in a call's arguments: each float, each of the
# first entries of a float array and the whole array at once.
def slots(value, path=()):
    if isinstance(value, float):
        yield path
    elif isinstance(value, np.ndarray) and value.dtype.kind == "f":
        if value.size > 1:
            yield path + ("all",)
        indices = list(np.ndindex(value.shape))
        yield from (path + (index,) for index in (indices if value.size <= 9 else indices[: value.shape[-1]]))
    elif isinstance(value, (list, tuple)):
        for i, item in enumerate(value[:9]):
            yield from slots(item, path + (i,))
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from slots(item, path + (key,))


def replaced(value, path, new):
    if not path:
        return new
    head, rest = path[0], path[1:]
    if isinstance(value, np.ndarray):
        if head == "all":
            return np.full_like(value, new)
        out = value.copy()
        out[head] = new
        return out
    if isinstance(value, dict):
        return {**value, head: replaced(value[head], rest, new)}
    out = list(value)
    out[head] = replaced(value[head], rest, new)
    return tuple(out) if isinstance(value, tuple) else out


BUILT = {}


def probe(name, target, args, kwargs):
    result, error = call(target, args, kwargs)
    if error is not None:
        return False
    if isinstance(target, type) and isinstance(result, target):
        BUILT.setdefault(name, result)
    baseline = finite_map(result)
    whole = (tuple(args), dict(kwargs))
    for path in slots(whole):
        nan_args, nan_kwargs = replaced(whole, path, math.nan)
        _, refusal = call(target, nan_args, nan_kwargs)
        if refusal is None or isinstance(refusal, Slow):
            continue
        for value in EXTREMES:
            new_args, new_kwargs = replaced(whole, path, value)
            result, error = call(target, new_args, new_kwargs)
            slot = "/".join(str(p).replace(" ", "") for p in path)
            if error is None:
                bad = [p for p, ok in finite_map(result).items() if not ok and baseline.get(p, True)]
                if bad:
                    print("flag", name, slot, repr(value), "non-finite", ",".join(bad[:4]), flush=True)
            elif not isinstance(error, type(refusal)):
                print("flag", name, slot, repr(value), type(error).__name__, "not", type(refusal).__name__,
                      str(error)[:120].replace("\n", " "), flush=True)
    return True


def arities(target):
    try:
        params = [p for p in inspect.signature(target).parameters.values()
                  if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD) and p.name != "self"]
    except (TypeError, ValueError):
        return ()
    required = sum(1 for p in params if p.default is p.empty)
    return sorted({n for n in (required, len(params)) if n > 0})


def fills(arity):
    for fill in FILLS:
        yield [fill] * arity
    for background in FILLS:
        for position in range(arity):
            for fill in FILLS:
                if fill is not background:
                    args = [background] * arity
                    args[position] = fill
                    yield args


def search(name, target):
    for arity in arities(target):
        for args in fills(arity):
            if probe(name, target, args, {}):
                break


def instances():
    for name in vd.__all__:
        cls = getattr(vd, name)
        if isinstance(cls, type) and not issubclass(cls, BaseException):
            instance, error = call(cls, (), {})
            if error is None:
                yield name, instance
            elif name in BUILT:
                yield name, BUILT[name]


for name in vd.__all__:
    obj = getattr(vd, name)
    if callable(obj) and not (isinstance(obj, type) and issubclass(obj, BaseException)):
        search(name, obj)
    if isinstance(obj, type):
        for attr, raw in vars(obj).items():
            if not attr.startswith("_") and (isinstance(raw, (staticmethod, classmethod))
                                             or type(raw).__name__ == "builtin_function_or_method"):
                search(name + "." + attr, getattr(obj, attr))
for name, instance in instances():
    for attr, raw in vars(type(instance)).items():
        if not attr.startswith("_") and type(raw).__name__ in ("instancemethod", "method_descriptor", "function"):
            search(name + "." + attr, getattr(instance, attr))
for name, make in SEEDS:
    probe(name, *make())
print("walked", flush=True)
"""

# Breaches a doc owns: the outcome the walk reports and the words of the
# doc that say so.
_DOCUMENTED_EXTREMES = {
    "ClockInstant.from_split_julian_date": ("non-finite", "gives an infinite `gps_seconds`"),
    "gauss_markov_bias_variance_increment": ("non-finite", "has no finite square: the result is then inf"),
    "normal_covariance": ("SolveError", "is rank-deficient: SolveError"),
    "lambda_ils_search": ("SolveError", "whose factors leave the doubles"),
    "bounded_ils_search": ("SolveError", "whose factors leave the doubles"),
    "shadow_fraction": ("SolveError", "raises SolveError (out of range, zero vector)"),
    "eclipse_status": ("SolveError", "raises SolveError (out of range, zero vector)"),
    "earth_angular_radius": ("SolveError", "raises SolveError (out of range, zero vector)"),
}


@pytest.fixture(scope="module")
def extreme_breaches():
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    run = subprocess.run([sys.executable, "-c", _EXTREMES], capture_output=True, text=True, env=env, timeout=600)
    lines = run.stdout.splitlines()
    assert lines and lines[-1] == "walked", (run.returncode, run.stderr[-2000:], lines[-1:])
    return sorted({line[len("flag "):] for line in lines if line.startswith("flag ")})


def test_finite_extremes_are_refused_where_nan_is(extreme_breaches):
    unowned = [line for line in extreme_breaches
               if _DOCUMENTED_EXTREMES.get(line.split()[0], ("",))[0] != line.split()[3]]
    assert not unowned, unowned


@pytest.mark.parametrize("name", sorted(_DOCUMENTED_EXTREMES))
def test_a_documented_breach_is_in_its_doc(vd, name):
    target = vd
    for part in name.split("."):
        target = getattr(target, part)
    assert _DOCUMENTED_EXTREMES[name][1] in " ".join(target.__doc__.split())
