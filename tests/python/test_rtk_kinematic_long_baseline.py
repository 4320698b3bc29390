"""A rover re-estimated at every epoch 51 km from its base (GARR -> MATA,
three hours at 30 s, GPS L1): nothing averages the atmosphere out of its
positions, so what pins the integers is each float ambiguity's own track,
constant while the position moves. The filter reads how far every track
turned since its first epoch, not the one epoch in hand, and fixes once the
tracks have turned; its fixed epochs lie within the 0.2 m a right fix keeps
at that length, centimetres beside the ionosphere between the receivers. Satellites rising
beside held integers join them (a simulated 50 km pair), and a first fix after
slips that restart every piece is judged by what the held phases showed of
the atmosphere. A first fix is judged against a float that carries each
epoch's delays whole. One phase off a held set with few phases to spare
starts anew alone where the float names it too. A right
hold is not let go for the atmosphere its phases keep, and where few
satellites leave its phases unable to place that atmosphere, the holds go but
the float's pieces stay."""

import math

import pytest

import rtk_rows
import simulated_sessions

GARR = rtk_rows.base("garr0448")
MATA = rtk_rows.truth("garr0448")(0.0)
RIGHT_M = 0.2


def solve_window(vd, window, epochs=slice(None), reference=None, noise_m=30.0):
    nav, base, rover = rtk_rows.garr_mata(vd, window)
    arc = vd.build_rinex_rtk_arc(nav, base, rover)
    config = vd.RtkArcConfig(GARR, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
                             arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0), apply_troposphere=True,
                             reference_satellite=reference)
    return vd.solve_rtk_arc(arc.epochs[epochs], config).epochs


@pytest.fixture(scope="module")
def kinematic(vd):
    return solve_window(vd, "1300")


def off_m(baseline_m):
    return math.dist([b + d for b, d in zip(GARR, baseline_m)], MATA)


def test_the_kinematic_filter_fixes_the_long_baseline_once_its_tracks_turn(kinematic):
    fixed = [k for k, e in enumerate(kinematic) if e.integer_fixed]
    assert len(fixed) >= len(kinematic) // 3
    assert max(off_m(kinematic[k].reported_baseline_m) for k in fixed) < RIGHT_M


def test_a_fixed_epoch_is_more_precise_than_its_float(kinematic):
    fixed = [e for e in kinematic if e.integer_fixed]
    assert sum(off_m(e.reported_baseline_m) for e in fixed) < sum(off_m(e.float_baseline_m) for e in fixed)


def test_a_first_fix_is_judged_against_the_delays_one_epoch_carries(vd):
    # The 04:48 window's first 160 epochs: from epoch 143 the float pins its
    # six satellites' integers, but the rover moved by each epoch's phases
    # sits 0.11 m off them, where a region read from the float's own
    # covariance (a centimetre) and the atmosphere an arc averages refused
    # the fix at chi-square 20-65 until the float went off again. The
    # region holds what the epoch's double differences carry of the
    # atmosphere at their elevations, and the fix stands, right.
    solved = solve_window(vd, "0448", slice(0, 160))
    fixed = [k for k, e in enumerate(solved) if e.integer_fixed]
    assert fixed, [solved[k].search.integer_rejection for k in range(140, 160) if solved[k].search]
    assert fixed[0] < 150
    assert max(off_m(solved[k].reported_baseline_m) for k in fixed) < RIGHT_M
    assert all(off_m(solved[k].reported_baseline_m) < off_m(solved[k].float_baseline_m) for k in fixed)


def test_an_epoch_whose_hold_is_released_says_why(vd):
    # The 04:48 window holds a right fix from epoch 119 until the float,
    # drifted 0.17 m off, puts it outside its region at 205; the search
    # from the float that follows fails the ratio test, and its refusal
    # alone told nothing of the release.
    solved = solve_window(vd, "0448")
    held = [k for k, e in enumerate(solved) if e.integer_fixed]
    assert held and max(off_m(solved[k].reported_baseline_m) for k in held) < RIGHT_M
    let_go = next(k for k in range(held[0], len(solved)) if not solved[k].fixed_ids)
    rejection = solved[let_go].search.integer_rejection
    assert rejection.startswith("held fix released: float region: "), rejection
    assert "; ratio test: " in rejection, rejection


@pytest.mark.parametrize("noise_m", [30.0, 0.0], ids=["kinematic", "static"])
def test_the_first_fixes_do_not_hang_on_which_satellite_is_the_reference(vd, noise_m):
    # The 04:48 window alone takes G03 for its reference; joined to the
    # window after it, the arc takes G19, which the later epochs hold. The
    # float and its ratio are the same either way; when the atmosphere a
    # searched set keeps was read off the turn of each difference's line of
    # sight (as much the reference's as its own), the window fixed nothing
    # under G19, and from epoch 117 (static) or 143 (kinematic) under G03.
    runs = {ref: solve_window(vd, "0448", slice(0, 200), ref, noise_m) for ref in ("G03", "G19")}
    fixed = {ref: [k for k, e in enumerate(run) if e.integer_fixed] for ref, run in runs.items()}
    assert fixed["G03"] and fixed["G19"], {ref: run[150].search.integer_rejection for ref, run in runs.items()}
    assert abs(fixed["G03"][0] - fixed["G19"][0]) <= 5
    assert all(off_m(runs[ref][k].reported_baseline_m) < RIGHT_M for ref in runs for k in fixed[ref])


def solve_simulated(vd, made, noise_m, rover_text=None):
    """A simulated session solved epoch by epoch, and each epoch's distance
    from the truth."""
    nav, base, rover = (vd.parse_rinex_nav(made.nav_text), vd.parse_rinex_obs(made.base_text),
                        vd.parse_rinex_obs(rover_text or made.rover_text))
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    config = vd.RtkArcConfig(made.base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M,
                                                                 vd.RTK_DEFAULT_PHASE_SIGMA_M),
                             arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0), apply_troposphere=True)
    solved = vd.solve_rtk_arc(arc.epochs, config).epochs
    offs = [math.dist([b + d for b, d in zip(made.base_m, e.reported_baseline_m)],
                      made.truth_by_t[round(epoch.prediction_time_s, 3)]) for e, epoch in zip(solved, arc.epochs)]
    return solved, offs


@pytest.mark.parametrize("noise_m", [0.0, 30.0])
def test_satellites_rising_beside_a_held_fix_join_it(vd, noise_m):
    # A static rover 50 km from its base (40 m above it), under the static
    # filter and the moving rover's: the held set loses satellites as they
    # set, and each satellite rising meanwhile is a young, low track whose
    # float the prior's ionosphere of 0.5 ppm leaves a third of a cycle
    # uncertain, though the held phases beside it agree to millimetres.
    # Judged under the prior, G14 waited until fewer than four held double
    # differences were left and nine epochs went float; under what the held
    # phases show, the risen satellites join the held set and the fix runs
    # unbroken.
    made = simulated_sessions.session(vd, 3.5, distance_m=50000.0)
    solved, offs = solve_simulated(vd, made, noise_m)
    fixed = [k for k, e in enumerate(solved) if e.integer_fixed]
    assert fixed, "no epoch fixed"
    first = fixed[0]
    floats = [k for k in range(first, len(solved)) if not solved[k].integer_fixed]
    assert not floats, [(k, solved[k].search.integer_rejection if solved[k].search else None) for k in floats[:3]]
    joined = [k for k in range(first + 1, len(solved)) if solved[k].newly_fixed]
    assert len(joined) >= 3
    assert max(offs[k] for k in fixed) < 0.2


def slipped_from(rover_text, at, until=None, satellite=None, cycles=None):
    """RINEX 2.11 text (one line per satellite) with every satellite's L1
    phase slipped from epoch `at` on by its PRN in cycles: a slip common to
    all would cancel in the double differences. Or `satellite`'s alone by
    `cycles`; up to epoch `until` only, a phase that steps and steps back."""
    lines = rover_text.split("\n")
    i = next(k for k, line in enumerate(lines) if line.endswith("END OF HEADER")) + 1
    epoch = 0
    while i < len(lines) and lines[i]:
        count = int(lines[i][29:32])
        sats = []
        while len(sats) < count:
            sats += [lines[i][32 + 3 * j:35 + 3 * j] for j in range(min(count - len(sats), 12))]
            i += 1
        for sat in sats:
            if at <= epoch < (until or math.inf) and satellite in (None, sat):
                shift = int(sat[1:]) if cycles is None else cycles
                lines[i] = f"{lines[i][:16]}{float(lines[i][16:30]) + shift:14.3f}{lines[i][30:]}"
            i += 1
        epoch += 1
    return "\n".join(lines)


@pytest.mark.parametrize("noise_m, within", [(0.0, 20), (30.0, 40)])
def test_a_restart_of_the_held_set_keeps_what_its_phases_showed_of_the_atmosphere(vd, noise_m, within):
    # The same 50 km pair with every phase slipped at once two hours into
    # its fix: the screen restarts every piece and the holds go with them,
    # though nothing showed them wrong. The atmosphere the held phases
    # measured over those two hours stays the pair's; judged again under the
    # whole prior, the new pieces failed the success rate for the rest of
    # the session (170 epochs) under the moving rover's filter, 44 under the
    # static one.
    at = 250
    made = simulated_sessions.session(vd, 3.5, distance_m=50000.0)
    solved, offs = solve_simulated(vd, made, noise_m, slipped_from(made.rover_text, at))
    assert solved[at - 1].integer_fixed
    assert len(solved[at].phase_slips) == len(solved[at].used_satellite_ids) - 1
    assert not solved[at].fixed_ids
    back = next((k for k in range(at, len(solved)) if solved[k].integer_fixed), None)
    assert back is not None and back < at + within, [
        (k, solved[k].search.integer_rejection if solved[k].search else None) for k in range(at, at + 5)]
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


@pytest.mark.parametrize("until, cycles", [(203, 0.52), (203, -0.52), (None, 1.0)])
def test_one_phase_off_a_held_set_with_few_to_spare_starts_anew_alone(vd, until, cycles):
    # The same 50 km pair under the moving rover's filter, six satellites
    # held two hours into the fix: the held phases have two degrees of
    # freedom to spare. One phase steps by half a cycle for three epochs
    # (what a delay that steps between the two receivers' pierce points
    # does) or slips a whole cycle for good. Against the held integers it
    # alone explains the epoch, the rest in agreement, yet it would leave
    # them a single degree of freedom, fewer than a named phase must leave:
    # the holds were taken for disagreeing and every piece started anew,
    # and the fix was lost for some twenty epochs. That phase alone starts
    # anew, and the fix runs on, right; at the step back it goes back to its
    # old piece.
    at, satellite = 200, "G10"
    made = simulated_sessions.session(vd, 3.5, distance_m=50000.0)
    solved, offs = solve_simulated(vd, made, 30.0, slipped_from(made.rover_text, at, until, satellite, cycles))
    assert solved[at - 1].integer_fixed and len(solved[at].used_satellite_ids) == 6
    named = {k: list(solved[k].phase_slips) for k in range(at, at + 20) if solved[k].phase_slips}
    assert named == {at: [satellite]}

    def pieces(k):
        return [piece for piece, _ in solved[k].sd_ambiguities_m if piece.startswith(satellite)]

    assert (pieces(until) == pieces(at - 1)) if until else not set(pieces(at + 1)) & set(pieces(at - 1))
    floats = [k for k in range(at, at + 20) if not solved[k].integer_fixed]
    assert not floats, [(k, solved[k].search.integer_rejection if solved[k].search else None) for k in floats[:3]]
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


def day_with_l1_shift(vd, fixtures_dir, at=None, satellite=None, cycles=0.0):
    """The four GARR -> MATA windows joined (GARR's first header, every
    epoch), MATA's L1 phase of `satellite` moved by `cycles` from epoch `at`
    on."""
    def text(station):
        texts = [(fixtures_dir / "rinex-obs" / f"{station}0770_{w}.10o").read_text()
                 for w in ("0448", "0900", "1300", "1600")]
        return texts[0] + "".join(t.split("END OF HEADER\n", 1)[1] for t in texts[1:])

    lines = text("MATA").split("\n")
    i = next(k for k, line in enumerate(lines) if "END OF HEADER" in line) + 1
    epoch = 0
    while i < len(lines) and lines[i].strip():
        count = int(lines[i][29:32])
        sats = [lines[i + j // 12][32 + 3 * (j % 12):35 + 3 * (j % 12)] for j in range(count)]
        i += 1 + (count - 1) // 12
        for sat in sats:
            # L1 is MATA's third observation: the first line's third field.
            field = lines[i][32:46]
            if at is not None and epoch >= at and sat == satellite and field.strip():
                lines[i] = f"{lines[i][:32]}{float(field) + cycles:14.3f}{lines[i][46:]}"
            i += 2
        epoch += 1
    arc = vd.build_rinex_rtk_arc(vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n"),
                                 vd.parse_rinex_obs(text("GARR")), vd.parse_rinex_obs("\n".join(lines)))
    config = vd.RtkArcConfig(GARR, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
                             arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=30.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0), apply_troposphere=True)
    return vd.solve_rtk_arc(arc.epochs[:780], config).epochs


@pytest.mark.parametrize("satellite, cycles, started, fixed_on", [
    (None, 0.0, {"G05", "G23"}, True),
    ("G08", 0.5, {"G08"}, True),
    ("G08", 1.0, {"G08"}, True),
    ("G23", 0.5, {"G23"}, False),
], ids=["as-observed", "half-on-G08", "slip-on-G08", "half-on-G23"])
def test_held_phases_that_misfit_as_a_whole_keep_their_integers(vd, fixtures_dir, satellite, cycles, started,
                                                               fixed_on):
    # The whole GARR day under the moving rover's filter, its integers held
    # right since 14:03: at 14:35:30 (epoch 730) the phases misfit the held
    # integers at 6.8 times the arc's variance, no observation failing
    # alone, and every piece started anew; the float went 0.2-0.35 m off
    # and the day fixed nothing again until 16:00. Only the phases that
    # could hide half a cycle (G05, just risen and unheld, and the low G23)
    # start anew, and the fix runs on. A half cycle or a slip put on a held
    # phase at that epoch is still named on it (on G23, which cannot show
    # half a cycle alone, with the rest), and no fix goes wrong.
    at = 730
    solved = day_with_l1_shift(vd, fixtures_dir, at if satellite else None, satellite, cycles)
    assert solved[at - 1].integer_fixed
    assert started <= set(solved[at].phase_slips)
    every_piece = len(solved[at].phase_slips) == len(solved[at].used_satellite_ids) - 1
    assert every_piece != fixed_on
    if fixed_on:
        back = next((k for k in range(at, at + 5) if solved[k].integer_fixed), None)
        assert back is not None, [
            (k, solved[k].search.integer_rejection if solved[k].search else None) for k in range(at, at + 5)]
    assert max(off_m(e.reported_baseline_m) for e in solved[at - 100:] if e.integer_fixed) < RIGHT_M


@pytest.mark.parametrize("until, cycles", [(351, 0.3), (None, 1.0), (None, -1.0), (None, 0.5)],
                         ids=["step-for-one-epoch", "slip-up", "slip-down", "half"])
def test_a_phase_named_with_a_companion_starts_anew_with_it_alone(vd, until, cycles):
    # The same 50 km pair under the moving rover's filter, seven satellites
    # held: G07 steps by 0.3 of a cycle for one epoch (a delay that steps
    # between the two receivers' pierce points), slips a whole cycle or
    # half a cycle for good. Against the held integers the data cannot tell
    # G07 from G03: both leave the epoch, one error between them. Counted
    # as two phases named, they left the rest fewer degrees of freedom than
    # two errors must, and every held piece but the reference's started
    # anew: 13 to 32 epochs float. The two alone start anew (or stand out
    # for the epoch), the other holds go on, and nothing is fixed wrong.
    at, satellite = 350, "G07"
    made = simulated_sessions.session(vd, 3.5, distance_m=50000.0)
    solved, offs = solve_simulated(vd, made, 30.0, slipped_from(made.rover_text, at, until, satellite, cycles))
    assert solved[at - 1].integer_fixed and len(solved[at].used_satellite_ids) == 7
    assert satellite in solved[at].phase_slips
    assert set(solved[at].phase_slips) <= {satellite, "G03"}

    def pieces(k):
        return [piece for piece, _ in solved[k].sd_ambiguities_m if piece.startswith(satellite)]

    assert not set(pieces(at + 3)) & set(pieces(at - 1))
    if until:
        floats = [k for k in range(at, at + 20) if not solved[k].integer_fixed]
        assert not floats, [(k, solved[k].search.integer_rejection if solved[k].search else None) for k in floats[:3]]
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


@pytest.fixture(scope="module")
def half_day(vd):
    return simulated_sessions.session(vd, 12.0, distance_m=50000.0)


@pytest.mark.parametrize("noise_m, first, last", [(0.0, 1085, 1240), (30.0, 1078, 1105)],
                         ids=["static", "kinematic"])
def test_a_right_hold_outlasts_the_atmosphere_its_phases_keep(vd, half_day, noise_m, first, last):
    # Twelve hours of the 50 km pair: on their right integers the held
    # phases keep the delay between the receivers that no integer takes
    # off, the same over the minutes a held set's residuals are summed
    # over. Weighed against the phases' noise alone, the sum of nine or ten
    # held epochs passed its gate by a hair ("the 10 epochs it held reject
    # it: phase chi-square 97.27 above 95.75"; kinematic 52.29 above 51.18),
    # the holds went, and the static filter stayed float for 156 epochs,
    # the moving rover's for 60. With the delay the held phases show in
    # their covariance the hold runs on, and every fix is right.
    solved, offs = solve_simulated(vd, half_day, noise_m)
    floats = [k for k in range(first, last + 1) if not solved[k].integer_fixed]
    assert not floats, [(k, solved[k].search.integer_rejection if solved[k].search else None) for k in floats[:3]]
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


@pytest.mark.parametrize("satellite, cycles", [(None, None), ("G16", 0.5), ("G16", 1.0), ("G20", 0.5), ("G20", 1.0)],
                         ids=["as-observed", "half-on-G16", "slip-on-G16", "half-on-G20", "slip-on-G20"])
def test_a_hold_few_phases_cannot_place_goes_without_the_float_it_stood_on(vd, half_day, satellite, cycles):
    # The same twelve hours under the moving rover's filter: at epoch 1201
    # six satellites are in view and four held double differences disagree
    # with the phases by a centimetre or two, the atmosphere between the
    # receivers. Against the holds G16 alone would explain it, with too few
    # phases left to vouch for the rest; the float names nothing, though it
    # would have seen half a cycle on G16 or on its reference. Every piece
    # but the reference's started anew, the float went 1.1 m off and the
    # pair stayed float for 126 epochs. The holds go (they may be wrong),
    # the float's pieces stay, and it fixes again within 0.2 m. Half a cycle
    # or a slip put on G16 or G20 there is still named, its piece starts
    # anew and the holds go with it; no fix goes wrong.
    at = 1201
    text = half_day.rover_text if satellite is None else slipped_from(half_day.rover_text, at, None, satellite, cycles)
    solved, offs = solve_simulated(vd, half_day, 30.0, text)
    assert solved[at - 1].integer_fixed and len(solved[at].used_satellite_ids) == 6
    assert not solved[at].integer_fixed and not solved[at].fixed_ids
    if satellite is None:
        assert not solved[at].phase_slips
        # No search runs at such an epoch; the release says why it is float.
        assert solved[at].search.integer_rejection == (
            "held fix released: the epoch's phases disagree with the held integers beyond what a few slips explain")
        floats = [off_m_of(half_day, solved[k].float_baseline_m) for k in range(at, at + 75)]
        assert max(floats) < RIGHT_M
        # The four with long tracks fix again at once, G09 (risen at 1189)
        # left float: a first fix on all five waited 80 epochs for its float.
        assert solved[at + 1].search.integer_rejection.startswith("first fix: phase redundancy 1")
        assert all(e.integer_fixed for e in solved[at + 2:at + 75])
        assert not any(piece.startswith("G09") for piece in solved[at + 2].fixed_ids)
    else:
        assert satellite in solved[at].phase_slips
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


@pytest.mark.parametrize("satellite, cycles", [(None, None), ("G06", 0.5), ("G06", 1.0), ("G08", 0.5)],
                         ids=["as-observed", "half-on-G06", "slip-on-G06", "half-on-the-reference"])
def test_phases_that_drifted_off_their_pieces_start_anew_alone(vd, half_day, satellite, cycles):
    # The same twelve hours under the moving rover's filter, no integers
    # held: at epoch 1312 the low G16 and the reference G08 stand 4-8 cm off
    # the pieces their float took up, the delay between the receivers grown
    # since, and the epoch names them together, unable to tell them apart.
    # Too few phases were left to vouch for the rest, so every piece started
    # anew and the float stood 1.2 m off. Since the epoch before no phase
    # moved by a slip's worth, and the changes would have shown half a
    # cycle on each phase left: G16 alone starts anew, the rest keep their
    # pieces and the pair fixes at the next epoch. Half a cycle or a slip
    # put there on G06 or on the reference jumps, and every piece starts
    # anew as before.
    at = 1312
    text = half_day.rover_text if satellite is None else slipped_from(half_day.rover_text, at, None, satellite, cycles)
    solved, offs = solve_simulated(vd, half_day, 30.0, text)
    assert len(solved[at].used_satellite_ids) == 6
    if satellite is None:
        assert list(solved[at].phase_slips) == ["G16"]
        kept = {piece for piece, _ in solved[at - 1].sd_ambiguities_m if not piece.startswith("G16")}
        assert kept <= {piece for piece, _ in solved[at].sd_ambiguities_m}
        assert max(off_m_of(half_day, solved[k].float_baseline_m) for k in range(at - 16, at + 20)) < 0.5
        assert solved[at + 1].integer_fixed
    else:
        assert satellite in solved[at].phase_slips and len(solved[at].phase_slips) == 5
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


def off_m_of(made, baseline_m):
    """A static simulated rover's distance from the truth at `baseline_m`."""
    truth = next(iter(made.truth_by_t.values()))
    return math.dist([b + d for b, d in zip(made.base_m, baseline_m)], truth)


@pytest.fixture(scope="module")
def whole_day(vd):
    return simulated_sessions.session(vd, 24.0, distance_m=50000.0)


def test_holds_let_go_for_a_misfit_the_float_places_keep_the_atmosphere_they_measured(vd):
    # Half a cycle on G18 at the 04:48 window's epoch 161, which nothing
    # names: the holds go at 179, where the phases misfit them and the float,
    # naming nothing, vouches for its own. Taken for disproved, they took
    # with them what the held phases had shown of the delay between the
    # receivers, and the next first fix was judged against a float region
    # widened by the whole prior: four double differences, G18's half cycle
    # among them, passed at 183 and were reported 0.50 m off for three
    # epochs. Judged by what the holds measured, they are refused.
    solved = rtk_rows.solve(vd, "garr0448", slice(None), slips=((161, "G18", 0.5),), noise_m=30.0, mask_deg=15.0,
                            apply_troposphere=True)
    assert solved[178].integer_fixed and not solved[179].integer_fixed
    assert solved[179].search.integer_rejection.startswith("held fix released: the epoch's phases disagree")
    right, wrong = rtk_rows.fixes("garr0448", slice(None), solved, RIGHT_M)
    assert right and not wrong


def test_the_whole_day_50_km_out_fixes_again_after_each_release_and_nothing_wrong(vd, whole_day):
    # The 50 km pair over the whole day under the moving rover's filter: the
    # holds go where the reference sets (1430; the datum goes to a satellite
    # that holds nothing, and the epoch says so before its search's
    # refusal) and where few satellites leave the phases unable to place the
    # atmosphere (1690); the pair fixes again after each, and every fix is
    # right.
    solved, offs = solve_simulated(vd, whole_day, 30.0)
    assert solved[1429].integer_fixed and not solved[1430].integer_fixed
    assert solved[1430].search.integer_rejection.startswith(
        "held fix released: the held phases or their reference started anew; success rate: ")
    assert any(e.integer_fixed for e in solved[1430:1600])
    assert any(e.integer_fixed for e in solved[1690:1790])
    assert max(offs[k] for k, e in enumerate(solved) if e.integer_fixed) < RIGHT_M


# A whole slip on G22 at the 04:48 window's epoch 46, 51 km out: the float
# names G22 with G16, which it cannot tell it from, and alone their jumps
# are 1.02 and -1.13 cycles. On a long baseline the atmosphere moves such
# sizes, and nothing is held yet to confirm them: taken alone by its size,
# G22's piece went on and the arc fixed 13 epochs 0.20-0.25 m off some 200
# epochs later. Only held integers that agree with the one taken, and with
# no other, let it go on alone; here both start anew.
def test_a_slip_taken_alone_by_its_size_on_the_long_pair_is_one_the_holds_confirm(vd):
    solved = rtk_rows.solve(vd, "garr0448", slice(None), slips=((46, "G22", 1),), noise_m=30.0, mask_deg=15.0,
                            apply_troposphere=True)
    right, wrong = rtk_rows.fixes("garr0448", slice(None), solved, RIGHT_M)
    assert right and not wrong


# Half a cycle on one phase from an epoch of the 51 km windows on, under the
# moving rover's filter. The epoch's own test reads each phase against the
# arc's phase variance, which the atmosphere the float's ambiguities took
# up inflates 51 km out: on a low satellite the half cycle stood some three
# of those sigmas out and passed, and the arc held on to it (13:00, G05 at
# 181: 22 epochs fixed 0.2-0.5 m off; 16:00, G14 at 641: held an hour, then
# 122 epochs off). Against the epoch before, the phase jumped by half a
# cycle where the atmosphere moves it by millimetres: it is named slipped
# at the epoch it jumped, and nothing is fixed wrong.
#
# On G14 held at 16:00 from 681 on (five held double differences), the
# baseline's move smears the jump into the others, and the changes could not
# tell G14's from a rival's: at 681 the rivals moved by 2-4 cm, no slip's
# worth; at 761 the reference G26's jump stood as far out as G14's but at
# 0.34 of a cycle, 6 of its sigmas from any half cycle, where G14's lay at
# 0.46, one sigma from half. Taken for rivals, they left the jump unnamed
# and the arc fixed 40-120 epochs 0.2-0.4 m off.
@pytest.mark.parametrize("window, at, satellite", [
    ("1300", 151, "G13"), ("1300", 181, "G05"), ("1300", 241, "G05"), ("1600", 361, "G15"), ("1600", 641, "G14"),
    ("1600", 681, "G14"), ("1600", 721, "G14"), ("1600", 761, "G14"), ("1600", 841, "G14"),
])
def test_half_a_cycle_the_epoch_cannot_see_on_the_long_pair_is_named_where_it_jumped(vd, window, at, satellite):
    pair = f"garr{window}"
    solved = rtk_rows.solve(vd, pair, slice(None), slips=((at, satellite, 0.5),), noise_m=30.0, mask_deg=15.0,
                            apply_troposphere=True)
    assert satellite in solved[at].phase_slips
    right, wrong = rtk_rows.fixes(pair, slice(None), solved, RIGHT_M)
    assert right and not wrong
