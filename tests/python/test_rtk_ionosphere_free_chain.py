"""The dual-frequency chain (wide lanes, the ionosphere-free arc, an arc
solve) on the fixtures' 51 km pair, GARR -> MATA, the rover 511 m below the
base, GPS L1/L2 at 30 s, in two three-hour windows of one day. A FIXED epoch
is right within 20 cm of the truth (rtk-rows/README.md)."""

import json
import math

import pytest

WINDOWS = ("0448", "1300")


@pytest.fixture(scope="module")
def pair(vd, fixtures_dir):
    truth = json.loads((fixtures_dir / "rtk-rows" / "truth_garr_mata.json").read_text())
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n")
    obs = {w: tuple(vd.load_rinex_obs(fixtures_dir / "rinex-obs" / f"{s}0770_{w}.10o") for s in ("GARR", "MATA"))
           for w in WINDOWS}
    return nav, obs, truth["base_GARR_arp_xyz"], truth["rover_MATA_xyz"]


def ionosphere_free(vd, pair, window, **config):
    """The chain in steps, the troposphere applied."""
    nav, obs, base, _ = pair
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, *obs[window], vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base, vd.RtkWideLaneOptions(40, 0.35, skip_short_fragments=True),
        cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    return vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(base, apply_troposphere=True, **config))


def arc_config(vd, free, base, mask_deg):
    """Static, the per-carrier model scaled to the combination's noise."""
    factor = free.noise_factor
    return vd.RtkArcConfig(base, vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor), free.wavelengths_m,
                           free.offsets_m, 30.0, 30.0, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg))


def off_m(pair, baseline):
    _, _, base, truth = pair
    return math.dist([b + d for b, d in zip(base, baseline)], truth)


def right_and_wrong(pair, solved):
    offs = [off_m(pair, e.reported_baseline_m) for e in solved.epochs if e.integer_fixed]
    return sum(d <= 0.2 for d in offs), sum(d > 0.2 for d in offs)


def header_baseline(pair, window):
    _, obs, base, _ = pair
    return [r - b for r, b in zip(obs[window][1].header.approx_position_m, base)]


# With no baseline given the rover's troposphere was taken at the base and
# cancelled the base's, though every epoch said it was removed: this window
# fixed 42 epochs, all 0.23 m off, where the rover's header position gives
# 309 right.
def test_troposphere_without_a_baseline_is_taken_where_the_codes_place_the_rover(vd, pair):
    counts = {}
    for name, config in (("codes", {}), ("header", {"initial_baseline_m": header_baseline(pair, "0448")})):
        free = ionosphere_free(vd, pair, "0448", **config)
        assert all(e.troposphere_removed for e in free.epochs)
        counts[name] = right_and_wrong(pair, vd.solve_rtk_arc(free.epochs, arc_config(vd, free, pair[2], 15.0)))
    assert counts["codes"][1] == counts["header"][1] == 0
    assert counts["codes"][0] >= 0.9 * counts["header"][0] > 0


# At its defaults the one call's float ended 0.38 m off, as with the
# troposphere off; given the rover's header position, 0.03 m.
def test_one_call_float_ends_as_close_as_with_a_baseline_given(vd, pair):
    nav, obs, base, _ = pair
    options = vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01)
    solve = vd.solve_wide_lane_fixed_rinex_rtk_baseline
    default = off_m(pair, solve(nav, *obs["0448"], base, arc_options=options).float_baseline_m)
    given = off_m(pair, solve(nav, *obs["0448"], base, arc_options=options,
                              initial_baseline_m=header_baseline(pair, "0448")).float_baseline_m)
    assert default < 0.05 and default < given + 0.01


# The chain takes G10 as its reference; G10 rises above 15 degrees at the
# tenth epoch and above 20 at the 39th. The solvers, choosing G02 there,
# looked the chain's tables up for G02 and refused: "missing RTK wavelength
# for ambiguity G10". Formed anew against G02, the tables fix as G10's do.
@pytest.mark.parametrize("mask_deg, reference", [(10.0, "G10"), (15.0, "G02"), (20.0, "G02")])
def test_a_chain_reference_the_mask_sets_aside(vd, pair, mask_deg, reference):
    free = ionosphere_free(vd, pair, "1300")
    assert free.references == {"G": "G10"}
    config = arc_config(vd, free, pair[2], mask_deg)
    solved = vd.solve_rtk_arc(free.epochs, config)
    assert solved.references == {"G": reference}
    right, wrong = right_and_wrong(pair, solved)
    assert wrong == 0 and right > 100
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(config))
    assert static.references == {"G": reference}
    assert off_m(pair, static.float_solution.baseline_m) < 0.1
    assert off_m(pair, static.fixed_solution.fixed_baseline_m) < 0.2
