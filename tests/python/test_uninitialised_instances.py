"""An instance made with `cls.__new__(cls)` never ran its constructor: every
use of it must raise TypeError, never read the unbuilt C++ value.

Each group of classes runs in its own interpreter, so a crash fails the test
and names the class instead of ending the run.
"""

import json
import subprocess
import sys

import pytest

import veldrian as vd

CLASSES = sorted(
    name
    for name in vd.__all__
    if isinstance(getattr(vd, name), type) and not issubclass(getattr(vd, name), BaseException)
)
GROUPS = 6
# A use that reads garbage may also loop on it.
TIMEOUT_S = 60

# Runs in a child: one JSON line per class, "start" before any use so that a
# crash leaves the class it happened in as the last line.
WORKER = r"""
import inspect, json, sys
import veldrian as vd



def own(cls, name):
    # The binding of `name` made by this module's classes; None when only a
    # base outside the module (object, pybind11's base) has one.
    for klass in cls.__mro__:
        if klass.__module__ == "veldrian._veldrian" and name in vars(klass):
            return vars(klass)[name]
    return None


def call_method(method, obj):
    # An operator given too few arguments answers NotImplemented before it
    # reads anything: give it the instance as its operand.
    if method() is NotImplemented:
        method(obj)


def uses(cls, obj):
    for name in dir(cls):
        value = own(cls, name)
        kind = type(value).__name__
        if name in ("__init__", "__new__", "__dict__", "__weakref__", "__class__"):
            continue
        if kind in ("property", "getset_descriptor"):
            yield name, lambda name=name: getattr(obj, name)
        elif kind == "instancemethod" and name not in ("__eq__", "__ne__", "__hash__", "__repr__"):
            yield name + "()", lambda name=name: call_method(getattr(obj, name), obj)
    if type(own(cls, "__repr__")).__name__ == "instancemethod":
        yield "repr", lambda: repr(obj)
    if type(own(cls, "__eq__")).__name__ == "instancemethod":
        yield "==", lambda: obj == obj
        yield "!=", lambda: obj != obj
    if type(own(cls, "__hash__")).__name__ == "instancemethod":
        yield "hash", lambda: hash(obj)


for name in sys.argv[1:]:
    print(json.dumps({"start": name}), flush=True)
    cls = getattr(vd, name)
    problems = []
    try:
        obj = cls.__new__(cls)
    except TypeError:
        obj = None
    except Exception as e:
        problems.append(f"__new__: {type(e).__name__}: {e}")
        obj = None
    if obj is not None:
        for use, call in uses(cls, obj):
            try:
                call()
            except TypeError:
                continue
            except Exception as e:
                problems.append(f"{use}: {type(e).__name__}: {e}")
            else:
                problems.append(f"{use}: no error")
    print(json.dumps({"done": name, "problems": problems}), flush=True)
"""


def run_group(names):
    """Problems by class; a class whose use crashed or hung the child reports
    that, and the rest of the group goes on in a new child."""
    problems = {}
    pending = list(names)
    while pending:
        try:
            proc = subprocess.run(
                [sys.executable, "-c", WORKER, *pending], capture_output=True, text=True, timeout=TIMEOUT_S
            )
            out, status, err = proc.stdout, proc.returncode, proc.stderr
        except subprocess.TimeoutExpired as e:
            out, status, err = e.stdout or "", "timeout", ""
            out = out.decode() if isinstance(out, bytes) else out
        started = None
        for line in out.splitlines():
            record = json.loads(line)
            if "start" in record:
                started = record["start"]
            else:
                started = None
                pending.remove(record["done"])
                if record["problems"]:
                    problems[record["done"]] = record["problems"]
        if status == 0:
            break
        if started is None:
            pytest.fail(f"the worker failed before any class ({status}): {err[-2000:]}")
        problems[started] = [f"crashed with status {status}: {err[-300:]}"]
        pending.remove(started)
    return problems


def test_the_walk_covers_the_classes_of_the_module():
    assert len(CLASSES) > 300
    assert "ClockRecord" in CLASSES and "SppConfig" in CLASSES


@pytest.mark.parametrize("group", range(GROUPS))
def test_every_use_of_an_uninitialised_instance_raises_type_error(group):
    names = CLASSES[group::GROUPS]
    assert run_group(names) == {}


@pytest.mark.parametrize(
    "use",
    [
        lambda cls: cls.__new__(cls).values,
        lambda cls: repr(cls.__new__(cls)),
        lambda cls: cls.__new__(cls) == cls.__new__(cls),
    ],
)
def test_the_refusal_names_the_fault(use):
    with pytest.raises(TypeError, match="the object has not been initialised"):
        use(vd.ClockRecord)


@pytest.mark.parametrize("base", [lambda cls: cls.__mro__[1], lambda cls: object])
def test_a_base_class_new_makes_no_instance(base):
    with pytest.raises(TypeError, match=r"__new__\(veldrian._veldrian.ClockRecord\) is not safe"):
        base(vd.ClockRecord).__new__(vd.ClockRecord)


def test_an_uninitialised_argument_is_refused():
    config = vd.SppConfig.__new__(vd.SppConfig)
    with pytest.raises(TypeError):
        vd.solve_spp(vd.Sp3.__new__(vd.Sp3), config)
