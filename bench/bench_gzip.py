"""Throughput of the readers' toolkit: gzip inflation and bit-field reading.

The gzip loader is compared with Python's ``gzip.decompress`` on the same
multi-member file (about 50 MB of SP3-like text once inflated), as MB/s of
output, best of three runs each; the ratio is ours over Python's. The bit
reader's rate is fields of 1 to 32 bits per second; the goal is at least
200 M fields/s.

No Python function exposes the loader, so both figures come from the C++
program ``veldrian_bench_toolkit`` (bench/cpp/bench_toolkit.cpp), looked up
beside the staged package or through VELDRIAN_BENCH_TOOLKIT.
"""

import gzip
import os
import pathlib
import random
import subprocess
import tempfile
import time

TARGET_OUTPUT_BYTES = 50_000_000
MEMBERS = 4
REPEATS = 3
BITS_GOAL_MFIELDS = 200.0


def _find_toolkit():
    explicit = os.environ.get("VELDRIAN_BENCH_TOOLKIT")
    if explicit:
        return pathlib.Path(explicit)
    import veldrian

    # The staged package lives in <build dir>/stage/veldrian.
    build_dir = pathlib.Path(veldrian.__file__).resolve().parents[2]
    return build_dir / "veldrian_bench_toolkit"


def _product_text(size):
    """SP3-like position records: realistic digits, no long repeats."""
    rng = random.Random(11)
    lines = []
    total = 0
    epoch = 0
    while total < size:
        header = f"*  2024  6  1 {epoch // 96:2d} {epoch % 96 // 4 * 15 % 60:2d}  0.00000000\n"
        lines.append(header)
        total += len(header)
        for prn in range(1, 33):
            x, y, z = (rng.uniform(-26_000, 26_000) for _ in range(3))
            clock = rng.uniform(-900, 900)
            line = f"PG{prn:02d}{x:14.6f}{y:14.6f}{z:14.6f}{clock:14.6f}\n"
            lines.append(line)
            total += len(line)
        epoch += 1
    return "".join(lines).encode()


def _bench_file():
    path = pathlib.Path(tempfile.gettempdir()) / f"veldrian_bench_gzip_{TARGET_OUTPUT_BYTES}.gz"
    if not path.exists():
        text = _product_text(TARGET_OUTPUT_BYTES)
        step = -(-len(text) // MEMBERS)
        packed = b"".join(gzip.compress(text[i : i + step], 6) for i in range(0, len(text), step))
        tmp = path.with_suffix(".tmp")
        tmp.write_bytes(packed)
        tmp.replace(path)
    return path


def _run(toolkit, *args):
    done = subprocess.run([str(toolkit), *args], check=True, capture_output=True, text=True)
    return dict(pair.split("=", 1) for pair in done.stdout.split())


def _python_gzip(packed):
    best = None
    out_len = 0
    for _ in range(REPEATS):
        start = time.perf_counter()
        out = gzip.decompress(packed)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        out_len = len(out)
    return out_len, best


def main():
    toolkit = _find_toolkit()
    if not toolkit.exists():
        print(f"bench_gzip: {toolkit} not built, skipped")
        return
    path = _bench_file()
    packed = path.read_bytes()

    ours = _run(toolkit, "gzip", str(path), str(REPEATS))
    py_len, py_s = _python_gzip(packed)
    if int(ours["output_bytes"]) != py_len:
        raise RuntimeError(f"output sizes differ: ours {ours['output_bytes']}, python {py_len}")
    ours_mb_s = float(ours["mb_per_s"])
    py_mb_s = py_len / py_s / 1e6
    print(f"{'gzip inflate':<22}{'in (MB)':>9}{'out (MB)':>10}{'ours MB/s':>11}{'python MB/s':>13}{'ratio':>8}")
    print(
        f"{MEMBERS} members{'':<13}{len(packed) / 1e6:>9.1f}{py_len / 1e6:>10.1f}"
        f"{ours_mb_s:>11.1f}{py_mb_s:>13.1f}{ours_mb_s / py_mb_s:>8.2f}"
    )

    bits = _run(toolkit, "bits", "64", "5")
    rate = float(bits["mfields_per_s"])
    verdict = "meets" if rate >= BITS_GOAL_MFIELDS else "BELOW"
    print(
        f"bit reader, 1..32-bit fields: {rate:.1f} M fields/s "
        f"({verdict} the {BITS_GOAL_MFIELDS:.0f} M goal; {int(bits['fields'])} fields per pass)"
    )


if __name__ == "__main__":
    main()
