"""Damages the satellite field of every record of the navigation fixtures in
turn and checks that the lenient reader lists a skipped block at that
record's first line and reads every other block as in the clean file.

RINEX 2 records get "X9", two blanks and "-1" over their number, RINEX 3
records "GXX", three blanks and " 09" over their satellite, RINEX 4 blocks
two blanks and "X " over their "> " marker. Run from the repository root
with the module on the path:

    PYTHONPATH=build/dev/stage python3 scripts/nav_satellite_field_sweep.py
"""

import argparse
import gzip
import multiprocessing
import pathlib
import re
from collections import Counter

from veldrian import _veldrian as vd

DAMAGE = {2: ("X9", "  ", "-1"), 3: ("GXX", "   ", " 09"), 4: ("  ", "X ")}
V2_START = re.compile(r"^[ 0-9][0-9] [ 0-9][0-9]")
V3_START = re.compile(r"^[A-Za-z][ 0-9][0-9]")


def text_of(path):
    data = path.read_bytes()
    if path.name.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode("latin-1")


def version_and_body(lines):
    major = None
    for k, line in enumerate(lines):
        if "RINEX VERSION / TYPE" in line[60:]:
            major = int(float(line[:9]))
        if "END OF HEADER" in line[60:]:
            return major, k + 1
    return major, None


def starts(line, major):
    if major == 4:
        return line.startswith("> ")
    return bool((major == 2 and V2_START.match(line)) or V3_START.match(line))


def blocks_read(text):
    """Everything the lenient reader hands back, by kind."""
    parsed = vd.parse_rinex_nav_lenient(text)
    records = Counter(vd.encode_rinex_nav([r]) for r in parsed.records)
    others = Counter((o.kind, o.satellite, o.message_token) for o in parsed.other)
    return records, others, [(s.line, s.satellite, s.message) for s in parsed.skipped]


def sweep_file(path):
    text = text_of(path)
    lines = text.split("\n")
    major, body = version_and_body(lines)
    if major not in DAMAGE or body is None:
        return path.name, 0, []
    try:
        clean = blocks_read(text)
    except vd.RinexNavParseError:
        return path.name, 0, []
    failures = []
    runs = 0
    width = len(DAMAGE[major][0])
    for k in range(body, len(lines)):
        if not starts(lines[k], major):
            continue
        for damage in DAMAGE[major]:
            damaged = lines[:k] + [damage + lines[k][width:]] + lines[k + 1:]
            records, others, skipped = blocks_read("\n".join(damaged))
            runs += 1
            lost = (clean[0] - records) + (clean[1] - others)
            gained = (records - clean[0]) + (others - clean[1])
            listed = [s for s in skipped if s[0] == k + 1]
            if sum(lost.values()) > 1 or gained or not listed:
                failures.append((k + 1, damage, sum(lost.values()), len(listed)))
    return path.name, runs, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixtures", default="../shared/fixtures/rinex-nav")
    args = parser.parse_args()
    paths = sorted(p for p in pathlib.Path(args.fixtures).iterdir() if p.is_file())
    total_runs = total_failures = 0
    with multiprocessing.Pool() as pool:
        for name, runs, failures in pool.imap(sweep_file, paths):
            total_runs += runs
            total_failures += len(failures)
            print(f"{name}: {runs} runs, {len(failures)} lost or unlisted" + (f" {failures[:3]}" if failures else ""))
    print(f"total: {total_runs} runs, {total_failures} lost or unlisted")


if __name__ == "__main__":
    main()
