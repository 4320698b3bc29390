"""The single-frequency solvers take the troposphere off each receiver at its
own position. GARR -> MATA is 51 km with 511 m of height between them: the
double differences keep decimetres of troposphere at low elevation, which a
float that leaves it in puts into its height, a third of a metre off with a
stated sigma of millimetres."""

import json
import math

import pytest

import rtk_rows
import simulated_sessions

GARR = rtk_rows.base("garr0448")
MATA = rtk_rows.truth("garr0448")(0.0)
MASK_DEG = 15.0


@pytest.fixture(scope="module")
def garr(vd):
    """The three hours from 13:00: navigation, base and rover observations."""
    return rtk_rows.garr_mata(vd, "1300")


def model(vd):
    return vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)


def arc_config(vd, arc, apply_troposphere, noise_m=0.0):
    return vd.RtkArcConfig(GARR, model(vd), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                           update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m),
                           preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                           apply_troposphere=apply_troposphere)


def one_call(vd, nav, base, rover, apply_troposphere):
    return vd.solve_static_rinex_rtk_baseline(
        nav, base, rover, GARR, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
        apply_troposphere=apply_troposphere).float_solution.baseline_m


def static_arc(vd, nav, base, rover, apply_troposphere):
    arc = vd.build_rinex_rtk_arc(nav, base, rover)
    config = vd.RtkStaticArcConfig(arc_config(vd, arc, apply_troposphere))
    return vd.solve_static_rtk_arc(arc.epochs, config).float_solution.baseline_m


def sequential(noise_m):
    def solve(vd, nav, base, rover, apply_troposphere):
        arc = vd.build_rinex_rtk_arc(nav, base, rover)
        return vd.solve_rtk_arc(arc.epochs, arc_config(vd, arc, apply_troposphere, noise_m)).epochs[-1].float_baseline_m
    return solve


def batch(vd, nav, base, rover, apply_troposphere):
    rows = simulated_sessions.rows(vd, nav, base, rover)
    config = simulated_sessions.scheduled_fixed_config(vd, rows, GARR, model(vd), MASK_DEG,
                                                       apply_troposphere=apply_troposphere)
    return vd.solve_rtk_fixed(config).float_baseline_m


def off_m(baseline_m):
    return math.dist([b + d for b, d in zip(GARR, baseline_m)], MATA)


# (solver, float error bound with the troposphere taken off, m); left in, every
# float ends 0.2-0.35 m off.
@pytest.mark.parametrize("solve, bound_m", [
    (one_call, 0.05), (static_arc, 0.05), (batch, 0.05), (sequential(0.0), 0.05), (sequential(30.0), 0.15),
], ids=["one-call", "static-arc", "batch", "sequential", "kinematic"])
def test_the_troposphere_comes_off_each_receiver_at_its_own_height(vd, garr, solve, bound_m):
    assert off_m(solve(vd, *garr, True)) < bound_m
    assert off_m(solve(vd, *garr, False)) > 0.2


def test_epochs_that_say_their_troposphere_is_gone_are_left_as_they_are(vd):
    # A real pair's epochs marked as having no troposphere between the
    # receivers: taking it off again would put in what was never there.
    window = slice(0, 60)
    marked, wavelengths, offsets = rtk_rows.arc(vd, "gsi", window, troposphere_removed=True)
    plain, *_ = rtk_rows.arc(vd, "gsi", window)

    def last_float(epochs, apply_troposphere):
        config = vd.RtkArcConfig(rtk_rows.base("gsi"), model(vd), wavelengths, offsets, 30.0, 30.0,
                                 apply_troposphere=apply_troposphere)
        assert config.apply_troposphere is apply_troposphere
        return vd.solve_rtk_arc(epochs, config).epochs[-1].float_baseline_m

    assert last_float(marked, True) == last_float(marked, False)
    assert last_float(plain, True) != last_float(plain, False)


def test_a_vehicle_is_placed_on_its_road(vd):
    # A car round a square of 2 km, 10 km from its base and 40 m above it:
    # the rover's place for its delays comes from its neighbours' code
    # places. Their median along the Earth-centred axes lifted one epoch
    # 290 m off the road, and that epoch fixed 0.22 m from the truth.
    made = simulated_sessions.session(vd, 12.0, distance_m=10000.0, speed_m_s=20.0)
    nav, base, rover = (vd.parse_rinex_nav(made.nav_text), vd.parse_rinex_obs(made.base_text),
                        vd.parse_rinex_obs(made.rover_text))
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    config = vd.RtkArcConfig(made.base_m, model(vd), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                             update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=30.0),
                             preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                             apply_troposphere=True)
    solved = vd.solve_rtk_arc(arc.epochs, config).epochs
    offs = [math.dist([b + d for b, d in zip(made.base_m, e.reported_baseline_m)],
                      made.truth_by_t[round(a.prediction_time_s, 3)])
            for a, e in zip(arc.epochs, solved) if e.integer_fixed]
    assert len(offs) > len(solved) / 2
    assert max(offs) < 0.1


# With the dry standard atmosphere taken off, the wet delay between the two
# receivers' heights stays in the rows, and the float states it in its
# height: some 6 cm at 511 m of height. Between receivers a few kilometres
# and a few or tens of metres apart it is next to nothing, so the float's
# stated covariance is the one it states with the troposphere left whole in
# the rows (where that term has no place).
@pytest.mark.parametrize("pair, files", [
    ("gsi", ("30400920.05o", "07590920.05o", "30400920.05n")),
    ("sept078", ("3034078M1.21O", "SEPT078M1.21O", "SEPT078M.21P")),
])
def test_a_short_pairs_float_states_no_more_for_the_troposphere_taken_off(vd, fixtures_dir, pair, files):
    base_file, rover_file, nav_file = files
    if pair == "sept078":
        base_m = tuple(json.loads((fixtures_dir / "rtk-rows" / "truth_sept078.json").read_text())["base_xyz"])
    else:
        base_m = rtk_rows.base(pair)
    arc = vd.build_rinex_rtk_arc(vd.load_rinex_nav(fixtures_dir / "rinex-nav" / nav_file),
                                 vd.load_rinex_obs(fixtures_dir / "rinex-obs" / base_file),
                                 vd.load_rinex_obs(fixtures_dir / "rinex-obs" / rover_file))
    traces = []
    for apply_troposphere in (False, True):
        config = vd.RtkArcConfig(base_m, model(vd), arc.wavelengths_m, arc.offsets_m, 30.0, 30.0,
                                 preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=MASK_DEG),
                                 apply_troposphere=apply_troposphere)
        c = vd.solve_static_rtk_arc(arc.epochs, vd.RtkStaticArcConfig(config)).float_solution.baseline_covariance
        traces.append(c[0][0] + c[1][1] + c[2][2])
    assert 0.8 <= traces[1] / traces[0] <= 1.25
