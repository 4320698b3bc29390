#!/usr/bin/env python3
"""One loss-of-lock flag, one slip or one false rover code on every satellite
at every epoch of a fixture pair's RTK rows, each a whole run of one solver:
`solve_rtk_arc` (--solver arc: how many epochs each run fixes right and
wrong, more than 10 cm from the truth), `solve_static_rtk_arc` (static) or
`solve_rtk_fixed` (fixed), whose one answer per run is fixed right, fixed
wrong, float or refused; each against the clean run. Sweeps, not random
grids: a fault that fixes wrong anywhere shows.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair gsi --noise 30
    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair gsi --solver static --length 60
"""

import argparse
import copy
import math
import pathlib
import sys
import time
from multiprocessing import Pool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import rtk_rows  # noqa: E402
import simulated_sessions  # noqa: E402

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


# A static answer lies this far from the truth at most to be right.
LIMIT_M = 0.10


def faulted_rows(pair, window, flags=(), slips=(), codes=()):
    """`rows(pair)[window]` with the faults on the rover's side as
    `rtk_rows.arc` puts them: a flag at epoch k, a slip (cycles) from epoch k
    on, a code error (m) at epoch k."""
    out = copy.deepcopy(rtk_rows.rows(pair)[slice(*window)])
    for k, epoch in enumerate(out):
        for sat, side in epoch["rover"].items():
            side[1] += rtk_rows.L1_M * sum(c for at, s, c in slips if s == sat and k >= at)
            side[0] += sum(m for at, s, m in codes if s == sat and k == at)
            if (k, sat) in flags:
                side[2] = (side[2] or 0) | 1
    return out


def static_answer(vd, pair, window, solver, fault, settings):
    """("fixed", metres off), ("float", metres off) or ("refused", message)
    of one static run over the window."""
    epochs = rtk_rows.rows(pair)[slice(*window)]
    ratio = settings["ratio"]
    fixed_options = vd.RtkFixedOptions(ratio_threshold=ratio) if ratio is not None else None
    try:
        if solver == "static":
            arc, wavelengths, offsets = rtk_rows.arc(vd, pair, slice(*window), **fault)
            cfg = rtk_rows.config(vd, rtk_rows.base(pair), wavelengths, offsets, **settings)
            s = vd.solve_static_rtk_arc(arc, vd.RtkStaticArcConfig(cfg, fixed_options=fixed_options))
            fixed, baseline = s.fixed_solution.integer_status == vd.IntegerStatus.FIXED, (
                s.fixed_solution.fixed_baseline_m if s.fixed_solution.integer_status == vd.IntegerStatus.FIXED
                else s.float_solution.baseline_m)
        else:
            # As the session compare builds the batch's input, from rows that
            # carry the faults; no mask named is the arc's own: none.
            model = vd.RtkMeasurementModel(settings["code_m"], settings["phase_m"])
            cfg = simulated_sessions.scheduled_fixed_config(
                vd, faulted_rows(pair, window, **fault), rtk_rows.base(pair), model, settings["mask_deg"] or 0.0,
                fixed_options=fixed_options, apply_troposphere=settings["apply_troposphere"])
            s = vd.solve_rtk_fixed(cfg)
            fixed = s.integer_status == vd.IntegerStatus.FIXED
            baseline = s.fixed_baseline_m if fixed else s.float_baseline_m
    except Exception as error:  # noqa: BLE001 - a refusal is one of the answers counted
        return "refused", str(error).splitlines()[0][:120]
    # A static window's truth is its first epoch's (the windows swept on a
    # moving rover are the ones it stands still over).
    off = math.dist([b + x for b, x in zip(rtk_rows.base(pair), baseline)], rtk_rows.truth(pair)(epochs[0]["t"]))
    return ("fixed" if fixed else "float"), off


def run(task):
    pair, window, kind, k, sat, settings, solver = task
    from veldrian import _veldrian as vd
    fault = FAULTS[kind](k, sat) if kind != "clean" else {}
    start = time.perf_counter()
    if solver == "arc":
        solved = rtk_rows.solve(vd, pair, slice(*window), **fault, **settings)
        right, wrong = rtk_rows.fixes(pair, slice(*window), solved)
        return kind, k, sat, len(right), len(wrong), time.perf_counter() - start
    status, detail = static_answer(vd, pair, window, solver, fault, settings)
    if status == "fixed":
        status = "right" if detail <= LIMIT_M else "wrong"
    return kind, k, sat, status, detail, time.perf_counter() - start


def static_summary(args, settings, window, mine, out=print):
    """Counts of one window's static answers, the clean run's beside."""
    clean, faulted = mine[0], mine[1:]
    counts = {status: sum(r[3] == status for r in faulted) for status in ("right", "wrong", "float", "refused")}
    detail = f"{clean[4]:.3f} m" if clean[3] != "refused" else clean[4]
    out(f"{args.pair} {args.solver} window {window} {settings}: clean {clean[3]} ({detail}), {clean[5]:.2f} s; "
        f"{len(faulted)} faulted runs: {counts['right']} fixed right, {counts['wrong']} fixed wrong, "
        f"{counts['float']} float, {counts['refused']} refused, slowest {max((r[5] for r in faulted), default=0.0):.2f} s")
    for kind, k, sat, status, off, _ in faulted:
        if status == "wrong":
            out(f"  {kind} {sat} at {k}: fixed {off:.3f} m off")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pair", required=True, choices=["gsi", "1hz", "glw", "m8p", "nagoya", "upc"])
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--stop", type=int, default=None)
    parser.add_argument("--step", type=int, default=1, help="thin the arc to every n-th epoch")
    parser.add_argument("--every", type=int, default=1, help="put a fault at every n-th epoch")
    parser.add_argument("--at", type=int, default=None, help="put the faults at this epoch of the window only")
    parser.add_argument("--solver", default="arc", choices=["arc", "static", "fixed"],
                        help="solve_rtk_arc, solve_static_rtk_arc or solve_rtk_fixed")
    parser.add_argument("--length", type=int, default=None,
                        help="sweep only the first LENGTH epochs of each window (after thinning)")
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
    if args.solver == "static":
        # A static arc, as the session compare runs it: no process noise.
        settings["noise_m"] = 0.0
    # A pair whose rows hold several windows (upc) is swept window by window
    # unless a window is named: an arc cannot run over the hours between.
    named = args.first != 0 or args.stop is not None
    spans = [(args.first, args.stop)] if named else rtk_rows.windows(args.pair)
    if args.solver != "arc" and args.pair == "1hz" and not named:
        # The 1 Hz rover drives between two stops: the static solvers answer
        # for the stretches it stands still over (truth within 2 cm), the
        # second up to the table's jump at 355.
        spans = [(0, 35), (311, 355)]
    windows = [(first, stop, args.step) for first, stop in spans]
    if args.length is not None:
        windows = [(first, min(stop if stop is not None else len(rtk_rows.rows(args.pair)),
                               first + args.length * step), step) for first, stop, step in windows]
    tasks = []
    for window in windows:
        epochs = rtk_rows.rows(args.pair)[slice(*window)]
        tasks.append((args.pair, window, "clean", 0, "", settings, args.solver))
        for kind in args.faults.split(","):
            at = range(FIRST.get(kind, 0), len(epochs), args.every) if args.at is None else [args.at]
            for k in at:
                tasks += [(args.pair, window, kind, k, sat, settings, args.solver) for sat in sorted(epochs[k]["base"])]
    with Pool(args.jobs) as pool:
        results = pool.map(run, tasks, chunksize=4)
    if args.solver != "arc":
        for window in windows:
            static_summary(args, settings, window, [r for t, r in zip(tasks, results) if t[1] == window])
        if args.table:
            with open(args.table, "w") as out:
                for task, (kind, k, sat, status, detail, _) in zip(tasks, results):
                    shown = f"{detail:.4f}" if isinstance(detail, float) else detail
                    out.write(f"{task[1][0]}\t{task[1][1]}\t{kind}\t{k}\t{sat}\t{status}\t{shown}\n")
        return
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
