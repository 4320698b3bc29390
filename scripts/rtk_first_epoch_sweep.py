#!/usr/bin/env python3
"""A false rover code at the first epoch of fixture windows, on every
satellite above the mask, over a grid of code sigmas, masks, ratio
thresholds and process noises: one `solve_rtk_arc` run per line of the
table it writes (the grid's settings, the satellite and size, epochs fixed
right and wrong, the worst wrong fix's distance from the truth, seconds).
A run with an empty satellite is the clean arc of its settings. `--summary`
reads such a table back; `--compare` sets two tables of the same grid side
by side, run by run.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_first_epoch_sweep.py \\
        --windows upc:1270:1360,upc:880:1000 --out first.tsv
    python3 scripts/rtk_first_epoch_sweep.py --summary first.tsv
    python3 scripts/rtk_first_epoch_sweep.py --compare before.tsv first.tsv
"""

import argparse
import collections
import pathlib
import sys
import time
from multiprocessing import Pool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import rtk_rows  # noqa: E402

SIZES = (2.0, -2.0, 5.0, -5.0, 20.0, -20.0)


def run(task):
    pair, first, stop, noise, mask, code, ratio, sat, size = task
    from veldrian import _veldrian as vd
    window = slice(first, stop)
    codes = ((0, sat, size),) if sat else ()
    start = time.perf_counter()
    solved = rtk_rows.solve(vd, pair, window, codes=codes, code_m=code, mask_deg=mask, ratio=ratio, noise_m=noise)
    right, wrong = rtk_rows.fixes(pair, window, solved)
    worst = max((rtk_rows.worst_off_m(pair, slice(first + k, first + k + 1), [solved[k]]) for k in wrong),
                default=0.0)
    return task, len(right), len(wrong), worst, time.perf_counter() - start


def tasks(args):
    sizes = [float(s) for s in args.sizes.split(",") if s]
    out = []
    for spec in args.windows.split(","):
        pair, first, stop = spec.split(":")
        first, stop = int(first), int(stop)
        epoch = rtk_rows.rows(pair)[first]
        for noise in map(float, args.noises.split(",")):
            for mask in map(float, args.masks.split(",")):
                satellites = rtk_rows.above(pair, epoch, mask)
                for code in map(float, args.codes.split(",")):
                    for ratio in map(float, args.ratios.split(",")):
                        out.append((pair, first, stop, noise, mask, code, ratio, "", 0.0))
                        out += [(pair, first, stop, noise, mask, code, ratio, sat, size)
                                for sat in satellites for size in sizes]
    return out


def summary(path, listing):
    """Per window, process noise and ratio: faulted runs, runs with wrong
    fixes, wrong epochs, the worst; the clean arcs' right and wrong fixes
    summed over masks and sigmas."""
    faulted = collections.defaultdict(lambda: [0, 0, 0, 0.0])
    clean = collections.defaultdict(lambda: [0, 0])
    bad = []
    for line in pathlib.Path(path).read_text().splitlines():
        row = line.split("\t")
        pair, first, _, noise, _, _, ratio, sat, _, right, wrong, worst = row[:12]
        key = (pair, first, noise, ratio)
        if not sat:
            clean[key][0] += int(right)
            clean[key][1] += int(wrong)
            continue
        f = faulted[key]
        f[0] += 1
        f[1] += int(wrong) > 0
        f[2] += int(wrong)
        f[3] = max(f[3], float(worst))
        if int(wrong):
            bad.append(line)
    print("pair first noise ratio | runs, with wrong fixes, wrong epochs, worst m | clean right, wrong")
    for key in sorted(faulted.keys() | clean.keys()):
        print(" ".join(key), "|", *faulted[key][:3], f"{faulted[key][3]:.2f}", "|", *clean[key])
    if listing:
        print("\n".join(bad))


def read_table(path):
    """run (the grid's settings, satellite and size) -> (right, wrong)."""
    out = {}
    for line in pathlib.Path(path).read_text().splitlines():
        row = line.split("\t")
        out[tuple(row[:9])] = (int(row[9]), int(row[10]))
    return out


def compare(before_path, after_path):
    """Two tables of the same grid, run by run, per window, process noise
    and ratio: faulted runs with wrong fixes, wrong epochs, the faulted
    runs' right fixes and the clean arcs', each before -> after; then every
    clean arc that fixes less."""
    before, after = read_table(before_path), read_table(after_path)
    groups = collections.defaultdict(lambda: [0] * 9)
    losses = []
    for run in sorted(before.keys() & after.keys()):
        (right_a, wrong_a), (right_b, wrong_b) = before[run], after[run]
        g = groups[(run[0], run[1], run[3], run[6])]
        if not run[7]:
            g[7] += right_a
            g[8] += right_b
            if right_b < right_a:
                losses.append(" ".join(run[:7]) + f": clean {right_a} -> {right_b} right")
            continue
        g[0] += 1
        g[1] += wrong_a > 0
        g[2] += wrong_b > 0
        g[3] += wrong_a
        g[4] += wrong_b
        g[5] += right_a
        g[6] += right_b
    print("pair first noise ratio | runs | with wrong fixes | wrong epochs | faulted right | clean right")
    for key in sorted(groups):
        g = groups[key]
        print(" ".join(key), "|", g[0], f"| {g[1]} -> {g[2]} | {g[3]} -> {g[4]} | {g[5]} -> {g[6]} | {g[7]} -> {g[8]}")
    print("\n".join(losses))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows", help="pair:first:stop,... (rows as rtk_rows.rows counts them)")
    parser.add_argument("--noises", default="0,30", help="process noises (m); 0 for a static arc")
    parser.add_argument("--masks", default="15,20,25")
    parser.add_argument("--codes", default="0.1,0.2,0.3", help="stated code sigmas (m)")
    parser.add_argument("--ratios", default="2,3")
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES),
                        help="code errors (m); empty for the clean arcs alone")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--out", help="the table to write")
    parser.add_argument("--summary", help="summarise this table instead of running")
    parser.add_argument("--list", action="store_true", help="with --summary, list the runs that fixed wrong")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"), help="compare two tables of the same grid")
    args = parser.parse_args()
    if args.compare:
        compare(*args.compare)
        return
    if args.summary:
        summary(args.summary, args.list)
        return
    if not args.windows or not args.out:
        parser.error("--windows and --out are needed to run")
    todo = tasks(args)
    print(len(todo), "runs", flush=True)
    start = time.perf_counter()
    with Pool(args.jobs) as pool, open(args.out, "w") as out:
        for task, right, wrong, worst, secs in pool.imap_unordered(run, todo, chunksize=2):
            out.write("\t".join(map(str, task)) + f"\t{right}\t{wrong}\t{worst:.3f}\t{secs:.2f}\n")
            out.flush()
    print(f"done in {time.perf_counter() - start:.0f} s", flush=True)


if __name__ == "__main__":
    main()
