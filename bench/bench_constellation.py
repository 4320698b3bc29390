"""Throughput of the constellation catalogue builders.

``from_celestrak_omm_lenient`` over a generated 30,000-record mixed feed
(GPS, Galileo, GLONASS and BeiDou names, so most entries are skipped) is
timed against the core ``parse_json_array`` on the same text, run through
the C++ program ``veldrian_bench_omm_json``; the goal is at most 1.3 times
the core read. ``parse_navcen_at`` over a generated status page with runs
of "&#" inside its cells is timed as MB/s of page text; the goal is at
least 50 MB/s. No PyPI package builds this catalogue or reads NAVCEN pages,
so both figures are absolute. Best of three runs each.
"""

import json
import pathlib
import random
import subprocess
import tempfile
import time

from timing import native_program

RECORDS = 30_000
ROWS = 20_000
REPEATS = 3
GOAL_RATIO = 1.3
GOAL_NAVCEN_MB_S = 50.0


def _name(rng, n):
    kind = n % 4
    if kind == 0:
        return f"GPS BIIF-{n % 12}  (PRN {n % 32 + 1:02d})"
    if kind == 1:
        return f"GSAT02{n % 27 + 1:02d} (GALILEO {n % 30})"
    if kind == 2:
        return f"COSMOS {2400 + n % 100} ({rng.choice([702, 730, 751, 761])})"
    return f"BEIDOU-3 M{n % 20} (C{n % 40 + 19})"


def _feed():
    rng = random.Random(50)
    records = []
    for n in range(RECORDS):
        records.append(
            {
                "OBJECT_NAME": _name(rng, n),
                "OBJECT_ID": f"{2000 + n % 25}-{n % 999:03d}A",
                "EPOCH": f"2025-02-{n % 28 + 1:02d}T{n % 24:02d}:{n % 60:02d}:{n * 7 % 60:02d}.{n % 999999:06d}",
                "MEAN_MOTION": round(rng.uniform(1.0, 2.5), 8),
                "ECCENTRICITY": round(rng.uniform(0.0, 0.02), 7),
                "INCLINATION": round(rng.uniform(50.0, 65.0), 4),
                "RA_OF_ASC_NODE": round(rng.uniform(0.0, 360.0), 4),
                "ARG_OF_PERICENTER": round(rng.uniform(0.0, 360.0), 4),
                "MEAN_ANOMALY": round(rng.uniform(0.0, 360.0), 4),
                "EPHEMERIS_TYPE": 0,
                "CLASSIFICATION_TYPE": "U",
                "NORAD_CAT_ID": 20000 + n,
                "ELEMENT_SET_NO": 999,
                "REV_AT_EPOCH": rng.randint(1, 9999),
                "BSTAR": 0,
                "MEAN_MOTION_DOT": float(f"{rng.uniform(-1e-7, 1e-7):.3g}"),
                "MEAN_MOTION_DDOT": 0,
            }
        )
    return json.dumps(records, indent=4)


def _page():
    def cell(field, inner):
        return f'<td class="views-field views-field-field-{field}">{inner}</td>'

    rows = []
    for n in range(ROWS):
        prn = n % 32 + 1
        rows.append(
            "<tr class=\"odd\">" + cell("gps-prn", f" {prn:02d} ") + cell("gps-svn", str(40 + prn))
            + cell("gps-con-plane", "ABCDEF"[n % 6]) + cell("gps-con-slot", str(n % 6 + 1))
            + cell("gps-con-block-type", "<a href=\"/b\">IIR-M</a>") + cell("gps-con-clock", "RB &amp; CS")
            + cell("nanu-type", "FCSTMX") + '<td class="nanu-active-check">1</td>'
            + cell("nanu-subject", f"SVN{40 + prn} JDAY 015/1200 - JDAY 015/1800 &#" + "&#" * 40)
            + cell("nanu-outage-start-date", "15 JAN 2024 1200 &#x31;&#50;") + "</tr>\n"
        )
    return "<html><body><table>" + "".join(rows) + "</table></body></html>"


def _best(f):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        f()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    from veldrian import _veldrian as vd

    program = native_program("omm_json")
    if not program.exists():
        print(f"bench_constellation: {program} not built, skipped")
        return
    text = _feed()
    path = pathlib.Path(tempfile.gettempdir()) / f"veldrian_bench_constellation_{RECORDS}.json"
    path.write_text(text, encoding="utf-8")
    done = subprocess.run([str(program), str(path), str(REPEATS)], check=True, capture_output=True, text=True)
    core_s = float(dict(pair.split("=", 1) for pair in done.stdout.split())["seconds"])
    catalog = vd.from_celestrak_omm_lenient(text)
    lenient_s = _best(lambda: vd.from_celestrak_omm_lenient(text))
    print(f"from_celestrak_omm_lenient, {RECORDS} records ({len(text) / 1e6:.1f} MB, "
          f"{len(catalog.records)} GPS records, {len(catalog.skipped)} skipped): "
          f"{lenient_s * 1e3:.1f} ms; core parse_json_array {core_s * 1e3:.1f} ms; "
          f"ratio {lenient_s / core_s:.2f} (goal <= {GOAL_RATIO})")

    page = _page().encode()
    t = 1705320000000000
    rows = vd.parse_navcen_at(page, t)
    navcen_s = _best(lambda: vd.parse_navcen_at(page, t))
    print(f"parse_navcen_at, {ROWS} rows ({len(page) / 1e6:.1f} MB with '&#' runs, {len(rows)} assessments): "
          f"{len(page) / navcen_s / 1e6:.1f} MB/s (goal >= {GOAL_NAVCEN_MB_S:.0f})")


if __name__ == "__main__":
    main()
