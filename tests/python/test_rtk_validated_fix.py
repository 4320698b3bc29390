"""A reported RTK fix is a validated fix: on the GSI hour (rover 0759
against base 3040) the single-frequency arc and the dual-frequency chain
(wide lane, ionosphere-free, sequential solve) report fixed epochs only
where they agree with the peer's fixed solution (rnx2rtkp 2.4.3 b34 of
Debian's rtklib, continuous ambiguity resolution, ratio 3, 15 degree mask,
broadcast orbits, the same base position); on simulated base/rover pairs
with known integers, a marginal geometry and cycle slips, no epoch is
reported fixed away from the truth, and a hold the phases reject is
released."""

import itertools
import math

import pytest

from gsi_rtk_hour import BASE_APPROX_M as BASE
from helpers import sept_1hz_files
import rtk_rows

# The peer's fixed static baselines, rover minus base (metres): L1 fixes 114
# of its 115 epochs, L1+L2 all 115, each with a scatter under 1 cm.
PEER_STATIC_M = {"l1": (2022.7706, -468.6282, 2610.2913), "dual": (2022.7712, -468.6304, 2610.2880)}
# The peer's kinematic fixed epochs: second of the hour, then the L1 and the
# L1+L2 solution in millimetres from the L1 static baseline ("-" where the
# peer did not fix).
PEER_KINEMATIC_MM = """
0 - - - 4 -3 -6
30 8 -7 -9 6 -8 -11
60 3 -1 -6 5 -6 -11
90 -5 7 -2 -1 1 -6
120 1 -3 -1 0 -6 -3
150 0 -1 -2 2 -6 -6
180 -2 2 -1 -6 4 0
210 -6 8 2 -8 8 1
240 -3 6 5 -5 6 3
270 1 -5 -2 1 -8 -5
300 5 -2 4 2 -3 1
330 -5 8 12 1 2 5
360 4 0 3 6 -4 1
390 1 0 5 4 -3 0
420 0 5 3 1 4 0
450 3 1 3 0 5 1
480 1 0 0 2 0 -1
510 0 7 -1 4 2 -4
540 -1 4 -4 0 1 -5
570 7 -9 -11 13 -19 -16
600 0 0 -2 2 -5 -5
630 7 -3 -4 5 -3 -6
660 2 -1 -4 5 -6 -6
690 6 -7 -4 7 -12 -6
720 -3 2 3 -1 -2 0
750 7 -10 -4 5 -10 -4
780 1 -1 3 1 -3 2
810 4 1 2 5 -2 0
840 -4 8 6 -3 5 4
870 1 0 4 2 -4 1
900 -2 1 0 -3 -1 -1
930 -1 2 0 0 -2 -2
960 2 -3 -2 2 -6 -5
990 -4 2 4 -2 -2 -2
1020 -2 1 2 -2 -1 0
1050 -3 -1 -2 -4 0 -3
1080 -4 1 2 -4 -2 0
1110 -3 -2 0 2 -7 -6
1140 -8 3 4 -7 0 0
1170 0 -3 -3 -3 -2 -6
1200 -8 7 5 -5 2 -2
1230 1 0 -2 1 -3 -6
1260 -3 0 2 0 -6 -3
1290 1 1 3 3 -3 -2
1320 -5 6 5 -5 5 3
1350 -3 6 1 1 1 -5
1380 1 0 -1 0 -1 -3
1410 -4 4 6 -2 2 -1
1440 6 -9 -3 5 -11 -7
1470 0 -4 1 -2 -4 -1
1500 2 -2 -3 -3 0 -1
1530 -1 -1 2 -4 1 -1
1560 -2 -2 -1 -1 -5 -4
1590 -6 -4 -1 -6 -5 -4
1620 -4 1 3 -5 -2 -1
1650 -5 0 3 -10 3 2
1680 -3 2 4 -3 0 -2
1710 -1 0 1 -2 1 -3
1740 0 -2 -2 1 -3 -5
1770 0 -2 -4 -2 0 -4
1800 -6 2 9 -3 -3 -1
1830 -1 -2 0 1 -4 -8
1860 -7 0 3 -6 -1 -4
1890 1 -3 -3 1 -3 -8
1920 2 -10 2 7 -16 -9
1950 2 -5 0 0 -4 -3
1980 -7 3 -1 -5 1 -4
2010 -3 -4 2 -4 -4 2
2040 -3 2 6 -4 3 7
2070 3 -7 -2 2 -5 0
2100 -3 1 5 -3 -2 3
2130 7 -9 -4 8 -9 -10
2160 -5 -4 8 -5 -4 5
2190 3 -8 -2 4 -10 -7
2220 0 -3 3 -1 -2 -1
2250 -1 -1 -1 1 -3 -7
2280 -4 0 0 0 -4 -7
2310 -4 -2 -1 -2 -4 -7
2340 -2 3 -3 1 -1 -9
2370 2 -1 -6 1 -1 -10
2400 1 -1 4 3 -3 -4
2430 -3 -3 5 -2 -4 0
2460 -1 -3 -5 3 -7 -11
2490 2 -5 -1 4 -6 -8
2520 -9 8 0 -4 3 -7
2550 -4 1 -5 -2 -1 -11
2580 -3 3 -7 1 0 -13
2610 1 2 -11 2 1 -17
2640 1 -1 -8 0 -2 -11
2670 -3 5 2 -3 4 -1
2700 -1 -3 -3 -1 -4 -5
2730 5 -4 -1 8 -7 -11
2760 5 -3 2 8 -7 -7
2790 8 -8 -1 10 -11 -9
2820 10 -3 -3 14 -8 -11
2850 4 2 3 7 -1 -5
2880 6 3 -2 5 3 -5
2910 7 0 -5 10 -3 -15
2940 -1 1 9 3 -3 -1
2970 3 2 -2 7 -2 -9
3000 6 -2 -4 7 -3 -8
3030 10 -3 -8 8 -3 -12
3060 2 0 -1 3 0 -5
3090 4 -4 -14 2 -2 -16
3120 0 -3 -7 1 -5 -15
3150 5 -5 -15 7 -7 -25
3180 7 -7 -15 4 -7 -17
3210 4 -5 -9 5 -5 -12
3240 -1 -2 -2 0 -1 -3
3270 4 -4 -2 0 -1 -3
3300 7 -7 -4 4 -6 -4
3330 1 -5 5 -4 -1 7
3360 -4 2 -1 -8 5 1
3390 6 0 -4 7 -3 -6
3420 -40 44 85 -33 37 67
"""


def peer_kinematic():
    out = {"l1": {}, "dual": {}}
    for line in PEER_KINEMATIC_MM.split("\n"):
        if not line.strip():
            continue
        t, *mm = line.split()
        for run, values in (("l1", mm[:3]), ("dual", mm[3:])):
            if "-" not in values:
                out[run][int(t)] = tuple(b + int(v) / 1000.0 for b, v in zip(PEER_STATIC_M["l1"], values))
    return out


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o")
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o")
    l1 = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    wide, free = ionosphere_free_chain(vd, dual.epochs)
    return {"l1": l1, "dual": free, "wide": wide, "inputs": (nav, base, rover), "dual_arc": dual}


def ionosphere_free_chain(vd, dual_epochs, base=BASE):
    """The chain as its docs describe it: wide lanes fixed (a slipped
    satellite dropped), then the ionosphere-free arc with the troposphere
    applied."""
    wide = vd.fix_wide_lane_rtk_arc(dual_epochs, vd.RtkWideLaneArcConfig(
        base, vd.RtkWideLaneOptions(2, 0.5), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(base, apply_troposphere=True))
    return wide, free


def solve_gsi(vd, arc, noise, factor=1.0, ratio=3.0, residuals=False):
    model = vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor)
    cfg = vd.RtkArcConfig(BASE, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                          update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise,
                                                                ratio_threshold=ratio, report_residuals=residuals),
                          preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    return vd.solve_rtk_arc(arc.epochs, cfg)


def second_of_hour(epoch):
    return round((epoch.prediction_time_s + 43200.0) % 86400.0)


# Fixed epochs the runs reach (the least accepted), each checked against the
# peer within 5 cm.
# The ionosphere-free chain cannot reach the peer's count: the combination
# discards what the joint L1/L2 float keeps, so its narrow-lane float leans on
# the threefold noisier ionosphere-free code and converges late. Kinematic,
# its single-epoch fixed solutions scatter 3 to 6 cm from the peer's.
RUNS = [
    ("l1", 0.0, 110),
    # The last six kinematic epochs see five satellites, too few to give a
    # baseline to centimetres (0.19 to 0.32 m at the tests' confidence):
    # they report their floats.
    ("l1", 30.0, 109),
    ("dual", 0.0, 70),
    pytest.param("dual", 30.0, 35, marks=pytest.mark.xfail(strict=True, reason="ionosphere-free kinematic fixes "
                                                                        "scatter beyond 5 cm")),
]


@pytest.mark.parametrize("run,noise,least", RUNS)
def test_gsi_fixed_epochs_agree_with_the_peer(vd, gsi, run, noise, least):
    arc = gsi[run]
    factor = arc.noise_factor if run == "dual" else 1.0
    solution = solve_gsi(vd, arc, noise, factor)
    peer = peer_kinematic()[run] if noise else None
    fixed = 0
    for arc_epoch, epoch in zip(arc.epochs, solution.epochs):
        if not epoch.integer_fixed:
            continue
        fixed += 1
        t = second_of_hour(arc_epoch)
        # Kinematic epochs are compared where the peer fixed them: its file
        # ends at second 3420, and past it five satellites leave both
        # kinematic solutions 6 to 20 cm from the static one.
        if peer is not None and t not in peer:
            continue
        reference = PEER_STATIC_M[run] if peer is None else peer[t]
        assert math.dist(epoch.reported_baseline_m, reference) < 0.05, (run, noise, t)
    assert fixed >= least


@pytest.mark.parametrize("noise", [0.0, 30.0])
@pytest.mark.parametrize("start", [0, 60])
def test_gsi_fixes_do_not_wait_on_sigmas_stated_too_large(vd, gsi, noise, start):
    # The GSI residuals put the variance factor of 0.3 m / 3 mm near 0.15:
    # stated twice as large, the model is further from the data, which
    # single out the same integers at the same epochs all the same.
    arc = gsi["l1"]
    fixed = []
    for factor in (1.0, 2.0):
        model = vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor)
        solution = vd.solve_rtk_arc(arc.epochs[start:], gsi_arc_config(vd, arc, model, 15.0, noise, 3.0))
        fixed.append([i for i, e in enumerate(solution.epochs) if e.integer_fixed])
    assert fixed[0] and fixed[0] == fixed[1], [f[:1] for f in fixed]


# Simulated pairs: the scenario simulator's synthetic two-body satellites seen
# from a base at (0, 0, 0) geodetic and a rover 300 m north and 10 m up, with
# independent noise, and integers added per satellite and receiver.
C = 299792458.0
GM = 3.986004418e14
OMEGA = 7.2921151467e-5
L1_HZ = 1575420000.0
L1_M = C / L1_HZ
T0 = 1000.0
SIM_ORBITS = [(1, 0.0, 0.0, math.pi / 2), (2, 0.35, -0.3, 1.2), (3, -0.4, 0.25, 1.2), (4, 0.2, 0.45, 0.6),
              (5, -0.25, -0.5, 0.9), (6, 0.5, 0.1, 2.0)]


def sim_orbit(prn, raan, anomaly, inclination):
    return {"satellite_id": {"system": "Gps", "prn": prn}, "semi_major_axis_m": 26560000.0, "eccentricity": 0.0,
            "inclination_rad": inclination, "raan_rad": raan, "arg_perigee_rad": 0.0,
            "mean_anomaly_rad": anomaly, "epoch_j2000_s": T0, "clock_bias_s": 1e-5, "clock_drift_s_s": 0.0}


def earth_fixed(orbit, t, light_time_s):
    """The satellite at transmission, in the Earth-fixed axes of reception."""
    n = math.sqrt(GM / orbit["semi_major_axis_m"] ** 3)
    u = orbit["mean_anomaly_rad"] + n * (t - light_time_s - T0)
    a, o, i = orbit["semi_major_axis_m"], orbit["raan_rad"], orbit["inclination_rad"]
    x = a * (math.cos(o) * math.cos(u) - math.cos(i) * math.sin(o) * math.sin(u))
    y = a * (math.sin(o) * math.cos(u) + math.cos(i) * math.cos(o) * math.sin(u))
    z = a * math.sin(i) * math.sin(u)
    theta = OMEGA * (t - T0)
    return (math.cos(theta) * x + math.sin(theta) * y, -math.sin(theta) * x + math.cos(theta) * y, z)


def geodetic_to_ecef(lat, lon, h):
    a, f = 6378137.0, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1.0 - e2) + h) * math.sin(lat))


def simulate_receiver(vd, position, orbits, count, seed, code_sigma_m, waypoints=None, phase_sigma_m=0.003):
    from test_scenario import one_satellite

    s = one_satellite()
    s["seed"] = seed
    s["epochs"] = {"start_j2000_s": T0, "count": count, "cadence_s": 1.0}
    s["receiver"]["position"] = position
    if waypoints:
        s["receiver"] = {"kind": "kinematic_waypoints", "waypoints": waypoints}
    s["constellation"]["satellites"] = orbits
    s["signals"] = [{"system": "Gps", "code_observable": "C1C", "phase_observable": "L1C",
                     "doppler_observable": "D1C", "carrier_hz": L1_HZ, "carrier_phase_bias_cycles": 0.25}]
    s["error_budget"]["thermal_noise"].update(pseudorange_sigma_m=code_sigma_m, carrier_phase_sigma_m=phase_sigma_m)
    s["error_budget"]["multipath"]["enabled"] = False
    s["error_budget"]["elevation_mask_deg"] = 0.0
    out = vd.simulate_scenario(s)
    obs, terms = out.observations, out.truth_terms
    by_prn = {o["satellite_id"]["prn"]: o for o in orbits}
    rows = {}
    for i in range(len(obs)):
        k, sat = int(obs.epoch_index[i]), obs.satellite_id[i]
        tau = terms.geometric_range_m[i] / C
        rows.setdefault(k, {})[sat] = (float(obs.pseudorange_m[i]), float(obs.carrier_phase_cycles[i]) * L1_M,
                                       earth_fixed(by_prn[int(sat[1:])], T0 + k, tau))
    return rows


def integers(sat):
    prn = int(sat[1:])
    return -20 + 7 * prn, 300 + 13 * prn


def simulated_pair(vd, satellites, count, code_sigma_m, seeds, slip=None, moving_m_s=0.0, code_error=None):
    """Arc epochs and the true baseline; `slip` = (satellite, epoch, cycles,
    flagged) adds a rover slip from that epoch on; `code_error` =
    (satellite, epoch, metres) adds to one rover code; `moving_m_s` drives
    the rover east at that speed from its start (the baseline is then the
    start's)."""
    orbits = [sim_orbit(*o) for o in SIM_ORBITS[:satellites]]
    rover_at = {"lat_rad": 300.0 / 6378137.0, "lon_rad": 0.0, "height_m": 10.0}
    base = simulate_receiver(vd, {"lat_rad": 0.0, "lon_rad": 0.0, "height_m": 0.0}, orbits, count, seeds[0],
                             code_sigma_m)
    waypoints = None
    if moving_m_s:
        end = dict(rover_at, lon_rad=moving_m_s * count / 6378137.0)
        waypoints = [{"offset_s": 0.0, "position": rover_at}, {"offset_s": float(count), "position": end}]
    rover = simulate_receiver(vd, rover_at, orbits, count, seeds[1], code_sigma_m, waypoints)
    base_m = geodetic_to_ecef(0.0, 0.0, 0.0)
    rover_m = geodetic_to_ecef(rover_at["lat_rad"], 0.0, 10.0)
    epochs = []
    for k in range(count):
        b_obs, r_obs, b_pos, r_pos = [], [], {}, {}
        for sat in sorted(set(base[k]) & set(rover[k])):
            n_base, n_rover = integers(sat)
            jump, lli = 0, None
            if slip and slip[0] == sat and k >= slip[1]:
                jump = slip[2]
                lli = 1 if slip[3] and k == slip[1] else None
            code, phase, b_pos[sat] = base[k][sat]
            b_obs.append(vd.RtkArcObservation(sat, sat, code, phase + n_base * L1_M))
            code, phase, r_pos[sat] = rover[k][sat]
            if code_error and code_error[:2] == (sat, k):
                code += code_error[2]
            r_obs.append(vd.RtkArcObservation(sat, sat, code, phase + (n_rover + jump) * L1_M, lli))
        # The scenarios simulate no troposphere.
        epochs.append(vd.RtkArcEpoch(b_obs, r_obs, b_pos, base_satellite_positions_m=b_pos,
                                     rover_satellite_positions_m=r_pos, prediction_time_s=T0 + k,
                                     troposphere_removed=True))
    return epochs, base_m, tuple(r - b for r, b in zip(rover_m, base_m))


def simulated_config(vd, base_m, code_sigma_m, noise, cycle_slip=None, residuals=False, phase_sigma_m=0.003,
                     ratio=3.0):
    sats = [f"G0{p}" for p, *_ in SIM_ORBITS]
    return vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(code_sigma_m, phase_sigma_m), {s: L1_M for s in sats},
                           {s: 0.0 for s in sats}, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise,
                                                                 report_residuals=residuals, ratio_threshold=ratio),
                           preprocessing=vd.RtkArcPreprocessing(cycle_slip=cycle_slip))


def solve_simulated(vd, epochs, base_m, code_sigma_m, noise, cycle_slip=None, residuals=False):
    return vd.solve_rtk_arc(epochs, simulated_config(vd, base_m, code_sigma_m, noise, cycle_slip, residuals))


# Four or five satellites, code noise up to 2 m, static and kinematic: before
# fixes were validated, each of these reported every epoch fixed metres off.
MARGINAL = [
    (5, 0.5, 0.0, (11, 12), None),
    (5, 1.0, 30.0, (21, 22), None),
    (5, 2.0, 0.0, (31, 32), None),
    (4, 1.0, 0.0, (11, 12), None),
    (4, 2.0, 30.0, (21, 22), None),
    (6, 0.5, 0.0, (11, 12), ("G02", 30, 7, True)),
    (6, 0.5, 30.0, (21, 22), ("G03", 25, -3, False)),
    (5, 1.0, 0.0, (31, 32), ("G04", 40, 1, False)),
]


@pytest.mark.parametrize("satellites,code_sigma_m,noise,seeds,slip", MARGINAL)
def test_simulated_pairs_report_no_fix_away_from_the_truth(vd, satellites, code_sigma_m, noise, seeds, slip):
    epochs, base_m, truth = simulated_pair(vd, satellites, 60, code_sigma_m, seeds, slip)
    solution = solve_simulated(vd, epochs, base_m, code_sigma_m, noise,
                               cycle_slip="split_arc" if slip and slip[3] else None)
    for k, epoch in enumerate(solution.epochs):
        if epoch.integer_fixed:
            assert math.dist(epoch.reported_baseline_m, truth) < 0.05, k


def test_an_unflagged_slip_starts_a_new_ambiguity_and_the_fix_holds(vd):
    # Six satellites fix within seconds; an unflagged 5-cycle rover slip on
    # G02 at epoch 30 would leave its held integer wrong. The screen finds
    # the jump: G02 continues under a new ambiguity, fixed again at once,
    # and every epoch from the first fix stays fixed on the truth.
    epochs, base_m, truth = simulated_pair(vd, 6, 60, 0.3, (11, 12), ("G02", 30, 5, False))
    solution = solve_simulated(vd, epochs, base_m, 0.3, 0.0)
    first = next(k for k, e in enumerate(solution.epochs) if e.integer_fixed)
    assert first < 20
    assert [(k, e.phase_slips) for k, e in enumerate(solution.epochs) if e.phase_slips] == [(30, ["G02"])]
    # Its first epoch is all the new piece has of its phase: it is fixed at
    # the next, which checks it.
    assert not {"G02", "G02~cs1"} & set(solution.epochs[30].fixed_ids)
    assert "G02~cs1" in solution.epochs[31].fixed_ids
    assert all(e.integer_fixed and math.dist(e.reported_baseline_m, truth) < 0.02 for e in solution.epochs[first:])
    # Held epochs are tested, not taken on trust: their solution is the held one.
    held = solution.epochs[20]
    assert held.newly_fixed == [] and held.reported_baseline_m != held.float_baseline_m


def test_reported_residual_sigmas_are_double_difference_sigmas(vd):
    epochs, base_m, _ = simulated_pair(vd, 5, 3, 0.3, (11, 12))
    solution = solve_simulated(vd, epochs, base_m, 0.3, 0.0, residuals=True)
    # Each single difference has variance 2 (sigma / sin e)^2, so a double
    # difference at least twice 2 sigma^2 (both satellites at the zenith),
    # code and phase alike.
    for residual in solution.epochs[0].residuals:
        assert residual.code_sigma_m > 0.6 and residual.phase_sigma_m == pytest.approx(residual.code_sigma_m / 100.0)
        assert residual.code_normalized == pytest.approx(residual.code_m / residual.code_sigma_m)
        assert residual.phase_normalized == pytest.approx(residual.phase_m / residual.phase_sigma_m)


def test_ionosphere_free_arc_carries_its_noise_factor(gsi):
    f1, f2 = 1575.42e6, 1227.60e6
    expected = math.sqrt(f1 ** 4 + f2 ** 4) / (f1 ** 2 - f2 ** 2)
    assert gsi["dual"].noise_factor == pytest.approx(expected, rel=1e-12)
    assert 2.97 < expected < 2.99


def test_split_arc_pieces_too_short_to_fix_are_left_out_when_asked(vd, gsi):
    # Splitting the hour's slips leaves a one-epoch piece of G01: refused by
    # default, left out (and so never fixed) with skip_short_fragments.
    dual = gsi["dual_arc"]
    split = vd.RtkDualCycleSlipConfig("split_arc")
    with pytest.raises(vd.SolveError, match=r'^RTK wide-lane fixing failed: TooFewWideLaneEpochs \{ '
                       r'ambiguity_id: "G01:[^"]*", count: 1, minimum: 2 \}$'):
        vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(BASE, vd.RtkWideLaneOptions(2, 0.5),
                                                                      cycle_slip=split))
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        BASE, vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True), cycle_slip=split))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(BASE, apply_troposphere=True))
    assert len(free.epochs) == 120 and free.references == {"G": "G20"}
    assert set(free.wavelengths_m) == set(wide.wide_lane_cycles)


# Settings users pick on the GSI hour. Every fixed epoch must lie within 10 cm
# of the peer's fixed epoch, or, where the peer has none, within 15 cm of its
# static L1+L2 baseline at epochs of six or more satellites; a static solve
# must lie within 10 cm of that baseline.
GSI_MODELS = [(0.1, 0.001), (0.3, 0.003), (0.9, 0.009)]
GSI_SUBSETS = {"whole": slice(None), "first 10": slice(0, 10), "first 20": slice(0, 20), "every 2nd": slice(None, None, 2)}


def gsi_chain(vd, dual_epochs):
    return ionosphere_free_chain(vd, dual_epochs)[1]


def gsi_reference(peer, t, satellites):
    for run in ("dual", "l1"):
        if t in peer[run]:
            return peer[run][t], 0.10
    if satellites >= 6:
        return PEER_STATIC_M["dual"], 0.15
    return None, None


def gsi_arc_config(vd, arc, model, mask, noise, ratio):
    return vd.RtkArcConfig(BASE, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise,
                                                                 ratio_threshold=ratio),
                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask))


@pytest.mark.parametrize("run", ["l1", "dual scaled", "dual unscaled"])
def test_gsi_grid_reports_no_wrong_fix(vd, gsi, run):
    peer = peer_kinematic()
    wrong = []
    for subset, part in GSI_SUBSETS.items():
        arc = gsi["l1"] if run == "l1" else gsi_chain(vd, gsi["dual_arc"].epochs[part])
        epochs = arc.epochs[part] if run == "l1" else arc.epochs
        factor = arc.noise_factor if run == "dual scaled" else 1.0
        for (code, phase), mask, noise, ratio in itertools.product(GSI_MODELS, (0.0, 15.0), (0.0, 30.0), (3.0, 2.0)):
            model = vd.RtkMeasurementModel(code * factor, phase * factor)
            config = gsi_arc_config(vd, arc, model, mask, noise, ratio)
            settings = (subset, code, mask, noise, ratio)
            for arc_epoch, epoch in zip(epochs, vd.solve_rtk_arc(epochs, config).epochs):
                if not epoch.integer_fixed:
                    continue
                t = second_of_hour(arc_epoch)
                reference, tolerance = gsi_reference(peer, t, len(epoch.used_satellite_ids))
                if reference is not None and math.dist(epoch.reported_baseline_m, reference) > tolerance:
                    wrong.append(settings + (t, round(math.dist(epoch.reported_baseline_m, reference), 3)))
            if noise == 0.0:
                static = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(
                    config, fixed_options=vd.RtkFixedOptions(ratio_threshold=ratio))).fixed_solution
                if static.integer_status == vd.IntegerStatus.FIXED:
                    off = math.dist(static.fixed_baseline_m, PEER_STATIC_M["dual"])
                    if off > 0.10:
                        wrong.append(settings + ("static", round(off, 3)))
    assert wrong == []


@pytest.mark.parametrize("code,phase", GSI_MODELS)
def test_gsi_one_call_wide_lane_fix_on_short_arcs_is_right_or_not_fixed(vd, gsi, code, phase):
    nav, base, rover = gsi["inputs"]
    wrong = []
    solved = 0
    for count in range(2, 21):
        try:
            solution = vd.solve_wide_lane_fixed_rinex_rtk_baseline(
                nav, base, rover, BASE, model=vd.RtkMeasurementModel(code, phase),
                arc_options=vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01, max_epochs=count))
        except vd.SolveError as e:
            # Too few epochs to be sure of enough wide lanes: refused, not guessed.
            assert str(e) == "RTK ionosphere-free setup failed: NoEpochs" or "common satellites" in str(e), str(e)
            continue
        solved += 1
        if solution.integer_status == vd.IntegerStatus.FIXED:
            off = math.dist(solution.fixed_baseline_m, PEER_STATIC_M["dual"])
            if off > 0.10:
                wrong.append((count, round(off, 3)))
        else:
            assert solution.integer_rejection
    assert solved and wrong == []


# Declared sigmas a third of the simulated noise (code and phase), short arcs
# and the ratio threshold many users set: the gates must not believe the
# model the data contradict.
OPTIMISTIC = [(satellites, count, code, seeds) for satellites, code, seeds in
              [(5, 0.5, (41, 42)), (6, 0.5, (43, 44)), (6, 1.0, (45, 46)), (5, 2.0, (47, 48))]
              for count in (2, 3, 5, 10)]


@pytest.mark.parametrize("satellites,count,code_sigma_m,seeds", OPTIMISTIC)
def test_optimistic_models_on_short_arcs_report_no_fix_away_from_the_truth(vd, satellites, count, code_sigma_m,
                                                                          seeds):
    epochs, base_m, truth = simulated_pair(vd, satellites, count, code_sigma_m, seeds)
    for noise in (0.0, 30.0):
        config = simulated_config(vd, base_m, code_sigma_m / 3.0, noise, phase_sigma_m=0.001, ratio=2.0)
        for k, epoch in enumerate(vd.solve_rtk_arc(epochs, config).epochs):
            if epoch.integer_fixed:
                assert math.dist(epoch.reported_baseline_m, truth) < 0.05, (noise, k)
            elif epoch.search is not None and epoch.search.integer_status == vd.IntegerStatus.NOT_FIXED:
                assert epoch.search.integer_rejection
    static = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(
        simulated_config(vd, base_m, code_sigma_m / 3.0, 0.0, phase_sigma_m=0.001),
        fixed_options=vd.RtkFixedOptions(ratio_threshold=2.0))).fixed_solution
    if static.integer_status == vd.IntegerStatus.FIXED:
        assert math.dist(static.fixed_baseline_m, truth) < 0.05
    else:
        assert static.integer_rejection


# A rover driving at 3 m/s for 30 s handed to the static solver: no single
# baseline explains the arc, so no fix is right, however well the ratio test
# scores one (5.25 here), and a residual screen that runs out of exclusions
# answers with the float solution instead of failing. Phases that move
# metres against a fixed baseline are taken for slips where the epoch's
# companions are too few to tell; the float left then ranks no integers.
@pytest.mark.parametrize("code_sigma_m,residual_options", [
    (0.1, None),
    (0.3, None),
    (0.9, None),
    (0.3, {"threshold_sigma": 4.0}),
    (0.3, {"threshold_sigma": 4.0, "max_exclusions": 1}),
])
def test_a_moving_rover_given_to_the_static_solver_is_not_fixed(vd, code_sigma_m, residual_options):
    epochs, base_m, _ = simulated_pair(vd, 6, 30, 0.3, (51, 52), moving_m_s=3.0)
    config = vd.RtkStaticArcConfig(
        simulated_config(vd, base_m, code_sigma_m, 0.0, phase_sigma_m=code_sigma_m / 100.0),
        # A ratio test this lax lets the search through: the model test
        # alone must refuse the rover's motion.
        fixed_options=vd.RtkFixedOptions(ratio_threshold=1.2),
        residual_options=vd.RtkResidualValidationOptions(**residual_options) if residual_options else None)
    solution = vd.solve_static_rtk_arc(epochs, config)
    fixed = solution.fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.NOT_FIXED
    assert fixed.fixed_baseline_m == fixed.float_baseline_m
    if residual_options:
        assert fixed.integer_rejection.startswith("fixed RTK residual validation failed")
    else:
        assert fixed.integer_rejection == "model test: the float's phase residuals reach half a cycle" or (
            fixed.integer_rejection.startswith("success rate: "))


@pytest.mark.parametrize("noise", [0.0, 30.0])
def test_a_held_fix_that_new_integers_contradict_is_not_kept(vd, gsi, noise):
    # Arcs held from the first quarter of the hour meet satellites whose
    # floats pin integers the held set cannot take beside them: that is
    # evidence against the held set too, so the epoch claims neither.
    arc = gsi["l1"]
    released = 0
    for start in range(9, 31, 3):
        config = gsi_arc_config(vd, arc, vd.RtkMeasurementModel(0.12, 0.0012), None, noise, 3.0)
        for epoch in vd.solve_rtk_arc(arc.epochs[start:], config).epochs:
            rejection = (epoch.search.integer_rejection if epoch.search else None) or ""
            assert not (rejection.startswith("held fix kept") and "fixed residuals" in rejection), rejection
            if rejection.startswith("held fix released"):
                released += 1
                assert not epoch.integer_fixed
    # Static, the first quarter's sets are contradicted and released; with
    # the phases weighed as their residuals show, the kinematic arcs hold no
    # set the new integers contradict.
    assert released > 0 or noise > 0.0


# A residual screen whose next exclusion would leave fewer double differences
# than unknowns is spent, as at its exclusion limit. Before: SolveError
# "fixed RTK system is underdetermined: 0 rows for 3 unknowns".
def test_a_residual_screen_left_too_few_rows_answers_unfixed(vd):
    epochs, wavelengths, offsets = rtk_rows.arc(vd, "gsi", slice(63, 115))
    arc = rtk_rows.config(vd, rtk_rows.base("gsi"), wavelengths, offsets, code_m=0.056, phase_m=0.0037, noise_m=0.0,
                          mask_deg=26.8)
    config = vd.RtkStaticArcConfig(arc, residual_options=vd.RtkResidualValidationOptions(2.7, 4))
    fixed = vd.solve_static_rtk_arc(epochs, config).fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.NOT_FIXED
    assert fixed.fixed_baseline_m == fixed.float_baseline_m
    assert fixed.integer_rejection.startswith("fixed RTK residual validation failed")


@pytest.fixture(scope="module")
def pair_1hz(vd):
    nav, base, rover = sept_1hz_files(vd)
    return vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))


def static_arc(vd, epochs, wavelengths, offsets, model, mask_deg, **options):
    """The fixed solution of a static arc of the 1 Hz pair."""
    arc = vd.RtkArcConfig(rtk_rows.base("1hz"), model, wavelengths, offsets, 30.0, 30.0,
                          preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg))
    return vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(arc, **options)).fixed_solution


def rinex_static_arc(vd, pair_1hz, first_s, last_s, **settings):
    """The 1 Hz pair's RINEX arc from `first_s` to `last_s` (second of day)."""
    epochs = [e for e in pair_1hz.epochs if first_s <= round((e.prediction_time_s + 43200.0) % 86400.0) <= last_s]
    return static_arc(vd, epochs, pair_1hz.wavelengths_m, pair_1hz.offsets_m, **settings)


def rows_static_arc(vd, window, **settings):
    return static_arc(vd, *rtk_rows.arc(vd, "1hz", window), **settings)


# Exclusions that leave the 1 Hz pair's arcs one or two satellites, whose
# codes place the baseline only as far as the satellites turn: the screen is
# spent there. Before, each raised "fixed RTK solve failed: RTK fixed
# geometry is singular" (without the screen each answers NOT_FIXED).
@pytest.mark.parametrize("solve, model, mask_deg, ratio, screen", [
    (lambda vd, pair, **o: rinex_static_arc(vd, pair, 23690, 23729, **o), (0.061, 0.0045, "rtklib"), 17.8, 1.89,
     (3.0, 4)),
    (lambda vd, pair, **o: rows_static_arc(vd, slice(214, 220), **o), (0.07, 0.005, "simple"), 20.0, 4.0, (4.3, 4)),
    (lambda vd, pair, model, mask_deg, **o: vd.solve_rtk_fixed(
        rtk_rows.fixed_config(vd, "1hz", slice(279, 282), model, mask_deg, **o)), (0.09, 0.0056, "rtklib"), 20.0, 2.8,
     (1.9, 4)),
], ids=["static arc, RINEX", "static arc, rows", "fixed, rows"])
def test_a_spent_residual_screen_answers_the_float_unfixed(vd, pair_1hz, solve, model, mask_deg, ratio, screen):
    code, phase, stochastic = model
    settings = dict(model=vd.RtkMeasurementModel(code, phase, stochastic=stochastic), mask_deg=mask_deg,
                    fixed_options=vd.RtkFixedOptions(ratio_threshold=ratio))
    unscreened = solve(vd, pair_1hz, **settings)
    fixed = solve(vd, pair_1hz, residual_options=vd.RtkResidualValidationOptions(*screen), **settings)
    assert unscreened.integer_status == fixed.integer_status == vd.IntegerStatus.NOT_FIXED
    assert fixed.fixed_baseline_m == fixed.float_baseline_m
    assert fixed.integer_rejection.startswith("fixed RTK residual validation failed")
    # The float of what the screen left, not of a geometry it emptied: the
    # rover moves metres a second here, and a float left with one satellite
    # lay hundreds of kilometres off.
    assert math.dist(fixed.float_baseline_m, unscreened.float_baseline_m) < 100.0
