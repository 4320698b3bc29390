#!/usr/bin/env python3
"""One rover code off on every satellite, reference included, at every epoch
of the fixture pairs (the 51 km pair's three windows and the short pairs),
each solved as `solve_moving_baseline` solves it within the whole run (the
epoch and the one after it, from the start the clean run gave that epoch):
how far the reported baselines lie from the truth and whether
`code_check_passed` vouched for them ("far": more than 10 m). Also the clean
runs (their checks, and their fixes right and wrong: within 0.2 m of the
truth on the 51 km pair, 0.1 m elsewhere) and five-satellite epochs made
from a short pair's epochs in two ways: its five highest satellites (a mask
rising until five are left), and its highest with every four others.
Run on a build without the check, every answer counts as vouched for.

    PYTHONPATH=build/dev/stage python3 scripts/moving_baseline_code_sweep.py --jobs 2
"""

import argparse
import collections
import itertools
import math
import pathlib
import sys
from multiprocessing import Pool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import rtk_rows  # noqa: E402

SHORT = ("gsi", "m8p", "glw", "nagoya", "1hz")
PAIRS = rtk_rows.GARR_MATA + SHORT
OFFSETS = (20.0, -20.0, 100.0, -100.0, 1000.0, -1000.0, 1e4, -1e4)
FAR_M = 10.0
_state = {}


def fix_limit_m(pair):
    return 0.2 if pair in rtk_rows.GARR_MATA else 0.1


def setup(mask, code, phase, stochastic):
    from veldrian import _veldrian as vd
    _state.update(vd=vd, mask=mask, model=vd.RtkMeasurementModel(code, phase, stochastic=stochastic))


def checked(solution):
    # Before the check existed nothing was said: every answer stood.
    return getattr(solution, "code_check_passed", True)


def usable(pair):
    """Indices of the rows with four satellites or more above the mask and a
    truth to judge them by."""
    return [k for k, epoch in enumerate(rtk_rows.rows(pair))
            if len(rtk_rows.above(pair, epoch, _state["mask"])) >= 4 and rtk_rows.truth(pair)(epoch["t"]) is not None]


def off_m(pair, epoch, solution):
    rover = [b + x for b, x in zip(rtk_rows.base(pair), solution.baseline_m)]
    return math.dist(rover, rtk_rows.truth(pair)(epoch["t"]))


def clean(pair):
    """The clean run: per usable row its solution and the start it had."""
    vd, mask = _state["vd"], _state["mask"]
    rows, keep = rtk_rows.rows(pair), usable(pair)
    solved = vd.solve_moving_baseline([rtk_rows.moving_epoch(vd, pair, rows[k], None, mask) for k in keep],
                                      _state["model"])
    starts, start = [], (0.0, 0.0, 0.0)
    for s in solved:
        starts.append(start)
        if checked(s):
            start = tuple(s.baseline_m)
    return keep, solved, starts


def clean_task(pair):
    _, solved, _ = _state.setdefault(("clean", pair), clean(pair))
    keep = usable(pair)
    rows = rtk_rows.rows(pair)
    out = []
    for k, s in zip(keep, solved):
        off = off_m(pair, rows[k], s)
        out.append((len(rtk_rows.above(pair, rows[k], _state["mask"])), checked(s), s.fixed, off <= fix_limit_m(pair),
                    off))
    return pair, out


def fault_task(task):
    pair, at = task
    vd, mask = _state["vd"], _state["mask"]
    keep, solved, starts = _state.setdefault(("clean", pair), clean(pair))
    rows = rtk_rows.rows(pair)
    k, after = keep[at], keep[at + 1] if at + 1 < len(keep) else None
    satellites = rtk_rows.above(pair, rows[k], mask)
    reference = rtk_rows.highest(pair, rows[k], satellites)
    following = [rtk_rows.moving_epoch(vd, pair, rows[after], None, mask)] if after is not None else []
    out = []
    for sat, size in itertools.product(satellites, OFFSETS):
        spoiled = rtk_rows.moving_epoch(vd, pair, rows[k], None, mask, {sat: size})
        try:
            got = vd.solve_moving_baseline([spoiled] + following, _state["model"], initial_baseline_m=starts[at])
        except vd.SolveError:
            out.append((len(satellites), sat == reference, sat, size, None))
            continue
        this = got[0]
        named = list(getattr(this, "code_outliers", []))
        record = (off_m(pair, rows[k], this), checked(this), this.fixed, named)
        nxt = (off_m(pair, rows[after], got[1]), checked(got[1])) if following else None
        out.append((len(satellites), sat == reference, sat, size, record + (nxt,)))
    return pair, out


def five_sets(pair, epoch, satellites, reference, made):
    """The five-satellite sets `made` from one row: "highest", its five
    highest satellites; "combinations", its highest and every four others."""
    if made == "highest":
        return [tuple(rtk_rows.highest_first(pair, epoch, satellites)[:5])] if len(satellites) >= 5 else []
    return [(reference,) + four for four in itertools.combinations([s for s in satellites if s != reference], 4)]


def five_task(task):
    """Five-satellite epochs made from one row (see `five_sets`), clean and
    (with `faults`) with each code off."""
    pair, at, made, faults = task
    vd, mask = _state["vd"], _state["mask"]
    keep, _, starts = _state.setdefault(("clean", pair), clean(pair))
    rows = rtk_rows.rows(pair)
    epoch = rows[keep[at]]
    satellites = rtk_rows.above(pair, epoch, mask)
    reference = rtk_rows.highest(pair, epoch, satellites)
    out = []
    for chosen in five_sets(pair, epoch, satellites, reference, made):
        cases = [(None, 0.0)] + (list(itertools.product(chosen, OFFSETS)) if faults else [])
        for sat, size in cases:
            errors = {sat: size} if sat else {}
            try:
                got = vd.solve_moving_baseline(
                    [rtk_rows.moving_epoch(vd, pair, epoch, reference, mask, errors, keep=chosen)], _state["model"],
                    initial_baseline_m=starts[at])[0]
            except vd.SolveError:
                out.append((sat, size, None))
                continue
            out.append((sat, size, (off_m(pair, epoch, got), checked(got))))
    return pair, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", default=",".join(PAIRS))
    parser.add_argument("--mask", type=float, default=15.0)
    parser.add_argument("--code", type=float, default=0.3)
    parser.add_argument("--phase", type=float, default=0.003)
    parser.add_argument("--stochastic", default="simple")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--skip", default="", help="comma-separated parts to leave out: faults, five, five-faults")
    args = parser.parse_args()
    pairs = args.pairs.split(",")
    skip = set(filter(None, args.skip.split(",")))
    setup(args.mask, args.code, args.phase, args.stochastic)
    print(f"mask {args.mask}, model ({args.code}, {args.phase}, {args.stochastic})")
    with Pool(args.jobs, initializer=setup, initargs=(args.mask, args.code, args.phase, args.stochastic)) as pool:
        # Clean runs.
        print("\nclean runs: epochs, checks passed (all / five satellites), fixes right / wrong")
        lengths = {}
        for pair, rows in pool.imap(clean_task, pairs):
            lengths[pair] = len(rows)
            five = [r for r in rows if r[0] == 5]
            right = sum(1 for r in rows if r[2] and r[3])
            wrong = sum(1 for r in rows if r[2] and not r[3])
            print(f"  {pair:9} {len(rows):4} epochs  passed {sum(r[1] for r in rows):4} "
                  f"({100.0 * sum(r[1] for r in rows) / max(1, len(rows)):5.1f} %)  five {len(five):3} passed "
                  f"{sum(r[1] for r in five):3}  fixed right {right:4} wrong {wrong:3}  "
                  f"worst float {max(r[4] for r in rows):8.2f} m")
        if "faults" not in skip:
            print(f"\none code off ({', '.join(f'{x:g}' for x in OFFSETS)} m) on every satellite of every epoch")
            tasks = [(pair, at) for pair in pairs for at in range(lengths[pair])]
            table = collections.defaultdict(collections.Counter)
            sizes = collections.defaultdict(collections.Counter)
            worst = collections.defaultdict(float)
            examples = collections.defaultdict(list)
            for pair, runs in pool.imap_unordered(fault_task, tasks, chunksize=4):
                for n, is_ref, sat, size, record in runs:
                    key = (pair, n)
                    c = table[key]
                    by_size = sizes[("five" if n == 5 else "six or more", size)]
                    c["runs"] += 1
                    by_size["runs"] += 1
                    if record is None:
                        c["error"] += 1
                        by_size["error"] += 1
                        continue
                    off, passed, fixed, named, nxt = record
                    c["named right"] += named == [sat]
                    c["named wrong"] += bool(named) and named != [sat]
                    c["check failed"] += not passed
                    by_size["named right"] += named == [sat]
                    by_size["named with another"] += sat in named and named != [sat]
                    by_size["named, not it"] += bool(named) and sat not in named
                    by_size["check failed"] += not passed
                    by_size["far, passed"] += passed and off > FAR_M
                    if passed and off > FAR_M:
                        c["far, passed"] += 1
                        if len(examples[key]) < 3:
                            examples[key].append(f"{sat}{' (ref)' if is_ref else ''} {size:g} m: {off:.1f} m")
                    if passed:
                        worst[key] = max(worst[key], off)
                    if nxt and nxt[1] and nxt[0] > FAR_M:
                        c["next far, passed"] += 1
            columns = ["runs", "named right", "named wrong", "check failed", "far, passed", "next far, passed",
                       "error"]
            print(f"  {'pair':9} {'sats':>4} " + " ".join(f"{c:>16}" for c in columns) + "  worst passed (m)")
            for key in sorted(table):
                print(f"  {key[0]:9} {key[1]:4} " + " ".join(f"{table[key][c]:16}" for c in columns) +
                      f"  {worst[key]:14.2f}")
                for line in examples[key]:
                    print(f"      {line}")
            print("\n  by size of the error, every pair")
            columns = ["runs", "named right", "named with another", "named, not it", "check failed", "far, passed",
                       "error"]
            print(f"  {'satellites':11} {'metres':>7} " + " ".join(f"{c:>18}" for c in columns))
            for key in sorted(sizes, key=lambda k: (k[0] != "five", abs(k[1]), k[1])):
                print(f"  {key[0]:11} {key[1]:7g} " + " ".join(f"{sizes[key][c]:18}" for c in columns))
        if "five" not in skip:
            faults = "five-faults" not in skip
            for made, label in (("highest", "the five highest"), ("combinations", "highest + every four others")):
                five_table(pool, pairs, lengths, made, label, faults)


def five_table(pool, pairs, lengths, made, label, faults):
    print(f"\nfive-satellite epochs made from the short pairs ({label})" + (", and each code off" if faults else ""))
    tasks = [(pair, at, made, faults) for pair in pairs if pair in SHORT for at in range(lengths[pair])]
    table = collections.defaultdict(collections.Counter)
    worst = collections.defaultdict(float)
    for pair, runs in pool.imap_unordered(five_task, tasks, chunksize=2):
        c = table[pair]
        for sat, size, record in runs:
            kind = "clean" if sat is None else "fault"
            c[f"{kind} runs"] += 1
            if record is None:
                c[f"{kind} error"] += 1
                continue
            off, passed = record
            c[f"{kind} passed"] += passed
            if kind == "fault" and passed:
                worst[pair] = max(worst[pair], off)
                c["fault far, passed"] += off > FAR_M
    columns = ["clean runs", "clean passed", "clean error", "fault runs", "fault passed", "fault far, passed",
               "fault error"]
    print(f"  {'pair':9} " + " ".join(f"{c:>17}" for c in columns) + "  worst passed (m)  clean pass %")
    table["all"] = sum(table.values(), collections.Counter())
    worst["all"] = max(worst.values(), default=0.0)
    for pair in sorted(table, key=lambda p: (p == "all", p)):
        c = table[pair]
        rate = 100.0 * c["clean passed"] / max(1, c["clean runs"] - c["clean error"])
        print(f"  {pair:9} " + " ".join(f"{c[k]:17}" for k in columns) + f"  {worst[pair]:16.2f}  {rate:11.1f}")


if __name__ == "__main__":
    main()
