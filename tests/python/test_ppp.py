"""Static PPP from Python on SLAC (slac1180.21o with grg21553.sp3): float,
integer-fixed and auto-initialised solves, the input, option and result
classes, and the SolveError details of every refusal family."""

import math

import numpy as np
import pytest

import ppp_slac as S


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def rows(vd, fixtures_dir):
    return S.slac_rows(vd, fixtures_dir)


@pytest.fixture(scope="module")
def epochs(vd, rows):
    return S.ppp_epochs(vd, rows)


@pytest.fixture(scope="module")
def lookup(vd, sp3, rows):
    return S.correction_lookup(vd, sp3, rows)


@pytest.fixture(scope="module")
def config(vd, lookup):
    return S.float_config(vd, lookup)


@pytest.fixture(scope="module")
def solution(vd, sp3, epochs, config):
    return vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), config)


def fixed_config(vd, ids, lookup=None, wavelength=S.NARROW_LANE_M, offset=0.0, **kw):
    amb = vd.PppFixedAmbiguityOptions({a: wavelength for a in ids}, {a: offset for a in ids})
    corrections = vd.PppRangeCorrections(sat_clock_relativity=True, ppp=lookup)
    tropo = vd.PppTroposphereOptions(enabled=True, estimate_ztd=True)
    return vd.PppFixedConfig(amb, tropo=tropo, elevation_cutoff_deg=10.0, corrections=corrections, **kw)


def enu(delta, position):
    lat = math.atan2(position[2], math.hypot(position[0], position[1]))
    lon = math.atan2(position[1], position[0])
    e = -math.sin(lon) * delta[0] + math.cos(lon) * delta[1]
    n = -math.sin(lat) * math.cos(lon) * delta[0] - math.sin(lat) * math.sin(lon) * delta[1] + math.cos(lat) * delta[2]
    u = math.cos(lat) * math.cos(lon) * delta[0] + math.cos(lat) * math.sin(lon) * delta[1] + math.sin(lat) * delta[2]
    return e, n, u


# ---- real data -------------------------------------------------------------------


def test_slac_arc(vd, fixtures_dir):
    lost = set()
    rows = S.slac_rows(vd, fixtures_dir, lost)
    assert len(rows) == 241
    counts = [len(items) for *_, items in rows]
    assert min(counts) == 6 and max(counts) == 12
    assert len(lost) == 102 and len({sat for _, sat in lost}) == 8


def test_float_lands_on_the_reference(solution):
    e, n, u = enu(np.array(solution.position) - np.array(S.REFERENCE), S.REFERENCE)
    assert math.hypot(e, n) < 0.3 and abs(u) < 0.5
    assert solution.converged and solution.status == 0
    assert len(solution.solved_epoch_indices) == 241
    assert solution.ztd_residual_m is not None and solution.tropo_gradient_north_m is None
    assert solution.position_m == list(solution.position)
    assert solution.used_sats == sorted(solution.ambiguities_m)


def test_auto_init_matches_the_approx_start(vd, sp3, epochs, config, solution):
    auto = vd.solve_ppp_auto_init_float(sp3, epochs, config)
    assert np.max(np.abs(auto.position - solution.position)) < 1e-3
    again = vd.solve_ppp_auto_init_float(sp3, epochs, config, vd.PppAutoInitOptions())
    assert again.position.tolist() == auto.position.tolist()
    assert again.epoch_clocks_m == auto.epoch_clocks_m


def test_fixed_runs_on_real_data_and_leaves_the_float_alone(vd, sp3, epochs, lookup, solution):
    before = (solution.position.tolist(), solution.ambiguities_m, repr(solution))
    fixed = vd.solve_ppp_fixed(sp3, epochs, solution, fixed_config(vd, solution.used_sats, lookup))
    assert fixed.integer_status in (vd.IntegerStatus.FIXED, vd.IntegerStatus.NOT_FIXED)
    assert fixed.float_solution.position.tolist() == before[0]
    assert (solution.position.tolist(), solution.ambiguities_m, repr(solution)) == before
    auto = vd.solve_ppp_auto_init_fixed(sp3, epochs, S.float_config(vd, lookup),
                                        fixed_config(vd, solution.used_sats, lookup))
    assert np.max(np.abs(auto.float_solution.position - solution.position)) < 1e-3


# ---- exact synthetic arc: the SLAC solution's own model ----------------------------


@pytest.fixture(scope="module")
def exact(vd, rows, solution):
    """The SLAC epochs rebuilt to match the float solution's model exactly,
    with every ambiguity an offset plus a whole number of narrow lanes."""
    res = {(r.epoch_index, r.ambiguity_id): r for r in solution.residuals_m}
    ids = sorted({a for _, a in res})
    cycles = {a: 100 + 3 * k for k, a in enumerate(ids)}
    offset = 0.0125
    out = []
    for k, (civil, t_rx, items) in enumerate(rows):
        kept = []
        for sat, amb, code, phase in items:
            r = res.get((k, amb))
            if r is None:
                continue
            model_code = code - r.code_m
            model_phase = phase - r.phase_m - solution.ambiguities_m[amb]
            kept.append((sat, amb, model_code, model_phase + offset + S.NARROW_LANE_M * cycles[amb]))
        out.append((civil, t_rx, kept))
    return S.ppp_epochs(vd, out), cycles, offset


def test_exact_arc_pins_the_integers(vd, sp3, lookup, exact, solution):
    epochs, cycles, offset = exact
    fl = vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), S.float_config(vd, lookup))
    fixed = vd.solve_ppp_fixed(sp3, epochs, fl, fixed_config(vd, fl.used_sats, lookup, offset=offset))
    assert fixed.integer_status == vd.IntegerStatus.FIXED
    assert fixed.integer_ratio >= 3.0 and fixed.integer_candidates == 2
    assert fixed.fixed_ambiguities_cycles == cycles
    assert fixed.fixed_ambiguities_m == {a: offset + S.NARROW_LANE_M * n for a, n in cycles.items()}
    assert np.max(np.abs(fixed.position - solution.position)) < 1e-3
    assert fixed.used_sats == fl.used_sats
    assert repr(fixed).endswith("integer_status=Fixed, converged=true)")
    # A half-lane offset puts every float value midway: still held, not fixed.
    half = vd.solve_ppp_fixed(sp3, epochs, fl, fixed_config(vd, fl.used_sats, lookup, offset=offset + S.NARROW_LANE_M / 2))
    assert half.integer_status == vd.IntegerStatus.NOT_FIXED and half.integer_ratio < 3.0


# ---- solution classes ------------------------------------------------------------------


def test_solution_values_are_fresh(vd, solution):
    assert solution.position is not solution.position
    solution.epoch_clocks_m.append(1.0)
    assert len(solution.epoch_clocks_m) == 241
    cov = solution.position_covariance_enu_m2
    assert cov.shape == (3, 3) and cov.dtype == np.float64
    assert solution.tropo_gradient_covariance_m2 is None
    assert isinstance(solution.solve_options, vd.PppFloatOptions)
    summary = solution.temporal_correlation
    assert summary.nominal_sample_count == 2 * len(solution.residuals_m)
    assert repr(summary).startswith("PppTemporalCorrelationSummary(lag1_autocorrelation=")
    row = solution.residuals_m[0]
    assert row == solution.residuals_m[0] and row != solution.residuals_m[1]
    assert repr(row).startswith(f"PppFloatResidual(epoch_index=0, ambiguity_id=\"{row.ambiguity_id}\", code_m=")
    with pytest.raises(TypeError):
        hash(row)
    assert repr(solution).startswith("PppFloatSolution(position=[-2703116.")


@pytest.mark.parametrize("cls", ["PppFloatSolution", "PppFixedSolution", "PppFloatResidual", "PppUnplacedObservation",
                                 "PppTemporalCorrelationSummary", "PppSsrBiasExclusion", "PppSsrSignalReport",
                                 "PppSsrObservationApplication", "PppSsrTransmitTimeFailure"])
def test_result_classes_have_no_constructor(vd, cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(vd, cls)()


def test_float_status_enumeration(vd):
    s = vd.PppFloatStatus
    assert s.MAX_ITERATIONS == 1 and s.STATE_TOLERANCE != 1 and int(s.MAX_ITERATIONS) == 1
    assert s.MAX_ITERATIONS.label == "max_iterations" and repr(s.STATE_TOLERANCE) == "PppFloatStatus.STATE_TOLERANCE"
    with pytest.raises(TypeError):
        hash(s.MAX_ITERATIONS)
    with pytest.raises(TypeError):
        s.MAX_ITERATIONS < s.STATE_TOLERANCE  # noqa: B015


def test_unplaced_observation(vd, sp3, epochs, config):
    obs = [vd.PppObservation("G07", "odd", -1.0, 0.0, S.F1, S.F2)]
    bad = vd.PppEpoch(vd.PppCivilDateTime(2021, 4, 28, 19, 0, 0.0), S.JD_MIDNIGHT, 19 / 24, S.T0_J2000_S, obs)
    first = epochs[0]
    merged = [vd.PppEpoch(vd.PppCivilDateTime(2021, 4, 28, 19, 0, 0.0), S.JD_MIDNIGHT, 19 / 24, S.T0_J2000_S,
                          obs)] + list(epochs[1:])
    solved = vd.solve_ppp_float(sp3, merged, S.approx_state(vd, merged), config)
    assert bad.observation_count == 1 and first.observation_count > 1
    (u,) = solved.unplaced_observations
    assert (u.epoch_index, u.satellite_id, u.ambiguity_id, u.reason) == (0, "G07", "odd", "code_not_positive")
    assert u.correction_size is None
    assert u.message == ("epoch 0 observation odd (G07) left out: the code is zero or negative, "
                         "which places no transmission epoch")
    assert repr(u) == 'PppUnplacedObservation(epoch_index=0, satellite_id="G07", ambiguity_id="odd", reason="code_not_positive")'
    assert 0 not in solved.solved_epoch_indices


# ---- refusals and their details ---------------------------------------------------------


def refusal(call):
    with pytest.raises(Exception) as caught:
        call()
    return caught.value


def test_float_refusals(vd, sp3, epochs, lookup):
    options = vd.PppFloatOptions(max_iterations=0)
    e = refusal(lambda: vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs),
                                           S.float_config(vd, lookup, options=options)))
    assert type(e) is vd.SolveError
    assert str(e) == "PPP float solve failed: " + e.detail["message"]
    assert list(e.detail) == ["family", "message", "kind", "field", "reason"]
    assert (e.detail["family"], e.detail["kind"]) == ("PppFloatSolveError", "invalid_solve_option")

    high = vd.PppFloatConfig(elevation_cutoff_deg=89.0, corrections=vd.PppRangeCorrections(ppp=lookup))
    e = refusal(lambda: vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), high))
    assert e.detail["kind"] == "insufficient_observations_after_elevation_cutoff"
    assert list(e.detail)[3:] == ["cutoff_deg", "cutoff_deg_bits", "retained_observations", "required_observations"]
    assert e.detail["cutoff_deg"] == 89.0

    windup = vd.PppRangeCorrections(ppp=vd.PppCorrectionLookup(windup_enabled=True))
    e = refusal(lambda: vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), vd.PppFloatConfig(corrections=windup)))
    assert e.detail["kind"] == "missing_correction"
    assert e.detail["cause"] == {"kind": "phase_windup"}

    late = [vd.PppEpoch(vd.PppCivilDateTime(2021, 5, 8, 0, 0, 0.0), 2459342.5, 0.0, S.T0_J2000_S + 10 * 86400.0,
                        [vd.PppObservation("G07", "a", 2.2e7, 2.2e7, S.F1, S.F2)])] * 3
    e = refusal(lambda: vd.solve_ppp_float(sp3, late, vd.PppFloatState(list(S.APPROX), [0.0] * 3, {}),
                                           vd.PppFloatConfig()))
    # Ten days after the product: not one epoch lies within it.
    assert e.detail["kind"] == "not_covered"
    assert "the ephemeris does not cover the observations: the ephemeris spans 2021-04-28 18:00:00 to 2021-04-28 22:30:00" in str(e)
    assert str(e).endswith("the observations 2021-05-08 19:00:00 to 2021-05-08 19:00:00")


def test_fixed_refusals(vd, sp3, epochs, lookup, solution):
    e = refusal(lambda: vd.solve_ppp_fixed(sp3, epochs, solution, fixed_config(vd, [], lookup)))
    assert str(e) == "PPP fixed solve failed: missing PPP wavelength for ambiguity " + solution.used_sats[0]
    assert e.detail["family"] == "PppFixedSolveError" and e.detail["kind"] == "missing_wavelength"
    assert e.detail["message"] == "missing PPP wavelength for ambiguity " + solution.used_sats[0]
    assert e.detail["ambiguity_id"] == solution.used_sats[0]

    cfg = fixed_config(vd, solution.used_sats, lookup, options=vd.PppFloatOptions(max_iterations=10001))
    e = refusal(lambda: vd.solve_ppp_fixed(sp3, epochs, solution, cfg))
    assert e.detail["kind"] == "float" and str(e).startswith("PPP fixed solve failed: PPP float prerequisite failed: ")
    assert e.detail["cause"]["family"] == "PppFloatSolveError" and e.detail["cause"]["kind"] == "invalid_solve_option"


def test_auto_init_refusals(vd, sp3, epochs, lookup, config, solution):
    options = vd.PppAutoInitOptions(initial_guess_position_m=list(S.APPROX))
    for call in (lambda: vd.solve_ppp_auto_init_float(sp3, [], config, options),
                 lambda: vd.solve_ppp_auto_init_fixed(sp3, [], config, fixed_config(vd, [], lookup))):
        e = refusal(call)
        assert type(e) is vd.SolveError and str(e) == "PPP auto-init requires at least one epoch"
        assert e.detail == {"family": "PppAutoInitError", "message": str(e), "kind": "empty_epochs"}

    thin = [vd.PppEpoch(vd.PppCivilDateTime(2021, 4, 28, 19, 0, 0.0), S.JD_MIDNIGHT, 19 / 24, S.T0_J2000_S,
                        [vd.PppObservation("G07", "a", 2.2e7, 2.2e7, S.F1, S.F2)])] + list(epochs[1:])
    e = refusal(lambda: vd.solve_ppp_auto_init_float(sp3, thin, config))
    assert str(e).startswith("PPP code seed failed at epoch 0: ")
    assert e.detail["kind"] == "code_seed_failed" and e.detail["epoch_index"] == 0
    assert list(e.detail)[-1] == "cause" and "family" in e.detail["cause"]

    e = refusal(lambda: vd.solve_ppp_auto_init_fixed(sp3, epochs, config, fixed_config(vd, [], lookup)))
    assert e.detail["kind"] == "fixed" and e.detail["cause"]["kind"] == "missing_wavelength"
    assert str(e) == e.detail["cause"]["message"]


# ---- argument conversion --------------------------------------------------------------------


@pytest.mark.parametrize("function, position, name", [
    ("solve_ppp_float", 0, "sp3"), ("solve_ppp_float", 1, "epochs"), ("solve_ppp_float", 2, "initial_state"),
    ("solve_ppp_float", 3, "config"), ("solve_ppp_fixed", 2, "float_solution"), ("solve_ppp_fixed", 3, "config"),
    ("solve_ppp_auto_init_float", 2, "config"), ("solve_ppp_auto_init_float", 3, "options"),
    ("solve_ppp_auto_init_fixed", 2, "float_config"), ("solve_ppp_auto_init_fixed", 3, "fixed_config"),
])
def test_solve_argument_errors(vd, sp3, epochs, config, solution, lookup, function, position, name):
    args = {
        "solve_ppp_float": [sp3, epochs, S.approx_state(vd, epochs), config],
        "solve_ppp_fixed": [sp3, epochs, solution, fixed_config(vd, [], lookup)],
        "solve_ppp_auto_init_float": [sp3, epochs, config, None],
        "solve_ppp_auto_init_fixed": [sp3, epochs, config, fixed_config(vd, [], lookup)],
    }[function]
    wants_float = name == "float_config" or (name == "config" and function != "solve_ppp_fixed")
    args[position] = "G07" if name == "epochs" else fixed_config(vd, [], lookup) if wants_float else config
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        getattr(vd, function)(*args)


def test_epochs_may_not_be_a_string(vd, sp3, config):
    with pytest.raises(TypeError, match="argument 'epochs'"):
        vd.solve_ppp_float(sp3, "abc", vd.PppFloatState([0, 0, 0], [], {}), config)


# ---- input, option and configuration classes --------------------------------------------------


def test_observation(vd):
    o = vd.PppObservation(" G7 ", "G07_0", 1.0, 2.0, signals=("C1C", "2W", "L1C", "L2W"), glonass_channel=-7)
    assert o.satellite_id == " G7 " and o.signals == ("1C", "2W", "1C", "2W") and o.glonass_channel == -7
    assert o.freq1_hz == 0.0 and repr(o) == 'PppObservation(satellite_id=" G7 ", ambiguity_id="G07_0")'
    with pytest.raises(ValueError, match="^invalid satellite token: g07$"):
        vd.PppObservation("g07", "a", 1.0, 2.0, signals=("c1c", "2W", "1C", "2W"))
    with pytest.raises(ValueError) as bad:
        vd.PppObservation("G07", "a", 1.0, 2.0, signals=("1C", "1c", "1C", "2W"))
    assert str(bad.value) == 'signals code2 "1c" is not a RINEX 3 band and attribute ("1C") or observation code ("C1C")'
    for kw, name in [({"glonass_channel": 200}, "glonass_channel"), ({"signals": ("1C", "2W", "1C")}, "signals"),
                     ({"signals": ("1C", "2W", "1C", 5)}, "signals"), ({"freq1_hz": None}, "freq1_hz")]:
        with pytest.raises((TypeError, OverflowError), match=None if name == "glonass_channel" else name):
            vd.PppObservation("G07", "a", 1.0, 2.0, **kw)
    assert vd.PppObservation("R01", "a", 1.0, 2.0, glonass_channel=127).glonass_channel == 127


def test_epoch_and_civil_time(vd):
    civil = vd.PppCivilDateTime(999, 12, 1, 2, 3, 9.5)
    assert repr(civil) == "PppCivilDateTime(0999-12-01 02:03:09.500)"
    o = vd.PppObservation("G07", "a", 1.0, 2.0)
    e = vd.PppEpoch(civil, 1.0, 0.5, 1.23456, [o, o])
    assert e.observation_count == 2 and repr(e) == "PppEpoch(t_rx_j2000_s=1.235, observations=2)"
    assert vd.PppEpoch(civil, 1.0, 0.5, 0.0, []).observation_count == 0
    with pytest.raises(TypeError, match="argument 'observations'"):
        vd.PppEpoch(civil, 1.0, 0.5, 0.0, "ab")
    with pytest.raises(TypeError, match="argument 'civil'"):
        vd.PppEpoch(None, 1.0, 0.5, 0.0, [])


@pytest.mark.parametrize("make, text", [
    (lambda vd: vd.PppFloatOptions(), "PppFloatOptions(max_iterations=8, position_tolerance_m=1.000e-4)"),
    (lambda vd: vd.PppMeasurementWeights(), "PppMeasurementWeights(code=1.000, phase=100.000, elevation_weighting=false)"),
    (lambda vd: vd.PppAutoInitOptions(), "PppAutoInitOptions(spp_troposphere=false, has_initial_guess=false)"),
    (lambda vd: vd.PppAutoInitOptions(initial_guess_position_m=[1, 2, 3]),
     "PppAutoInitOptions(spp_troposphere=false, has_initial_guess=true)"),
    (lambda vd: vd.PppFixedAmbiguityOptions({}, {}), "PppFixedAmbiguityOptions(ambiguities=0, ratio_threshold=3.000)"),
    (lambda vd: vd.PppFloatState([1, 2, 3], [0.0] * 120, {}), "PppFloatState(position_m=[1.000, 2.000, 3.000], clocks=120)"),
    (lambda vd: vd.PppFloatConfig(), "PppFloatConfig(residual_screen=false, max_iterations=8)"),
    (lambda vd: vd.PppFixedConfig(vd.PppFixedAmbiguityOptions({"a": 0.1}, {})), "PppFixedConfig(ambiguities=1, max_iterations=8)"),
    (lambda vd: vd.PppTroposphereOptions(True, vmf1_samples=[(59000.0, 1e-3, 5e-4)]),
     'PppTroposphereOptions(enabled=true, estimate_ztd=false, mapping="vmf1")'),
    (lambda vd: vd.PppPcvSample(10.0, 0.001), "PppPcvSample(zenith_deg=10.0, value_m=0.001, azimuth_deg=None)"),
    (lambda vd: vd.PppPcvSample(10.0, 1e-5, 90.0), "PppPcvSample(zenith_deg=10.0, value_m=1e-5, azimuth_deg=Some(90.0))"),
    (lambda vd: vd.PppReceiverAntennaFrequency("L1", [0.0, 0.5, 1.0], []),
     'PppReceiverAntennaFrequency(label="L1", pco_m=[0.0, 0.5, 1.0], pcv_samples=0)'),
    (lambda vd: vd.PppRangeCorrections(), "PppRangeCorrections(receiver_antenna=false, sat_clock_relativity=false, satellite_clock=false)"),
    (lambda vd: vd.PppSatelliteClockCorrections({"G07": [(1.0, 2.0)]}), "PppSatelliteClockCorrections(satellites=1)"),
])
def test_reprs(vd, make, text):
    assert repr(make(vd)) == text


def test_options_and_state_values(vd):
    o = vd.PppFloatOptions()
    assert (o.max_iterations, o.position_tolerance_m, o.ztd_tolerance_m) == (8, 1e-4, 1e-4)
    assert vd.PppFloatOptions(max_iterations=10001).max_iterations == 10001
    a = vd.PppFixedAmbiguityOptions({"G12_L1": 0.19, "G05_L1": 0.19}, {})
    assert list(a.wavelengths_m) == ["G05_L1", "G12_L1"] and a.ratio_threshold == 3.0
    s = vd.PppFloatState(np.array([1.0, 2.0, 3.0]), [1.0, 2.0], {"x": 1.0})
    assert s.residual_ionosphere_m == {} and s.position_m == [1.0, 2.0, 3.0]
    s.clocks_m.append(5.0)
    assert s.clocks_m == [1.0, 2.0]
    assert vd.PppMeasurementWeights(elevation_weighting=np.bool_(True)).elevation_weighting is True
    auto = vd.PppAutoInitOptions()
    assert auto.spp_initial_guess == [0.0] * 4 and auto.initial_guess_position_m is None
    for call, name in [(lambda: vd.PppFloatState([1, 2], [], {}), "position_m"),
                       (lambda: vd.PppFloatState([1, 2, 3], "12", {}), "clocks_m"),
                       (lambda: vd.PppFloatState([1, 2, 3], [], {1: 2.0}), "ambiguities_m"),
                       (lambda: vd.PppMeasurementWeights(elevation_weighting=1), "elevation_weighting"),
                       (lambda: vd.PppAutoInitOptions(spp_troposphere=0), "spp_troposphere"),
                       (lambda: vd.PppAutoInitOptions(spp_initial_guess=[0, 0, 0]), "spp_initial_guess"),
                       (lambda: vd.PppFloatConfig(tropo=vd.PppFloatOptions()), "tropo"),
                       (lambda: vd.PppFixedConfig(None), "ambiguity")]:
        with pytest.raises(TypeError, match=name):
            call()
    # Integers out of range pass the kit's OverflowError through.
    with pytest.raises(OverflowError):
        vd.PppFloatOptions(max_iterations=-1)


@pytest.mark.parametrize("kw, message", [
    ({"relative_humidity": 1.5}, "invalid input: relative_humidity out of range"),
    ({"pressure_hpa": 0.0}, "invalid input: pressure_hpa not positive"),
    ({"vmf1_samples": [(59000.0 + k, 1e-3, 5e-4) for k in range(9)]}, "invalid input: vmf site series length 9 exceeds 8"),
    ({"vmf1_samples": [], "pressure_hpa": -1.0}, "invalid input: vmf site series empty"),
])
def test_troposphere_refusals(vd, kw, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        vd.PppTroposphereOptions(enabled=True, **kw)


def test_troposphere_options(vd):
    off = vd.PppTroposphereOptions(False, estimate_ztd=True, pressure_hpa=-5.0)
    assert (off.estimate_ztd, off.pressure_hpa, off.mapping) == (False, 1013.25, "niell")
    assert vd.PppTroposphereOptions(True, relative_humidity=1.0).relative_humidity == 1.0
    cfg = vd.PppFloatConfig()
    assert cfg.tropo.enabled is False and cfg.elevation_cutoff_deg is None and cfg.residual_screen is False


def test_correction_classes(vd):
    lookup = vd.PppCorrectionLookup(windup_m={(" G7 ", 0): 0.5, ("G07", 1): 0.25, ("G08", 1): 0.1},
                                    tide={2: (1.0, 2.0, 3.0)}, windup_enabled=True)
    assert lookup.windup_m == {("G07", 0): 0.5, ("G07", 1): 0.25, ("G08", 1): 0.1}
    assert lookup.tide == {2: (1.0, 2.0, 3.0)} and lookup.windup_enabled and not lookup.tide_enabled
    with pytest.raises(ValueError, match="^invalid satellite token: X1$"):
        vd.PppCorrectionLookup(code_bias_m={("X1", 0): 1.0})
    with pytest.raises(OverflowError):
        vd.PppCorrectionLookup(tide={-1: (1.0, 2.0, 3.0)})
    with pytest.raises(TypeError, match="argument 'windup_m'"):
        vd.PppCorrectionLookup(windup_m={("G07",): 1.0})
    clocks = vd.PppSatelliteClockCorrections({"G7": [(1.0, 2.0)], "E07": [(3.0, 4.0)]})
    assert clocks.series == {"G07": [(1.0, 2.0)], "E07": [(3.0, 4.0)]}
    with pytest.raises(TypeError, match="pco_m"):
        vd.PppReceiverAntennaFrequency("L1", [0.0, 0.0, 0.0, 0.0], [])
    off = vd.PppRangeCorrections.disabled()
    empty = vd.PppRangeCorrections()
    for r in (off, empty):
        assert r.receiver_antenna is None and r.satellite_clock is None and r.sat_clock_relativity is False
        assert r.ppp.windup_m == {} and not any(getattr(r.ppp, f) for f in (
            "tide_enabled", "pole_tide_enabled", "ocean_loading_enabled", "windup_enabled",
            "satellite_antenna_enabled", "code_bias_enabled", "ssr_code_bias_enabled", "phase_bias_enabled"))


def test_from_corrections_reads_the_switches(vd, sp3, rows):
    epochs = [vd.PppCorrectionEpoch(*civil, t, [vd.PppCorrectionObservation(s, S.F1, S.F2, None) for s, *_ in items])
              for civil, t, items in rows[:2]]
    tables = vd.ppp_corrections(sp3, epochs, list(S.APPROX), solid_earth_tide=True)
    lookup = vd.PppCorrectionLookup.from_corrections(tables, vd.PppCorrectionsOptions(solid_earth_tide=True))
    assert lookup.tide_enabled and not lookup.windup_enabled and not lookup.code_bias_enabled
    assert sorted(lookup.tide) == [0, 1]
    with pytest.raises(TypeError, match="argument 'options'"):
        vd.PppCorrectionLookup.from_corrections(tables, None)


def test_module_order(vd):
    names = list(vd.__all__)
    start = names.index("PppFloatSolution")
    assert names[start:start + 31] == [
        "PppFloatSolution", "PppUnplacedObservation", "PppFloatStatus", "PppFloatResidual",
        "PppSsrTransmitTimeFailure", "PppSsrSignalReport", "PppSsrObservationApplication", "PppSsrBiasExclusion",
        "PppTemporalCorrelationSummary", "solve_ppp_float", "PppCivilDateTime", "PppObservation", "PppEpoch",
        "PppFloatState", "PppMeasurementWeights", "PppTroposphereOptions", "PppFloatOptions", "PppPcvSample",
        "PppReceiverAntennaFrequency", "PppReceiverAntennaOptions", "PppSatelliteClockCorrections",
        "PppCorrectionLookup", "PppRangeCorrections", "PppFloatConfig", "PppFixedAmbiguityOptions", "PppFixedConfig",
        "PppFixedSolution", "solve_ppp_fixed", "PppAutoInitOptions", "solve_ppp_auto_init_float",
        "solve_ppp_auto_init_fixed"]
    assert vd.solve_ppp_float.__text_signature__ == "(sp3, epochs, initial_state, config)"
    assert vd.solve_ppp_auto_init_fixed.__text_signature__ == "(sp3, epochs, float_config, fixed_config, options=None)"


def test_ssr_bias_exclusion_reaches_both_solutions(vd, sp3, rows):
    """A required SSR code bias missing for one observation leaves it out."""
    part = rows[:20]
    epochs = S.ppp_epochs(vd, part)
    table = {(s, k, a): 0.0 for k, (*_, items) in enumerate(part) for s, a, *_ in items}
    del table[("G13", 3, "G13_0")]
    corrections = vd.PppRangeCorrections(ppp=vd.PppCorrectionLookup(ssr_code_bias_m=table, ssr_code_bias_enabled=True))
    fl = vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), vd.PppFloatConfig(corrections=corrections))
    (x,) = fl.ssr_bias_exclusions
    assert (x.epoch_index, x.satellite_id, x.ambiguity_id) == (3, "G13", "G13_0")
    assert x.code_bias_missing and not x.phase_bias_missing
    assert x.transmit_time_failure is None and x.application is None
    assert repr(x) == ('PppSsrBiasExclusion(epoch_index=3, ambiguity_id="G13_0", code_bias_missing=true, '
                       'phase_bias_missing=false)')
    assert all(not (r.epoch_index == 3 and r.ambiguity_id == "G13_0") for r in fl.residuals_m)
    amb = vd.PppFixedAmbiguityOptions({a: S.NARROW_LANE_M for a in fl.used_sats}, {a: 0.0 for a in fl.used_sats})
    fixed = vd.solve_ppp_fixed(sp3, epochs, fl, vd.PppFixedConfig(amb, corrections=corrections))
    assert [repr(e) for e in fixed.ssr_bias_exclusions] == [repr(x)]
