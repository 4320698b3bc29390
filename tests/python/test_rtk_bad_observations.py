"""One bad observation in an RTK arc: a rover code off by 40 m to 10,000 km
either way at one epoch, or a rover phase that jumps 1 to 100,000 cycles
without a loss-of-lock flag and stays there. The screen names the
observation in the epoch's record, leaves the code out or continues the
phase under a new ambiguity, and the arc goes on: no epoch fixed away from
the truth, fixes again as often as on the clean arc, and a float that stays
on the baseline. On the GSI hour (every default) and on the two u-blox M8P
receivers 0.33 m apart, whose low satellites carry unflagged jumps of code
minus phase of tens of metres."""

import copy
import datetime
import json
import math
import re

import pytest

from gsi_rtk_hour import BASE_APPROX_M as GSI_BASE
import rtk_rows
import simulated_sessions
from test_rtk_validated_fix import PEER_STATIC_M, simulated_config, simulated_pair

GSI_TRUTH = PEER_STATIC_M["l1"]
EPOCH_LINE = re.compile(r"^ \d\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  \d( *\d+)")


def corrupted(text, satellite, field, epochs, delta):
    """A RINEX 2 observation text of one line per satellite with `delta`
    added to field `field` (0-based) of `satellite` at the epochs (indices)
    in `epochs`; value, loss-of-lock and strength columns as written."""
    lines = text.split("\n")
    k = next(i for i, line in enumerate(lines) if line[60:].startswith("END OF HEADER")) + 1
    index = -1
    while k < len(lines):
        match = EPOCH_LINE.match(lines[k])
        if not match:
            k += 1
            continue
        index += 1
        count = int(lines[k][29:32])
        sats = []
        while len(sats) < count:
            names = lines[k][32:68]
            sats += [names[j:j + 3].replace(" ", "0") for j in range(0, len(names), 3) if names[j:j + 3].strip()]
            k += 1
        for row, sat in enumerate(sats):
            if sat == satellite and index in epochs:
                line = lines[k + row]
                start = 16 * field
                value = float(line[start:start + 14]) + delta
                lines[k + row] = f"{line[:start]}{value:14.3f}{line[start + 14:]}"
        k += count
    return "\n".join(lines)


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o")
    rover = (fixtures_dir / "rinex-obs" / "07590920.05o").read_text()
    return nav, base, rover


def gsi_solve(vd, gsi, rover_text):
    nav, base, _ = gsi
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(rover_text),
                                 vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    return vd.solve_rtk_arc(arc.epochs, vd.RtkArcConfig(GSI_BASE, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0))


def right_fixes(epochs, truth):
    return [k for k, e in enumerate(epochs) if e.integer_fixed and math.dist(e.reported_baseline_m, truth) <= 0.10]


L1, C1 = 0, 1
# Before the screen, one code 10 km long left the 59 later epochs unfixed
# and the float 6.8 m off (1,000 km: 675 m); 150 cycles of slip on G07 left
# every later epoch unfixed and the float 42.5 m off.
GSI_CASES = [
    ("G07", C1, 40.0), ("G07", C1, -40.0), ("G07", C1, 1.0e4), ("G07", C1, -1.0e4), ("G07", C1, 1.0e6),
    ("G24", C1, 1.0e7),
    ("G07", L1, 1.0), ("G07", L1, -1.0), ("G07", L1, 150.0), ("G24", L1, 1.0e5), ("G24", L1, -1.0e5),
]


@pytest.mark.parametrize("satellite,field,delta", GSI_CASES)
def test_gsi_arc_outlives_one_bad_observation(vd, gsi, satellite, field, delta):
    # A code is off at epoch 60 alone; a phase slips at epoch 30 and stays.
    at = 60 if field == C1 else 30
    epochs = range(at, at + 1) if field == C1 else range(at, 10_000)
    clean = gsi_solve(vd, gsi, gsi[2]).epochs
    bad = gsi_solve(vd, gsi, corrupted(gsi[2], satellite, field, epochs, delta)).epochs
    wrong = [k for k, e in enumerate(bad) if e.integer_fixed and math.dist(e.reported_baseline_m, GSI_TRUTH) > 0.10]
    assert wrong == []
    named = bad[at].code_outliers if field == C1 else bad[at].phase_slips
    assert named == [satellite]
    # The bad observation is named once, at its epoch: elsewhere the records
    # name its satellite only where the clean arc's do.
    def others(epochs):
        return {k for k, e in enumerate(epochs) if k != at and satellite in [*e.code_outliers, *e.phase_slips]}
    assert others(bad) <= others(clean)
    after = [k for k in right_fixes(bad, GSI_TRUTH) if k >= at]
    assert after and after[0] < at + 10
    assert len(after) >= len([k for k in right_fixes(clean, GSI_TRUTH) if k >= at]) - 3
    assert math.dist(bad[-1].float_baseline_m, GSI_TRUTH) < 1.0


# One false rover code in the rows of the GSI hour's first 120 epochs. At
# epoch 41, where G01 rises, G20 is the reference: a code a kilometre or
# more off misplaced its satellite, so its phase leaves that epoch with it,
# and that phase is no slip the rest must be checked for. Before, the
# screen took it for a second phase named beside G08's outlier, found the
# rest too few to check, and started all seven others anew: nothing fixed
# from epoch 41 to 84 (72 epochs fixed, 116 clean). At epoch 0 the arc has
# no history to judge a code by: before, the epoch's own four degrees of
# freedom let a code fifteen sigmas off pass, and its error went into every
# ambiguity the epoch started (53 and 46 fixed; static, 93 and 92 of 117).
ONE_CODE_CASES = [("G20", 41, -1000.0), ("G01", 41, 1.0e4), ("G19", 0, 20.0), ("G20", 0, -20.0)]


@pytest.mark.parametrize("noise", [30.0, 0.0], ids=["kinematic", "static"])
@pytest.mark.parametrize("satellite,epoch,size", ONE_CODE_CASES)
def test_one_false_code_costs_the_arc_that_code_alone(vd, satellite, epoch, size, noise):
    window = slice(0, 120)
    clean, _ = rtk_rows.fixes("gsi", window, rtk_rows.solve(vd, "gsi", window, noise_m=noise))
    solved = rtk_rows.solve(vd, "gsi", window, codes=((epoch, satellite, size),), noise_m=noise)
    right, wrong = rtk_rows.fixes("gsi", window, solved)
    assert solved[epoch].code_outliers == [satellite]
    assert solved[epoch].phase_slips == []
    assert wrong == []
    assert len(right) >= len(clean) - 5


# A first epoch is judged against the stated sigmas as known only where the
# rest of the epoch can check them and agrees. On the two M8P receivers at
# 0.1 m stated, static, mask 25, ratio 2, the codes left beside G03 (the
# reference, a kilometre short) stand metres off: before, the stated sigma
# named G22, G14 and G01 with G03, and epoch 1 fixed 6.88 m off. On the
# 1 Hz rows at 0.1 m / 1 mm, mask 25 (six satellites), G15 is the reference
# and each piece's start at its phase less code carried its error: before,
# G13 and the four other good codes were named one after another, G15 kept,
# and the float stood 2.9 km off.
TIGHT_SIGMA_CASES = [
    ("m8p", slice(0, 155), "G03", dict(code_m=0.1, phase_m=0.003, noise_m=0.0, mask_deg=25.0, ratio=2.0)),
    ("1hz", slice(None), "G15", dict(code_m=0.1, phase_m=0.001, mask_deg=25.0)),
]


@pytest.mark.parametrize("pair,window,satellite,settings", TIGHT_SIGMA_CASES, ids=["m8p", "1hz"])
def test_sigmas_stated_tighter_than_the_receivers_name_the_first_epochs_bad_code_alone(vd, pair, window, satellite,
                                                                                       settings):
    solved = rtk_rows.solve(vd, pair, window, codes=((0, satellite, -1000.0),), **settings)
    assert solved[0].code_outliers == [satellite]
    assert rtk_rows.fixes(pair, window, solved)[1] == []
    first = rtk_rows.rows(pair)[window][0]
    origin = rtk_rows.base(pair)
    off = math.dist([b + x for b, x in zip(origin, solved[0].reported_baseline_m)], rtk_rows.truth(pair)(first["t"]))
    assert off < 10.0


# One false code on a pair's arc, named at its epoch and costing the arc at
# most two fixes.
#
# A first epoch whose codes reject their stated sigma judges a code by its
# own few degrees of freedom. At the same rate as a test against known
# sigmas, Student's t wanted so many sigmas that a code 20 m off was kept:
# on the M8P pair at the default 0.3 m (codes about twice that apart, nine
# degrees of freedom), G14 20 m short stood 6.3 sigmas out against 6.6, and
# the first fix came twelve epochs late (58 fixes, 74 clean; static, 76
# and 82). On the 1 Hz rows at 0.1 m, G20 20 m long at epoch 0 left the
# whole arc unfixed (0 fixes, 231 clean).
#
# The M8P pair's clocks do not step: its carried pieces stand from their own
# phase less code only by their codes' errors. G06's code 10 km off at epoch
# 92 restarts G06 and G23, and G12 and G31 return at 93; moved by the median
# of those errors as if by a clocks' step, the new pieces cost 20 fixes.
NAMED_CODE_CASES = [
    ("m8p", 0, "G14", -20.0, dict(noise_m=30.0)),
    ("m8p", 0, "G14", -20.0, dict(noise_m=0.0)),
    ("1hz", 0, "G20", 20.0, dict(code_m=0.1)),
    ("m8p", 92, "G06", 10000.0, {}),
]


@pytest.mark.parametrize("pair,epoch,satellite,size,settings", NAMED_CODE_CASES,
                         ids=["m8p-first-kinematic", "m8p-first-static", "1hz-first-tight", "m8p-restarted-pieces"])
def test_a_false_code_is_named_and_costs_the_arc_at_most_two_fixes(vd, pair, epoch, satellite, size, settings):
    clean, _ = rtk_rows.fixes(pair, slice(None), rtk_rows.solve(vd, pair, **settings))
    solved = rtk_rows.solve(vd, pair, codes=((epoch, satellite, size),), **settings)
    right, wrong = rtk_rows.fixes(pair, slice(None), solved)
    assert solved[epoch].code_outliers == [satellite]
    assert wrong == []
    assert len(right) >= len(clean) - 2


# One code off at the first epoch of the geodetic pair's 1 Hz rows, at a
# ratio of 2. Its codes err by up to a metre and a half for tens of seconds
# together, so the epochs after the first repeat its errors: taken as checks
# of the stated sigma, their residuals narrowed the yardstick several times
# below it, and G21's good codes, judged against a float that its first code
# had bent (or, named there, had left without it), were set aside for twenty
# epochs. The float stayed 2.8 m off and fixed 1.52 m off for 53 to 59
# epochs; from row 1420 at 0.1 m, G18 2 m short fixed 18 epochs up to 3.8 m
# off.
FIRST_EPOCH_CODE_CASES = [
    (2000, 2155, "G21", 2.0, dict(code_m=0.3, noise_m=0.0, mask_deg=15.0)),
    (2000, 2155, "G21", 20.0, dict(code_m=0.3, noise_m=0.0, mask_deg=15.0)),
    (2000, 2155, "G21", 2.0, dict(code_m=0.2, noise_m=0.0, mask_deg=15.0)),
    (2000, 2155, "G21", -5.0, dict(code_m=0.2, noise_m=30.0, mask_deg=15.0)),
    (1420, 2650, "G18", -2.0, dict(code_m=0.1, noise_m=0.0, mask_deg=20.0)),
]


@pytest.mark.parametrize("first,stop,satellite,size,settings", FIRST_EPOCH_CODE_CASES,
                         ids=["2m-static", "20m-static", "2m-static-tight", "5m-kinematic", "2m-long-static-tight"])
def test_a_code_off_at_a_1hz_arcs_first_epoch_fixes_nothing_wrong(vd, first, stop, satellite, size, settings):
    window = slice(first, stop)
    settings = dict(ratio=2.0, **settings)
    clean, _ = rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window, **settings))
    solved = rtk_rows.solve(vd, "upc", window, codes=((0, satellite, size),), **settings)
    right, wrong = rtk_rows.fixes("upc", window, solved)
    assert wrong == []
    assert len(right) >= len(clean) - 2


# The geodetic 1 Hz pair's rover steps every code by 5 ms (1,499 km) and
# none of its phases between rows 1648 and 1649, which no double difference
# sees. G26, low, rises again at rows 1749, 1790 and 1798: before, each new
# piece started at its own phase less code stood that far from the pieces
# started before the step, and the screen named it slipped. With G03's
# rover code 1 m or 3 m off at row 1798 as well, every phase started anew
# there, each that far off, and the reference seemed to slip by it: the
# float went 9.8 km off (22.8 m static) and 32 fixes were lost. Now G03's
# code is named alone.
@pytest.mark.parametrize("noise", [30.0, 0.0], ids=["kinematic", "static"])
@pytest.mark.parametrize("size", [1.0, 3.0])
def test_a_false_code_where_a_satellite_rises_after_a_step_of_every_phase_costs_that_code(vd, size, noise):
    window, at = slice(1645, 1830), 1798 - 1645
    clean_arc = rtk_rows.solve(vd, "upc", window, noise_m=noise)
    assert not any("G26" in e.phase_slips for e in clean_arc)
    clean, _ = rtk_rows.fixes("upc", window, clean_arc)
    solved = rtk_rows.solve(vd, "upc", window, codes=((at, "G03", size),), noise_m=noise)
    right, wrong = rtk_rows.fixes("upc", window, solved)
    assert solved[at].code_outliers == ["G03"]
    assert solved[at].phase_slips == []
    assert wrong == []
    assert len(right) >= len(clean) - 10
    assert rtk_rows.worst_off_m("upc", window, solved) < 10.0


# A phase off for one epoch alone and back the next: where the delay of the
# atmosphere steps, one receiver's line of sight crosses the step an epoch
# before the other's, and the single difference is off by a tenth or a
# sixth of a metre for the epoch between (the simulated sessions' broadcast
# ionosphere at the edge of its day term). At an epoch too few phases
# single the phase out of, every phase started anew, and again when the
# phase came back: under 30 m of process noise the GSI hour lost its fix
# for 30 epochs, and a static arc went on with the satellite on a new piece.
# Such an epoch costs that epoch alone, the satellite back on its old piece;
# the same jump kept is a slip, named at its epoch, the satellite on a new
# piece from there, and nothing fixed wrong.
PHASE_BACK_AT = 60


@pytest.mark.parametrize("noise", [30.0, 0.0], ids=["kinematic", "static"])
@pytest.mark.parametrize("size", [0.6, 1.0])
@pytest.mark.parametrize("satellite", ["G07", "G28", "G01"])
def test_a_phase_off_for_one_epoch_costs_that_epoch_and_a_slip_is_still_named(vd, satellite, size, noise):
    at = PHASE_BACK_AT
    clean, _ = rtk_rows.fixes("gsi", slice(None), rtk_rows.solve(vd, "gsi", noise_m=noise))

    def pieces(solved, k):
        return [piece for piece, _ in solved[k].sd_ambiguities_m if piece.startswith(satellite)]

    back = rtk_rows.solve(vd, "gsi", slips=((at, satellite, size), (at + 1, satellite, -size)), noise_m=noise)
    right, wrong = rtk_rows.fixes("gsi", slice(None), back)
    assert wrong == []
    assert set(clean) - set(right) <= {at}
    assert back[at + 1].phase_slips == []
    assert pieces(back, at + 2) == pieces(back, at - 1)

    kept = rtk_rows.solve(vd, "gsi", slips=((at, satellite, size),), noise_m=noise)
    assert satellite in kept[at].phase_slips
    assert not set(pieces(kept, at + 2)) & set(pieces(kept, at - 1))
    assert rtk_rows.fixes("gsi", slice(None), kept)[1] == []


# The same step for longer: 50 km apart, the two lines of sight cross it up
# to four epochs apart (the simulated 50 km pair), and under 30 m of process
# noise every phase started anew where the phase went off and again where
# it came back: the GSI hour lost 27-29 fixes, and a static arc went on
# with the satellite on a new piece. Back by a third of a cycle after every
# phase started anew, for one epoch alone, the step went unseen on the new
# pieces, each started from its code, and 30 fixes were lost. Such epochs
# cost those epochs alone, the satellite back on its old piece. A phase
# that comes back a cycle or two, or half a cycle, from where it went off
# slipped: it goes on on a new piece, and nothing is fixed wrong.
@pytest.mark.parametrize("noise", [30.0, 0.0], ids=["kinematic", "static"])
@pytest.mark.parametrize("satellite,size,epochs_off", [
    ("G07", 0.3, 1), ("G07", 0.6, 2), ("G28", 0.6, 3), ("G07", 1.0, 4), ("G28", 1.0, 5)])
def test_a_phase_off_for_a_few_epochs_costs_those_epochs_and_a_slip_through_them_is_named(
        vd, satellite, size, epochs_off, noise):
    at, on = PHASE_BACK_AT, PHASE_BACK_AT + epochs_off
    clean, _ = rtk_rows.fixes("gsi", slice(None), rtk_rows.solve(vd, "gsi", noise_m=noise))

    def pieces(solved, k):
        return [piece for piece, _ in solved[k].sd_ambiguities_m if piece.startswith(satellite)]

    back = rtk_rows.solve(vd, "gsi", slips=((at, satellite, size), (on, satellite, -size)), noise_m=noise)
    right, wrong = rtk_rows.fixes("gsi", slice(None), back)
    assert wrong == []
    assert set(clean) - set(right) <= set(range(at, on))
    assert pieces(back, on + 1) == pieces(back, at - 1)

    for net in (1.0, 2.0, 0.5):
        slipped = rtk_rows.solve(vd, "gsi", slips=((at, satellite, size), (on, satellite, net - size)), noise_m=noise)
        assert rtk_rows.fixes("gsi", slice(None), slipped)[1] == []
        assert not set(pieces(slipped, on + 1)) & set(pieces(slipped, at - 1))


# A low satellite's phase that drifts off its piece is split again and again,
# and for an epoch or two after each split it agrees with its old piece as
# well: half a cycle on G20 of the 1 Hz pair from 06:33:41 or 06:34:01, the
# troposphere left in, taken back to the piece split off at 06:34:38, was
# held 0.1-0.15 m off from 06:34:57. Only a phase that jumps again goes back.
@pytest.mark.parametrize("at", [221, 241])
def test_a_drifting_phase_split_again_and_again_is_not_taken_back(vd, at):
    solved = rtk_rows.solve(vd, "1hz", slips=((at, "G20", 0.5),), apply_troposphere=True)
    assert rtk_rows.fixes("1hz", slice(None), solved)[1] == []


# Half a cycle on G11 from the GLW pair's first epoch, the troposphere left
# in, is fixed wrong at epochs 39 and 40, and the epoch after starts every
# phase anew. Taken back to the float before a split of 37, the fix found
# since left out, the arc fixed the same wrong integers again at 41; taken
# back to the state before the split of 41, it would hold them on.
# Integers first found within the epochs a split is kept are no state to go
# back to.
@pytest.mark.parametrize("at", [1, 11])
def test_a_split_that_disproves_a_fix_just_found_does_not_go_back_to_it(vd, at):
    window = slice(*rtk_rows.windows("glw")[0])
    solved = rtk_rows.solve(vd, "glw", window, slips=((at, "G11", 0.5),), apply_troposphere=True)
    assert set(rtk_rows.fixes("glw", window, solved)[1]) <= {39, 40}


def test_a_held_fix_does_not_outlast_a_slip_the_baseline_half_absorbs(vd, gsi):
    # Every fifth epoch from 83, six satellites, a baseline free to move: G19
    # slips two cycles at 113, after the fix of 108. The baseline takes up
    # most of the jump and leaves two phases' worth of residuals, which the
    # held fix's test once weighed against all five rows, keeping a fix
    # 0.50 m off.
    nav, base, rover = gsi
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(corrupted(rover, "G19", L1, range(113, 10_000), -2.0)),
                                 vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    config = vd.RtkArcConfig(GSI_BASE, vd.RtkMeasurementModel(0.271, 0.00211, stochastic="rtklib"),
                             arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=1.0,
                                                                   ratio_threshold=3.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    index = list(range(83, 120, 5))
    epochs = vd.solve_rtk_arc([arc.epochs[k] for k in index], config).epochs
    fixed = {k: math.dist(e.reported_baseline_m, GSI_TRUTH) for k, e in zip(index, epochs) if e.integer_fixed}
    assert fixed and all(off <= 0.10 for off in fixed.values()), fixed


# The scenario simulator at 1 Hz, six satellites, static and kinematic: the
# same bad observations where every integer is known.
SIMULATED = [("code", 40.0), ("code", -1.0e4), ("code", 1.0e7), ("slip", 1), ("slip", -150), ("slip", 100_000)]


@pytest.mark.parametrize("kind,size", SIMULATED)
@pytest.mark.parametrize("noise", [0.0, 30.0])
def test_simulated_arc_outlives_one_bad_observation(vd, kind, size, noise):
    at = 30
    slip = ("G03", at, size, False) if kind == "slip" else None
    code = ("G03", at, size) if kind == "code" else None
    epochs, base_m, truth = simulated_pair(vd, 6, 60, 0.3, (51, 52), slip, code_error=code)
    solution = vd.solve_rtk_arc(epochs, simulated_config(vd, base_m, 0.3, noise))
    fixed = [(k, e) for k, e in enumerate(solution.epochs) if e.integer_fixed]
    assert [k for k, e in fixed if math.dist(e.reported_baseline_m, truth) > 0.05] == []
    record = solution.epochs[at]
    named = record.code_outliers if kind == "code" else record.phase_slips
    # A kinematic epoch has two phases more than it needs: the tests of its
    # phases move together, and every one the slip cannot be told from
    # starts a new ambiguity with it.
    assert named == ["G03"] if noise == 0.0 or kind == "code" else "G03" in named
    assert any(at <= k < at + 10 for k, _ in fixed)
    assert math.dist(solution.epochs[-1].float_baseline_m, truth) < 1.0


@pytest.fixture(scope="module")
def m8p(vd, fixtures_dir):
    truth = json.loads((fixtures_dir / "reference" / "rtk_galway_m8p_2018_277" / "truth.json").read_text())
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "m8pA1236.obs")
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "m8pB1237.obs")
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.0))
    a, b = truth["m8pA1236"], truth["m8pB1237"]
    return arc, tuple(a), tuple(y - x for x, y in zip(a, b))


def test_m8p_pair_fixes_past_its_jumps(vd, m8p):
    # G06, G12, G31 and G32 jump by tens of metres of code minus phase
    # without a flag. Before, the float grew to 22 m and nothing fixed.
    arc, base, truth = m8p
    masked = vd.RtkArcConfig(base, vd.RtkMeasurementModel(0.3, 0.003), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    epochs = vd.solve_rtk_arc(arc.epochs, masked).epochs
    fixed = [e for e in epochs if e.integer_fixed]
    assert [e for e in fixed if math.dist(e.reported_baseline_m, truth) > 0.10] == []
    assert len(fixed) >= 100
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    default = vd.solve_rtk_arc(arc.epochs, vd.RtkArcConfig(base, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0))
    assert [e for e in default.epochs if e.integer_fixed and math.dist(e.reported_baseline_m, truth) > 0.10] == []
    assert math.dist(default.epochs[-1].float_baseline_m, truth) < 1.0


def jumped(text, satellite, field, from_s, delta):
    """A RINEX 3 observation text with `delta` added to field `field` (0-based)
    of `satellite` at every epoch from J2000 second `from_s` on."""
    j2000 = datetime.datetime(2000, 1, 1, 12)
    lines, on = [], False
    for line in text.split("\n"):
        if line.startswith(">"):
            y, mo, d, h, mi = (int(v) for v in line[2:19].split())
            on = (datetime.datetime(y, mo, d, h, mi) - j2000).total_seconds() + float(line[19:29]) >= from_s - 0.5
        elif on and line.startswith(satellite) and line[3 + 16 * field:3 + 16 * field + 14].strip():
            start = 3 + 16 * field
            line = f"{line[:start]}{float(line[start:start + 14]) + delta:14.3f}{line[start + 14:]}"
        lines.append(line)
    return "\n".join(lines)


def test_a_half_cycle_jump_is_never_fixed(vd, fixtures_dir, m8p):
    # A receiver that locks before it knows the sign of the data bits slips by
    # half a cycle: the piece after the jump is no integer. Fixed, it once
    # put epochs 153-154 of this static arc 0.23 m off.
    arc, base, truth = m8p
    text = (fixtures_dir / "rinex-obs" / "m8pB1237.obs").read_text()
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base_obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "m8pA1236.obs")
    rover = vd.parse_rinex_obs(jumped(text, "G17", 1, arc.epochs[57].prediction_time_s, -0.5))
    bad = vd.build_rinex_rtk_arc(nav, base_obs, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.0))
    config = vd.RtkArcConfig(base, vd.RtkMeasurementModel(0.243, 0.00184, stochastic="rtklib"), bad.wavelengths_m,
                             bad.offsets_m, 30.0, 30.0, update_options=vd.RtkArcUpdateOptions(ratio_threshold=2.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=7.0))
    epochs = vd.solve_rtk_arc(bad.epochs[44:], config).epochs
    assert epochs[57 - 44].phase_slips == ["G17"]
    fixed = [e for e in epochs if e.integer_fixed]
    assert fixed and [e for e in fixed if math.dist(e.reported_baseline_m, truth) > 0.10] == []
    assert not any("G17~cs" in i for e in fixed for i in e.fixed_double_difference_ids)


# The 1 Hz pair to 06:32:40, kinematic under 30 m of process noise: G20
# (18 degrees) jumps half a cycle where the reference G15's phase is a few
# centimetres off in the data. With the baseline free the jump shows mostly
# on the reference. At 06:31:58 the held screen named it slipped by a third
# of a cycle; G20's half cycle then fit the phases left, and the held fix
# carried it 0.15-0.19 m off to the end of the window (41 epochs). At
# 06:31:46 it named the reference's phase an outlier of 4 cm; with that set
# aside the rest could not see half a cycle on G20, whose error alone was
# one, and the held fix stood 0.15 m off for three epochs, until G20's slip
# showed.
@pytest.mark.parametrize("at", [118, 106], ids=["named slipped", "named an outlier"])
def test_a_half_cycle_the_reference_takes_up_leaves_no_fix_wrong(vd, at):
    window = slice(0, 160)
    clean, _ = rtk_rows.fixes("1hz", window, rtk_rows.solve(vd, "1hz", window))
    right, wrong = rtk_rows.fixes("1hz", window, rtk_rows.solve(vd, "1hz", window, slips=((at, "G20", 0.5),)))
    assert wrong == []
    after = [k for k in right if k >= at]
    assert after and after[0] < at + 10
    assert [k for k in right if k < at] == [k for k in clean if k < at]


# Half a cycle at the first epoch that repeats the phases: the epoch before
# spent each phase on its own ambiguity, so the arc knew nothing yet of the
# phases' noise, and the phases were judged by the epoch's own few degrees
# of freedom (a Student's t at four). On the GLW pair (troposphere taken
# off) half a cycle on G11, ten sigmas out, passed as noise, and the float
# it bent fixed 0.85 m off for 37 epochs. Kinematic and static; the clean
# arcs name nothing there. Judged so, half a cycle on the Nagoya pair's G18
# moves G30's phase by a part that the quarter-cycle test, on the codes'
# history, put further out than G18's own w-test: G30 was named slipped
# first, its piece started 0.45 cycles off, and the arc fixed nothing more.
FIRST_REPEAT_HALF_CASES = [
    ("glw", "G11", 30.0, True),
    ("glw", "G11", 0.0, True),
    ("m8p", "G17", 30.0, False),
    ("1hz", "G15", 30.0, False),
    ("gsi", "G20", 30.0, False),
    ("nagoya", "G18", 30.0, False),
]


@pytest.mark.parametrize("pair,satellite,noise,troposphere", FIRST_REPEAT_HALF_CASES,
                         ids=["glw-kinematic", "glw-static", "m8p", "1hz", "gsi", "nagoya"])
def test_half_a_cycle_at_the_first_epoch_that_repeats_the_phases_is_named(vd, pair, satellite, noise, troposphere):
    window = slice(0, 3)
    settings = {"noise_m": noise, "apply_troposphere": troposphere}
    clean = rtk_rows.solve(vd, pair, window, **settings)
    assert clean[1].phase_slips == [] and clean[1].phase_outliers == []
    bad = rtk_rows.solve(vd, pair, window, slips=((1, satellite, 0.5),), **settings)
    assert bad[1].phase_slips == [satellite]


# One epoch of a moving baseline has only its own codes to screen a false
# one against. Before, the reference G15's code 688 m off at row 250 took
# every code of the epoch with it (the first epoch's prior and G15's
# ambiguity stood where that code had put them), and the run failed:
# "moving-baseline solve failed at epoch 142: ... RTK float geometry is
# singular". Now that code alone leaves the epoch, as any other's does.
@pytest.mark.parametrize("satellite", ["G15", "G13", "G24"], ids=["reference", "G13", "G24"])
def test_a_bad_code_costs_the_moving_baseline_that_observation(vd, satellite):
    window, model = slice(108, 360), vd.RtkMeasurementModel(0.317, 0.0027, stochastic="rtklib")
    fixed_options = vd.RtkFixedOptions(ratio_threshold=3.44)
    clean = vd.solve_moving_baseline(rtk_rows.moving(vd, "1hz", window, "G15", 11.9), model,
                                     fixed_options=fixed_options)
    spoiled = vd.solve_moving_baseline(rtk_rows.moving(vd, "1hz", window, "G15", 11.9, codes=((142, satellite, 688.0),)),
                                       model, fixed_options=fixed_options)
    assert [e.code_outliers for e in spoiled] == [[satellite] if k == 142 else [] for k in range(len(clean))]
    # The epoch loses one code's worth of precision; the epochs after it
    # start from its answer and end where they did.
    assert math.dist(spoiled[142].baseline_m, clean[142].baseline_m) < 1.0
    assert max(math.dist(a.baseline_m, b.baseline_m) for k, (a, b) in enumerate(zip(spoiled, clean)) if k != 142) < 1e-6


# The same code in the first epoch of an arc: the filter's prior and G15's
# ambiguity start where that code put them. Before, every code of the
# epoch was screened out after it.
def test_a_bad_reference_code_in_an_arcs_first_epoch_costs_that_code_alone(vd):
    solved = rtk_rows.solve(vd, "1hz", slice(250, 253), codes=((0, "G15", 688.0),), code_m=0.317, phase_m=0.0027,
                            mask_deg=11.9, stochastic="rtklib")
    assert [e.code_outliers for e in solved] == [["G15"], [], []]


# Row 34 of the Nagoya pair with the four satellites above 49.9 degrees:
# three code double differences for three baseline components leave the
# screen no spare code to judge G20's, 987 m off, by, and the epoch's own
# float takes that error whole and finds no solution. The screen is spent:
# the epoch answers unfixed with the float the screen's pass reached, and
# the epochs around it are those of the run without the error. Before, the
# run failed: "moving-baseline solve failed at epoch 6: moving-baseline
# float solve failed: RTK float geometry is singular". No epoch of the
# window has a code to check the others by, so none vouches for its
# answer; and the spent epoch's, kilometres off, no longer seeds the next.
def test_an_epoch_with_no_spare_code_answers_the_moving_baseline_float_unfixed(vd):
    window, mask, model = slice(28, 36), 49.93, vd.RtkMeasurementModel(0.3, 0.003)
    row = rtk_rows.rows("nagoya")[34]
    satellites = rtk_rows.above("nagoya", row, mask)
    assert satellites == ["G05", "G13", "G15", "G20"]
    epoch = rtk_rows.rtk_epoch(vd, row, "G13", satellites, 1.0, {"G20": -987.29})
    with pytest.raises(vd.SolveError, match="singular"):
        vd.solve_rtk_float(vd.RtkFloatConfig([epoch], rtk_rows.base("nagoya"), ["G05", "G15", "G20"], model))
    clean = vd.solve_moving_baseline(rtk_rows.moving(vd, "nagoya", window, "G13", mask), model)
    spoiled = vd.solve_moving_baseline(
        rtk_rows.moving(vd, "nagoya", window, "G13", mask, codes=((6, "G20", -987.29),)), model)
    spent = spoiled[6]
    assert spent.integer_status == vd.IntegerStatus.NOT_FIXED and spent.code_outliers == []
    assert spent.integer_rejection.startswith("screen: spent")
    assert all(math.isfinite(x) for x in spent.baseline_m)
    assert math.dist(spent.baseline_m, clean[6].baseline_m) > 1000.0
    # No solve stands behind the screen's own estimate: nothing states how well it is known.
    assert spent.baseline_covariance is None
    assert all(e.baseline_covariance.shape == (3, 3) for k, e in enumerate(spoiled) if k != 6)
    assert not any(e.code_check_passed for e in clean + spoiled)
    assert [e.baseline_m for k, e in enumerate(spoiled) if k != 6] == [e.baseline_m for k, e in enumerate(clean) if k != 6]
    assert [e.integer_status for e in spoiled[:6] + spoiled[7:]] == [e.integer_status for e in clean[:6] + clean[7:]]


# Ten-epoch moving-baseline windows of the GSI rows above 7.6 degrees,
# against the highest satellite, one rover code off at the fifth epoch.
# Before, a code far enough off escaped the screen where a smaller error on
# the same satellite was caught, and the float took it whole: rows 70-79,
# G24 1 km off was named but 3,174 m moved the float 2,479 m (G28 3,242 m);
# rows 30-39, G19 100 m off was named but 1 km moved it 1,203 m; rows
# 70-79, G01 1 km moved it 199 m. Rows 30-39 and 70-79 cannot show a 20 m
# error on G19 or G01 (it moves the float 24 m and 4 m unseen, the same
# before and after), so those cases start at 100 m.
MOVING_WINDOWS = {30: "G11", 70: "G20"}
MOVING_CASES = [(start, satellite, size_m) for start, satellite, sizes in (
    (70, "G24", (20.0, 100.0, 1000.0, 3174.0, 1e4)),
    (70, "G28", (20.0, 100.0, 1000.0, 3174.0, 1e4)),
    (30, "G19", (100.0, 1000.0, 3174.0, 1e4)),
    (70, "G01", (100.0, 1000.0, 3174.0, 1e4)),
) for size_m in sizes]


@pytest.fixture(scope="module")
def moving_clean(vd):
    model = vd.RtkMeasurementModel(0.3, 0.003)
    return {start: vd.solve_moving_baseline(rtk_rows.moving(vd, "gsi", slice(start, start + 10), reference, 7.6),
                                            model)
            for start, reference in MOVING_WINDOWS.items()}


@pytest.mark.parametrize("start,satellite,size_m", MOVING_CASES,
                         ids=[f"rows{s}-{sat}-{size:g}m" for s, sat, size in MOVING_CASES])
def test_a_moving_baseline_code_off_by_any_size_is_named_or_harmless(vd, moving_clean, start, satellite, size_m):
    clean = moving_clean[start]
    assert all(e.code_outliers == [] for e in clean)
    spoiled = vd.solve_moving_baseline(
        rtk_rows.moving(vd, "gsi", slice(start, start + 10), MOVING_WINDOWS[start], 7.6, codes=((4, satellite, size_m),)),
        vd.RtkMeasurementModel(0.3, 0.003))
    moved = math.dist(spoiled[4].baseline_m, clean[4].baseline_m)
    assert spoiled[4].code_outliers == [satellite] or (spoiled[4].code_outliers == [] and moved < 1.0)
    # Named, the epoch loses one code's worth of precision and no more.
    assert moved < 3.0
    assert [e.code_outliers for k, e in enumerate(spoiled) if k != 4] == [[]] * 9
    assert [e.baseline_m for e in spoiled[:4]] == [e.baseline_m for e in clean[:4]]


# Single moving-baseline epochs of the 51 km GARR -> MATA pair above 15
# degrees, against the highest satellite, one rover code off. 10:00:00 (row
# 120 of the 09:00 window) has five satellites: one spare code shows an
# error but cannot tell which code carries it. Before, G20 20 m, 1 km and
# 10 km off gave floats 57 m, 2.98 km and 32.4 km off with nothing said (at
# -10 km G11, whose code is good, was named). With two spare codes or more
# a code 20 m off on the highest satellites, the reference among them, is
# named; before, nothing was, and the floats were 21.8 m (09:00:00, six
# satellites, G11), 26.6 m (05:52:30, six, the reference G03) and 25.3 m
# (06:34:00, seven, G19) off.
GARR_CODE_CASES = [
    ("garr0900", 120, None, 0.0, "passed"),
    ("garr0900", 120, "G20", 20.0, "unvouched"),
    ("garr0900", 120, "G20", 1000.0, "unvouched"),
    ("garr0900", 120, "G20", -10000.0, "unvouched"),
    ("garr0900", 0, None, 0.0, "passed"),
    ("garr0900", 0, "G11", 20.0, "named"),
    ("garr0448", 129, "G03", 20.0, "named"),
    ("garr0448", 212, "G19", 20.0, "named"),
]


@pytest.mark.parametrize("pair,row,satellite,size_m,verdict", GARR_CODE_CASES,
                         ids=[f"{p}-{r}-{s or 'clean'}{f'{m:+g}m' if s else ''}" for p, r, s, m, _ in GARR_CODE_CASES])
def test_a_moving_baseline_epoch_names_a_false_code_or_says_its_codes_disagree(vd, pair, row, satellite, size_m,
                                                                              verdict):
    epoch = rtk_rows.rows(pair)[row]
    solved = vd.solve_moving_baseline(
        [rtk_rows.moving_epoch(vd, pair, epoch, None, 15.0, {satellite: size_m} if satellite else {})],
        vd.RtkMeasurementModel(0.3, 0.003))[0]
    off = math.dist([b + x for b, x in zip(rtk_rows.base(pair), solved.baseline_m)], rtk_rows.truth(pair)(epoch["t"]))
    assert solved.code_check_passed == (verdict != "unvouched")
    assert solved.code_outliers == ([satellite] if verdict == "named" else [])
    if verdict != "unvouched":
        assert off < 5.0


# An epoch whose codes nothing vouches for does not seed the next one: the
# 10:00:00 epoch with G20 1 km off, between its clean neighbours, leaves the
# epoch after it as it is without it. Before, that epoch started from the
# float 2.98 km off.
def test_an_epoch_whose_codes_disagree_seeds_no_later_epoch(vd):
    rows, model = rtk_rows.rows("garr0900"), vd.RtkMeasurementModel(0.3, 0.003)
    around = [rtk_rows.moving_epoch(vd, "garr0900", rows[k], None, 15.0) for k in (119, 121)]
    spoiled = rtk_rows.moving_epoch(vd, "garr0900", rows[120], None, 15.0, {"G20": 1000.0})
    with_it = vd.solve_moving_baseline([around[0], spoiled, around[1]], model)
    without = vd.solve_moving_baseline(around, model)
    assert [e.code_check_passed for e in with_it] == [True, False, True]
    assert with_it[2].baseline_m == without[1].baseline_m


# Every clean epoch of the 09:00 window (five to eight satellites above 15
# degrees) and of the GSI hour passes.
@pytest.mark.parametrize("pair", ["garr0900", "gsi"])
def test_clean_moving_baseline_epochs_pass_the_code_check(vd, pair):
    solved = vd.solve_moving_baseline(rtk_rows.moving(vd, pair, slice(None), None, 15.0),
                                      vd.RtkMeasurementModel(0.3, 0.003))
    assert all(e.code_check_passed and e.code_outliers == [] for e in solved)


# The geodetic pair's rows 1425-1446 at mask 22.6, a tight model and ratio
# 2.6: clean, the batch refuses its float 1.67 m off. Before, G16's code
# kilometres off at the first epoch was named with its phase, and the solve
# that set them aside was FIXED 1.75 m off at ratio 7.39: more confident
# than the clean data made it.
@pytest.mark.parametrize("size_m", [None, 1000.0, 3000.0, 10000.0, -10000.0])
def test_a_batch_with_a_code_set_aside_fixes_nothing_the_clean_one_refuses(vd, size_m):
    codes = ((0, "G16", size_m),) if size_m else ()
    solution = vd.solve_rtk_fixed(rtk_rows.fixed_config(
        vd, "upc", slice(1425, 1447), vd.RtkMeasurementModel(0.225, 0.0024), mask_deg=22.6, codes=codes,
        fixed_options=vd.RtkFixedOptions(ratio_threshold=2.6)))
    assert solution.code_outliers == ([(0, "G16")] if size_m else [])
    rover = [b + x for b, x in zip(rtk_rows.base("upc"), solution.fixed_baseline_m)]
    assert solution.integer_status == vd.IntegerStatus.NOT_FIXED, math.dist(rover, rtk_rows.truth("upc")(0.0))


# Half a cycle on one satellite of a static batch: the piece after the jump
# is no integer, and a batch that searched it among the rest rounded it to a
# whole number beside them. On the GLW pair (troposphere taken off) half a
# cycle on G17 nine epochs before the end of a 60-epoch arc let a set whose
# clean float failed the success rate pass, 0.85 m off; on the UPC window
# from row 1420, G19 from its second epoch fixed 1.72 m off in both batch
# solvers. On the reference of the batch (G06 of the UPC window from row
# 880), whose own piece the batch's wavelengths do not name, the half went
# unsized as the datum moved on, and the batch fixed 0.42 m off.
HALF_BATCH_CASES = [("glw", slice(0, 60), "G17", 51, True), ("upc", slice(1420, 1480), "G19", 1, False),
                    ("upc", slice(880, 1000), "G06", 51, False)]


def _batch(vd, solver, pair, window, troposphere, slips=()):
    if solver == "static":
        epochs, wavelengths, offsets = rtk_rows.arc(vd, pair, window, slips=slips)
        config = rtk_rows.config(vd, rtk_rows.base(pair), wavelengths, offsets, noise_m=0.0,
                                 apply_troposphere=troposphere)
        return vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(config)).fixed_solution
    return vd.solve_rtk_fixed(rtk_rows.fixed_config(vd, pair, window, vd.RtkMeasurementModel(0.3, 0.003), slips=slips,
                                                    apply_troposphere=troposphere))


def _off_m(pair, solution):
    rover = [b + x for b, x in zip(rtk_rows.base(pair), solution.fixed_baseline_m)]
    return math.dist(rover, rtk_rows.truth(pair)(0.0))


@pytest.mark.parametrize("solver", ["static", "fixed"])
@pytest.mark.parametrize("pair,window,satellite,at,troposphere", HALF_BATCH_CASES,
                         ids=["glw", "upc", "upc-reference"])
def test_a_half_cycle_in_a_static_batch_is_never_fixed(vd, solver, pair, window, satellite, at, troposphere):
    solution = _batch(vd, solver, pair, window, troposphere, slips=((at, satellite, 0.5),))
    assert (at, satellite) in solution.phase_slips
    if solution.integer_status == vd.IntegerStatus.FIXED:
        assert _off_m(pair, solution) <= 0.10


# A loss of lock flagged on the geodetic pair's G06, 541 epochs into the
# window from row 1500, the caller's reference until then: the caller
# names G06 a new piece there. The batch hands the datum to G03 at once, as
# the filter does, and keeps G06's new phase. Before, the screen set that
# phase aside 255 times, split the piece again at 796 and had G03 form it
# anew ("G06~1~cs1|ref=G03@ref796"), a difference no id the caller gave
# names (refused for want of its wavelength, once). Every piece of G06's
# phase is on the one GPS carrier: the batch fixes, right.
def test_a_split_piece_formed_against_a_later_reference_is_on_its_carrier(vd):
    rows = copy.deepcopy(rtk_rows.rows("upc")[1500:2300])
    side = rows[541]["rover"]["G06"]
    side[2] = (side[2] or 0) | 1
    solution = vd.solve_rtk_fixed(simulated_sessions.scheduled_fixed_config(
        vd, rows, rtk_rows.base("upc"), vd.RtkMeasurementModel(0.3, 0.003), 0.0))
    assert solution.reference_changes == [(541, "G", "G03@ref541")]
    assert not [o for o in solution.phase_outliers if o[1] == "G06"]
    assert solution.integer_status == vd.IntegerStatus.FIXED
    assert _off_m("upc", solution) <= 0.10


# A loss of lock flagged on the geodetic pair's satellite at epoch 5 of a
# window: the caller names its phase a new piece ("G07~1"), a double
# difference the batch's wavelengths name only against its reference
# ("G07~1|ref=G06"). A slip of a cycle and a half on that piece at epoch
# 40, unflagged, went unsized in the screen, which reads single
# differences: the piece after it was searched as a whole one, and the
# batch stayed float (success rate 0.50). Every piece of a satellite's
# phase is on its carrier: the slip is sized, its piece stays float, and
# the rest fix right, as they do where no flag renamed the piece.
@pytest.mark.parametrize("window,satellite", [(slice(880, 1000), "G07"), (slice(880, 1000), "G16"),
                                              (slice(1270, 1360), "G16")], ids=["880-G07", "880-G16", "1270-G16"])
@pytest.mark.parametrize("flagged", [True, False], ids=["renamed", "as-given"])
def test_a_slip_on_a_renamed_piece_is_sized_on_its_carrier(vd, window, satellite, flagged):
    rows = copy.deepcopy(rtk_rows.rows("upc")[window])
    if flagged:
        side = rows[5]["rover"][satellite]
        side[2] = (side[2] or 0) | 1
    for epoch in rows[40:]:
        if satellite in epoch["rover"]:
            epoch["rover"][satellite][1] += 1.5 * rtk_rows.L1_M
    solution = vd.solve_rtk_fixed(simulated_sessions.scheduled_fixed_config(
        vd, rows, rtk_rows.base("upc"), vd.RtkMeasurementModel(0.3, 0.003), 0.0))
    assert (40, satellite) in solution.phase_slips
    assert solution.integer_status == vd.IntegerStatus.FIXED, solution.integer_rejection
    assert _off_m("upc", solution) <= 0.10


# The GLW receiver's own half cycle: G31 flagged at epoch 39 stands half a
# cycle off for that epoch and whole again from the next, a slip of 4.9
# cycles in all that the screen sizes at 4.5 and names once. Leaving that
# piece's phase out of the batch cost this window its right fix; kept as a
# float unknown, the rest still fix.
def test_a_piece_the_screen_sizes_at_half_a_cycle_leaves_the_rest_their_fix(vd):
    solution = _batch(vd, "fixed", "glw", slice(0, 60), True)
    assert (39, "G31") in solution.phase_slips
    assert solution.integer_status == vd.IntegerStatus.FIXED and _off_m("glw", solution) <= 0.10
