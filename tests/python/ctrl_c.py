"""Long calls run in a child process and signalled from outside, as Ctrl-C
is: the child says "go" before each call, the parent sends SIGINT a set time
later, and the child reports what the call raised, when it stopped and when
its other thread, ticking every 5 ms, ran meanwhile.

A call written with a trailing "# at F" is signalled at the fraction F of
its own run time, measured in the child by unsignalled runs first, so that
the signal lands in the same phase of the call on any machine; one that
ends before its signal all the same runs again at the quicker time."""

import json
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time


def run_fraction(call):
    """The F of a call written with a trailing "# at F", else None."""
    found = re.search(r"#\s*at\s+([0-9.]+)\s*$", call)
    return float(found.group(1)) if found else None


def run_calls(calls, scope, inputs=None):
    """In the child: evaluates each of `calls` (expression texts) in `scope`
    in turn, with a thread ticking. `inputs`, given, holds per call the text
    of an expression made into scope["data"] before "go" is said."""
    ticks = []

    def tick():
        while True:
            ticks.append(time.monotonic())
            time.sleep(0.005)

    threading.Thread(target=tick, daemon=True).start()
    run_time = {}
    for k, call in enumerate(calls):
        if inputs is not None:
            scope["data"] = eval(inputs[k], scope)
        fraction = run_fraction(call)
        base = call[:call.rindex("#")].strip() if fraction is not None else call
        if fraction is not None and base not in run_time:
            # The quicker of two runs: a later run is often the quicker,
            # and a signal due after the call's end would find it done.
            # Freeing a long result is not the call's: it is timed apart.
            times = []
            for _ in range(2):
                began = time.monotonic()
                result = eval(compile(base, "<call>", "eval"), scope)
                times.append(time.monotonic() - began)
                del result
            run_time[base] = min(times)
        for _ in range(attempts_of(call)):
            print("go" if fraction is None else f"go {run_time[base]!r}", flush=True)
            started = time.monotonic()
            result = None
            try:
                # As code: eval of a string marks its KeyboardInterrupt unhandled.
                result = eval(compile(call, "<call>", "eval"), scope)
                raised = "nothing"
            except BaseException as error:
                raised = type(error).__name__ + (" (chained)" if error.__context__ or error.__cause__ else "")
            # A call that ended just before its signal must not lose the child
            # and every call after it: the signal lands here instead, and the
            # call's row reports that it raised nothing.
            ended = None
            while True:
                try:
                    if ended is None:
                        ended = time.monotonic()
                    print(json.dumps([raised, ended, [t for t in ticks if t >= started]]), flush=True)
                    break
                except KeyboardInterrupt:
                    pass
            if raised == "nothing":
                try:
                    result = None
                    time.sleep(10)  # where the signal, come too late, lands
                except KeyboardInterrupt:
                    pass
            if not retried(call, raised):
                break
            # The run just ended unsignalled is a measure of its own, taken
            # under the machine's present load.
            run_time[base] = min(run_time[base], ended - started)
        scope.pop("data", None)


# A call signalled at a fraction of its run time that ended before the
# signal ran quicker than its measure: it runs again, signalled at the
# fraction of the quicker time, up to this many times in all.
FRACTION_ATTEMPTS = 3


def attempts_of(call):
    return 1 if run_fraction(call) is None else FRACTION_ATTEMPTS


def retried(call, raised):
    """Whether a call that raised `raised` runs again: both sides ask it."""
    return raised == "nothing" and run_fraction(call) is not None


def signalled_outcomes(command, calls, delay_of):
    """In the parent: runs `command`, a child that calls `run_calls` on
    `calls`, and signals each call `delay_of(call)` seconds after its "go".
    Per call: what it raised, how long it took to stop after the signal, and
    how many ticks came in the 0.3 s before the signal."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    out = {}
    try:
        for call in calls:
            for _ in range(attempts_of(call)):
                go = proc.stdout.readline().split()
                assert go[:1] == ["go"], "the child stopped before the calls"
                time.sleep(delay_of(call) if len(go) == 1 else run_fraction(call) * float(go[1]))
                sent = time.monotonic()
                proc.send_signal(signal.SIGINT)
                raised, stopped, ticks = json.loads(proc.stdout.readline())
                out[call] = (raised, stopped - sent, sum(sent - 0.3 <= t < sent for t in ticks))
                if not retried(call, raised):
                    break
    finally:
        proc.stdout.close()
        proc.wait(timeout=60)
    assert proc.returncode == 0
    return out


def table_outcomes(child, table, delay_s):
    """`signalled_outcomes` for a table of (input, call) text pairs, run by
    `child`, a script given this folder and then the pairs' texts; each call
    is signalled `delay_s` after it says "go"."""
    here = str(pathlib.Path(__file__).resolve().parent)
    command = [sys.executable, "-c", child, here, *(part for row in table for part in row)]
    return signalled_outcomes(command, [call for _, call in table], lambda call: delay_s)
