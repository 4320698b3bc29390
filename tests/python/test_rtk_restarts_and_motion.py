"""A rover's motion within the process noise is no evidence of anything,
and a phase that starts anew should only take evidence away.

Before: a simulated rover at 30 m/s under 30 m of process noise was never
fixed, and at 10 m/s under 10 m its phases were flagged slipped once the
motion had shrunk the screen's yardstick. On the 1 Hz pair from 06:33:08,
which the clean arc never fixes (ratio 1.2-1.3, the float 0.44 m off), a
loss-of-lock flag on G05 at 06:35:16 let the other satellites' integers
through at ratio 3.99 as a full set, held 0.95 m off to the end."""

import math

import pytest

import rtk_rows

ARC_1HZ = slice(188, None)  # 06:33:08 to the end
G05_LOST = 128  # 06:35:16


# The float of these arcs lies off its own best integers (at chi-square 93
# against a gate of 24 on the 1 Hz pair from 06:33:08), which the ratio test
# alone never showed. A restart took one piece away and the rest passed
# every test as a full set: G05's loss of lock at 06:35:16 (ratio 3.99, held
# 0.95 m off to the end), and a half cycle on the reference G05 at 06:35:16
# under another model (17 epochs 0.95 m off). The pieces left were never
# judged apart from the bent set before. A half cycle on G05 at 06:33:28 or
# 06:34:08 restarts its piece; when G20, the other piece the float was bent
# with, lost lock at 06:35:09 the rest passed at ratio 3.8 and were held
# 0.92 m off to the end: its loss, too, only took evidence away. From
# 06:32:40 only the ratio test refuses the arc, and that refusal was
# forgotten: a half cycle on G05 at 06:33:40 left the rest fixed 0.95 m off
# from 06:35:27 to the end. A half cycle on G05 at 06:32:52 was refused
# until G14 came back on a new piece at 06:33:01: the set refused with it
# replaced the record, G05's piece before the half cycle left with it, and
# the rest fixed 0.95 m off from 06:35:27.
RESTARTS = {
    "flag": (ARC_1HZ, dict(flags=((G05_LOST, "G05"),)), {}),
    "half cycle, then G20 lost": (ARC_1HZ, dict(slips=((20, "G05", 0.5),)), {}),
    "half cycle on a piece of the bent set": (ARC_1HZ, dict(slips=((60, "G05", 0.5),)), {}),
    "half cycle on an arc the ratio test refused": (slice(160, None), dict(slips=((60, "G05", 0.5),)), {}),
    "half cycle, then G14 back on a new piece": (slice(160, None), dict(slips=((12, "G05", 0.5),)), {}),
    "reference half cycle": (slice(132, 343), dict(slips=((184, "G05", 0.5),)),
                             dict(code_m=0.846, phase_m=0.0068, noise_m=23.9, ratio=3.12)),
}


@pytest.mark.parametrize("case", RESTARTS)
def test_a_restart_passes_no_integers_the_arc_refused(vd, case):
    window, fault, settings = RESTARTS[case]
    clean = rtk_rows.solve(vd, "1hz", window, **settings)
    assert rtk_rows.fixes("1hz", window, clean) == ([], [])
    restarted = rtk_rows.solve(vd, "1hz", window, **fault, **settings)
    assert rtk_rows.fixes("1hz", window, restarted)[1] == []


# A half cycle the screen cannot pin on one satellite: on the UPC pair at
# the second epoch of its first window every phase starts anew, the halved
# piece sits half way between its integers and the full set's ratio stays
# near one. The search then dropped the lowest satellites and kept the
# halved one: its subset passed the ratio test (3.13 with G06 at the
# window's 38th epoch, 4.07 with G22 at the 34th) while the pieces it left
# out went off their whole numbers together, and it was held 0.7 m
# and 1.3 m off to the end of the window. A subset must stand with the
# pieces it dropped, but for one. On the last window half a cycle on G19
# kept the full set's ratio near one for 300 epochs, its float refused and
# recorded; when G26 set, a subset of five keeping G19 stood with G26's old
# piece, the record's, and was fixed 0.9 m off, though the three pieces it
# dropped lay far off their whole numbers: a set cut from a record stands
# with the pieces it dropped too.
@pytest.mark.parametrize("window, satellite", [(0, "G06"), (0, "G22"), (2, "G19")],
                         ids=["G06 first window", "G22 first window", "G19 last window"])
def test_a_subset_that_keeps_a_halved_piece_is_not_fixed(vd, window, satellite):
    first, stop = rtk_rows.windows("upc")[window]
    window = slice(first, min(stop, first + 360))
    assert rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window, slips=((1, satellite, 0.5),)))[1] == []


# Beside held integers on the UPC pair's last window, half a cycle on G22
# that the screen names together with G16 (the joint solution sizes them
# half a cycle and minus one): neither was sized, so the halved piece was
# left free, and some forty epochs later it was fixed with G16's new
# piece beside the held set, at a ratio of 3.00 from a float no integer
# fits, and held 0.2 m off to the end of the window. A slip named among
# others keeps the size the joint solution gives it, and a piece that far
# off the integers is not fixed.
def test_a_half_cycle_named_with_another_slip_is_not_fixed_beside_held_integers(vd):
    first = rtk_rows.windows("upc")[2][0]
    window = slice(first + 400, first + 700)
    clean, _ = rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window))
    right, wrong = rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window, slips=((161, "G22", 0.5),)))
    assert wrong == []
    assert [k for k in right if k < 161] == [k for k in clean if k < 161]


# Half a cycle on G05 of the 1 Hz pair at 06:32:06 restarts every piece and
# leaves G05's new one a half off, out of every search. 204 epochs on, the
# six others passed the ratio test at 3.09 as a full set and were held
# 0.95 m off to the end, though beside them G05's piece lay 0.06-0.09 of a
# cycle off its whole number: neither whole nor a half. A marked piece that
# right integers leave where a half cycle or a whole number puts it must
# not hold them back: G13's half on the 1 Hz pair at 06:30:06 sat 0.44 off
# whole and farther from its sized fraction than the size's sigma (every
# fix lost when that was refused); on the M8P pair a whole slip's companion
# (G32 beside G06's half) sat 0.11 off whole, four sigmas of the stated
# model but well within the float's sigmas as its residuals scale them
# (the first fix 41 epochs late); on GSI, G20's half left a companion
# (G07) 3.3-3.8 sigmas off whole at each epoch, refused at the fix tests'
# confidence until the ratio had long passed; on the Nagoya pair G24's
# half re-fixed from 189 to the end only with its piece let be.
HALVES = {  # pair, window, epoch of the half, satellite, fixed right again by (None: only no fix wrong)
    "G05 1hz, wrong fix refused": ("1hz", slice(0, 360), 126, "G05", None),
    "G13 1hz, off its sized fraction": ("1hz", slice(0, 360), 6, "G13", 88),
    "G06 m8p, a companion's share": ("m8p", slice(0, 155), 26, "G06", 85),
    "G20 gsi, a companion a few sigmas off whole": ("gsi", slice(0, 120), 56, "G20", 95),
    "G24 nagoya, re-fixed after a loss": ("nagoya", slice(0, 301), 51, "G24", 60),
}


@pytest.mark.parametrize("case", HALVES)
def test_a_first_fix_searched_without_a_halved_piece_stands_with_it(vd, case):
    pair, window, at, satellite, fixed_by = HALVES[case]
    right, wrong = rtk_rows.fixes(pair, window, rtk_rows.solve(vd, pair, window, slips=((at, satellite, 0.5),)))
    assert wrong == []
    if fixed_by is not None:
        clean, _ = rtk_rows.fixes(pair, window, rtk_rows.solve(vd, pair, window))
        assert min(k for k in right if k > at) <= fixed_by
        assert max(clean) in right


# A whole slip on G16 at the UPC pair's last window's second epoch: the
# phases there are judged by their stated sigmas, and G22, whose statistic
# moves with G16's (correlation -0.99), is named beside it, sized -0.6 of
# a cycle, 1.9 sigmas from a half. Its piece was marked a half off and left
# out of every search, and the rest fixed nothing until 292 epochs later;
# G16's own size, 0.95 of a cycle, says a whole slip explains the epoch.
def test_a_whole_slips_companion_at_an_arcs_second_epoch_is_no_half_cycle(vd):
    first = rtk_rows.windows("upc")[2][0]
    window = slice(first, first + 40)
    clean, _ = rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window))
    right, wrong = rtk_rows.fixes("upc", window, rtk_rows.solve(vd, "upc", window, slips=((1, "G16", 1),)))
    assert wrong == []
    assert right and min(right) <= min(clean) + 3


# Under held integers later in that window, half a cycle on G22 (and a whole
# one) is named with G16, which the held phases cannot tell it from: alone
# their jumps are 0.49 and -0.81 cycles. Both pieces started anew and the
# rover was float for 8 (9) epochs. The float, which never took the
# integers in, confirms G22 at its half cycle and no whole or half on G16:
# G22 goes on alone with its size and the rest stay fixed.
@pytest.mark.parametrize("at, cycles", [(101, 0.5), (241, 1)], ids=["half", "whole"])
def test_a_slip_the_held_integers_cannot_place_goes_on_alone_where_the_float_confirms_its_size(vd, at, cycles):
    first = rtk_rows.windows("upc")[2][0]
    window = slice(first, first + at + 40)
    solved = rtk_rows.solve(vd, "upc", window, slips=((at, "G22", cycles),))
    right, wrong = rtk_rows.fixes("upc", window, solved)
    assert wrong == []
    assert solved[at].phase_slips == ["G22"]
    assert set(range(at - 1, at + 40)) <= set(right)


# GSI at 1.257 m / 6.4 mm (the receivers' stochastic model), 22.6 m of
# process noise: five phases slip at once under a held fix. The screen
# named one against the float, which took up the other four by moving
# 1.3 m, and the integers found two epochs later were held 1.4 m off to the
# end of the arc (13 epochs).
def test_slips_the_held_integers_saw_and_the_float_took_up_fix_nothing_wrong(vd):
    window = slice(4, 116)
    slips = tuple((97, sat, cycles) for sat, cycles in (("G20", -3), ("G07", 2), ("G28", -2), ("G24", -1), ("G19", 1)))
    settings = dict(code_m=1.257, phase_m=0.0064, noise_m=22.6, mask_deg=11.6, ratio=2.66, stochastic="rtklib")
    right, wrong = rtk_rows.fixes("gsi", window, rtk_rows.solve(vd, "gsi", window, slips=slips, **settings))
    clean, _ = rtk_rows.fixes("gsi", window, rtk_rows.solve(vd, "gsi", window, **settings))
    assert wrong == []
    assert [k for k in right if k < 97] == [k for k in clean if k < 97]


def screened(epochs):
    return [(k, e.phase_slips, e.phase_outliers, e.code_outliers) for k, e in enumerate(epochs)
            if e.phase_slips or e.phase_outliers or e.code_outliers]


def first_right(epochs, baselines, limit=0.10):
    return next((k for k, (e, b) in enumerate(zip(epochs, baselines))
                 if e.integer_fixed and math.dist(e.reported_baseline_m, b) <= limit), None)


def solved(vd, simulation, noise_m):
    epochs, wavelengths, offsets, baselines = simulation
    config = rtk_rows.config(vd, rtk_rows.base("1hz"), wavelengths, offsets, noise_m=noise_m, mask_deg=15.0)
    return vd.solve_rtk_arc(epochs, config).epochs, baselines


# Speeds of 5 to 30 m/s with turns, stops and 2 m/s^2, at 1 and 10 Hz,
# under process noise of once and three times the motion of an epoch.
@pytest.mark.parametrize("rate_hz", [1, 10])
@pytest.mark.parametrize("top_m_s", [5.0, 10.0, 30.0])
@pytest.mark.parametrize("times", [1.0, 3.0])
def test_a_noiseless_moving_rover_is_solved_as_a_static_one(vd, rate_hz, top_m_s, times):
    count = 240 if rate_hz == 1 else 600
    noise_m = max(top_m_s / rate_hz, 1.0) * times
    path = rtk_rows.vehicle(count, rate_hz, top_m_s)
    moving, truth = solved(vd, rtk_rows.simulated(vd, path, rate_hz), noise_m)
    static, at_rest = solved(vd, rtk_rows.simulated(vd, [(0.0, 0.0)] * count, rate_hz), noise_m)
    assert screened(moving) == []
    assert max(math.dist(e.float_baseline_m, b) for e, b in zip(moving[1:], truth[1:])) < 0.01
    assert first_right(static, at_rest) is not None
    assert first_right(moving, truth) == first_right(static, at_rest)
    assert all(e.integer_fixed for e in moving[first_right(moving, truth):])


@pytest.mark.parametrize("top_m_s", [5.0, 30.0])
def test_a_noisy_moving_rover_is_screened_and_fixed_as_a_static_one(vd, top_m_s):
    path = rtk_rows.vehicle(240, 1, top_m_s)
    noise = dict(code_m=0.3, phase_m=0.003)
    moving, truth = solved(vd, rtk_rows.simulated(vd, path, 1, **noise), top_m_s)
    static, at_rest = solved(vd, rtk_rows.simulated(vd, [(0.0, 0.0)] * 240, 1, **noise), top_m_s)
    assert len(screened(moving)) <= len(screened(static))
    # Noise makes the moment of the first fix a matter of a few epochs' luck.
    assert first_right(static, at_rest) is not None
    assert first_right(moving, truth) <= first_right(static, at_rest) + 3
    assert not [k for k, (e, b) in enumerate(zip(moving, truth))
                if e.integer_fixed and math.dist(e.reported_baseline_m, b) > 0.10]


# Receivers kilometres apart see a satellite low in the sky through
# different air: at 10 degrees the delays differ by a few centimetres,
# which the float takes up and the fixed residuals show. Against the arc's
# noiseless phases that refused every integer until epoch 60 (static) or
# 73 (30 m of process noise, where the fix was lost again after three
# epochs); side by side the receivers fix at epoch 1.
@pytest.mark.parametrize("noise_m", [0.0, 30.0])
def test_troposphere_apart_holds_back_no_fix(vd, noise_m):
    def troposphere(elevation_deg):
        return 2.3 / math.sin(math.radians(elevation_deg))

    def fixed(east_m):
        epochs, wavelengths, offsets, baselines = rtk_rows.simulated(vd, [(east_m, 0.0)] * 150, 1,
                                                                     troposphere=troposphere)
        config = rtk_rows.config(vd, rtk_rows.base("1hz"), wavelengths, offsets, noise_m=noise_m, mask_deg=10.0)
        solution = vd.solve_rtk_arc(epochs, config).epochs
        return first_right(solution, baselines), [k for k, e in enumerate(solution) if e.integer_fixed]

    first, epochs = fixed(2000.0)
    assert (first, epochs) == fixed(0.0)
    assert epochs == list(range(first, 150))


# The 1 Hz pair's rover moves; solved as static, nearly every phase slips at
# nearly every epoch, often more than once in one epoch. Before, each piece
# between a phase's first and last of one epoch stayed in the state for good:
# 92 pieces after 60 epochs and 190 after 360 on eight satellites, each
# epoch costing more than the one before (2.7 s for 360 epochs, 37 times
# the arc solved as moving).
@pytest.mark.parametrize("count", [60, 180, 360])
def test_pieces_of_slipped_phases_leave_the_state(vd, count):
    epochs, wavelengths, offsets = rtk_rows.arc(vd, "1hz", slice(0, count))
    config = rtk_rows.config(vd, rtk_rows.base("1hz"), wavelengths, offsets, code_m=1.824, phase_m=0.0019,
                             noise_m=0.0, mask_deg=8.1)
    solution = vd.solve_rtk_arc(epochs, config)
    assert sum(len(e.phase_slips) for e in solution.epochs) > 2 * count
    # A piece per satellite in view, and those the last epoch's slips made.
    in_view = len(rtk_rows.rows("1hz")[count - 1]["base"])
    assert len(solution.final_state.sd_ambiguity_ids) <= 3 * in_view


# Five phases of eight that jump a cycle at once on a baseline held still
# leave the screen a misfit the epoch before did not show: the jump is
# caught there (as the three pieces it leaves whole with the reference, the
# same double differences), however slowly a drift may build up elsewhere.
def test_a_jump_of_most_phases_at_once_is_caught_on_a_still_baseline(vd):
    window = slice(0, 120)
    jumped = ("G07", "G08", "G11", "G19", "G20")
    solved = rtk_rows.solve(vd, "gsi", window, slips=tuple((50, s, 1) for s in jumped), noise_m=0.0)
    assert len(solved[50].phase_slips) >= 3
    assert rtk_rows.fixes("gsi", window, solved)[1] == []
