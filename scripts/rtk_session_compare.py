#!/usr/bin/env python3
"""RTK over whole sessions beside rnx2rtkp: each fixture pair over its
whole length, the 51 km pair GARR -> MATA over its windows and over
sessions made by joining them (the header of the first file, the epochs of
all), and simulated sessions of 3 to 24 hours that no fixture holds
(tests/python/simulated_sessions.py: a static rover 10 km or 50 km from its
base, or a vehicle driving a circuit). For each session and solver: fixed
or not, the error of the fixed and of the float answer against the truth
(the kinematic runs: epochs fixed, how many of them wrong, the last float's
error), the reference changes, time and peak memory of the whole process,
each run in a process of its own under /usr/bin/time -v. Both sides take
the same elevation mask; the peer runs with continuous ambiguity
resolution, fix-and-hold off. A solver that does not apply to a session
(a moving rover for the static solvers, L1-only receivers for the
dual-frequency ones, rows without RINEX for the peer) is listed as n/a
with the reason. Our arcs pair base and rover epochs as a user's call
does, at the builders' default tolerance; the peer also pairs a rover
epoch with the last base epoch before it, so where the base logs fewer
epochs than the rover (M8P A: 256 in the 1,201 seconds of M8P B; GLW one
every 5 s) its kinematic counts are of more epochs than ours; its row
also counts, in brackets, its epochs at a base epoch's time (within the
builders' default tolerance), the epochs our arcs hold.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_session_compare.py [--mask 15] [--sessions garr-1300,gsi]
"""

import argparse
import bisect
import datetime
import functools
import gzip
import hashlib
import json
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(1, str(ROOT / "bench"))
import rtk_rows  # noqa: E402
from timing import rnx2rtkp_gps_options  # noqa: E402
from helpers import FIXTURES  # noqa: E402

OBS, NAV = FIXTURES / "rinex-obs", FIXTURES / "rinex-nav"
GARR = {"0448": "04:48-07:47", "0900": "09:00-10:29", "1300": "13:00-15:59", "1600": "16:00-23:59"}
SIM_CACHE = pathlib.Path(tempfile.gettempdir()) / "rtk-session-sim"


def fixture(pair, bases, rovers, nav, limit, moving=False, dual=True):
    """A pair of RINEX files: `pair` names its base and truth in rtk_rows;
    `moving` rovers have a truth per epoch; `dual` says both receivers
    track L2; a right fix lies within `limit` m of the truth."""
    return {"kind": "rinex", "pair": pair, "bases": bases, "rovers": rovers, "nav": nav, "limit": limit,
            "moving": moving, "dual": dual}


def simulated(hours, distance_m, speed_m_s=0.0):
    return {"kind": "sim", "hours": hours, "distance_m": distance_m, "speed_m_s": speed_m_s,
            "limit": 0.2 if distance_m > 20000.0 else 0.1, "moving": bool(speed_m_s), "dual": True}


SESSIONS = {f"garr-{w}": fixture("garr0448", [OBS / f"GARR0770_{w}.10o"], [OBS / f"MATA0770_{w}.10o"],
                                 NAV / "brdc0770.10n", 0.2) for w in GARR}
SESSIONS.update({
    f"garr-{'+'.join(ws)}": fixture("garr0448", [OBS / f"GARR0770_{w}.10o" for w in ws],
                                    [OBS / f"MATA0770_{w}.10o" for w in ws], NAV / "brdc0770.10n", 0.2)
    for ws in (("0448", "0900"), ("0900", "1300"), ("0448", "0900", "1300"), ("1300", "1600"),
               ("0448", "0900", "1300", "1600"))
})
SESSIONS.update({
    "gsi": fixture("gsi", [OBS / "30400920.05o"], [OBS / "07590920.05o"], NAV / "30400920.05n", 0.1),
    "nagoya": fixture("nagoya", [OBS / "nagoya_base_2024176.obs.gz"], [OBS / "nagoya_rover_2024176.obs.gz"],
                      NAV / "nagoya_base_2024176.nav.gz", 0.1),
    "m8p": fixture("m8p", [OBS / "m8pA1236.obs"], [OBS / "m8pB1237.obs"], NAV / "glw12770.18n", 0.1, dual=False),
    "glw": fixture("glw", [OBS / "glw12770.18o.gz"], [OBS / "m8pB1237.obs"], NAV / "glw12770.18n", 0.1, dual=False),
    "sept078": fixture("sept078", [OBS / "3034078M1.21O"], [OBS / "SEPT078M1.21O"], NAV / "SEPT078M.21P", 0.1),
    "sept": fixture("1hz", [OBS / "3034265G.21O"], [OBS / "SEPT265G.21O"], NAV / "SEPT2650.21P", 0.1, moving=True),
    # Rows only (the RINEX files of the pair are not among the fixtures):
    # the three windows of the hour as one arc with its two gaps.
    "upc": {"kind": "rows", "pair": "upc", "limit": 0.1, "moving": False, "dual": False},
})
SESSIONS.update({f"sim-10km-{h}h": simulated(h, 10000.0) for h in (3, 6, 12, 24)})
SESSIONS.update({f"sim-50km-{h}h": simulated(h, 50000.0) for h in (12, 24)})
SESSIONS.update({f"sim-car-{h}h": simulated(h, 10000.0, 20.0) for h in (12, 24)})
SOLVERS = ("static-l1", "oneshot-l1", "fixed-l1", "sequential-l1", "kinematic-l1", "static-l1l2", "chain-l1l2",
           "peer-static-l1", "peer-kinematic-l1", "peer-static-l1l2")
STATIC_ONLY = {"static-l1", "oneshot-l1", "fixed-l1", "sequential-l1", "static-l1l2", "chain-l1l2", "peer-static-l1",
               "peer-static-l1l2"}
RINEX_ONLY = {"oneshot-l1", "static-l1l2", "chain-l1l2"}


# The 2021-078 minute of 3034 -> SEPT: its base and truth, which the rows
# module does not hold.
SEPT078 = json.loads((FIXTURES / "rtk-rows" / "truth_sept078.json").read_text())


def pair_base(pair):
    return tuple(SEPT078["base_xyz"]) if pair == "sept078" else rtk_rows.base(pair)


def pair_truth(pair):
    return (lambda t: SEPT078["rover_xyz"]) if pair == "sept078" else rtk_rows.truth(pair)


def not_applying(name, solver):
    """Why `solver` does not apply to session `name`, or None."""
    spec = SESSIONS[name]
    if spec["moving"] and solver in STATIC_ONLY:
        return "moving rover"
    if not spec["dual"] and solver.endswith("l1l2"):
        return "no L2"
    if spec["kind"] == "rows" and (solver.startswith("peer-") or solver in RINEX_ONLY):
        return "rows only, no RINEX"
    return None


def text(path):
    data = path.read_bytes()
    return (gzip.decompress(data) if path.suffix == ".gz" else data).decode("latin-1")


def joined(paths):
    texts = [text(p) for p in paths]
    return texts[0] + "".join(t.split("END OF HEADER\n", 1)[1] for t in texts[1:])


@functools.cache
def simulator_digest():
    """What the simulated files are made by: the simulator's sources and the
    library that runs it. A cache keyed by the session's name alone served
    the files an older simulator had made, silently."""
    import simulated_sessions
    from veldrian import _veldrian as vd

    h = hashlib.sha256()
    for source in (simulated_sessions.__file__, rtk_rows.__file__, vd.__file__):
        h.update(pathlib.Path(source).read_bytes())
    return h.hexdigest()[:16]


def simulate(name):
    """The simulated session's files in the cache, made once."""
    import simulated_sessions
    from veldrian import _veldrian as vd

    spec, folder = SESSIONS[name], SIM_CACHE / f"{name}-{simulator_digest()}"
    if not (folder / "truth.json").exists():
        made = simulated_sessions.session(vd, spec["hours"], distance_m=spec["distance_m"],
                                          speed_m_s=spec["speed_m_s"])
        folder.mkdir(parents=True, exist_ok=True)
        for tag, content in (("base.obs", made.base_text), ("rover.obs", made.rover_text), ("nav.nav", made.nav_text)):
            (folder / tag).write_text(content, encoding="latin-1")
        (folder / "truth.json").write_text(json.dumps({"base": made.base_m, "truth": list(made.truth_by_t.items())}))
    return folder


def inputs(name):
    """(base text, rover text, nav text, base m, t -> truth) of a RINEX or simulated session."""
    spec = SESSIONS[name]
    if spec["kind"] == "sim":
        folder = simulate(name)
        stored = json.loads((folder / "truth.json").read_text())
        table = {t: p for t, p in stored["truth"]}
        still = stored["truth"][0][1]
        return ((folder / "base.obs").read_text(encoding="latin-1"), (folder / "rover.obs").read_text(encoding="latin-1"),
                (folder / "nav.nav").read_text(encoding="latin-1"), tuple(stored["base"]),
                (lambda t: table.get(round(t, 3))) if spec["moving"] else (lambda t: still))
    at = pair_truth(spec["pair"])
    return (joined(spec["bases"]), joined(spec["rovers"]), text(spec["nav"]), pair_base(spec["pair"]), at)


def approx_distance_m(base_text, rover_text):
    """The distance between the two files' APPROX POSITION XYZ, m (infinite without them)."""
    found = [re.search(r"^(.{60})APPROX POSITION XYZ", t, re.M) for t in (base_text, rover_text)]
    if not all(found):
        return math.inf
    return math.dist(*[[float(v) for v in f.group(1).split()] for f in found])


def off_m(base, baseline, truth):
    return math.dist([b + d for b, d in zip(base, baseline)], truth)


def sequential(vd, s, times, base_m, truth, limit):
    """Fixed epochs, the wrong ones, the last float's error of a sequential solution."""
    offs, last = [], None
    for e, t in zip(s.epochs, times):
        at = truth(t)
        if at is None:
            continue
        if e.integer_fixed:
            offs.append(off_m(base_m, e.reported_baseline_m, at))
        last = off_m(base_m, e.float_baseline_m, at)
    return {"epochs": len(s.epochs), "fixed_epochs": len(offs), "wrong": sum(d > limit for d in offs), "float_m": last,
            "changes": len(s.reference_changes)}


def three_sigma_m(float_solution):
    """Three times the 3-D sigma the float states for its baseline."""
    c = float_solution.baseline_covariance
    return 3.0 * math.sqrt(max(0.0, float(c[0][0] + c[1][1] + c[2][2])))


def static(vd, s, base_m, truth):
    fixed = s.fixed_solution
    return {"fixed": fixed.integer_status == vd.IntegerStatus.FIXED,
            "fixed_m": off_m(base_m, fixed.fixed_baseline_m, truth), "float_m": off_m(base_m, s.float_solution.baseline_m, truth),
            "float_3sigma_m": three_sigma_m(s.float_solution), "changes": len(s.reference_changes)}


def arc_config(vd, base_m, wavelengths, offsets, mask, noise, model=None, troposphere=True):
    model = model or vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    return vd.RtkArcConfig(base_m, model, wavelengths, offsets, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise),
                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask),
                           apply_troposphere=troposphere)


def ours(name, solver, mask):
    import simulated_sessions
    from veldrian import _veldrian as vd
    spec = SESSIONS[name]
    limit = spec["limit"]
    if spec["kind"] == "rows":
        # The rows module reads its pairs by name: the hour's windows joined.
        rtk_rows._cache["upc-joined"] = [r for r in rtk_rows.rows("upc") if r is not None]
        rows = rtk_rows.rows("upc-joined")
        base_m, truth = rtk_rows.base("upc"), rtk_rows.truth("upc")
        epochs, wavelengths, offsets = rtk_rows.arc(vd, "upc-joined")
        times = [r["t"] for r in rows]
    else:
        base_text, rover_text, nav_text, base_m, truth = inputs(name)
        nav, base, rover = vd.parse_rinex_nav(nav_text), vd.parse_rinex_obs(base_text), vd.parse_rinex_obs(rover_text)
    start = time.perf_counter()
    if solver in ("static-l1", "sequential-l1", "kinematic-l1") and spec["kind"] != "rows":
        arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
        epochs, wavelengths, offsets = arc.epochs, arc.wavelengths_m, arc.offsets_m
        times = [e.prediction_time_s for e in epochs]
    if solver == "static-l1":
        cfg = arc_config(vd, base_m, wavelengths, offsets, mask, 0.0)
        out = static(vd, vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(cfg)), base_m, truth(0.0))
    elif solver in ("sequential-l1", "kinematic-l1"):
        cfg = arc_config(vd, base_m, wavelengths, offsets, mask, 30.0 if solver == "kinematic-l1" else 0.0)
        out = sequential(vd, vd.solve_rtk_arc(epochs, cfg), times, base_m, truth, limit)
    elif solver == "oneshot-l1":
        out = static(vd, vd.solve_static_rinex_rtk_baseline(
            nav, base, rover, base_m, arc_options=vd.RtkRinexArcOptions(),
            preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask)), base_m, truth(0.0))
    elif solver == "fixed-l1":
        if spec["kind"] != "rows":
            from_rinex = spec["kind"] == "sim" or spec["pair"] in ("garr0448", "sept078")
            rows = simulated_sessions.rows(vd, nav, base, rover) if from_rinex else rtk_rows.rows(spec["pair"])
        cfg = simulated_sessions.scheduled_fixed_config(
            vd, rows, base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M), mask,
            apply_troposphere=True)
        s = vd.solve_rtk_fixed(cfg)
        out = {"fixed": s.integer_status == vd.IntegerStatus.FIXED, "fixed_m": off_m(base_m, s.fixed_baseline_m, truth(0.0)),
               "float_m": off_m(base_m, s.float_baseline_m, truth(0.0)),
               "changes": len(s.reference_changes)}
    elif solver == "static-l1l2":
        s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m,
                                                        arc_options=vd.RtkRinexDualArcOptions())
        out = {"fixed": s.integer_status == vd.IntegerStatus.FIXED, "fixed_m": off_m(base_m, s.fixed_baseline_m, truth(0.0)),
               "float_m": off_m(base_m, s.float_baseline_m, truth(0.0)), "float_3sigma_m": three_sigma_m(s.float_solution),
               "changes": len(s.solution.reference_changes)}
    else:  # chain-l1l2: the dual-frequency chain in steps, ending in the static batch
        dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions())
        # Real receivers hold one-epoch tracks (a phase back for one epoch
        # between losses of lock), which a strict wide lane refuses: the
        # chain leaves them out, and a slip starts a new ambiguity, as the
        # one call does.
        wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
            base_m, vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True),
            cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
        # Within 10 km (by the files' approximate positions) the narrow-lane
        # arc, as the one call forms it where the codes place the rover.
        near = approx_distance_m(base_text, rover_text) < 10000.0
        free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(
            base_m, apply_troposphere=True, combination="narrow_lane" if near else "ionosphere_free"))
        factor = free.noise_factor
        code_sigma_m = 0.003 * free.code_noise_over_phase if near else 0.3 * factor
        # Weighted by elevation, as the one call's default model is: at one
        # weight for every satellite the low ones' multipath bent the float
        # of sept078 and garr-0448+0900+1300 off the integers, and the batch
        # stayed float where the one call fixes.
        cfg = arc_config(vd, base_m, free.wavelengths_m, free.offsets_m, mask, 0.0,
                         vd.RtkMeasurementModel(code_sigma_m, 0.003 * factor, stochastic="rtklib"))
        out = static(vd, vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg)), base_m, truth(0.0))
        out["changes"] = f"{len(wide.reference_changes)}/{len(free.reference_changes)}/{out['changes']}"
    out["solve_s"] = time.perf_counter() - start
    print(json.dumps(out))


def gpst_j2000_s(week, second):
    """The peer's time of a solution (GPS week and second) in J2000 seconds."""
    return int(week) * 604800.0 + float(second) - (datetime.datetime(2000, 1, 1, 12) -
                                                   datetime.datetime(1980, 1, 6)).total_seconds()


EPOCH_TOLERANCE_S = 0.025  # the arc builders' default pairing tolerance


def epoch_times_j2000_s(obs_text):
    """The times of a RINEX observation text's epochs of observations (flag 0
    or 1), in seconds since 2000-01-01 12:00 of the file's own scale, sorted."""
    from veldrian import _veldrian as vd
    noon = datetime.datetime(2000, 1, 1, 12)
    times = []
    for epoch in vd.parse_rinex_obs(obs_text).epochs:
        t = epoch.epoch
        if epoch.flag in (0, 1):
            whole = datetime.datetime(t.year, t.month, t.day, t.hour, t.minute)
            times.append((whole - noon).total_seconds() + t.second)
    return sorted(times)


def at_base_epoch(t, base_times):
    i = bisect.bisect_left(base_times, t - EPOCH_TOLERANCE_S)
    return i < len(base_times) and base_times[i] <= t + EPOCH_TOLERANCE_S


def peer(name, solver, mask, folder):
    base_text, rover_text, nav_text, base_m, truth = inputs(name)
    limit = SESSIONS[name]["limit"]
    files = []
    for tag, content in (("rover.obs", rover_text), ("base.obs", base_text), ("nav.nav", nav_text)):
        path = pathlib.Path(folder) / tag
        path.write_text(content, encoding="latin-1")
        files.append(str(path))
    mode = "2" if "kinematic" in solver else "3"
    freq = "2" if solver.endswith("l1l2") else "1"
    out_path = pathlib.Path(folder) / "out.pos"
    # GPS alone, as our solvers read these pairs, in GPS week and seconds,
    # as the rows below read them.
    command = ["/usr/bin/time", "-v", "rnx2rtkp", "-k", rnx2rtkp_gps_options(folder), "-p", mode, "-f", freq, "-m", str(mask), "-e",
               "-r", *map(str, base_m), "-o", str(out_path), *files]
    done = subprocess.run(command, capture_output=True, text=True)
    rows = []
    for line in out_path.read_text().splitlines() if out_path.exists() else []:
        if line.startswith("%") or not line.strip():
            continue
        f = line.split()
        rows.append((gpst_j2000_s(f[0], f[1]), [float(v) for v in f[2:5]], int(f[5])))
    result = {"epochs": len(rows)}
    if rows and mode == "3":
        t, xyz, q = rows[-1]
        result.update(fixed=q == 1, fixed_m=math.dist(xyz, truth(t)) if q == 1 else None,
                      float_m=math.dist(xyz, truth(t)) if q != 1 else None)
    elif rows:
        judged = [(q, math.dist(xyz, truth(t))) for t, xyz, q in rows if truth(t) is not None]
        offs = [d for q, d in judged if q == 1]
        floats = [d for q, d in judged if q == 2]
        result.update(fixed_epochs=len(offs), wrong=sum(d > limit for d in offs),
                      float_m=floats[-1] if floats else None)
        base_times = epoch_times_j2000_s(base_text)
        paired = [(t, q, d) for (t, xyz, q), (_, d) in zip((r for r in rows if truth(r[0]) is not None), judged)
                  if at_base_epoch(t, base_times)]
        paired_offs = [d for _, q, d in paired if q == 1]
        result.update(paired_epochs=len(paired), paired_fixed=len(paired_offs),
                      paired_wrong=sum(d > limit for d in paired_offs))
    return result, done.stderr


def measured(stderr):
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", stderr)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    seconds = 0.0
    if wall:
        for part in wall.group(1).split(":"):
            seconds = seconds * 60.0 + float(part)
    return seconds, int(peak.group(1)) / 1024.0 if peak else None


def run(name, solver, mask):
    if SESSIONS[name]["kind"] == "sim":
        simulate(name)
    if solver.startswith("peer-"):
        with tempfile.TemporaryDirectory() as folder:
            result, stderr = peer(name, solver[5:], mask, folder)
    else:
        env = dict(os.environ)
        done = subprocess.run(["/usr/bin/time", "-v", sys.executable, __file__, "--one", name, solver, "--mask", str(mask)],
                              capture_output=True, text=True, env=env)
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        raised = [l for l in done.stderr.splitlines() if "Error" in l and not l.startswith("\t")]
        result = json.loads(lines[-1]) if lines else {"error": (raised or ["no result"])[-1][:160]}
        stderr = done.stderr
    result["wall_s"], result["peak_mb"] = measured(stderr)
    return result


def cell(v, digits=3):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "FIXED" if v else "float"
    return f"{v:.{digits}f}" if isinstance(v, float) else str(v)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mask", type=float, default=15.0)
    parser.add_argument("--sessions", default=",".join(SESSIONS))
    parser.add_argument("--solvers", default=",".join(SOLVERS))
    parser.add_argument("--one", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        ours(*args.one, args.mask)
        return
    print("| session | solver | result | fixed err m | float err m | float 3-sigma m | kinematic fixed/wrong of epochs | "
          "ref. changes | solve s | process s | peak MB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in args.sessions.split(","):
        for solver in args.solvers.split(","):
            reason = not_applying(name, solver)
            if reason:
                print(f"| {name} | {solver} | n/a: {reason} | | | | | | | | |", flush=True)
                continue
            r = run(name, solver, args.mask)
            if "error" in r:
                print(f"| {name} | {solver} | refused: {r['error']} | | | | | | | {cell(r['wall_s'], 2)} | "
                      f"{cell(r['peak_mb'], 0)} |", flush=True)
                continue
            kinematic = (f"{r['fixed_epochs']}/{r['wrong']} of {r['epochs']}" if "fixed_epochs" in r else "")
            if "paired_epochs" in r:
                kinematic += f" ({r['paired_fixed']}/{r['paired_wrong']} of {r['paired_epochs']} at base epochs)"
            print(f"| {name} | {solver} | {cell(r.get('fixed')) if 'fixed' in r else ''} | "
                  f"{cell(r.get('fixed_m')) if r.get('fixed') else '-'} | {cell(r.get('float_m'))} | "
                  f"{cell(r.get('float_3sigma_m'))} | {kinematic} | "
                  f"{cell(r.get('changes', '-'))} | {cell(r.get('solve_s'), 2)} | {cell(r['wall_s'], 2)} | "
                  f"{cell(r['peak_mb'], 0)} |", flush=True)


if __name__ == "__main__":
    main()
