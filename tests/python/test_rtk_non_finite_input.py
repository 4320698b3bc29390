"""A value that is not a finite number in hand-built RTK input, given to every
solver that takes such input: the refusal names the epoch, the satellite
(for a satellite's value) and the field, as the other impossible inputs do.
Once, a code or phase that was not a number came back as the cycle-slip
step's or the reference choice's own refusal, with neither epoch nor
satellite, and some (a velocity, a receiver's satellite position, a time)
were not refused at all."""

import math

import pytest

import rtk_synthetic as syn
import test_rtk_arc as single
import test_rtk_solve as batch
import test_rtk_wide_lane as dual

AT = 2  # the arcs' spoiled epoch
SATELLITE = "G24"


def spoiled_position(bad):
    return (bad, 0.0, 2.6e7)


def single_arc(vd, nodes, field, bad):
    """The exact arc of test_rtk_arc with one value of epoch AT spoiled."""
    node = nodes[AT]
    lists = {"base": [single.observation(vd, s, node[s], False) for s in single.SATS],
             "rover": [single.observation(vd, s, node[s], True) for s in single.SATS]}
    positions = {s: node[s] for s in single.SATS}
    kwargs = {}
    receiver, _, value = field.partition(".")
    if receiver in lists:
        lists[receiver] = [vd.RtkArcObservation(o.satellite_id, o.ambiguity_id,
                                                bad if value == "code_m" else o.code_m,
                                                bad if value == "phase_m" else o.phase_m)
                           if o.satellite_id == SATELLITE else o for o in lists[receiver]]
    elif field == "satellite_positions_m":
        positions[SATELLITE] = spoiled_position(bad)
    elif field.endswith("positions_m"):
        kwargs[field] = {**positions, SATELLITE: spoiled_position(bad)}
    elif field == "velocity_mps":
        kwargs[field] = [0.0, bad, 0.0]
    else:
        kwargs[field] = bad
    epochs = single.arc(vd, nodes)
    epochs[AT] = vd.RtkArcEpoch(lists["base"], lists["rover"], positions, troposphere_removed=True, **kwargs)
    return epochs


def dual_arc(vd, nodes, field, bad):
    """The exact dual-frequency arc of test_rtk_wide_lane with one value of
    epoch AT spoiled."""
    node = nodes[AT]
    receiver, _, value = field.partition(".")

    def observation(s, rover):
        o = dual.observation(vd, s, node[s], rover)
        if s != SATELLITE or receiver != ("rover" if rover else "base"):
            return o
        values = {k: getattr(o, k) for k in ("p1_m", "p2_m", "phi1_cycles", "phi2_cycles", "f1_hz", "f2_hz")}
        return vd.RtkDualFrequencyObservation(o.ambiguity_id, **{**values, value: bad})

    observations = [vd.RtkDualFrequencySatelliteObservation(s, observation(s, False), observation(s, True))
                    for s in dual.SATS]
    times = {"jd_whole": dual.JD_DAY, "jd_fraction": (19 * 3600 + 300 * AT) / 86400.0}
    positions = {s: node[s] for s in dual.SATS}
    kwargs = {"gap_time_s": 300.0 * AT}
    if field in times:
        times[field] = bad
    elif field == "satellite_positions_m":
        positions[SATELLITE] = spoiled_position(bad)
    elif field.endswith("positions_m"):
        kwargs[field] = {**positions, SATELLITE: spoiled_position(bad)}
    elif field == "velocity_mps":
        kwargs[field] = [0.0, 0.0, bad]
    elif receiver not in ("base", "rover"):
        kwargs[field] = bad
    epochs = dual.arc(vd, nodes)
    epochs[AT] = vd.RtkDualFrequencyArcEpoch(times["jd_whole"], times["jd_fraction"], observations, positions,
                                             troposphere_removed=True, **kwargs)
    return epochs


def batch_epochs(vd, fixtures_dir, field, bad):
    """The four exact epochs of test_rtk_solve, one value of epoch 1 (of G13)
    spoiled."""
    pos = syn.positions(fixtures_dir, 4)[1]
    refs = [syn.measurement(vd, syn.REFERENCE, pos[syn.REFERENCE])]
    others = [syn.measurement(vd, s, pos[s]) for s in syn.SATS]
    dt_s, kwargs = 30.0, {}
    if field == "dt_s":
        dt_s = bad
    elif field == "velocity_mps":
        kwargs[field] = [bad, 0.0, 0.0]
    else:
        others = batch.changed(vd, others, "G13", **{field: spoiled_position(bad) if "pos" in field else bad})
    out = syn.epochs(vd, fixtures_dir, 4)
    out[1] = vd.RtkEpoch(refs, others, dt_s, troposphere_removed=True, **kwargs)
    return out


SINGLE_FIELDS = ["base.code_m", "base.phase_m", "rover.code_m", "rover.phase_m", "satellite_positions_m",
                 "base_satellite_positions_m", "rover_satellite_positions_m", "velocity_mps", "prediction_time_s"]
DUAL_FIELDS = [f"{r}.{v}" for r in ("base", "rover")
               for v in ("p1_m", "p2_m", "phi1_cycles", "phi2_cycles", "f1_hz", "f2_hz")] + \
    ["satellite_positions_m", "base_satellite_positions_m", "rover_satellite_positions_m", "velocity_mps",
     "gap_time_s", "prediction_time_s", "jd_whole", "jd_fraction"]
BATCH_FIELDS = ["base_code_m", "base_phase_m", "rover_code_m", "rover_phase_m", "base_tx_pos", "rover_tx_pos", "pos",
                "dt_s", "velocity_mps"]
EPOCH_FIELDS = {"velocity_mps", "prediction_time_s", "gap_time_s", "jd_whole", "jd_fraction", "dt_s"}

# Per solver: the input's fields, the spoiled epoch and satellite, and how
# the solver is called and wraps the refusal (top message, families above
# the refusal's own, the family of the refusal).
SOLVERS = {
    "solve_rtk_arc": (SINGLE_FIELDS, AT, SATELLITE, lambda m: (m, []), "RtkArcError"),
    "solve_static_rtk_arc": (SINGLE_FIELDS, AT, SATELLITE, lambda m: (m, [("RtkStaticArcError", "arc", {})]),
                             "RtkArcError"),
    "solve_rtk_float": (BATCH_FIELDS, 1, "G13", lambda m: batch.FLOAT_REFUSAL["float"](1, m), "RtkFloatSolveError"),
    "solve_rtk_fixed": (BATCH_FIELDS, 1, "G13", lambda m: batch.FLOAT_REFUSAL["fixed"](1, m), "RtkFloatSolveError"),
    "solve_moving_baseline": (BATCH_FIELDS, 1, "G13", lambda m: batch.FLOAT_REFUSAL["moving"](1, m),
                              "RtkFloatSolveError"),
    "fix_wide_lane_rtk_arc": (DUAL_FIELDS, AT, SATELLITE, lambda m: (m, []), "RtkWideLaneArcError"),
    "prepare_ionosphere_free_rtk_arc": (DUAL_FIELDS, AT, SATELLITE, lambda m: (m, []), "RtkIonosphereFreeArcError"),
}
CASES = [(solver, field) for solver, (fields, *_) in SOLVERS.items() for field in fields]


@pytest.fixture(scope="module")
def nodes(fixtures_dir):
    return syn.sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")[12:24]


@pytest.fixture(scope="module")
def wide_lane_cycles(vd, nodes):
    return vd.fix_wide_lane_rtk_arc(dual.arc(vd, nodes), dual.wl_config(vd)).wide_lane_cycles


def call(vd, fixtures_dir, nodes, wide_lane_cycles, solver, field, bad):
    if solver in ("solve_rtk_arc", "solve_static_rtk_arc"):
        epochs, config = single_arc(vd, nodes, field, bad), single.config(vd)
        return lambda: getattr(vd, solver)(epochs, vd.RtkStaticArcConfig(config) if "static" in solver else config)
    if solver == "fix_wide_lane_rtk_arc":
        epochs = dual_arc(vd, nodes, field, bad)
        return lambda: vd.fix_wide_lane_rtk_arc(epochs, dual.wl_config(vd))
    if solver == "prepare_ionosphere_free_rtk_arc":
        epochs = dual_arc(vd, nodes, field, bad)
        return lambda: vd.prepare_ionosphere_free_rtk_arc(epochs, wide_lane_cycles,
                                                          vd.RtkIonosphereFreeArcConfig(syn.BASE))
    kind = {"solve_rtk_float": "float", "solve_rtk_fixed": "fixed", "solve_moving_baseline": "moving"}[solver]
    return batch.batch_solve(vd, kind, batch_epochs(vd, fixtures_dir, field, bad), [syn.BASE] * 4)


@pytest.mark.parametrize("bad", [math.nan, math.inf], ids=["nan", "inf"])
@pytest.mark.parametrize("solver, field", CASES, ids=[f"{s}-{f}" for s, f in CASES])
def test_a_value_that_is_not_finite_is_refused_where_it_stands(vd, fixtures_dir, nodes, wide_lane_cycles, solver,
                                                                field, bad):
    _, epoch, satellite, wrapped, family = SOLVERS[solver]
    where = f"epoch {epoch}" if field in EPOCH_FIELDS else f"epoch {epoch}, satellite {satellite}"
    leaf = f"impossible RTK input at {where}, {field}: not finite"
    named = {} if field in EPOCH_FIELDS else {"satellite_id": satellite}
    fields = {"epoch_index": epoch, **named, "field": field, "reason": "not finite"}
    message, chain = wrapped(leaf)
    with pytest.raises(vd.SolveError) as info:
        call(vd, fixtures_dir, nodes, wide_lane_cycles, solver, field, bad)()
    assert str(info.value) == message
    got = batch.details(info.value)
    assert got[0]["message"] == message
    assert [(d["family"], d["kind"], {k: v for k, v in d.items() if k not in ("family", "message", "kind", "cause")})
            for d in got[:-1]] == chain
    assert got[-1] == {"family": family, "message": leaf, "kind": "impossible_input", **fields}
    assert list(got[-1]) == ["family", "message", "kind", *fields]


# A carrier table's wavelength or offset that no carrier has is refused
# before the first epoch, under the key the caller gave it (the arc solvers'
# tables here are keyed by satellite, the others' by ambiguity id). Once, a
# wavelength or offset that was not a number, or a wavelength of zero, came
# back only from the integer search at epoch 1 without naming the ambiguity,
# and a negative wavelength was searched as if a carrier had it.
SCALES = [("wavelengths_m", math.nan, "not finite"), ("wavelengths_m", math.inf, "not finite"),
          ("wavelengths_m", 0.0, "not positive"), ("wavelengths_m", -syn.L1_M, "not positive"),
          ("offsets_m", math.nan, "not finite"), ("offsets_m", -math.inf, "not finite")]
# Per solver: the spoiled key, the epoch whose own tables hold it (None: the
# tables serve the whole solve), and how the solver wraps the refusal.
SCALE_SOLVERS = {
    "solve_rtk_arc": (SATELLITE, None, lambda m: (m, []), "RtkArcError"),
    "solve_static_rtk_arc": (SATELLITE, None, lambda m: (m, [("RtkStaticArcError", "arc", {})]), "RtkArcError"),
    "solve_rtk_fixed": ("G13", None, lambda m: ("fixed RTK solve failed: " + m, [("ValidatedFixedSolveError", "fixed", {})]),
                        "RtkFixedSolveError"),
    "solve_moving_baseline": ("G13", 1, lambda m: (
        "moving-baseline solve failed at epoch 1: moving-baseline fixed solve failed: " + m,
        [("MovingBaselineSequenceError", "epoch_failure", {"epoch_index": 1}), ("MovingBaselineError", "fixed", {})]),
        "RtkFixedSolveError"),
}


def scale_call(vd, fixtures_dir, nodes, solver, field, bad):
    key, *_ = SCALE_SOLVERS[solver]
    if solver in ("solve_rtk_arc", "solve_static_rtk_arc"):
        tables = {"wavelengths_m": {s: syn.L1_M for s in single.SATS}, "offsets_m": {s: 0.0 for s in single.SATS}}
        tables[field][key] = bad
        epochs, config = single.arc(vd, nodes), single.config(vd, **tables)
        return lambda: getattr(vd, solver)(epochs, vd.RtkStaticArcConfig(config) if "static" in solver else config)
    ids = list(syn.SATS)
    tables = {"wavelengths_m": {s: syn.L1_M for s in ids}, "offsets_m": {s: 0.0 for s in ids}}
    spoiled = {**tables, field: {**tables[field], key: bad}}
    epochs = syn.epochs(vd, fixtures_dir, 4)
    if solver == "solve_rtk_fixed":
        return lambda: vd.solve_rtk_fixed(vd.RtkFixedConfig(epochs, syn.BASE, ids, {s: s for s in ids},
                                                            spoiled["wavelengths_m"], spoiled["offsets_m"],
                                                            batch.model(vd)))
    moving = [vd.MovingBaselineEpoch(syn.BASE, e, ids, {s: s for s in ids}, **(spoiled if i == 1 else tables))
              for i, e in enumerate(epochs)]
    return lambda: vd.solve_moving_baseline(moving, batch.model(vd))


@pytest.mark.parametrize("field, bad, reason", SCALES,
                         ids=[f"{f}-{b}" for f, b, _ in SCALES])
@pytest.mark.parametrize("solver", list(SCALE_SOLVERS))
def test_a_carrier_scale_no_carrier_has_is_refused_before_the_first_epoch(vd, fixtures_dir, nodes, solver, field,
                                                                          bad, reason):
    key, epoch, wrapped, family = SCALE_SOLVERS[solver]
    where = f"epoch {epoch}, ambiguity {key}" if epoch is not None else f"ambiguity {key}"
    leaf = f"impossible RTK input at {where}, {field}: {reason}"
    at = {} if epoch is None else {"epoch_index": epoch}
    fields = {**at, "ambiguity_id": key, "field": field, "reason": reason}
    message, chain = wrapped(leaf)
    with pytest.raises(vd.SolveError) as info:
        scale_call(vd, fixtures_dir, nodes, solver, field, bad)()
    assert str(info.value) == message
    got = batch.details(info.value)
    assert [(d["family"], d["kind"], {k: v for k, v in d.items() if k not in ("family", "message", "kind", "cause")})
            for d in got[:-1]] == chain
    assert got[-1] == {"family": family, "message": leaf, "kind": "impossible_input", **fields}
    assert list(got[-1]) == ["family", "message", "kind", *fields]
