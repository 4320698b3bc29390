"""The two one-call baselines on real pairs at their defaults, as a
surveyor first meets them: receivers of two makers whose epoch tags lie
milliseconds apart (GLW1 -> M8P B, rinex-obs/glw12770.18o.gz ->
m8pB1237.obs; and a simulated pair whose rover observes 8 ms after its
base), a base that flags loss of lock on every satellite at one epoch
(3034 -> SEPT of 2021-078, 5.3 km at 1 Hz, truth rtk-rows/truth_sept078.json),
eleven hours of a 51 km pair in which nearly every satellite slips once
(GARR -> MATA 13:00-24:00, two files joined), five minutes at 1 Hz whose codes leave most wide lanes in doubt (Nagoya,
rinex-obs/nagoya_*, GPS C2W/L2W), and the one shape both calls answer in,
fixed or not."""

import gzip
import json
import math

import pytest

import simulated_sessions as sim
from helpers import load_module
from rtk_rows import base as pair_base, truth as pair_truth

SEPT078 = ("3034078M1.21O", "SEPT078M1.21O", "SEPT078M.21P")


def text(path):
    data = path.read_bytes()
    return (gzip.decompress(data) if path.suffix == ".gz" else data).decode("latin-1")


def off_m(base, baseline, truth):
    return math.dist([b + d for b, d in zip(base, baseline)], truth)


@pytest.fixture(scope="module")
def glw(vd, fixtures_dir):
    obs = fixtures_dir / "rinex-obs"
    return (vd.parse_rinex_nav(text(fixtures_dir / "rinex-nav" / "glw12770.18n")),
            vd.parse_rinex_obs(text(obs / "glw12770.18o.gz")), vd.parse_rinex_obs(text(obs / "m8pB1237.obs")))


@pytest.fixture(scope="module")
def sept078(vd, fixtures_dir):
    base, rover, nav = SEPT078
    truth = json.loads((fixtures_dir / "rtk-rows" / "truth_sept078.json").read_text())
    return (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / nav), vd.load_rinex_obs(fixtures_dir / "rinex-obs" / base),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / rover), tuple(truth["base_xyz"]), truth["rover_xyz"])


@pytest.fixture(scope="module")
def lagged(vd):
    """An hour at 30 s, the rover 10 km from its base and tagging each epoch
    8 ms after the base's: in 8 ms a satellite's range changes by up to
    6 m, so a rover placed at the base's tag would be metres off."""
    made = sim.session(vd, 1.0, rover_lag_s=0.008)
    return (vd.parse_rinex_nav(made.nav_text), vd.parse_rinex_obs(made.base_text),
            vd.parse_rinex_obs(made.rover_text), made.base_m, made.truth_by_t)


def test_epochs_milliseconds_apart_pair_at_the_defaults(vd, glw):
    nav, base, rover = glw
    for options in (vd.RtkRinexArcOptions(), vd.RtkRinexDualArcOptions()):
        assert options.epoch_tolerance_s == 0.025
    # GLW1 tags at the second, M8P B 8 ms before it.
    arc = vd.build_rinex_rtk_arc(nav, base, rover)
    assert len(arc.epochs) >= 200
    solved = vd.solve_static_rinex_rtk_baseline(nav, base, rover, pair_base("glw"),
                                                preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    assert off_m(pair_base("glw"), solved.fixed_baseline_m, pair_truth("glw")(0.0)) < 0.1


@pytest.mark.parametrize("dual", [False, True], ids=["single", "dual"])
def test_a_rover_tagging_after_its_base_is_placed_at_its_own_epochs(vd, lagged, dual):
    nav, base, rover, base_m, truth = lagged
    at = next(iter(truth.values()))
    # Exact matching pairs nothing; the default tolerance pairs every epoch.
    options = vd.RtkRinexDualArcOptions if dual else vd.RtkRinexArcOptions
    with pytest.raises(vd.SolveError, match="0.008 s apart"):
        (vd.build_dual_frequency_rinex_rtk_arc if dual else vd.build_rinex_rtk_arc)(
            nav, base, rover, options(epoch_tolerance_s=0.0))
    solve = vd.solve_wide_lane_fixed_rinex_rtk_baseline if dual else vd.solve_static_rinex_rtk_baseline
    solved = solve(nav, base, rover, base_m)
    assert off_m(base_m, solved.float_baseline_m, at) < 0.05
    assert off_m(base_m, solved.fixed_baseline_m, at) < 0.05


def test_a_base_that_resets_every_satellite_still_solves(vd, sept078):
    nav, base, rover, base_m, truth = sept078
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m)
    # The reset parts every satellite's phases there; none is dropped for it.
    assert solved.wide_lane.dropped_sats == []
    reset = {a.satellite_id for a in solved.wide_lane.split_cycle_slip_arcs if a.start_epoch_index == 18}
    assert len(reset) >= 6
    # Every epoch, before the reset and after it, goes on into the solve.
    assert len(solved.ionosphere_free.epochs) == 60
    # A minute of wide lanes from the codes alone leaves half the
    # satellites' in doubt at 1 Hz: the float rests on the codes of the
    # rest, metres from the truth.
    assert off_m(base_m, solved.float_baseline_m, truth) < 5.0


def test_a_slip_in_hours_of_data_splits_its_satellite_and_the_joined_session_fixes(vd, fixtures_dir):
    """GARR -> MATA (51 km) from 13:00 to 23:59:30, its two files joined:
    nearly every satellite slips or is flagged somewhere in eleven hours.
    Dropped for it, 17 of the 24 satellites went, and the seven left held
    too little for the screen and the search to fix (the peer fixes
    L1+L2 within 0.014 m)."""
    obs = fixtures_dir / "rinex-obs"

    def joined(station):
        texts = [text(obs / f"{station}0770_{w}.10o") for w in ("1300", "1600")]
        return vd.parse_rinex_obs(texts[0] + texts[1].split("END OF HEADER\n", 1)[1])

    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n")
    base_m = pair_base("garr0448")
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, joined("GARR"), joined("MATA"), base_m)
    assert solved.wide_lane.dropped_sats == []
    assert solved.wide_lane.split_cycle_slip_arcs
    assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    assert off_m(base_m, solved.fixed_baseline_m, pair_truth("garr0448")(0.0)) < 0.2


SHORT_PAIRS = {
    "sept078": ("3034078M1.21O", "SEPT078M1.21O", "SEPT078M.21P"),
    "nagoya": ("nagoya_base_2024176.obs.gz", "nagoya_rover_2024176.obs.gz", "nagoya_base_2024176.nav.gz"),
    "gsi": ("30400920.05o", "07590920.05o", "30400920.05n"),
}


def chain_in_steps(vd, nav, base, rover, base_m):
    """The dual-frequency chain run step by step on the narrow-lane arc."""
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions())
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base_m, vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True),
        cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    narrow = vd.prepare_ionosphere_free_rtk_arc(
        wide.epochs, wide.wide_lane_cycles,
        vd.RtkIonosphereFreeArcConfig(base_m, apply_troposphere=True, combination="narrow_lane"))
    phase_sigma_m = vd.RTK_DEFAULT_PHASE_SIGMA_M
    model = vd.RtkMeasurementModel(phase_sigma_m * narrow.code_noise_over_phase, phase_sigma_m * narrow.noise_factor)
    config = vd.RtkArcConfig(base_m, model, narrow.wavelengths_m, narrow.offsets_m, 30.0, 30.0)
    return vd.solve_static_rtk_arc(narrow.epochs, vd.RtkStaticArcConfig(config))


# The chain in steps on 3034 -> SEPT ends float: its fixed baseline lies at
# chi-square 18.9 from the float, above the float region's 16.3.
@pytest.mark.parametrize("pair, solver", [(pair, "one call") for pair in sorted(SHORT_PAIRS)] +
                         [("gsi", "chain in steps"), ("nagoya", "chain in steps")])
def test_short_pairs_fix_both_carriers_in_minutes(vd, fixtures_dir, pair, solver):
    """A minute (3034 -> SEPT, 5.3 km), five minutes (Nagoya) and twelve
    epochs at 30 s (GSI, 3.3 km): the peer fixes L1+L2 within 3 mm. With
    the wide lanes fixed, the ionosphere-free code left the narrow-lane
    integers to the codes, three times noisier than either carrier's: its
    float lay 2.3 m and 0.38 m off and nothing fixed. So close together the
    ionosphere cancels, and the wide-lane phase is a range of centimetres."""
    obs, nav = fixtures_dir / "rinex-obs", fixtures_dir / "rinex-nav"
    base_file, rover_file, nav_file = SHORT_PAIRS[pair]
    if pair == "sept078":
        truth_file = json.loads((fixtures_dir / "rtk-rows" / "truth_sept078.json").read_text())
        base_m, truth = tuple(truth_file["base_xyz"]), truth_file["rover_xyz"]
    else:
        base_m, truth = pair_base(pair), pair_truth(pair)(0.0)
    inputs = (vd.parse_rinex_nav(text(nav / nav_file)), vd.parse_rinex_obs(text(obs / base_file)),
              vd.parse_rinex_obs(text(obs / rover_file)), base_m)
    if solver == "one call":
        solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(*inputs)
    else:
        solved = chain_in_steps(vd, *inputs)
    fixed = solved.fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.FIXED, fixed.integer_rejection
    assert off_m(base_m, fixed.fixed_baseline_m, truth) < 0.02
    # The float states its error. The wide-lane phases that place it see each
    # antenna at another point than the narrow lane does, about four times
    # the height between its L1 and L2 phase centres apart: the SEPT minute's
    # float lies 9.7 cm low, where its covariance said 2.8 cm in height.
    floated = solved.float_solution
    sigma_m = math.sqrt(sum(floated.baseline_covariance[k][k] for k in range(3)))
    assert off_m(base_m, floated.baseline_m, truth) <= 3.0 * sigma_m


def test_wide_lanes_the_codes_leave_in_doubt_are_read_from_the_geometry(vd, fixtures_dir):
    obs, nav = fixtures_dir / "rinex-obs", fixtures_dir / "rinex-nav"
    base_m, truth = pair_base("nagoya"), pair_truth("nagoya")(0.0)
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(
        vd.parse_rinex_nav(text(nav / "nagoya_base_2024176.nav.gz")),
        vd.parse_rinex_obs(text(obs / "nagoya_base_2024176.obs.gz")),
        vd.parse_rinex_obs(text(obs / "nagoya_rover_2024176.obs.gz")), base_m)
    # The combination's means alone keep two of the eleven wide lanes against
    # G13, too few for an arc; the wide-lane phases fix the rest, and every
    # one they fix is the rounding of its mean.
    assert len(solved.wide_lane.wide_lane_cycles) >= 8
    assert len(solved.ionosphere_free.epochs) == 301
    assert off_m(base_m, solved.float_baseline_m, truth) < 0.5
    if solved.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(base_m, solved.fixed_baseline_m, truth) < 0.1


# G13 is the highest satellite over Nagoya's five minutes. A flag at the
# second epoch leaves it a one-epoch piece, and half a cycle leaves its new
# piece's wide lane off an integer: every difference against it shares the
# fault, and the call refused ("3 common satellites", "NoEpochs").
@pytest.mark.parametrize("fault", [{"flags": ((1, "G13"),)}, {"slips": ((1, "G13", 0.5),)},
                                   {"slips": ((150, "G13", 0.5),)}], ids=["flag", "half", "half-midway"])
def test_a_fault_on_the_highest_satellite_hands_the_reference_on(vd, fixtures_dir, fault):
    obs, nav = fixtures_dir / "rinex-obs", fixtures_dir / "rinex-nav"
    base_m, truth = pair_base("nagoya"), pair_truth("nagoya")(0.0)
    rover = load_module("scripts/rtk_sweep.py").faulted_rinex(text(obs / "nagoya_rover_2024176.obs.gz"), 1, **fault)
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(
        vd.parse_rinex_nav(text(nav / "nagoya_base_2024176.nav.gz")),
        vd.parse_rinex_obs(text(obs / "nagoya_base_2024176.obs.gz")), vd.parse_rinex_obs(rover), base_m)
    assert solved.wide_lane.references == solved.ionosphere_free.references
    assert solved.wide_lane.references["G"] != "G13"
    assert solved.integer_status == vd.IntegerStatus.FIXED
    assert off_m(base_m, solved.fixed_baseline_m, truth) < 0.1


# The 3034 base resets every satellite at epoch 18 of the SEPT minute, so
# each satellite's phase is two pieces. Half a cycle on one satellite's rover
# phase, across the reset or after it, ended float: the geometry that
# confirms the wide lanes the codes leave in doubt could not fix with the
# faulty piece among the rest, and confirmed none of any satellite's. Of
# the two pieces either side of the jump, leaving out the one before it let
# a search of subsets fix a few integers without the faulty one (G04 at 5:
# 6 integers), and was read as it left out fewer differences than the
# other, which frees all 17; "success rate: 0.3755 below 0.999" followed.
# With G22's phases after its half left out, the float (placed by the
# wide-lane phases) lies 0.107 m from a right fix, mostly in height, and its
# covariance left no room for the carriers' phase centres: "float region:
# the fixed baseline lies at chi-square 17.51 from the float one, above 16.27".
HALF_A_CYCLE = [({"slips": ((10, "G01", 0.5),)}, "G01"), ({"slips": ((1, "G03", 0.5),)}, "G03"),
                ({"slips": ((50, "G28", 0.5),)}, "G28"), ({"slips": ((5, "G04", 0.5),)}, "G04"),
                ({"slips": ((10, "G06", 0.5),)}, "G06"), ({"slips": ((10, "G22", 0.5),)}, "G22")]
# A flag or a slip next to an end of the SEPT minute or to the base's reset
# leaves a piece of one or two epochs between two breaks, whose wide lane
# the codes of those epochs cannot place. Among the rest it took the
# geometry's ratio from about 40 to 3.3, every subset of the greedy sequence
# went for the minute's small turn, and no wide lane the codes left in
# doubt was confirmed: "success rate: 0.2731 below 0.999" with 11 of the
# clean minute's 18 wide lanes. G17 is the minute's reference.
A_FEW_EPOCHS = [({"flags": ((59, "G01"),)}, "G01"), ({"flags": ((1, "G22"),), "slips": ((1, "G22", 1),)}, "G22"),
                ({"slips": ((2, "G22", 1),)}, "G22"), ({"flags": ((16, "G01"),)}, "G01"),
                ({"flags": ((19, "G17"),)}, "G17"), ({"slips": ((58, "G17", 0.5),)}, "G17")]
# Half a cycle at the second epoch, or the epoch before the reset, leaves a
# piece of one epoch on one side of its jump, too short to size it, and the
# faulty piece on the other, which runs on across the reset and whose codes
# rounded its wide lane there. With the short piece sat out the faulty one
# still kept every integer from a fix, and the geometry confirmed none of
# the doubtful wide lanes: "success rate: 0.2335 below 0.999" (G22 at 1),
# "0.1369" (G01 at 17).
HALF_BESIDE_A_SHORT_PIECE = [({"slips": ((1, "G22", 0.5),)}, "G22"), ({"slips": ((17, "G01", 0.5),)}, "G01")]
# Half a cycle on the reference G17 from the reset on: every difference
# across the reset jumps by the same half, no satellite is held in one
# piece to take the reference over, and some means after the reset rounded
# to wide lanes a cycle off the clean minute's: "success rate:
# 0.02031 below 0.999". The differences before the reset still fix.
REFERENCE_HALF_AT_THE_RESET = [({"slips": ((18, "G17", 0.5),)}, "G17")]


@pytest.mark.parametrize("fault, faulted", HALF_A_CYCLE + A_FEW_EPOCHS + HALF_BESIDE_A_SHORT_PIECE
                         + REFERENCE_HALF_AT_THE_RESET,
                         ids=["half-across-the-reset", "half-from-the-second-epoch", "half-late",
                              "half-early-piece-of-subsets", "half-early-piece-of-subsets-G06",
                              "half-beside-a-float-apart-in-height",
                              "flag-last-epoch", "flag+slip-second-epoch", "slip-third-epoch",
                              "flag-before-the-reset", "reference-flag-after-the-reset", "reference-half-near-the-end",
                              "half-after-a-first-epoch-alone", "half-an-epoch-before-the-reset",
                              "reference-half-from-the-reset"])
def test_a_faulty_piece_costs_its_satellite_alone(vd, fixtures_dir, sept078, fault, faulted):
    nav, base, clean_rover, base_m, truth = sept078
    rover_text = text(fixtures_dir / "rinex-obs" / SEPT078[1])
    rover = vd.parse_rinex_obs(load_module("scripts/rtk_sweep.py").faulted_rinex(rover_text, 1, **fault))
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m)
    assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    assert off_m(base_m, solved.fixed_baseline_m, truth) < 0.1
    # Every other satellite keeps every wide lane the clean minute fixes (a
    # faulty reference hands its differences on to another satellite).
    clean = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, clean_rover, base_m)
    if faulted != clean.wide_lane.references["G"]:
        assert solved.wide_lane.references == clean.wide_lane.references
        kept = {key for key in solved.wide_lane.wide_lane_cycles if not key.startswith(faulted)}
        assert kept == {key for key in clean.wide_lane.wide_lane_cycles if not key.startswith(faulted)}


# Half a cycle on G17, the SEPT minute's highest satellite, left every
# difference against its new piece off an integer; no satellite was held in
# one piece, as the base's reset breaks them all, so none took the reference
# over ("ratio test: 1.317 below 3" for the half at 30, its float 0.35 m
# off, some of those wide lanes rounded from means a cycle's half off). A
# satellite handed the reference then reads those wide lanes from a
# geometry whose fixed position, on the wide lane's phases, lay 0.129 m
# wide at the confidence, the radius a reported fix keeps.
@pytest.mark.parametrize("epoch", [1, 30, 53])
def test_half_a_cycle_on_the_reference_hands_it_on_through_the_reset(vd, fixtures_dir, sept078, epoch):
    nav, base, _, base_m, truth = sept078
    rover_text = text(fixtures_dir / "rinex-obs" / SEPT078[1])
    faulted = load_module("scripts/rtk_sweep.py").faulted_rinex(rover_text, 1, slips=((epoch, "G17", 0.5),))
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, vd.parse_rinex_obs(faulted), base_m)
    assert solved.wide_lane.references == solved.ionosphere_free.references
    assert solved.wide_lane.references["G"] != "G17"
    assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    assert off_m(base_m, solved.fixed_baseline_m, truth) < 0.1


# The base's reset splits each arc of the SEPT minute at epoch 18. Half a
# cycle on one rover phase before the reset was set aside epoch after epoch
# as an outlier on the first piece (its cycle, unknown under the split
# piece's name, sized as a metre) and went on unseen in the piece after the
# reset, which was then searched as a whole one.
HALF_BEFORE_THE_RESET = [("G03", 10), ("G09", 5), ("G28", 17)]


def half_before_the_reset(vd, fixtures_dir, satellite, epoch):
    rover_text = text(fixtures_dir / "rinex-obs" / SEPT078[1])
    faulted = load_module("scripts/rtk_sweep.py").faulted_rinex(rover_text, 1, slips=((epoch, satellite, 0.5),))
    return vd.parse_rinex_obs(faulted)


# The single-frequency call at a 15 degree mask ended float ("ratio test:
# 1.188 below 3" for G03 at 10).
@pytest.mark.parametrize("satellite, epoch", HALF_BEFORE_THE_RESET)
def test_half_a_cycle_before_the_reset_fixes_on_one_frequency(vd, fixtures_dir, sept078, satellite, epoch):
    nav, base, _, base_m, truth = sept078
    solved = vd.solve_static_rinex_rtk_baseline(
        nav, base, half_before_the_reset(vd, fixtures_dir, satellite, epoch), base_m,
        preprocessing=vd.RtkArcPreprocessing(cycle_slip="split_arc", elevation_mask_deg=15.0))
    assert [a.start_epoch_index for a in solved.split_cycle_slip_arcs if a.satellite_id == satellite] == [0, 18]
    assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    assert off_m(base_m, solved.fixed_solution.fixed_baseline_m, truth) < 0.1


# The kinematic arc filter, which searches the new piece of every satellite
# after the reset, stayed float from the reset to the end of the minute: the
# half-cycle piece could not be fixed, and kept every set with it from
# passing. Its mark now goes on with the phase, and the rest fix again
# within a few epochs of the reset.
@pytest.mark.parametrize("satellite, epoch", HALF_BEFORE_THE_RESET)
def test_half_a_cycle_before_the_reset_stays_out_of_the_kinematic_fix(vd, fixtures_dir, sept078, satellite, epoch):
    nav, base, _, base_m, truth = sept078
    arc = vd.build_rinex_rtk_arc(nav, base, half_before_the_reset(vd, fixtures_dir, satellite, epoch),
                                 vd.RtkRinexArcOptions())
    config = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
                             arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=30.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0), apply_troposphere=True)
    solved = vd.solve_rtk_arc(arc.epochs, config)
    fixed = {i: off_m(base_m, e.reported_baseline_m, truth) for i, e in enumerate(solved.epochs) if e.fixed_ids}
    assert all(off < 0.1 for off in fixed.values()), fixed
    assert set(range(25, len(solved.epochs))) <= set(fixed)


# Each call on one pair: NOT_FIXED (twelve epochs of the GSI pair matched
# exactly) and FIXED where its data fix.
@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    return (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o"))


SHARED = ("fixed_solution", "float_solution", "integer_status", "integer_rejection", "integer_ratio", "fixed_baseline",
          "fixed_baseline_m", "float_baseline", "float_baseline_m", "float_ambiguity_covariance", "reference_changes",
          "unresolved_carriers")


@pytest.mark.parametrize("call, options", [
    ("solve_static_rinex_rtk_baseline", "RtkRinexArcOptions"),
    ("solve_wide_lane_fixed_rinex_rtk_baseline", "RtkRinexDualArcOptions"),
])
@pytest.mark.parametrize("tolerance_s", [0.0, 0.025], ids=["twelve_epochs", "hour"])
def test_both_calls_answer_in_one_shape(vd, gsi, call, options, tolerance_s):
    nav, base, rover = gsi
    solved = getattr(vd, call)(nav, base, rover, pair_base("gsi"),
                               arc_options=getattr(vd, options)(epoch_tolerance_s=tolerance_s))
    assert all(hasattr(solved, name) for name in SHARED)
    fixed = solved.fixed_solution
    assert solved.integer_status == fixed.integer_status and solved.integer_ratio == fixed.integer_ratio
    assert solved.fixed_baseline_m == fixed.fixed_baseline_m == list(solved.fixed_baseline)
    assert solved.float_baseline_m == solved.float_solution.baseline_m == list(solved.float_baseline)
    if solved.integer_status == vd.IntegerStatus.NOT_FIXED:
        # Nothing fixed: the answer is the float, under every name.
        assert solved.integer_rejection and solved.fixed_baseline_m == solved.float_baseline_m
    else:
        assert solved.integer_rejection is None and solved.fixed_baseline_m != solved.float_baseline_m
