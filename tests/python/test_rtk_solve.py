"""Single-baseline float and fixed RTK solves and moving baselines from
Python: inputs, results, refusals with their detail dictionaries, and the
GSI hour against the peer's baseline."""

import math
import re

import numpy as np
import pytest

import gsi_rtk_hour as gsi
import rtk_synthetic as syn
import test_rtk_arc as single


@pytest.fixture(scope="module")
def exact(vd, fixtures_dir):
    return syn.epochs(vd, fixtures_dir)


def model(vd):
    return vd.RtkMeasurementModel(0.3, 0.003, sagnac=False)


def float_config(vd, eps, **kwargs):
    return vd.RtkFloatConfig(eps, syn.BASE, list(syn.SATS), model(vd), **kwargs)


def sat(vd, **changes):
    args = dict(sat="G01", sd_ambiguity_id="G01", base_code_m=1.0, base_phase_m=2.0, rover_code_m=3.0,
                rover_phase_m=4.0, base_tx_pos=[1.0, 2.0, 3.0], rover_tx_pos=(4.0, 5.0, 6.0), pos=[7.0, 8.0, 9.0])
    args.update(changes)
    return vd.RtkSatMeasurement(**args)


# ---------------------------------------------------------------- inputs


def test_measurement_and_epoch_read_back(vd):
    m = sat(vd, sat='G"1')
    assert (m.sat, m.sd_ambiguity_id, m.base_code_m, m.rover_phase_m) == ('G"1', "G01", 1.0, 4.0)
    assert m.rover_tx_pos == [4.0, 5.0, 6.0] and isinstance(m.rover_tx_pos, list)
    assert repr(m) == 'RtkSatMeasurement(sat="G\\"1", sd_ambiguity_id="G01")'
    e = vd.RtkEpoch([], [], 1.0)
    assert (e.reference_count, e.nonref_count, e.dt_s, e.velocity_mps) == (0, 0, 1.0, None)
    assert repr(e) == "RtkEpoch(references=0, nonref=0, dt_s=1.000)"
    e = vd.RtkEpoch([m], (m, m), -0.0004, velocity_mps=(1, 2, 3))
    assert (e.reference_count, e.nonref_count, e.velocity_mps) == (1, 2, [1.0, 2.0, 3.0])
    assert repr(e) == "RtkEpoch(references=1, nonref=2, dt_s=-0.000)"


def test_configurations_read_back(vd, exact):
    f = vd.RtkFloatConfig(exact[:3], syn.BASE, ["G03"], model(vd))
    assert (f.epoch_count, f.ambiguity_ids, f.base, f.initial_baseline_m) == (3, ["G03"], list(syn.BASE), [0.0] * 3)
    assert repr(f) == "RtkFloatConfig(epochs=3, ambiguity_ids=1)"
    c = syn.fixed_config(vd, exact, float_only_systems=["G", "gps"], initial_baseline_m=(1, 2, 3))
    assert (c.float_only_systems, c.initial_baseline_m, c.epoch_count) == (["G", "gps"], [1.0, 2.0, 3.0], 10)
    assert repr(c) == "RtkFixedConfig(epochs=10, ambiguity_ids=7, float_only_systems=2)"
    assert syn.fixed_config(vd, exact).float_only_systems == []
    assert vd.RtkFixedConfig.__init__.__text_signature__ == (
        "(self, epochs, base, ambiguity_ids, ambiguity_satellites, wavelengths_m, offsets_m, model, "
        "float_options=None, fixed_options=None, residual_options=None, float_only_systems=..., "
        "initial_baseline_m=..., apply_troposphere=False)")
    assert (c.apply_troposphere, syn.fixed_config(vd, exact, apply_troposphere=True).apply_troposphere) == (False, True)


@pytest.mark.parametrize(
    "make, error, text",
    [
        (lambda vd: sat(vd, pos=[1.0, 2.0]), ValueError, "^expected a sequence of length 3 \\(got 2\\)$"),
        (lambda vd: sat(vd, pos=5.0), TypeError, "argument 'pos'"),
        (lambda vd: sat(vd, sat=None), TypeError, "argument 'sat'"),
        (lambda vd: vd.RtkSatMeasurement("G01"), TypeError, "argument 'sd_ambiguity_id'"),
        (lambda vd: vd.RtkEpoch([1], [], 1.0), TypeError, "argument 'references'"),
        (lambda vd: vd.RtkEpoch("G01", [], 1.0), TypeError, "argument 'references'"),
        (lambda vd: vd.RtkEpoch([], [], 1.0, velocity_mps=[1.0]), ValueError, "got 1"),
        (lambda vd: vd.RtkFloatConfig([], syn.BASE, [], model(vd), initial_baseline_m=None), TypeError,
         "argument 'initial_baseline_m'"),
        (lambda vd: vd.RtkFloatConfig([], syn.BASE, [], None), TypeError, "argument 'model'"),
        (lambda vd: vd.RtkFloatConfig([], syn.BASE, [], model(vd), options=vd.RtkFixedOptions()), TypeError,
         "argument 'options'"),
        (lambda vd: syn.fixed_config(vd, [], float_only_systems="G"), TypeError, "argument 'float_only_systems'"),
        (lambda vd: vd.RtkFixedConfig([], syn.BASE, [], [], {}, {}, model(vd)), TypeError,
         "argument 'ambiguity_satellites'"),
        (lambda vd: vd.RtkFixedConfig([], syn.BASE, [], {}, {"G01": "x"}, {}, model(vd)), TypeError,
         "argument 'wavelengths_m'"),
        (lambda vd: vd.solve_rtk_float(syn.fixed_config(vd, [])), TypeError, "argument 'config'"),
        (lambda vd: vd.solve_rtk_fixed(), TypeError, "argument 'config'"),
        (lambda vd: vd.MovingBaselineEpoch(syn.BASE, vd.RtkEpoch([], [], 0.0), [], {}, {}, {}, "G"), TypeError,
         "argument 'float_only_systems'"),
        (lambda vd: vd.solve_moving_baseline([1], model(vd)), TypeError, "argument 'epochs'"),
        (lambda vd: vd.solve_moving_baseline([], model(vd), fixed_options=vd.RtkFloatOptions()), TypeError,
         "argument 'fixed_options'"),
        (lambda vd: vd.solve_moving_baseline([], model(vd), initial_baseline_m=[0.0, 0.0]), ValueError, "got 2"),
    ],
)
def test_argument_errors(vd, make, error, text):
    with pytest.raises(error, match=text):
        make(vd)


# ---------------------------------------------------------------- solves


def test_exact_epochs_give_the_baseline(vd, exact):
    fl = vd.solve_rtk_float(float_config(vd, exact))
    assert fl.baseline.dtype == np.float64 and fl.baseline.shape == (3,)
    assert np.allclose(fl.baseline, syn.BASELINE, atol=1e-6) and fl.converged
    assert fl.baseline_m == fl.baseline.tolist()
    assert list(fl.ambiguities_m) == sorted(syn.SATS)
    assert fl.baseline_covariance.shape == (3, 3) and fl.ambiguity_covariance.shape == (7, 7)
    assert fl.n_observations == 140 and fl.geometry_quality.rank == 10
    assert repr(fl) == "RtkFloatSolution(baseline=[1523.2500, -2211.7500, 845.5000], phase_rms_m=0.0000, converged=true)"
    fx = vd.solve_rtk_fixed(syn.fixed_config(vd, exact))
    assert fx.integer_status == vd.IntegerStatus.FIXED and fx.integer_status is not vd.IntegerStatus.FIXED
    assert np.allclose(fx.fixed_baseline, syn.BASELINE, atol=1e-6) and fx.integer_ratio > 3.0
    assert fx.fixed_baseline_m == fx.fixed_baseline.tolist() and fx.float_baseline_m == fl.baseline_m
    assert fx.fixed_baseline_covariance.shape == (3, 3) and fx.converged
    assert repr(fx) == "RtkFixedSolution(fixed_baseline=[1523.2500, -2211.7500, 845.5000], integer_status=Fixed)"


def test_rejected_integers_report_the_float_baseline(vd, fixtures_dir):
    # Half a wavelength off every carrier: two integer candidates fit equally.
    half = syn.epochs(vd, fixtures_dir, offsets={s: 0.5 for s in syn.SATS})
    fx = vd.solve_rtk_fixed(syn.fixed_config(vd, half))
    assert fx.integer_status == vd.IntegerStatus.NOT_FIXED and fx.integer_ratio < 1.01
    assert fx.fixed_baseline_m == fx.float_baseline_m
    assert repr(fx).endswith("integer_status=NotFixed)")
    mb = vd.solve_moving_baseline([moving_epoch(vd, half[0])], model(vd))[0]
    assert not mb.fixed and mb.integer_status == vd.IntegerStatus.NOT_FIXED
    single = vd.solve_rtk_float(vd.RtkFloatConfig(half[:1], syn.BASE, list(syn.SATS), model(vd)))
    assert mb.baseline_m == single.baseline_m


def details(error):
    """The dictionary chain of an exception, top first."""
    d, out = error.detail, []
    while d is not None:
        out.append(d)
        assert "cause" not in d or list(d)[-1] == "cause"
        d = d.get("cause")
    return out


@pytest.mark.parametrize(
    "case, message, chain",
    [
        ("float_missing_column", "missing RTK ambiguity column G28",
         [("RtkFloatSolveError", "missing_ambiguity_column", {"ambiguity_id": "G28"})]),
        ("float_no_reference", "missing RTK reference satellite for constellation G",
         [("RtkFloatSolveError", "missing_system_reference", {"system": "G"})]),
        ("float_options", "invalid RTK float input rtk.float.max_iterations: not positive",
         [("RtkFloatSolveError", "invalid_input", {"field": "rtk.float.max_iterations", "reason": "not_positive"})]),
        ("fixed_wavelength", "fixed RTK solve failed: missing RTK wavelength for ambiguity G28",
         [("ValidatedFixedSolveError", "fixed", {}), ("RtkFixedSolveError", "missing_wavelength",
                                                       {"ambiguity_id": "G28"})]),
        ("fixed_ratio", "fixed RTK solve failed: invalid RTK fixed input rtk.fixed.ratio_threshold: not positive",
         [("ValidatedFixedSolveError", "fixed", {}),
          ("RtkFixedSolveError", "invalid_input", {"field": "rtk.fixed.ratio_threshold", "reason": "not_positive"})]),
        ("fixed_float", "fixed RTK solve failed: RTK float prerequisite failed: missing RTK ambiguity column G28",
         [("ValidatedFixedSolveError", "fixed", {}), ("RtkFixedSolveError", "float", {}),
          ("RtkFloatSolveError", "missing_ambiguity_column", {"ambiguity_id": "G28"})]),
    ],
)
def test_refusals_carry_their_details(vd, exact, case, message, chain):
    ids = list(syn.SATS)
    fixed_maps = ({s: s for s in ids}, {s: syn.L1_M for s in ids}, {s: 0.0 for s in ids})
    if case == "float_missing_column":
        call = lambda: vd.solve_rtk_float(vd.RtkFloatConfig(exact, syn.BASE, ids[:-1], model(vd)))
    elif case == "float_no_reference":
        far = (1.5e7, -1.5e7, 1.5e7)
        alone = vd.RtkEpoch([], [sat(vd, base_tx_pos=far, rover_tx_pos=far, pos=far)], 0.0)
        call = lambda: vd.solve_rtk_float(vd.RtkFloatConfig([alone], syn.BASE, ["G01"], model(vd)))
    elif case == "float_options":
        call = lambda: vd.solve_rtk_float(float_config(vd, exact, options=vd.RtkFloatOptions(max_iterations=0)))
    elif case == "fixed_wavelength":
        call = lambda: vd.solve_rtk_fixed(vd.RtkFixedConfig(exact, syn.BASE, ids, fixed_maps[0],
                                                            {s: syn.L1_M for s in ids[:-1]}, fixed_maps[2], model(vd)))
    elif case == "fixed_ratio":
        call = lambda: vd.solve_rtk_fixed(syn.fixed_config(vd, exact, fixed_options=vd.RtkFixedOptions(
            ratio_threshold=0.0)))
    else:
        call = lambda: vd.solve_rtk_fixed(vd.RtkFixedConfig(exact, syn.BASE, ids[:-1], *fixed_maps, model(vd)))
    assert_refused(vd, call, message, chain)


def assert_refused(vd, call, message, chain):
    """`call` raises SolveError with `message` and the detail chain of
    (family, kind, fields), top first."""
    with pytest.raises(vd.SolveError) as info:
        call()
    assert str(info.value) == message
    got = details(info.value)
    assert got[0]["message"] == message
    assert len(got) == len(chain)
    for d, (family, kind, fields) in zip(got, chain):
        assert list(d)[:3] == ["family", "message", "kind"] and (d["family"], d["kind"]) == (family, kind)
        assert {k: v for k, v in d.items() if k not in ("family", "message", "kind", "cause")} == fields


def remade(vd, m, **changes):
    args = {k: getattr(m, k) for k in ("sat", "sd_ambiguity_id", "base_code_m", "base_phase_m", "rover_code_m",
                                       "rover_phase_m", "base_tx_pos", "rover_tx_pos", "pos")}
    return vd.RtkSatMeasurement(**{**args, **changes})


def edited_epochs(vd, fixtures_dir, at, edit):
    """Four exact epochs, epoch `at` rebuilt from its references and others
    passed through `edit`."""
    out = syn.epochs(vd, fixtures_dir, 4)
    pos = syn.positions(fixtures_dir, 4)[at]
    refs = [syn.measurement(vd, syn.REFERENCE, pos[syn.REFERENCE])]
    others = [syn.measurement(vd, s, pos[s]) for s in syn.SATS]
    out[at] = vd.RtkEpoch(*edit(vd, refs, others), 30.0, troposphere_removed=True)
    return out


def changed(vd, measurements, sat, **changes):
    return [remade(vd, m, **changes) if m.sat == sat else m for m in measurements]


def batch_solve(vd, solver, epochs, bases, measurement=None):
    """The epochs through one solver; `bases` gives each epoch's base (one
    base for the batch solves: the first)."""
    ids = list(syn.SATS)
    maps = ({s: s for s in ids}, {s: syn.L1_M for s in ids}, {s: 0.0 for s in ids})
    measurement = measurement or model(vd)
    if solver == "float":
        return lambda: vd.solve_rtk_float(vd.RtkFloatConfig(epochs, bases[0], ids, measurement))
    if solver == "fixed":
        return lambda: vd.solve_rtk_fixed(vd.RtkFixedConfig(epochs, bases[0], ids, *maps, measurement))
    return lambda: vd.solve_moving_baseline([moving_epoch(vd, e, base=b) for e, b in zip(epochs, bases)], measurement)


# How each solver reports a refusal of its float solve at epoch `at`.
FLOAT_REFUSAL = {
    "float": lambda at, m: (m, []),
    "fixed": lambda at, m: ("fixed RTK solve failed: RTK float prerequisite failed: " + m,
                            [("ValidatedFixedSolveError", "fixed", {}), ("RtkFixedSolveError", "float", {})]),
    "moving": lambda at, m: (f"moving-baseline solve failed at epoch {at}: moving-baseline float solve failed: " + m,
                             [("MovingBaselineSequenceError", "epoch_failure", {"epoch_index": at}),
                              ("MovingBaselineError", "float", {})]),
}


@pytest.mark.parametrize("at, edit, satellite, field, reason", [
    (1, lambda vd, r, o: (r, changed(vd, o, "G13", rover_code_m=0.0)), "G13", "rover_code_m", "not positive"),
    (0, lambda vd, r, o: (changed(vd, r, "G19", base_code_m=-2.0e7), o), "G19", "base_code_m", "not positive"),
    # Once solved into a float geometry called singular, naming nothing.
    (3, lambda vd, r, o: (r, changed(vd, o, "G28", base_code_m=999999999.999)), "G28", "base_code_m",
     "beyond any satellite"),
    (2, lambda vd, r, o: (r, changed(vd, o, "G24", pos=[0.0, 0.0, 0.0])), "G24", "pos", "too close to the Earth"),
    (3, lambda vd, r, o: (r, changed(vd, o, "G06", rover_tx_pos=syn.lowered(o[1].rover_tx_pos, 6.9e6))), "G06",
     "rover_tx_pos", "too close to the Earth"),
    (1, lambda vd, r, o: (r, o + o[:1]), "G03", "nonref", "repeated"),
    (2, lambda vd, r, o: (r, o + r), "G19", "nonref", "repeated"),
], ids=["zero code", "negative code", "code of no range", "satellite at the centre", "transmitter 500 km up",
        "satellite twice",
        "reference twice"])
@pytest.mark.parametrize("solver", ["float", "fixed", "moving"])
def test_impossible_epochs_are_refused(vd, fixtures_dir, solver, at, edit, satellite, field, reason):
    epochs = edited_epochs(vd, fixtures_dir, at, edit)
    leaf = f"impossible RTK input at epoch {at}, satellite {satellite}, {field}: {reason}"
    message, chain = FLOAT_REFUSAL[solver](at, leaf)
    assert_refused(vd, batch_solve(vd, solver, epochs, [syn.BASE] * 4), message, chain + [(
        "RtkFloatSolveError", "impossible_input",
        {"epoch_index": at, "satellite_id": satellite, "field": field, "reason": reason})])


BASE_REFUSED = [("RtkFloatSolveError", "invalid_input", {"field": "rtk.base_pos", "reason": "out_of_range"})]


@pytest.mark.parametrize("solver, base, message, chain", [
    ("float", (0.0, 0.0, 0.0), "invalid RTK float input rtk.base_pos: out of range", BASE_REFUSED),
    ("float", (1.0e30, 0.0, 0.0), "invalid RTK float input rtk.base_pos: out of range", BASE_REFUSED),
    ("float", (0.0, 0.0, 6.3e6), "invalid RTK float input rtk.base_pos: out of range", BASE_REFUSED),
    ("fixed", (1.0e30, 0.0, 0.0), "fixed RTK solve failed: invalid RTK fixed input rtk.base_pos: out of range",
     [("ValidatedFixedSolveError", "fixed", {}),
      ("RtkFixedSolveError", "invalid_input", {"field": "rtk.base_pos", "reason": "out_of_range"})]),
    ("moving", (0.0, 0.0, 0.0),
     "moving-baseline solve failed at epoch 2: moving-baseline float solve failed: invalid RTK float input "
     "rtk.base_pos: out of range",
     [("MovingBaselineSequenceError", "epoch_failure", {"epoch_index": 2}), ("MovingBaselineError", "float", {}),
      *BASE_REFUSED]),
])
def test_bases_off_the_earth_are_refused(vd, exact, solver, base, message, chain):
    bases = [syn.BASE, syn.BASE, base, syn.BASE] if solver == "moving" else [base]
    assert_refused(vd, batch_solve(vd, solver, exact[:4], bases), message, chain)


# How each solver words a sigma refused where its rows are built.
SIGMA_REFUSAL = {
    "float": "invalid RTK float input {}: not positive",
    "fixed": "fixed RTK solve failed: invalid RTK fixed input {}: not positive",
    "moving": "moving-baseline solve failed at epoch 0: moving-baseline float solve failed: invalid RTK float input "
              "{}: not positive",
    "arc": "RTK arc update failed at epoch 0: invalid RTK update input {}: not positive",
    "static": "invalid RTK float input {}: not positive",
}


# Once a phase sigma of zero or below was lifted to the floor the code
# sigma sets and solved as if 0.003 m had been stated; the code's own was
# refused.
@pytest.mark.parametrize("code, phase, field", [
    (0.0, 0.003, "rtk.code_sigma_m"), (0.3, 0.0, "rtk.phase_sigma_m"), (0.3, -0.003, "rtk.phase_sigma_m"),
], ids=["zero code", "zero phase", "negative phase"])
@pytest.mark.parametrize("solver", list(SIGMA_REFUSAL))
def test_a_sigma_that_is_not_positive_is_refused(vd, fixtures_dir, exact, solver, code, phase, field):
    measurement = vd.RtkMeasurementModel(code, phase, sagnac=False)
    if solver in ("arc", "static"):
        nodes = syn.sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")[12:24]
        config = single.config(vd, model=measurement)
        solve = vd.solve_rtk_arc if solver == "arc" else vd.solve_static_rtk_arc
        call = lambda: solve(single.arc(vd, nodes), config if solver == "arc" else vd.RtkStaticArcConfig(config))
    else:
        call = batch_solve(vd, solver, exact[:4], [syn.BASE] * 4, measurement)
    with pytest.raises(vd.SolveError, match="^" + re.escape(SIGMA_REFUSAL[solver].format(field)) + "$"):
        call()


def test_residual_validation_failure_answers_with_the_float_solution(vd, fixtures_dir):
    # Codes a metre or two off on every satellite: none stands out for the
    # screen, which takes them as the data's noise, yet the worst fails a
    # 3-sigma check of the stated 0.3 m model.
    biased = syn.epochs(vd, fixtures_dir, code_errors=dict(zip(syn.SATS, (2.0, -1.5, 1.0, -2.5, 1.5, -1.0, 2.5))))
    options = vd.RtkResidualValidationOptions(threshold_sigma=3.0)
    refused = vd.solve_rtk_fixed(syn.fixed_config(vd, biased, residual_options=options))
    assert refused.code_outliers == [] and refused.phase_slips == []
    assert refused.integer_status == vd.IntegerStatus.NOT_FIXED
    assert refused.integer_rejection.startswith("fixed RTK residual validation failed on ")
    assert refused.integer_rejection.endswith("; 0 exclusions were already tried")
    assert np.array_equal(refused.fixed_baseline, refused.float_baseline)


def test_a_code_blunder_is_left_out_by_the_screen(vd, fixtures_dir):
    # One satellite's code 30 m long in every epoch: the screen leaves it
    # out of each, and the rest fixes on the truth without any exclusion.
    blunder = syn.epochs(vd, fixtures_dir, code_errors={"G13": 30.0})
    cleared = vd.solve_rtk_fixed(syn.fixed_config(vd, blunder, model=vd.RtkMeasurementModel(0.3, 0.001, sagnac=False)))
    assert cleared.code_outliers == [(k, "G13") for k in range(len(blunder))]
    assert cleared.integer_status == vd.IntegerStatus.FIXED
    assert np.allclose(cleared.fixed_baseline, syn.BASELINE, atol=1e-6)


# ---------------------------------------------------------------- moving baseline


def moving_epoch(vd, epoch, base=syn.BASE, ids=syn.SATS):
    ids = list(ids)
    return vd.MovingBaselineEpoch(base, epoch, ids, {s: s for s in ids}, {s: syn.L1_M for s in ids},
                                  {s: 0.0 for s in ids})


def test_moving_baseline_epochs(vd, exact):
    e = moving_epoch(vd, exact[0], base=(1.0, 2.0, 3.0), ids=["G03", "G06"])
    assert (e.base_position_m, e.ambiguity_ids) == ([1.0, 2.0, 3.0], ["G03", "G06"])
    assert repr(e) == "MovingBaselineEpoch(base_position_m=[1.000, 2.000, 3.000], ambiguity_ids=2)"
    assert vd.solve_moving_baseline([], model(vd)) == []
    # One epoch pins its integers only with codes of a few centimetres and
    # phases of half a millimetre: G13, 15 degrees up, carries four times
    # the zenith's sigmas.
    precise = vd.RtkMeasurementModel(0.02, 0.0005, sagnac=False)
    solved = vd.solve_moving_baseline([moving_epoch(vd, x) for x in exact[:3]], precise)
    for s in solved:
        assert s.fixed and s.integer_status == vd.IntegerStatus.FIXED and s.integer_ratio > 3.0
        assert np.allclose(s.baseline, syn.BASELINE, atol=1e-6) and s.baseline.shape == (3,)
        assert s.baseline_length_m == pytest.approx(math.hypot(*s.baseline_m), rel=1e-15)
        assert s.base_position_m == list(syn.BASE) and s.base_position.tolist() == list(syn.BASE)
    assert repr(solved[0]) == ("MovingBaselineEpochSolution(baseline=[1523.2500, -2211.7500, 845.5000], "
                               "baseline_length_m=2815.4927, fixed=true)")


def test_warm_start_seeds_the_next_epoch(vd, exact):
    # One float iteration from far away cannot reach the baseline; from the
    # previous epoch's answer it can.
    few = vd.RtkFloatOptions(max_iterations=1)
    eps = [moving_epoch(vd, x) for x in exact[:3]]
    start = [1000.0, -1000.0, 500.0]
    warm = vd.solve_moving_baseline(eps, model(vd), float_options=few, initial_baseline_m=start)
    cold = vd.solve_moving_baseline(eps, model(vd), float_options=few, initial_baseline_m=start, warm_start=False)
    assert [s.baseline_m for s in cold[1:]] != [s.baseline_m for s in warm[1:]]
    assert warm[0].baseline_m == cold[0].baseline_m
    assert math.dist(warm[2].baseline_m, syn.BASELINE) < math.dist(cold[2].baseline_m, syn.BASELINE)


def test_moving_baseline_failure_names_its_epoch(vd, exact):
    eps = [moving_epoch(vd, x) for x in exact[:2]] + [moving_epoch(vd, exact[2], ids=syn.SATS[:-1])]
    with pytest.raises(vd.SolveError) as info:
        vd.solve_moving_baseline(eps, model(vd))
    assert str(info.value) == "moving-baseline solve failed at epoch 2: moving-baseline float solve failed: missing RTK ambiguity column G28"
    d = info.value.detail
    assert list(d) == ["family", "message", "kind", "epoch_index", "cause"]
    assert (d["family"], d["kind"], d["epoch_index"]) == ("MovingBaselineSequenceError", "epoch_failure", 2)
    inner = d["cause"]
    assert (inner["family"], inner["kind"], inner["message"]) == (
        "MovingBaselineError", "float", "moving-baseline float solve failed: missing RTK ambiguity column G28")
    assert inner["cause"]["family"] == "RtkFloatSolveError"


def test_registration_order(vd):
    names = [n for n in vd.__all__ if n in REGISTERED]
    assert names == REGISTERED


REGISTERED = [
    "RtkFloatSolution", "RtkFixedSolution", "MovingBaselineEpoch", "MovingBaselineEpochSolution",
    "solve_moving_baseline", "solve_rtk_float", "solve_rtk_fixed", "IntegerStatus", "RtkStochasticModel",
    "RtkSatMeasurement", "RtkEpoch", "RtkMeasurementModel", "RtkFloatOptions", "RtkFixedOptions",
    "RtkResidualValidationOptions", "RtkFloatConfig", "RtkFixedConfig",
]


# ---------------------------------------------------------------- the GSI hour


@pytest.fixture(scope="module")
def hour(vd, fixtures_dir):
    return gsi.build(vd, fixtures_dir)


def enu_error(baseline):
    up = gsi._up(gsi.BASE_APPROX_M)
    d = np.subtract(baseline, gsi.PEER_BASELINE_M)
    vertical = float(d @ up)
    return float(np.linalg.norm(d - vertical * np.asarray(up))), abs(vertical)


def test_gsi_hour_fixes_on_the_peer_baseline(vd, hour):
    epochs, reference = hour
    assert len(epochs) == 120 and reference == "G20"
    ids, satellites = gsi.ambiguity_set(epochs, reference)
    cfg = vd.RtkFixedConfig([gsi.rtk_epoch(vd, e, reference) for e in epochs], gsi.BASE_APPROX_M, ids, satellites,
                            {i: gsi.L1_WAVELENGTH_M for i in ids}, {i: 0.0 for i in ids},
                            vd.RtkMeasurementModel(0.3, 0.003, stochastic="rtklib"))
    s = vd.solve_rtk_fixed(cfg)
    assert s.integer_status == vd.IntegerStatus.FIXED
    horizontal, vertical = enu_error(s.fixed_baseline)
    assert horizontal < 0.01 and vertical < 0.03


def test_gsi_hour_moving_baseline_fixes_stay_on_the_baseline(vd, hour):
    epochs, reference = hour
    mbs = []
    for e in epochs:
        ids, satellites = gsi.ambiguity_set([e], reference)
        mbs.append(vd.MovingBaselineEpoch(gsi.BASE_APPROX_M, gsi.rtk_epoch(vd, e, reference), ids, satellites,
                                          {i: gsi.L1_WAVELENGTH_M for i in ids}, {i: 0.0 for i in ids}))
    solved = vd.solve_moving_baseline(mbs, vd.RtkMeasurementModel(0.3, 0.003, stochastic="rtklib"))
    # With 5 to 7 satellites one epoch of L1 cannot pin its integers: where
    # the ratio test passes, the success rate refuses the fix.
    passed_ratio = [s for s in solved if s.integer_ratio >= 3.0]
    assert len(passed_ratio) >= 12
    assert all(s.integer_rejection.startswith("success rate: ") for s in passed_ratio)
    assert not any(s.fixed for s in solved)
