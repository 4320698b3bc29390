"""RTK over a whole day, simulated (simulated_sessions.py): 24 hours at a
coarse 240 s, a rover 10 km from its base, static or a vehicle driving a
square circuit. No satellite spans the day: every arc solver hands the
reference on where it leaves, says so in `reference_changes`, and every
FIXED answer lies within 10 cm of the truth."""

import math

import pytest

import simulated_sessions as sim
from helpers import load_module

MASK_DEG = 15.0
LIMIT_M = 0.1
CADENCE_S = 240.0


@pytest.fixture(scope="module")
def day(vd):
    return sim.session(vd, 24.0, CADENCE_S, 10000.0)


@pytest.fixture(scope="module")
def drive(vd):
    return sim.session(vd, 24.0, CADENCE_S, 10000.0, speed_m_s=20.0)


def read(vd, session):
    return (vd.parse_rinex_nav(session.nav_text), vd.parse_rinex_obs(session.base_text),
            vd.parse_rinex_obs(session.rover_text))


def off_m(session, baseline, t):
    return math.dist([b + d for b, d in zip(session.base_m, baseline)], session.truth(t))


def arc_config(vd, built, session, noise_m):
    return vd.RtkArcConfig(session.base_m, vd.RtkMeasurementModel(0.3, 0.003), built.wavelengths_m, built.offsets_m,
                           CADENCE_S, CADENCE_S,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m),
                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG))


def satellite(reference):
    """The satellite a reference's id names ("G05~ra2", "G21@ref229",
    "G24:base=G24@base#2,rover=G24@rover#2": G05, G21, G24)."""
    return reference.split(":")[0].split("~")[0].split("@")[0]


def check_changes(vd, session, changes, times, first):
    """Changes in time order, each where the reference before it has left the
    sky above the mask and to a satellite then above it."""
    nav, base, rover = read(vd, session)
    rows = {r["t"]: r for r in sim.rows(vd, nav, base, rover)}

    def above(t):
        return {s for s, p in rows[t]["pos"].items() if sim.elevation_deg(p, session.base_m) >= MASK_DEG}

    at = [k for k, *_ in changes]
    assert len(changes) >= 3 and at == sorted(set(at)) and all(system == "G" for _, system, _ in changes)
    previous = first
    for k, _, reference in changes:
        assert satellite(previous) not in above(times[k]) and satellite(reference) in above(times[k]), k
        previous = reference


@pytest.mark.parametrize("noise_m", [0.0, 30.0])
def test_sequential_filter_solves_the_day(vd, day, noise_m):
    nav, base, rover = read(vd, day)
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    times = [e.prediction_time_s for e in built.epochs]
    assert times[-1] - times[0] > 23.5 * 3600.0
    solved = vd.solve_rtk_arc(built.epochs, arc_config(vd, built, day, noise_m))
    assert len(solved.epochs) == len(built.epochs)
    [(system, first)] = solved.references.items()
    check_changes(vd, day, solved.reference_changes, times, first)
    fixed = [k for k, e in enumerate(solved.epochs) if e.integer_fixed]
    assert all(off_m(day, solved.epochs[k].reported_baseline_m, times[k]) <= LIMIT_M for k in fixed)
    # Fixed again under every reference, not only before the first change.
    starts = [at for at, *_ in solved.reference_changes]
    for start, stop in zip(starts, starts[1:] + [len(times)]):
        assert any(start <= k < stop for k in fixed), start
    assert off_m(day, solved.epochs[-1].float_baseline_m, times[-1]) < 0.1


def test_moving_rover_is_tracked_through_the_day(vd, drive):
    # 4.8 km between epochs: the process noise lets the baseline go where
    # the codes put it at each epoch; the integers carry the phase on.
    nav, base, rover = read(vd, drive)
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    times = [e.prediction_time_s for e in built.epochs]
    solved = vd.solve_rtk_arc(built.epochs, arc_config(vd, built, drive, 3000.0))
    check_changes(vd, drive, solved.reference_changes, times, solved.references["G"])
    fixed = [k for k, e in enumerate(solved.epochs) if e.integer_fixed]
    assert len(fixed) > len(times) // 3
    assert all(off_m(drive, solved.epochs[k].reported_baseline_m, times[k]) <= LIMIT_M for k in fixed)


@pytest.fixture(scope="module")
def drives(vd):
    """An hour and a half at 30 s, the rover parked and driving at 20 m/s."""
    return {speed: sim.session(vd, 1.5, 30.0, 10000.0, speed_m_s=speed) for speed in (0.0, 20.0)}


def drive_solution(vd, session, noise_m, rover_text=None, apply_troposphere=False):
    nav, base, rover = read(vd, session)
    if rover_text is not None:
        rover = vd.parse_rinex_obs(rover_text)
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    cfg = vd.RtkArcConfig(session.base_m, vd.RtkMeasurementModel(0.3, 0.003), built.wavelengths_m, built.offsets_m,
                          30.0, 30.0, update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m),
                          preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                          apply_troposphere=apply_troposphere)
    solved = vd.solve_rtk_arc(built.epochs, cfg)
    times = [e.prediction_time_s for e in built.epochs]
    fixed = [k for k, e in enumerate(solved.epochs) if e.integer_fixed]
    assert all(off_m(session, solved.epochs[k].reported_baseline_m, times[k]) <= LIMIT_M for k in fixed)
    return solved, fixed


# At 20 m/s the car moves 600 m between epochs, twenty times the process
# noise of 30 m: a misfit of the motion assumed, not of the observations.
# Counted in the float's model test it put the variance factor near 100,
# every float the gates read was widened ten times over, and the car first
# fixed at epoch 171 of 180 where the parked rover fixes at 28; and the
# prior held at the last epoch's place pulled the float toward it (the
# first fix then came at 45).
@pytest.mark.parametrize("noise_m", [30.0, 3000.0])
def test_a_car_outrunning_the_process_noise_fixes_as_the_parked_rover_does(vd, drives, noise_m):
    _, parked = drive_solution(vd, drives[0.0], 30.0)
    _, driving = drive_solution(vd, drives[20.0], noise_m)
    assert parked and parked[0] <= 30
    assert driving and driving[0] <= parked[0] + 2 and len(driving) >= len(parked) - 5, (driving[:1], len(driving))


# A slip on a held phase of the moving car (an unflagged whole cycle or two
# on another satellite, half a cycle, a cycle on the reference G23): the
# integer held for that phase is wrong from the slip on, and with the
# variance factor the data show no longer inflated, it is still never
# reported: the piece goes on under a new id or the hold is released.
@pytest.mark.parametrize("satellite, cycles", [("G04", 1.0), ("G05", -2.0), ("G04", 0.5), ("G23", 1.0)])
def test_a_slip_on_the_car_leaves_no_wrong_integer_held(vd, drives, satellite, cycles):
    session = drives[20.0]
    faulted = load_module("scripts/rtk_sweep.py").faulted_rinex(session.rover_text, 1,
                                                                 slips=((100, satellite, cycles),))
    solved, fixed = drive_solution(vd, session, 30.0, faulted)
    assert 99 in fixed and (satellite == solved.references["G"] or satellite in solved.epochs[99].fixed_ids)
    # A reference named slipped hands its role on at the slip, and its piece
    # from before stays tied to the new reference for that epoch: its phase
    # goes on under a new id.
    held_on = [k for k in fixed if k >= 100 and satellite in solved.epochs[k].fixed_ids]
    assert held_on in ([], [100]) and (not held_on or satellite in solved.epochs[100].phase_slips)


# A cycle on the reference G23 at epoch 100, or half a cycle on G10: with
# the baseline free, the phase tests of G23 and G11 (G10 and G05) correlate
# beyond telling apart, and named together every piece started anew; the
# rover was float for 66 (35-44) epochs. Alone, the jumps are 1.03 and 1.25
# cycles (0.52 and -0.81): the one a whole or half cycle, which the held
# integers confirm, goes on alone with its size, and the rover fixes again
# within a few epochs, right.
@pytest.mark.parametrize("speed", [0.0, 20.0], ids=["parked", "car"])
@pytest.mark.parametrize("satellite, cycles", [("G23", 1.0), ("G10", 0.5)])
def test_a_slip_the_data_pin_by_its_size_leaves_the_rest_fixed(vd, drives, speed, satellite, cycles):
    session = drives[speed]
    faulted = load_module("scripts/rtk_sweep.py").faulted_rinex(session.rover_text, 1,
                                                                 slips=((100, satellite, cycles),))
    solved, fixed = drive_solution(vd, session, 30.0, faulted)
    assert solved.references["G"] == "G23" and 99 in fixed
    assert [k for k in fixed if k >= 100][0] <= 104
    assert len([k for k in range(100, 180) if k not in fixed]) <= 4


# Twelve hours at 30 s, 10 km out, the rover parked and the car: over the
# last hours the double-differenced ionosphere of the tracks held reaches
# 1-2 cm, and the float ambiguities of a baseline each epoch's rows place
# stand where the phases sit against the codes, twice that off their right
# integers (0.10-0.22 cycle). Read against the delay once, the misclosure
# released the car's right holds at 1333 and every 13 epochs after, and
# the parked rover's at 1395 to the end. (What the float region still
# refuses after 1396 is the same delay in the baseline, left as it is: at
# 51 km that region is what releases holds a slip made wrong.)
@pytest.fixture(scope="module")
def evening_drives(vd):
    return {speed: sim.session(vd, 12.0, 30.0, 10000.0, speed_m_s=speed) for speed in (0.0, 20.0)}


@pytest.mark.parametrize("speed", [0.0, 20.0])
def test_right_holds_stay_through_the_ionosphere_the_float_holds_twice(vd, evening_drives, speed):
    # The standard troposphere off the rows, as a caller of a real pair does.
    solved, fixed = drive_solution(vd, evening_drives[speed], 30.0, apply_troposphere=True)
    assert len(solved.epochs) == 1440
    assert not [k for k in range(1300, 1397) if k not in fixed]
    reasons = [e.search.integer_rejection or "" for e in solved.epochs[1300:] if e.search]
    assert not [r for r in reasons if "misclosure" in r]


def batch_solutions(vd, day):
    nav, base, rover = read(vd, day)
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    preprocessing = vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG)
    arc = vd.solve_static_rtk_arc(built.epochs, vd.RtkStaticArcConfig(arc_config(vd, built, day, 0.0)))
    one_call = vd.solve_static_rinex_rtk_baseline(nav, base, rover, day.base_m, preprocessing=preprocessing)
    return built, {"solve_static_rtk_arc": arc, "solve_static_rinex_rtk_baseline": one_call}


def test_static_solvers_solve_the_day(vd, day):
    built, solutions = batch_solutions(vd, day)
    times = [e.prediction_time_s for e in built.epochs]
    for name, solved in solutions.items():
        check_changes(vd, day, solved.reference_changes, times, solved.references["G"])
        # A later reference's differences are unknowns of their own.
        assert all(any(i.endswith(f"|ref={new}") for i in solved.ambiguity_ids) for *_, new in solved.reference_changes)
        fixed = solved.fixed_solution
        if fixed.integer_status == vd.IntegerStatus.FIXED:
            assert off_m(day, fixed.fixed_baseline_m, times[0]) <= LIMIT_M, name
        assert off_m(day, solved.float_solution.baseline_m, times[0]) < 0.05, name


def test_fixed_solve_takes_a_schedule_of_references(vd, day):
    # The caller's own references, one after another, each later one's
    # differences named apart.
    nav, base, rover = read(vd, day)
    rows = sim.rows(vd, nav, base, rover)
    config = sim.scheduled_fixed_config(vd, rows, day.base_m, vd.RtkMeasurementModel(0.3, 0.003), MASK_DEG,
                                        name_spans=True)
    assert len({i.split("@ref")[1].split("|")[0] for i in config.ambiguity_ids if "@ref" in i}) >= 3
    solved = vd.solve_rtk_fixed(config)
    # Served as named: the solver renames none of the caller's references.
    assert len(solved.reference_changes) >= 3
    assert all("@ref" not in new for *_, new in solved.reference_changes)
    if solved.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(day, solved.fixed_baseline_m, rows[0]["t"]) <= LIMIT_M
    assert off_m(day, solved.float_baseline_m, rows[0]["t"]) < 0.05


def test_dual_frequency_call_solves_the_day(vd, day):
    nav, base, rover = read(vd, day)
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, day.base_m)
    assert len(solved.solution.reference_changes) >= 3
    assert off_m(day, solved.float_baseline_m, sim.DAY_START) < 0.1
    if solved.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(day, solved.fixed_baseline_m, sim.DAY_START) <= LIMIT_M


def test_dual_frequency_chain_in_steps_solves_the_day(vd, day):
    nav, base, rover = read(vd, day)
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover)
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        day.base_m, vd.RtkWideLaneOptions(2, 0.5), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(day.base_m, apply_troposphere=True))
    assert len(wide.reference_changes) >= 3 and free.references == wide.references
    # The ionosphere-free arc keeps the epochs whose wide lanes are fixed:
    # its references are the wide lanes', in their order.
    later = [c[2] for c in free.reference_changes]
    assert len(later) >= 3 and later == [c[2] for c in wide.reference_changes if c[2] in later]
    factor = free.noise_factor
    cfg = vd.RtkArcConfig(day.base_m, vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor), free.wavelengths_m,
                          free.offsets_m, CADENCE_S, CADENCE_S)
    sequential = vd.solve_rtk_arc(free.epochs, cfg)
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    for solved in (sequential, static):
        assert [c[:2] for c in solved.reference_changes] == [c[:2] for c in free.reference_changes]
    t = sim.DAY_START
    assert all(off_m(day, e.reported_baseline_m, t) <= LIMIT_M for e in sequential.epochs if e.integer_fixed)
    assert off_m(day, sequential.epochs[-1].float_baseline_m, t) < 0.1
    assert off_m(day, static.float_solution.baseline_m, t) < 0.1
    if static.fixed_solution.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(day, static.fixed_solution.fixed_baseline_m, t) <= LIMIT_M


# The same day at 30 s, 60 s and 120 s. A finer cadence gives each
# satellite's first pass enough epochs for wide lanes that the 240 s day
# leaves out, so a later reference is differenced apart from the pieces that
# named it before, and an earlier reference comes back later in the day; at
# 120 s the next reference rises one epoch before it takes over, which
# leaves its track a one-epoch piece in the span before.
CADENCES_S = (30.0, 60.0, 120.0)


@pytest.fixture(scope="module")
def days(vd):
    out = {}
    for cadence_s in CADENCES_S:
        session = sim.session(vd, 24.0, cadence_s, 10000.0)
        out[cadence_s] = (session, read(vd, session))
    return out


@pytest.fixture(scope="module")
def chains(vd, days):
    """The chain in steps up to the ionosphere-free arc, per cadence, made once."""
    made = {}

    def chain(cadence_s):
        if cadence_s not in made:
            session, (nav, base, rover) = days[cadence_s]
            dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover)
            wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
                session.base_m, vd.RtkWideLaneOptions(2, 0.5), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
            made[cadence_s] = vd.prepare_ionosphere_free_rtk_arc(
                wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(session.base_m, apply_troposphere=True))
        return made[cadence_s]

    return chain


@pytest.mark.parametrize("cadence_s", CADENCES_S)
def test_dual_frequency_call_solves_the_finer_day(vd, days, cadence_s):
    session, (nav, base, rover) = days[cadence_s]
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, session.base_m)
    assert len(solved.solution.reference_changes) >= 3
    assert off_m(session, solved.float_baseline_m, sim.DAY_START) < 0.1
    if solved.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(session, solved.fixed_baseline_m, sim.DAY_START) <= LIMIT_M


# The chain's arc solvers over the finer days, with and without the mask in
# their own preprocessing. Where the mask hides a span's reference (the
# first span's at its end, a later one's at its start), that span's pieces
# sit out there instead of being formed against a reference their tables do
# not know.
@pytest.mark.parametrize("cadence_s, mask_deg", [(30.0, None), (30.0, MASK_DEG), (60.0, MASK_DEG), (120.0, None),
                                                 (120.0, MASK_DEG)])
@pytest.mark.parametrize("solver", ["static", "sequential"])
def test_dual_frequency_chain_solves_the_finer_day(vd, days, chains, cadence_s, mask_deg, solver):
    session, _ = days[cadence_s]
    free = chains(cadence_s)
    factor = free.noise_factor
    cfg = vd.RtkArcConfig(session.base_m, vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor), free.wavelengths_m,
                          free.offsets_m, cadence_s, cadence_s,
                          preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg))
    t = sim.DAY_START
    if solver == "static":
        solved = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
        assert off_m(session, solved.float_solution.baseline_m, t) < 0.1
        fixed = solved.fixed_solution
        if fixed.integer_status == vd.IntegerStatus.FIXED:
            assert off_m(session, fixed.fixed_baseline_m, t) <= LIMIT_M
    else:
        solved = vd.solve_rtk_arc(free.epochs, cfg)
        assert len(solved.epochs) == len(free.epochs)
        assert any(e.integer_fixed for e in solved.epochs)
        assert all(off_m(session, e.reported_baseline_m, t) <= LIMIT_M for e in solved.epochs if e.integer_fixed)
        assert off_m(session, solved.epochs[-1].float_baseline_m, t) < 0.1
    # The arc follows the tables' references, in their order, each from
    # where it serves (later under the mask, which hides it as it rises).
    assert len(free.reference_changes) >= 3
    assert [satellite(c[2]) for c in solved.reference_changes] == [c[2] for c in free.reference_changes]
    for (k, *_), (start, *_) in zip(solved.reference_changes, free.reference_changes):
        assert k == start if mask_deg is None else k >= start
