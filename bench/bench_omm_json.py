"""Throughput of the GP JSON element-set reader.

A generated feed of 30,000 records shaped like the real sample (indented
array, integers, exponents, CRLF end) is read whole by ``parse_json_array``
through the C++ program ``veldrian_bench_omm_json`` and from Python by
``parse_omm_json_array``, and by the route the ``sgp4`` package documents for GP JSON:
``json.loads`` then ``sgp4.omm.initialize`` per record. ``json.loads``
alone is printed beside them. Goals: at least 100 MB/s, at least 5 times the
sgp4 route, and at least twice as fast as ``json.loads`` alone (the whole
parse into records against the parse into Python objects); the Python call
adds at most 10% to the C++ reader, and the ``omms`` list costs at most 1 us
per record. Best of three runs each.
"""

import json
import pathlib
import random
import subprocess
import tempfile
import time

from timing import native_program, size

RECORDS = size(30_000, 300)
REPEATS = size(3, 1)
GOAL_MB_S = 100.0
GOAL_RATIO = 5.0
GOAL_LOADS_RATIO = 2.0
GOAL_PYTHON_OVERHEAD = 0.10
GOAL_OMMS_US = 1.0


def _feed(indent):
    rng = random.Random(19)
    records = []
    for n in range(RECORDS):
        day = rng.randint(1, 28)
        records.append(
            {
                "OBJECT_NAME": f"OBJECT {n}",
                "OBJECT_ID": f"{1958 + n % 60}-{n % 999:03d}A",
                "EPOCH": f"2025-02-{day:02d}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:"
                f"{rng.randint(0, 59):02d}.{rng.randint(0, 999999):06d}",
                "MEAN_MOTION": round(rng.uniform(1.0, 16.0), 8),
                "ECCENTRICITY": round(rng.uniform(0.0, 0.3), 7),
                "INCLINATION": round(rng.uniform(0.0, 180.0), 4),
                "RA_OF_ASC_NODE": round(rng.uniform(0.0, 360.0), 4),
                "ARG_OF_PERICENTER": round(rng.uniform(0.0, 360.0), 4),
                "MEAN_ANOMALY": round(rng.uniform(0.0, 360.0), 4),
                "EPHEMERIS_TYPE": 0,
                "CLASSIFICATION_TYPE": "U",
                "NORAD_CAT_ID": 5 + n,
                "ELEMENT_SET_NO": 999,
                "REV_AT_EPOCH": rng.randint(1, 99999),
                "BSTAR": float(f"{rng.uniform(-1e-3, 1e-3):.5e}"),
                "MEAN_MOTION_DOT": float(f"{rng.uniform(-1e-5, 1e-5):.3g}"),
                "MEAN_MOTION_DDOT": 0,
            }
        )
    text = json.dumps(records, indent=indent) if indent else json.dumps(records, separators=(",", ":"))
    return text.replace("\n", "\r\n") + "\r\n"


def _feed_file(indent):
    name = f"veldrian_bench_omm_{RECORDS}_{'indented' if indent else 'compact'}.json"
    path = pathlib.Path(tempfile.gettempdir()) / name
    if not path.exists():
        tmp = path.with_suffix(".tmp")
        tmp.write_text(_feed(indent), encoding="utf-8", newline="")
        tmp.replace(path)
    return path


def _best(f):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        f()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _sgp4_route(text):
    from sgp4 import omm
    from sgp4.api import Satrec

    def run():
        for fields in json.loads(text):
            omm.initialize(Satrec(), fields)

    return run


def _python_reader(text):
    from veldrian import _veldrian as vd

    array = vd.parse_omm_json_array(text)
    if len(array) != RECORDS:
        raise RuntimeError(f"parse_omm_json_array read {len(array)} records")
    return _best(lambda: vd.parse_omm_json_array(text)), _best(lambda: array.omms) / RECORDS


def main():
    program = native_program("omm_json")
    if not program.exists():
        print(f"bench_omm_json: {program} not built, skipped")
        return
    try:
        import sgp4  # noqa: F401
    except ImportError:
        sgp4 = None
    print(f"{'GP JSON, 30000 records':<26}{'MB':>7}{'ours MB/s':>11}{'loads MB/s':>12}"
          f"{'sgp4 MB/s':>11}{'vs sgp4':>9}{'vs loads':>10}")
    for indent in (4, None):
        path = _feed_file(indent)
        text = path.read_text(encoding="utf-8")
        size = path.stat().st_size
        done = subprocess.run([str(program), str(path), str(REPEATS)], check=True, capture_output=True, text=True)
        ours = dict(pair.split("=", 1) for pair in done.stdout.split())
        if int(ours["records"]) != RECORDS or int(ours["skipped"]) != 0:
            raise RuntimeError(f"read {ours['records']} records, skipped {ours['skipped']}")
        ours_s = float(ours["seconds"])
        loads_s = _best(lambda: json.loads(text))
        sgp4_s = _best(_sgp4_route(text)) if sgp4 else float("nan")
        label = "indented" if indent else "compact"
        print(f"{label:<26}{size / 1e6:>7.1f}{size / ours_s / 1e6:>11.1f}{size / loads_s / 1e6:>12.1f}"
              f"{size / sgp4_s / 1e6:>11.1f}{sgp4_s / ours_s:>9.2f}{loads_s / ours_s:>10.2f}")
        python_s, omms_s = _python_reader(text)
        print(f"{'':<26}parse_omm_json_array +{(python_s / ours_s - 1) * 100:.1f}% over C++ "
              f"(goal <= {GOAL_PYTHON_OVERHEAD * 100:.0f}%), omms {omms_s * 1e6:.2f} us/record "
              f"(goal <= {GOAL_OMMS_US:.0f})")
    print(f"goals: >= {GOAL_MB_S:.0f} MB/s, >= {GOAL_RATIO:.0f}x the sgp4 route, "
          f">= {GOAL_LOADS_RATIO:.0f}x json.loads")


if __name__ == "__main__":
    main()
