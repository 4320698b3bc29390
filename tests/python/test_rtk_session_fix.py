"""Static single-frequency sessions of twenty minutes at 1 Hz on the Galway
pairs (M8P A -> B, GLW -> M8P B): the peer (rnx2rtkp, ratio 3, the same 15 degree mask) fixes both
within 0.021 m. Their integers pass the ratio test by 10 and 26, yet the
success rate under the float's widened covariance was 0.990 and 0.986, and
both solvers answered the float 0.06-0.16 m off. The data's own score test
passes them now that the session has turned its geometry, and the code test
reads what the integers add to the float's code. The UPC windows of
seconds (test_rtk_correlated_errors.py) keep them float."""

import json
import math

import numpy as np
import pytest

import rtk_rows

PAIRS = {"m8p": ("m8pA1236.obs", "m8pB1237.obs"), "glw": ("glw12770.18o.gz", "m8pB1237.obs")}


@pytest.fixture(scope="module")
def read(vd, fixtures_dir):
    obs = fixtures_dir / "rinex-obs"
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    out = {pair: (nav, vd.load_rinex_obs(obs / base), vd.load_rinex_obs(obs / rover))
           for pair, (base, rover) in PAIRS.items()}
    out["sept078"] = (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "SEPT078M.21P"),
                      vd.load_rinex_obs(obs / "3034078M1.21O"), vd.load_rinex_obs(obs / "SEPT078M1.21O"))
    return out


@pytest.fixture(scope="module")
def sept078_truth(fixtures_dir):
    return json.loads((fixtures_dir / "rtk-rows" / "truth_sept078.json").read_text())["rover_xyz"]


def solve(vd, read, pair, solver, troposphere=False, code_sigma_m=None):
    nav, base, rover = read[pair]
    base_m = rtk_rows.base(pair)
    mask = vd.RtkArcPreprocessing(elevation_mask_deg=15.0)
    if solver == "one call":
        return vd.solve_static_rinex_rtk_baseline(nav, base, rover, base_m, preprocessing=mask).fixed_solution
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    model = vd.RtkMeasurementModel(code_sigma_m or vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = vd.RtkArcConfig(base_m, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0, preprocessing=mask,
                             apply_troposphere=troposphere)
    return vd.solve_static_rtk_arc(arc.epochs, vd.RtkStaticArcConfig(config)).fixed_solution


# Held integers place the position by the phases. With the codes stated
# tighter than the default, their misfit and its persistence grow and the
# phases' fit does not; read at the float's scale, which the codes set, the
# right fix of the M8P pair (0.012 m off) stated a radius of 0.111 m at
# 0.2 m and was refused (the last case).
@pytest.mark.parametrize("pair, solver, code_sigma_m",
                         [(pair, solver, None) for pair in sorted(PAIRS) for solver in ("one call", "static arc")]
                         + [("m8p", "static arc", 0.2)],
                         ids=[f"{pair}-{solver}" for pair in sorted(PAIRS) for solver in ("one call", "static arc")]
                         + ["m8p-static arc-codes at 0.2 m"])
def test_twenty_minute_galway_sessions_fix_right(vd, read, pair, solver, code_sigma_m):
    fixed = solve(vd, read, pair, solver, code_sigma_m=code_sigma_m)
    assert fixed.integer_status == vd.IntegerStatus.FIXED, fixed.integer_rejection
    assert fixed.integer_rejection is None
    rover = [b + x for b, x in zip(rtk_rows.base(pair), fixed.fixed_baseline_m)]
    assert math.dist(rover, rtk_rows.truth(pair)(0.0)) < 0.05


# A minute of 1 Hz L1 on 5.3 km (3034 -> SEPT): ratio 13, yet all three
# solvers answered the float 0.6 m off (the peer fixes within 0.012 m). The
# codes' errors last the whole minute and place the float where they put
# it; its region was read at the variance factor of every row, which the
# phases, fitted to a millimetre by the float ambiguities, pull down to half
# the codes' own, and the right fix lay just beyond it.
@pytest.mark.parametrize("solver", ["one call", "static arc", "fixed rows"])
def test_a_minute_of_1hz_l1_whose_float_is_metres_coarse_fixes_right(vd, read, sept078_truth, solver):
    if solver == "fixed rows":
        import simulated_sessions
        model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
        rows = simulated_sessions.rows(vd, *read["sept078"])
        solved = vd.solve_rtk_fixed(simulated_sessions.scheduled_fixed_config(
            vd, rows, rtk_rows.base("sept078"), model, 15.0, apply_troposphere=True))
        status, rejection, baseline = solved.integer_status, solved.integer_rejection, solved.fixed_baseline_m
    else:
        # The troposphere taken off each receiver, as the one call does.
        fixed = solve(vd, read, "sept078", solver, troposphere=True)
        status, rejection, baseline = fixed.integer_status, fixed.integer_rejection, fixed.fixed_baseline_m
    assert status == vd.IntegerStatus.FIXED, rejection
    rover = [b + x for b, x in zip(rtk_rows.base("sept078"), baseline)]
    assert math.dist(rover, sept078_truth) < 0.05


# The same minute through the dual-frequency chain in steps, the narrow-lane
# arc ending in the static batch, weighed by elevation as the one call's
# default model is: the steps fix as the one call does (0.005 m). At one
# weight for every satellite the low ones' multipath bent the float off the
# integers, and the batch's float-region test refused them.
def test_the_dual_frequency_chain_in_steps_fixes_as_the_one_call(vd, read, sept078_truth):
    nav, base, rover = read["sept078"]
    base_m = rtk_rows.base("sept078")
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions())
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base_m, vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True),
        cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(
        base_m, apply_troposphere=True, combination="narrow_lane"))
    model = vd.RtkMeasurementModel(0.003 * free.code_noise_over_phase, 0.003 * free.noise_factor,
                                   stochastic="rtklib")
    config = vd.RtkArcConfig(base_m, model, free.wavelengths_m, free.offsets_m, 30.0, 30.0,
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    fixed = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(config)).fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.FIXED, fixed.integer_rejection
    rover_m = [b + x for b, x in zip(base_m, fixed.fixed_baseline_m)]
    assert math.dist(rover_m, sept078_truth) < 0.05


# The float of these sessions lies 0.06-0.61 m off. It stated a 3-D sigma of
# 0.02 m on the Galway pairs, as if each of their 1 Hz epochs were
# independent; widened as the fix's tests read it, the stated covariance
# covers the error.
@pytest.mark.parametrize("pair", ["m8p", "glw", "sept078"])
def test_the_float_answer_states_a_covariance_that_covers_its_error(vd, read, sept078_truth, pair):
    nav, base, rover = read[pair]
    base_m = rtk_rows.base(pair)
    solved = vd.solve_static_rinex_rtk_baseline(nav, base, rover, base_m,
                                                preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    truth = sept078_truth if pair == "sept078" else rtk_rows.truth(pair)(0.0)
    floated = solved.float_solution
    off = math.dist([b + x for b, x in zip(base_m, floated.baseline_m)], truth)
    sigma = math.sqrt(np.trace(np.asarray(floated.baseline_covariance)))
    assert off <= max(3.0 * sigma, 0.15), f"{off:.3f} m off, stated sigma {sigma:.4f} m"


# GLW -> M8P B as the rows a caller builds (rtk-rows/glw.json.gz, 240 epochs
# at 5 s): the caller's reference G03 sets after 23 epochs and G22 takes
# over, seen at every one of those epochs. Against it the batch keeps one
# ambiguity per satellite piece; with the differences against each
# reference apart, eight of them 115 s long, it answered its float 0.058 m
# off. A caller who names the later differences apart keeps them apart.
@pytest.mark.parametrize("name_spans", [False, True], ids=["pieces", "named apart"])
def test_a_batch_keeps_one_reference_where_the_later_one_was_seen_throughout(vd, name_spans):
    import simulated_sessions
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = simulated_sessions.scheduled_fixed_config(vd, rtk_rows.rows("glw"), rtk_rows.base("glw"), model, 15.0,
                                                       name_spans=name_spans, apply_troposphere=True)
    solved = vd.solve_rtk_fixed(config)
    assert solved.reference_changes == []
    if not name_spans:
        assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    if solved.integer_status == vd.IntegerStatus.FIXED:
        rover = [b + x for b, x in zip(rtk_rows.base("glw"), solved.fixed_baseline_m)]
        assert math.dist(rover, rtk_rows.truth("glw")(0.0)) < 0.1


def repeated(vd, pair, window, copies, flags=()):
    """The window's epochs `copies` times, each copy 4,000 s after the one
    before and with ambiguities of its own, as days of data bring; one copy
    is the window itself, with loss-of-lock `flags` ((k, sat))."""
    if copies == 1:
        return rtk_rows.arc(vd, pair, window, flags=flags)
    out, ids = [], set()
    for copy in range(copies):
        for epoch in rtk_rows.rows(pair)[window]:
            sides = ([], [])
            for sat in sorted(epoch["base"]):
                piece = f"{sat}#c{copy}"
                ids.add(piece)
                for side, key in zip(sides, ("base", "rover")):
                    side.append(vd.RtkArcObservation(sat, piece, *epoch[key][sat]))
            out.append(vd.RtkArcEpoch(*sides, epoch["pos"], base_satellite_positions_m=epoch["pos"],
                                      rover_satellite_positions_m=epoch["rpos"],
                                      prediction_time_s=epoch["t"] + 4000.0 * copy))
    return out, dict.fromkeys(ids, rtk_rows.L1_M), dict.fromkeys(ids, 0.0)


# The batch searches the whole set, then the subsets of its most
# integer-like ambiguities, largest first, and took the first set the ratio
# test passed; where the success rate then refused that one, the batch
# stayed float. A set refused goes on to the next subset: the geodetic pair's first minute (12 of 14 passed the
# ratio at 3.85 and rated 0.834, the float 0.021 m off) and Nagoya's third
# (the geometry turned 6 mrad under a rate of 0.968) fix within a centimetre.
# The first minute of GLW, whose float lies 0.32 m off, is never fixed away
# from the truth, and where every set is refused the first refusal is the
# one reported. Repeated into more ambiguities than one search takes (42 and
# 48), the minutes are searched block by block, and each block's search goes
# on past a set the success rate refuses as the batch's does (both stayed
# float, 0.021 and 0.068 m off, the success rate refusing 0.920 and 0.996).
# The geodetic minute with the rover's loss of lock flagged on the reference
# G11 at 31: the datum goes over to G07, and the greedy subset the success
# rate first passes holds 4 integers, fewer than any fixed position is taken
# from; the search goes on to one of 5 or more (float, "fixed position: 4
# ambiguities fixed, fewer than 5", before).
@pytest.mark.parametrize("pair,first,copies,flags,fixes", [
    ("gsi", 0, 1, (), True), ("nagoya", 120, 1, (), True), ("glw", 0, 1, (), False),
    ("gsi", 0, 3, (), True), ("nagoya", 120, 4, (), True), ("glw", 0, 4, (), False),
    ("gsi", 0, 1, ((31, "G11"),), True)])
def test_a_subset_the_success_rate_refuses_leaves_the_search_going_on(vd, pair, first, copies, flags, fixes):
    epochs, wavelengths, offsets = repeated(vd, pair, slice(first, first + 60), copies, flags)
    config = rtk_rows.config(vd, rtk_rows.base(pair), wavelengths, offsets, noise_m=0.0, apply_troposphere=True)
    solution = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(config))
    assert len(solution.ambiguity_ids) > 40 if copies > 1 else len(solution.ambiguity_ids) <= 40
    truth = rtk_rows.truth(pair)(rtk_rows.rows(pair)[first]["t"])
    fixed = solution.integer_status == vd.IntegerStatus.FIXED
    baseline = solution.fixed_baseline_m if fixed else solution.float_baseline_m
    off_m = math.dist([b + x for b, x in zip(rtk_rows.base(pair), baseline)], truth)
    if fixes:
        assert fixed, solution.integer_rejection
    if fixed:
        assert off_m < (0.01 if fixes else 0.1)
    elif copies == 1:
        assert solution.integer_rejection.startswith("success rate: ")


# The sequential filter searches the whole set of its candidates, then the
# set less its lowest satellite, and judges each set it searches before
# taking it: a set the success rate refuses leaves the search going on.
# Beside M8P's held integers two new pieces passed the ratio test together
# and failed the success rate for epochs on end (G06 and G31, the rover
# free to move), the pair's refusal the one reported; then the higher one
# fixes alone, right. With the troposphere taken off, GLW's ten
# candidates passed the ratio test at epoch 79 with nothing held and failed
# the success rate; nine of them fix, right.
@pytest.mark.parametrize("pair,noise_m,troposphere,refused,beside,at,newly", [
    ("m8p", 30.0, False, range(112, 115), "G31:", 115, ["G06:base=G06@base#2~ra2,rover=G06~ra2"]),
    ("glw", 0.0, True, (), None, 79, ["G01", "G03~ra1", "G06~ra1", "G11~ra1", "G17", "G18", "G19", "G23~ra1",
                                      "G32:base=G32~ra1,rover=G32@rover#2~ra1"]),
], ids=["m8p-kinematic", "glw-static"])
def test_the_filter_goes_on_past_a_set_the_success_rate_refuses(vd, pair, noise_m, troposphere, refused, beside, at,
                                                               newly):
    epochs, wavelengths, offsets = rtk_rows.arc(vd, pair)
    config = rtk_rows.config(vd, rtk_rows.base(pair), wavelengths, offsets, noise_m=noise_m,
                             apply_troposphere=troposphere)
    solved = vd.solve_rtk_arc(epochs, config).epochs
    right, wrong = rtk_rows.fixes(pair, slice(None), solved)
    assert not wrong
    for k in refused:
        rejection = solved[k].search.integer_rejection
        assert solved[k].integer_fixed and not solved[k].newly_fixed
        assert rejection.startswith("held fix kept; new ambiguities "), rejection
        assert newly[0] in rejection and beside in rejection
        assert " refused: success rate: " in rejection and "; score gap " in rejection
    assert solved[at].newly_fixed == newly and at in right


# GARR -> MATA 09:00 (51 km), the one calls on one and on both frequencies:
# the first subset the success rate passed held 4 integers, fewer than a
# fixed position is taken from, and the search ended there ("fixed
# position: 4 ambiguities fixed, fewer than 5"); it goes on to a larger set.
@pytest.mark.parametrize("dual", [False, True], ids=["L1", "L1L2"])
def test_a_subset_too_small_to_place_the_rover_leaves_the_search_going_on(vd, fixtures_dir, dual):
    truth = json.loads((fixtures_dir / "rtk-rows" / "truth_garr_mata.json").read_text())
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n")
    base, rover = (vd.load_rinex_obs(fixtures_dir / "rinex-obs" / f"{s}0770_0900.10o") for s in ("GARR", "MATA"))
    base_m = truth["base_GARR_arp_xyz"]
    if dual:
        solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m,
                                                             arc_options=vd.RtkRinexDualArcOptions())
        status, rejection, baseline = solved.integer_status, solved.integer_rejection, solved.fixed_baseline_m
    else:
        fixed = vd.solve_static_rinex_rtk_baseline(
            nav, base, rover, base_m, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0)).fixed_solution
        status, rejection, baseline = fixed.integer_status, fixed.integer_rejection, fixed.fixed_baseline_m
    assert status == vd.IntegerStatus.FIXED, rejection
    assert math.dist([b + x for b, x in zip(base_m, baseline)], truth["rover_MATA_xyz"]) < 0.2
