#!/usr/bin/env python3
"""Every field of every answer of the dual-frequency calls, as hexadecimal
floats, so that two builds can be shown to answer bit for bit alike; and
the one call's time on each session, two builds side by side.

`digest` runs `solve_wide_lane_fixed_rinex_rtk_baseline` and the chain in
steps (`build_dual_frequency_rinex_rtk_arc`, `fix_wide_lane_rtk_arc`,
`prepare_ionosphere_free_rtk_arc`, `solve_static_rtk_arc`, as
rtk_session_compare.py's chain-l1l2 runs it) on every static dual-frequency
session of rtk_session_compare.py, and the one call on the faulted runs of
the SEPT minute's sweep (rtk_sweep.py --pair sept078 --solver wide-lane
--faults flag,slip,half,flag+slip --every 1, bands 1 and 2). Each line is
one run: its name and the SHA-256 of the walk over every public field of
its result (floats by float.hex, a refusal by its message). The
simulated sessions' files are made once into --inputs, so both builds read
the same bytes whichever library made them.

`time` runs the one call on each session in two worker processes, one per
stage, alternating, and prints the best of --repeat runs of each and their
ratio.

    PYTHONPATH=$BEFORE/build/dev/stage python3 scripts/rtk_dual_digest.py digest --out before.txt
    PYTHONPATH=build/dev/stage python3 scripts/rtk_dual_digest.py digest --out after.txt
    python3 scripts/rtk_dual_digest.py time --stage $BEFORE/build/dev/stage --stage build/dev/stage

($BEFORE: a worktree of the commit before, built.)
"""

import argparse
import functools
import hashlib
import json
import multiprocessing
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
INPUTS = pathlib.Path(tempfile.gettempdir()) / "rtk-dual-digest-inputs"


def dual_sessions():
    import rtk_session_compare as sessions
    return [name for name, spec in sessions.SESSIONS.items()
            if spec["dual"] and not spec["moving"] and spec["kind"] in ("rinex", "sim")]


def session_texts(name, folder):
    """(base text, rover text, nav text, base m) of a session, kept in
    `folder` once made so both builds read the same bytes."""
    import rtk_session_compare as sessions
    here = folder / name
    if not (here / "base.json").exists():
        base_text, rover_text, nav_text, base_m, _ = sessions.inputs(name)
        here.mkdir(parents=True, exist_ok=True)
        for tag, content in (("base.obs", base_text), ("rover.obs", rover_text), ("nav.nav", nav_text)):
            (here / tag).write_text(content, encoding="latin-1")
        (here / "base.json").write_text(json.dumps(list(base_m)))
    return ((here / "base.obs").read_text(encoding="latin-1"), (here / "rover.obs").read_text(encoding="latin-1"),
            (here / "nav.nav").read_text(encoding="latin-1"), tuple(json.loads((here / "base.json").read_text())))


def walk(value, out, seen, depth=0):
    """Every public field of `value`, floats as hexadecimal, into `out`."""
    if depth > 40:
        raise RuntimeError("too deep")
    if isinstance(value, bool) or value is None or isinstance(value, (int, str, bytes)):
        out.append(repr(value))
    elif isinstance(value, float):
        out.append(value.hex())
    elif isinstance(value, (list, tuple)):
        out.append(f"[{len(value)}")
        for v in value:
            walk(v, out, seen, depth + 1)
        out.append("]")
    elif isinstance(value, dict):
        out.append(f"{{{len(value)}")
        for k, v in value.items():
            walk(k, out, seen, depth + 1)
            walk(v, out, seen, depth + 1)
        out.append("}")
    elif hasattr(value, "tolist"):
        walk(value.tolist(), out, seen, depth + 1)
    elif hasattr(type(value), "__int__"):
        # The bound enumerations: their name and value, not their class's members.
        out.append(f"{value!r}={int(value)}")
    else:
        key = id(value)
        if key in seen:
            out.append("<again>")
            return
        seen.add(key)
        out.append(f"<{type(value).__name__}")
        for name in sorted(dir(value)):
            if name.startswith("_"):
                continue
            try:
                field = getattr(value, name)
            except Exception as error:  # noqa: BLE001 - a field that refuses is part of the answer
                out.append(f"{name}!{type(error).__name__}:{error}")
                continue
            if callable(field) and not hasattr(type(field), "__members__"):
                continue
            out.append(name)
            walk(field, out, seen, depth + 1)
        out.append(">")
        seen.discard(key)


def digest_of(thunk):
    out = []
    try:
        walk(thunk(), out, set())
    except Exception as error:  # noqa: BLE001 - a refusal is one of the answers
        out = [f"refused:{type(error).__name__}:{error}"]
    text = "\n".join(out)
    return hashlib.sha256(text.encode()).hexdigest(), len(out)


def one_call(vd, nav, base, rover, base_m):
    return vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m,
                                                       arc_options=vd.RtkRinexDualArcOptions())


def chain(vd, nav, base, rover, base_m, near):
    """The chain in steps as the session compare's chain-l1l2 runs it (at
    its default mask, 15 degrees), every stage's answer kept."""
    import rtk_session_compare as sessions
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions())
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base_m, vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True),
        cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(
        base_m, apply_troposphere=True, combination="narrow_lane" if near else "ionosphere_free"))
    factor = free.noise_factor
    code_sigma_m = 0.003 * free.code_noise_over_phase if near else 0.3 * factor
    cfg = sessions.arc_config(vd, base_m, free.wavelengths_m, free.offsets_m, 15.0, 0.0,
                              vd.RtkMeasurementModel(code_sigma_m, 0.003 * factor, stochastic="rtklib"))
    solved = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    return [wide, free, solved]


@functools.cache
def sweep_session(folder):
    """(nav, base, rover text, base m) of the SEPT minute, parsed once a process."""
    from veldrian import _veldrian as vd
    base_text, rover_text, nav_text, base_m = session_texts("sept078", pathlib.Path(folder))
    return vd.parse_rinex_nav(nav_text), vd.parse_rinex_obs(base_text), rover_text, base_m


def sweep_run(task):
    """One faulted run of the SEPT minute's dual-call sweep."""
    from veldrian import _veldrian as vd
    import rtk_sweep
    folder, band, kind, k, sat = task
    nav, base, rover_text, base_m = sweep_session(folder)
    text = rtk_sweep.faulted_rinex(rover_text, band, **rtk_sweep.FAULTS[kind](k, sat))
    start = time.perf_counter()
    h, n = digest_of(lambda: one_call(vd, nav, base, vd.parse_rinex_obs(text), base_m))
    return f"sweep/{band}/{kind}/{k}/{sat}", h, n, time.perf_counter() - start


def digest_main(args):
    from veldrian import _veldrian as vd
    import rtk_session_compare as sessions
    import rtk_sweep
    folder = pathlib.Path(args.inputs)
    lines = []

    def emit(name, thunk):
        start = time.perf_counter()
        h, n = digest_of(thunk)
        lines.append(f"{name}\t{h}\t{n}")
        print(f"{name}\t{h}\t{n}\t{time.perf_counter() - start:.2f} s", file=sys.stderr, flush=True)

    for name in dual_sessions():
        if args.sessions and name not in args.sessions.split(","):
            continue
        base_text, rover_text, nav_text, base_m = session_texts(name, folder)
        nav, base, rover = vd.parse_rinex_nav(nav_text), vd.parse_rinex_obs(base_text), vd.parse_rinex_obs(rover_text)
        emit(f"{name}/one-call", lambda: one_call(vd, nav, base, rover, base_m))
        near = sessions.approx_distance_m(base_text, rover_text) < 10000.0
        emit(f"{name}/chain", lambda: chain(vd, nav, base, rover, base_m, near))
    if not args.no_sweep:
        tasks = []
        for band in (1, 2):
            # rtk_sweep reads the session itself: the same fixture files.
            faultable = rtk_sweep.rinex_faultable(vd, "sept078", band)
            for kind in ("flag", "slip", "half", "flag+slip"):
                for k in range(rtk_sweep.FIRST.get(kind, 0), len(faultable)):
                    tasks += [(str(folder), band, kind, k, sat) for sat in faultable[k]]
        with multiprocessing.Pool(args.jobs) as pool:
            for name, h, n, seconds in pool.imap(sweep_run, tasks, chunksize=4):
                lines.append(f"{name}\t{h}\t{n}")
                print(f"{name}\t{h}\t{n}\t{seconds:.2f} s", file=sys.stderr, flush=True)
    pathlib.Path(args.out).write_text("\n".join(lines) + "\n")


def worker_main(args):
    """Reads session names from stdin, answers each with its one call's time, s."""
    from veldrian import _veldrian as vd
    folder = pathlib.Path(args.inputs)
    parsed = {}
    for line in sys.stdin:
        name = line.strip()
        if name not in parsed:
            base_text, rover_text, nav_text, base_m = session_texts(name, folder)
            parsed[name] = (vd.parse_rinex_nav(nav_text), vd.parse_rinex_obs(base_text),
                            vd.parse_rinex_obs(rover_text), base_m)
        start = time.perf_counter()
        one_call(vd, *parsed[name])
        print(f"{time.perf_counter() - start:.6f}", flush=True)


def time_main(args):
    workers = []
    for stage in args.stage:
        env = dict(os.environ, PYTHONPATH=str(pathlib.Path(stage).resolve()))
        workers.append(subprocess.Popen([sys.executable, __file__, "worker", "--inputs", args.inputs], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
    names = args.sessions.split(",") if args.sessions else dual_sessions()
    print("session\t" + "\t".join(f"best_s[{i}]" for i in range(len(workers))) + "\tratio")
    for name in names:
        best = [float("inf")] * len(workers)
        for _ in range(args.repeat):
            for i, w in enumerate(workers):
                w.stdin.write(name + "\n")
                w.stdin.flush()
                best[i] = min(best[i], float(w.stdout.readline()))
        print(f"{name}\t" + "\t".join(f"{b:.4f}" for b in best) + f"\t{best[-1] / best[0]:.3f}", flush=True)
    for w in workers:
        w.stdin.close()
        w.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    d = sub.add_parser("digest")
    d.add_argument("--out", required=True)
    d.add_argument("--sessions", default="", help="comma-separated; every dual session by default")
    d.add_argument("--no-sweep", action="store_true", help="leave out the SEPT minute's faulted runs")
    d.add_argument("--jobs", type=int, default=4, help="processes for the faulted runs")
    t = sub.add_parser("time")
    t.add_argument("--stage", action="append", required=True, help="a build's stage; the first is the baseline")
    t.add_argument("--sessions", default="")
    t.add_argument("--repeat", type=int, default=5)
    sub.add_parser("worker")
    for p in (d, t, sub.choices["worker"]):
        p.add_argument("--inputs", default=str(INPUTS), help="where the sessions' files are kept")
    args = parser.parse_args()
    {"digest": digest_main, "time": time_main, "worker": worker_main}[args.mode](args)


if __name__ == "__main__":
    main()
