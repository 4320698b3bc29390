"""Sequential and static RTK arcs from Python: the input classes, the solve
results, preprocessing (elevation mask, cycle-slip policies, Hatch
smoothing) and the refusals with their detail dictionaries, on exact arcs
over sp3/grg21553.sp3 (nodes 12 to 23, 19:00 to 19:55 GPST) seen from SLAC
and a rover 2.7 km away."""

import inspect
import math

import numpy as np
import pytest

import rtk_synthetic as syn

SATS = ("G06", "G13", "G14", "G17", "G19", "G24", "G28")


def cycles(sat, rover):
    prn = int(sat[1:])
    return 1000 + 37 * prn if rover else -200 + 11 * prn


@pytest.fixture(scope="module")
def nodes(fixtures_dir):
    return syn.sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")[12:24]


def observation(vd, sat, pos, rover, jump=0, lli=None, ambiguity_id=None):
    code = math.dist(pos, syn.ROVER if rover else syn.BASE)
    phase = code + syn.L1_M * (cycles(sat, rover) + jump)
    return vd.RtkArcObservation(sat, ambiguity_id or sat, code, phase, lli)


def arc(vd, nodes, sats=SATS, slips=None, **epoch_kwargs):
    """Exact epochs; `slips` maps a satellite to (epoch, cycles): a rover slip
    flagged by lli 1 at that epoch."""
    slips = slips or {}
    out = []
    for i, node in enumerate(nodes):
        base, rover = [], []
        for s in sats:
            at, jump = slips.get(s, (len(nodes), 0))
            base.append(observation(vd, s, node[s], False))
            rover.append(observation(vd, s, node[s], True, jump if i >= at else 0, 1 if i == at else None))
        out.append(vd.RtkArcEpoch(base, rover, {s: node[s] for s in sats}, troposphere_removed=True, **epoch_kwargs))
    return out


def config(vd, **kwargs):
    args = dict(base=syn.BASE, model=vd.RtkMeasurementModel(0.3, 0.003, sagnac=False),
                wavelengths_m={s: syn.L1_M for s in SATS}, offsets_m={s: 0.0 for s in SATS},
                baseline_prior_sigma_m=1.0e4, ambiguity_prior_sigma_m=30.0)
    args.update(kwargs)
    return vd.RtkArcConfig(**args)


def error_m(baseline):
    return math.dist(baseline, syn.BASELINE)


def refusal(vd, solve, epochs, cfg):
    with pytest.raises(vd.SolveError) as info:
        solve(epochs, cfg)
    assert str(info.value) == info.value.detail["message"]
    return info.value.detail


# ---------------------------------------------------------------- inputs


def test_input_classes_read_back_and_repr(vd):
    o = vd.RtkArcObservation('G"5', "G05~ra1", 1.5, 2.5, lli=3)
    assert (o.satellite_id, o.ambiguity_id, o.code_m, o.phase_m, o.lli) == ('G"5', "G05~ra1", 1.5, 2.5, 3)
    assert repr(o) == 'RtkArcObservation(satellite_id="G\\"5", ambiguity_id="G05~ra1")'
    assert vd.RtkArcObservation("G05", "G05", 1.0, 2.0).lli is None

    sats = {"G05": (1.0, 2.0, 3.0)}
    e = vd.RtkArcEpoch([o, o], [o], sats, velocity_mps=np.array([1.0, 2.0, 3.0]), prediction_time_s=10.0,
                       prediction_epoch=vd.ExactEpoch.from_j2000_seconds(5.0))
    assert (e.base_count, e.rover_count, e.velocity_mps, e.prediction_time_s) == (2, 1, [1.0, 2.0, 3.0], 10.0)
    assert e.prediction_epoch == vd.ExactEpoch.from_j2000_seconds(5.0)
    assert repr(e) == "RtkArcEpoch(base=2, rover=1)"
    bare = vd.RtkArcEpoch([], [], {})
    assert (bare.velocity_mps, bare.prediction_time_s, bare.prediction_epoch) == (None, None, None)

    u = vd.RtkArcUpdateOptions()
    assert repr(u) == "RtkArcUpdateOptions(hold_sigma_m=1.000e-4, ratio_threshold=3.000)"
    assert (u.hold_sigma_m, u.ratio_threshold, u.report_residuals) == (1.0e-4, 3.0, False)
    assert vd.RtkArcUpdateOptions(float_only_systems=["G"], dynamics="velocity_propagated").ratio_threshold == 3.0

    p = vd.RtkArcPreprocessing("split_arc", 5, 10.0)
    assert (p.cycle_slip, p.hatch_window_cap, p.elevation_mask_deg) == ("split_arc", 5, 10.0)
    assert repr(p) == 'RtkArcPreprocessing(cycle_slip=Some("split_arc"), hatch_window_cap=Some(5), elevation_mask_deg=Some(10.0))'
    assert repr(vd.RtkArcPreprocessing()) == \
        'RtkArcPreprocessing(cycle_slip=Some("split_arc"), hatch_window_cap=None, elevation_mask_deg=None)'
    off = vd.RtkArcPreprocessing(cycle_slip=None)
    assert repr(off) == "RtkArcPreprocessing(cycle_slip=None, hatch_window_cap=None, elevation_mask_deg=None)"
    assert vd.RtkArcPreprocessing.__init__.__text_signature__ == \
        '(self, cycle_slip="split_arc", hatch_window_cap=None, elevation_mask_deg=None)'
    assert inspect.signature(vd.RtkArcPreprocessing).parameters["cycle_slip"].default == "split_arc"

    c = config(vd, base=(1.2344, -2.5, 3.0), initial_baseline_m=[1.0, 2.0, 3.0])
    assert c.base == [1.2344, -2.5, 3.0] and c.initial_baseline_m == [1.0, 2.0, 3.0]
    assert repr(c) == "RtkArcConfig(base=[1.234, -2.500, 3.000], ambiguities=7)"
    assert (c.preprocessing.cycle_slip, c.preprocessing.hatch_window_cap, c.preprocessing.elevation_mask_deg) == \
        ("split_arc", None, None)
    assert config(vd, preprocessing=off).preprocessing.cycle_slip is None
    assert config(vd, preprocessing=p).preprocessing.cycle_slip == "split_arc"
    for cls in (vd.RtkArcObservation, vd.RtkArcEpoch, vd.RtkArcUpdateOptions, vd.RtkArcPreprocessing, vd.RtkArcConfig):
        assert cls.__module__ == "veldrian._veldrian"


@pytest.mark.parametrize("make, error, text", [
    (lambda vd: vd.RtkArcPreprocessing(cycle_slip="Error"), ValueError,
     'unknown cycle-slip policy "Error"; expected "error", "drop_satellite", or "split_arc"'),
    (lambda vd: vd.RtkArcPreprocessing(cycle_slip=""), ValueError,
     'unknown cycle-slip policy ""; expected "error", "drop_satellite", or "split_arc"'),
    (lambda vd: vd.RtkArcUpdateOptions(dynamics="constant"), ValueError,
     'unknown dynamics model "constant"; expected "constant_position" or "velocity_propagated"'),
    (lambda vd: vd.RtkArcUpdateOptions(float_only_systems="G"), TypeError, "float_only_systems"),
    (lambda vd: vd.RtkArcEpoch([], [], {}, base_satellite_positions_m=None), TypeError, "base_satellite_positions_m"),
    (lambda vd: vd.RtkArcEpoch("G05", [], {}), TypeError, "base"),
    (lambda vd: vd.RtkArcEpoch([], [], {"G05": (1.0, 2.0)}), ValueError, "length 3"),
    (lambda vd: vd.RtkArcPreprocessing(hatch_window_cap=-1), OverflowError, ""),
    (lambda vd: config(vd, model=None), TypeError, "model"),
    (lambda vd: config(vd, update_options=vd.RtkArcPreprocessing()), TypeError, "update_options"),
])
def test_input_refusals(vd, make, error, text):
    with pytest.raises(error) as info:
        make(vd)
    assert text in str(info.value)


# ---------------------------------------------------------------- sequential solve


@pytest.fixture(scope="module")
def solved(vd, nodes):
    return vd.solve_rtk_arc(arc(vd, nodes), config(vd, update_options=vd.RtkArcUpdateOptions(report_residuals=True)))


def test_exact_arc_fixes_once_the_float_pins_the_integers(vd, solved):
    assert solved.references == {"G": "G19"}
    epochs = solved.epochs
    assert len(epochs) == 12 and repr(solved) == "RtkArcSolution(references=1, epochs=12)"
    # The first epoch's phases are all it knows of the integers, and nothing
    # would check integers fixed on them: it searches none. The second, five
    # minutes on, singles them out though the model alone would still not.
    assert not epochs[0].integer_fixed and epochs[0].search is None
    first = epochs[1]
    assert first.integer_fixed and first.integer_ratio >= 3.0
    assert first.newly_fixed == ["G06", "G13", "G14", "G17", "G24", "G28"] == first.fixed_double_difference_ids
    assert first.used_satellite_ids == list(SATS)
    for e in epochs[1:]:
        assert error_m(e.reported_baseline_m) < 1e-4
    assert isinstance(first.reported_baseline, np.ndarray) and first.reported_baseline.shape == (3,)
    assert first.reported_baseline.dtype == np.float64 and list(first.reported_baseline) == first.reported_baseline_m
    assert list(first.float_baseline) == first.float_baseline_m
    search = first.search
    assert search.integer_status == vd.IntegerStatus.FIXED and search.integer_method == "lambda"
    assert search.integer_ratio == first.integer_ratio and search.integer_candidates >= 2
    assert search.integer_best_score is not None and search.integer_second_best_score is not None
    assert repr(search) == f"RtkArcIntegerSearch(integer_status=Fixed, integer_candidates={search.integer_candidates})"
    assert epochs[2].search is None and epochs[2].newly_fixed == []
    assert [a for a, _ in first.sd_ambiguities_m] == list(SATS)
    assert len(first.residuals) == 6
    r = first.residuals[0]
    assert (r.satellite_id, r.reference_satellite_id, r.epoch_index) == ("G06", "G19", 0)
    assert abs(r.phase_m) < 1e-3 and r.code_sigma_m > r.phase_sigma_m > 0.0
    assert repr(r) == 'RtkArcResidual(satellite_id="G06", reference_satellite_id="G19")'
    assert first.geometry_quality.redundancy > 0


def test_final_state_and_covariance(vd, solved):
    state = solved.final_state
    assert state.sd_ambiguity_ids == list(SATS) and state.epoch_count == 12
    assert len(state.information) == 100 and len(state.sd_ambiguities_m) == 7
    assert state.references == {"G": "G19"} and state.ambiguity_prior_sigma_m == 30.0
    assert state.fixed_cycles["G06"] == (cycles("G06", True) - cycles("G06", False)) - (
        cycles("G19", True) - cycles("G19", False))
    assert set(state.fixed_m) == set(state.fixed_cycles)
    assert error_m(state.baseline_m) < 1e-4 and list(state.baseline) == state.baseline_m
    assert repr(state) == "RtkFilterState(sd_ambiguity_ids=7, epoch_count=12)"
    flat = solved.measurement_covariance
    matrix = solved.measurement_covariance_matrix
    assert len(flat) == 100 and matrix.shape == (10, 10) and matrix[2, 3] == flat[23]
    # The inverse of the information, the baseline block widened by the
    # atmosphere a baseline held still keeps (symmetric, positive).
    info = np.array(state.information).reshape(10, 10)
    beside = matrix - np.linalg.inv(info)
    assert np.allclose(beside[3:, :], 0.0, atol=1e-9) and np.allclose(beside[:, 3:], 0.0, atol=1e-9)
    block = beside[:3, :3]
    assert np.allclose(block, block.T, atol=1e-12) and np.linalg.eigvalsh(block).min() > 0.0


def test_results_are_fresh_copies_without_constructors(vd, solved):
    a, b = solved.epochs, solved.epochs
    assert a is not b and a[0] is not b[0] and a[0].reported_baseline_m == b[0].reported_baseline_m
    a.append(None)
    a[0].reported_baseline[0] = 0.0
    assert len(solved.epochs) == 12 and solved.epochs[0].reported_baseline[0] != 0.0
    assert solved.final_state is not solved.final_state
    for name in ("RtkArcSolution", "RtkArcEpochSolution", "RtkArcIntegerSearch", "RtkArcResidual",
                 "RtkFilterState", "CycleSlipSplitArc"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
    with pytest.raises(AttributeError):
        solved.references = {}
    e = solved.epochs[2]
    x, y, z = e.reported_baseline_m
    assert repr(e) == f"RtkArcEpochSolution(reported_baseline=[{x:.4f}, {y:.4f}, {z:.4f}], integer_fixed=true)"


def test_elevation_mask_and_reference_choice(vd, nodes):
    masked = vd.solve_rtk_arc(arc(vd, nodes), config(vd, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=20.0)))
    assert masked.elevation_masked_sats == ["G13"]
    assert [("G13" in e.used_satellite_ids) for e in masked.epochs] == [True] * 7 + [False] * 5
    assert all(error_m(e.reported_baseline_m) < 1e-4 for e in masked.epochs[2:])
    # The per-system table wins over a single reference satellite.
    chosen = vd.solve_rtk_arc(arc(vd, nodes), config(vd, reference_satellite="G05", reference_per_system={"G": "G17"}))
    assert chosen.references == {"G": "G17"}
    assert chosen.epochs[1].fixed_double_difference_ids[0] == "G06"
    assert vd.solve_rtk_arc(arc(vd, nodes), config(vd, reference_satellite="G24")).references == {"G": "G24"}


def test_cycle_slip_policies(vd, nodes):
    slipped = arc(vd, nodes, slips={"G14": (5, 7)})
    split = vd.solve_rtk_arc(slipped, config(vd, preprocessing=vd.RtkArcPreprocessing("split_arc", 10)))
    arcs = split.split_cycle_slip_arcs
    assert [(a.ambiguity_id, a.start_epoch_index, a.end_epoch_index, a.n_epochs, a.receiver) for a in arcs] == [
        ("G14@rover#1", 0, 4, 5, "rover"), ("G14@rover#2", 5, 11, 7, "rover")]
    assert repr(arcs[0]) == ('CycleSlipSplitArc(satellite_id="G14", ambiguity_id="G14@rover#1", start_epoch_index=0, '
                             'end_epoch_index=4)')
    assert "G14@rover#2" in split.final_state.sd_ambiguity_ids
    # The new piece's first epoch is all it has of its phase: it is fixed at
    # the next, which checks it.
    assert split.epochs[5].fixed_double_difference_ids == [] and split.epochs[5].integer_fixed
    assert split.epochs[6].fixed_double_difference_ids == ["G14@rover#2|ref=G19"]
    assert all(error_m(e.reported_baseline_m) < 1e-4 for e in split.epochs)

    dropped = vd.solve_rtk_arc(slipped, config(vd, preprocessing=vd.RtkArcPreprocessing("drop_satellite")))
    assert dropped.dropped_sats == ["G14"] and dropped.split_cycle_slip_arcs == []
    assert all("G14" not in e.used_satellite_ids for e in dropped.epochs)

    d = refusal(vd, vd.solve_rtk_arc, slipped, config(vd, preprocessing=vd.RtkArcPreprocessing("error")))
    assert list(d.items()) == [
        ("family", "RtkArcError"),
        ("message", 'RTK arc cycle-slip preprocessing failed: CycleSlipDetected { receiver: Rover, satellite_id: '
                    '"G14", epoch_index: 5, reasons: [Lli] }'),
        ("kind", "cycle_slip_prep"),
        ("cause", {"family": "CycleSlipPrepError", "kind": "cycle_slip_detected", "receiver": "rover",
                   "satellite_id": "G14", "epoch_index": 5, "reasons": ["lli"]}),
    ]
    # lli 2 (bit 0 clear) is no slip.
    flagged = arc(vd, nodes)
    flagged[3] = vd.RtkArcEpoch([observation(vd, s, nodes[3][s], False, lli=2) for s in SATS],
                                [observation(vd, s, nodes[3][s], True) for s in SATS], {s: nodes[3][s] for s in SATS},
                               troposphere_removed=True)
    assert len(vd.solve_rtk_arc(flagged, config(vd, preprocessing=vd.RtkArcPreprocessing("error"))).epochs) == 12


@pytest.mark.parametrize("static", [False, True], ids=["sequential", "static"])
def test_a_flagged_loss_of_lock_starts_a_new_ambiguity_by_default(vd, nodes, static):
    # G14's rover carrier jumps 7 cycles at epoch 5, flagged there with lli 1.
    slipped = arc(vd, nodes, slips={"G14": (5, 7)})

    def solve(cfg):
        """The solution, its last float baseline and its fixed baselines."""
        if static:
            s = vd.solve_static_rtk_arc(slipped, vd.RtkStaticArcConfig(cfg))
            fixed = s.fixed_solution
            return s, s.float_solution.baseline_m, \
                [fixed.fixed_baseline_m] if fixed.integer_status == vd.IntegerStatus.FIXED else []
        s = vd.solve_rtk_arc(slipped, cfg)
        return s, s.epochs[-1].float_baseline_m, [e.reported_baseline_m for e in s.epochs if e.integer_fixed]

    for cfg in (config(vd), config(vd, preprocessing=vd.RtkArcPreprocessing()),
                config(vd, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=5.0))):
        s, float_m, fixed = solve(cfg)
        assert [a.ambiguity_id for a in s.split_cycle_slip_arcs] == ["G14@rover#1", "G14@rover#2"]
        assert error_m(float_m) < 1e-3
        assert len(fixed) == (1 if static else 11) and all(error_m(b) < 1e-4 for b in fixed)
    # With the flags ignored on request, the screen finds the jump in the
    # data: G14 continues under a new ambiguity from epoch 5 and the float
    # stays on the truth.
    ignored, float_m, fixed = solve(config(vd, preprocessing=vd.RtkArcPreprocessing(cycle_slip=None)))
    assert ignored.split_cycle_slip_arcs == []
    slips = ignored.fixed_solution.phase_slips if static else \
        [(k, sat) for k, e in enumerate(ignored.epochs) for sat in e.phase_slips]
    assert slips == [(5, "G14")]
    assert error_m(float_m) < 1e-3 and fixed and all(error_m(b) < 1e-4 for b in fixed)


@pytest.mark.parametrize("flagged", [SATS, tuple(s for s in SATS if s != "G19")], ids=["every-phase", "all-but-reference"])
def test_an_epoch_whose_held_phases_all_start_anew_says_why_it_is_float(vd, nodes, flagged):
    # Every held phase flagged at epoch 6 (as a base that loses lock on all
    # its satellites at once): the pieces start anew there and no search
    # runs, since a new piece's first epoch cannot check it, so the float
    # epoch carried no reason at all.
    s = vd.solve_rtk_arc(arc(vd, nodes, slips={sat: (6, 0) for sat in flagged}), config(vd))
    assert s.epochs[5].integer_fixed and not s.epochs[6].integer_fixed and s.epochs[7].integer_fixed
    assert s.epochs[6].search.integer_status == vd.IntegerStatus.NOT_FIXED
    assert s.epochs[6].search.integer_rejection == "held fix released: the held phases or their reference started anew"


def test_smoothing_keeps_exact_code(vd, nodes):
    smoothed = vd.solve_rtk_arc(arc(vd, nodes), config(vd, preprocessing=vd.RtkArcPreprocessing(hatch_window_cap=1)))
    assert all(error_m(e.reported_baseline_m) < 1e-4 for e in smoothed.epochs)


def _nan_code(vd, nodes):
    epochs = arc(vd, nodes)
    node = nodes[2]
    rover = [observation(vd, s, node[s], True) for s in SATS]
    rover[0] = vd.RtkArcObservation("G06", "G06", float("nan"), 0.0)
    epochs[2] = vd.RtkArcEpoch([observation(vd, s, node[s], False) for s in SATS], rover, {s: node[s] for s in SATS},
                               troposphere_removed=True)
    return epochs


def _satellite_at_base(vd, nodes):
    epochs = arc(vd, nodes)
    node = dict(nodes[0], G06=syn.BASE)
    epochs[0] = vd.RtkArcEpoch([observation(vd, s, nodes[0][s], False) for s in SATS],
                               [observation(vd, s, nodes[0][s], True) for s in SATS], {s: node[s] for s in SATS},
                               troposphere_removed=True)
    return epochs


# A wrapped refusal says its prefix, then the wrapped error's structural
# debug form.
WRAPPED_MESSAGES = {
    "cap 0": "RTK arc code-smoothing preprocessing failed: InvalidWindowCap",
    "mask 90.0000001": 'RTK arc elevation-mask preprocessing failed: InvalidInput { field: "rtk elevation mask_deg", '
                       'reason: "out of range" }',
    "base at origin": 'RTK reference selection failed: InvalidInput { field: "rtk base position_m", '
                      'reason: "degenerate geometry" }',
    "base at 1e30": 'RTK reference selection failed: InvalidInput { field: "rtk base position_m", '
                    'reason: "out of range" }',
    "unknown reference": 'RTK reference selection failed: ReferenceSatelliteMissing("G99")',
}


@pytest.mark.parametrize("case, kind, fields, cause", [
    ("empty", "empty_epochs", {}, None),
    ("two satellites", "too_few_satellites", {"count": 2, "minimum": 4}, None),
    ("cap 0", "code_smoothing", {}, {"family": "CodeSmoothingError", "kind": "invalid_window_cap"}),
    ("velocity without times", "invalid_epoch_time", {"epoch_index": 1}, None),
    ("mask 90.0000001", "elevation_mask", {},
     {"family": "DoubleDifferenceError", "kind": "invalid_input", "field": "rtk elevation mask_deg",
      "reason": "out of range"}),
    ("negative mask", None, {}, None),
    ("mask 90", "too_few_satellites", {"count": 0, "minimum": 4}, None),
    # Refused before the cycle-slip step sees it, which once could not say where.
    ("nan code", "impossible_input",
     {"epoch_index": 2, "satellite_id": "G06", "field": "rover.code_m", "reason": "not finite"}, None),
    ("base at origin", "reference", {},
     {"family": "DoubleDifferenceError", "kind": "invalid_input", "field": "rtk base position_m",
      "reason": "degenerate geometry"}),
    ("base at 1e30", "reference", {},
     {"family": "DoubleDifferenceError", "kind": "invalid_input", "field": "rtk base position_m",
      "reason": "out of range"}),
    ("base at GPS height", "reference", {},
     {"family": "DoubleDifferenceError", "kind": "invalid_input", "field": "rtk base position_m",
      "reason": "out of range"}),
    ("satellite at base", "impossible_input",
     {"epoch_index": 0, "satellite_id": "G06", "field": "satellite_positions_m", "reason": "too close to the Earth"},
     None),
    ("unknown reference", "reference", {},
     {"family": "DoubleDifferenceError", "kind": "reference_satellite_missing", "satellite_id": "G99"}),
    ("prior", "filter_state", {},
     {"family": "FilterStateValidationError",
      "message": "invalid filter state state.ambiguity_prior_sigma_m: not finite",
      "field": "state.ambiguity_prior_sigma_m", "kind": "non_finite"}),
    # Named before the first epoch: once only the epoch that first searched
    # the ambiguity found it missing, an hour into a solve then lost.
    ("missing wavelength", "missing_wavelength", {"message": "missing RTK wavelength for ambiguity G24",
                                                  "ambiguity_id": "G24"}, None),
    ("missing offset", "missing_offset", {"message": "missing RTK offset for ambiguity G13",
                                          "ambiguity_id": "G13"}, None),
    # A constellation kept float is never searched, so needs no carrier.
    ("float without wavelengths", None, {}, None),
])
def test_sequential_refusals(vd, nodes, case, kind, fields, cause):
    epochs, cfg = arc(vd, nodes), config(vd)
    if case == "empty":
        epochs = []
    elif case == "two satellites":
        epochs = arc(vd, nodes, sats=("G06", "G19"))
    elif case == "cap 0":
        cfg = config(vd, preprocessing=vd.RtkArcPreprocessing(hatch_window_cap=0))
    elif case == "velocity without times":
        cfg = config(vd, update_options=vd.RtkArcUpdateOptions(dynamics="velocity_propagated"))
    elif case.startswith("mask"):
        cfg = config(vd, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=float(case.split()[1])))
    elif case == "negative mask":
        cfg = config(vd, preprocessing=vd.RtkArcPreprocessing(elevation_mask_deg=-10.0))
    elif case == "nan code":
        epochs, cfg = _nan_code(vd, nodes), config(vd, preprocessing=vd.RtkArcPreprocessing("split_arc"))
    elif case == "base at origin":
        cfg = config(vd, base=(0.0, 0.0, 0.0))
    elif case == "base at 1e30":
        cfg = config(vd, base=(1.0e30, 0.0, 0.0))
    elif case == "base at GPS height":
        cfg = config(vd, base=nodes[0]["G19"])
    elif case == "satellite at base":
        epochs = _satellite_at_base(vd, nodes)
    elif case == "unknown reference":
        cfg = config(vd, reference_satellite="G99")
    elif case == "prior":
        cfg = config(vd, ambiguity_prior_sigma_m=float("inf"))
    elif case == "missing wavelength":
        cfg = config(vd, wavelengths_m={s: syn.L1_M for s in SATS if s != "G24"})
    elif case == "missing offset":
        cfg = config(vd, offsets_m={s: 0.0 for s in SATS if s != "G13"})
    elif case == "float without wavelengths":
        cfg = config(vd, wavelengths_m={}, offsets_m={},
                     update_options=vd.RtkArcUpdateOptions(float_only_systems=["G"]))
    if kind is None:
        solution = vd.solve_rtk_arc(epochs, cfg)
        assert solution.elevation_masked_sats == [] and len(solution.epochs) == 12
        return
    d = refusal(vd, vd.solve_rtk_arc, epochs, cfg)
    assert d["family"] == "RtkArcError" and d["kind"] == kind
    assert list(d)[:3] == ["family", "message", "kind"]
    assert {k: d[k] for k in fields} == fields
    if cause is None:
        assert "cause" not in d
    else:
        assert list(d)[-1] == "cause"
        assert {k: d["cause"][k] for k in cause} == cause and list(d["cause"])[:len(cause)] == list(cause)
    if kind == "code_smoothing":
        assert d["cause"] == cause
    if case in WRAPPED_MESSAGES:
        assert d["message"] == WRAPPED_MESSAGES[case]


def edited_arc(vd, nodes, at, base=None, rover=None, positions=None, **epoch_kwargs):
    """The exact arc with epoch `at` rebuilt from its observation lists and
    position map passed through the edits."""
    epochs, node = arc(vd, nodes), nodes[at]
    lists = ([observation(vd, s, node[s], False) for s in SATS], [observation(vd, s, node[s], True) for s in SATS],
             {s: node[s] for s in SATS})
    b, r, p = (edit(x) if edit else x for edit, x in zip((base, rover, positions), lists))
    epochs[at] = vd.RtkArcEpoch(b, r, p, troposphere_removed=True, **epoch_kwargs)
    return epochs


def timed_arc(vd, nodes, order, exact=False):
    """The exact epochs in `order`, each tagged with its time (300 s apart)."""
    def tag(i):
        return {"prediction_epoch": vd.ExactEpoch.from_j2000_seconds(300.0 * i)} if exact else \
            {"prediction_time_s": 300.0 * i}
    return [vd.RtkArcEpoch([observation(vd, s, nodes[i][s], False) for s in SATS],
                           [observation(vd, s, nodes[i][s], True) for s in SATS], {s: nodes[i][s] for s in SATS},
                           troposphere_removed=True, **tag(i)) for i in order]


def coded(vd, o, code_m):
    return vd.RtkArcObservation(o.satellite_id, o.ambiguity_id, code_m, o.phase_m)


def respelled(vd, o, token):
    return vd.RtkArcObservation(token, o.ambiguity_id, o.code_m, o.phase_m)


@pytest.mark.parametrize("make, message, fields", [
    (lambda vd, n: edited_arc(vd, n, 3, base=lambda b: b + [b[0]]),
     "impossible RTK input at epoch 3, satellite G06, base: repeated",
     {"epoch_index": 3, "satellite_id": "G06", "field": "base", "reason": "repeated"}),
    (lambda vd, n: edited_arc(vd, n, 5, rover=lambda r: r[:2] + [coded(vd, r[1], 2.1e7)] + r[2:]),
     "impossible RTK input at epoch 5, satellite G13, rover: repeated",
     {"epoch_index": 5, "satellite_id": "G13", "field": "rover", "reason": "repeated"}),
    # Two spellings of one satellite are one satellite twice, not two; the
    # row is named as the arc first spelled its satellite.
    (lambda vd, n: edited_arc(vd, n, 3, base=lambda b: b + [respelled(vd, b[0], "G6")]),
     "impossible RTK input at epoch 3, satellite G06, base: repeated",
     {"epoch_index": 3, "satellite_id": "G06", "field": "base", "reason": "repeated"}),
    (lambda vd, n: edited_arc(vd, n, 4, positions=lambda p: {**p, "G6": p["G06"]}),
     "impossible RTK input at epoch 4, satellite G6, satellite_positions_m: repeated",
     {"epoch_index": 4, "satellite_id": "G6", "field": "satellite_positions_m", "reason": "repeated"}),
    (lambda vd, n: edited_arc(vd, n, 1, rover=lambda r: [respelled(vd, r[0], "g06")] + r[1:]),
     "impossible RTK input at epoch 1, satellite g06, rover: names no satellite",
     {"epoch_index": 1, "satellite_id": "g06", "field": "rover", "reason": "names no satellite"}),
    (lambda vd, n: edited_arc(vd, n, 2, rover=lambda r: [coded(vd, o, 0.0) if o.satellite_id == "G24" else o
                                                         for o in r]),
     "impossible RTK input at epoch 2, satellite G24, rover.code_m: not positive",
     {"epoch_index": 2, "satellite_id": "G24", "field": "rover.code_m", "reason": "not positive"}),
    (lambda vd, n: edited_arc(vd, n, 0, base=lambda b: b[:-1] + [coded(vd, b[-1], -2.2e7)]),
     "impossible RTK input at epoch 0, satellite G28, base.code_m: not positive",
     {"epoch_index": 0, "satellite_id": "G28", "field": "base.code_m", "reason": "not positive"}),
    # Once kept: 11 epochs of an M8P arc were reported 2.7 m off.
    (lambda vd, n: edited_arc(vd, n, 6, rover=lambda r: [coded(vd, o, 9999999999.999) if o.satellite_id == "G13"
                                                         else o for o in r]),
     "impossible RTK input at epoch 6, satellite G13, rover.code_m: beyond any satellite",
     {"epoch_index": 6, "satellite_id": "G13", "field": "rover.code_m", "reason": "beyond any satellite"}),
    (lambda vd, n: edited_arc(vd, n, 4, positions=lambda p: {**p, "G14": (0.0, 0.0, 0.0)}),
     "impossible RTK input at epoch 4, satellite G14, satellite_positions_m: too close to the Earth",
     {"epoch_index": 4, "satellite_id": "G14", "field": "satellite_positions_m", "reason": "too close to the Earth"}),
    (lambda vd, n: edited_arc(vd, n, 7, rover_satellite_positions_m={
        s: syn.lowered(n[7][s], 7.4e6) if s == "G17" else n[7][s] for s in SATS}),
     "impossible RTK input at epoch 7, satellite G17, rover_satellite_positions_m: too close to the Earth",
     {"epoch_index": 7, "satellite_id": "G17", "field": "rover_satellite_positions_m",
      "reason": "too close to the Earth"}),
    (lambda vd, n: timed_arc(vd, n, [0, 1, 2, 4, 3, 5, 6]),
     "impossible RTK input at epoch 4, prediction_time_s: not after the previous epoch",
     {"epoch_index": 4, "field": "prediction_time_s", "reason": "not after the previous epoch"}),
    (lambda vd, n: timed_arc(vd, n, [0, 1, 1, 2, 3], exact=True),
     "impossible RTK input at epoch 2, prediction_epoch: not after the previous epoch",
     {"epoch_index": 2, "field": "prediction_epoch", "reason": "not after the previous epoch"}),
], ids=["base twice", "rover twice", "base twice in two spellings", "position twice in two spellings",
        "rover satellite of no token", "zero code", "negative code", "code of no range", "satellite at the centre",
        "satellite 1000 km up", "epochs out of order", "epoch repeated"])
@pytest.mark.parametrize("static", [False, True], ids=["sequential", "static"])
def test_impossible_arcs_are_refused(vd, nodes, make, message, fields, static):
    expected = {"family": "RtkArcError", "message": message, "kind": "impossible_input", **fields}
    cfg = config(vd)
    if static:
        top = refusal(vd, vd.solve_static_rtk_arc, make(vd, nodes), vd.RtkStaticArcConfig(cfg))
        assert top == {"family": "RtkStaticArcError", "message": message, "kind": "arc", "cause": expected}
        d = top["cause"]
    else:
        d = refusal(vd, vd.solve_rtk_arc, make(vd, nodes), cfg)
    assert d == expected and list(d) == list(expected)


def spelled_arc(vd, nodes, spelling):
    """The exact arc with G06 spelled `spelling(epoch, where)` for where in
    "base", "rover" and "positions"."""
    out = []
    for i, node in enumerate(nodes):
        def name(s, where):
            return spelling(i, where) if s == "G06" else s
        out.append(vd.RtkArcEpoch(
            [observation(vd, name(s, "base"), node[s], False, ambiguity_id=s) for s in SATS],
            [observation(vd, name(s, "rover"), node[s], True, ambiguity_id=s) for s in SATS],
            {name(s, "positions"): node[s] for s in SATS}, troposphere_removed=True))
    return out


@pytest.mark.parametrize("spelling, reference", [
    (lambda i, where: "G6" if where == "rover" else "G06", "G06"),
    (lambda i, where: "G6" if where == "positions" else "G06", "G06"),
    (lambda i, where: "G06", "G6"),
    (lambda i, where: "G6" if i >= 6 else "G06", "G6"),
], ids=["rover", "positions", "reference", "later epochs and reference"])
@pytest.mark.parametrize("static", [False, True], ids=["sequential", "static"])
def test_two_spellings_of_one_satellite_are_paired(vd, nodes, spelling, reference, static):
    """Taken by their text, a base "G06" and a rover "G6" were two satellites
    of one receiver each, and a reference or position written "G6" named
    none of the rows: the satellite the tokens name is one satellite, solved
    as it is when spelled one way throughout."""
    cfg, same = config(vd, reference_satellite=reference), config(vd, reference_satellite="G06")
    if static:
        cfg, same = vd.RtkStaticArcConfig(cfg), vd.RtkStaticArcConfig(same)
    solve = vd.solve_static_rtk_arc if static else vd.solve_rtk_arc
    paired, expected = solve(spelled_arc(vd, nodes, spelling), cfg), solve(arc(vd, nodes), same)
    assert paired.references == expected.references == {"G": "G06"}
    if static:
        assert paired.fixed_solution.fixed_baseline_m == expected.fixed_solution.fixed_baseline_m
        assert paired.ambiguity_satellites == expected.ambiguity_satellites
    else:
        assert [e.reported_baseline_m for e in paired.epochs] == [e.reported_baseline_m for e in expected.epochs]
        assert [e.used_satellite_ids for e in paired.epochs] == [e.used_satellite_ids for e in expected.epochs]


def test_epochs_without_times_are_not_ordered(vd, nodes):
    # Nothing says which comes first, so any order is solved.
    assert len(vd.solve_rtk_arc(arc(vd, nodes)[::-1], config(vd)).epochs) == 12
    partly = timed_arc(vd, nodes, range(6))
    partly[3] = arc(vd, nodes)[3]
    assert len(vd.solve_rtk_arc(partly, config(vd)).epochs) == 6


def test_solve_argument_errors(vd, nodes):
    with pytest.raises(TypeError, match="epochs"):
        vd.solve_rtk_arc([1], config(vd))
    with pytest.raises(TypeError, match="config"):
        vd.solve_rtk_arc(arc(vd, nodes), None)
    with pytest.raises(TypeError, match="epochs"):
        vd.solve_rtk_arc(config=config(vd))


# ---------------------------------------------------------------- static arc


def test_static_arc_solves_float_and_fixed(vd, nodes):
    cfg = vd.RtkStaticArcConfig(config(vd))
    assert repr(vd.RtkStaticArcConfig(config(vd, base=(1.2344, -2.5, 3.0)), None, None, None)) == \
        "RtkStaticArcConfig(base=[1.234, -2.500, 3.000])"
    assert cfg.base == list(syn.BASE)
    s = vd.solve_static_rtk_arc(arc(vd, nodes), cfg)
    assert s.references == {"G": "G19"} and s.ambiguity_ids == ["G06", "G13", "G14", "G17", "G24", "G28"]
    assert s.ambiguity_satellites == {a: a for a in s.ambiguity_ids}
    assert s.unresolved_carriers is None
    assert (s.dropped_sats, s.split_cycle_slip_arcs, s.elevation_masked_sats) == ([], [], [])
    assert s.fixed_solution.integer_status == vd.IntegerStatus.FIXED
    assert error_m(s.fixed_solution.fixed_baseline_m) < 1e-4
    assert error_m(s.float_solution.baseline_m) < 1e-3
    assert s.geometry_quality.rank == s.float_solution.geometry_quality.rank
    assert repr(s) == "RtkStaticArcSolution(references=1, ambiguity_ids=6)"
    with pytest.raises(TypeError, match="No constructor defined for RtkStaticArcSolution"):
        vd.RtkStaticArcSolution()
    split = vd.solve_static_rtk_arc(arc(vd, nodes, slips={"G14": (5, 7)}),
                                    vd.RtkStaticArcConfig(config(vd, preprocessing=vd.RtkArcPreprocessing("split_arc"))))
    assert len(split.ambiguity_ids) == 7 and len(split.split_cycle_slip_arcs) == 2
    assert error_m(split.fixed_solution.fixed_baseline_m) < 1e-4


def test_static_arc_refusals(vd, nodes):
    d = refusal(vd, vd.solve_static_rtk_arc, [], vd.RtkStaticArcConfig(config(vd)))
    assert (d["family"], d["kind"], d["message"]) == ("RtkStaticArcError", "arc", "RTK arc requires at least one epoch")
    assert d["cause"] == {"family": "RtkArcError", "message": "RTK arc requires at least one epoch",
                          "kind": "empty_epochs"}
    d = refusal(vd, vd.solve_static_rtk_arc, arc(vd, nodes),
                vd.RtkStaticArcConfig(config(vd), float_options=vd.RtkFloatOptions(max_iterations=0)))
    assert d["kind"] == "float" and d["cause"]["family"] == "RtkFloatSolveError"
    assert d["message"] == d["cause"]["message"] == "invalid RTK float input rtk.float.max_iterations: not positive"
    d = refusal(vd, vd.solve_static_rtk_arc, arc(vd, nodes, sats=("G06", "G19", "G24")), vd.RtkStaticArcConfig(config(vd)))
    assert d["cause"]["kind"] == "too_few_satellites" and d["cause"]["count"] == 3
    d = refusal(vd, vd.solve_static_rtk_arc, arc(vd, nodes),
                vd.RtkStaticArcConfig(config(vd, wavelengths_m={s: syn.L1_M for s in SATS if s != "G24"})))
    assert d["kind"] == "fixed" and d["cause"]["family"] == "ValidatedFixedSolveError"
    with pytest.raises(TypeError, match="float_options"):
        vd.RtkStaticArcConfig(config(vd), float_options=vd.RtkFixedOptions())
    with pytest.raises(TypeError, match="arc"):
        vd.RtkStaticArcConfig(None)


def test_registration_order(vd):
    names = ["RtkArcObservation", "RtkArcEpoch", "RtkArcUpdateOptions", "RtkArcPreprocessing", "RtkArcConfig",
             "RtkArcIntegerSearch", "RtkArcResidual", "RtkArcEpochSolution", "CycleSlipSplitArc", "RtkFilterState",
             "RtkArcSolution", "solve_rtk_arc", "RtkStaticArcConfig", "RtkStaticArcSolution", "solve_static_rtk_arc"]
    at = vd.__all__.index("RtkFixedConfig")
    assert vd.__all__[at + 1:at + 1 + len(names)] == names
    assert vd.solve_rtk_arc.__text_signature__ == "(epochs, config)"
    assert vd.solve_static_rtk_arc.__text_signature__ == "(epochs, config)"


@pytest.mark.parametrize("bias_cycles", [0.3, 0.5])
def test_a_low_satellite_that_cannot_fix_leaves_the_others_fixed(vd, nodes, bias_cycles):
    # G13, the lowest satellite, carries a rover phase error that no integer
    # absorbs (multipath stands in for it): the full set cannot fix, the
    # rest can and must, without G13 and at the truth.
    epochs = []
    for node in nodes:
        base = [observation(vd, s, node[s], False) for s in SATS]
        rover = [observation(vd, s, node[s], True, bias_cycles if s == "G13" else 0) for s in SATS]
        epochs.append(vd.RtkArcEpoch(base, rover, {s: node[s] for s in SATS}, troposphere_removed=True))
    solution = vd.solve_rtk_arc(epochs, config(vd))
    fixed = [e for e in solution.epochs if e.integer_fixed]
    assert fixed and all(error_m(e.reported_baseline_m) < 1e-3 for e in fixed)
    assert fixed[0].newly_fixed == ["G06", "G14", "G17", "G24", "G28"]
    assert all("G13" not in e.fixed_ids for e in solution.epochs)


@pytest.mark.parametrize("noise_m", [0.0, 30.0], ids=["static", "kinematic"])
@pytest.mark.parametrize("kept", [("G06", "G13", "G14"), ("G13", "G19")], ids=["three", "two"])
def test_an_epoch_too_thin_to_solve_alone_is_reported_and_the_arc_goes_on(vd, nodes, noise_m, kept):
    epochs = arc(vd, nodes)
    epochs[5] = arc(vd, nodes, sats=kept)[5]
    solved = vd.solve_rtk_arc(epochs, config(vd, update_options=vd.RtkArcUpdateOptions(
        process_noise_baseline_sigma_m=noise_m)))
    thin = solved.epochs[5]
    assert thin.geometry_quality.tier == vd.ObservabilityTier.RANK_DEFICIENT and not thin.integer_fixed
    for e in solved.epochs[7:]:
        assert e.integer_fixed and error_m(e.reported_baseline_m) < 1e-3


def test_a_long_arc_carries_the_ambiguities_in_view(vd, fixtures_dir):
    # Ten copies of the GSI hour, each 4,000 s after the one before and with
    # ambiguities of its own, as satellites bring over days: every epoch's
    # record and the final state hold the pieces in view, not every piece of
    # the arc (which made a week of data cost the cube of its ambiguities).
    import gsi_rtk_hour as gsi
    from test_rtk_validated_fix import PEER_STATIC_M
    hour, _ = gsi.build(vd, fixtures_dir)
    epochs, ids = gsi.repeated_arc(vd, hour, 10)
    config = vd.RtkArcConfig(gsi.BASE_APPROX_M, vd.RtkMeasurementModel(0.3, 0.003),
                             dict.fromkeys(ids, gsi.L1_WAVELENGTH_M), dict.fromkeys(ids, 0.0), 30.0, 30.0)
    solution = vd.solve_rtk_arc(epochs, config)
    in_view = max(len(e.sd_ambiguities_m) for e in solution.epochs)
    assert in_view <= 12 < len(ids)
    assert len(solution.final_state.sd_ambiguities_m) <= in_view
    fixed = [e for e in solution.epochs if e.integer_fixed]
    assert len(fixed) > 0.9 * len(epochs)
    assert all(math.dist(e.reported_baseline_m, PEER_STATIC_M["l1"]) <= 0.10 for e in fixed)
