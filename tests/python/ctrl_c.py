"""Long calls run in a child process and signalled from outside, as Ctrl-C
is: the child says "go" before each call, the parent sends SIGINT a set time
later, and the child reports what the call raised, when it stopped and when
its other thread, ticking every 5 ms, ran meanwhile."""

import json
import pathlib
import signal
import subprocess
import sys
import threading
import time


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
    for k, call in enumerate(calls):
        if inputs is not None:
            scope["data"] = eval(inputs[k], scope)
        print("go", flush=True)
        started = time.monotonic()
        try:
            # As code: eval of a string marks its KeyboardInterrupt unhandled.
            eval(compile(call, "<call>", "eval"), scope)
            raised = "nothing"
        except BaseException as error:
            raised = type(error).__name__ + (" (chained)" if error.__context__ or error.__cause__ else "")
        # A call that ended just before its signal must not lose the child
        # and every call after it: the signal lands here instead, and the
        # call's row reports that it raised nothing.
        while True:
            try:
                print(json.dumps([raised, time.monotonic(), [t for t in ticks if t >= started]]), flush=True)
                break
            except KeyboardInterrupt:
                pass
        scope.pop("data", None)
        if raised == "nothing":
            try:
                time.sleep(10)  # where the signal, come too late, lands
            except KeyboardInterrupt:
                pass


def signalled_outcomes(command, calls, delay_of):
    """In the parent: runs `command`, a child that calls `run_calls` on
    `calls`, and signals each call `delay_of(call)` seconds after its "go".
    Per call: what it raised, how long it took to stop after the signal, and
    how many ticks came in the 0.3 s before the signal."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    out = {}
    try:
        for call in calls:
            assert proc.stdout.readline() == "go\n", "the child stopped before the calls"
            time.sleep(delay_of(call))
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            raised, stopped, ticks = json.loads(proc.stdout.readline())
            out[call] = (raised, stopped - sent, sum(sent - 0.3 <= t < sent for t in ticks))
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
