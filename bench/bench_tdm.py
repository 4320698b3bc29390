"""Throughput of the TDM keyword-value reader and writer.

The test-case message (three segments, 296 records) has its segments
repeated 300 times: 6.85 MB, 88,800 records, 4.86 MB as canonical text.
``parse_tdm_kvn`` reads it and ``Tdm.to_kvn_string`` writes it from Python,
the C++ program ``veldrian_bench_tdm`` runs the core reader and writer
alone, ``Tdm.segments`` hands out the 900 segments, and one metadata edit
(``set_field`` on the 14-field block) is timed per call. Beside them: a
Python line split with no checks (the floor of any reader written in
Python) and ccsds-ndm reading and writing the same message through files.
Goals: parse_tdm_kvn >= 150 MB/s, the core reader >= 250 MB/s, segments
<= 5 ms, to_kvn_string >= 200 MB/s, the core writer >= 300 MB/s, one edit
<= 10 us. Best of several runs; a peer that does not import or fails is
reported as skipped. The fixture is looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""

import pathlib
import subprocess
import tempfile

from timing import FIXTURES_DIR, best_of, native_program, size

FIXTURE = "ccsds/tdm-testcase01b.kvn"
COPIES = size(300, 3)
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
    """Seconds to read the message from a file and to write it as KVN."""
    from ccsds_ndm.ndm_io import NDMFileFormats, NdmIo

    path = pathlib.Path(tempfile.gettempdir()) / "veldrian_tdm_peer.kvn"
    out = pathlib.Path(tempfile.gettempdir()) / "veldrian_tdm_peer_out.kvn"
    path.write_text(text)
    ndm = NdmIo().from_path(str(path))
    read = best_of(lambda: NdmIo().from_path(str(path)), 1)
    write = best_of(lambda: NdmIo().to_file(ndm, NDMFileFormats.KVN, str(out)), 1)
    return read, write


def out_lines(text):
    return [line for line in text.splitlines() if line.startswith(("read ", "write "))]


def main():
    from veldrian import _veldrian as vd

    source = (FIXTURES_DIR / FIXTURE).read_text()
    text = big_message(source)
    mb = len(text.encode()) / 1e6
    parse = best_of(lambda: vd.parse_tdm_kvn(text), REPEATS)
    tdm = vd.parse_tdm_kvn(text)
    segments = best_of(lambda: tdm.segments, REPEATS)
    canonical_mb = len(tdm.to_kvn_string().encode()) / 1e6
    write = best_of(tdm.to_kvn_string, REPEATS)
    md = tdm.segments[2].metadata
    edits = 2000
    edit = best_of(lambda: [md.set_field("MODE", "SEQUENTIAL") for _ in range(edits)], REPEATS) / edits
    split = best_of(lambda: _line_split(text), REPEATS)
    print(f"TDM KVN, test case segments x{COPIES} ({mb:.2f} MB)")
    print(f"{'parse_tdm_kvn':<16}{parse * 1e3:>8.1f} ms  {mb / parse:>7.0f} MB/s   (goal >= 150)")
    try:
        program = native_program("tdm")
        out = subprocess.run([str(program), str(FIXTURES_DIR / FIXTURE), str(COPIES), str(REPEATS)],
                             capture_output=True, text=True, check=True).stdout
        rows = [dict(item.split("=") for item in line.split()[1:]) for line in out_lines(out)]
        print(f"{'core reader':<16}{float(rows[0]['seconds']) * 1e3:>8.1f} ms  "
              f"{float(rows[0]['mb_per_s']):>7.0f} MB/s   (goal >= 250)")
        print(f"{'core writer':<16}{float(rows[1]['seconds']) * 1e3:>8.1f} ms  "
              f"{float(rows[1]['mb_per_s']):>7.0f} MB/s   (goal >= 300)")
    except (OSError, subprocess.CalledProcessError) as exc:
        print(f"  core reader: skipped ({type(exc).__name__}: {exc})")
    print(f"{'to_kvn_string':<16}{write * 1e3:>8.1f} ms  {canonical_mb / write:>7.0f} MB/s   (goal >= 200)")
    print(f"{'tdm.segments':<16}{segments * 1e3:>8.2f} ms             (goal <= 5)")
    print(f"{'metadata edit':<16}{edit * 1e6:>8.2f} us             (goal <= 10)")
    print(f"{'python split':<16}{split * 1e3:>8.1f} ms  {mb / split:>7.0f} MB/s   (no checks)")
    try:
        read, written = _ccsds_ndm(text)
        print(f"{'ccsds-ndm read':<16}{read:>8.1f} s   {mb / read:>7.2f} MB/s   ours {read / parse:.0f}x")
        print(f"{'ccsds-ndm write':<16}{written:>8.2f} s   {canonical_mb / written:>7.2f} MB/s   "
              f"ours {written / write:.0f}x")
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  ccsds-ndm: skipped ({type(exc).__name__}: {exc})")


if __name__ == "__main__":
    main()
