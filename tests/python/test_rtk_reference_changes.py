"""Arcs that no one satellite spans: the reference hands over where it
leaves. An exact arc (the nodes of sp3/grg21553.sp3 seen from SLAC and a
rover 2.7 km away, as test_rtk_arc's) in which every satellite is missing
at some epoch, beside the same arc with the reference kept throughout; and
the fixtures' 51 km pair GARR -> MATA over its three windows of one day
joined into one session (04:48-15:59 with two gaps, 900 epochs), which no
GPS satellite spans. A FIXED epoch there is right within 20 cm of the truth
(rtk-rows/README.md)."""

import json
import math
import re

import pytest

import rtk_rows
import rtk_synthetic as syn
from test_rtk_arc import SATS, config, error_m, observation

# Each satellite's missing epochs of the twelve: G19 sets after the sixth,
# the others drop out once each; G14 stays longest from the first epoch.
GAPS = {"G06": {8}, "G13": {9}, "G14": {10}, "G17": {4}, "G19": set(range(6, 12)), "G24": {3}, "G28": {2}}


@pytest.fixture(scope="module")
def nodes(fixtures_dir):
    return syn.sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")[12:24]


def gapped(vd, nodes, gaps):
    """The exact arc with each satellite left out of its epochs in `gaps`."""
    out = []
    for i, node in enumerate(nodes):
        sats = [s for s in SATS if i not in gaps.get(s, ())]
        out.append(vd.RtkArcEpoch([observation(vd, s, node[s], False) for s in sats],
                                  [observation(vd, s, node[s], True) for s in sats],
                                  {s: node[s] for s in sats}, troposphere_removed=True))
    return out


@pytest.fixture(scope="module")
def arcs(vd, nodes):
    """The arc no satellite spans, and the same arc with G14 kept throughout."""
    held = dict(GAPS)
    held["G14"] = set()
    return gapped(vd, nodes, GAPS), gapped(vd, nodes, held)


def solved_pair(vd, arcs, noise_m):
    cfg = config(vd, update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m))
    return [vd.solve_rtk_arc(a, cfg) for a in arcs]


@pytest.mark.parametrize("noise_m", [0.0, 30.0])
def test_sequential_filter_hands_the_reference_on(vd, arcs, noise_m):
    changing, steady = solved_pair(vd, arcs, noise_m)
    assert changing.references == steady.references == {"G": "G14"}
    assert steady.reference_changes == []
    [(at, system, new)] = changing.reference_changes
    # A satellite back from its gap carries a new ambiguity ("~ra1").
    assert (at, system) == (10, "G") and new.split("~")[0] in set(SATS) - {"G14", "G19"}
    assert changing.final_state.references == {"G": new}
    for solved in (changing, steady):
        fixed = [e for e in solved.epochs if e.integer_fixed]
        assert len(fixed) >= 8 and all(error_m(e.reported_baseline_m) < 1e-4 for e in fixed)


def test_sequential_integers_follow_the_new_reference(vd, arcs):
    changing, steady = solved_pair(vd, arcs, 0.0)
    [(_, _, new)] = changing.reference_changes
    assert changing.epochs[-1].integer_fixed and steady.epochs[-1].integer_fixed
    # N(j, new) = N(j, G14) - N(new, G14) for every satellite both hold fixed.
    before, after = steady.final_state.fixed_cycles, changing.final_state.fixed_cycles
    shared = set(before) & set(after) - {new}
    assert len(shared) >= 3
    assert all(after[j] == before[j] - before[new] for j in shared)


def test_static_pieces_fix_the_baseline_of_the_steady_arc(vd, arcs):
    cfg = vd.RtkStaticArcConfig(config(vd))
    changing, steady = (vd.solve_static_rtk_arc(a, cfg) for a in arcs)
    assert changing.references == steady.references == {"G": "G14"} and steady.reference_changes == []
    [(at, system, new)] = changing.reference_changes
    assert (at, system) == (10, "G") and new.split("~")[0] in set(SATS) - {"G14", "G19"}
    # The differences against the new reference are unknowns of their own.
    later = [a for a in changing.ambiguity_ids if a.endswith("|ref=" + new)]
    assert later and len(changing.ambiguity_ids) == len(steady.ambiguity_ids) - 1 + len(later)
    for solved in (changing, steady):
        assert solved.fixed_solution.integer_status == vd.IntegerStatus.FIXED
        assert error_m(solved.fixed_solution.fixed_baseline_m) < 1e-4
    assert math.dist(changing.fixed_solution.fixed_baseline_m, steady.fixed_solution.fixed_baseline_m) < 1e-6


# The caller's references of a batch, epoch by epoch (syn's exact epochs,
# every id a bare satellite token): G19, then G14 from the epoch given, then
# G19 again from the next given. Both are seen at every epoch: the fixed
# solve keeps G19 as its one reference, each satellite one ambiguity over
# the batch; the float takes the differences against each reference apart.
@pytest.mark.parametrize("handovers, changes", [
    ((), []),
    ((5,), [(5, "G", "G14@ref5")]),
    ((3, 7), [(3, "G", "G14@ref3"), (7, "G", "G19@ref7")]),
], ids=["kept", "handed_over", "handed_back"])
def test_batch_takes_the_differences_against_each_reference_apart(vd, fixtures_dir, handovers, changes):
    epochs = []
    for i, at in enumerate(syn.positions(fixtures_dir, 10)):
        ref = "G14" if sum(i >= h for h in handovers) % 2 else syn.REFERENCE
        epochs.append(vd.RtkEpoch([syn.measurement(vd, ref, at[ref])],
                                  [syn.measurement(vd, s, at[s]) for s in (syn.REFERENCE, *syn.SATS) if s != ref],
                                  30.0, troposphere_removed=True))
    sats = sorted(set(syn.SATS) | ({syn.REFERENCE} if handovers else set()))
    # Against G19 and against G14 the same satellite's double difference is
    # another unknown, whatever the caller named it, unless one reference
    # serves every epoch.
    solved = vd.solve_rtk_fixed(syn.fixed_config(vd, epochs, sats=sats))
    assert solved.reference_changes == [] and solved.phase_slips == []
    assert solved.integer_status == vd.IntegerStatus.FIXED
    assert math.dist(solved.fixed_baseline_m, syn.BASELINE) < 1e-6
    floated = vd.solve_rtk_float(vd.RtkFloatConfig(epochs, syn.BASE, sats, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False)))
    assert floated.reference_changes == changes and math.dist(floated.baseline_m, syn.BASELINE) < 1e-6


# GLW -> M8P B (rtk-rows/glw.json.gz, epochs 0-189 at 5 s, 15 degrees) as
# one batch against G22, whose phase alone jumps by whole cycles from the
# epoch given on. The screen names G22 and no other; the datum goes over to
# another satellite there and every other satellite keeps its one
# ambiguity, so the batch fixes as the unslipped one does. Before, each
# difference against G22's new piece was an unknown of its own, eight of
# them, and the batch stayed float.
@pytest.mark.parametrize("cycles, at", [(7, 30), (-2, 60), (1, 150)])
def test_a_batch_reference_that_slips_is_one_new_piece(vd, cycles, at):
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = rtk_rows.fixed_config(vd, "glw", slice(0, 190), model, 15.0, slips=((at, "G22", cycles),))
    solved = vd.solve_rtk_fixed(config)
    assert [slip for slip in solved.phase_slips if slip[0] == at] == [(at, "G22")]
    assert [change[:2] for change in solved.reference_changes] == [(at, "G")]
    assert solved.integer_status == vd.IntegerStatus.FIXED, solved.integer_rejection
    rover = [b + x for b, x in zip(rtk_rows.base("glw"), solved.fixed_baseline_m)]
    assert math.dist(rover, rtk_rows.truth("glw")(0.0)) < 0.05


def test_a_named_reference_must_still_span_the_arc(vd, arcs):
    with pytest.raises(vd.SolveError) as info:
        vd.solve_rtk_arc(arcs[0], config(vd, reference_satellite="G14"))
    cause = info.value.detail["cause"]
    assert (cause["kind"], cause["satellite_id"]) == ("reference_satellite_missing", "G14")


# ---------------------------------------------------------------- the joined session


def joined(vd, fixtures_dir, station, windows):
    """The station's windows as one session: the first header, every epoch."""
    texts = [(fixtures_dir / "rinex-obs" / f"{station}0770_{w}.10o").read_text() for w in windows]
    return vd.parse_rinex_obs(texts[0] + "".join(t.split("END OF HEADER\n", 1)[1] for t in texts[1:]))


@pytest.fixture(scope="module")
def session(vd, fixtures_dir):
    truth = json.loads((fixtures_dir / "rtk-rows" / "truth_garr_mata.json").read_text())
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n")
    windows = ("0448", "0900", "1300")
    return (nav, joined(vd, fixtures_dir, "GARR", windows), joined(vd, fixtures_dir, "MATA", windows),
            truth["base_GARR_arp_xyz"], truth["rover_MATA_xyz"])


def off_m(session, baseline):
    *_, base, truth = session
    return math.dist([b + d for b, d in zip(base, baseline)], truth)


def changes_span_the_session(changes, epochs):
    """Every change in order, inside the arc; at least one in each gap's wake."""
    at = [c[0] for c in changes]
    return at == sorted(at) and 0 < at[0] and at[-1] < epochs and all(c[1] == "G" for c in changes)


@pytest.mark.parametrize("windows", [("0900", "1300"), ("0448", "0900")], ids="+".join)
def test_a_gap_between_windows_costs_the_dual_frequency_float_nothing(vd, fixtures_dir, session, windows):
    """The one call across the gap between two windows: each satellite back
    after it is a new ambiguity, and one that slipped in one window still
    counts in the other, so the joined float is no worse than the worse of
    its windows' (it was 0.71 m against 0.067 m and 0.092 m when a satellite
    seen across the gap, or slipping anywhere, left the whole session)."""
    nav, *_ = session

    def float_off_m(ws):
        base, rover = (joined(vd, fixtures_dir, station, ws) for station in ("GARR", "MATA"))
        solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(
            nav, base, rover, session[3], arc_options=vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
        return off_m(session, solved.float_baseline_m)

    assert float_off_m(windows) <= max(float_off_m((w,)) for w in windows)


@pytest.mark.parametrize("windows", [("0448", "0900"), ("0900", "1300")], ids="+".join)
def test_every_phase_starts_again_after_the_gap_between_windows(vd, fixtures_dir, session, windows):
    """The single-frequency one call across the gap between two windows
    (73 minutes and two and a half hours): the receivers restart their
    phase counts over the gap without flagging it, so each satellite seen on
    both sides is a new ambiguity after it. Carried across, 07:47:30 ->
    09:00:00 left the float's phase residuals at 821 km and the model test
    refused every integer."""
    base, rover = (joined(vd, fixtures_dir, station, windows) for station in ("GARR", "MATA"))
    solved = vd.solve_static_rinex_rtk_baseline(
        session[0], base, rover, session[3], arc_options=vd.RtkRinexArcOptions(epoch_tolerance_s=0.01),
        preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=15.0))
    assert solved.float_solution.phase_rms_m < 0.05
    assert not (solved.fixed_solution.integer_rejection or "").startswith("model test")
    assert off_m(session, solved.float_solution.baseline_m) < 0.05


def test_the_troposphere_comes_off_across_every_change_of_reference(vd, fixtures_dir, session):
    """13:00-23:59:30 (1,320 epochs): the wide lanes hand the reference on
    (twice when a slipping satellite left the whole arc, once now that it
    only starts a new ambiguity). The rover's place for its troposphere is read at each epoch
    against the reference it holds; read against the first alone it was
    nowhere, the troposphere stayed on across 511 m of height and the float
    sat 1.38 m off, mostly in height, with a stated sigma of 15 mm."""
    base, rover = (joined(vd, fixtures_dir, station, ("1300", "1600")) for station in ("GARR", "MATA"))
    solved = vd.solve_wide_lane_fixed_rinex_rtk_baseline(
        session[0], base, rover, session[3], arc_options=vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    assert solved.wide_lane.reference_changes
    assert all(e.troposphere_removed for e in solved.ionosphere_free.epochs)
    assert off_m(session, solved.float_baseline_m) < 0.15


@pytest.fixture(scope="module")
def stepped_0900_1300(vd, fixtures_dir, session):
    """The dual-frequency chain in steps over 0900+1300 up to the
    ionosphere-free arc, and its wide lanes' reference change."""
    base_m = session[3]
    base, rover = (joined(vd, fixtures_dir, station, ("0900", "1300")) for station in ("GARR", "MATA"))
    dual = vd.build_dual_frequency_rinex_rtk_arc(session[0], base, rover,
                                                 vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base_m, vd.RtkWideLaneOptions(2, 0.5, True), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(base_m, apply_troposphere=True))
    [change] = wide.reference_changes
    return free, change


def test_a_strict_wide_lane_refuses_the_datas_own_one_epoch_track(vd, fixtures_dir, session):
    # GARR holds G19's phases for one epoch between two losses of lock: that
    # track is short in the data, not cut by the change of reference, so the
    # wide lane refuses it unless asked to leave such tracks out.
    base, rover = (joined(vd, fixtures_dir, station, ("0900", "1300")) for station in ("GARR", "MATA"))
    dual = vd.build_dual_frequency_rinex_rtk_arc(session[0], base, rover,
                                                 vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01))
    with pytest.raises(vd.SolveError, match=r'TooFewWideLaneEpochs \{ ambiguity_id: "G19:base=G19@base#1~ra1,'
                                            r'[^"]*", count: 1, minimum: 2 \}'):
        vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
            session[3], vd.RtkWideLaneOptions(2, 0.5), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))


# The later span's reference, G10, is below 20 degrees for its first epochs:
# its span's pieces, formed against it, wait for it there ("missing RTK
# wavelength for ambiguity G10@ref189" before).
@pytest.mark.parametrize("mask_deg", [10.0, 15.0, 20.0])
def test_a_mask_that_hides_a_span_reference_holds_its_pieces_back(vd, session, stepped_0900_1300, mask_deg):
    free, (at, _, new) = stepped_0900_1300
    factor = free.noise_factor
    cfg = vd.RtkArcConfig(session[3], vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor), free.wavelengths_m,
                          free.offsets_m, 30.0, 30.0, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg))
    sequential = vd.solve_rtk_arc(free.epochs, cfg)
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    [(begins, system, reference)] = free.reference_changes
    for solved in (sequential, static):
        [(serves, *named)] = solved.reference_changes
        assert named == [system, f"{new}@ref{at}"] and serves >= begins
    assert all(off_m(session, e.reported_baseline_m) <= 0.2 for e in sequential.epochs if e.integer_fixed)
    assert off_m(session, sequential.epochs[-1].float_baseline_m) < 0.1
    assert off_m(session, static.float_solution.baseline_m) < 0.1


@pytest.mark.parametrize("noise_m", [0.0, 30.0])
def test_sequential_filter_solves_the_joined_session(vd, session, noise_m):
    nav, base, rover, base_m, _ = session
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    assert len(built.epochs) == 899
    cfg = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
                          built.wavelengths_m, built.offsets_m, 30.0, 30.0,
                          update_options=vd.RtkArcUpdateOptions(process_noise_baseline_sigma_m=noise_m))
    solved = vd.solve_rtk_arc(built.epochs, cfg)
    assert len(solved.epochs) == len(built.epochs) and solved.references == {"G": "G19"}
    assert len(solved.reference_changes) >= 2 and changes_span_the_session(solved.reference_changes, 899)
    assert all(off_m(session, e.reported_baseline_m) <= 0.2 for e in solved.epochs if e.integer_fixed)
    # The troposphere between the receivers' heights stays on here, and every
    # phase starts again after the gaps: the moving rover's last float rests
    # on the last window's three hours alone (0.51 m off; 0.27 m when the
    # phases were carried across two and a half hours unchecked).
    assert off_m(session, solved.epochs[-1].float_baseline_m) < (0.5 if noise_m == 0.0 else 0.6)


def test_static_solvers_solve_the_joined_session(vd, session):
    nav, base, rover, base_m, _ = session
    one_call = vd.solve_static_rinex_rtk_baseline(nav, base, rover, base_m)
    built = vd.build_rinex_rtk_arc(nav, base, rover)
    arc_call = vd.solve_static_rtk_arc(built.epochs, vd.RtkStaticArcConfig(vd.RtkArcConfig(
        base_m, vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M),
        built.wavelengths_m, built.offsets_m, 30.0, 30.0)))
    for solved in (one_call, arc_call):
        assert solved.references == {"G": "G19"}
        assert [c[:2] for c in solved.reference_changes] == [(371, "G"), (805, "G")]
        assert all(c[2].endswith(f"@ref{c[0]}") for c in solved.reference_changes)
        fixed = solved.fixed_solution
        if fixed.integer_status == vd.IntegerStatus.FIXED:
            assert off_m(session, fixed.fixed_baseline_m) <= 0.2
        assert off_m(session, solved.float_solution.baseline_m) < 1.0


def test_dual_frequency_chain_solves_the_joined_session(vd, session):
    nav, base, rover, base_m, _ = session
    options = vd.RtkRinexDualArcOptions(epoch_tolerance_s=0.01)
    one_call = vd.solve_wide_lane_fixed_rinex_rtk_baseline(nav, base, rover, base_m, arc_options=options)
    assert off_m(session, one_call.float_baseline_m) < 0.1
    if one_call.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(session, one_call.fixed_baseline_m) <= 0.2
    # The same chain in steps: each stage hands the reference on where it
    # leaves, and the later references' ids are those the tables name.
    dual = vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover, options)
    # Across a gap every satellite starts a new ambiguity; a track that
    # leaves too few epochs to fix is left out.
    wide = vd.fix_wide_lane_rtk_arc(dual.epochs, vd.RtkWideLaneArcConfig(
        base_m, vd.RtkWideLaneOptions(2, 0.5, True), cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    changes = wide.reference_changes
    held = [wide.references["G"]] + [new for *_, new in changes]
    assert changes and all(a != b for a, b in zip(held, held[1:]))
    for at, _, new in changes:
        assert any(k.split("|ref=")[-1].startswith(new) and k.endswith(f"@ref{at}") for k in wide.wide_lane_cycles)
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(base_m, apply_troposphere=True))
    assert free.references == wide.references and [c[2] for c in free.reference_changes] == held[1:]
    factor = free.noise_factor
    cfg = vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(0.3 * factor, 0.003 * factor), free.wavelengths_m,
                          free.offsets_m, 30.0, 30.0)
    sequential = vd.solve_rtk_arc(free.epochs, cfg)
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    for solved in (sequential, static):
        assert solved.references["G"].split(":")[0] == wide.references["G"]
        assert [c[:2] for c in solved.reference_changes] == [c[:2] for c in free.reference_changes]
        assert all(c[2].startswith(new) and c[2].endswith(f"@ref{at}")
                   for c, (at, _, new) in zip(solved.reference_changes, changes))
    assert all(off_m(session, e.reported_baseline_m) <= 0.2 for e in sequential.epochs if e.integer_fixed)
    assert off_m(session, sequential.epochs[-1].float_baseline_m) < 0.1
    assert off_m(session, static.float_solution.baseline_m) < 0.1


# The caller's rows of the day joined (13:00+16:00, and all four windows),
# each epoch against the reference of the moment. Where the batch hands its
# datum to a satellite after a reference leaves, that satellite's phase is
# what the datum stands on: the pre-screen set it aside at every epoch it
# served (G10 from 353 to 502 of 13:00+16:00; G15 and G12 for 269 and 264
# epochs of the day), read against a fresh piece the tables named nothing of.
@pytest.mark.parametrize("windows", [("1300", "1600"), ("0448", "0900", "1300", "1600")], ids="+".join)
def test_a_satellite_that_takes_the_batch_datum_keeps_its_phase(vd, fixtures_dir, session, windows):
    import simulated_sessions
    base, rover = (joined(vd, fixtures_dir, station, windows) for station in ("GARR", "MATA"))
    rows = simulated_sessions.rows(vd, session[0], base, rover)
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    solved = vd.solve_rtk_fixed(simulated_sessions.scheduled_fixed_config(vd, rows, session[3], model, 15.0,
                                                                          apply_troposphere=True))
    assert solved.reference_changes
    starts = [c[0] for c in solved.reference_changes] + [len(rows)]
    for (at, _, piece), end in zip(solved.reference_changes, starts[1:]):
        satellite = re.match(r"[A-Z]\d+", piece).group()
        aside = sum(1 for epoch, sat in solved.phase_outliers if sat == satellite and at <= epoch < end)
        assert aside < (end - at) / 2, f"{piece}: phase set aside at {aside} of the {end - at} epochs it serves"
    if solved.integer_status == vd.IntegerStatus.FIXED:
        assert off_m(session, solved.fixed_baseline_m) <= 0.2
