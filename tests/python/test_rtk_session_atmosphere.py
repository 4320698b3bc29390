"""Sessions of hours on the 51 km pair GARR -> MATA, L1 alone (and the
whole day on L1 with L2): the
atmosphere between the receivers is taken at the size the float's own
phase residuals show on tracks that turned, and the fixed solution's phase
is read at the float's own phase fit, so integers the data pin fix where
the prior's delays (two to three times what these sessions hold) kept them
float (sessions of 9 hours and more too, where a delay holding over a
track went whole into its float ambiguity); the float answer states the part of the atmosphere no residual
shows and hours do not average, so its three sigmas cover its error."""

import math

import pytest

import rtk_rows
import simulated_sessions

GARR = rtk_rows.base("garr0448")
MATA = rtk_rows.truth("garr0448")(0.0)
MASK_DEG = 15.0
# A fixed answer further than this from the truth is wrong at 51 km.
RIGHT_M = 0.2


def session(vd, fixtures_dir, windows):
    """The windows of both stations joined: the first header, every epoch."""
    def joined(station):
        texts = [(fixtures_dir / "rinex-obs" / f"{station}0770_{w}.10o").read_text() for w in windows]
        return vd.parse_rinex_obs(texts[0] + "".join(t.split("END OF HEADER\n", 1)[1] for t in texts[1:]))
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n"), joined("GARR"), joined("MATA")


def off_m(baseline):
    return math.dist([b + d for b, d in zip(GARR, baseline)], MATA)


def model(vd):
    return vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)


def one_call(vd, nav, base, rover):
    s = vd.solve_static_rinex_rtk_baseline(nav, base, rover, GARR,
                                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG))
    return s.fixed_solution.integer_status, s.fixed_solution.fixed_baseline_m, s.fixed_solution.integer_rejection


def static_arc(vd, nav, base, rover):
    arc = vd.build_rinex_rtk_arc(nav, base, rover)
    config = vd.RtkArcConfig(GARR, model(vd), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                             apply_troposphere=True)
    f = vd.solve_static_rtk_arc(arc.epochs, vd.RtkStaticArcConfig(config)).fixed_solution
    return f.integer_status, f.fixed_baseline_m, f.integer_rejection


def dual_call(vd, nav, base, rover):
    s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GARR, arc_options=vd.RtkRinexDualArcOptions())
    return s.integer_status, s.fixed_baseline_m, s.integer_rejection


def batch(vd, nav, base, rover):
    rows = simulated_sessions.rows(vd, nav, base, rover)
    config = simulated_sessions.scheduled_fixed_config(vd, rows, GARR, model(vd), MASK_DEG, apply_troposphere=True)
    s = vd.solve_rtk_fixed(config)
    return s.integer_status, s.fixed_baseline_m, s.integer_rejection


# The joined sessions of 9 and 17 hours are over 40 ambiguities: searched
# block by block, where right integers raise the fixed phases by what each
# track's float ambiguity had taken up of a delay that holds for hours, and
# a block's integers are as certain as its tracks' means of the delays (the
# day's narrow lanes stayed float while each block took its delays whole).
@pytest.mark.parametrize("windows, solve", [
    (("1300",), one_call),
    (("1600",), static_arc),
    (("1300", "1600"), batch),
    (("0448", "0900", "1300"), static_arc),
    (("0448", "0900", "1300", "1600"), one_call),
    (("0448", "0900", "1300", "1600"), dual_call),
    (("0448", "0900", "1300", "1600"), batch),
])
def test_a_session_of_hours_fixes_the_integers_its_data_pin(vd, fixtures_dir, windows, solve):
    status, fixed_m, rejection = solve(vd, *session(vd, fixtures_dir, windows))
    assert status == vd.IntegerStatus.FIXED, rejection
    assert off_m(fixed_m) < RIGHT_M


# The 04:48 window's float lay 0.15 m off, 8 cm of it in the height, where
# the wet delay between the receivers' heights (511 m) goes.
@pytest.mark.parametrize("windows", [("0448",), ("0448", "0900", "1300"), ("0448", "0900", "1300", "1600")])
def test_a_long_float_states_the_atmosphere_it_keeps(vd, fixtures_dir, windows):
    nav, base, rover = session(vd, fixtures_dir, windows)
    for s in (vd.solve_static_rinex_rtk_baseline(nav, base, rover, GARR,
                                                 preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG)),
              vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GARR,
                                                          arc_options=vd.RtkRinexDualArcOptions())):
        c = s.float_solution.baseline_covariance
        three_sigma_m = 3.0 * math.sqrt(c[0][0] + c[1][1] + c[2][2])
        assert off_m(s.float_solution.baseline_m) <= three_sigma_m


# The float alone over the same hours, as a caller's rows give it: it
# stated 15 mm at three sigmas with the float of 04:48 0.17 m off.
@pytest.mark.parametrize("windows", [("0448",), ("0448", "0900", "1300")])
def test_the_float_call_states_the_atmosphere_it_keeps(vd, fixtures_dir, windows):
    rows = simulated_sessions.rows(vd, *session(vd, fixtures_dir, windows))
    epochs, ids, _ = simulated_sessions.scheduled_epochs(vd, rows, GARR, MASK_DEG)
    s = vd.solve_rtk_float(vd.RtkFloatConfig(epochs, GARR, ids, model(vd), apply_troposphere=True))
    c = s.baseline_covariance
    assert off_m(s.baseline_m) <= 3.0 * math.sqrt(c[0][0] + c[1][1] + c[2][2])


def still_arc(vd, nav, base, rover):
    arc = vd.build_rinex_rtk_arc(nav, base, rover)
    config = vd.RtkArcConfig(GARR, model(vd), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=0.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                             apply_troposphere=True)
    return vd.solve_rtk_arc(arc.epochs, config)


# The sequential filter's float over the same hours: its final covariance
# had shrunk to 8-29 mm at three sigmas, the float 7-92 mm off (the batch
# floats of the same epochs stated the atmosphere already).
@pytest.mark.parametrize("windows", [("0448",), ("0448", "0900", "1300"), ("0448", "0900", "1300", "1600")])
def test_a_still_filter_states_the_atmosphere_it_keeps(vd, fixtures_dir, windows):
    solved = still_arc(vd, *session(vd, fixtures_dir, windows))
    c = solved.measurement_covariance_matrix
    three_sigma_m = 3.0 * math.sqrt(c[0, 0] + c[1, 1] + c[2, 2])
    assert off_m(solved.final_state.baseline_m) <= three_sigma_m
    assert solved.final_state.baseline_m == solved.epochs[-1].float_baseline_m


# The atmosphere between receivers 51 km apart drifts from what the carried
# pieces averaged by a cycle over tens of minutes, a few hundredths of a
# cycle from one epoch to the next: a baseline held still read each drift
# that added up to a failed test as a jump of every phase, and restarted
# them all every fifteen epochs (at 04:48 and 09:00: epochs 241 to 346, 505,
# 646, 668), which left the batch's tracks too short to fix the day. Before
# epoch 250 the reference's new piece at epoch 226 has no carrier the screen
# finds, and nothing tells its drift from a jump there.
def test_a_drift_of_the_day_restarts_no_phase_of_a_still_baseline(vd, fixtures_dir):
    epochs = still_arc(vd, *session(vd, fixtures_dir, ("0448", "0900", "1300", "1600"))).epochs
    assert [(k, e.phase_slips) for k, e in enumerate(epochs) if k >= 250 and len(e.phase_slips) >= 4] == []
