#!/usr/bin/env python3
"""One loss-of-lock flag, one slip or one false rover code on every satellite
at every epoch of a fixture pair's RTK rows, each a whole `solve_rtk_arc`
run: how many epochs each run fixes right and wrong (more than 10 cm from
the truth), against the clean arc. Sweeps, not random grids: a fault that
fixes wrong anywhere shows.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair gsi --noise 30
"""

import argparse
import pathlib
import sys
import time
from multiprocessing import Pool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import rtk_rows  # noqa: E402

FAULTS = {
    "flag": lambda k, sat: dict(flags=((k, sat),)),
    "slip": lambda k, sat: dict(slips=((k, sat, 1),)),
    "slip-3": lambda k, sat: dict(slips=((k, sat, -3),)),
    "half": lambda k, sat: dict(slips=((k, sat, 0.5),)),
    "code+2": lambda k, sat: dict(codes=((k, sat, 2.0),)),
    "code-2": lambda k, sat: dict(codes=((k, sat, -2.0),)),
    "code+5": lambda k, sat: dict(codes=((k, sat, 5.0),)),
    "code-5": lambda k, sat: dict(codes=((k, sat, -5.0),)),
    "code+20": lambda k, sat: dict(codes=((k, sat, 20.0),)),
    "code-20": lambda k, sat: dict(codes=((k, sat, -20.0),)),
    "code-1km": lambda k, sat: dict(codes=((k, sat, -1000.0),)),
    "code+10km": lambda k, sat: dict(codes=((k, sat, 10000.0),)),
}
# A flag or a slip at the first epoch is no event; a false code there is.
FIRST = {"flag": 1, "slip": 1, "slip-3": 1, "half": 1}


def run(task):
    pair, window, kind, k, sat, settings = task
    from veldrian import _veldrian as vd
    fault = FAULTS[kind](k, sat) if kind != "clean" else {}
    start = time.perf_counter()
    solved = rtk_rows.solve(vd, pair, slice(*window), **fault, **settings)
    right, wrong = rtk_rows.fixes(pair, slice(*window), solved)
    return kind, k, sat, len(right), len(wrong), time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pair", required=True, choices=["gsi", "1hz", "glw", "m8p", "nagoya", "upc"])
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--stop", type=int, default=None)
    parser.add_argument("--step", type=int, default=1, help="thin the arc to every n-th epoch")
    parser.add_argument("--every", type=int, default=1, help="put a fault at every n-th epoch")
    parser.add_argument("--at", type=int, default=None, help="put the faults at this epoch of the window only")
    parser.add_argument("--faults", default="flag,slip")
    parser.add_argument("--code", type=float, default=0.3)
    parser.add_argument("--phase", type=float, default=0.003)
    parser.add_argument("--noise", type=float, default=30.0, help="process noise (m); 0 for a static arc")
    parser.add_argument("--mask", type=float, default=None)
    parser.add_argument("--ratio", type=float, default=None)
    parser.add_argument("--troposphere", action="store_true",
                        help="take the troposphere off each receiver at its own position (apply_troposphere=True)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--table", help="write every run's fault and counts to this file, one run a line")
    args = parser.parse_args()
    settings = dict(code_m=args.code, phase_m=args.phase, noise_m=args.noise, mask_deg=args.mask, ratio=args.ratio,
                    apply_troposphere=args.troposphere)
    # A pair whose rows hold several windows (upc) is swept window by window
    # unless a window is named: an arc cannot run over the hours between.
    named = args.first != 0 or args.stop is not None
    spans = [(args.first, args.stop)] if named else rtk_rows.windows(args.pair)
    windows = [(first, stop, args.step) for first, stop in spans]
    tasks = []
    for window in windows:
        epochs = rtk_rows.rows(args.pair)[slice(*window)]
        tasks.append((args.pair, window, "clean", 0, "", settings))
        for kind in args.faults.split(","):
            at = range(FIRST.get(kind, 0), len(epochs), args.every) if args.at is None else [args.at]
            for k in at:
                tasks += [(args.pair, window, kind, k, sat, settings) for sat in sorted(epochs[k]["base"])]
    with Pool(args.jobs) as pool:
        results = pool.map(run, tasks, chunksize=4)
    for window in windows:
        mine = [r for t, r in zip(tasks, results) if t[1] == window]
        clean, faulted = mine[0], mine[1:]
        wrong = [r for r in faulted if r[4]]
        print(f"{args.pair} window {window} {settings}: clean {clean[3]} right {clean[4]} wrong, {clean[5]:.2f} s; "
              f"{len(faulted)} faulted runs: {len(wrong)} with wrong fixes, "
              f"mean {sum(r[3] for r in faulted) / max(len(faulted), 1):.1f} right, "
              f"slowest {max((r[5] for r in faulted), default=0.0):.2f} s")
        for kind, k, sat, right, bad, seconds in wrong:
            print(f"  {kind} {sat} at {k}: {right} right, {bad} wrong")
    if args.table:
        # Two tables of the same sweep compare run by run.
        with open(args.table, "w") as out:
            for task, (kind, k, sat, right, bad, _) in zip(tasks, results):
                out.write(f"{task[1][0]}\t{kind}\t{k}\t{sat}\t{right}\t{bad}\n")

if __name__ == "__main__":
    main()
