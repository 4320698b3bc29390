#!/usr/bin/env python3
"""One code made long (by default +100 m, then +1 km) on every used satellite
at every n-th epoch of a receiver's RINEX file, each a run of every
single-point FDE call at its defaults beside the truth: whether the call
excludes the satellite that carries the fault (right), ends unresolved
because more than one exclusion explains the fault (ambiguous), returns a
solution having excluded only good satellites (wrong), or anything else
(other: the fault missed, a budget or admissibility refusal, a solve error).
The clean epochs run too and are listed in the table file, so two tables of
the same sweep compare run by run.

The calls: `qc_fde_broadcast` (`fde_broadcast` is the same function),
`qc_fde` and `solve_spp_robust_fde` over an Sp3 (grg21553.sp3 for SLAC,
rtk-rows/gsi_brdc.sp3 for the GSI pair, the broadcast file sampled every
300 s for the others, see `sampled_sp3`), and `qc_raim_fde_design` over rows
linearised at the broadcast full-set solve (line of sight and a clock per
system, the solve's residuals and weights). `qc_raim_fde_design` returns a
result rather than raising, and cannot say why a fault stays: its
"ambiguous" counts every run that ends with the fault still reported and
nothing excluded.

    PYTHONPATH=build/dev/stage python3 scripts/fde_sweep.py --jobs 2 --table /tmp/fde.txt
"""

import argparse
import datetime
import json
import os
import pathlib
import sys
import tempfile
from collections import Counter, defaultdict
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from helpers import FIXTURES  # noqa: E402

L1_HZ = 1575.42e6
GPS_ORIGIN = datetime.datetime(1980, 1, 6)
J2000 = datetime.datetime(2000, 1, 1, 12)


def _truth(path, *keys):
    value = json.loads((FIXTURES / path).read_text())
    for key in keys:
        value = value[key]
    return value


# name: observation file, navigation file, Sp3 (None: sampled from the
# navigation file), truth (ECEF m).
RECEIVERS = {
    "gsi-base": ("rinex-obs/30400920.05o", "rinex-nav/30400920.05n", "rtk-rows/gsi_brdc.sp3",
                 lambda: [-3978242.4348, 3382841.1715, 3649902.7667]),
    "gsi-rover": ("rinex-obs/07590920.05o", "rinex-nav/07590920.05n", "rtk-rows/gsi_brdc.sp3",
                  lambda: _truth("rtk-rows/truth_gsi.json")),
    "slac": ("rinex-obs/slac1180.21o", "rinex-nav/brdc1180.21n", "sp3/grg21553.sp3",
             lambda: [-2703116.3085, -4291766.7848, 3854248.0988]),
    "m8p-a": ("rinex-obs/m8pA1236.obs", "rinex-nav/glw12770.18n", None,
              lambda: _truth("reference/rtk_galway_m8p_2018_277/truth.json", "m8pA1236")),
    "garr": ("rinex-obs/GARR0770_0448.10o", "rinex-nav/brdc0770.10n", None,
             lambda: _truth("rtk-rows/truth_garr_mata.json", "base_GARR_arp_xyz")),
    "mata": ("rinex-obs/MATA0770_0448.10o", "rinex-nav/brdc0770.10n", None,
             lambda: _truth("rtk-rows/truth_garr_mata.json", "rover_MATA_xyz")),
}
CALLS = ["broadcast", "sp3", "robust", "design"]
COLUMNS = ["right", "ambiguous", "wrong", "other"]


def gps_time(t_j2000_s):
    return GPS_ORIGIN + (J2000 - GPS_ORIGIN) + datetime.timedelta(seconds=t_j2000_s)


def sampled_sp3(vd, nav, first_j2000_s, last_j2000_s, path):
    """The navigation file's GPS orbits and clocks every 300 s over the
    window and an hour either side, as SP3-c: the healthy record of the
    nearest time of ephemeris at each epoch, its clock polynomial less the
    group delay. Referred to the L1 code, as the broadcast solve refers
    them, so that the clean epochs pass the test: with the clocks of the
    ionosphere-free pair (the SP3 convention) a few of GARR's and MATA's
    already fail it, and a bad code there is a second fault."""
    records = defaultdict(list)
    for r in nav.records:
        if r.satellite.startswith("G") and r.sv_health == 0:
            records[r.satellite].append(r)
    sats = sorted(records)
    start = (int(first_j2000_s) // 300) * 300 - 3600
    epochs = list(range(start, int(last_j2000_s) + 3600 + 300, 300))
    t0 = gps_time(epochs[0])
    week, sow = divmod((t0 - GPS_ORIGIN).total_seconds(), 604800)
    lines = [f"#cP{t0.year:4d} {t0.month:2d} {t0.day:2d} {t0.hour:2d} {t0.minute:2d} {0.0:11.8f} {len(epochs):7d} "
             "ORBIT IGS14 HLM  BRD",
             f"## {int(week):4d} {sow:15.8f} {300.0:14.8f} {0:5d} {0.0:15.13f}"]
    ids = sats + ["  0"] * (85 - len(sats))
    for i in range(5):
        lead = f"+  {len(sats):3d}   " if i == 0 else "+        "
        lines.append(lead + "".join(f"{s:>3}" for s in ids[17 * i:17 * i + 17]))
    lines += ["++       " + "  0" * 17] * 5
    lines += ["%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
              "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
              "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
              "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
              "%i    0    0    0    0      0      0      0      0         0",
              "%i    0    0    0    0      0      0      0      0         0"]
    lines += ["/* broadcast-sampled"] * 4
    for t in epochs:
        g = gps_time(t)
        w, s = divmod((g - GPS_ORIGIN).total_seconds(), 604800)
        lines.append(f"*  {g.year:4d} {g.month:2d} {g.day:2d} {g.hour:2d} {g.minute:2d} {g.second:11.8f}")
        for sat in sats:
            r = min(records[sat], key=lambda r: abs((r.toe_week - w) * 604800 + r.toe_tow_s - s))
            e = r.evaluate(s + (w - r.toe_week) * 604800)
            x, y, z = (v / 1000.0 for v in e.position_m)
            lines.append(f"P{sat} {x:13.6f} {y:13.6f} {z:13.6f} {(e.clock_polynomial_s - e.group_delay_s) * 1e6:13.6f}")
    lines.append("EOF")
    # Workers sample the same file side by side: each writes its own and
    # moves it into place whole.
    own = path.with_suffix(f".{os.getpid()}")
    own.write_text("\n".join(lines) + "\n")
    own.replace(path)
    return vd.load_sp3(path)


_loaded = {}


def receiver(vd, name, directory):
    """Per worker: the receiver's epochs as configs, its products and truth."""
    if name not in _loaded:
        obs_file, nav_file, sp3_file, truth = RECEIVERS[name]
        nav = vd.load_rinex_nav(FIXTURES / nav_file)
        epochs = vd.spp_inputs_from_rinex_obs(nav, vd.load_rinex_obs(FIXTURES / obs_file))
        klob = nav.iono_corrections.gps
        klobuchar = vd.SppKlobucharCoeffs(list(klob.alpha), list(klob.beta))
        if sp3_file:
            sp3 = vd.load_sp3(FIXTURES / sp3_file)
        else:
            sp3 = sampled_sp3(vd, nav, epochs[0].t_rx_j2000_s, epochs[-1].t_rx_j2000_s,
                              pathlib.Path(directory) / f"{name}.sp3")
        _loaded[name] = (nav, sp3, epochs, klobuchar, np.array(truth()))
    return _loaded[name]


def config(vd, epoch, klobuchar, sat=None, size_m=0.0):
    observations = [vd.SppObservation(o.satellite_id, o.pseudorange_m + (size_m if o.satellite_id == sat else 0.0))
                    for o in epoch.observations]
    return vd.SppConfig(observations, epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                        epoch.initial_guess, corrections=vd.SppCorrections(True, True), klobuchar=klobuchar)


def design_rows(vd, nav, solution, t_rx_j2000_s):
    systems = sorted({s[0] for s in solution.used_sats})
    rows = []
    for sat, residual, weight in zip(solution.used_sats, solution.residuals_m, solution.weights):
        los = vd.observe_broadcast(nav, sat, solution.position, t_rx_j2000_s, L1_HZ, light_time=True).los_unit
        clocks = [1.0 if sat[0] == s else 0.0 for s in systems]
        rows.append(vd.RangeFdeRow(sat, residual, [-los[0], -los[1], -los[2]] + clocks, weight))
    return rows


def outcome(vd, call, sat):
    """(class, detail, excluded, position or None) of one call."""
    try:
        result = call()
    except vd.FdeFaultUnresolvedError as e:
        kind = "ambiguous" if e.reason == "ambiguous_exclusion" else "other"
        return kind, e.reason, list(e.excluded), None
    except vd.VeldrianError as e:
        return "other", type(e).__name__, [], None
    excluded, position = result
    if excluded is None:
        return "ambiguous", "fault_kept", [], None
    if sat is None:
        return "clean", "ok", excluded, position
    if sat in excluded:
        return "right", "ok", excluded, position
    return ("wrong", "ok", excluded, position) if excluded else ("other", "missed", [], position)


def run(task):
    name, k, sat, size_m, directory = task
    from veldrian import _veldrian as vd
    nav, sp3, epochs, klobuchar, truth = receiver(vd, name, directory)
    epoch = epochs[k]
    cfg = config(vd, epoch, klobuchar, sat, size_m)

    def spp(call):
        def go():
            r = call()
            return r.excluded, r.position
        return go

    def design():
        full = vd.solve_broadcast(nav, cfg)
        r = vd.qc_raim_fde_design(design_rows(vd, nav, full, epoch.t_rx_j2000_s))
        if r.global_test.fault_detected:
            return None, None
        return r.excluded, full.position + np.array(r.state_correction[:3])

    calls = {
        "broadcast": spp(lambda: vd.qc_fde_broadcast(nav, cfg)),
        "sp3": spp(lambda: vd.qc_fde(sp3, cfg)),
        "robust": spp(lambda: vd.solve_spp_robust_fde(sp3, cfg, vd.SppRobustConfig())),
        "design": design,
    }
    out = []
    for call in CALLS:
        kind, detail, excluded, position = outcome(vd, calls[call], sat)
        error = float(np.linalg.norm(position - truth)) if position is not None else float("nan")
        out.append((name, call, size_m, k, sat or "-", kind, detail, excluded, error))
    return out


def used_satellites(name, k, directory):
    from veldrian import _veldrian as vd
    nav, _, epochs, klobuchar, _ = receiver(vd, name, directory)
    try:
        return list(vd.solve_broadcast(nav, config(vd, epochs[k], klobuchar)).used_sats)
    except vd.VeldrianError:
        return []


def plan(task):
    name, every, sizes, directory = task
    from veldrian import _veldrian as vd
    epochs = receiver(vd, name, directory)[2]
    tasks = []
    for k in range(0, len(epochs), every):
        tasks.append((name, k, None, 0.0, directory))
        for sat in used_satellites(name, k, directory):
            tasks += [(name, k, sat, size, directory) for size in sizes]
    return tasks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--receivers", default=",".join(RECEIVERS))
    parser.add_argument("--sizes", default="100,1000", help="code errors in metres, comma-separated")
    parser.add_argument("--every", type=int, default=10, help="put the faults at every n-th epoch")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--table", help="write every run's outcome to this file, one run a line")
    args = parser.parse_args()
    names = args.receivers.split(",")
    sizes = [float(s) for s in args.sizes.split(",")]
    with tempfile.TemporaryDirectory() as directory, Pool(args.jobs) as pool:
        tasks = [t for ts in pool.map(plan, [(n, args.every, sizes, directory) for n in names]) for t in ts]
        rows = [r for rs in pool.map(run, tasks, chunksize=8) for r in rs]

    counts = defaultdict(Counter)
    others = defaultdict(Counter)
    for name, call, size_m, k, sat, kind, detail, excluded, error in rows:
        if kind == "clean":
            continue
        counts[(call, name, size_m)][kind] += 1
        if kind == "other":
            others[(call, name, size_m)][detail] += 1
    print(f"{'call':10} {'receiver':10} {'size m':>7} " + " ".join(f"{c:>9}" for c in COLUMNS) + "  other kinds")
    for call in CALLS:
        for name in names:
            for size_m in sizes:
                c = counts[(call, name, size_m)]
                kinds = ", ".join(f"{d} {n}" for d, n in sorted(others[(call, name, size_m)].items()))
                print(f"{call:10} {name:10} {size_m:7.0f} " + " ".join(f"{c[col]:9d}" for col in COLUMNS) +
                      f"  {kinds}")
    clean = Counter((r[1], r[5] if r[5] != "clean" else ("excluded" if r[7] else "ok")) for r in rows if r[4] == "-")
    print("clean epochs: " + ", ".join(f"{call} {kind} {n}" for (call, kind), n in sorted(clean.items())))
    print("wrong exclusions:")
    for name, call, size_m, k, sat, kind, detail, excluded, error in rows:
        if kind == "wrong":
            print(f"  {call} {name} +{size_m:.0f} m on {sat} at epoch {k}: excluded {excluded}, {error:.1f} m off")
    if args.table:
        with open(args.table, "w") as out:
            for name, call, size_m, k, sat, kind, detail, excluded, error in rows:
                out.write(f"{name} {call} {size_m:.0f} {k} {sat} {kind} {detail} {','.join(excluded) or '-'} "
                          f"{error:.3f}\n")


if __name__ == "__main__":
    main()
