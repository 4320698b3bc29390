import math
import struct

import numpy as np
import pytest

SLAC_APPROX = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
KLOBUCHAR = ([0.9313e-08, 0.1490e-07, -0.5960e-07, -0.1192e-06], [0.8806e05, 0.4915e05, -0.1311e06, -0.3277e06])


def bits(value):
    return struct.pack(">d", value).hex()


@pytest.fixture(scope="module")
def grg(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def slac_ranges(vd, fixtures_dir):
    """GPS C1 pseudoranges of the first epoch of the SLAC observation file."""
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    types = obs.header.rinex2_types
    c1 = types.index("C1")
    epoch = obs.epoch(0)
    ranges = []
    for token in epoch.satellites:
        if token.startswith("G"):
            ranges.append((token, epoch.sats[token][c1].value))
    return ranges


def slac_config(vd, ranges, **kw):
    epoch = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0)
    args = dict(
        corrections=vd.SppCorrections(True, True),
        klobuchar=vd.SppKlobucharCoeffs(*KLOBUCHAR),
    )
    args.update(kw)
    guess = args.pop("initial_guess", [0.0, 0.0, 0.0, 0.0])
    observations = [vd.SppObservation(t, pr) for t, pr in ranges]
    return vd.SppConfig(observations, epoch.j2000_seconds(), 68400.0, 118.0, guess, **args)


@pytest.fixture(scope="module")
def fix(vd, grg, slac_ranges):
    return vd.solve_spp(grg, slac_config(vd, slac_ranges))


def test_first_slac_epoch_solves_near_the_station(vd, fix, slac_ranges):
    assert len(slac_ranges) == 12
    assert np.linalg.norm(fix.position - SLAC_APPROX) < 15.0
    assert fix.position.dtype == np.float64 and fix.position.shape == (3,)
    assert tuple(fix.position) == (fix.x_m, fix.y_m, fix.z_m)
    assert fix.used_sats == sorted(t for t, _ in slac_ranges if t not in ("G02", "G12"))
    assert fix.rejected_sats == [("G02", "LowElevation"), ("G12", "LowElevation")]
    assert fix.rejected_sats_with_details == [("G02", "LowElevation", None), ("G12", "LowElevation", None)]
    assert len(fix.residuals_m) == len(fix.pseudorange_variances_m2) == len(fix.weights) == 10
    assert fix.weights == pytest.approx([1.0 / v for v in fix.pseudorange_variances_m2])
    assert fix.status == "selection_settled" and fix.converged
    assert fix.redundancy == 6 and fix.raim_checkable
    assert fix.system_clocks_s == [(vd.GnssSystem.GPS, fix.rx_clock_s)]
    assert fix.rx_clock_drift_s_s is None and fix.ut1_degraded is None
    lat, lon, h = fix.geodetic
    assert math.degrees(lat) == pytest.approx(37.416, abs=1e-3)
    assert fix.position_covariance_ecef_m2.shape == (3, 3)
    assert np.allclose(fix.position_covariance_enu_m2, fix.position_covariance_enu_m2.T)
    dop = fix.dop
    assert dop.gdop == pytest.approx(1.8652, abs=1e-3) and dop.pdop == pytest.approx(1.6368, abs=1e-3)
    assert fix.system_tdops == [(vd.GnssSystem.GPS, dop.tdop)] == dop.system_tdops
    quality = fix.geometry_quality
    assert quality.tier == vd.ObservabilityTier.NOMINAL and quality.redundancy == 6 and quality.rank == 4
    assert quality.gdop == dop.gdop


def test_solution_reprs_and_fresh_copies(vd, fix):
    x, y, z = fix.position
    mantissa, exponent = f"{fix.rx_clock_s:.6e}".split("e")
    assert repr(fix) == (f"SppSolution(position=[{x:.3f}, {y:.3f}, {z:.3f}], "
                         f"rx_clock_s={mantissa}e{int(exponent)}, used_sats=10)")
    q = fix.geometry_quality
    assert repr(q) == f"GeometryQuality(tier=nominal, redundancy=6, rank=4, gdop={q.gdop!r})"
    d = fix.dop
    assert repr(d).startswith(f"Dop(gdop={d.gdop!r}, pdop={d.pdop!r}, ")
    assert repr(d).endswith(f"system_tdops=[(GPS, {d.tdop!r})])")
    assert d == fix.dop and d is not fix.dop
    p = fix.position
    p[0] = 0.0
    assert fix.position[0] != 0.0
    with pytest.raises(TypeError, match="^No constructor defined for SppSolution$"):
        vd.SppSolution()
    for cls in (vd.GeometryQuality, vd.Dop):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()


def test_without_geodetic(vd, grg, slac_ranges):
    assert vd.solve_spp(grg, slac_config(vd, slac_ranges, with_geodetic=False)).geodetic is None


def test_pdop_ceiling_gives_validation_detail(vd, grg, slac_ranges, fix):
    with pytest.raises(vd.SolveError) as caught:
        vd.solve_spp(grg, slac_config(vd, slac_ranges), max_pdop=1.0)
    e = caught.value
    assert not isinstance(e, ValueError)
    d = e.detail
    assert list(d) == ["family", "message", "kind", "cause"]
    assert d["family"] == "SolvePolicyError" and d["kind"] == "validation" and d["message"] == str(e)
    cause = d["cause"]
    assert cause["family"] == "SolutionValidationError" and cause["kind"] == "degenerate_geometry_pdop"
    assert cause["pdop"] == fix.dop.pdop
    assert cause["pdop_bits"] == bits(fix.dop.pdop)
    assert str(e).startswith("SPP validation failed: ")


def test_duplicate_satellite_is_refused(vd, grg, slac_ranges):
    ranges = slac_ranges + [("G01", 23997373.680)]
    with pytest.raises(vd.SolveError, match="^SPP solve failed: satellite G01 observed more than once$") as caught:
        vd.solve_spp(grg, slac_config(vd, ranges))
    d = caught.value.detail
    assert "epoch_index" not in d
    assert d["kind"] == "solve"
    assert d["cause"] == {"family": "SppError", "message": "satellite G01 observed more than once",
                          "kind": "duplicate_observation", "satellite_id": "G01"}


@pytest.mark.parametrize("change, field, reason", [
    (dict(t_rx_second_of_day_s=90000.0), "t_rx_second_of_day_s", "out_of_range"),
    (dict(robust_max_outer=0), "robust.max_outer", None),
])
def test_invalid_inputs_name_their_field(vd, grg, slac_ranges, change, field, reason):
    epoch = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0)
    sod = change.get("t_rx_second_of_day_s", 68400.0)
    robust = vd.SppRobustConfig(max_outer=change["robust_max_outer"]) if "robust_max_outer" in change else None
    cfg = vd.SppConfig([vd.SppObservation(t, pr) for t, pr in slac_ranges], epoch.j2000_seconds(), sod, 118.0,
                       [0.0] * 4, robust=robust)
    with pytest.raises(vd.SolveError) as caught:
        vd.solve_spp(grg, cfg)
    cause = caught.value.detail["cause"]
    assert cause["kind"] == "invalid_input" and cause["field"] == field
    if reason:
        assert cause["reason"] == reason


def test_robust_with_one_outer_solve_equals_plain(vd, grg, slac_ranges, fix):
    robust = vd.solve_spp(grg, slac_config(vd, slac_ranges, robust=vd.SppRobustConfig(max_outer=1)))
    assert np.array_equal(robust.position, fix.position)
    assert robust.residuals_m == fix.residuals_m and robust.weights == fix.weights


def test_seeds_from_the_earth_centre_reach_the_same_fix(vd, grg, slac_ranges, fix):
    seeded = vd.solve_spp(grg, slac_config(vd, slac_ranges), coarse_search_seeds=8)
    assert np.linalg.norm(seeded.position - fix.position) < 0.01
    assert seeded.used_sats == fix.used_sats


def test_huge_seed_count_makes_no_seed_before_its_attempt(vd, grg, slac_ranges):
    # The inputs fail validation, so a search that makes seeds only as
    # attempts start returns at once; one that builds them all first does not.
    cfg = slac_config(vd, slac_ranges)
    bad = vd.SppConfig([], cfg.t_rx_j2000_s, 90000.0, 118.0, [0.0] * 4)
    with pytest.raises(vd.SolveError, match="t_rx_second_of_day_s"):
        vd.solve_spp(grg, bad, coarse_search_seeds=10_000)


def test_exact_epoch_solve(vd, grg, slac_ranges, fix):
    epoch = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0)
    cfg = slac_config(vd, slac_ranges)
    exact = vd.solve_spp_exact(grg, cfg, epoch)
    assert np.array_equal(exact.position, fix.position) and exact.residuals_m == fix.residuals_m
    t = epoch.j2000_seconds()
    for off in (vd.ExactEpoch.from_j2000_seconds(t + 0.5), vd.ExactEpoch.from_j2000_seconds(math.nextafter(t, 1e300))):
        with pytest.raises(vd.SolveError, match="receive_epoch") as caught:
            vd.solve_spp_exact(grg, cfg, off)
        assert caught.value.detail["cause"]["field"] == "receive_epoch"


@pytest.mark.parametrize("kw, message", [
    (dict(max_pdop=0.0), "max_pdop must be a positive finite number, got 0"),
    (dict(max_pdop=-0.0), "max_pdop must be a positive finite number, got -0"),
    (dict(max_pdop=float("nan")), "max_pdop must be a positive finite number, got NaN"),
    (dict(max_pdop=float("inf")), "max_pdop must be a positive finite number, got inf"),
    (dict(coarse_search_seeds=0), "coarse_search_seeds must be a positive integer"),
    (dict(max_pdop=-1.0, coarse_search_seeds=0), "max_pdop must be a positive finite number, got -1"),
    (dict(coarse_search_seeds=10_001), "coarse_search_seeds must be at most 10000, got 10001"),
    (dict(coarse_search_seeds=10**9), "coarse_search_seeds must be at most 10000, got 1000000000"),
])
def test_policy_refusals(vd, grg, slac_ranges, kw, message):
    with pytest.raises(ValueError) as caught:
        vd.solve_spp(grg, slac_config(vd, slac_ranges), **kw)
    assert str(caught.value) == message


@pytest.mark.parametrize("solve", [
    lambda vd, grg, cfg: vd.solve_spp_batch(grg, [cfg], coarse_search_seeds=10**9),
    lambda vd, grg, cfg: vd.solve_spp_batch(grg, [cfg], parallel=False, coarse_search_seeds=10**9),
    lambda vd, grg, cfg: vd.solve_spp_exact(grg, cfg, vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0),
                                            coarse_search_seeds=10**9),
])
def test_every_solve_refuses_a_seed_count_past_the_limit(vd, grg, slac_ranges, solve):
    with pytest.raises(ValueError, match="^coarse_search_seeds must be at most 10000, got 1000000000$"):
        solve(vd, grg, slac_config(vd, slac_ranges))


def test_tiny_pdop_ceiling_is_a_valid_policy(vd, grg, slac_ranges):
    with pytest.raises(vd.SolveError) as caught:
        vd.solve_spp(grg, slac_config(vd, slac_ranges), max_pdop=1e-300)
    assert caught.value.detail["cause"]["kind"] == "degenerate_geometry_pdop"


def test_argument_errors(vd, grg, slac_ranges):
    cfg = slac_config(vd, slac_ranges)
    with pytest.raises(TypeError, match="^argument 'sp3': "):
        vd.solve_spp(object(), cfg)
    with pytest.raises(TypeError, match="^argument 'config': "):
        vd.solve_spp(grg, object())
    with pytest.raises(TypeError, match="^argument 'max_pdop': "):
        vd.solve_spp(grg, cfg, max_pdop="1")
    with pytest.raises(OverflowError):
        vd.solve_spp(grg, cfg, coarse_search_seeds=-1)
    with pytest.raises(TypeError):
        vd.solve_spp(grg, cfg, 5.0)


@pytest.mark.parametrize("call, message", [
    (lambda vd, grg, cfg: vd.solve_spp(grg), "^argument 'config': missing required argument$"),
    (lambda vd, grg, cfg: vd.solve_spp(config=cfg), "^argument 'sp3': missing required argument$"),
    # Converted in signature order: the bad first argument is reported, not the missing second.
    (lambda vd, grg, cfg: vd.solve_spp(object()), "^argument 'sp3': (?!missing)"),
    (lambda vd, grg, cfg: vd.solve_spp_exact(grg, cfg), "^argument 'receive_epoch': missing required argument$"),
    (lambda vd, grg, cfg: vd.spp_residual_rms_m(), "^argument 'residuals_m': missing required argument$"),
])
def test_missing_arguments_are_argument_errors(vd, grg, slac_ranges, call, message):
    with pytest.raises(TypeError, match=message):
        call(vd, grg, slac_config(vd, slac_ranges))


def test_residual_rms(vd):
    assert vd.spp_residual_rms_m([]) == 0.0
    assert vd.spp_residual_rms_m([3.0, 4.0]) == math.sqrt(12.5)
    assert math.isnan(vd.spp_residual_rms_m([1.0, float("nan")]))
    with pytest.raises(TypeError, match="^argument 'residuals_m': Can't extract `str` to `Vec`$"):
        vd.spp_residual_rms_m("12")


def test_signatures(vd):
    assert vd.solve_spp.__text_signature__ == "(sp3, config, *, max_pdop=None, coarse_search_seeds=None)"
    assert vd.solve_spp_exact.__text_signature__ == (
        "(sp3, config, receive_epoch, *, max_pdop=None, coarse_search_seeds=None)")
    assert vd.spp_residual_rms_m.__text_signature__ == "(residuals_m)"
    assert vd.SppConfig.__text_signature__.startswith("(observations, t_rx_j2000_s, ")
