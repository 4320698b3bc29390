"""Fault detection and exclusion and visibility.

FDE: ``qc_fde_broadcast`` over the fault-free epochs of 07590920.05o with
its broadcast file 07590920.05n (GPS C1, ionosphere and troposphere on), per
epoch, against gnss_lib_py's ``solve_fde(method="residual")`` of the same
epochs in the same run. The peer is handed its satellite states and
clock-corrected ranges computed beforehand (from our broadcast prediction at
our fix), so only its FDE is timed; the target is at least 20x. The case of a
150 m fault injected on one satellite per epoch is timed beside it.

Visibility over grg21553.sp3 from SLAC: ``visible`` at 19:00 (target at most
50 us) and ``passes`` over the product's day at 30 s (2,880 samples x 51
satellites; target at most 0.3 s).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

REPEATS = 5
EPOCHS = 30


def _fixtures():
    return FIXTURES_DIR


def _configs(vd, obs, fault_m=0.0):
    c1 = obs.header.rinex2_types.index("C1")
    configs = []
    for k in range(min(EPOCHS, obs.epoch_count)):
        epoch = obs.epoch(k)
        t = epoch.epoch
        exact = vd.ExactEpoch.from_civil(t.year, t.month, t.day, t.hour, t.minute, t.second)
        sats = [(s, epoch.sats[s][c1].value) for s in epoch.satellites if s.startswith("G")
                and epoch.sats[s][c1].value is not None]
        if fault_m:
            sats[0] = (sats[0][0], sats[0][1] + fault_m)
        sod = t.hour * 3600.0 + t.minute * 60.0 + t.second
        configs.append((sats, exact.j2000_seconds(), vd.SppConfig([vd.SppObservation(s, pr) for s, pr in sats], exact.j2000_seconds(), sod, 92.0,
                                    [0.0, 0.0, 0.0, 0.0], corrections=vd.SppCorrections(True, True))))
    return configs


def _peer_navdata(vd, nav, configs, fixes):
    from gnss_lib_py import NavData

    rows = {k: [] for k in ("gps_millis", "sv_id", "corr_pr_m", "x_sv_m", "y_sv_m", "z_sv_m", "b_sv_m")}
    for (sats, t_rx, _), fix in zip(configs, fixes):
        for token, pr in sats:
            p = vd.observe_broadcast(nav, token, fix.position, t_rx, 1575.42e6)
            clock_m = (p.sat_clock_s or 0.0) * 299792458.0
            rows["gps_millis"].append(1_000.0 * t_rx)
            rows["sv_id"].append(int(token[1:]))
            rows["corr_pr_m"].append(pr + clock_m)
            for axis, key in enumerate(("x_sv_m", "y_sv_m", "z_sv_m")):
                rows[key].append(p.sat_pos_ecef_m[axis])
            rows["b_sv_m"].append(0.0)
    data = NavData()
    for key, values in rows.items():
        data[key] = np.array(values)
    data["gnss_id"] = np.array(["gps"] * len(rows["sv_id"]))
    return data


def _fde_section(vd, fixtures):
    obs = vd.load_rinex_obs(fixtures / "rinex-obs" / "07590920.05o")
    nav = vd.load_rinex_nav(fixtures / "rinex-nav" / "07590920.05n")
    clean = _configs(vd, obs)
    faulty = _configs(vd, obs, 150.0)
    fixes = [vd.qc_fde_broadcast(nav, c) for _, _, c in clean]
    n = len(clean)

    def run(configs):
        for _, _, c in configs:
            try:
                vd.qc_fde_broadcast(nav, c)
            except vd.FdeFaultUnresolvedError:
                pass

    ours = best_of(lambda: run(clean), REPEATS) / n
    ours_fault = best_of(lambda: run(faulty), REPEATS) / n
    print(f"FDE over 07590920.05o ({n} epochs)")
    print(f"  qc_fde_broadcast fault-free {ours * 1e3:.3f} ms/epoch; 150 m fault injected {ours_fault * 1e3:.3f} ms/epoch")
    try:
        from gnss_lib_py.algorithms.fde import solve_fde

        data = _peer_navdata(vd, nav, clean, fixes)
        peer = best_of(lambda: solve_fde(data, method="residual"), 2) / n
        print(f"  gnss_lib_py solve_fde(residual) {peer * 1e3:.3f} ms/epoch: ours {peer / ours:.1f}x faster "
              f"(target >= 20x)")
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  gnss_lib_py solve_fde: skipped ({type(exc).__name__}: {exc})")


def _visibility_section(vd, fixtures):
    grg = vd.load_sp3(fixtures / "sp3" / "grg21553.sp3")
    rx = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
    t19 = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0).j2000_seconds()
    day = vd.ExactEpoch.from_civil(2021, 4, 28, 0, 0, 0.0).j2000_seconds()
    vd.visible(grg, rx, t19, 10.0)
    one = best_of(lambda: [vd.visible(grg, rx, t19, 10.0) for _ in range(100)], REPEATS) / 100
    day_passes = best_of(lambda: vd.passes(grg, rx, day, day + 86370.0, 30, 10.0), 3)
    print("Visibility over grg21553.sp3")
    print(f"  visible {one * 1e6:.1f} us (target <= 50 us)")
    print(f"  passes over the day at 30 s {day_passes:.3f} s (target <= 0.3 s)")


def main():
    from veldrian import _veldrian as vd

    fixtures = _fixtures()
    if not (fixtures / "rinex-obs" / "07590920.05o").exists():
        print("bench_qc_fde: fixtures not found, skipped")
        return
    _fde_section(vd, fixtures)
    _visibility_section(vd, fixtures)


if __name__ == "__main__":
    main()
