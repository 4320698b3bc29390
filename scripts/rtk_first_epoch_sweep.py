#!/usr/bin/env python3
"""A false rover code at the first epoch of fixture windows, on every
satellite above the mask, over a grid of code sigmas, masks, ratio
thresholds and process noises: one `solve_rtk_arc` run per line of the
table it writes (the grid's settings, the satellite and size, epochs fixed
right and wrong, the worst wrong fix's distance from the truth, seconds).
A run with an empty satellite is the clean arc of its settings. `--summary`
reads such a table back.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_first_epoch_sweep.py \\
        --windows upc:1270:1360,upc:880:1000 --out first.tsv
    python3 scripts/rtk_first_epoch_sweep.py --summary first.tsv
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
    args = parser.parse_args()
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
