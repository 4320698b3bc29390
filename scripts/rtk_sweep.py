#!/usr/bin/env python3
"""One loss-of-lock flag, one slip or one false rover code on every satellite
at every epoch of a fixture pair's RTK rows, each a whole run of one solver:
`solve_rtk_arc` (--solver arc: how many epochs each run fixes right and
wrong, more than 10 cm from the truth), `solve_static_rtk_arc` (static) or
`solve_rtk_fixed` (fixed), whose one answer per run is fixed right, fixed
wrong, float or refused; each against the clean run. The one calls from
RINEX (--solver wide-lane: `solve_wide_lane_fixed_rinex_rtk_baseline`;
one-call: `solve_static_rinex_rtk_baseline`) take the same faults written
into the rover's RINEX text of a session of rtk_session_compare.py, on the
phase (and code) of one band (--band), and answer as the static solvers do.
Sweeps, not random grids: a fault that fixes wrong anywhere shows.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair gsi --noise 30
    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair gsi --solver static --length 60
    PYTHONPATH=build/dev/stage python3 scripts/rtk_sweep.py --pair nagoya --solver wide-lane --band 2 --every 10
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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import rtk_session_compare as sessions  # noqa: E402

FAULTS = {
    "flag": lambda k, sat: dict(flags=((k, sat),)),
    "slip": lambda k, sat: dict(slips=((k, sat, 1),)),
    "slip-3": lambda k, sat: dict(slips=((k, sat, -3),)),
    "half": lambda k, sat: dict(slips=((k, sat, 0.5),)),
    # A loss of lock as receivers report one: flagged, and the phase a
    # cycle off from then on.
    "flag+slip": lambda k, sat: dict(flags=((k, sat),), slips=((k, sat, 1),)),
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
FIRST = {"flag": 1, "slip": 1, "slip-3": 1, "half": 1, "flag+slip": 1}


# A fix lies this far from the truth at most to be right.
LIMIT_M = 0.10
# The 51 km GARR -> MATA windows, named as the session compare names them,
# read from RINEX by the rows module; a fix within 0.2 m of the truth is
# right there, as the session compare counts it.
LONG_PAIRS = {f"garr-{w}": f"garr{w}" for w in ("0448", "0900", "1300", "1600")}
LONG_LIMIT_M = 0.2
ROW_PAIRS = ("gsi", "1hz", "glw", "m8p", "nagoya", "upc", *LONG_PAIRS)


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


RINEX_SOLVERS = ("wide-lane", "one-call")


def _header_types(lines):
    """(version, {system letter: observation types}, index of the first body
    line) of a RINEX observation text; a version 2 file's list under "G"."""
    version, types, system = None, {}, "G"
    for i, line in enumerate(lines):
        label = line[60:].strip()
        if label == "RINEX VERSION / TYPE":
            version = int(float(line[:9]))
        elif label == "# / TYPES OF OBSERV":
            types.setdefault("G", []).extend(t for j in range(9) if (t := line[10 + 6 * j:12 + 6 * j].strip()))
        elif label == "SYS / # / OBS TYPES":
            system = line[0] if line[0] != " " else system
            types.setdefault(system, []).extend(t for j in range(13) if (t := line[7 + 4 * j:10 + 4 * j].strip()))
        elif label == "END OF HEADER":
            return version, types, i + 1
    raise ValueError("no END OF HEADER")


def rinex_epochs(text):
    """The observation epochs (event flag 0 or 1) of a RINEX text in order:
    for each, {satellite: (first line index, fields per line)} where a
    satellite's observations start; with the version and types."""
    lines = text.splitlines(keepends=True)
    version, types, i = _header_types(lines)
    epochs = []
    while i < len(lines):
        line = lines[i]
        if version >= 3:
            if not line.startswith(">"):
                i += 1
                continue
            flag, count = int(line[31] if line[31:32].strip() else 0), int(line[32:35])
            i += 1
            if flag > 1:
                i += count
                continue
            epochs.append({lines[i + j][:3].replace(" ", "0"): (i + j, None) for j in range(count)})
            i += count
            continue
        if len(line) < 32 or not line[28:29].strip().isdigit():
            i += 1
            continue
        flag, count = int(line[28]), int(line[29:32])
        if flag > 1:
            i += 1 + count
            continue
        sats, head = [], i
        while len(sats) < count:
            row = lines[head][32:68].rstrip("\r\n")
            sats += [row[3 * j:3 * j + 3] for j in range(min(12, count - len(sats)))]
            head += 1
        per = -(-len(types["G"]) // 5)
        epoch = {}
        for n, sat in enumerate(sats):
            sat = ("G" + sat[1:]).replace(" ", "0") if sat[0] == " " else sat.replace(" ", "0")
            epoch[sat] = (head + n * per, 5)
        epochs.append(epoch)
        i = head + count * per
    return version, types, lines, epochs


def _band_columns(types, system, band):
    """Indices of the system's phase and code types on carrier band `band`."""
    names = types.get(system, [])
    phase = [j for j, t in enumerate(names) if t.startswith(f"L{band}")]
    code = [j for j, t in enumerate(names) if t[:2] in (f"C{band}", f"P{band}")]
    return phase, code


def faulted_rinex(text, band, flags=(), slips=(), codes=()):
    """The RINEX text with the faults on the carrier `band` of each named
    satellite, epochs counted over the text's observation epochs: a
    loss-of-lock flag (LLI bit 0) on its phases at epoch k, a slip (cycles)
    on its phases from epoch k on, a code error (m) on its codes at epoch k.
    Absent observations stay absent."""
    version, types, lines, epochs = rinex_epochs(text)

    def edit(line_index, per_line, offset, column, change):
        row = per_line and column // per_line
        at = line_index + (row or 0)
        line = lines[at]
        body, end = line.rstrip("\r\n"), line[len(line.rstrip("\r\n")):]
        start = offset + 16 * (column % per_line if per_line else column)
        body = body.ljust(start + 16)
        field = body[start:start + 16]
        if not field[:14].strip():
            return
        lines[at] = body[:start] + change(field) + body[start + 16:]
        lines[at] = lines[at].rstrip() + end

    for k, epoch in enumerate(epochs):
        for sat, (first, per_line) in epoch.items():
            phase, code = _band_columns(types, sat[0] if version >= 3 else "G", band)
            offset = 3 if version >= 3 else 0
            cycles = sum(c for at, s, c in slips if s == sat and k >= at)
            metres = sum(m for at, s, m in codes if s == sat and k == at)
            flagged = (k, sat) in flags
            for j in phase:
                if cycles:
                    edit(first, per_line, offset, j,
                         lambda f: f"{float(f[:14]) + cycles:14.3f}" + f[14:])
                if flagged:
                    edit(first, per_line, offset, j,
                         lambda f: f[:14] + str(int(f[14] if f[14].strip() else 0) | 1) + f[15])
            for j in code:
                if metres:
                    edit(first, per_line, offset, j, lambda f: f"{float(f[:14]) + metres:14.3f}" + f[14:])
    return "".join(lines)


_session_cache = {}


def session_inputs(vd, name):
    """(parsed nav, parsed base, rover text, base m, truth) of a session of
    the session compare, read once per process."""
    if name not in _session_cache:
        if sessions.SESSIONS[name]["kind"] == "sim":
            sessions.simulate(name)
        base_text, rover_text, nav_text, base_m, truth = sessions.inputs(name)
        _session_cache[name] = (vd.parse_rinex_nav(nav_text), vd.parse_rinex_obs(base_text), rover_text, base_m,
                                truth)
    return _session_cache[name]


def rinex_faultable(vd, name, band):
    """Per observation epoch of the session's rover text, the GPS satellites
    the base also saw then whose phase on `band` the rover holds."""
    _, base, rover_text, _, _ = session_inputs(vd, name)
    version, types, lines, epochs = rinex_epochs(rover_text)
    base_at = {str(e.epoch)[:19]: set(e.satellites) for e in base.epochs if e.flag in (0, 1)}
    rover = [e for e in vd.parse_rinex_obs(rover_text).epochs if e.flag in (0, 1)]
    assert len(rover) == len(epochs), (len(rover), len(epochs))
    out = []
    for parsed, epoch in zip(rover, epochs):
        seen = base_at.get(str(parsed.epoch)[:19], set())
        phase, _ = _band_columns(types, "G", band)
        out.append(sorted(s for s in epoch if s.startswith("G") and s in seen
                          and any(parsed.sats[s][j].value is not None for j in phase if j < len(parsed.sats[s]))))
    return out


def rinex_answer(vd, name, solver, fault, settings):
    """("fixed"|"float", metres off) or ("refused", message) of one call on
    the session with the faults in its rover's text."""
    nav, base, rover_text, base_m, truth = session_inputs(vd, name)
    try:
        rover = vd.parse_rinex_obs(faulted_rinex(rover_text, settings["band"], **fault) if fault else rover_text)
        if solver == "wide-lane":
            s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m,
                                                            arc_options=vd.RtkRinexDualArcOptions())
            fixed = s.integer_status == vd.IntegerStatus.FIXED
            baseline = s.fixed_baseline_m if fixed else s.float_baseline_m
        else:
            preprocessing = vd.RtkArcPreprocessing(cycle_slip=settings["cycle_slip"],
                                                   elevation_mask_deg=settings["mask_deg"])
            s = vd.solve_static_rinex_rtk_baseline(nav, base, rover, base_m, arc_options=vd.RtkRinexArcOptions(),
                                                   preprocessing=preprocessing)
            fixed = s.fixed_solution.integer_status == vd.IntegerStatus.FIXED
            baseline = s.fixed_solution.fixed_baseline_m if fixed else s.float_solution.baseline_m
    except Exception as error:  # noqa: BLE001 - a refusal is one of the answers counted
        return "refused", str(error).splitlines()[0][:120]
    return ("fixed" if fixed else "float"), math.dist([b + x for b, x in zip(base_m, baseline)], truth(0.0))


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
    limit = settings.get("limit_m", LIMIT_M)
    start = time.perf_counter()
    if solver in RINEX_SOLVERS:
        status, detail = rinex_answer(vd, pair, solver, fault, settings)
    else:
        settings = {name: value for name, value in settings.items() if name != "limit_m"}
        if solver == "arc":
            solved = rtk_rows.solve(vd, pair, slice(*window), **fault, **settings)
            right, wrong = rtk_rows.fixes(pair, slice(*window), solved, limit)
            return kind, k, sat, len(right), len(wrong), time.perf_counter() - start
        status, detail = static_answer(vd, pair, window, solver, fault, settings)
    if status == "fixed":
        status = "right" if detail <= limit else "wrong"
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


def rinex_main(args):
    """The one calls on a session's RINEX files, each at its defaults but
    for the mask and cycle-slip policy of the single-frequency call (the
    dual-frequency one takes neither), the troposphere taken off as both
    calls do by default."""
    from veldrian import _veldrian as vd
    spec = sessions.SESSIONS.get(args.pair)
    if spec is None or spec["kind"] == "rows" or spec["moving"]:
        sys.exit(f"{args.pair}: no static RINEX session of rtk_session_compare.py")
    if args.solver == "wide-lane" and not spec["dual"]:
        sys.exit(f"{args.pair}: no L2 for the dual-frequency call")
    if args.solver == "wide-lane" and args.mask is not None:
        sys.exit("the dual-frequency call takes no mask")
    settings = dict(band=args.band, limit_m=spec["limit"], mask_deg=args.mask,
                    cycle_slip=None if args.cycle_slip == "none" else args.cycle_slip)
    faultable = rinex_faultable(vd, args.pair, args.band)
    window = (0, len(faultable), 1)
    tasks = [(args.pair, window, "clean", 0, "", settings, args.solver)]
    for kind in args.faults.split(","):
        at = range(FIRST.get(kind, 0), len(faultable), args.every) if args.at is None else [args.at]
        for k in at:
            tasks += [(args.pair, window, kind, k, sat, settings, args.solver) for sat in faultable[k]]
    with Pool(args.jobs) as pool:
        results = pool.map(run, tasks, chunksize=4)
    static_summary(args, settings, window, results)
    if args.table:
        with open(args.table, "w") as out:
            for task, (kind, k, sat, status, detail, seconds) in zip(tasks, results):
                shown = f"{detail:.4f}" if isinstance(detail, float) else detail
                out.write(f"{args.band}\t{kind}\t{k}\t{sat}\t{status}\t{shown}\t{seconds:.2f}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pair", required=True,
                        help="rows: gsi, 1hz, glw, m8p, nagoya, upc and the 51 km garr-0448, garr-0900, garr-1300, "
                             "garr-1600; for the one calls a static session of "
                             "rtk_session_compare.py (gsi, nagoya, sept078, sim-10km-3h, garr-1300, ...)")
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--stop", type=int, default=None)
    parser.add_argument("--step", type=int, default=1, help="thin the arc to every n-th epoch")
    parser.add_argument("--every", type=int, default=1, help="put a fault at every n-th epoch")
    parser.add_argument("--at", type=int, default=None, help="put the faults at this epoch of the window only")
    parser.add_argument("--solver", default="arc", choices=["arc", "static", "fixed", *RINEX_SOLVERS],
                        help="solve_rtk_arc, solve_static_rtk_arc, solve_rtk_fixed, or from RINEX "
                             "solve_wide_lane_fixed_rinex_rtk_baseline or solve_static_rinex_rtk_baseline")
    parser.add_argument("--band", type=int, default=1, choices=[1, 2],
                        help="the one calls: the carrier band whose phase (and code) takes the faults")
    parser.add_argument("--cycle-slip", default="split_arc",
                        help="one-call: the preprocessing's cycle-slip policy, or none to leave the flags unread")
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
    if args.solver in RINEX_SOLVERS:
        rinex_main(args)
        return
    if args.pair not in ROW_PAIRS:
        parser.error(f"no rows of pair {args.pair}")
    pair = LONG_PAIRS.get(args.pair, args.pair)
    settings = dict(code_m=args.code, phase_m=args.phase, noise_m=args.noise, mask_deg=args.mask, ratio=args.ratio,
                    apply_troposphere=args.troposphere, limit_m=LONG_LIMIT_M if pair != args.pair else LIMIT_M)
    if args.solver == "static":
        # A static arc, as the session compare runs it: no process noise.
        settings["noise_m"] = 0.0
    # A pair whose rows hold several windows (upc) is swept window by window
    # unless a window is named: an arc cannot run over the hours between.
    named = args.first != 0 or args.stop is not None
    spans = [(args.first, args.stop)] if named else rtk_rows.windows(pair)
    if args.solver != "arc" and args.pair == "1hz" and not named:
        # The 1 Hz rover drives between two stops: the static solvers answer
        # for the stretches it stands still over (truth within 2 cm), the
        # second up to the table's jump at 355.
        spans = [(0, 35), (311, 355)]
    windows = [(first, stop, args.step) for first, stop in spans]
    if args.length is not None:
        windows = [(first, min(stop if stop is not None else len(rtk_rows.rows(pair)),
                               first + args.length * step), step) for first, stop, step in windows]
    tasks = []
    for window in windows:
        epochs = rtk_rows.rows(pair)[slice(*window)]
        tasks.append((pair, window, "clean", 0, "", settings, args.solver))
        for kind in args.faults.split(","):
            at = range(FIRST.get(kind, 0), len(epochs), args.every) if args.at is None else [args.at]
            for k in at:
                tasks += [(pair, window, kind, k, sat, settings, args.solver) for sat in sorted(epochs[k]["base"])]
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
