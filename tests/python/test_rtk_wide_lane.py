"""Dual-frequency RTK arcs from Python: the input classes, wide-lane fixing
with its cycle-slip policies and geometry quality, the ionosphere-free setup
and its static solve, and the refusals with their detail dictionaries. The
arcs are exact GPS L1/L2 observations without ionosphere over
sp3/grg21553.sp3 nodes 12 to 23 (19:00 to 19:55 GPST, 300 s apart), seen
from SLAC's approximate position and a rover 2.7 km away."""

import math

import pytest

import rtk_synthetic as syn
from helpers import unscaled_ambiguities

C = 299792458.0
F1, F2 = 1575.42e6, 1227.6e6
L1, L2 = C / F1, C / F2
SATS = ("G06", "G13", "G14", "G17", "G19", "G24", "G28")
JD_DAY = 2459332.5  # 2021-04-28 00:00


def ambiguities(sat, rover):
    """(N1, N2) of a receiver's track; wide lanes differ per satellite."""
    prn = int(sat[1:])
    n1 = 1000 + 37 * prn if rover else -200 + 11 * prn
    return n1, n1 - (3 + prn % 5 if rover else 2)


@pytest.fixture(scope="module")
def nodes(fixtures_dir):
    return syn.sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")[12:24]


def observation(vd, sat, pos, rover, l1_jump=0, p1_bias=0.0, lli1=None, f1=F1):
    rho = math.dist(pos, syn.ROVER if rover else syn.BASE)
    n1, n2 = ambiguities(sat, rover)
    return vd.RtkDualFrequencyObservation(sat, rho + p1_bias, rho, rho / L1 + n1 + l1_jump, rho / L2 + n2,
                                          f1, F2, lli1=lli1)


def arc(vd, nodes, sats=SATS, slip=None, p1_bias=None, skip=(), first=0, troposphere_removed=True, **kwargs):
    """Exact epochs; `slip` is (satellite, epoch, L1 cycles) on the rover,
    flagged by lli1 1 at that epoch; `p1_bias` (satellite, metres) on the
    rover; `skip` holds (satellite, epoch) pairs whose observation is left
    out; `first` is the number of the first epoch, which sets the times."""
    out = []
    for i, node in enumerate(nodes, first):
        obs = []
        for s in sats:
            if (s, i) in skip:
                continue
            jump = slip[2] if slip and slip[0] == s and i >= slip[1] else 0
            lli = 1 if slip and slip[0] == s and i == slip[1] else None
            bias = p1_bias[1] if p1_bias and p1_bias[0] == s else 0.0
            obs.append(vd.RtkDualFrequencySatelliteObservation(
                s, observation(vd, s, node[s], False), observation(vd, s, node[s], True, jump, bias, lli)))
        out.append(vd.RtkDualFrequencyArcEpoch(JD_DAY, (19 * 3600 + 300 * i) / 86400.0, obs,
                                               {s: node[s] for s in sats}, gap_time_s=300.0 * i,
                                               troposphere_removed=troposphere_removed, **kwargs))
    return out


def wl_config(vd, tolerance=0.25, min_epochs=1, **kwargs):
    return vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(min_epochs, tolerance), **kwargs)


def true_wide_lane(sat, reference):
    def wl(s, rover):
        n1, n2 = ambiguities(s, rover)
        return n1 - n2
    return (wl(sat, True) - wl(sat, False)) - (wl(reference, True) - wl(reference, False))


def refusal(vd, solve, *args):
    with pytest.raises(vd.SolveError) as info:
        solve(*args)
    assert str(info.value) == info.value.detail["message"]
    return info.value.detail


# ---------------------------------------------------------------- inputs


def test_dual_input_classes(vd):
    o = vd.RtkDualFrequencyObservation('G"5\\', 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
    assert (o.ambiguity_id, o.p1_m, o.p2_m, o.phi1_cycles, o.phi2_cycles, o.f1_hz, o.f2_hz) == \
        ('G"5\\', 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
    assert (o.lli1, o.lli2) == (None, None)
    assert repr(o) == 'RtkDualFrequencyObservation(ambiguity_id="G\\"5\\\\")'
    nan = vd.RtkDualFrequencyObservation("G05", math.nan, 2.0, 3.0, 4.0, 5.0, 5.0, lli1=1, lli2=-2)
    assert math.isnan(nan.p1_m) and (nan.lli1, nan.lli2) == (1, -2)
    s = vd.RtkDualFrequencySatelliteObservation("G05", o, nan)
    assert s.satellite_id == "G05" and s.base.ambiguity_id == 'G"5\\' and s.rover.lli1 == 1
    assert s.base is not s.base
    assert repr(s) == 'RtkDualFrequencySatelliteObservation(satellite_id="G05")'
    e = vd.RtkDualFrequencyArcEpoch(2459332.5, 0.25, [s, s], {"G05": (1.0, 2.0, 3.0)}, "k1", 30.0,
                                    velocity_mps=[1.0, 2.0, 3.0], prediction_time_s=7.0,
                                    gap_epoch=vd.ExactEpoch.from_j2000_seconds(5.0),
                                    prediction_epoch=vd.ExactEpoch.from_j2000_seconds(6.0))
    assert (e.jd_whole, e.jd_fraction, e.epoch_sort_key, e.gap_time_s, e.observation_count) == \
        (2459332.5, 0.25, "k1", 30.0, 2)
    assert (e.velocity_mps, e.prediction_time_s) == ([1.0, 2.0, 3.0], 7.0)
    assert e.gap_epoch == vd.ExactEpoch.from_j2000_seconds(5.0)
    assert e.prediction_epoch == vd.ExactEpoch.from_j2000_seconds(6.0)
    assert repr(e) == "RtkDualFrequencyArcEpoch(observations=2)"
    bare = vd.RtkDualFrequencyArcEpoch(0.0, 0.0, [], {})
    assert (bare.epoch_sort_key, bare.gap_time_s, bare.gap_epoch, bare.velocity_mps, bare.prediction_time_s,
            bare.prediction_epoch) == (None,) * 6
    for obj, name in ((o, "p1_m"), (s, "base"), (e, "jd_whole")):
        with pytest.raises(AttributeError):
            setattr(obj, name, 1.0)


def test_configuration_classes(vd):
    o = vd.RtkWideLaneOptions(0, -1.0)
    assert (o.min_epochs, o.tolerance_cycles, o.skip_short_fragments) == (0, -1.0, False)
    assert repr(o) == "RtkWideLaneOptions(min_epochs=0, tolerance_cycles=-1.000, skip_short_fragments=false)"
    c = vd.RtkDualCycleSlipConfig("split_arc")
    assert (c.policy, c.gf_threshold_m, c.mw_threshold_cycles, c.min_arc_gap_s) == ("split_arc", 0.05, 4.0, 300.0)
    assert repr(c) == 'RtkDualCycleSlipConfig(policy="split_arc")'
    w = vd.RtkWideLaneArcConfig((1.2344, -2.5, 3), vd.RtkWideLaneOptions(3, 0.25, True), cycle_slip=c)
    assert w.base == [1.2344, -2.5, 3.0] and w.options.min_epochs == 3 and w.options.skip_short_fragments
    assert w.cycle_slip.policy == "split_arc" and w.cycle_slip is not w.cycle_slip
    assert repr(w) == "RtkWideLaneArcConfig(base=[1.234, -2.500, 3.000])"
    assert vd.RtkWideLaneArcConfig(syn.BASE, o).cycle_slip is None
    i = vd.RtkIonosphereFreeArcConfig((1.0, 2.0, 3.0))
    assert (i.initial_baseline_m, i.apply_troposphere, i.combination) == ([0.0, 0.0, 0.0], False, "ionosphere_free")
    assert vd.RtkIonosphereFreeArcConfig(syn.BASE, combination="narrow_lane").combination == "narrow_lane"
    assert repr(i) == "RtkIonosphereFreeArcConfig(base=[1.000, 2.000, 3.000], apply_troposphere=false)"
    assert vd.RtkIonosphereFreeArcConfig(syn.BASE, apply_troposphere=True).apply_troposphere
    for cls in (vd.RtkWideLaneArcSolution, vd.RtkIonosphereFreeArcSolution):
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()


@pytest.mark.parametrize("make, error, text", [
    (lambda vd: vd.RtkDualCycleSlipConfig("bogus", gf_threshold_m=None), TypeError, "gf_threshold_m"),
    (lambda vd: vd.RtkDualCycleSlipConfig("Split_arc"), ValueError,
     'unknown cycle-slip policy "Split_arc"; expected "error", "drop_satellite", or "split_arc"'),
    (lambda vd: vd.RtkWideLaneOptions(-1, 0.25), OverflowError, ""),
    (lambda vd: vd.RtkWideLaneOptions(1, None), TypeError, "tolerance_cycles"),
    (lambda vd: vd.RtkIonosphereFreeArcConfig(syn.BASE, initial_baseline_m=None), TypeError, "initial_baseline_m"),
    (lambda vd: vd.RtkIonosphereFreeArcConfig(syn.BASE, combination="narrow"), ValueError,
     'unknown dual-frequency combination "narrow"; expected "ionosphere_free" or "narrow_lane"'),
    (lambda vd: vd.RtkIonosphereFreeArcConfig(syn.BASE, combination=None), TypeError, "combination"),
    (lambda vd: vd.RtkWideLaneArcConfig((1.0, 2.0), vd.RtkWideLaneOptions(1, 0.25)), TypeError,
     "argument 'base': expected a sequence of length 3 (got 2)"),
    (lambda vd: vd.RtkWideLaneArcConfig(syn.BASE, None), TypeError, "options"),
    (lambda vd: vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(1, 0.25), cycle_slip="error"), TypeError,
     "cycle_slip"),
    (lambda vd: vd.RtkDualFrequencyArcEpoch(0.0, 0.0, vd.RtkDualFrequencySatelliteObservation(
        "G05", *[vd.RtkDualFrequencyObservation("G05", 1, 2, 3, 4, 5, 6)] * 2), {}), TypeError, "observations"),
    (lambda vd: vd.RtkDualFrequencyArcEpoch(0.0, 0.0, "G05", {}), TypeError, "observations"),
    (lambda vd: vd.RtkDualFrequencyArcEpoch(0.0, 0.0, [], {}, rover_satellite_positions_m=None), TypeError,
     "rover_satellite_positions_m"),
])
def test_input_refusals(vd, make, error, text):
    with pytest.raises(error) as info:
        make(vd)
    assert text in str(info.value)


# ---------------------------------------------------------------- wide lane


@pytest.fixture(scope="module")
def fixed(vd, nodes):
    return vd.fix_wide_lane_rtk_arc(arc(vd, nodes), wl_config(vd))


def test_wide_lane_recovers_every_integer(vd, fixed):
    ref = fixed.references["G"]
    assert fixed.references == {"G": ref}
    assert fixed.wide_lane_cycles == {s: true_wide_lane(s, ref) for s in SATS if s != ref}
    assert len(set(fixed.wide_lane_cycles.values())) > 1
    q = fixed.geometry_quality
    assert (q.rank, q.redundancy, q.condition_number, q.tier) == (6, 66, 1.0, vd.ObservabilityTier.NOMINAL)
    assert q.gdop == pytest.approx(math.sqrt(0.5), abs=1e-15)
    assert (fixed.dropped_sats, fixed.split_cycle_slip_arcs) == ([], [])
    assert [e.observation_count for e in fixed.epochs] == [7] * 12
    assert repr(fixed) == "RtkWideLaneArcSolution(references=1, wide_lane_cycles=6)"


def test_wide_lane_reference_choice_and_fragments(vd, nodes):
    chosen = vd.fix_wide_lane_rtk_arc(arc(vd, nodes), wl_config(vd, reference_per_system={"G": "G06"},
                                                                    reference_satellite="G13"))
    assert chosen.references == {"G": "G06"}
    assert chosen.wide_lane_cycles == {s: true_wide_lane(s, "G06") for s in SATS if s != "G06"}
    short = arc(vd, nodes[:3], sats=("G06", "G13")) + arc(vd, nodes[3:], sats=("G06", "G14"), first=3)
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, short, wl_config(vd, min_epochs=5, reference_satellite="G06"))
    assert d["cause"] == {"family": "WideLaneError", "kind": "too_few_wide_lane_epochs", "ambiguity_id": "G13",
                          "count": 3, "minimum": 5}
    kept = vd.fix_wide_lane_rtk_arc(short, vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(5, 0.25, True),
                                                                    reference_satellite="G06"))
    assert list(kept.wide_lane_cycles) == ["G14"]
    # A satellite without a rover position takes no part.
    eps = arc(vd, nodes, rover_satellite_positions_m={s: nodes[0][s] for s in SATS if s != "G28"})
    assert "G28" not in vd.fix_wide_lane_rtk_arc(eps, wl_config(vd)).wide_lane_cycles


def test_two_spellings_of_one_satellite_are_paired(vd, nodes):
    """G06 written "G6" from the seventh epoch on, in its rows and its
    position, and as the reference, is the satellite of the first six."""
    plain = arc(vd, nodes)
    respelled = plain[:6] + [vd.RtkDualFrequencyArcEpoch(
        JD_DAY, (19 * 3600 + 300 * i) / 86400.0,
        [vd.RtkDualFrequencySatelliteObservation("G6" if s == "G06" else s, observation(vd, s, nodes[i][s], False),
                                                 observation(vd, s, nodes[i][s], True)) for s in SATS],
        {("G6" if s == "G06" else s): nodes[i][s] for s in SATS}, gap_time_s=300.0 * i, troposphere_removed=True)
        for i in range(6, len(nodes))]
    paired = vd.fix_wide_lane_rtk_arc(respelled, wl_config(vd, reference_satellite="G6"))
    expected = vd.fix_wide_lane_rtk_arc(plain, wl_config(vd, reference_satellite="G06"))
    assert paired.references == expected.references == {"G": "G06"}
    assert paired.wide_lane_cycles == expected.wide_lane_cycles
    assert [e.observation_count for e in paired.epochs] == [7] * 12


def test_cycle_slip_policies(vd, nodes):
    slipped = arc(vd, nodes, slip=("G14", 6, 7))
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, slipped, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("error")))
    assert d["kind"] == "cycle_slip_prep"
    assert d["cause"] == {"family": "CycleSlipPrepError", "kind": "cycle_slip_detected", "receiver": "rover",
                          "satellite_id": "G14", "epoch_index": 6,
                          "reasons": ["lli", "geometry_free", "melbourne_wubbena"]}
    assert d["message"] == ('RTK wide-lane cycle-slip prep failed: CycleSlipDetected { receiver: Rover, '
                            'satellite_id: "G14", epoch_index: 6, reasons: [Lli, GeometryFree, MelbourneWubbena] }')

    split = vd.fix_wide_lane_rtk_arc(slipped, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    ref = split.references["G"]
    first, second = f"G14@rover#1|ref={ref}", f"G14@rover#2|ref={ref}"
    assert split.wide_lane_cycles[second] == split.wide_lane_cycles[first] + 7
    assert split.wide_lane_cycles[first] == true_wide_lane("G14", ref)
    assert [(a.ambiguity_id, a.start_epoch_index, a.end_epoch_index, a.n_epochs) for a in split.split_cycle_slip_arcs] \
        == [("G14@rover#1", 0, 5, 6), ("G14@rover#2", 6, 11, 6)]
    assert split.geometry_quality.rank == 7

    dropped = vd.fix_wide_lane_rtk_arc(slipped, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    assert dropped.dropped_sats == ["G14"] and "G14" not in dropped.wide_lane_cycles
    assert [e.observation_count for e in dropped.epochs] == [6] * 12

    # Without a slip the prepared epochs keep every satellite; 300-s steps are no gap.
    clean = vd.fix_wide_lane_rtk_arc(arc(vd, nodes), wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("error")))
    assert clean.wide_lane_cycles == vd.fix_wide_lane_rtk_arc(arc(vd, nodes), wl_config(vd)).wide_lane_cycles


# The tracks of each satellite either side of the gap, as window numbers.
BOTH = dict.fromkeys(SATS, [1, 2])


@pytest.mark.parametrize("slip, tracks", [(None, BOTH), (("G14", 2, 7), BOTH | {"G14": [2]})],
                         ids=["gap", "slip_before_the_gap"])
def test_a_gap_starts_new_ambiguities_under_drop_satellite(vd, nodes, slip, tracks):
    """Two windows 25 min apart (the gap rule is 300 s): every satellite
    spans the gap and continues as a new ambiguity on both receivers, its
    wide lane fixed on each side; a slip within a window drops the
    satellite from that window only."""
    eps = arc(vd, nodes[:6], slip=slip) + arc(vd, nodes[6:], first=10)
    wide = vd.fix_wide_lane_rtk_arc(eps, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("drop_satellite")))
    assert wide.dropped_sats == (["G14"] if slip else [])
    assert [e.observation_count for e in wide.epochs] == [sum(k in t for t in tracks.values()) for k in (1, 2)
                                                           for _ in range(6)]
    assert sorted((a.satellite_id, a.receiver, a.start_epoch_index, a.end_epoch_index)
                  for a in wide.split_cycle_slip_arcs) == sorted(
        (s, r, 6 * k - 6, 6 * k - 1) for s, ks in tracks.items() for k in ks for r in ("base", "rover"))
    ref = wide.references["G"]
    pieces = {}
    for key, cycles in wide.wide_lane_cycles.items():
        assert cycles == true_wide_lane(key[:3], ref)
        pieces.setdefault(key[:3], []).append(2 if "#2" in key.split("|")[0] else 1)
    assert {s: sorted(ks) for s, ks in pieces.items()} == {s: ks for s, ks in tracks.items() if s != ref}


# Whole L1 cycles on G14's rover phase; the mean over the whole arc stays on
# an integer either way, so only its scatter can keep the others from fixing.
JUMP = 2_200_000


@pytest.mark.parametrize("gap", [True, False], ids=["back_after_a_gap", "jump_in_place"])
def test_one_wild_ambiguity_leaves_the_others_fixed(vd, nodes, gap):
    """No slip preparation: a satellite back after an epoch away on a phase
    millions of cycles off is a new ambiguity, both its pieces fixed; the
    same jump unannounced leaves its own mean unsure and no other."""
    ref = "G19"
    eps = arc(vd, nodes, slip=("G14", 7, JUMP), skip={("G14", 6)}) if gap else arc(vd, nodes, slip=("G14", 6, JUMP))
    wide = vd.fix_wide_lane_rtk_arc(eps, wl_config(vd, reference_satellite=ref))
    expected = {s: true_wide_lane(s, ref) for s in SATS if s not in (ref, "G14")}
    if gap:
        expected |= {"G14": true_wide_lane("G14", ref), f"G14~ra1|ref={ref}": true_wide_lane("G14", ref) + JUMP}
    assert wide.wide_lane_cycles == expected
    # The prepared epochs carry the new ids on to the ionosphere-free arc.
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert set(free.wavelengths_m) == set(expected)


@pytest.mark.parametrize("slip, field, reason", [
    (dict(gf_threshold_m=0.0), "rtk cycle slip gf_threshold_m", "not positive"),
    (dict(mw_threshold_cycles=math.nan), "rtk cycle slip mw_threshold_cycles", "not finite"),
    (dict(min_arc_gap_s=-1.0), "rtk cycle slip min_arc_gap_s", "not positive"),
])
def test_thresholds_refused_before_any_epoch(vd, slip, field, reason):
    bad = vd.RtkDualFrequencyObservation("G05", math.nan, math.nan, 0.0, 0.0, F1, F2)
    eps = [vd.RtkDualFrequencyArcEpoch(0.0, 0.0, [vd.RtkDualFrequencySatelliteObservation("G05", bad, bad)], {})]
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, eps, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("error", **slip)))
    assert d["cause"] == {"family": "CycleSlipPrepError", "kind": "invalid_input", "field": field, "reason": reason}


def edited(vd, nodes, at, edit):
    """The exact arc over the first five nodes with epoch `at` rebuilt from
    its observations and positions passed through `edit`."""
    eps, node = arc(vd, nodes[:5]), nodes[at]
    obs = [vd.RtkDualFrequencySatelliteObservation(s, observation(vd, s, node[s], False),
                                                   observation(vd, s, node[s], True)) for s in SATS]
    obs, positions = edit(vd, obs, {s: node[s] for s in SATS})
    eps[at] = vd.RtkDualFrequencyArcEpoch(JD_DAY, (19 * 3600 + 300 * at) / 86400.0, obs, positions,
                                          gap_time_s=300.0 * at, troposphere_removed=True)
    return eps


def with_codes(vd, obs, sat, side, **codes):
    """`obs` with the codes of one receiver of `sat` replaced."""
    def remade(o):
        args = dict(p1_m=o.p1_m, p2_m=o.p2_m, phi1_cycles=o.phi1_cycles, phi2_cycles=o.phi2_cycles, f1_hz=o.f1_hz,
                    f2_hz=o.f2_hz)
        return vd.RtkDualFrequencyObservation(o.ambiguity_id, **{**args, **codes})
    return [vd.RtkDualFrequencySatelliteObservation(
        o.satellite_id, remade(o.base) if side == "base" else o.base, remade(o.rover) if side == "rover" else o.rover)
        if o.satellite_id == sat else o for o in obs]


@pytest.mark.parametrize("make, message, fields", [
    (lambda vd, n: edited(vd, n, 1, lambda vd, o, p: (with_codes(vd, o, "G13", "base", p2_m=0.0), p)),
     "impossible RTK input at epoch 1, satellite G13, base.p2_m: not positive",
     {"epoch_index": 1, "satellite_id": "G13", "field": "base.p2_m", "reason": "not positive"}),
    (lambda vd, n: edited(vd, n, 3, lambda vd, o, p: (with_codes(vd, o, "G24", "rover", p1_m=-2.2e7), p)),
     "impossible RTK input at epoch 3, satellite G24, rover.p1_m: not positive",
     {"epoch_index": 3, "satellite_id": "G24", "field": "rover.p1_m", "reason": "not positive"}),
    (lambda vd, n: edited(vd, n, 2, lambda vd, o, p: (with_codes(vd, o, "G19", "base", p1_m=999999999.999), p)),
     "impossible RTK input at epoch 2, satellite G19, base.p1_m: beyond any satellite",
     {"epoch_index": 2, "satellite_id": "G19", "field": "base.p1_m", "reason": "beyond any satellite"}),
    (lambda vd, n: edited(vd, n, 2, lambda vd, o, p: (o + o[:1], p)),
     "impossible RTK input at epoch 2, satellite G06, observations: repeated",
     {"epoch_index": 2, "satellite_id": "G06", "field": "observations", "reason": "repeated"}),
    (lambda vd, n: edited(vd, n, 4, lambda vd, o, p: (o, {**p, "G14": (0.0, 0.0, 0.0)})),
     "impossible RTK input at epoch 4, satellite G14, satellite_positions_m: too close to the Earth",
     {"epoch_index": 4, "satellite_id": "G14", "field": "satellite_positions_m", "reason": "too close to the Earth"}),
    (lambda vd, n: arc(vd, n[:2]) + arc(vd, n[1:3], first=1),
     "impossible RTK input at epoch 2, gap_time_s: not after the previous epoch",
     {"epoch_index": 2, "field": "gap_time_s", "reason": "not after the previous epoch"}),
    (lambda vd, n: arc(vd, n[2:4], first=2) + arc(vd, n[:2]),
     "impossible RTK input at epoch 2, gap_time_s: not after the previous epoch",
     {"epoch_index": 2, "field": "gap_time_s", "reason": "not after the previous epoch"}),
], ids=["zero code", "negative code", "code of no range", "satellite twice", "satellite at the centre",
        "epoch repeated",
        "epochs out of order"])
@pytest.mark.parametrize("stage", ["wide_lane", "ionosphere_free"])
def test_impossible_dual_arcs_are_refused(vd, nodes, fixed, make, message, fields, stage):
    if stage == "wide_lane":
        d = refusal(vd, vd.fix_wide_lane_rtk_arc, make(vd, nodes), wl_config(vd))
        family = "RtkWideLaneArcError"
    else:
        d = refusal(vd, vd.prepare_ionosphere_free_rtk_arc, make(vd, nodes), fixed.wide_lane_cycles,
                    vd.RtkIonosphereFreeArcConfig(syn.BASE))
        family = "RtkIonosphereFreeArcError"
    expected = {"family": family, "message": message, "kind": "impossible_input", **fields}
    assert d == expected and list(d) == list(expected)


@pytest.mark.parametrize("base", [(1.0e30, 0.0, 0.0), (0.0, 0.0, 2.0e7)])
def test_dual_bases_off_the_earth_are_refused(vd, nodes, fixed, base):
    out_of_range = {"family": "DoubleDifferenceError", "kind": "invalid_input", "field": "rtk base position_m",
                    "reason": "out of range"}
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes[:2]),
                vd.RtkWideLaneArcConfig(base, vd.RtkWideLaneOptions(1, 0.25)))
    assert (d["kind"], d["cause"]) == ("reference", out_of_range)
    d = refusal(vd, vd.prepare_ionosphere_free_rtk_arc, arc(vd, nodes[:2]), fixed.wide_lane_cycles,
                vd.RtkIonosphereFreeArcConfig(base))
    assert (d["kind"], d["cause"]) == ("reference", out_of_range)


@pytest.mark.parametrize("options, field, reason", [
    ((0, 0.25), "rtk wide lane min_epochs", "not positive"),
    ((1, 0.0), "rtk wide lane tolerance_cycles", "not positive"),
    ((1, -1.0), "rtk wide lane tolerance_cycles", "not positive"),
    ((1, math.nan), "rtk wide lane tolerance_cycles", "not finite"),
])
def test_wide_lane_option_refusals(vd, nodes, options, field, reason):
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes[:2]),
                vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(*options)))
    assert (d["family"], d["kind"]) == ("RtkWideLaneArcError", "wide_lane")
    assert d["cause"] == {"family": "WideLaneError", "kind": "invalid_input", "field": field, "reason": reason}


def test_wide_lane_refusals(vd, nodes):
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, [], wl_config(vd))
    assert d == {"family": "RtkWideLaneArcError", "message": "RTK wide-lane arc requires at least one epoch",
                 "kind": "empty_epochs"}

    # 0.46 m on one rover P1 moves its wide-lane mean by -0.2999 cycles.
    ref = "G19"
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes, p1_bias=("G24", 0.46)),
                wl_config(vd, reference_satellite=ref))
    cause = d["cause"]
    assert (cause["kind"], cause["ambiguity_id"], cause["fixed_cycles"]) == \
        ("wide_lane_not_integer", "G24", true_wide_lane("G24", ref))
    assert cause["mean_cycles"] - true_wide_lane("G24", ref) == pytest.approx(-0.2999, abs=1e-4)
    assert cause["mean_cycles_bits"] == f'{__import__("struct").unpack("<Q", __import__("struct").pack("<d", cause["mean_cycles"]))[0]:016x}'
    assert list(cause) == ["family", "kind", "ambiguity_id", "mean_cycles", "mean_cycles_bits", "fixed_cycles"]
    # The mean in the debug form: the shortest decimal that reads back to it.
    assert d["message"] == ('RTK wide-lane fixing failed: WideLaneNotInteger { ambiguity_id: "G24", '
                            f'mean_cycles: {cause["mean_cycles"]!r}, fixed_cycles: {cause["fixed_cycles"]} }}')

    # A mean beyond the signed 64-bit range is refused, not rounded (a phase
    # that far off: a code that far is refused before as beyond any satellite).
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes[:2], slip=("G24", 0, 1e20)),
                wl_config(vd, reference_satellite=ref))
    assert d["cause"] == {"family": "WideLaneError", "kind": "invalid_input",
                          "field": "rtk wide lane double difference cycles", "reason": "out of range"}

    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes[:3], skip={(ref, 2)}),
                wl_config(vd, reference_satellite=ref))
    assert d["kind"] == "reference"
    assert d["cause"] == {"family": "DoubleDifferenceError", "kind": "reference_satellite_missing", "satellite_id": ref}

    close = [vd.RtkDualFrequencyArcEpoch(
        JD_DAY, 0.5, [vd.RtkDualFrequencySatelliteObservation(s, observation(vd, s, nodes[0][s], False),
                                                              observation(vd, s, nodes[0][s], True,
                                                                          f1=F2 + 0.5 if s == "G24" else F1))
                      for s in SATS], {s: nodes[0][s] for s in SATS})]
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, close, wl_config(vd, reference_satellite=ref))
    assert d["cause"]["kind"] == "wide_lane_failed" and d["cause"]["satellite_id"] == "G24"
    assert d["cause"]["cause"] == {"family": "CarrierPhaseError", "message": "equal carrier frequencies",
                                   "kind": "equal_frequencies"}
    d = refusal(vd, vd.fix_wide_lane_rtk_arc, close, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("error")))
    assert d["cause"] == {"family": "CycleSlipPrepError", "kind": "invalid_input",
                          "field": "rtk cycle slip frequencies_hz", "reason": "degenerate frequencies"}

    d = refusal(vd, vd.fix_wide_lane_rtk_arc, arc(vd, nodes[:2]), wl_config(vd, reference_satellite="E01"))
    assert d["kind"] == "reference" and d["cause"]["family"] == "DoubleDifferenceError"
    assert d["message"] == 'RTK wide-lane reference failed: ReferenceSatelliteMissing("E01")'

    with pytest.raises(TypeError, match="epochs"):
        vd.fix_wide_lane_rtk_arc(arc(vd, nodes[:1])[0], wl_config(vd))
    with pytest.raises(TypeError, match="config"):
        vd.fix_wide_lane_rtk_arc(arc(vd, nodes[:1]), None)


# ---------------------------------------------------------------- ionosphere free


def test_ionosphere_free_setup_and_static_fix(vd, nodes, fixed):
    eps = fixed.epochs
    s = vd.prepare_ionosphere_free_rtk_arc(eps, fixed.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert s.references == fixed.references and len(s.epochs) == 12
    assert repr(s) == "RtkIonosphereFreeArcSolution(references=1, epochs=12, observations_left_out=0)"
    assert set(s.wavelengths_m) == set(s.offsets_m) == set(fixed.wide_lane_cycles)
    for k, n in fixed.wide_lane_cycles.items():
        assert s.wavelengths_m[k] == pytest.approx(0.10695, abs=5e-6)
        assert s.offsets_m[k] == pytest.approx(0.37748 * n, abs=5e-5 * max(1, abs(n)))
    assert all(e.base_count == e.rover_count == 7 for e in s.epochs)
    cfg = vd.RtkArcConfig(syn.BASE, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), s.wavelengths_m, s.offsets_m,
                          1.0e4, 30.0)
    solved = vd.solve_static_rtk_arc(s.epochs, vd.RtkStaticArcConfig(cfg))
    assert solved.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert math.dist(solved.fixed_solution.fixed_baseline_m, syn.BASELINE) < 1e-4

    # The troposphere at both ends of a short baseline nearly cancels.
    wet = vd.prepare_ionosphere_free_rtk_arc(eps, fixed.wide_lane_cycles,
                                             vd.RtkIonosphereFreeArcConfig(syn.BASE, syn.BASELINE, apply_troposphere=True))
    assert wet.wavelengths_m == s.wavelengths_m
    assert all(w.base_count == 7 for w in wet.epochs)

    # Split ids of the reference's constellation survive into the ionosphere-free arc.
    slipped = arc(vd, nodes, slip=("G14", 6, 7))
    split = vd.fix_wide_lane_rtk_arc(slipped, wl_config(vd, cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    sp = vd.prepare_ionosphere_free_rtk_arc(split.epochs, split.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert {k for k in sp.wavelengths_m if k.startswith("G14")} == {"G14@rover#1|ref=G19", "G14@rover#2|ref=G19"}
    solved = vd.solve_static_rtk_arc(sp.epochs, vd.RtkStaticArcConfig(
        vd.RtkArcConfig(syn.BASE, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), sp.wavelengths_m, sp.offsets_m,
                        1.0e4, 30.0)))
    assert math.dist(solved.fixed_solution.fixed_baseline_m, syn.BASELINE) < 1e-4


# With no baseline given, the rover's troposphere is taken where the arc's
# codes place it; where they place it nowhere (three satellites), no epoch
# says the troposphere was taken off, as every one did when the rover's was
# taken at the base and cancelled the base's.
@pytest.mark.parametrize("sats, baseline, removed", [
    (SATS, (0.0, 0.0, 0.0), True),
    (("G06", "G19", "G24"), (0.0, 0.0, 0.0), False),
    (("G06", "G19", "G24"), syn.BASELINE, True),
])
def test_troposphere_removed_says_whether_the_rover_was_placed(vd, nodes, sats, baseline, removed):
    wide = vd.fix_wide_lane_rtk_arc(arc(vd, nodes, sats=sats, troposphere_removed=False), wl_config(vd))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(syn.BASE, baseline, apply_troposphere=True))
    assert [e.troposphere_removed for e in free.epochs] == [removed] * 12


# Tables formed against G06 serve only while G06 is the reference. The
# solvers looked them up for their own choice (G19, or the caller's) and
# refused: "missing RTK wavelength for ambiguity G06". Now an automatic
# choice takes G06 where every epoch holds it; where a 30 degree mask sets
# it aside at the first epoch, the tables are formed anew against the
# solvers' reference and fix the exact arc exactly. A reference in two
# pieces (G19 slips) cannot carry them: the automatic choice gives way to
# G17, and the caller's is refused, naming the reference the tables need.
@pytest.mark.parametrize("mask, slip, named, reference", [
    (None, None, None, "G06"),
    (30.0, None, None, "G19"),
    (30.0, None, "G24", "G24"),
    (30.0, ("G19", 6, 7), None, "G17"),
    (30.0, ("G19", 6, 7), "G19", None),
])
def test_tables_formed_against_another_reference(vd, nodes, mask, slip, named, reference):
    wide = vd.fix_wide_lane_rtk_arc(arc(vd, nodes, slip=slip), wl_config(
        vd, reference_satellite="G06", cycle_slip=vd.RtkDualCycleSlipConfig("split_arc")))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(syn.BASE, reference_satellite="G06"))
    cfg = vd.RtkArcConfig(syn.BASE, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), free.wavelengths_m,
                          free.offsets_m, 1.0e4, 30.0, reference_satellite=named,
                          preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=mask))
    if reference is None:
        d = refusal(vd, vd.solve_rtk_arc, free.epochs, cfg)
        assert d["cause"] == {"family": "DoubleDifferenceError", "kind": "reference_satellite_missing",
                              "satellite_id": "G06"}
        assert refusal(vd, vd.solve_static_rtk_arc, free.epochs, vd.RtkStaticArcConfig(cfg))["cause"] == \
            {k: d[k] for k in ("family", "message", "kind", "cause")}
        return
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    assert static.references == {"G": reference}
    assert static.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert math.dist(static.fixed_solution.fixed_baseline_m, syn.BASELINE) < 1e-4
    solved = vd.solve_rtk_arc(free.epochs, cfg)
    assert solved.references == {"G": reference} and solved.epochs[-1].integer_fixed
    assert max(math.dist(e.reported_baseline_m, syn.BASELINE) for e in solved.epochs if e.integer_fixed) < 1e-4


# G14 leaves at epochs 3 and 6 and comes back the second time 5 cycles on:
# its pieces run 3, 2 and 5 epochs, and the two-epoch piece is too short for
# a wide lane. Left out, it makes the last piece G14's first return in the
# arc, and the solvers' own count of returns must not rename that piece after
# the one left out (no wavelength) nor after the first (a wide lane 5 cycles
# off). A reference slipping at the last epoch leaves that epoch with nothing
# fixed against it.
@pytest.mark.parametrize("policy, skip, slip, min_epochs, counts, left_out", [
    (None, {("G14", 3), ("G14", 6)}, ("G14", 7, 5), 3, [7, 7, 7, 6, 6, 6, 6, 7, 7, 7, 7, 7], 2),
    ("split_arc", {("G14", 3), ("G14", 6)}, ("G14", 7, 5), 3, [7, 7, 7, 6, 6, 6, 6, 7, 7, 7, 7, 7], 2),
    ("split_arc", (), ("G19", 11, 7), 2, [7] * 11, 7),
], ids=["piece", "split_piece", "reference_piece"])
def test_pieces_without_a_wide_lane_are_left_out_and_the_rest_solves(vd, nodes, policy, skip, slip, min_epochs,
                                                                     counts, left_out):
    eps = arc(vd, nodes, skip=skip, slip=slip)
    cycle_slip = vd.RtkDualCycleSlipConfig(policy) if policy else None
    wide = vd.fix_wide_lane_rtk_arc(eps, vd.RtkWideLaneArcConfig(
        syn.BASE, vd.RtkWideLaneOptions(min_epochs, 0.25, True), reference_satellite="G19", cycle_slip=cycle_slip))
    free = vd.prepare_ionosphere_free_rtk_arc(wide.epochs, wide.wide_lane_cycles,
                                              vd.RtkIonosphereFreeArcConfig(syn.BASE, reference_satellite="G19"))
    assert [e.base_count for e in free.epochs] == [e.rover_count for e in free.epochs] == counts
    assert free.observations_left_out == left_out
    cfg = vd.RtkArcConfig(syn.BASE, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), free.wavelengths_m,
                          free.offsets_m, 1.0e4, 30.0)
    static = vd.solve_static_rtk_arc(free.epochs, vd.RtkStaticArcConfig(cfg))
    assert static.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert math.dist(static.fixed_solution.fixed_baseline_m, syn.BASELINE) < 1e-4
    solved = vd.solve_rtk_arc(free.epochs, cfg).epochs
    assert unscaled_ambiguities(solved, free) == []
    assert solved[-1].integer_fixed and math.dist(solved[-1].reported_baseline_m, syn.BASELINE) < 1e-3


def test_ionosphere_free_refusals(vd, nodes, fixed):
    eps, cycles = fixed.epochs, fixed.wide_lane_cycles
    prepare = vd.prepare_ionosphere_free_rtk_arc
    d = refusal(vd, prepare, [], cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert d == {"family": "RtkIonosphereFreeArcError", "message": "RTK ionosphere-free arc requires at least one epoch",
                 "kind": "empty_epochs"}
    d = refusal(vd, prepare, eps, {}, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert d["message"] == "RTK ionosphere-free setup failed: NoEpochs"
    assert d["cause"] == {"family": "IonosphereFreeBaselineError", "kind": "no_epochs"}
    d = refusal(vd, prepare, eps, cycles, vd.RtkIonosphereFreeArcConfig((0.0, 0.0, 0.0)))
    assert d["kind"] == "reference" and d["cause"]["family"] == "DoubleDifferenceError"
    # The reference's f1 1e-5 Hz off the other satellites'.
    ref = fixed.references["G"]
    off = [vd.RtkDualFrequencyArcEpoch(JD_DAY, 0.5, [vd.RtkDualFrequencySatelliteObservation(
        s, observation(vd, s, nodes[0][s], False, f1=F1 + 1e-5 if s == ref else F1),
        observation(vd, s, nodes[0][s], True)) for s in SATS], {s: nodes[0][s] for s in SATS})]
    d = refusal(vd, prepare, off, cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    first = sorted(cycles)[0]
    assert d["cause"] == {"family": "IonosphereFreeBaselineError", "kind": "inconsistent_frequencies",
                          "ambiguity_id": first}
    assert d["message"] == f'RTK ionosphere-free setup failed: InconsistentFrequencies("{first}")'
    for fraction, ok in ((1.0, True), (1.0000001, False)):
        one = [vd.RtkDualFrequencyArcEpoch(JD_DAY, fraction, [vd.RtkDualFrequencySatelliteObservation(
            s, observation(vd, s, nodes[0][s], False), observation(vd, s, nodes[0][s], True)) for s in SATS],
            {s: nodes[0][s] for s in SATS})]
        if ok:
            assert len(prepare(one, cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE, apply_troposphere=True)).epochs) == 1
        else:
            d = refusal(vd, prepare, one, cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))
            assert d["cause"] == {"family": "IonosphereFreeBaselineError", "kind": "invalid_input",
                                  "field": "rtk if setup jd_fraction", "reason": "out of range"}
    for bad in ({"G06": 1.5}, {"G06": "1"}, {1: 1}, [("G06", 1)]):
        with pytest.raises(TypeError, match="wide_lane_cycles"):
            prepare(eps, bad, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    with pytest.raises(OverflowError):
        prepare(eps, {"G06": 2 ** 63}, vd.RtkIonosphereFreeArcConfig(syn.BASE))
    assert prepare(eps, {**cycles, "X": -2 ** 63}, vd.RtkIonosphereFreeArcConfig(syn.BASE)).references == fixed.references
    with pytest.raises(TypeError, match="config"):
        prepare(eps, cycles, wl_config(vd))


def test_registration_order(vd):
    names = ["RtkDualFrequencyObservation", "RtkDualFrequencySatelliteObservation", "RtkDualFrequencyArcEpoch",
             "RtkWideLaneOptions", "RtkDualCycleSlipConfig", "RtkWideLaneArcConfig", "RtkWideLaneArcSolution",
             "fix_wide_lane_rtk_arc", "RtkIonosphereFreeArcConfig", "RtkIonosphereFreeArcSolution",
             "prepare_ionosphere_free_rtk_arc"]
    at = vd.__all__.index("RtkDualFrequencyObservation")
    assert vd.__all__[at:at + len(names)] == names
    assert vd.fix_wide_lane_rtk_arc.__text_signature__ == "(epochs, config)"
    assert vd.prepare_ionosphere_free_rtk_arc.__text_signature__ == "(epochs, wide_lane_cycles, config)"
