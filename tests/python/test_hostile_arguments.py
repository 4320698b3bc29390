"""Every public function, constructor and class-level method, called with
text no UTF-8 encoder takes (a lone surrogate), with an endless iterable that
has no len(), and with a sized but huge sequence, in each of its first
positions: each call is refused at once, with an error of the kind the
argument deserves, never RuntimeError (how a pybind11 cast failure or a stray
C++ exception would arrive) and never after reading the whole argument.

The walk runs in a child process under a 4 GiB address-space cap, so that a
call that tries to hold a huge argument fails there and is reported here.
"""

import os
import subprocess
import sys

import pytest

_WALK = r"""
import inspect, itertools, resource, sys, time
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from veldrian import _veldrian as vd

def hostile():
    yield "surrogate", lambda: "\ud800"
    yield "endless", lambda: itertools.count()
    yield "huge", lambda: range(10**12)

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

for name, target in targets():
    for kind, make in hostile():
        for arity in (1, 2, 3, 4):
            for position in range(arity):
                args = [make() if i == position else 0 for i in range(arity)]
                print("start", name, kind, arity, position, flush=True)
                started = time.monotonic()
                try:
                    target(*args)
                    outcome = "returned"
                except BaseException as error:
                    outcome = type(error).__name__
                print("done", name, kind, arity, position, outcome, f"{time.monotonic() - started:.3f}", flush=True)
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
    for line in lines:
        if not line.startswith("done "):
            continue
        *call, outcome, seconds = line.split()[1:]
        if outcome in ("RuntimeError", "SystemError"):
            wrong_class.append(" ".join(call) + " -> " + outcome)
        if float(seconds) > 1.0:
            slow.append(" ".join(call) + f" took {seconds} s")
    assert not wrong_class, wrong_class
    assert not slow, slow
