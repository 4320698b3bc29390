"""A program ends normally whatever its daemon threads are doing in the library.

Python ends daemon threads that take the interpreter lock back once it has
begun to shut down. A thread that comes back from work done without the
lock, or from the caller's code called back from a loop of ours, then waits
for the process's exit instead of being unwound through the library's
frames, which aborted the process.
"""

import concurrent.futures
import errno
import fcntl
import os
import random
import signal
import struct
import subprocess
import sys
import termios
import time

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


# Two daemon threads make their first array call, and call again and
# again, as the main thread ends a fraction of a millisecond later. A
# first call once set up the library's NumPy glue, letting the interpreter
# lock go and taking it back inside pybind11, where a thread that came back
# during shutdown aborted the process.
FIRST_ARRAY_CALL = r"""
import os, sys, threading, time
os.sched_setaffinity(0, {int(c) for c in sys.argv[2].split(",")})
import numpy as np
from veldrian import _veldrian as vd

go = threading.Event()
p = np.tile([[6378.137, 10.0, 20.0]], (1000, 1))


def work():
    go.wait()
    while True:
        vd.ecef_to_geodetic(p)


for _ in range(2):
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.05)
go.set()
time.sleep(float(sys.argv[1]))
"""

# Eight processes spinning on the two processors the program keeps to: its
# threads are held off them at every turn, which stretches the moments in
# which a thread waits for the lock.
SPIN = "import os, sys\nos.sched_setaffinity(0, {int(c) for c in sys.argv[1].split(',')})\nwhile True:\n    pass\n"


def test_first_array_calls_of_daemon_threads_meeting_the_end_under_load():
    processors = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[-2:])
    spinners = [subprocess.Popen([sys.executable, "-c", SPIN, processors]) for _ in range(8)]

    def run(delay_us):
        return subprocess.run([sys.executable, "-c", FIRST_ARRAY_CALL, str(delay_us * 1e-6), processors],
                              capture_output=True, text=True, timeout=120)

    try:
        # Four programs at a time, which loads the two processors further.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            outcomes = list(pool.map(run, random.Random(200).choices(range(50, 1000), k=60)))
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
    assert [(o.returncode, o.stderr) for o in outcomes if (o.returncode, o.stderr) != (0, "")] == []


# The same first call, from a daemon thread whose every import (here made
# to take 50 ms) lets the main thread end meanwhile, and whose wait then
# outlasts the start of the shutdown: a first call that imports anything
# aborts the process. The million rows freed at shutdown keep it going
# while the thread comes back.
IMPORT_AT_THE_END = r"""
import builtins, threading, time
import numpy as np
from veldrian import _veldrian as vd

plain_import = builtins.__import__
called = threading.Event()


def import_slowly(*args, **kwargs):
    if threading.current_thread() is not threading.main_thread():
        called.set()
        time.sleep(0.05)
    return plain_import(*args, **kwargs)


def work():
    p = np.tile([[6378.137, 10.0, 20.0]], (1000, 1))
    while True:
        vd.ecef_to_geodetic(p)
        called.set()


rows = [(i, float(i)) for i in range(2_000_000)]
builtins.__import__ = import_slowly
threading.Thread(target=work, daemon=True).start()
called.wait()
"""


def test_first_array_call_of_a_daemon_thread_imports_nothing():
    proc = subprocess.run([sys.executable, "-c", IMPORT_AT_THE_END], capture_output=True, text=True, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, "")


# The state a daemon thread can meet at the very end of the shutdown, forced
# in order: the interpreter's record of which thread state is whose is gone,
# and the main thread waits in the last exit functions (a getchar each)
# while the thread waits for a FIFO's text inside a loader, without the
# lock. A signal then ends its read early, and the loader looks for Ctrl-C
# at once, which takes the lock for a moment. The signal's handler is the
# C library's, as Python's are gone by then, and only the loader's thread
# takes it.
TORN_DOWN = r"""
import ctypes, os, signal, sys, threading
from veldrian import _veldrian as vd

libc = ctypes.CDLL(None)
libc.signal(signal.SIGUSR1, libc.abs)
libc.siginterrupt(signal.SIGUSR1, 1)
getchar = ctypes.cast(libc.getchar, ctypes.c_void_p)
ctypes.pythonapi.Py_AtExit.argtypes = [ctypes.c_void_p]
for _ in range(2):
    assert ctypes.pythonapi.Py_AtExit(getchar) == 0
threading.Thread(target=vd.load_rinex_nav, args=(sys.argv[1],), daemon=True).start()
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
os.read(0, 1)
"""


def unread(fd):
    """Bytes written to the pipe or FIFO `fd` and not yet read."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def until(proc, done):
    while not done():
        assert proc.poll() is None, proc.stderr.read()
        time.sleep(0.01)


def opened_for_writing(proc, fifo):
    """`fifo` opened once `proc` has it open for reading."""
    def opened():
        try:
            descriptors.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError as e:
            assert e.errno == errno.ENXIO
        return bool(descriptors)

    descriptors = []
    until(proc, opened)
    os.set_blocking(descriptors[0], True)
    return descriptors[0]


def write_and_wait_until_read(proc, fd, data):
    os.write(fd, data)
    until(proc, lambda: unread(fd) == 0)


def test_daemon_thread_meeting_the_end_of_shutdown_waits(tmp_path):
    fifo = tmp_path / "nav"
    os.mkfifo(fifo)
    proc = subprocess.Popen([sys.executable, "-c", TORN_DOWN, str(fifo)], stdin=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    writer = None
    try:
        # Open once the thread waits on it inside the loader.
        writer = opened_for_writing(proc, fifo)
        write_and_wait_until_read(proc, proc.stdin.fileno(), b"r")  # the main thread returns
        write_and_wait_until_read(proc, proc.stdin.fileno(), b"1")  # the first exit function ran
        os.kill(proc.pid, signal.SIGUSR1)
        # A thread that asked the interpreter for a thread state there died
        # at once, taking the process with it; give it time to.
        try:
            proc.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
        proc.stdin.close()
        assert (proc.wait(timeout=60), proc.stderr.read()) == (0, b"")
    finally:
        if writer is not None:
            os.close(writer)
        proc.kill()
        proc.wait()


# The thread that shuts the interpreter down may itself call the library,
# from a finalizer run while modules are torn down; a call that lets the
# lock go and takes it back must go on there, where waiting for the exit
# would hang the program for good.
FINALIZER = r"""
import pathlib, sys
from veldrian import _veldrian as vd

text = (pathlib.Path(sys.argv[1]) / "rinex-nav" / "brdc3050.12n").read_text()


class Holder:
    def __init__(self):
        self.parse, self.text = vd.parse_rinex_nav, text

    def __del__(self):
        print("finalizer read", len(self.parse(self.text).records), flush=True)


holder = Holder()
print("returning", flush=True)
"""


def test_finalizer_calling_the_library_during_shutdown_ends(tmp_path):
    proc = subprocess.run([sys.executable, "-c", FINALIZER, str(FIXTURES)], capture_output=True, text=True,
                          timeout=30)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.splitlines()[0] == "returning"
    assert proc.stdout.splitlines()[1].startswith("finalizer read ")
