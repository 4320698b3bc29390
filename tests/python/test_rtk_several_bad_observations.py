"""Several bad observations in one RTK epoch, and first fixes on weak
geometry. Two phases that slip together, or two codes far off, hide each
other from a screen that tests one observation at a time; a baseline free to
move takes up part of each, and the worst single statistic may even name a
good observation. Thinning an arc drops the loss-of-lock flags of the epochs
it skips, so a receiver that lost lock on most satellites at once must be
found from the data. And a few seconds of code on five satellites cannot
tell integer sets a metre apart: their errors persist, so three epochs weigh
like one. In every case no epoch may be FIXED away from the truth, the arc
must fix again, and its float must stay on the baseline."""

import gzip
import json
import math
import random

import pytest

import rtk_rows
from gsi_rtk_hour import BASE_APPROX_M as GSI_BASE
from test_rtk_bad_observations import corrupted, gsi, right_fixes  # noqa: F401 (gsi is a fixture)
from test_rtk_correlated_errors import gauss_markov
from test_rtk_validated_fix import (C, L1_HZ, PEER_STATIC_M, SIM_ORBITS, T0, earth_fixed, geodetic_to_ecef, integers,
                                    sim_orbit)

GSI_TRUTH = PEER_STATIC_M["l1"]
L1_M = C / L1_HZ
L1, C1 = 0, 1


def gsi_arc(vd, gsi, edits):
    nav, base, text = gsi
    for satellite, field, epochs, delta in edits:
        text = corrupted(text, satellite, field, epochs, delta)
    return vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(text), vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))


def wrong(epochs, truth, limit=0.10):
    return [(k, round(math.dist(e.reported_baseline_m, truth), 3)) for k, e in enumerate(epochs)
            if e.integer_fixed and math.dist(e.reported_baseline_m, truth) > limit]


def slipped(satellite, at, cycles):
    return satellite, L1, range(at, 10_000), cycles


def far_code(satellite, at, metres):
    return satellite, C1, range(at, at + 1), metres


# The rover's L1 or C1 of the GSI hour corrupted without a flag, every
# default but the process noise. Before, the two slips on G11 and G07 left 58
# epochs FIXED 0.59 m off to the end of the kinematic arc; those on G28 and
# G24, 10 epochs 2.03 m off and 30 fixed epochs where the clean arc has 116;
# those of four cycles each way on G20 and G07, at 30 m of process noise,
# were taken for slips of G24 and of the reference, one round at a time,
# and the phases left with a redundancy of one held 9 epochs 1.51 m off
# (now every phase starts anew there, and fixes again later than a cold
# start at the next epoch would, which takes 16 epochs);
# the two codes left nothing fixed after epoch 36 and the float 2.45 m off,
# the record naming two phase slips and no code. Where the baseline moves,
# the phases that start anew at the three slips or codes leave a float bent
# by G08, which sets at 12 degrees losing lock on the way: its loss only
# takes evidence away, so the rest fix once the float pins them with G08's
# last piece still beside them (40 and 44 epochs on).
GSI_CASES = {
    "two slips of a cycle": ([slipped("G11", 60, 1.0), slipped("G07", 60, 1.0)], 60, 40),
    "two slips of three cycles": ([slipped("G28", 24, 3.0), slipped("G24", 24, 3.0)], 24, 40),
    "three slips, one gross": ([slipped("G28", 35, -31653.0), slipped("G20", 35, 10701.0), slipped("G19", 35, 4.0)],
                               35, 50),
    "a slip of four cycles each way": ([slipped("G20", 40, -4.0), slipped("G07", 40, 4.0)], 40, 50),
    "two codes far off": ([far_code("G11", 36, 1000.0), far_code("G28", 36, -700.0)], 36, 40),
    "three codes far off": ([far_code("G20", 41, -61525.0), far_code("G24", 41, 197.0), far_code("G07", 41, 5000.0)],
                            41, 50),
}


@pytest.mark.parametrize("case", GSI_CASES)
@pytest.mark.parametrize("noise", [0.0, 10.0, 30.0])
def test_gsi_arc_outlives_several_bad_observations_in_one_epoch(vd, gsi, case, noise):
    edits, at, within = GSI_CASES[case]
    arc = gsi_arc(vd, gsi, edits)
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = vd.RtkArcConfig(GSI_BASE, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise))
    solution = vd.solve_rtk_arc(arc.epochs, config)
    epochs = solution.epochs
    assert wrong(epochs, GSI_TRUTH) == []
    record = epochs[at]
    named = set(record.code_outliers) | set(record.phase_outliers) | set(record.phase_slips)
    assert {satellite for satellite, *_ in edits} <= named | arc_references(vd, arc, config, solution)
    if edits[0][1] == C1:
        # Codes far off are named as codes, not as phases they bent.
        assert {satellite for satellite, *_ in edits} <= set(record.code_outliers)
    after = [k for k in right_fixes(epochs, GSI_TRUTH) if k >= at]
    assert after and after[0] < at + within
    assert math.dist(epochs[-1].float_baseline_m, GSI_TRUTH) < 1.0


def arc_references(vd, arc, config, solution):
    """The satellites that hold the datum somewhere in the arc, at its start
    or at its end: a slip of the reference shows as every other double
    difference jumping, and where every phase starts anew the one that takes
    the datum needs no new piece of its own."""
    first = vd.solve_rtk_arc(arc.epochs[:1], config).references.values()
    return {ref[:3] for ref in [*first, *solution.references.values()]}


@pytest.fixture(scope="module")
def glw(vd, fixtures_dir):
    truth = json.loads((fixtures_dir / "reference" / "rtk_galway_m8p_2018_277" / "truth.json").read_text())
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base = vd.load_rinex_obs(gzip.decompress((fixtures_dir / "rinex-obs" / "glw12770.18o.gz").read_bytes()))
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "m8pB1237.obs")
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.02))
    base_m = tuple(base.header.approx_position_m)
    return arc, base_m, tuple(b - a for a, b in zip(base_m, truth["m8pB1237"]))


# The rover flags a loss of lock on eight satellites at 12:54:12; thinning
# to every 2nd to 6th epoch drops the flag, and the phases jump unflagged.
# Before, these kept a fix 2.0 m off to the end of the arc (every 2nd epoch
# from the second: 24 epochs) with the float as far off.
@pytest.mark.parametrize("step,first", [(2, 1), (3, 2), (4, 3), (5, 4), (6, 5)])
def test_thinning_that_drops_a_loss_of_lock_on_most_satellites(vd, glw, step, first):
    arc, base_m, truth = glw
    epochs = arc.epochs[first::step]
    config = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(0.5, 0.003), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=10.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    solved = vd.solve_rtk_arc(epochs, config).epochs
    assert wrong(solved, truth) == []
    assert math.dist(solved[-1].float_baseline_m, truth) < 1.0


# Static, mask 15: the M8P's phases run at a quarter of the stated variance,
# so an epoch at the stated noise (100, 12:46:35) failed the overall test
# with no phase to name, and every phase started anew, a hold and 100
# epochs of ambiguities lost: 114 epochs fixed.
def test_an_epoch_within_the_stated_noise_restarts_no_phase(vd, glw):
    arc, base_m, truth = glw
    config = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(0.3, 0.003), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=0.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    solved = vd.solve_rtk_arc(arc.epochs, config).epochs
    assert [k for k, e in enumerate(solved) if len(e.phase_slips) > 4] == []
    assert wrong(solved, truth) == []
    assert sum(e.integer_fixed for e in solved) >= 166


def simulated(vd, satellites, count, code_sigma_m, tau_s, seed, slips=(), codes=(), lli=()):
    """A static pair 0.99 m apart at 1 Hz over `satellites` of the synthetic
    constellation: codes with Gauss-Markov errors of `tau_s`, phases with
    three millimetres of noise, `slips` (satellite, epoch, cycles) on the
    rover's phase from the epoch on, `codes` (satellite, epoch, metres) on the
    rover's code at the epoch alone and `lli` loss-of-lock flags, (epoch,
    receiver) on every satellite or (epoch, receiver, satellite) on one. The
    epochs, the base, the true baseline and the satellites."""
    rng = random.Random(seed)
    orbits = [sim_orbit(*o) for o in SIM_ORBITS][:satellites]
    base_m = geodetic_to_ecef(0.3, 0.2, 50.0)
    rover_m = tuple(b + 0.99 * e for b, e in zip(base_m, (-math.sin(0.2), math.cos(0.2), 0.0)))
    names = [f"G{o['satellite_id']['prn']:02d}" for o in orbits]
    errors = {(sat, r, kind): gauss_markov(rng, count, code_sigma_m if kind == "code" else 0.003,
                                           tau_s if kind == "code" else 2.0)
              for sat in names for r in ("base", "rover") for kind in ("code", "phase")}
    epochs = []
    for k in range(count):
        t = T0 + k
        positions = {"base": {}, "rover": {}}
        observed = {"base": [], "rover": []}
        for sat, o in zip(names, orbits):
            for receiver, at in (("base", base_m), ("rover", rover_m)):
                pos = earth_fixed(o, t, 0.075)
                pos = earth_fixed(o, t, math.dist(pos, at) / C)
                positions[receiver][sat] = pos
                rho = math.dist(pos, at)
                code = rho + errors[sat, receiver, "code"][k]
                phase = rho + errors[sat, receiver, "phase"][k] + integers(sat)[receiver == "rover"] * L1_M
                if receiver == "rover":
                    phase += sum(c * L1_M for s, e, c in slips if s == sat and k >= e)
                    code += sum(m for s, e, m in codes if s == sat and k == e)
                flag = 1 if (k, receiver) in lli or (k, receiver, sat) in lli else None
                observed[receiver].append(vd.RtkArcObservation(sat, sat, code, phase, flag))
        epochs.append(vd.RtkArcEpoch(observed["base"], observed["rover"], positions["base"],
                                     base_satellite_positions_m=positions["base"],
                                     rover_satellite_positions_m=positions["rover"], prediction_time_s=t))
    return epochs, base_m, tuple(r - b for r, b in zip(rover_m, base_m)), names


def simulated_config(vd, names, base_m, noise, cycle_slip="split_arc", code_sigma_m=0.3):
    return vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(code_sigma_m, 0.003), {s: L1_M for s in names},
                           {s: 0.0 for s in names}, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise),
                           preprocessing=vd.RtkArcPreprocessing(cycle_slip=cycle_slip))


# Six satellites with a decimetre of independent code noise, 120 epochs, the
# arc fixed from its eighth: at epoch 60 two or three phases slip (one of
# them gross), two codes err by hundreds of metres, or every phase jumps.
SIMULATED = {
    "two slips": {"slips": [("G02", 60, 1), ("G04", 60, -2)]},
    "three slips": {"slips": [("G02", 60, 3), ("G03", 60, 1), ("G05", 60, -4)]},
    "gross and small slips": {"slips": [("G03", 60, 100_000), ("G05", 60, 2)]},
    "two codes": {"codes": [("G02", 60, 400.0), ("G05", 60, -250.0)]},
    "every phase": {"slips": [(f"G0{p}", 60, c) for p, c in zip(range(1, 7), (3, -1, 2, 5, -4, 1))]},
}


@pytest.mark.parametrize("case", SIMULATED)
@pytest.mark.parametrize("noise", [0.0, 30.0])
def test_simulated_arc_outlives_several_bad_observations(vd, case, noise):
    epochs, base_m, truth, names = simulated(vd, 6, 120, 0.1, 0.3, 5, **SIMULATED[case])
    solved = vd.solve_rtk_arc(epochs, simulated_config(vd, names, base_m, noise, code_sigma_m=0.1)).epochs
    assert wrong(solved, truth, 0.05) == []
    assert any(e.integer_fixed for e in solved[60:70])
    assert math.dist(solved[-1].float_baseline_m, truth) < 1.0


# Five satellites, codes that err alike for five minutes: a minute of them
# holds about one epoch's worth. Before, such an arc fixed from its fourth
# second on with the float a metre and a half off, and held the fix to the end.
@pytest.mark.parametrize("seed", [21])
@pytest.mark.parametrize("noise", [0.0, 30.0])
def test_five_satellites_with_persistent_code_errors_fix_nothing_wrong(vd, seed, noise):
    epochs, base_m, truth, names = simulated(vd, 5, 61, 0.3, 300.0, seed)
    solved = vd.solve_rtk_arc(epochs, simulated_config(vd, names, base_m, noise)).epochs
    assert wrong(solved, truth) == []


# Three phases of the six the geodetic pair's rover tracks above 25.2 degrees
# slip at once, kinematic (process noise 30 m), every other default. The
# baseline, free to move, takes up all but a phase's worth of the three
# jumps. Before: one other phase set aside as an outlier at every epoch and
# the held fix 1.58 m off to the window's end (98 epochs from row 1420); the
# three named one slip of 7.8 cycles, the fix held 1.1 m off (216 epochs
# from row 1420); unfixed, the float bent 0.5 m and a fix 0.28 m off 270
# epochs later. A held fix may answer the slips' own epoch, no later one.
# The phases then start anew; over the arc from row 1420, where the
# receivers' clocks had put 1.5e6 m between phase and code since its start,
# the new pieces started from their codes put the float 4.5 km off.
@pytest.mark.parametrize("first,stop,at,slips", [
    (1420, 2650, 2350, {"G16": -4, "G18": 5, "G19": 1}),
    (2230, 2370, 2350, {"G16": -4, "G18": 5, "G19": 1}),
    (1531, 1651, 1631, {"G16": 2, "G18": -3, "G19": 7}),
    (2250, 2650, 2350, {"G16": -4, "G18": 5, "G19": 1}),
])
def test_three_slips_at_once_hold_no_fix_past_their_epoch(vd, first, stop, at, slips):
    window = slice(first, stop)
    solved = rtk_rows.solve(vd, "upc", window, slips=tuple((at - first, s, c) for s, c in slips.items()),
                            mask_deg=25.2, noise_m=30.0)
    _, wrong = rtk_rows.fixes("upc", window, solved)
    assert [first + k for k in wrong if first + k != at] == []
    assert rtk_rows.worst_off_m("upc", window, solved) < 10.0


# A flag on a satellite's first epoch in the arc is no slip: there is no
# phase before it to have slipped from.
@pytest.mark.parametrize("policy", ["error", "drop_satellite", "split_arc"])
def test_a_loss_of_lock_on_the_first_epoch_is_no_slip(vd, policy):
    epochs, base_m, truth, names = simulated(vd, 6, 20, 0.3, 10.0, 5, lli=[(0, "base")])
    solution = vd.solve_rtk_arc(epochs, simulated_config(vd, names, base_m, 0.0, policy))
    assert solution.dropped_sats == [] and solution.split_cycle_slip_arcs == []
    # A flag at the second epoch still is one.
    epochs, *_ = simulated(vd, 6, 20, 0.3, 10.0, 5, lli=[(1, "rover", "G03")])
    if policy == "error":
        with pytest.raises(vd.SolveError) as raised:
            vd.solve_rtk_arc(epochs, simulated_config(vd, names, base_m, 0.0, policy))
        assert str(raised.value) == ('RTK arc cycle-slip preprocessing failed: CycleSlipDetected { receiver: Rover, '
                                     'satellite_id: "G03", epoch_index: 1, reasons: [Lli] }')
    else:
        solution = vd.solve_rtk_arc(epochs, simulated_config(vd, names, base_m, 0.0, policy))
        assert solution.dropped_sats or solution.split_cycle_slip_arcs
