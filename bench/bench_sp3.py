"""Throughput of the SP3 reader and canonical writer.

One daily multi-GNSS SP3-d product (the COD0MGX final orbit of 2023 day 50,
five-minute epochs) is decompressed once with Python's gzip, then read with
``load_sp3`` from bytes (best of a few runs) and written back with
``Sp3.to_sp3_string`` (one run). Rates are MB/s of SP3 text: the file's text
for the read, the written text for the write; the ratio is write over read.

The same text is then written once to a temporary file and read from that path
by ``load_sp3`` (ours) and by the peers measured in the same run: georinex
(``georinex.load_sp3``) and gnss_lib_py (``gnss_lib_py.parsers.sp3.Sp3``). Each
reader is timed as the best of a few runs; a peer that does not import is
reported as skipped. The ratios are peer time over our time (how many times
faster ours is).

The memory footprint of the parsed product is estimated in a child process
(so earlier work does not pollute it) from resident-set figures, because
tracemalloc does not see C++ allocations: the retained figure is the growth of
the current resident set (/proc/self/statm) while the product is alive (after a
warm-up load of a one-epoch cut), the peak figure is ru_maxrss after the load
over the resident set before it, reported only when the load raised ru_maxrss.
Both are relative to the file size; on systems without /proc it is skipped.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import gzip
import os
import pathlib
import subprocess
import sys
import tempfile
import time

from timing import FIXTURES_DIR

FIXTURE = "sp3/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz"
REPEATS = 5

# Run in a child process: prints "<retained bytes> <peak bytes>" for one load.
_FOOTPRINT_CHILD = r"""
import os, resource, sys
from veldrian import _veldrian as vd

page = os.sysconf("SC_PAGE_SIZE")

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * page

def maxrss():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

# Warm the reader's code and the interpreter with a one-epoch cut of the same
# text, so that page faults of first use are not counted as the product.
with open(sys.argv[1], "rb") as f:
    text = f.read()
first = text.index(b"\n*")
vd.load_sp3(text[: text.index(b"\n*", first + 1) + 1] + b"EOF\n")
del text

rss_before = rss()
peak_before = maxrss()
product = vd.load_sp3(sys.argv[1])
peak_after = maxrss()
rss_after = rss()
# ru_maxrss only moves when the old high-water mark is passed: -1 = not resolvable.
peak = peak_after - rss_before if peak_after > peak_before else -1
print(rss_after - rss_before, peak)
"""


def _best_time(load, path):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        load(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _peer_readers():
    """(name, loader or None, reason skipped) for each peer."""
    peers = []
    try:
        import georinex

        peers.append(("georinex", lambda p: georinex.load_sp3(pathlib.Path(p), None), None))
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        peers.append(("georinex", None, f"{type(exc).__name__}: {exc}"))
    try:
        from gnss_lib_py.parsers.sp3 import Sp3

        peers.append(("gnss_lib_py", lambda p: Sp3(str(p)), None))
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        peers.append(("gnss_lib_py", None, f"{type(exc).__name__}: {exc}"))
    return peers


def _footprint(vd, path):
    """(retained bytes, peak bytes) of one load in a child process, or None."""
    if not os.path.exists("/proc/self/statm"):
        return None
    module_root = pathlib.Path(vd.__file__).resolve().parent.parent
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(module_root)] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
    )
    try:
        out = subprocess.run(
            [sys.executable, "-c", _FOOTPRINT_CHILD, str(path)],
            env=env, capture_output=True, text=True, check=True,
        ).stdout.split()
        return int(out[0]), int(out[1])
    except (subprocess.CalledProcessError, ValueError, IndexError):
        return None


def _compare(vd, text):
    """Path-based read: ours against the peers, and the product's footprint."""
    with tempfile.TemporaryDirectory() as tmp:
        sp3_path = pathlib.Path(tmp) / "COD0MGXFIN_20230500000_01D_05M_ORB.SP3"
        sp3_path.write_bytes(text)
        size = len(text)

        ours_s = _best_time(vd.load_sp3, str(sp3_path))
        print(f"{'SP3 read from path':<22}{'best s':>10}{'MB/s':>9}{'ours faster':>13}{'target':>9}")
        print(f"{'veldrian load_sp3':<22}{ours_s:>10.4f}{size / ours_s / 1e6:>9.1f}{'':>13}{'>=800MB/s':>9}")
        targets = {"georinex": 25, "gnss_lib_py": 10}
        for name, load, reason in _peer_readers():
            if load is None:
                print(f"  {name}: skipped (import failed: {reason})")
                continue
            try:
                peer_s = _best_time(load, sp3_path)
            except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
                print(f"  {name}: skipped (read failed: {type(exc).__name__}: {exc})")
                continue
            label = f"{peer_s / ours_s:.1f}x"
            print(f"{name:<22}{peer_s:>10.4f}{size / peer_s / 1e6:>9.1f}{label:>13}{'>=' + str(targets[name]) + 'x':>9}")

        fp = _footprint(vd, sp3_path)
        if fp is None:
            print("  product footprint: skipped (needs /proc and a working child process)")
        else:
            retained, peak = fp
            peak_text = (
                f"peak {peak / 1e6:.2f} MB = {peak / size:.2f}x file" if peak >= 0
                else "peak not resolvable (below the earlier ru_maxrss high-water mark)"
            )
            print(
                f"  product footprint (RSS, child process): retained {retained / 1e6:.2f} MB"
                f" = {retained / size:.2f}x file ({size / 1e6:.2f} MB); {peak_text}"
            )


def _fixture():
    root = FIXTURES_DIR
    return root / FIXTURE


def main():
    from veldrian import _veldrian as vd

    path = _fixture()
    if not path.exists():
        print(f"bench_sp3: {path} not found, skipped")
        return
    text = gzip.decompress(path.read_bytes())

    # The read is timed as the best of a few runs, like the path reads below:
    # a single first call also times the interpreter's and the allocator's
    # first touch of the product's pages.
    product = vd.load_sp3(text)
    read_s = _best_time(vd.load_sp3, text)

    start = time.perf_counter()
    written = product.to_sp3_string()
    write_s = time.perf_counter() - start

    read_mb_s = len(text) / read_s / 1e6
    write_mb_s = len(written) / write_s / 1e6
    print(f"{'SP3 (COD0MGX daily)':<22}{'epochs':>8}{'sats':>6}{'in (MB)':>9}{'out (MB)':>10}"
          f"{'read MB/s':>11}{'write MB/s':>12}{'w/r':>7}")
    print(
        f"{'load_sp3/to_sp3_string':<22}{product.epoch_count:>8}{len(product.satellites):>6}"
        f"{len(text) / 1e6:>9.2f}{len(written) / 1e6:>10.2f}{read_mb_s:>11.1f}{write_mb_s:>12.1f}"
        f"{write_mb_s / read_mb_s:>7.2f}"
    )
    _compare(vd, text)


if __name__ == "__main__":
    main()
