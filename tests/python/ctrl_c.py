"""Long calls run one after another in a child process whose other thread
ticks every 5 ms, each sent SIGINT (what Ctrl-C sends) from outside."""

import json
import signal
import subprocess
import sys
import time

# The end of a child script that has made its inputs: `run_calls(calls)`
# says "go" just before each call (after `prepare(call)`), then what it
# raised, when it stopped and when its ticks came.
CALL_LOOP = r"""
ticks = []


def tick():
    while True:
        ticks.append(time.monotonic())
        time.sleep(0.005)


threading.Thread(target=tick, daemon=True).start()


def run_calls(calls, prepare=lambda call: None):
    for call in calls:
        prepare(call)
        print("go", flush=True)
        started = time.monotonic()
        try:
            eval(compile(call, "<call>", "eval"))  # as code: eval of a string marks its KeyboardInterrupt unhandled
            raised = "nothing"
        except BaseException as error:
            raised = type(error).__name__ + (" (chained)" if error.__context__ or error.__cause__ else "")
        print(json.dumps([raised, time.monotonic(), [t for t in ticks if t >= started]]), flush=True)
        if raised == "nothing":
            try:
                time.sleep(10)  # where the signal, come too late, lands
            except KeyboardInterrupt:
                pass
"""


def signalled_calls(script, args, calls, delays):
    """Runs `script` with `args` and signals each of its `calls`
    delays[call] seconds after it says "go". Per call: what it raised, how
    long it took to stop after the signal, and how many ticks came in the
    0.3 s before the signal."""
    proc = subprocess.Popen([sys.executable, "-c", script, *args], stdout=subprocess.PIPE, text=True)
    out = {}
    try:
        for call in calls:
            assert proc.stdout.readline() == "go\n", "the child stopped before the calls"
            time.sleep(delays[call])
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            raised, stopped, ticks = json.loads(proc.stdout.readline())
            out[call] = (raised, stopped - sent, sum(sent - 0.3 <= t < sent for t in ticks))
    finally:
        proc.stdout.close()
        proc.wait(timeout=60)
    assert proc.returncode == 0
    return out
