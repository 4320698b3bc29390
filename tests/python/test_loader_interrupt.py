"""A loader waiting on a path (a FIFO with no writer yet) lets other threads
run, and Ctrl-C stops it with a plain KeyboardInterrupt: no other exception
first, none chained to it, and a signal whose handler returns leaves the
loader waiting. A reader busy with a long text lets other threads run too,
and Ctrl-C stops it within a second."""

import fcntl
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

from ctrl_c import table_outcomes
from helpers import dted_bytes, grid, name

# Every entry point that opens a caller's path, called on `fifo`.
PATH_LOADERS = [
    "vd.load_sp3(fifo)",
    "vd.load_sp3_lossy(fifo)",
    "vd.load_rinex_obs(fifo)",
    "vd.load_rinex_obs_lossy(fifo)",
    "vd.load_rinex_nav(fifo)",
    "vd.load_rinex_clock(fifo)",
    "vd.load_rinex_clock_lossy(fifo)",
    "vd.load_crinex(fifo)",
    "vd.load_crinex_lossy(fifo)",
    "vd.load_spk(fifo)",
    "vd.load_space_weather(fifo)",
    "vd.load_ionex(fifo)",
    "vd.load_ionex_with_warnings(fifo)",
    "vd.load_antex(fifo)",
    "vd.load_bias_sinex(fifo)",
    "vd.load_bias_sinex_lossy(fifo)",
    "vd.load_code_dcb(fifo, None)",
    "vd.load_code_dcb_lossy(fifo, None)",
    "vd.PreciseInterpolantArtifact.from_path(fifo)",
    "vd.PreciseInterpolantArtifact.from_path_attested(fifo, 0)",
    "vd.MmapTerrain.from_path(fifo)",
    "vd.MmapTerrain.from_path_attested(fifo, 0)",
    "vd.Egm96FifteenMinuteGeoid.from_ww15mgh_dac_path(fifo)",
    "vd.DtedTile.from_path(fifo)",
    "vd.dted_tile_list_to_mmap_store([vd.DtedTileListEntry(vd.TerrainTileId(0, 6), fifo)])",
    "vd.write_dted_tile_list_to_mmap_store([vd.DtedTileListEntry(vd.TerrainTileId(0, 6), fifo)], fifo + '.store')",
]

# Entry points that find their tiles in a tree, called on `tree`. They pass
# a FIFO over as not a tile, so the tree holds a real tile file that a lease
# taken by this process keeps shut: opening it waits until the lease is
# given up, as a read of a stalled network file would.
TREE_READERS = [
    "vd.dted_tree_to_mmap_store(tree)",
    "vd.write_dted_tree_to_mmap_store(tree, tree + '.store')",
    "vd.DtedTerrain(tree).height_m(0.5, 6.5)",
    "vd.DtedTerrain(tree).height_batch(np.array([[6.5, 0.5]]))",
    "vd.DtedTerrain(tree).height_batch_with_validity(np.array([[6.5, 0.5]]))",
    # A call on a terrain another thread is reading waits its turn, and
    # Ctrl-C stops that wait as it stops the read.
    "(lambda t: [threading.Thread(target=t.height_m, args=(0.5, 6.5), daemon=True).start(),"
    " threading.Event().wait(0.2), t.height_m(0.5, 6.5)])(vd.DtedTerrain(tree))",
]

# Says "ready" just before the call; a timer thread says "timer" a little
# later, which it can only do while the call waits if the call let go of the
# interpreter lock. SIGUSR1's handler returns without raising.
CHILD = r"""
import signal, sys, threading
import numpy as np
from veldrian import _veldrian as vd

fifo = tree = sys.argv[2]
signal.signal(signal.SIGUSR1, lambda *_: print("usr1", flush=True))
threading.Timer(0.3, lambda: print("timer", flush=True)).start()
print("ready", flush=True)
eval(sys.argv[1])
print("returned", flush=True)
"""

# How long the parent waits for each line before it signals anyway; a line
# that did not come in time is missing from the outcome.
LINE_WAIT_S = 10.0


class Lines:
    """The child's stdout line by line, each waited for at most LINE_WAIT_S.
    Read unbuffered, so a line that came with an earlier one is not left
    unseen in a buffer while the pipe is polled."""

    def __init__(self, proc):
        self.fd = proc.stdout.fileno()
        self.pending = b""

    def next(self):
        deadline = time.monotonic() + LINE_WAIT_S
        while b"\n" not in self.pending:
            if not select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def rest(self):
        return (self.pending + b"".join(iter(lambda: os.read(self.fd, 4096), b""))).decode().split()


def drive(proc, outcome):
    """Waits for "ready" and "timer", sends SIGUSR1 then SIGINT, and records
    what the child said before each signal, its stderr and exit code."""
    lines = Lines(proc)
    seen = []
    for expected in ("ready", "timer"):
        seen.append(lines.next())
        if seen[-1] != expected:
            break
    time.sleep(0.5)
    proc.send_signal(signal.SIGUSR1)
    seen.append(lines.next())
    time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(timeout=LINE_WAIT_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    outcome.update(seen=seen, after=lines.rest(), stderr=proc.stderr.read().decode(), code=proc.returncode)


def leased_tree(tree):
    """Makes `tree` with one tile file (tile (0, 6)) under a write lease;
    returns the descriptor that holds the lease, or None where the file
    system grants none."""
    tree.mkdir()
    tile = tree / name(0, 6)
    tile.write_bytes(dted_bytes(0, 6, grid(2)))
    fd = os.open(tile, os.O_WRONLY)
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
    except OSError:
        os.close(fd)
        return None
    return fd


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    """Runs every call in its own child at once, each on its own FIFO or
    leased tree; a call whose tree got no lease has no outcome."""
    folder = tmp_path_factory.mktemp("fifos")
    runs = {}
    leases = []
    # The lease holder is told of each open that waits on it by SIGIO,
    # which would end this process.
    previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
    try:
        for index, call in enumerate(PATH_LOADERS + TREE_READERS):
            where = folder / f"waiting-{index}"
            if call in TREE_READERS:
                lease = leased_tree(where)
                if lease is None:
                    continue
                leases.append(lease)
            else:
                os.mkfifo(where)
            proc = subprocess.Popen([sys.executable, "-c", CHILD, call, str(where)], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            outcome = {}
            driver = threading.Thread(target=drive, args=(proc, outcome))
            driver.start()
            runs[call] = (driver, outcome)
        for driver, _ in runs.values():
            driver.join()
    finally:
        for lease in leases:
            os.close(lease)
        signal.signal(signal.SIGIO, previous)
    return {call: outcome for call, (_, outcome) in runs.items()}


def outcome_of(outcomes, call):
    if call not in outcomes:
        pytest.skip("this file system grants no lease to hold a tile file shut")
    return outcomes[call]


@pytest.mark.parametrize("call", PATH_LOADERS + TREE_READERS)
def test_other_threads_run_while_a_loader_waits(outcomes, call):
    outcome = outcome_of(outcomes, call)
    assert outcome["seen"][:2] == ["ready", "timer"], outcome["stderr"][-2000:]


@pytest.mark.parametrize("call", PATH_LOADERS + TREE_READERS)
def test_a_handler_that_returns_leaves_the_loader_waiting(outcomes, call):
    outcome = outcome_of(outcomes, call)
    assert outcome["seen"][-1] == "usr1", outcome["stderr"][-2000:]
    assert "returned" not in outcome["after"]


@pytest.mark.parametrize("call", PATH_LOADERS + TREE_READERS)
def test_ctrl_c_stops_a_waiting_loader_with_keyboard_interrupt(outcomes, call):
    outcome = outcome_of(outcomes, call)
    stderr = outcome["stderr"]
    assert stderr.rstrip().splitlines()[-1] == "KeyboardInterrupt", stderr[-2000:]
    assert "During handling of the above exception" not in stderr
    assert "The above exception was the direct cause" not in stderr
    assert outcome["code"] == -signal.SIGINT


# Readers of long text, each given a small fixture's records over and over,
# enough to keep it reading for seconds, and signalled from outside 0.5 s in
# (ctrl_c.py); each input is made before its call starts.
READER_CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
from veldrian import _veldrian as vd
from ctrl_c import run_calls
from helpers import FIXTURES


def split(text, marker):
    at = text.index("\n", text.index(marker)) + 1
    return text[:at], text[at:]


def grown(head, unit, tail, megabytes):
    return head + unit * (megabytes * 1_000_000 // len(unit)) + tail


def product(path, megabytes, marker="END OF HEADER"):
    return grown(*split((FIXTURES / path).read_text(), marker), "", megabytes)


def oem(megabytes):
    text = (FIXTURES / "ccsds" / "odmv2-testcase6_abbrev.kvn").read_text()
    head, rest = split(text, "META_STOP")
    return grown(head, rest[:rest.index("\n\n")] + "\n", "", megabytes)


def bias(megabytes):
    head, rest = split((FIXTURES / "bias-sinex" / "example-1a.bia").read_text(), "*BIAS SVN_ PRN")
    end = rest.index("-BIAS/SOLUTION")
    rows, tail = rest[:end], rest[end:]
    text = grown(head, rows, tail, megabytes)
    # The first line states the count of solution rows.
    count = rows.count("\n") * (megabytes * 1_000_000 // len(rows))
    first = text.index("\n")
    return (text[:first - 8] + f"{count:08d}" + text[first:]).encode()


def sp3(megabytes):
    # The day's epochs again a year later each time: an epoch written twice
    # is refused.
    text = (FIXTURES / "sp3" / "igs15904.sp3").read_text()
    first = text.index("\n*") + 1
    day = text[first:text.rindex("EOF")]
    days = [day.replace("*  2010 ", f"*  {2010 + k:4d} ") for k in range(megabytes * 1_000_000 // len(day))]
    return (text[:first] + "".join(days) + "EOF\n").encode()


def repeated(path, megabytes):
    unit = (FIXTURES / path).read_bytes()
    return unit * (megabytes * 1_000_000 // len(unit))


def tdm(megabytes):
    # Ranges a second apart, day after day: a record may not repeat a time.
    text = (FIXTURES / "ccsds" / "tdm-testcase01b.kvn").read_text()
    last = text.rindex("META_START")
    head = text[:text.index("META_START")] + text[last:text.index("DATA_START", last)] + "DATA_START\n"
    day = "".join(f"RANGE = DAYT{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d} {s}.5\n" for s in range(86400))
    days = megabytes * 1_000_000 // len(day) + 1
    body = "".join(day.replace("DAY", f"{2000 + d // 365}-{d % 365 + 1:03d}") for d in range(days))
    return head + body + "DATA_STOP\n"


def omm_csv(megabytes):
    header, row = (FIXTURES / "ccsds" / "sample_omm.csv").read_text().splitlines()[:2]
    return grown(header + "\n", row + "\n", "", megabytes)


def sbas_rtklib(megabytes):
    rows = [line.split() for line in (FIXTURES / "sbas" / "geo131_2086_2_23_55_4200.txt").read_text().splitlines()]
    unit = "".join(f"{w} {t} 131 {int(h[2:4], 16) >> 2}: {h}\n" for w, t, h in rows)
    return grown("% week tow prn type: message\n", unit, "", megabytes)


run_calls(sys.argv[3::2], globals(), inputs=sys.argv[2::2])
"""

# (input, call on `data`); each reader takes at least two seconds over its
# input here, many times the wait before the signal.
TEXT_READERS = [
    ("oem(500)", "vd.parse_oem_kvn(data)"),
    ("product('rinex-nav/brdc1820.10n', 150)", "vd.parse_rinex_nav(data)"),
    ("product('rinex-nav/brdc1820.10n', 150).encode()", "vd.load_rinex_nav(data)"),
    ("product('clock/igs15904.clk', 350)", "vd.parse_rinex_clock(data)"),
    ("product('clock/igs15904.clk', 350).encode()", "vd.load_rinex_clock(data)"),
    ("bias(250)", "vd.parse_bias_sinex(data)"),
    ("repeated('nmea/pixel6.nmea', 150)", "vd.parse_nmea(data)"),
    ("repeated('nmea/pixel6.nmea', 150)", "vd.NmeaAccumulator().push_bytes(data)"),
    ("sp3(600)", "vd.load_sp3(data)"),
    ("product('antex/igs05.atx', 550).encode()", "vd.load_antex(data)"),
    ("repeated('tle/TLE_GNSS_20121101.txt', 130).decode()", "vd.parse_tle_file(data)"),
    # A list of records, built with the lock back.
    ("product('rinex-nav/brdc1820.10n', 180)", "vd.parse_rinex_nav_records(data)"),
    ("tdm(70)", "vd.parse_tdm_kvn(data)"),
    ("omm_csv(80)", "vd.parse_omm_csv_array(data)"),
    ("sbas_rtklib(250)", "vd.parse_sbas_rtklib_log(data)"),
]

SIGNAL_AFTER_S = 0.5


@pytest.fixture(scope="module")
def reader_outcomes():
    """Per call: what it raised, how long it took to stop after the signal,
    and how many ticks came in the 0.3 s before the signal."""
    return table_outcomes(READER_CHILD, TEXT_READERS, SIGNAL_AFTER_S)


@pytest.mark.parametrize("call", [call for _, call in TEXT_READERS])
def test_long_text_readers_let_threads_run_and_stop_at_ctrl_c(reader_outcomes, call):
    raised, stopping, ticks = reader_outcomes[call]
    assert raised == "KeyboardInterrupt"
    assert stopping < 1.0
    assert ticks >= 10  # of about 60: the lock was let go while the call read
