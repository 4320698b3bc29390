#!/usr/bin/env python3
"""Generate core/src/ionex/nequick_g_data.cpp from the published NeQuick G tables.

Usage: scripts/gen_nequick_tables.py PATH/TO/data_dir [OUTPUT.cpp]

The data directory holds the CSV forms of the modified-dip grid and of the
CCIR foF2 and M(3000)F2 maps (nequick_modip_grid.csv, nequick_ccir_f2.csv,
nequick_ccir_fm3.csv) and, in nequick_g/, the original text files they were
written from. Every CSV row is checked for its indices and shape and every
value against the original files before anything is written. Values are
copied as their published decimal text, so the compiled doubles are the
nearest doubles to the published figures.
"""

import csv
import sys
from pathlib import Path

MODIP_SIZE = 39
MONTHS = 12
ACTIVITIES = 2
F2_ROWS, F2_COEFFS = 76, 13
FM3_ROWS, FM3_COEFFS = 49, 9


def fail(message):
    raise SystemExit(f"gen_nequick_tables: {message}")


def check_number(text, where):
    try:
        value = float(text)
    except ValueError:
        fail(f"{where}: not a number: {text!r}")
    if value != value or value in (float("inf"), float("-inf")):
        fail(f"{where}: not finite: {text!r}")
    return text.strip()


def read_modip(path):
    with open(path, newline="") as handle:
        reader = csv.reader(handle)
        header = next(reader)
        want = ["lat_deg"] + [f"lon_{-190 + 10 * j}" for j in range(MODIP_SIZE)]
        if header != want:
            fail(f"{path.name}: unexpected header")
        rows = []
        for r, row in enumerate(reader):
            if len(row) != MODIP_SIZE + 1:
                fail(f"{path.name} row {r}: expected {MODIP_SIZE + 1} columns")
            if int(row[0]) != -95 + 5 * r:
                fail(f"{path.name} row {r}: latitude {row[0]}, expected {-95 + 5 * r}")
            rows.append([check_number(v, f"{path.name} row {r}") for v in row[1:]])
    if len(rows) != MODIP_SIZE:
        fail(f"{path.name}: expected {MODIP_SIZE} rows, found {len(rows)}")
    # Row 1 is the south pole, where the modified dip is -90 everywhere.
    if any(float(v) != -90.0 for v in rows[1]):
        fail(f"{path.name}: the -90 degree row is not all -90")
    if any(float(v) != 90.0 for v in rows[MODIP_SIZE - 2]):
        fail(f"{path.name}: the 90 degree row is not all 90")
    return rows


def read_maps(path, rows_per_set, coeffs):
    with open(path, newline="") as handle:
        reader = csv.reader(handle)
        header = next(reader)
        want = ["month", "activity", "row"] + [f"c{j}" for j in range(coeffs)]
        if header != want:
            fail(f"{path.name}: unexpected header")
        table = [list(row) for row in reader]
    expected = MONTHS * ACTIVITIES * rows_per_set
    if len(table) != expected:
        fail(f"{path.name}: expected {expected} rows, found {len(table)}")
    out = []
    i = 0
    for month in range(1, MONTHS + 1):
        per_month = []
        for activity in range(ACTIVITIES):
            per_activity = []
            for row in range(rows_per_set):
                line = table[i]
                i += 1
                if len(line) != coeffs + 3:
                    fail(f"{path.name} line {i + 1}: expected {coeffs + 3} columns")
                if (int(line[0]), int(line[1]), int(line[2])) != (month, activity, row):
                    fail(f"{path.name} line {i + 1}: indices {line[:3]}, expected {[month, activity, row]}")
                per_activity.append([check_number(v, f"{path.name} line {i + 1}") for v in line[3:]])
            per_month.append(per_activity)
        out.append(per_month)
    return out


def flatten(nested):
    if isinstance(nested, list):
        for item in nested:
            yield from flatten(item)
    else:
        yield nested


def cross_check(data_dir, modip, f2, fm3):
    originals = data_dir / "nequick_g"
    grid = [line.split() for line in (originals / "modip2001_wrapped.asc").read_text().splitlines() if line.strip()]
    if [[float(v) for v in row] for row in grid] != [[float(v) for v in row] for row in modip]:
        fail("modip grid differs from modip2001_wrapped.asc")
    for month in range(MONTHS):
        values = (originals / f"ccir{11 + month}.txt").read_text().split()
        ours = list(flatten(f2[month])) + list(flatten(fm3[month]))
        if len(values) != len(ours):
            fail(f"ccir{11 + month}.txt holds {len(values)} values, expected {len(ours)}")
        for k, (a, b) in enumerate(zip(values, ours)):
            if float(a) != float(b):
                fail(f"ccir{11 + month}.txt value {k}: {a} differs from the CSV's {b}")


def render_block(name, dims, nested):
    """One brace level per dimension, a line per innermost row, so that the
    compiler checks every row's length against the declared shape."""
    out = [f"const double {name}{''.join(f'[{d}]' for d in dims)} = {{"]

    def walk(items, depth, indent):
        if len(items) != dims[depth]:
            fail(f"{name}: dimension {depth} holds {len(items)} items, expected {dims[depth]}")
        if depth == len(dims) - 1:
            out.append(indent + "{" + ", ".join(items) + "},")
            return
        if depth > 0:
            out.append(indent + "{")
        for item in items:
            walk(item, depth + 1, indent + ("    " if depth > 0 else ""))
        if depth > 0:
            out.append(indent + "},")

    walk(nested, 0, "    ")
    out.append("};")
    return out


def render(modip, f2, fm3):
    out = [
        "// Generated by scripts/gen_nequick_tables.py from the published NeQuick G",
        "// modified-dip grid and CCIR foF2 and M(3000)F2 maps. Do not edit by hand:",
        "// regenerate instead.",
        '#include "ionex/nequick_g_data.hpp"',
        "",
        "namespace veldrian_core::ionex::nequick_g_data {",
        "",
    ]
    out += render_block("MODIP_GRID", [MODIP_SIZE, MODIP_SIZE], modip)
    out.append("")
    out += render_block("CCIR_F2", [MONTHS, ACTIVITIES, F2_ROWS, F2_COEFFS], f2)
    out.append("")
    out += render_block("CCIR_FM3", [MONTHS, ACTIVITIES, FM3_ROWS, FM3_COEFFS], fm3)
    out += ["", "}  // namespace veldrian_core::ionex::nequick_g_data", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    data_dir = Path(argv[1])
    target = Path(argv[2]) if len(argv) == 3 else Path(__file__).resolve().parents[1] / "core/src/ionex/nequick_g_data.cpp"
    modip = read_modip(data_dir / "nequick_modip_grid.csv")
    f2 = read_maps(data_dir / "nequick_ccir_f2.csv", F2_ROWS, F2_COEFFS)
    fm3 = read_maps(data_dir / "nequick_ccir_fm3.csv", FM3_ROWS, FM3_COEFFS)
    cross_check(data_dir, modip, f2, fm3)
    target.write_text(render(modip, f2, fm3))
    print(f"wrote {target}")


if __name__ == "__main__":
    main(sys.argv)
