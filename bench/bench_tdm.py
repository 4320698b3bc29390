"""Throughput of the TDM keyword-value reader.

The test-case message (three segments, 296 records) has its segments
repeated 300 times: 6.85 MB, 88,800 records. ``parse_tdm_kvn`` reads it from
Python, the C++ program ``veldrian_bench_tdm`` with the core reader alone,
and ``Tdm.segments`` hands out the 900 segments. Beside them: a Python line
split with no checks (the floor of any reader written in Python) and
ccsds-ndm reading the same text from a file. Goals: parse_tdm_kvn >= 150
MB/s, the core reader >= 250 MB/s, segments <= 5 ms. Best of several runs; a
peer that does not import or fails is reported as skipped. The fixture is
looked up under VELDRIAN_FIXTURES (default /work/shared/fixtures).
"""

import os
import pathlib
import subprocess
import tempfile

from timing import best_of, native_program

FIXTURE = "ccsds/tdm-testcase01b.kvn"
COPIES = 300
REPEATS = 5


def big_message(source):
    body = source.index("META_START")
    return source[:body] + source[body:] * COPIES


def _line_split(text):
    out = []
    for line in text.splitlines():
        key, _, value = line.partition("=")
        out.append((key.strip(), value.split()))
    return out


def _ccsds_ndm(text):
    from ccsds_ndm.ndm_io import NdmIo

    path = pathlib.Path(tempfile.gettempdir()) / "veldrian_tdm_peer.kvn"
    path.write_text(text)
    return best_of(lambda: NdmIo().from_path(str(path)), 1)


def main():
    from veldrian import _veldrian as vd

    source = (pathlib.Path(os.environ.get("VELDRIAN_FIXTURES", "/work/shared/fixtures")) / FIXTURE).read_text()
    text = big_message(source)
    mb = len(text.encode()) / 1e6
    parse = best_of(lambda: vd.parse_tdm_kvn(text), REPEATS)
    tdm = vd.parse_tdm_kvn(text)
    segments = best_of(lambda: tdm.segments, REPEATS)
    split = best_of(lambda: _line_split(text), REPEATS)
    print(f"TDM KVN, test case segments x{COPIES} ({mb:.2f} MB)")
    print(f"{'parse_tdm_kvn':<16}{parse * 1e3:>8.1f} ms  {mb / parse:>7.0f} MB/s   (goal >= 150)")
    try:
        program = native_program("tdm")
        out = subprocess.run([str(program), str(pathlib.Path(os.environ.get(
            "VELDRIAN_FIXTURES", "/work/shared/fixtures")) / FIXTURE), str(COPIES), str(REPEATS)],
                             capture_output=True, text=True, check=True).stdout.split()
        fields = dict(item.split("=") for item in out if "=" in item)
        print(f"{'core reader':<16}{float(fields['seconds']) * 1e3:>8.1f} ms  "
              f"{float(fields['mb_per_s']):>7.0f} MB/s   (goal >= 250)")
    except (OSError, subprocess.CalledProcessError) as exc:
        print(f"  core reader: skipped ({type(exc).__name__}: {exc})")
    print(f"{'tdm.segments':<16}{segments * 1e3:>8.2f} ms             (goal <= 5)")
    print(f"{'python split':<16}{split * 1e3:>8.1f} ms  {mb / split:>7.0f} MB/s   (no checks)")
    try:
        peer = _ccsds_ndm(text)
        print(f"{'ccsds-ndm':<16}{peer:>8.1f} s   {mb / peer:>7.2f} MB/s   ours {peer / parse:.0f}x")
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  ccsds-ndm: skipped ({type(exc).__name__}: {exc})")


if __name__ == "__main__":
    main()
