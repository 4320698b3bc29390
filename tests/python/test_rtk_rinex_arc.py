"""RTK arcs built from base and rover RINEX observation files and the
one-call static baselines: the option classes, both builders, the GPS-time
conversion and tolerant epoch matching, the refusals with their detail
dictionaries and the registration order. Real data: the GSI pair
(rinex-obs/30400920.05o base, 07590920.05o rover, rinex-nav/30400920.05n),
slac1180.21o against sp3/grg21553.sp3, and the 1 Hz pair 3034265G.21O
(base) and SEPT265G.21O (rover) with rinex-nav/SEPT2650.21P."""

import math
import re
import struct

import numpy as np
import pytest

from helpers import sept_1hz_files, unscaled_ambiguities
from rtk_rows import truth

from test_spp_rinex import rewritten

GSI_BASE = (-3978242.4348, 3382841.1715, 3649902.7667)
SLAC_BASE = (-2703115.2660, -4291768.3440, 3854247.9550)
# rnx2rtkp's static L1 fix-and-hold baselines: over the 12 epochs whose tags
# match exactly, and over all epochs.
PEER_12 = (2022.7718, -468.6287, 2610.2901)
PEER_ALL = (2022.7684, -468.6272, 2610.2946)
# Its static L1+L2 fix over all epochs.
PEER_DUAL = (2022.7712, -468.6304, 2610.2880)
SOURCE_MESSAGE = ("source must be Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant, "
                  "PreciseInterpolantArtifact, or BroadcastEphemeris")


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    return (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o"))


@pytest.fixture(scope="module")
def slac(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3"), vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")


def refusal(vd, call, *args, **kwargs):
    with pytest.raises(vd.SolveError) as info:
        call(*args, **kwargs)
    assert str(info.value) == info.value.detail["message"]
    return info.value.detail


# ---------------------------------------------------------------- options


def test_option_classes(vd):
    pair = vd.RtkRinexSignalPair.gps_l1_c()
    assert (pair.system, pair.code_observable, pair.phase_observable) == (vd.GnssSystem.GPS, "C1C", "L1C")
    assert repr(pair) == 'RtkRinexSignalPair(code_observable="C1C", phase_observable="L1C")'
    dual = vd.RtkRinexDualSignalPair.gps_l1_l2_cw()
    assert (dual.code1_observable, dual.phase1_observable, dual.code2_observable, dual.phase2_observable) == \
        ("C1C", "L1C", "C2W", "L2W")
    assert repr(dual) == 'RtkRinexDualSignalPair(code1_observable="C1C", code2_observable="C2W")'
    o = vd.RtkRinexArcOptions()
    d = vd.RtkRinexArcOptions.gps_l1_c()
    assert o is not d and o != d
    for x in (o, d):
        assert ([repr(p) for p in x.signal_pairs], x.max_epochs, x.min_common_satellites, x.include_prediction_time,
                x.epoch_tolerance_s) == ([repr(pair)], None, 4, True, 0.025)
    assert repr(o) == "RtkRinexArcOptions(signal_pairs=1, max_epochs=None)"
    assert repr(vd.RtkRinexArcOptions([pair, pair], 500)) == "RtkRinexArcOptions(signal_pairs=2, max_epochs=Some(500))"
    first, second = o.signal_pairs, o.signal_pairs
    assert first is not second and first[0] is not second[0]
    first.append(pair)
    assert len(o.signal_pairs) == 1
    assert vd.RtkRinexArcOptions([]).signal_pairs == []
    dopt = vd.RtkRinexDualArcOptions(max_epochs=10, epoch_tolerance_s=0.01)
    assert repr(dopt) == "RtkRinexDualArcOptions(signal_pairs=1, max_epochs=Some(10))"
    assert dopt.epoch_tolerance_s == 0.01 and repr(dopt.signal_pairs[0]) == repr(dual)
    assert vd.RtkRinexDualArcOptions.gps_l1_l2_cw().min_common_satellites == 4

    assert vd.RtkRinexReceiver.BASE == 0 and int(vd.RtkRinexReceiver.ROVER) == 1
    assert vd.RtkRinexReceiver.ROVER != vd.RtkRinexReceiver.BASE
    with pytest.raises(TypeError):
        vd.RtkRinexReceiver.BASE < vd.RtkRinexReceiver.ROVER
    with pytest.raises(TypeError, match="No constructor defined for RtkRinexUnresolvedCarrier"):
        vd.RtkRinexUnresolvedCarrier()


@pytest.mark.parametrize("make, error, text", [
    (lambda vd: vd.RtkRinexArcOptions("C1C"), TypeError, "signal_pairs"),
    (lambda vd: vd.RtkRinexArcOptions([vd.RtkRinexDualSignalPair.gps_l1_l2_cw()]), TypeError, "signal_pairs"),
    (lambda vd: vd.RtkRinexArcOptions(max_epochs=-1), OverflowError, ""),
    (lambda vd: vd.RtkRinexArcOptions(min_common_satellites=None), TypeError, "min_common_satellites"),
    (lambda vd: vd.RtkRinexSignalPair("G", "C1C", "L1C"), TypeError, "system"),
    (lambda vd: vd.RtkRinexDualSignalPair(vd.GnssSystem.GPS, "C1C", "L1C", 2, "L2W"), TypeError, "code2_observable"),
])
def test_option_refusals(vd, make, error, text):
    with pytest.raises(error) as info:
        make(vd)
    assert text in str(info.value)


# ---------------------------------------------------------------- single frequency


def test_gsi_pair_matches_twelve_epochs_exactly(vd, gsi):
    nav, base, rover = gsi
    exact = vd.RtkRinexArcOptions(epoch_tolerance_s=0.0)
    arc = vd.build_rinex_rtk_arc(nav, base, rover, exact)
    assert repr(arc) == "RinexRtkArc(epochs=12, ambiguities=8, unresolved_carriers=0)"
    assert arc.skipped_epoch_count == 109 and arc.unresolved_carriers == []
    assert [e.prediction_time_s for e in (arc.epochs[0], arc.epochs[-1])] == [165672000.0, 165672330.0]
    assert set(arc.wavelengths_m.values()) == {0.19029367279836487}
    assert arc.offsets_m == dict.fromkeys(arc.wavelengths_m, 0.0)
    assert arc.wavelengths_m is not arc.wavelengths_m
    assert all(e.base_count == e.rover_count == 8 for e in arc.epochs)
    # The defaults pair the tags that lie milliseconds apart too.
    tolerant = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=0.01))
    same = [vd.build_rinex_rtk_arc(nav, base, rover, options=o) for o in (None, vd.RtkRinexArcOptions.gps_l1_c())]
    assert all(repr(a) == repr(tolerant) and a.wavelengths_m == tolerant.wavelengths_m for a in same)

    s = vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE, arc_options=exact)
    assert s.references == {"G": "G11"} and s.unresolved_carriers == []
    assert s.float_solution.n_observations == 168 and s.float_solution.geometry_quality.redundancy == 158
    # Five and a half minutes of L1 leave the integers uncertain under the
    # model, with the ionosphere over 3.3 km and the troposphere of the
    # receivers' 5.5 m height difference that the rows do not model; the
    # data single them out all the same, and the fix lands on the peer's.
    fixed = s.fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.FIXED and fixed.integer_rejection is None
    assert math.dist(fixed.fixed_baseline_m, PEER_12) < 0.01


def test_tolerant_matching_uses_every_epoch(vd, gsi):
    nav, base, rover = gsi
    options = vd.RtkRinexArcOptions(epoch_tolerance_s=0.01)
    arc = vd.build_rinex_rtk_arc(nav, base, rover, options)
    assert len(arc.epochs) >= 115 and len(arc.epochs) + arc.skipped_epoch_count == 121
    # The pairing is the subject, so the arc is solved as the files give it: at
    # no mask, with the troposphere taken off each receiver, the subset's
    # success rate sits just under the gate (0.997 of 0.999).
    s = vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE, arc_options=options, apply_troposphere=False)
    # Over the whole hour one track is too short or too low to pin: the set
    # as a whole ties with its neighbour, and the rest is fixed without it.
    fixed = s.fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.FIXED and fixed.integer_rejection is None
    assert math.dist(fixed.fixed_baseline_m, PEER_ALL) < 0.015
    whole = vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE, arc_options=options, apply_troposphere=False,
                                               fixed_options=vd.RtkFixedOptions(partial_ambiguity_resolution=False))
    assert whole.fixed_solution.integer_status == vd.IntegerStatus.NOT_FIXED
    assert whole.fixed_solution.integer_rejection.startswith("ratio test: 1.0")
    for bad in (-1.0, math.nan, math.inf):
        d = refusal(vd, vd.build_rinex_rtk_arc, nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=bad))
        assert (d["kind"], d["field"]) == ("invalid_input", "epoch_tolerance_s")


def test_slac_zero_baseline(vd, slac):
    sp3, obs = slac
    two = vd.RtkRinexArcOptions(max_epochs=2)
    arc = vd.build_rinex_rtk_arc(sp3, obs, obs, two)
    assert len(arc.wavelengths_m) == 12 and len(arc.epochs) == 2
    glonass = vd.RtkRinexArcOptions([vd.RtkRinexSignalPair.gps_l1_c(),
                                     vd.RtkRinexSignalPair(vd.GnssSystem.GLONASS, "C1C", "L1C")], max_epochs=2)
    with_r = vd.build_rinex_rtk_arc(sp3, obs, obs, glonass)
    reports = with_r.unresolved_carriers
    assert len(reports) == 26 and {u.observable_code for u in reports} == {"L1C"}
    u = reports[0]
    assert u.receiver == vd.RtkRinexReceiver.BASE and u.epoch_index == 0 and u.satellite_id.startswith("R")
    assert repr(u).startswith("RtkRinexUnresolvedCarrier(receiver=RtkRinexReceiver.BASE, epoch_index=0, ")
    assert reports[0] == with_r.unresolved_carriers[0] and reports[0] != reports[1] and reports[0] != "R07"
    s = vd.solve_static_rinex_rtk_baseline(sp3, obs, obs, SLAC_BASE, arc_options=two)
    assert s.fixed_solution.fixed_baseline_m == [0.0, 0.0, 0.0]
    assert s.fixed_solution.integer_ratio == 1.7976931348623157e308
    quiet = vd.build_rinex_rtk_arc(sp3, obs, obs, vd.RtkRinexArcOptions(max_epochs=2, include_prediction_time=False))
    assert all(e.prediction_time_s is None and e.prediction_epoch is None for e in quiet.epochs)


@pytest.mark.parametrize("system, offset_s", [("GLO", 18), ("BDT", 14)])
def test_files_in_other_time_systems_give_the_same_arc(vd, slac, slac_text, system, offset_s):
    sp3, obs = slac
    shifted = vd.parse_rinex_obs(rewritten(slac_text, system, offset_s))
    options = vd.RtkRinexArcOptions(max_epochs=3)
    want, got = vd.build_rinex_rtk_arc(sp3, obs, obs, options), vd.build_rinex_rtk_arc(sp3, shifted, shifted, options)
    assert [e.prediction_time_s for e in got.epochs] == [e.prediction_time_s for e in want.epochs]
    assert got.wavelengths_m == want.wavelengths_m
    tai = vd.parse_rinex_obs(rewritten(slac_text, "TAI", -19))
    d = refusal(vd, vd.build_rinex_rtk_arc, sp3, tai, tai, options)
    assert d["kind"] == "observation" and "cannot be converted to GPS time" in d["message"]


@pytest.fixture(scope="module")
def slac_text(fixtures_dir):
    return (fixtures_dir / "rinex-obs" / "slac1180.21o").read_text()


def test_builder_refusals(vd, gsi):
    nav, base, rover = gsi
    d = refusal(vd, vd.build_rinex_rtk_arc, nav, base, rover, vd.RtkRinexArcOptions([], min_common_satellites=0))
    assert d == {"family": "RtkRinexArcError", "message": "RTK RINEX arc requires at least one signal pair",
                 "kind": "no_signal_pairs"}
    d = refusal(vd, vd.build_rinex_rtk_arc, nav, base, rover, vd.RtkRinexArcOptions(min_common_satellites=0))
    assert d == {"family": "RtkRinexArcError",
                 "message": "invalid RINEX RTK arc input min_common_satellites: must be positive",
                 "kind": "invalid_input", "field": "min_common_satellites", "reason": "must be positive"}
    d = refusal(vd, vd.build_rinex_rtk_arc, nav, base, rover, vd.RtkRinexArcOptions(max_epochs=0))
    assert (d["kind"], d["message"]) == ("no_usable_epochs", "RTK RINEX arc produced no usable epochs")
    d = refusal(vd, vd.build_dual_frequency_rinex_rtk_arc, nav, base, rover, vd.RtkRinexDualArcOptions(max_epochs=0))
    assert d["kind"] == "no_usable_epochs"

    with pytest.raises(TypeError, match=SOURCE_MESSAGE):
        vd.build_rinex_rtk_arc("nav", base, rover)
    with pytest.raises(TypeError, match="rover_obs"):
        vd.build_rinex_rtk_arc("nav", base, "rover")
    with pytest.raises(TypeError, match="options"):
        vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions())
    with pytest.raises(TypeError, match="options"):
        vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    with pytest.raises(ValueError, match=r"expected a sequence of length 3 \(got 2\)"):
        vd.solve_static_rinex_rtk_baseline("nav", base, rover, (1.0, 2.0))
    with pytest.raises(TypeError, match="initial_baseline_m"):
        vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE, initial_baseline_m=None)
    for solve in (vd.solve_static_rinex_rtk_baseline, vd.solve_wide_lane_fixed_rinex_rtk_baseline):
        with pytest.raises(TypeError, match="model"):
            solve(nav, base, rover, GSI_BASE, model=1)
    with pytest.raises(TypeError, match="arc_options"):
        vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GSI_BASE, arc_options=vd.RtkRinexArcOptions())
    with pytest.raises(TypeError):
        vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GSI_BASE, preprocessing=None)


@pytest.mark.parametrize("solve, outer, stage", [
    ("solve_static_rinex_rtk_baseline", "RtkStaticArcError", ("arc", "RtkArcError")),
    ("solve_wide_lane_fixed_rinex_rtk_baseline", "RtkWideLaneFixedArcError", ("wide_lane", "RtkWideLaneArcError")),
])
def test_one_call_solves_refuse_a_base_off_the_earth(vd, gsi, solve, outer, stage):
    nav, base, rover = gsi
    d = refusal(vd, getattr(vd, solve), nav, base, rover, (1.0e30, 0.0, 0.0))
    assert (d["family"], d["kind"], d["cause"]["family"], d["cause"]["kind"]) == (outer, *stage, "reference")
    assert d["cause"]["cause"] == {"family": "DoubleDifferenceError", "kind": "invalid_input",
                                   "field": "rtk base position_m", "reason": "out of range"}


def bits(value):
    return struct.pack(">d", value).hex()


@pytest.fixture(scope="module")
def gsi_late_base(vd, fixtures_dir):
    """The GSI base without its first twelve epochs, the only ones whose tags
    match the rover's exactly: the rest lie a few milliseconds off."""
    header, blocks = epoch_blocks((fixtures_dir / "rinex-obs" / "30400920.05o").read_text())
    return vd.parse_rinex_obs(joined(header, blocks[12:]))


@pytest.mark.parametrize("dual", [False, True], ids=["single", "dual"])
def test_tags_that_never_pair_are_reported_with_their_nearest_offset(vd, gsi, gsi_late_base, dual):
    nav, base, rover = gsi
    build = vd.build_dual_frequency_rinex_rtk_arc if dual else vd.build_rinex_rtk_arc
    options = vd.RtkRinexDualArcOptions if dual else vd.RtkRinexArcOptions
    for tolerance in (0.0, 0.0005):
        d = refusal(vd, build, nav, gsi_late_base, rover, options(epoch_tolerance_s=tolerance))
        assert d == {"family": "RtkRinexArcError",
                     "message": "RTK RINEX arc produced no usable epochs: the nearest base and rover epochs are "
                                f"0.001 s apart, beyond epoch_tolerance_s {tolerance:g}",
                     "kind": "no_usable_epochs", "nearest_offset_s": 0.001, "nearest_offset_s_bits": bits(0.001),
                     "epoch_tolerance_s": tolerance, "epoch_tolerance_s_bits": bits(tolerance)}
    assert len(build(nav, gsi_late_base, rover, options(epoch_tolerance_s=0.01)).epochs) >= 100
    # Epochs that pair but keep too few satellites say nothing about tags.
    d = refusal(vd, build, nav, base, rover, options(min_common_satellites=20))
    assert d == {"family": "RtkRinexArcError", "message": "RTK RINEX arc produced no usable epochs",
                 "kind": "no_usable_epochs"}


# ---------------------------------------------------------------- codes that cannot be ranges


SPOILED_EPOCH = 60  # of the GSI base file, matched only within a tolerance
TOLERANT = 0.01


def listed_satellites(epoch_line):
    """The satellites of a RINEX 2 epoch line of up to 12, as written ("G 1")."""
    return [epoch_line[32 + 3 * k:35 + 3 * k] for k in range(int(epoch_line[29:32]))]


def spoiled_gsi_base(vd, text, satellites, code):
    """The GSI base text with the C1 field (F14.3, the second of each
    satellite's line) of `satellites` at epoch SPOILED_EPOCH replaced by
    `code`."""
    header, blocks = epoch_blocks(text)
    block = blocks[SPOILED_EPOCH]
    listed = listed_satellites(block[0])
    assert len(listed) <= 12  # one line of satellites, one line of values each
    for satellite in satellites:
        line = block[1 + listed.index(satellite)]
        block[1 + listed.index(satellite)] = line[:16] + code.rjust(14) + line[30:]
    return vd.parse_rinex_obs(joined(header, blocks))


def spoiled_time_s(text):
    """The J2000 seconds of the spoiled base epoch (the file's first epoch,
    2005-04-02 00:00:00 GPS, is 165672000 s)."""
    line = epoch_blocks(text)[1][SPOILED_EPOCH][0]
    hour, minute, second = int(line[10:12]), int(line[13:15]), float(line[15:26])
    return 165672000.0 + hour * 3600 + minute * 60 + second


@pytest.fixture(scope="module")
def gsi_base_text(fixtures_dir):
    return (fixtures_dir / "rinex-obs" / "30400920.05o").read_text()


@pytest.fixture(scope="module")
def gsi_clean_static(vd, gsi):
    nav, base, rover = gsi
    # Solved as the files give it, as in test_tolerant_matching_uses_every_epoch.
    return vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE, apply_troposphere=False,
                                              arc_options=vd.RtkRinexArcOptions(epoch_tolerance_s=TOLERANT))


def spoiled_satellites(text, clean):
    """The first two satellites of the spoiled base epoch's line ("G 1" for
    G01) that are not the reference."""
    listed = listed_satellites(epoch_blocks(text)[1][SPOILED_EPOCH][0])
    return [s for s in listed if s.replace(" ", "0") != clean.references["G"][:3]][:2]


# The marks receivers write for a range they lack (the shorter one was once
# kept, and cost an M8P base file most of its fixes); 1e8 m, the first
# length no satellite's range reaches; zero and below; and just short of
# 1e8 m, which stays (no real code comes near it, but nothing refuses it for
# size).
@pytest.mark.parametrize("code, missing", [("9999999999.999", True), ("999999999.999", True),
                                           ("100000000.000", True), ("0.000", True), ("-22000000.000", True),
                                           ("99999999.999", False)])
@pytest.mark.parametrize("dual", [False, True], ids=["single", "dual"])
def test_a_code_that_cannot_be_a_range_is_missing_and_counted(vd, gsi, gsi_base_text, gsi_clean_static, code,
                                                              missing, dual):
    nav, base, rover = gsi
    at_s = spoiled_time_s(gsi_base_text)
    spoiled = spoiled_gsi_base(vd, gsi_base_text, spoiled_satellites(gsi_base_text, gsi_clean_static), code)
    if dual:
        build, options = vd.build_dual_frequency_rinex_rtk_arc, vd.RtkRinexDualArcOptions(epoch_tolerance_s=TOLERANT)
        counts = lambda arc: [(e.gap_time_s, e.observation_count) for e in arc.epochs]
    else:
        build, options = vd.build_rinex_rtk_arc, vd.RtkRinexArcOptions(epoch_tolerance_s=TOLERANT)
        counts = lambda arc: [(e.prediction_time_s, e.base_count, e.rover_count) for e in arc.epochs]
    before, after = build(nav, base, rover, options), build(nav, spoiled, rover, options)
    assert (before.impossible_code_count, after.impossible_code_count) == (0, 2 if missing else 0)
    # Missing, the code takes its satellite, phase and all, out of that
    # epoch alone, as a blank code field does.
    assert len(after.epochs) == len(before.epochs)
    assert after.skipped_epoch_count == before.skipped_epoch_count
    lost = {round(b[0] - at_s, 3): [n - m for n, m in zip(b[1:], a[1:])]
            for b, a in zip(counts(before), counts(after)) if b != a}
    assert lost == ({0.0: [2] if dual else [2, 2]} if missing else {})


def test_a_receivers_mark_for_no_range_leaves_the_baseline_as_it_was(vd, gsi, gsi_base_text, gsi_clean_static):
    """Once, the mark was kept as a range of ten million kilometres, and the
    hour that fixes on the clean files ended not fixed."""
    nav, base, rover = gsi
    clean = gsi_clean_static
    satellites = spoiled_satellites(gsi_base_text, clean)
    spoiled = spoiled_gsi_base(vd, gsi_base_text, satellites, "9999999999.999")
    s = vd.solve_static_rinex_rtk_baseline(nav, spoiled, rover, GSI_BASE, apply_troposphere=False,
                                           arc_options=vd.RtkRinexArcOptions(epoch_tolerance_s=TOLERANT))
    assert clean.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert s.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert math.dist(s.fixed_solution.fixed_baseline_m, clean.fixed_solution.fixed_baseline_m) < 0.003


# ---------------------------------------------------------------- dual frequency


def test_dual_frequency_arc_and_wide_lane_fixed_baseline(vd, gsi, slac):
    nav, base, rover = gsi
    exact = vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.0)
    arc = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, exact)
    assert repr(arc) == "RinexDualFrequencyRtkArc(epochs=12, unresolved_carriers=0)"
    e = arc.epochs[1]
    assert (e.observation_count, e.jd_whole, e.jd_fraction, e.epoch_sort_key) == \
        (8, 2453462.5, 30 / 86400, "2005-04-02T00:00:30.000000000")
    assert e.gap_time_s == e.prediction_time_s == 165672030.0
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc.epochs, vd.RtkWideLaneArcConfig(GSI_BASE, vd.RtkWideLaneOptions(1, 0.25)))
    cause = d["cause"]
    assert (cause["kind"], cause["ambiguity_id"]) == ("wide_lane_not_integer", "G19")
    assert cause["mean_cycles"] - cause["fixed_cycles"] == pytest.approx(-0.354, abs=1e-3)
    wide = vd.fix_wide_lane_rtk_arc(arc.epochs, vd.RtkWideLaneArcConfig(GSI_BASE, vd.RtkWideLaneOptions(1, 0.5)))
    # Seven means lie within half a cycle, but twelve epochs of correlated
    # code leave three of them in doubt; the wide-lane phases' geometry
    # confirms those three. It once refused them: its fixed position, on
    # the wide lane's phases, was held to the radius a reported fix keeps.
    assert sorted(wide.wide_lane_cycles) == ["G03", "G07", "G08", "G19", "G20", "G24", "G28"]

    short = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GSI_BASE, arc_options=exact)
    assert short.wide_lane_fixed and short.wide_lane_ambiguities_cycles == wide.wide_lane_cycles
    assert short.ionosphere_free.observations_left_out == 0
    assert math.dist(short.float_baseline_m, PEER_12) < 0.2
    # With four differences alone the fix was refused ("fixed position: 4
    # ambiguities fixed, fewer than 5"); with seven the twelve epochs fix.
    assert short.integer_status == vd.IntegerStatus.FIXED, short.integer_rejection
    assert math.dist(short.fixed_baseline_m, PEER_DUAL) < 0.05
    # The rover's epochs lag the base's by milliseconds: matched within 10 ms,
    # the whole hour fixes.
    s = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, GSI_BASE,
                                                    arc_options=vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    assert s.integer_status == vd.IntegerStatus.FIXED
    # Every wide lane the twelve epochs fix against G11 is the hour's
    # against its own reference, differenced.
    hour_arc = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    hour = vd.fix_wide_lane_rtk_arc(hour_arc.epochs, vd.RtkWideLaneArcConfig(GSI_BASE, vd.RtkWideLaneOptions(1, 0.5)))
    against = {**hour.wide_lane_cycles, hour.references["G"]: 0}
    (reference,) = wide.references.values()
    assert all(cycles == against[satellite] - against[reference] for satellite, cycles in wide.wide_lane_cycles.items())
    assert s.fixed_baseline_m == list(s.fixed_baseline) and isinstance(s.fixed_baseline, np.ndarray)
    assert math.dist(s.fixed_baseline_m, PEER_DUAL) < 0.05
    assert s.unresolved_carriers == s.solution.unresolved_carriers == []
    assert s.ionosphere_free.references == {"G": s.wide_lane.references["G"]}
    assert s.float_ambiguity_covariance.shape == (len(s.solution.ambiguity_ids),) * 2
    assert repr(s).startswith("RinexWideLaneFixedRtkSolution(fixed_baseline=[2022.7")

    sp3, obs = slac
    zero = vd.build_dual_frequency_rinex_rtk_arc(sp3, obs, obs, vd.RtkRinexDualArcOptions(max_epochs=2))
    assert [e.observation_count for e in zero.epochs] == [12, 11]


# The 1 Hz pair: base 3034 and the moving rover SEPT, 5.3 km apart, six
# minutes. G14 and G20 drop out and come back on new ambiguities under their
# old ids, their wide lanes millions of cycles off the ones before.
SEPT_PAIR_BASE = (-3959400.6303, 3385704.5092, 3667523.1085)


@pytest.fixture(scope="module")
def sept_dual(vd):
    nav, base, rover = sept_1hz_files(vd)
    return vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))


def wide_lane_piece(wide_lane_id):
    """(satellite, its returns after an absence, the reference's) of a wide
    lane's id: the ids two runs give it share these whatever slips either
    run split the piece at, and they overlap in time."""
    def returns(ambiguity_id):
        found = re.search(r"~ra(\d+)$", ambiguity_id)
        return int(found[1]) if found else 0

    def side(sd):
        if ":base=" in sd:
            satellite, ids = sd.split(":base=")
            return satellite, returns(ids.split(",rover=")[0])
        return re.match(r"[^@~]+", sd)[0], returns(sd)

    if "|ref=" not in wide_lane_id:
        return wide_lane_id, 0, 0
    sd, reference = wide_lane_id.split("|ref=")
    return (*side(sd), side(reference)[1])


def test_1hz_wide_lanes_fix_without_slip_preparation(vd, sept_dual):
    options = vd.RtkWideLaneOptions(3, 0.5, True)
    plain = vd.fix_wide_lane_rtk_arc(sept_dual.epochs, vd.RtkWideLaneArcConfig(SEPT_PAIR_BASE, options))
    split = vd.fix_wide_lane_rtk_arc(sept_dual.epochs, vd.RtkWideLaneArcConfig(
        SEPT_PAIR_BASE, options, cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    assert len(plain.wide_lane_cycles) >= 8
    assert plain.geometry_quality.tier == vd.ObservabilityTier.NOMINAL
    # Each integer is the one the run that splits at every slip gives the
    # same satellite's piece.
    by_piece = {}
    for wide_lane_id, cycles in split.wide_lane_cycles.items():
        by_piece.setdefault(wide_lane_piece(wide_lane_id), set()).add(cycles)
    assert {k: by_piece.get(wide_lane_piece(k)) for k in plain.wide_lane_cycles} == \
        {k: {n} for k, n in plain.wide_lane_cycles.items()}
    assert any("~ra" in k for k in plain.wide_lane_cycles)

@pytest.fixture(scope="module")
def slac_zero_dual(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    return vd.build_dual_frequency_rinex_rtk_arc(nav, obs, obs)


# (pair, wide-lane options, cycle-slip policy, epochs fixed at least). The
# ionosphere-free float of six minutes at 1 Hz fixes nothing, as the README
# says; SLAC against itself fixes every epoch but the first once four or more
# wide lanes are sure. Dropping every satellite that slips leaves SLAC four
# satellites for its first 31 epochs, three double differences that a
# baseline free to move fits whatever their integers, and no fix is held
# there; G12's return makes four, and each epoch from the third after it
# fixes. A piece whose wide lane is not sure is left out of the
# ionosphere-free arc, and the solver's own count of a satellite's returns
# must then leave the ids of the pieces after it as the tables name them.
SLAC_FIXED = {None: 240, "drop_satellite": 208, "split_arc": 240}
DUAL_CHAIN_RUNS = [
    (pair, options, policy, SLAC_FIXED[policy] if pair == "slac" else 0)
    for pair in ("1hz", "slac")
    for options in ((3, 0.5, True), (1, 0.5, False))
    for policy in (None, "drop_satellite", "split_arc")
]


@pytest.mark.parametrize("pair, options, policy, least_fixed", DUAL_CHAIN_RUNS,
                         ids=[f"{p}-{o[0]}-{c}" for p, o, c, _ in DUAL_CHAIN_RUNS])
def test_the_dual_chain_solves_with_pieces_left_out(vd, request, pair, options, policy, least_fixed):
    arc, base, at = {"1hz": (request.getfixturevalue("sept_dual"), SEPT_PAIR_BASE, truth("1hz")),
                     "slac": (request.getfixturevalue("slac_zero_dual"), SLAC_BASE, lambda t: SLAC_BASE)}[pair]
    cycle_slip = vd.RtkDualCycleSlipConfig(policy) if policy else None
    wide = vd.fix_wide_lane_rtk_arc(arc.epochs, vd.RtkWideLaneArcConfig(base, vd.RtkWideLaneOptions(*options),
                                                                        cycle_slip=cycle_slip))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(base))
    # Every satellite has a position: what the arc does not carry is the
    # pieces without a wide lane.
    assert free.observations_left_out == \
        sum(e.observation_count for e in wide.epochs) - sum(e.base_count for e in free.epochs)
    model = vd.RtkMeasurementModel(0.3 * free.noise_factor, 0.003 * free.noise_factor)
    solved = {}
    for slips in ("split_arc", None):
        config = vd.RtkArcConfig(base, model, free.wavelengths_m, free.offsets_m, 30.0, 30.0,
                                 update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=30.0),
                                 preprocessing=vd.RtkArcPreprocessing(cycle_slip=slips))
        solved[slips] = vd.solve_rtk_arc(free.epochs, config).epochs
    # The solver's cycle-slip step renames nothing: the ids it sees are those
    # the tables were made for.
    assert [[i for i, _ in e.sd_ambiguities_m] for e in solved["split_arc"]] == \
        [[i for i, _ in e.sd_ambiguities_m] for e in solved[None]]
    assert unscaled_ambiguities(solved["split_arc"], free) == []
    fixed = [(e, f.prediction_time_s) for e, f in zip(solved["split_arc"], free.epochs) if e.integer_fixed]
    assert len(fixed) >= least_fixed
    if pair == "slac":
        # A receiver against itself: every residual is zero, and no phase
        # slipped. Before, the screen started every phase anew where G12
        # came back to a stretch of three double differences.
        assert [e.phase_slips for e in solved["split_arc"] if e.phase_slips] == []
    for e, t in fixed:
        assert math.dist([b + x for b, x in zip(base, e.reported_baseline_m)], at(t)) < 0.10


def test_registration_order(vd):
    names = ["solve_static_rtk_arc", "RtkRinexSignalPair", "RtkRinexArcOptions", "RinexRtkArc", "build_rinex_rtk_arc",
             "solve_static_rinex_rtk_baseline"]
    at = vd.__all__.index("solve_static_rtk_arc")
    assert vd.__all__[at:at + len(names)] == names
    dual = ["RtkRinexDualSignalPair", "RtkRinexDualArcOptions", "RinexDualFrequencyRtkArc",
            "build_dual_frequency_rinex_rtk_arc", "RinexWideLaneFixedRtkSolution", "RtkRinexReceiver",
            "RtkRinexUnresolvedCarrier", "solve_wide_lane_fixed_rinex_rtk_baseline", "RtkDualFrequencyObservation"]
    at = vd.__all__.index("RtkRinexDualSignalPair")
    assert vd.__all__[at:at + len(dual)] == dual
    assert vd.build_rinex_rtk_arc.__text_signature__ == "(ephemeris, base_obs, rover_obs, options=None)"


EPOCH_LINE = re.compile(r"^ \d\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  \d")


def epoch_blocks(text):
    """(header lines, [epoch blocks]) of a RINEX 2 file."""
    lines = text.splitlines()
    end = next(i for i, line in enumerate(lines) if line[60:].startswith("END OF HEADER")) + 1
    blocks = []
    for line in lines[end:]:
        if EPOCH_LINE.match(line):
            blocks.append([line])
        else:
            blocks[-1].append(line)
    return lines[:end], blocks


def joined(header, blocks):
    return "\n".join(header + [line for block in blocks for line in block]) + "\n"


def test_epoch_matching_and_left_out_satellites(vd, slac, slac_text):
    sp3, obs = slac
    header, blocks = epoch_blocks(slac_text)
    blocks = [list(b) for b in blocks[:4]]
    # The first satellite's first data line follows the satellite list (12
    # satellites a line).
    def data_line(block):
        return (int(block[0][29:32]) + 11) // 12

    first = blocks[0][0]
    assert first.startswith(" 21  4 28 19  0  0.0000000") and first[30:32] == "25"
    blocks[0][0] = first.replace(" 0.0000000", " 0.1000000", 1)
    at = data_line(blocks[1])
    assert blocks[1][0][32:35] == "G15" and blocks[1][at][32:46].strip()
    blocks[1][at] = blocks[1][at][:32] + "         0.000" + blocks[1][at][46:]
    copy = list(blocks[2])
    rover_blocks = blocks[:3] + [copy] + blocks[3:]
    rover = vd.parse_rinex_obs(joined(header, rover_blocks))
    base = vd.parse_rinex_obs(joined(header, [list(b) for b in epoch_blocks(slac_text)[1][:4]]))
    glonass = vd.RtkRinexArcOptions([vd.RtkRinexSignalPair.gps_l1_c(),
                                     vd.RtkRinexSignalPair(vd.GnssSystem.GLONASS, "C1C", "L1C")])
    arc = vd.build_rinex_rtk_arc(sp3, base, rover, glonass)
    assert arc.skipped_epoch_count == 1 and len(arc.epochs) == 3
    plain = vd.build_rinex_rtk_arc(sp3, base, base, glonass)
    assert arc.epochs[0].base_count == plain.epochs[1].base_count - 1  # the zero pseudorange
    rover_reports = {u.epoch_index for u in arc.unresolved_carriers if u.receiver == vd.RtkRinexReceiver.ROVER}
    assert rover_reports == {1, 3, 4}  # the later copy of epoch 2 pairs with the base

    # A missing second carrier row is no unresolved carrier.
    dual_blocks = [list(b) for b in epoch_blocks(slac_text)[1][:1]]
    at = data_line(dual_blocks[0])
    dual_blocks[0][at] = dual_blocks[0][at][:16] + " " * 16 + dual_blocks[0][at][32:]
    thin = vd.parse_rinex_obs(joined(header, dual_blocks))
    dual = vd.build_dual_frequency_rinex_rtk_arc(sp3, base, thin)
    full = vd.build_dual_frequency_rinex_rtk_arc(sp3, base, base, vd.RtkRinexDualArcOptions(max_epochs=1))
    assert dual.epochs[0].observation_count == full.epochs[0].observation_count - 1
    assert dual.unresolved_carriers == []
