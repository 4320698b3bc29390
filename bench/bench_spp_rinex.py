"""Single-point positions from RINEX files, against rnx2rtkp and gnss_lib_py.

1. ``load_rinex_nav``, ``load_rinex_obs`` and ``solve_spp_from_rinex_obs``
   (defaults) in this process against rnx2rtkp ``-p 0`` (Debian's rtklib),
   the whole process, on the same files in the same run: the GARR and MATA
   windows with brdc0770.10n, GSI station 0759 with its own navigation file
   and the SLAC day file with brdc1180.21n. Both run on one core, in five
   alternating rounds; the medians give the ratio (goal >= 1.0), and the
   solve alone is given per epoch.
2. The 0759 epochs solved per epoch by gnss_lib_py from its broadcast states
   (``find_sv_location``), corrections (``calculate_pseudorange_corr``) and
   ``wls``, fed the pseudoranges our assembly read (its RINEX 2 reader fails
   with the installed xarray). Goal: at least 100 times faster per epoch.
3. ``solve_spp_batch`` over the 241 SLAC epochs (CODE MGEX final orbit),
   ``parallel=True`` against ``parallel=False``. Goal: at least 4 times on 8
   cores (the figure depends on how busy the cores are during the run).
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
if "--smoke" in sys.argv[1:]:
    os.environ["VELDRIAN_BENCH_SMOKE"] = "1"
from timing import FIXTURES_DIR, SMOKE, best_of  # noqa: E402

GPS_EPOCH_BEFORE_J2000 = 630763200.0
ROUNDS = 5
# (name, observation file, navigation file)
PAIRS = [
    ("GARR 04:48", "GARR0770_0448.10o", "brdc0770.10n"),
    ("MATA 04:48", "MATA0770_0448.10o", "brdc0770.10n"),
    ("0759", "07590920.05o", "07590920.05n"),
    ("SLAC day", "slac1180.21o", "brdc1180.21n"),
]


def _one_core():
    """Pins this process (and the peer it starts) to one of its cores and
    returns the affinity to restore, or None where pinning is unsupported."""
    if not hasattr(os, "sched_setaffinity"):
        return None
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {max(allowed)})
    return allowed


def _against_peer(vd):
    """Rows of (name, epochs, ours ms, solve us per epoch, peer ms or None)."""
    obs_dir, nav_dir = FIXTURES_DIR / "rinex-obs", FIXTURES_DIR / "rinex-nav"
    program = None if SMOKE else shutil.which("rnx2rtkp")
    pairs = PAIRS[2:3] if SMOKE else PAIRS
    rounds = 1 if SMOKE else ROUNDS
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "spp.pos"
        for name, obs_name, nav_name in pairs:
            obs_path, nav_path = obs_dir / obs_name, nav_dir / nav_name
            nav, obs = vd.load_rinex_nav(nav_path), vd.load_rinex_obs(obs_path)
            n = len(vd.solve_spp_from_rinex_obs(nav, obs))
            ours, solve, peer = [], [], []
            for _ in range(rounds):
                start = time.perf_counter()
                vd.solve_spp_from_rinex_obs(vd.load_rinex_nav(nav_path), vd.load_rinex_obs(obs_path))
                ours.append(time.perf_counter() - start)
                start = time.perf_counter()
                vd.solve_spp_from_rinex_obs(nav, obs)
                solve.append(time.perf_counter() - start)
                if program is not None:
                    start = time.perf_counter()
                    subprocess.run([program, "-p", "0", "-o", str(out), str(obs_path), str(nav_path)], check=True,
                                   capture_output=True)
                    peer.append(time.perf_counter() - start)
            rows.append((name, n, statistics.median(ours) * 1e3, statistics.median(solve) / n * 1e6,
                         statistics.median(peer) * 1e3 if peer else None))
    return rows


def _peer_ms_per_epoch(epochs, nav_path):
    try:
        import gnss_lib_py as glp
        from gnss_lib_py.algorithms.snapshot import wls
        from gnss_lib_py.utils import gnss_models, sv_models
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            nav = glp.RinexNav(str(nav_path))
            sv = np.asarray(nav["gnss_sv_id"]).ravel()

            def one(epoch):
                gps_millis = (epoch.t_rx_j2000_s + GPS_EPOCH_BEFORE_J2000) * 1000.0
                wanted = [o.satellite_id for o in epoch.observations]
                cols = [int(np.flatnonzero(sv == s)[0]) for s in wanted if (sv == s).any()]
                ephem = nav.copy(cols=cols)
                pr = np.array([o.pseudorange_m for o in epoch.observations if (sv == o.satellite_id).any()])
                rx = np.array(epoch.initial_guess[:3])
                sv_posvel, _, _ = sv_models.find_sv_location(gps_millis, rx, ephem)
                state = glp.NavData()
                state["x_rx_m"], state["y_rx_m"], state["z_rx_m"] = rx[0], rx[1], rx[2]
                for row in ("vx_rx_mps", "vy_rx_mps", "vz_rx_mps", "b_rx_m", "b_dot_rx_mps"):
                    state[row] = 0.0
                tropo, iono = gnss_models.calculate_pseudorange_corr(gps_millis, state=state, ephem=ephem,
                                                                     sv_posvel=sv_posvel)
                pos = np.vstack([sv_posvel["x_sv_m"], sv_posvel["y_sv_m"], sv_posvel["z_sv_m"]]).T
                corrected = (pr - tropo - iono).reshape(-1, 1)
                wls(np.zeros((4, 1)), pos, corrected)

            sample = epochs[:20]
            start = time.perf_counter()
            for e in sample:
                one(e)
            return (time.perf_counter() - start) / len(sample) * 1e3, None
    except Exception as exc:  # noqa: BLE001
        return None, f"{type(exc).__name__}: {exc}"


def main():
    from veldrian import _veldrian as vd

    obs_path = FIXTURES_DIR / "rinex-obs" / "07590920.05o"
    nav_path = FIXTURES_DIR / "rinex-nav" / "07590920.05n"
    if not obs_path.exists():
        print("bench_spp_rinex: fixtures not found, skipped")
        return

    restore = _one_core()
    try:
        rows = _against_peer(vd)
    finally:
        if restore is not None:
            os.sched_setaffinity(0, restore)
    print(f"RINEX SPP, load + solve in process against rnx2rtkp -p 0 whole process, medians of "
          f"{1 if SMOKE else ROUNDS} alternating rounds on one core (goal: ratio >= 1.0)")
    print(f"  {'files':<10} {'epochs':>6} {'ours ms':>8} {'solve us/epoch':>15} {'rnx2rtkp ms':>12} {'ratio':>6}")
    for name, n, ours_ms, solve_us, peer_ms in rows:
        peer = f"{peer_ms:12.1f} {peer_ms / ours_ms:6.2f}" if peer_ms is not None else f"{'-':>12} {'-':>6}"
        print(f"  {name:<10} {n:>6} {ours_ms:8.1f} {solve_us:15.1f} {peer}")
    if any(peer_ms is None for *_, peer_ms in rows):
        print("  rnx2rtkp rows skipped: " + ("the quick run runs no peers" if SMOKE else "rtklib's rnx2rtkp not found"))

    nav, obs = vd.load_rinex_nav(nav_path), vd.load_rinex_obs(obs_path)
    n = len(vd.spp_inputs_from_rinex_obs(nav, obs))
    solve_s = best_of(lambda: vd.solve_spp_from_rinex_obs(nav, obs), 5)
    epochs = vd.spp_inputs_from_rinex_obs(nav, obs)
    peer_ms, reason = _peer_ms_per_epoch(epochs, nav_path)
    ours_ms = solve_s / n * 1e3
    if peer_ms is None:
        print(f"  gnss_lib_py per-epoch solve skipped: {reason}")
    else:
        print(f"  gnss_lib_py find_sv_location + calculate_pseudorange_corr + wls: {peer_ms:.2f} ms per epoch, "
              f"ratio {peer_ms / ours_ms:.0f} (goal >= 100)")

    slac_nav = vd.load_rinex_nav(FIXTURES_DIR / "rinex-nav" / "brdc1180.21n")
    slac = vd.load_rinex_obs(FIXTURES_DIR / "rinex-obs" / "slac1180.21o")
    cod = vd.load_sp3(FIXTURES_DIR / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")
    configs = [
        vd.SppConfig(e.observations, e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year, e.initial_guess,
                     corrections=vd.SppCorrections(True, True))
        for e in vd.spp_inputs_from_rinex_obs(slac_nav, slac)
    ]
    serial = best_of(lambda: vd.solve_spp_batch(cod, configs, parallel=False), 3)
    parallel = best_of(lambda: vd.solve_spp_batch(cod, configs, parallel=True), 3)
    print(f"solve_spp_batch {len(configs)} SLAC epochs: serial {serial * 1e3:.1f} ms, parallel {parallel * 1e3:.1f} ms, "
          f"speed-up {serial / parallel:.1f} on {os.cpu_count()} cores (goal >= 4)")


if __name__ == "__main__":
    main()
