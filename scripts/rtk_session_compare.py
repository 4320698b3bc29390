#!/usr/bin/env python3
"""RTK over whole sessions beside rnx2rtkp: each static fixture pair over its
whole length and the 51 km pair GARR -> MATA over its windows and over
sessions made by joining them (the header of the first file, the epochs of
all). For each session and solver: fixed or not, the error of the fixed and
of the float answer against the truth (the kinematic runs: epochs fixed, how
many of them wrong, the last float's error), time and peak memory of the
whole process, each run in a process of its own under /usr/bin/time -v.
Both sides take the same elevation mask; the peer runs with continuous
ambiguity resolution, fix-and-hold off.

    PYTHONPATH=build/dev/stage python3 scripts/rtk_session_compare.py [--mask 15] [--sessions garr-all,gsi]
"""

import argparse
import gzip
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
import rtk_rows  # noqa: E402
from helpers import FIXTURES  # noqa: E402

OBS, NAV = FIXTURES / "rinex-obs", FIXTURES / "rinex-nav"
GARR = {"0448": "04:48-07:47", "0900": "09:00-10:29", "1300": "13:00-15:59"}
# name -> (rows pair for base and truth, base files, rover files, nav file, limit of a right fix in m)
SESSIONS = {f"garr-{w}": ("garr0448", [OBS / f"GARR0770_{w}.10o"], [OBS / f"MATA0770_{w}.10o"],
                          NAV / "brdc0770.10n", 0.2) for w in GARR}
SESSIONS.update({
    f"garr-{'+'.join(ws)}": ("garr0448", [OBS / f"GARR0770_{w}.10o" for w in ws], [OBS / f"MATA0770_{w}.10o" for w in ws],
                             NAV / "brdc0770.10n", 0.2)
    for ws in (("0448", "0900"), ("0900", "1300"), ("0448", "0900", "1300"))
})
SESSIONS.update({
    "gsi": ("gsi", [OBS / "30400920.05o"], [OBS / "07590920.05o"], NAV / "30400920.05n", 0.1),
    "nagoya": ("nagoya", [OBS / "nagoya_base_2024176.obs.gz"], [OBS / "nagoya_rover_2024176.obs.gz"],
               NAV / "nagoya_base_2024176.nav.gz", 0.1),
})
SOLVERS = ("static-l1", "kinematic-l1", "static-l1l2", "peer-static-l1", "peer-kinematic-l1", "peer-static-l1l2")


def text(path):
    data = path.read_bytes()
    return (gzip.decompress(data) if path.suffix == ".gz" else data).decode("latin-1")


def joined(paths):
    texts = [text(p) for p in paths]
    return texts[0] + "".join(t.split("END OF HEADER\n", 1)[1] for t in texts[1:])


def off_m(base, baseline, truth):
    return math.dist([b + d for b, d in zip(base, baseline)], truth)


def ours(name, solver, mask):
    from veldrian import _veldrian as vd
    pair, bases, rovers, nav_path, limit = SESSIONS[name]
    base_m, truth = rtk_rows.base(pair), rtk_rows.truth(pair)(0.0)
    nav = vd.parse_rinex_nav(text(nav_path))
    base, rover = vd.parse_rinex_obs(joined(bases)), vd.parse_rinex_obs(joined(rovers))
    start = time.perf_counter()
    out = {}
    if solver == "static-l1l2":
        s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m,
                                                        arc_options=vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
        out.update(fixed=s.integer_status == vd.IntegerStatus.FIXED, fixed_m=off_m(base_m, s.fixed_baseline_m, truth),
                   float_m=off_m(base_m, s.float_baseline_m, truth),
                   changes=len(s.solution.reference_changes))
    else:
        arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
        noise = 30.0 if solver == "kinematic-l1" else 0.0
        cfg = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
                              arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                              update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise),
                              preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask))
        if solver == "static-l1":
            s = vd.solve_static_rtk_arc(arc.epochs, vd.RtkStaticArcConfig(cfg))
            out.update(fixed=s.fixed_solution.integer_status == vd.IntegerStatus.FIXED,
                       fixed_m=off_m(base_m, s.fixed_solution.fixed_baseline_m, truth),
                       float_m=off_m(base_m, s.float_solution.baseline_m, truth), changes=len(s.reference_changes))
        else:
            s = vd.solve_rtk_arc(arc.epochs, cfg)
            offs = [off_m(base_m, e.reported_baseline_m, truth) for e in s.epochs if e.integer_fixed]
            out.update(epochs=len(s.epochs), fixed_epochs=len(offs), wrong=sum(d > limit for d in offs),
                       float_m=off_m(base_m, s.epochs[-1].float_baseline_m, truth), changes=len(s.reference_changes))
    out["solve_s"] = time.perf_counter() - start
    print(json.dumps(out))


def peer(name, solver, mask, folder):
    pair, bases, rovers, nav_path, limit = SESSIONS[name]
    base_m, truth = rtk_rows.base(pair), rtk_rows.truth(pair)(0.0)
    files = []
    for tag, content in (("rover.obs", joined(rovers)), ("base.obs", joined(bases)), ("nav.nav", text(nav_path))):
        path = pathlib.Path(folder) / tag
        path.write_text(content, encoding="latin-1")
        files.append(str(path))
    mode = "2" if "kinematic" in solver else "3"
    freq = "2" if solver.endswith("l1l2") else "1"
    out_path = pathlib.Path(folder) / "out.pos"
    command = ["/usr/bin/time", "-v", "rnx2rtkp", "-p", mode, "-f", freq, "-m", str(mask), "-sys", "G", "-e",
               "-r", *map(str, base_m), "-o", str(out_path), *files]
    done = subprocess.run(command, capture_output=True, text=True)
    rows = []
    for line in out_path.read_text().splitlines() if out_path.exists() else []:
        if line.startswith("%") or not line.strip():
            continue
        f = line.split()
        rows.append(([float(v) for v in f[2:5]], int(f[5])))
    result = {"epochs": len(rows)}
    if rows and mode == "3":
        xyz, q = rows[-1]
        result.update(fixed=q == 1, fixed_m=math.dist(xyz, truth) if q == 1 else None,
                      float_m=math.dist(xyz, truth) if q != 1 else None)
    elif rows:
        offs = [math.dist(xyz, truth) for xyz, q in rows if q == 1]
        floats = [math.dist(xyz, truth) for xyz, q in rows if q == 2]
        result.update(fixed_epochs=len(offs), wrong=sum(d > limit for d in offs),
                      float_m=floats[-1] if floats else None)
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
    if solver.startswith("peer-"):
        with tempfile.TemporaryDirectory() as folder:
            result, stderr = peer(name, solver[5:], mask, folder)
    else:
        env = dict(os.environ)
        done = subprocess.run(["/usr/bin/time", "-v", sys.executable, __file__, "--one", name, solver, "--mask", str(mask)],
                              capture_output=True, text=True, env=env)
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        raised = [l for l in done.stderr.splitlines() if "Error" in l and not l.startswith("\t")]
        result = json.loads(lines[-1]) if lines else {"error": (raised or ["no result"])[-1][:120]}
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
    print("| session | solver | result | fixed err m | float err m | kinematic fixed/wrong of epochs | "
          "ref. changes | solve s | process s | peak MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in args.sessions.split(","):
        for solver in args.solvers.split(","):
            r = run(name, solver, args.mask)
            if "error" in r:
                print(f"| {name} | {solver} | refused: {r['error']} | | | | | | {cell(r['wall_s'], 2)} | "
                      f"{cell(r['peak_mb'], 0)} |")
                continue
            kinematic = (f"{r['fixed_epochs']}/{r['wrong']} of {r['epochs']}" if "fixed_epochs" in r else "")
            print(f"| {name} | {solver} | {cell(r.get('fixed')) if 'fixed' in r else ''} | "
                  f"{cell(r.get('fixed_m')) if r.get('fixed') else '-'} | {cell(r.get('float_m'))} | {kinematic} | "
                  f"{cell(r.get('changes', '-'))} | {cell(r.get('solve_s'), 2)} | {cell(r['wall_s'], 2)} | "
                  f"{cell(r['peak_mb'], 0)} |", flush=True)


if __name__ == "__main__":
    main()
