"""RTK fixes under errors that persist from epoch to epoch. At 1 Hz, code
multipath lasts tens of seconds: an arc of a few hundred epochs carries the
information of a few, and a float that believes otherwise reports a
precision it does not have. On the 1 Hz pair of base 3034 (a Trimble NetR9)
and the moving rover SEPT (a Septentrio mosaic-X5), 5.3 km apart, every fixed
epoch must agree with the peer's fixed kinematic solutions (rnx2rtkp 2.4.3,
continuous ambiguity resolution, ratio 3, 15 degree mask); on simulated
pairs with Gauss-Markov code and phase errors, no epoch may be fixed away
from the truth. A held fix stays while the search for new ambiguities is
refused, and the search says so."""

import datetime
import math

import pytest

import rtk_rows
from helpers import sept_1hz_files

from test_rtk_validated_fix import (C, L1_HZ, SIM_ORBITS, T0, earth_fixed, geodetic_to_ecef, integers,
                                    ionosphere_free_chain, sim_orbit, simulate_receiver)

PAIR_BASE = (-3959400.6303, 3385704.5092, 3667523.1085)
MODELS = [(0.1, 0.001), (0.3, 0.003), (0.9, 0.009)]


def peer_fixes(fixtures_dir):
    """Second of day -> the peer's fixed baseline (rover minus base), from
    the three reference runs (they agree within 3 cm where they overlap)."""
    folder = fixtures_dir / "reference" / "rtk_3034_sept_2021_265"
    out = {}
    for name in ("gps_gal_l1.pos", "gps_gal_l1l2.pos", "gps_l1l2.pos"):
        for line in (folder / name).read_text().splitlines():
            if line.startswith("%"):
                continue
            f = line.split()
            if f[5] != "1":
                continue
            tag = datetime.datetime.strptime(f"{f[0]} {f[1]}", "%Y/%m/%d %H:%M:%S.%f")
            second = tag.hour * 3600 + tag.minute * 60 + tag.second
            out[second] = tuple(float(v) - b for v, b in zip(f[2:5], PAIR_BASE))
    return out


def second_of_day(epoch):
    return round((epoch.prediction_time_s + 43200.0) % 86400.0)


@pytest.fixture(scope="module")
def pair(vd, fixtures_dir):
    nav, base, rover = sept_1hz_files(vd)
    l1 = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    _, free = ionosphere_free_chain(vd, dual.epochs, PAIR_BASE)
    return {"l1": l1, "dual": free, "peer": peer_fixes(fixtures_dir)}


def arc_config(vd, base, arc, model, mask, noise, ratio, apply_troposphere=False):
    options = {"process_noise_baseline_sigma_m": noise}
    if ratio is not None:
        options["ratio_threshold"] = ratio
    return vd.RtkArcConfig(base, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(**options),
                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask),
                           apply_troposphere=apply_troposphere)


# Before the float's covariance followed the residuals' serial correlation,
# each of the chain's settings with 0.1/0.001 (with or without its noise
# factor) and 0.3/0.003 (without) fixed 38 epochs from epoch 152 on, the 29
# the peer fixes too about a metre off.
@pytest.mark.parametrize("run", ["l1", "dual scaled", "dual unscaled"])
@pytest.mark.parametrize("code,phase", MODELS)
def test_1hz_pair_fixes_agree_with_the_peer(vd, pair, run, code, phase):
    arc = pair["l1"] if run == "l1" else pair["dual"]
    factor = arc.noise_factor if run == "dual scaled" else 1.0
    model = vd.RtkMeasurementModel(code * factor, phase * factor)
    wrong = []
    for mask in (0.0, 15.0):
        for ratio in (None, 2.0):
            solution = vd.solve_rtk_arc(arc.epochs, arc_config(vd, PAIR_BASE, arc, model, mask, 30.0, ratio))
            for arc_epoch, epoch in zip(arc.epochs, solution.epochs):
                t = second_of_day(arc_epoch)
                if epoch.integer_fixed and t in pair["peer"]:
                    off = math.dist(epoch.reported_baseline_m, pair["peer"][t])
                    if off > 0.10:
                        wrong.append((mask, ratio, t, round(off, 3)))
    assert wrong == []


def test_the_1hz_single_frequency_arc_still_fixes(vd, pair):
    # The wider covariance is the float's real one, not a refusal to fix:
    # the L1 arc fixes where the peer does.
    arc = pair["l1"]
    solution = vd.solve_rtk_arc(arc.epochs, arc_config(vd, PAIR_BASE, arc, vd.RtkMeasurementModel(0.3, 0.003),
                                                       15.0, 30.0, None))
    checked = [second_of_day(a) for a, e in zip(arc.epochs, solution.epochs)
               if e.integer_fixed and second_of_day(a) in pair["peer"]]
    assert len(checked) >= 40


# Simulated pairs: six synthetic satellites, a base at (0, 0, 0) geodetic and
# a rover starting 300 m north that drives east at 2 m/s, sampled at 1 Hz.
# Code and phase carry first-order Gauss-Markov errors of the stated sigmas
# (independent per satellite and receiver), and nothing else.
F1, F2 = L1_HZ, 1227.6e6
L1_M, L2_M = C / F1, C / F2
SPEED_M_S = 2.0
EPOCHS = 240


def gauss_markov(rng, count, sigma, tau_s):
    phi = math.exp(-1.0 / tau_s)
    drive = sigma * math.sqrt(1.0 - phi * phi)
    out = [rng.gauss(0.0, sigma)]
    for _ in range(count - 1):
        out.append(phi * out[-1] + rng.gauss(0.0, drive))
    return out


def rover_at(k):
    lat = 300.0 / 6378137.0
    return geodetic_to_ecef(lat, SPEED_M_S * k / 6378137.0, 10.0)


def simulated_arcs(vd, tau_s, code_sigma_m, phase_sigma_m, seed):
    """The L1 arc epochs, the dual-frequency epochs and the true baseline of
    each epoch."""
    import random

    rng = random.Random(seed)
    orbits = [sim_orbit(*o) for o in SIM_ORBITS]
    base_m = geodetic_to_ecef(0.0, 0.0, 0.0)
    errors = {}
    for o in orbits:
        sat = f"G{o['satellite_id']['prn']:02d}"
        for receiver in ("base", "rover"):
            for kind, sigma in (("p1", code_sigma_m), ("p2", code_sigma_m), ("l1", phase_sigma_m),
                                ("l2", phase_sigma_m)):
                errors[sat, receiver, kind] = gauss_markov(rng, EPOCHS, sigma, tau_s)
    l1_epochs, dual_epochs, truth = [], [], []
    for k in range(EPOCHS):
        t = T0 + k
        receivers = {"base": base_m, "rover": rover_at(k)}
        truth.append(tuple(r - b for r, b in zip(receivers["rover"], base_m)))
        positions = {"base": {}, "rover": {}}
        l1 = {"base": [], "rover": []}
        dual = []
        for o in orbits:
            sat = f"G{o['satellite_id']['prn']:02d}"
            measured = {}
            for receiver, at in receivers.items():
                pos = earth_fixed(o, t, 0.075)
                pos = earth_fixed(o, t, math.dist(pos, at) / C)
                positions[receiver][sat] = pos
                rho = math.dist(pos, at)
                n1, n2 = integers(sat)[receiver == "rover"], integers(sat)[receiver == "rover"] - 7
                e = {kind: errors[sat, receiver, kind][k] for kind in ("p1", "p2", "l1", "l2")}
                measured[receiver] = (rho + e["p1"], rho + e["p2"], (rho + e["l1"]) / L1_M + n1,
                                      (rho + e["l2"]) / L2_M + n2)
                l1[receiver].append(vd.RtkArcObservation(sat, sat, measured[receiver][0],
                                                         measured[receiver][2] * L1_M))
            b, r = (vd.RtkDualFrequencyObservation(sat, *measured[x], F1, F2) for x in ("base", "rover"))
            dual.append(vd.RtkDualFrequencySatelliteObservation(sat, b, r))
        seconds = t + 43200.0
        l1_epochs.append(vd.RtkArcEpoch(l1["base"], l1["rover"], positions["base"],
                                        base_satellite_positions_m=positions["base"],
                                        rover_satellite_positions_m=positions["rover"], prediction_time_s=t))
        dual_epochs.append(vd.RtkDualFrequencyArcEpoch(
            2451544.5 + math.floor(seconds / 86400.0), (seconds % 86400.0) / 86400.0, dual, positions["base"],
            gap_time_s=float(k), base_satellite_positions_m=positions["base"],
            rover_satellite_positions_m=positions["rover"], prediction_time_s=t))
    return l1_epochs, dual_epochs, base_m, truth


# Before, the single-frequency arc fixed 40 epochs wrong at tau 10 s and 6 at
# 90 s (ratio 2), on floats that averaged minutes of correlated code as if
# every second were new.
@pytest.mark.parametrize("tau_s,code_sigma_m,seed", [(10.0, 0.5, 61), (20.0, 0.3, 68), (30.0, 0.5, 62),
                                                      (60.0, 0.3, 63), (90.0, 0.5, 70), (120.0, 1.0, 65)])
def test_gauss_markov_errors_report_no_fix_away_from_the_truth(vd, tau_s, code_sigma_m, seed):
    phase_sigma_m = code_sigma_m / 100.0
    l1_epochs, dual_epochs, base_m, truth = simulated_arcs(vd, tau_s, code_sigma_m, phase_sigma_m, seed)
    sats = [f"G0{p}" for p, *_ in SIM_ORBITS]
    wide = vd.fix_wide_lane_rtk_arc(dual_epochs, vd.RtkWideLaneArcConfig(base_m, vd.RtkWideLaneOptions(2, 0.5)))
    runs = {"l1": (l1_epochs, {s: L1_M for s in sats}, {s: 0.0 for s in sats}, 1.0)}
    try:
        free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                                  vd.RtkIonosphereFreeArcConfig(base_m))
        runs["chain"] = (free.epochs, free.wavelengths_m, free.offsets_m, free.noise_factor)
    except vd.SolveError as e:
        # Wide lanes whose means the correlated code leaves in doubt are not
        # fixed; with none left the chain refuses rather than guesses.
        assert str(e) == "RTK ionosphere-free setup failed: NoEpochs"
    wrong = []
    for name, (epochs, wavelengths, offsets, factor) in runs.items():
        model = vd.RtkMeasurementModel(code_sigma_m * factor, phase_sigma_m * factor)
        for ratio in (3.0, 2.0):
            config = vd.RtkArcConfig(base_m, model, wavelengths, offsets, 30.0, 30.0,
                                     update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=30.0,
                                                                           ratio_threshold=ratio))
            try:
                solved = vd.solve_rtk_arc(epochs, config).epochs
            except vd.SolveError as e:
                # The sure wide lanes leave too few satellites for a baseline.
                assert name == "chain" and "common satellites" in str(e), str(e)
                continue
            for k, epoch in enumerate(solved):
                off = math.dist(epoch.reported_baseline_m, truth[k])
                if epoch.integer_fixed and off > 0.05:
                    wrong.append((name, ratio, k, round(off, 3)))
    assert wrong == []


def test_a_held_fix_kept_while_new_ambiguities_are_refused_says_so(vd, fixtures_dir):
    # GSI L1 without a mask, kinematic: low satellites rise while the fix is
    # held; where their search fails, the epoch stays fixed on the held
    # integers and its search names the refused ambiguities.
    from test_rtk_validated_fix import gsi_arc_config

    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o")
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o")
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    config = gsi_arc_config(vd, arc, vd.RtkMeasurementModel(0.3, 0.003), 0.0, 30.0, 3.0)
    kept = []
    for epoch in vd.solve_rtk_arc(arc.epochs, config).epochs:
        search = epoch.search
        if search is None or search.integer_status == vd.IntegerStatus.FIXED:
            continue
        reason = search.integer_rejection
        if epoch.integer_fixed and reason is not None:
            prefix = "held fix kept; new ambiguities "
            assert reason.startswith(prefix), reason
            refused, _, why = reason[len(prefix):].partition(" refused: ")
            assert refused and why, reason
            # Only ambiguities the epoch did not hold were searched.
            assert not set(refused.split(", ")) & set(epoch.fixed_ids)
            kept.append(reason)
        elif reason is not None:
            assert not reason.startswith("held fix kept")
    assert kept


def test_phases_restarting_beside_holds_that_pin_the_baseline_are_fixed_at_their_own_fit(vd, fixtures_dir):
    # GLW -> M8P B kinematic at 5 s: the u-blox rover restarts six of its
    # ten phases at once while three held double differences go on. Those
    # three place the baseline, and each restarted phase is placed against
    # it by its own phase; read with the persistence of the rover's codes
    # (a covariance some 64 times its own) they stayed float for 80 s,
    # where the peer fixes them after 50 s.
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "glw12770.18o.gz")
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "m8pB1237.obs")
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    base_m, truth = rtk_rows.base("glw"), rtk_rows.truth("glw")
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = arc_config(vd, base_m, arc, model, 15.0, 30.0, None, apply_troposphere=True)
    solved = vd.solve_rtk_arc(arc.epochs, config).epochs

    def few_held(e):
        return e.search is not None and (e.search.integer_rejection or "").startswith("fixed position: 3 held")

    restart = next(k for k, e in enumerate(solved) if few_held(e) and len(e.used_satellite_ids) == 10)
    after = solved[restart:restart + 30]
    back = next(k for k, e in enumerate(after) if e.integer_fixed and len(e.fixed_ids) == 9)
    assert back <= 2, [e.search.integer_rejection for e in after[:back] if e.search]
    for a, e in zip(arc.epochs[restart:], after):
        if e.integer_fixed:
            off = math.dist([b + d for b, d in zip(base_m, e.reported_baseline_m)], truth(a.prediction_time_s))
            assert off < 0.05


# The scenario simulator's satellites seen from a base at (0, 0, 0) geodetic
# and a rover 5 km north, at 1 Hz, with phase noise exactly as declared and a
# differential ionosphere the rows do not model: each satellite's single
# difference is delayed on the code and advanced on the phase by 0.5 to 2
# parts per million of the baseline, taken up the slant (up to 2.5 cm) and
# drifting slowly. One or two epochs of phases that agree to the declared
# sigma look like an instantaneous fix; the ionosphere makes them a wrong one.
IONO_ORBITS = SIM_ORBITS + [(7, 0.8, -0.6, 1.0), (8, -0.7, 0.55, 0.95)]
IONO_BASELINE_M = 5000.0
IONO_EPOCHS = 90
IONO_PPM = (0.5e-6, 2e-6)


def ionospheric_pair(vd, phase_sigma_m, seed):
    import random

    orbits = [sim_orbit(*o) for o in IONO_ORBITS]
    rover_at = {"lat_rad": IONO_BASELINE_M / 6378137.0, "lon_rad": 0.0, "height_m": 0.0}
    base = simulate_receiver(vd, {"lat_rad": 0.0, "lon_rad": 0.0, "height_m": 0.0}, orbits, IONO_EPOCHS, seed,
                             0.3, phase_sigma_m=phase_sigma_m)
    rover = simulate_receiver(vd, rover_at, orbits, IONO_EPOCHS, seed + 1, 0.3, phase_sigma_m=phase_sigma_m)
    base_m = geodetic_to_ecef(0.0, 0.0, 0.0)
    rover_m = geodetic_to_ecef(rover_at["lat_rad"], 0.0, 0.0)
    up = [v / math.hypot(*base_m) for v in base_m]
    rng = random.Random(seed)
    gradient = {f"G0{o[0]}": (rng.uniform(IONO_PPM[0], IONO_PPM[1]) * rng.choice((-1, 1)), rng.uniform(300.0, 900.0),
                              rng.uniform(0.0, 2.0 * math.pi)) for o in IONO_ORBITS}
    epochs = []
    for k in range(IONO_EPOCHS):
        b_obs, r_obs, b_pos, r_pos = [], [], {}, {}
        for sat in sorted(set(base[k]) & set(rover[k])):
            code, phase, b_pos[sat] = base[k][sat]
            d = [a - b for a, b in zip(b_pos[sat], base_m)]
            sine = sum(a * b for a, b in zip(d, up)) / math.hypot(*d)
            if sine < math.sin(math.radians(10.0)):
                continue
            ppm, period_s, phase0 = gradient[sat]
            slant = 1.0 / math.sqrt(1.0 - (6371.0 / 6721.0) ** 2 * (1.0 - sine * sine))
            delay = IONO_BASELINE_M * slant * ppm * (1.0 + 0.3 * math.sin(phase0 + 2.0 * math.pi * k / period_s))
            n_base, n_rover = integers(sat)
            b_obs.append(vd.RtkArcObservation(sat, sat, code, phase + n_base * L1_M))
            code, phase, r_pos[sat] = rover[k][sat]
            r_obs.append(vd.RtkArcObservation(sat, sat, code + delay, phase - delay + n_rover * L1_M))
        epochs.append(vd.RtkArcEpoch(b_obs, r_obs, b_pos, base_satellite_positions_m=b_pos,
                                     rover_satellite_positions_m=r_pos, prediction_time_s=T0 + k,
                                     troposphere_removed=True))
    return epochs, base_m, tuple(r - b for r, b in zip(rover_m, base_m))


# Before the fix validation allowed for the atmosphere, the 0.5 and 1 mm
# rows fixed arcs starting at epoch 60 one to two metres off.
@pytest.mark.parametrize("phase_sigma_m,seed", [(0.0005, 87), (0.001, 83), (0.001, 87), (0.003, 87)])
def test_an_unmodelled_ionosphere_reports_no_fix_away_from_the_truth(vd, phase_sigma_m, seed):
    epochs, base_m, truth = ionospheric_pair(vd, phase_sigma_m, seed)
    sats = [f"G0{o[0]}" for o in IONO_ORBITS]
    wavelengths, offsets = {s: L1_M for s in sats}, {s: 0.0 for s in sats}
    model = vd.RtkMeasurementModel(0.3, phase_sigma_m)
    wrong = []
    for start in (0, 30, 60):
        for noise, ratio in ((0.0, 3.0), (30.0, 3.0), (30.0, 2.0)):
            config = vd.RtkArcConfig(base_m, model, wavelengths, offsets, 30.0, 30.0,
                                     update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise,
                                                                           ratio_threshold=ratio))
            for k, epoch in enumerate(vd.solve_rtk_arc(epochs[start:], config).epochs):
                if epoch.integer_fixed and math.dist(epoch.reported_baseline_m, truth) > 0.1:
                    wrong.append(("arc", start, noise, ratio, start + k))
    # Epoch by epoch, as a moving base would be solved.
    fixed_options = vd.RtkFixedOptions(ratio_threshold=2.0)
    for k, arc_epoch in enumerate(epochs[::5]):
        config = vd.RtkStaticArcConfig(vd.RtkArcConfig(base_m, model, wavelengths, offsets, 30.0, 30.0),
                                       fixed_options=fixed_options)
        fixed = vd.solve_static_rtk_arc([arc_epoch], config).fixed_solution
        if fixed.integer_status == vd.IntegerStatus.FIXED and math.dist(fixed.fixed_baseline_m, truth) > 0.1:
            wrong.append(("epoch", 5 * k))
    assert wrong == []


def one_shot(vd, solver, first, length, mask, troposphere=False):
    """The clean window's answer: (FIXED, metres from the truth)."""
    window = slice(first, first + length)
    model = vd.RtkMeasurementModel(0.3, 0.003)
    if solver == "batch":
        solution = vd.solve_rtk_fixed(rtk_rows.fixed_config(vd, "upc", window, model, mask_deg=mask,
                                                            apply_troposphere=troposphere))
    else:
        epochs, wavelengths, offsets = rtk_rows.arc(vd, "upc", window)
        config = rtk_rows.config(vd, rtk_rows.base("upc"), wavelengths, offsets, mask_deg=mask,
                                 apply_troposphere=troposphere)
        solution = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(config)).fixed_solution
    rover = [b + x for b, x in zip(rtk_rows.base("upc"), solution.fixed_baseline_m)]
    return solution.integer_status == vd.IntegerStatus.FIXED, math.dist(rover, rtk_rows.truth("upc")(0.0))


# Clean 1 Hz windows of the geodetic pair, defaults, ratio 3. Both one-shot
# solvers once fixed the first eight 0.85-2.31 m off: a window of seconds
# whose residuals sit below the stated sigmas shrank the float's covariance
# as if each second were independent (the first six), and the score test on
# six satellites read those residuals at every row's degree of freedom (the
# two from second 2060, where the codes favour the wrong integers). The last
# four are fixed as before, with the troposphere left in or taken off.
@pytest.mark.parametrize("troposphere", [False, True], ids=["troposphere-in", "troposphere-off"])
@pytest.mark.parametrize("solver", ["batch", "static arc"])
@pytest.mark.parametrize("first,length,mask,keeps_fix", [
    (1280, 30, 15.0, False), (1300, 30, 15.0, False), (1320, 30, 15.0, False), (900, 60, 15.0, False),
    (920, 60, 15.0, False), (900, 60, 20.0, False), (2060, 15, 15.0, False), (2060, 22, 15.0, False),
    (2020, 15, 15.0, True), (960, 15, 15.0, True), (2060, 60, 15.0, True), (1500, 30, 10.0, True),
])
def test_one_shot_windows_of_clean_1hz_data_fix_only_right(vd, solver, first, length, mask, keeps_fix, troposphere):
    fixed, off = one_shot(vd, solver, first, length, mask, troposphere)
    assert not fixed or off <= 0.10, f"fixed {off:.2f} m off"
    assert fixed or not keeps_fix
