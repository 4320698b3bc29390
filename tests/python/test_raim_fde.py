"""RAIM, fault detection and exclusion and range FDE from Python: the
residual test on residuals and on a real solution, FDE over the SLAC epoch
with an injected fault, bad codes a single exclusion can and cannot tell
apart on real epochs, and designed range rows."""

import json
import math
import warnings

import numpy as np
import pytest

from test_spp import slac_config

RAIM_CLASSES = ["RaimInput", "RaimResult", "FdeResult", "RangeFdeRow", "RangeChiSquareTest",
                "RangeMeasurementDiagnostic", "RangeFdeResult"]
FUNCTIONS = ["qc_raim", "raim", "raim_for_solution", "qc_fde", "qc_fde_broadcast", "fde_broadcast",
             "solve_spp_robust_fde", "spp_robust_fde_driver", "qc_raim_fde_design", "chi2_inv", "observation_qc"]


@pytest.fixture(scope="module")
def grg(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def brdc(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")


@pytest.fixture(scope="module")
def ranges(vd, fixtures_dir):
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    c1 = obs.header.rinex2_types.index("C1")
    epoch = obs.epoch(0)
    return [(t, epoch.sats[t][c1].value) for t in epoch.satellites if t.startswith("G")]


@pytest.fixture(scope="module")
def faulty(vd, ranges):
    return slac_config(vd, [(t, pr + (150.0 if t == "G17" else 0.0)) for t, pr in ranges])


def test_registration_order(vd):
    names = list(vd.__all__)
    start = names.index("RaimInput")
    assert names[start:start + len(RAIM_CLASSES)] == RAIM_CLASSES
    assert names[start + len(RAIM_CLASSES)] == "IntervalSource"
    first = names.index("qc_raim")
    assert names[first:first + len(FUNCTIONS)] == FUNCTIONS
    assert names.index("ObservationQcReport") < first
    assert vd.qc_fde.__text_signature__ == (
        "(sp3, config, p_fa=..., max_exclusions=None, weights=None, n_systems=None, max_pdop=None, *, "
        "max_exclusion_rms_m=...)")
    assert vd.raim.__text_signature__ == (
        "(used_sats, residuals_m=None, p_fa=..., weights=None, n_systems=None, variances_m2=None)")
    assert vd.RaimInput.__text_signature__ == "(used_sats, residuals_m, variances_m2=None)"


@pytest.mark.parametrize("name", ["RaimResult", "FdeResult", "RangeChiSquareTest", "RangeMeasurementDiagnostic",
                                  "RangeFdeResult"])
def test_result_classes_cannot_be_constructed(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


# ------------------------------------------------------------------ RAIM on residuals


def test_untestable_unit_weighting(vd):
    r = vd.raim(["G01", "G02", "G03", "G04"], [0.1, -0.2, 0.3, 0.0], weights="unit")
    assert (r.testable, r.threshold, r.fault_detected, r.reduced_chi_square, r.dof) == (False, None, False, None, 0)
    assert r.test_statistic == pytest.approx(0.14) and r.worst_sat == "G03"
    assert repr(r) == "RaimResult(fault_detected=false, test_statistic=0.140000, dof=0)"
    assert r.rms_m == pytest.approx(math.sqrt(0.14 / 4))


def test_weightings(vd):
    sats, res = ["G01", "G02", "G03", "G04", "G05", "G06"], [0.5, -1.0, 0.25, 0.0, 1.0, -0.5]
    by_sat = vd.raim(sats, res, weights={"G01": 4.0})
    assert by_sat.normalized_residuals["G01"] == 1.0 and by_sat.normalized_residuals["G02"] == -1.0
    assert list(by_sat.normalized_residuals) == sorted(sats)
    same = vd.raim(sats, res, weights=vd.RaimWeights.by_satellite(["G01"], np.array([4.0])))
    assert same.test_statistic == by_sat.test_statistic
    solution = vd.qc_raim(sats, res, variances_m2=[4.0] * 6)
    assert solution.normalized_residuals["G02"] == -0.5 and solution.dof == 2 and solution.testable
    assert solution.reduced_chi_square == solution.test_statistic / 2
    assert vd.raim(vd.RaimInput(sats, res, [4.0] * 6)).test_statistic == solution.test_statistic
    tie = vd.raim(["G01", "G02"], [1.0, -1.0], weights="unit")
    assert tie.worst_sat == "G01"


@pytest.mark.parametrize(
    "call, kind",
    [
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5), "missing_variances"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5, weights="unit", n_systems=0), "invalid_system_count"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5, p_fa=1.0, weights="unit"), "invalid_probability"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5, p_fa=0.0, weights="unit"), "invalid_probability"),
        (lambda vd: vd.raim(["G01"] * 6, [0.0] * 6, p_fa=1e-17, weights="unit"), "invalid_probability"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 4, weights="unit"), "invalid_residuals"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5, weights={"G01": 0.0}), "invalid_weight"),
        (lambda vd: vd.raim(["G01"] * 5, [0.0] * 5, variances_m2=[1.0] * 4), "invalid_variance"),
        (lambda vd: vd.chi2_inv(0.5, 0), "invalid_dof"),
        (lambda vd: vd.chi2_inv(1.5, 0), "invalid_probability"),
    ],
)
def test_quality_errors(vd, call, kind):
    with pytest.raises(vd.QualityError) as err:
        call(vd)
    assert err.value.kind == kind
    assert isinstance(err.value, ValueError)


def test_untestable_tiny_p_fa_is_no_error(vd):
    assert vd.raim(["G01"] * 4, [0.0] * 4, p_fa=1e-17, weights="unit").testable is False
    assert vd.chi2_inv(0.95, 1) == pytest.approx(3.841458820694124)


def test_argument_refusals(vd):
    inp = vd.RaimInput(["G01"], [0.1])
    assert repr(inp) == "RaimInput(used_sats=1, variances=false)"
    with pytest.raises(ValueError, match="must be omitted when used_sats is RaimInput"):
        vd.raim(inp, [0.1])
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        vd.raim("G01", [0.1])
    with pytest.raises(ValueError, match="residuals_m is required when input is a satellite sequence"):
        vd.raim(["G01"])
    with pytest.raises(ValueError) as err:
        vd.raim(["G01"], [0.1], weights="Unit")
    assert str(err.value) == ('unknown RAIM weighting "Unit"; expected "solution", "unit", a RaimWeights, or a dict '
                              'of per-satellite inverse-variance weights')
    with pytest.raises(TypeError, match="argument 'residuals_m'"):
        vd.qc_raim(["G01"], "0.1")
    with pytest.raises(TypeError, match="argument 'p_fa'"):
        vd.raim(["G01"], [0.1], p_fa=None)
    with pytest.raises(TypeError):
        vd.raim(["G01"], [0.1], weights=[1.0])


# ------------------------------------------------------------------ RAIM and FDE on the SLAC epoch


def test_raim_of_a_real_solution(vd, grg, ranges):
    sol = vd.solve_spp(grg, slac_config(vd, ranges))
    r = vd.raim_for_solution(sol)
    assert r.dof == 6 and r.testable and not r.fault_detected
    assert r.rms_m == pytest.approx(math.sqrt(sum(x * x for x in sol.residuals_m) / len(sol.residuals_m)))
    assert vd.raim_for_solution(sol, n_systems=2).dof == 5


def test_clean_fde(vd, grg, ranges):
    result = vd.qc_fde(grg, slac_config(vd, ranges))
    assert result.excluded == [] and result.iterations == 0 and not result.raim.fault_detected
    assert result.raim.rms_m == pytest.approx(math.sqrt(np.mean(np.square(result.residuals_m))))
    assert result.position.shape == (3,) and result.solution is not result.solution
    assert result.solution.used_sats == result.used_sats
    assert repr(result) == "FdeResult(used_sats=10, excluded=[], iterations=0)"


def test_injected_fault_is_excluded(vd, grg, faulty):
    result = vd.qc_fde(grg, faulty)
    assert result.excluded == ["G17"] and result.iterations == 1
    assert "G17" not in result.used_sats and not result.raim.fault_detected
    assert repr(result) == 'FdeResult(used_sats=9, excluded=["G17"], iterations=1)'
    robust = vd.solve_spp_robust_fde(grg, faulty, vd.SppRobustConfig())
    assert robust.excluded == ["G17"]


def test_unresolved_fault(vd, grg, faulty):
    with pytest.raises(vd.FdeFaultUnresolvedError) as err:
        vd.qc_fde(grg, faulty, max_exclusions=0)
    e = err.value
    assert isinstance(e, vd.SolveError) and e.detail is None
    assert e.reason == "exclusion_budget_exhausted" and e.excluded == []
    assert e.raim.fault_detected and sorted(e.solution.used_sats) == sorted(e.raim.normalized_residuals)
    assert str(e).startswith("FDE fault unresolved (exclusion_budget_exhausted): test statistic ")
    assert str(e).endswith(" after excluding []")
    # An RMS cap below every candidate admits no exclusion.
    with pytest.raises(vd.FdeFaultUnresolvedError) as err:
        vd.qc_fde(grg, faulty, max_exclusion_rms_m=1e-6)
    assert err.value.reason == "no_admissible_exclusion"


def test_fde_refusals(vd, grg, faulty, ranges):
    with pytest.raises(vd.QualityError) as err:
        vd.qc_fde(grg, faulty, max_exclusion_rms_m=0.0)
    assert err.value.kind == "invalid_parameter" and str(err.value) == "invalid quality parameter"
    with pytest.raises(vd.SolveError) as err:
        vd.qc_fde(grg, slac_config(vd, ranges), max_pdop=-1.0)
    assert str(err.value) == "invalid receiver validation option max_pdop: not positive"
    with pytest.raises(vd.QualityError) as err:
        vd.qc_fde(grg, slac_config(vd, ranges), p_fa=2.0)
    assert err.value.kind == "invalid_probability"
    with pytest.raises(TypeError, match="argument 'sp3'"):
        vd.qc_fde(None, faulty)
    with pytest.raises(TypeError):
        vd.qc_fde(grg, faulty, 0.001, 1, None, None, None, 100.0)


def test_broadcast_forms_agree(vd, brdc, faulty):
    a = vd.qc_fde_broadcast(brdc, faulty)
    b = vd.fde_broadcast(brdc, faulty)
    assert a.excluded == b.excluded == ["G17"]
    assert np.array_equal(a.position, b.position)


@pytest.mark.parametrize("name", ["qc_fde_broadcast", "fde_broadcast"])
@pytest.mark.parametrize("source", [None, 1, "brdc"])
def test_broadcast_forms_refuse_another_source(vd, faulty, name, source):
    with pytest.raises(TypeError, match="^argument 'broadcast': .* cannot be converted to 'BroadcastEphemeris'$"):
        getattr(vd, name)(source, faulty)


def test_deprecated_alias(vd, grg, faulty):
    robust = vd.SppRobustConfig()
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning, match="spp_robust_fde_driver is deprecated; use solve_spp_robust_fde"):
            vd.spp_robust_fde_driver(grg, faulty, robust)
    with pytest.warns(DeprecationWarning) as record:
        old = vd.spp_robust_fde_driver(grg, faulty, robust)
    new = vd.solve_spp_robust_fde(grg, faulty, robust)
    assert np.array_equal(old.position, new.position) and old.excluded == new.excluded


# ------------------------------------------------------------------ which bad code an exclusion can tell apart

# Observation and navigation files and the truth of three receivers; epochs
# as spp_inputs_from_rinex_obs assembles them, solved with the file's
# Klobuchar terms and the troposphere.
STATIONS = {
    "gsi": ("30400920.05o", "30400920.05n", lambda d: [-3978242.4348, 3382841.1715, 3649902.7667]),
    "garr": ("GARR0770_0448.10o", "brdc0770.10n",
             lambda d: json.loads((d / "rtk-rows" / "truth_garr_mata.json").read_text())["base_GARR_arp_xyz"]),
    "mata": ("MATA0770_0448.10o", "brdc0770.10n",
             lambda d: json.loads((d / "rtk-rows" / "truth_garr_mata.json").read_text())["rover_MATA_xyz"]),
}


@pytest.fixture(scope="module")
def station(vd, fixtures_dir):
    loaded = {}

    def load(name):
        if name not in loaded:
            obs_file, nav_file, truth = STATIONS[name]
            nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / nav_file)
            epochs = vd.spp_inputs_from_rinex_obs(nav, vd.load_rinex_obs(fixtures_dir / "rinex-obs" / obs_file))
            loaded[name] = nav, epochs, np.array(truth(fixtures_dir))
        return loaded[name]

    return load


@pytest.fixture(scope="module")
def gsi_sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "rtk-rows" / "gsi_brdc.sp3")


def with_bad_codes(vd, nav, epoch, bad):
    klobuchar = nav.iono_corrections.gps
    observations = [vd.SppObservation(o.satellite_id, o.pseudorange_m + bad.get(o.satellite_id, 0.0))
                    for o in epoch.observations]
    return vd.SppConfig(observations, epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                        epoch.initial_guess, corrections=vd.SppCorrections(True, True),
                        klobuchar=vd.SppKlobucharCoeffs(list(klobuchar.alpha), list(klobuchar.beta)))


def design_fde(vd, nav, config, t_rx_j2000_s):
    """qc_raim_fde_design over rows linearised at the full-set broadcast
    solve: the line of sight and one clock; the position it ends at."""
    full = vd.solve_broadcast(nav, config)
    rows = []
    for sat, residual, weight in zip(full.used_sats, full.residuals_m, full.weights):
        los = vd.observe_broadcast(nav, sat, full.position, t_rx_j2000_s, 1575.42e6, light_time=True).los_unit
        rows.append(vd.RangeFdeRow(sat, residual, [-los[0], -los[1], -los[2], 1.0], weight))
    result = vd.qc_raim_fde_design(rows)
    return result, full.position + np.array(result.state_correction[:3])


FDE_CALLS = {
    "qc_fde_broadcast": lambda vd, nav, sp3, config: vd.qc_fde_broadcast(nav, config),
    "qc_fde": lambda vd, nav, sp3, config: vd.qc_fde(sp3, config),
    "solve_spp_robust_fde": lambda vd, nav, sp3, config: vd.solve_spp_robust_fde(sp3, config, vd.SppRobustConfig()),
}

# (station, epoch index, satellite, metres added to its code, the exclusion
# or None where a re-solve keeping the bad code passes the test as well as
# the one without it). Six satellites at GSI's epoch 70 and 80: leaving out
# G07 or G20 fits G07's or G20's bad code alike; at 80, without G11 the
# residual RMS is 0.10 m, without the bad G24 0.50 m. At GARR's and MATA's
# epoch 150 G16 and G18 stand in for each other up to 100 m, not 1 km.
SEPARABILITY = [
    ("gsi", 70, "G07", 1000.0, None),
    ("gsi", 70, "G07", 100.0, None),
    ("gsi", 70, "G20", 100.0, None),
    ("gsi", 70, "G28", 100.0, "G28"),
    ("gsi", 80, "G24", 100.0, None),
    ("gsi", 80, "G28", 100.0, "G28"),
    ("garr", 150, "G18", 100.0, None),
    ("garr", 150, "G18", 1000.0, "G18"),
    ("mata", 150, "G18", 100.0, None),
]


@pytest.mark.parametrize(
    "name, k, sat, bad_m, exclusion, call",
    # The fixtures hold an Sp3 of GSI's day only.
    [(*case, call) for case in SEPARABILITY for call in [*FDE_CALLS, "qc_raim_fde_design"]
     if case[0] == "gsi" or call in ("qc_fde_broadcast", "qc_raim_fde_design")],
)
def test_an_exclusion_is_taken_only_when_it_alone_explains_the_fault(vd, station, gsi_sp3, name, k, sat, bad_m,
                                                                     exclusion, call):
    nav, epochs, truth = station(name)
    config = with_bad_codes(vd, nav, epochs[k], {sat: bad_m})
    if call == "qc_raim_fde_design":
        result, position = design_fde(vd, nav, config, epochs[k].t_rx_j2000_s)
        assert result.excluded == ([exclusion] if exclusion else [])
        assert result.global_test.fault_detected == (exclusion is None)
        if exclusion:
            assert np.linalg.norm(position - truth) < 10.0
        return
    if exclusion:
        result = FDE_CALLS[call](vd, nav, gsi_sp3, config)
        assert result.excluded == [exclusion] and not result.raim.fault_detected
        assert np.linalg.norm(result.position - truth) < 10.0
        return
    with pytest.raises(vd.FdeFaultUnresolvedError) as err:
        FDE_CALLS[call](vd, nav, gsi_sp3, config)
    e = err.value
    assert e.reason == "ambiguous_exclusion" and e.excluded == [] and e.detail is None
    assert str(e).startswith("FDE fault unresolved (ambiguous_exclusion): test statistic ")
    assert str(e).endswith(" after excluding []")
    # The full set's solution and test, the bad code still in it.
    assert sat in e.solution.used_sats and e.raim.fault_detected and e.raim.dof == len(e.solution.used_sats) - 4


def test_two_bad_codes_are_beyond_a_single_fault_search(vd, station):
    # Eight satellites at GSI's epoch 110; with G01 and G04 both 100 m long,
    # only the re-solve without the good G19 passes the test: it is taken,
    # and a larger budget has no fault left to act on.
    nav, epochs, truth = station("gsi")
    config = with_bad_codes(vd, nav, epochs[110], {"G01": 100.0, "G04": 100.0})
    for budget in (1, 2):
        result = vd.qc_fde_broadcast(nav, config, max_exclusions=budget)
        assert result.excluded == ["G19"] and not result.raim.fault_detected
        assert 150.0 < np.linalg.norm(result.position - truth) < 160.0


# ------------------------------------------------------------------ range FDE over designed rows


def line_rows(vd, residuals):
    """A quadratic in x over rows x = 0, 1, ...: three states."""
    return [vd.RangeFdeRow(f"r{i}", r, [1.0, float(i), float(i * i)], 1.0) for i, r in enumerate(residuals)]


def test_range_fde_excludes_the_faulty_row(vd):
    rows = line_rows(vd, [0.1, 0.0, -0.1, 50.0, 0.05, 0.0])
    result = vd.qc_raim_fde_design(rows)
    assert result.excluded == ["r3"] and result.iterations == 1
    assert not result.global_test.fault_detected and result.global_test.dof == 2
    assert [d.excluded for d in result.diagnostics] == [False, False, False, True, False, False]
    for d, row in zip(result.diagnostics, rows):
        assert d.normalized_residual == pytest.approx(d.post_fit_residual_m * math.sqrt(row.weight))
    assert len(result.state_covariance) == 3 and all(len(r) == 3 for r in result.state_covariance)
    assert repr(result) == 'RangeFdeResult(n_state=3, excluded=["r3"], iterations=1)'


def test_range_fde_budget_and_redundancy(vd):
    rows = line_rows(vd, [0.1, 0.0, -0.1, 50.0, 0.05])
    blocked = vd.qc_raim_fde_design(rows, min_redundancy=2)
    assert blocked.excluded == [] and blocked.global_test.fault_detected
    assert vd.qc_raim_fde_design(rows, max_exclusions=0).excluded == []
    assert vd.qc_raim_fde_design(rows, max_exclusions=None).global_test.dof >= 1
    square = vd.qc_raim_fde_design(rows[:3])
    assert (square.global_test.testable, square.global_test.threshold, square.iterations) == (False, None, 0)
    assert len(square.state_correction) == 3


def test_range_fde_ties_go_to_the_later_row(vd):
    # Two states (offset, slope); the rows at x = 1 and x = 3 mirror each other
    # about the middle of a symmetric design, so leaving either out gives the
    # same RMS.
    xs = [0.0, 1.0, 2.0, 3.0, 4.0]
    res = [0.0, 10.0, 0.0, -10.0, 0.0]
    rows = [vd.RangeFdeRow(f"x{int(x)}", r, [1.0, x - 2.0], 1.0) for x, r in zip(xs, res)]
    result = vd.qc_raim_fde_design(rows)
    assert result.excluded == ["x3"]


@pytest.mark.parametrize(
    "rows, kwargs, kind",
    [
        ([], {}, "invalid_design"),
        ([("a", 0.0, [], 1.0)], {}, "invalid_design"),
        ([("a", 0.0, [1.0, 0.0], 1.0), ("b", 0.0, [1.0], 1.0)], {}, "invalid_design"),
        ([("a", 0.0, [1.0], 0.0)], {}, "invalid_weight"),
        ([("a", math.nan, [1.0], 1.0)], {}, "invalid_residuals"),
        ([("a", 0.0, [1.0, 0.0], 1.0), ("b", 0.0, [1.0, 0.0], 1.0)], {}, "singular_geometry"),
        ([("a", 0.0, [1.0], 1.0), ("b", 0.1, [1.0], 1.0)], {"p_fa": 1e-17}, "invalid_probability"),
        ([("a", 0.0, [1.0], 1.0)], {"p_fa": 0.0}, "invalid_probability"),
        ([("a", 0.0, [1.0], 1.0)], {"max_exclusion_rms_m": math.nan}, "invalid_parameter"),
    ],
)
def test_range_fde_refusals(vd, rows, kwargs, kind):
    with pytest.raises(vd.QualityError) as err:
        vd.qc_raim_fde_design([vd.RangeFdeRow(*r) for r in rows], **kwargs)
    assert err.value.kind == kind


def test_range_row_repr_and_arguments(vd):
    row = vd.RangeFdeRow("G05", 1.5, [1.0, 0.0], 0.25)
    assert repr(row) == 'RangeFdeRow(id="G05", residual_m=1.500000, weight=0.250000)'
    assert row.design_row == [1.0, 0.0] and row.design_row is not row.design_row
    with pytest.raises(TypeError, match="argument 'design_row'"):
        vd.RangeFdeRow("G05", 1.5, "1,0", 0.25)
    with pytest.raises(TypeError, match="argument 'min_redundancy'"):
        vd.qc_raim_fde_design([row], min_redundancy=None)
    with pytest.raises(TypeError, match="argument 'rows'"):
        vd.qc_raim_fde_design([1.0])
