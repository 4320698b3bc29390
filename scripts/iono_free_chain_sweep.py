#!/usr/bin/env python3
"""The dual-frequency chain (wide lanes, the ionosphere-free arc, a static
solve) on every window of the fixtures' dual-frequency pairs, whole arcs,
every epoch: how many epochs each run fixes right and wrong, where its float
ends, or the refusal it gives, for the troposphere left off, applied with
no rover position given, and applied with the rover's header position given;
and the one-call RINEX solve at its defaults beside the same call given that
position.

    PYTHONPATH=build/dev/stage python3 scripts/iono_free_chain_sweep.py --pairs garr-mata --jobs 2
"""

import argparse
import gzip
import json
import math
import pathlib
import sys
from multiprocessing import Pool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import rtk_rows  # noqa: E402
from helpers import FIXTURES  # noqa: E402

OBS = FIXTURES / "rinex-obs"
NAV = FIXTURES / "rinex-nav"
ROWS = FIXTURES / "rtk-rows"

# pair -> (windows: name -> (base file, rover file), nav file, the limit of a right fix in m)
PAIRS = {
    "garr-mata": ({w: (f"GARR0770_{w}.10o", f"MATA0770_{w}.10o") for w in ("0448", "0900", "1300")},
                  "brdc0770.10n", 0.20),
    "gsi": ({"hour": ("30400920.05o", "07590920.05o")}, "30400920.05n", 0.10),
    "sept": ({"6min": ("3034265G.21O", "SEPT265G.21O")}, "SEPT2650.21P", 0.10),
    "nagoya": ({"5min": ("nagoya_base_2024176.obs.gz", "nagoya_rover_2024176.obs.gz")}, "nagoya_base_2024176.nav.gz",
               0.10),
}
# The moving rover of the SEPT pair is solved kinematic, the others static.
NOISE_M = {"sept": 30.0}
MASKS = (10.0, 15.0, 20.0)
ROVERS = ("off", "none", "header")


def load(vd, path):
    return vd.load_rinex_obs(gzip.open(path).read() if path.suffix == ".gz" else path)


def load_nav(vd, path):
    return vd.load_rinex_nav(gzip.open(path).read() if path.suffix == ".gz" else path)


def base_and_truth(pair, base_obs):
    """The base position and t -> the rover's truth."""
    if pair == "garr-mata":
        truth = json.loads((ROWS / "truth_garr_mata.json").read_text())
        return truth["base_GARR_arp_xyz"], lambda t: truth["rover_MATA_xyz"]
    if pair == "gsi":
        at = json.loads((ROWS / "truth_gsi.json").read_text())
        return [-3978242.4348, 3382841.1715, 3649902.7667], lambda t: at
    if pair == "sept":
        at = rtk_rows.truth("1hz")
        return list(rtk_rows.base("1hz")), lambda t: at(float(round(t)))
    truth = json.loads((FIXTURES / "reference" / "rtk_nagoya_2024_176" / "truth.json").read_text())
    return truth["base_xyz"], lambda t: truth["rover_xyz"]


def inputs(vd, pair, window):
    windows, nav_file, _ = PAIRS[pair]
    base_file, rover_file = windows[window]
    nav = load_nav(vd, NAV / nav_file)
    base_obs, rover_obs = load(vd, OBS / base_file), load(vd, OBS / rover_file)
    base, truth = base_and_truth(pair, base_obs)
    return nav, base_obs, rover_obs, base, truth


def ionosphere_free(vd, dual, base, rover, header_baseline):
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base, vd.RtkWideLaneOptions(40, 0.35, skip_short_fragments=True),
        cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    if rover == "off":
        config = vd.RtkIonosphereFreeArcConfig(base)
    elif rover == "none":
        config = vd.RtkIonosphereFreeArcConfig(base, apply_troposphere=True)
    else:
        config = vd.RtkIonosphereFreeArcConfig(base, initial_baseline_m=header_baseline, apply_troposphere=True)
    return vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, config)


def off_m(baseline, base, at):
    return math.dist([b + d for b, d in zip(base, baseline)], at)


def chain_run(task):
    pair, window, rover, mask = task
    from veldrian import _veldrian as vd
    nav, base_obs, rover_obs, base, truth = inputs(vd, pair, window)
    limit = PAIRS[pair][2]
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base_obs, rover_obs,
                                                vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    header_baseline = [r - b for r, b in zip(rover_obs.header.approx_position_m, base)]
    try:
        free = ionosphere_free(vd, dual, base, rover, header_baseline)
    except vd.SolveError as e:
        return task, {"error": f"ionosphere-free: {e}"}
    factor = free.noise_factor
    model = vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor)
    config = vd.RtkArcConfig(base, model, free.wavelengths_m, free.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=NOISE_M.get(pair, 0.0)),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask))
    out = {"epochs": len(free.epochs), "removed": sum(e.troposphere_removed for e in free.epochs)}
    try:
        solved = vd.solve_rtk_arc(free.epochs, config)
        times = [e.prediction_time_s for e in free.epochs]
        right = wrong = 0
        worst = 0.0
        for t, epoch in zip(times, solved.epochs):
            at = truth(t)
            if not epoch.integer_fixed or at is None:
                continue
            d = off_m(epoch.reported_baseline_m, base, at)
            worst = max(worst, d)
            right, wrong = (right + 1, wrong) if d <= limit else (right, wrong + 1)
        last_at = truth(times[len(solved.epochs) - 1])
        out["sequential"] = {"right": right, "wrong": wrong, "worst": worst,
                             "float_end": off_m(solved.epochs[-1].float_baseline_m, base, last_at) if last_at else None}
    except vd.SolveError as e:
        out["sequential"] = {"error": str(e)}
    if pair != "sept":
        try:
            static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(config))
            fixed = static.fixed_solution
            at = truth(free.epochs[0].prediction_time_s)
            out["static"] = {"fixed": fixed.integer_status == vd.IntegerStatus.FIXED,
                             "off": off_m(fixed.fixed_baseline_m, base, at),
                             "float": off_m(static.float_solution.baseline_m, base, at)}
        except vd.SolveError as e:
            out["static"] = {"error": str(e)}
    return task, out


def one_call_run(task):
    pair, window, given = task
    from veldrian import _veldrian as vd
    nav, base_obs, rover_obs, base, truth = inputs(vd, pair, window)
    options = vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01)
    extra = {}
    if given:
        extra["initial_baseline_m"] = [r - b for r, b in zip(rover_obs.header.approx_position_m, base)]
    try:
        s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base_obs, rover_obs, base, arc_options=options, **extra)
    except vd.SolveError as e:
        return task, {"error": str(e)}
    at = truth(s.ionosphere_free.epochs[0].prediction_time_s)
    return task, {"fixed": s.integer_status == vd.IntegerStatus.FIXED, "fixed_off": off_m(s.fixed_baseline_m, base, at),
                  "float_off": off_m(s.float_baseline_m, base, at),
                  "removed": sum(e.troposphere_removed for e in s.ionosphere_free.epochs),
                  "epochs": len(s.ionosphere_free.epochs)}


def describe(result):
    if "error" in result:
        return "refused: " + result["error"]
    return ", ".join(f"{k} {v:.3f}" if isinstance(v, float) else f"{k} {v}" for k, v in result.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", default="garr-mata", help="comma-separated: " + ", ".join(PAIRS))
    parser.add_argument("--masks", default=",".join(str(m) for m in MASKS))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--json", help="write every result to this file")
    args = parser.parse_args()
    masks = [float(m) for m in args.masks.split(",")]
    chain, one_call = [], []
    for pair in args.pairs.split(","):
        for window in PAIRS[pair][0]:
            chain += [(pair, window, rover, mask) for rover in ROVERS for mask in masks]
            one_call += [(pair, window, given) for given in (False, True)]
    with Pool(args.jobs) as pool:
        chain_results = pool.map(chain_run, chain, chunksize=1)
        one_call_results = pool.map(one_call_run, one_call, chunksize=1)
    print("| pair | window | rover position | mask | IF epochs (troposphere removed) | solve_rtk_arc, static | "
          "solve_static_rtk_arc |")
    print("|---|---|---|---:|---|---|---|")
    for (pair, window, rover, mask), r in chain_results:
        if "error" in r:
            print(f"| {pair} | {window} | {rover} | {mask:g} | {describe(r)} | | |")
            continue
        print(f"| {pair} | {window} | {rover} | {mask:g} | {r['epochs']} ({r['removed']}) | "
              f"{describe(r['sequential'])} | {describe(r.get('static', {}))} |")
    print()
    print("| pair | window | initial_baseline_m | one-call solve |")
    print("|---|---|---|---|")
    for (pair, window, given), r in one_call_results:
        print(f"| {pair} | {window} | {'header' if given else 'default'} | {describe(r)} |")
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"chain": [[list(t), r] for t, r in chain_results],
                       "one_call": [[list(t), r] for t, r in one_call_results]}, out, indent=1)


if __name__ == "__main__":
    main()
