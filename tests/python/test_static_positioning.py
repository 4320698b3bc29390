"""Multi-epoch static positioning from Python.

Real data: the SLAC observation file (2021-04-28, 19:00 GPST onwards) with
its broadcast navigation file and the CODE MGEX final orbit; the reference
is the header's APPROX POSITION (rnx2rtkp single-point fixes of the same file
lie 3.7 m from it on average).
"""

import math

import numpy as np
import pytest

SLAC_APPROX = np.array([-2703115.2660, -4291768.3440, 3854247.9550])


@pytest.fixture(scope="module")
def slac(vd, fixtures_dir):
    return (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o"))


@pytest.fixture(scope="module")
def cod(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")


def config_of(vd, epoch, keep=None, **kw):
    """The epoch's GPS observations, or those of the satellites in `keep` ("all" keeps every one)."""
    if keep is None:
        observations = [o for o in epoch.observations if o.satellite_id.startswith("G")]
    else:
        observations = [o for o in epoch.observations if keep == "all" or o.satellite_id in keep]
    return vd.SppConfig(observations, epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                        epoch.initial_guess, corrections=vd.SppCorrections(True, True), **kw)


@pytest.fixture(scope="module")
def slac_inputs(vd, slac):
    nav, obs = slac
    return vd.spp_inputs_from_rinex_obs(nav, obs)


@pytest.fixture(scope="module")
def gps_epochs(vd, slac_inputs):
    return [vd.StaticEpoch(config_of(vd, e)) for e in slac_inputs[:4]]


@pytest.fixture(scope="module")
def solution(vd, slac, gps_epochs):
    return vd.solve_static(slac[0], gps_epochs, vd.StaticSolveOptions(initial_position_m=list(SLAC_APPROX),
                                                                      with_geodetic=True))


# ---------------------------------------------------------------- inputs


def test_options_defaults_and_repr(vd):
    o = vd.StaticSolveOptions()
    assert o.initial_position_m == [0.0, 0.0, 0.0] and o.with_geodetic is False and o.robust is None
    assert o.qzss_clock == vd.QzssClock.GPS and o.troposphere_model == vd.TroposphereModel.RTKLIB
    assert repr(o) == ("StaticSolveOptions(initial_position_m=[0.0, 0.0, 0.0], with_geodetic=false, "
                       "qzss_clock=Gps, troposphere_model=Rtklib)")
    robust = vd.SppRobustConfig(huber_k=2.0)
    o = vd.StaticSolveOptions([1.0, -2.5, 3e7], True, robust, vd.QzssClock.SEPARATE,
                              vd.TroposphereModel.SAASTAMOINEN_NIELL)
    assert repr(o) == ("StaticSolveOptions(initial_position_m=[1.0, -2.5, 30000000.0], with_geodetic=true, "
                       "qzss_clock=Separate, troposphere_model=SaastamoinenNiell)")
    assert o.robust.huber_k == 2.0 and o.robust is not o.robust


@pytest.mark.parametrize("kw, name", [
    (dict(initial_position_m="abc"), "initial_position_m"),
    (dict(with_geodetic=1), "with_geodetic"),
    (dict(robust=object()), "robust"),
    (dict(qzss_clock=0), "qzss_clock"),
    (dict(troposphere_model="RTKLIB"), "troposphere_model"),
])
def test_option_arguments_are_converted(vd, kw, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        vd.StaticSolveOptions(**kw)


def test_initial_position_needs_three_numbers(vd):
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        vd.StaticSolveOptions([0.0, 0.0])


def test_epoch_keeps_the_per_epoch_part_of_its_config(vd, slac_inputs):
    e = slac_inputs[0]
    cfg = config_of(vd, e, robust=vd.SppRobustConfig(), troposphere_model=vd.TroposphereModel.SAASTAMOINEN_NIELL,
                    pseudorange_code=vd.PseudorangeCode.IONOSPHERE_FREE)
    epoch = vd.StaticEpoch(cfg)
    assert epoch.measurement_count == len([o for o in e.observations if o.satellite_id.startswith("G")])
    assert epoch.clock_initial_m == e.initial_guess[3]
    assert (epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year) == (
        e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year)
    assert epoch.weights is None and epoch.pseudorange_code == vd.PseudorangeCode.IONOSPHERE_FREE
    assert repr(epoch) == f"StaticEpoch(measurements={epoch.measurement_count}, t_rx_j2000_s={e.t_rx_j2000_s:.0f})"
    # The length is the solve's business, not the constructor's.
    assert vd.StaticEpoch(cfg, weights=[1.0]).weights == [1.0]
    with pytest.raises(TypeError, match="^argument 'config': "):
        vd.StaticEpoch(object())
    with pytest.raises(TypeError, match="^argument 'weights': "):
        vd.StaticEpoch(cfg, weights="1")
    for cls in (vd.StaticSolution, vd.StaticCovariance, vd.StaticSolutionMetadata):
        with pytest.raises(TypeError, match="No constructor defined for"):
            cls()


# ---------------------------------------------------------------- real ranges


def test_slac_broadcast_solution(vd, solution, gps_epochs):
    s = solution
    assert np.linalg.norm(s.position - SLAC_APPROX) < 10.0
    assert s.position.dtype == np.float64 and tuple(s.position) == (s.x_m, s.y_m, s.z_m)
    assert repr(s) == f"StaticSolution(position=[{s.x_m:.3f}, {s.y_m:.3f}, {s.z_m:.3f}], epochs=4)"
    assert len(s.used_sats) == len(s.rejected_sats) == len(s.rejected_sats_with_details) == 4
    rows = sum(len(u) for u in s.used_sats)
    m = s.metadata
    assert m.used_measurements == rows == len(s.residuals_m) and m.n_parameters == 3 + 4
    assert m.redundancy == rows - 7 and m.converged and m.status == "selection_settled"
    assert m.outer_iterations == 0 and m.final_robust_scale_m is None and m.ut1_degraded is None
    assert repr(m) == f"StaticSolutionMetadata(iterations={m.iterations}, converged=true, redundancy={m.redundancy})"
    assert [(i, sys) for i, sys, _ in s.per_epoch_clock] == [(i, vd.GnssSystem.GPS) for i in range(4)]
    assert all(abs(c) < 1e-3 for _, _, c in s.per_epoch_clock)
    for epoch, used in enumerate(s.used_sats):
        assert [r[1] for r in s.residuals_m if r[0] == epoch] == used
    assert all(r[3] == r[4] and r[5] == 1.0 for r in s.residuals_m)
    assert s.residual_rms_m == pytest.approx(math.sqrt(np.mean([r[2] ** 2 for r in s.residuals_m])), rel=1e-12)
    assert s.rejected_sats[0] == [(t, r) for t, r, _ in s.rejected_sats_with_details[0]]
    assert all(reason == "LowElevation" for rows_ in s.rejected_sats for _, reason in rows_)
    geo = s.geodetic
    assert math.degrees(geo.lat_rad) == pytest.approx(37.416, abs=1e-3)
    q = s.geometry_quality
    assert q.tier == vd.ObservabilityTier.NOMINAL and q.rank == 7 and q.redundancy == m.redundancy


def test_covariance_blocks(vd, solution):
    c = solution.covariance
    assert repr(c) == "StaticCovariance(parameters=7)"
    state = c.state_m2
    assert state.shape == (7, 7) and state.dtype == np.float64
    np.testing.assert_array_equal(c.position_ecef_m2, state[:3, :3])
    np.testing.assert_allclose(state, state.T, rtol=1e-12)
    enu = c.position_enu_m2
    assert enu.shape == (3, 3) and np.trace(enu) == pytest.approx(np.trace(c.position_ecef_m2), rel=1e-9)
    # The vertical is the worst-determined direction.
    assert enu[2, 2] > max(enu[0, 0], enu[1, 1])
    assert solution.covariance is not solution.covariance


def test_influence_tables(vd, solution, gps_epochs):
    s = solution
    epochs = s.per_epoch_influence
    assert [r[0] for r in epochs] == [0, 1, 2, 3]
    assert [r[1] for r in epochs] == [e.measurement_count for e in gps_epochs]
    for _, _, status, shift, norm, rms, ratio in epochs:
        assert status == "solved" and ratio == 1.0
        assert norm == pytest.approx(math.sqrt(sum(v * v for v in shift))) and rms > 0.0
    sats = sorted({r[1] for r in s.residuals_m})
    batch = s.per_satellite_batch_influence
    assert [r[0] for r in batch] == sats
    assert [r[1] for r in batch] == [sum(1 for r in s.residuals_m if r[1] == t) for t in sats]
    rows = s.per_satellite_influence
    assert [(r[0], r[1]) for r in rows] == [(r[0], r[1]) for r in s.residuals_m]
    assert [r[6:] for r in rows] == [r[2:] for r in s.residuals_m]
    assert all(r[2] == "solved" for r in rows + batch)


def test_default_options_are_the_absent_options(vd, slac, gps_epochs):
    nav = slac[0]
    a = vd.solve_static(nav, gps_epochs[:2])
    b = vd.solve_static(nav, gps_epochs[:2], vd.StaticSolveOptions())
    np.testing.assert_array_equal(a.position, b.position)
    assert a.per_epoch_influence == b.per_epoch_influence and a.geodetic is None


def test_mixed_epochs_get_one_clock_per_system(vd, slac, cod):
    nav, obs = slac
    inputs = vd.spp_inputs_from_rinex_obs(cod, obs, broadcast_context=nav)[:2]
    epochs = [vd.StaticEpoch(config_of(vd, e, keep="all")) for e in inputs]
    s = vd.solve_static(cod, epochs, vd.StaticSolveOptions(initial_position_m=list(SLAC_APPROX)))
    assert np.linalg.norm(s.position - SLAC_APPROX) < 10.0
    systems = [[sys for i, sys, _ in s.per_epoch_clock if i == k] for k in range(2)]
    assert all(len(x) > 1 for x in systems)
    assert s.metadata.n_parameters == 3 + len(systems[0]) + len(systems[1])
    assert s.covariance.state_m2.shape == (s.metadata.n_parameters,) * 2


def test_robust_reweighting_reports_its_scale(vd, slac, gps_epochs):
    options = vd.StaticSolveOptions(initial_position_m=list(SLAC_APPROX),
                                    robust=vd.SppRobustConfig(huber_k=1.0, scale_floor_m=0.01, max_outer=10))
    s = vd.solve_static(slac[0], gps_epochs[:2], options)
    m = s.metadata
    assert m.outer_iterations > 0 and m.final_robust_scale_m > 0.0
    assert min(r[5] for r in s.residuals_m) < 1.0
    assert all(r[4] == pytest.approx(r[3] * r[5]) for r in s.residuals_m)
    assert np.linalg.norm(s.position - SLAC_APPROX) < 10.0


# ---------------------------------------------------------------- failures


def refusal(vd, source, epochs, options=None):
    with pytest.raises(vd.SolveError) as caught:
        vd.solve_static(source, epochs, options)
    return caught.value


@pytest.mark.parametrize("kw, field, reason", [
    (dict(initial_position_m=[0.0, float("nan"), 0.0]), "initial_position_m", "non_finite"),
    (dict(robust=dict(max_outer=0)), "robust.max_outer", "not_positive"),
    (dict(robust=dict(huber_k=0.0)), "robust.huber_k", "not_positive"),
    (dict(robust=dict(scale_floor_m=float("inf"))), "robust.scale_floor_m", "non_finite"),
    (dict(robust=dict(outer_tol_m=float("nan"))), "robust.outer_tol_m", "non_finite"),
])
def test_option_values_are_checked_by_the_solve(vd, slac, gps_epochs, kw, field, reason):
    if "robust" in kw:
        kw = dict(robust=vd.SppRobustConfig(**kw["robust"]))
    e = refusal(vd, slac[0], [], vd.StaticSolveOptions(**kw))
    assert e.detail == {"family": "StaticSolveError", "message": str(e), "kind": "invalid_input",
                        "field": field, "reason": reason}
    assert str(e).startswith(f"invalid static solve input {field}: ")


def test_empty_list(vd, slac):
    e = refusal(vd, slac[0], [])
    assert str(e) == "no static epochs supplied" and e.detail["kind"] == "empty_epochs"


@pytest.mark.parametrize("weights, reason", [([1.0], "out_of_range"), ("zero", "not_positive"),
                                             ("nan", "non_finite")])
def test_epoch_weights(vd, slac, slac_inputs, weights, reason):
    cfg = config_of(vd, slac_inputs[0])
    n = vd.StaticEpoch(cfg).measurement_count
    if weights == "zero":
        weights = [1.0] * (n - 1) + [0.0]
    elif weights == "nan":
        weights = [float("nan")] + [1.0] * (n - 1)
    e = refusal(vd, slac[0], [vd.StaticEpoch(cfg), vd.StaticEpoch(cfg, weights)])
    assert e.detail["field"] == "epoch.weights" and e.detail["reason"] == reason


def test_duplicates_name_the_smallest_satellite(vd, slac, slac_inputs):
    e = slac_inputs[0]
    obs = [vd.SppObservation(t, 2.2e7) for t in ("G05", "G03", "G05", "G01", "G03")]
    cfg = vd.SppConfig(obs, e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year, e.initial_guess)
    err = refusal(vd, slac[0], [vd.StaticEpoch(config_of(vd, e)), vd.StaticEpoch(cfg)])
    assert str(err) == "static epoch 1 observes satellite G03 more than once"
    assert err.detail["epoch_index"] == 1 and err.detail["satellite_id"] == "G03"


def test_invalid_epoch_input_nests_its_cause(vd, slac, slac_inputs):
    e = slac_inputs[0]
    bad = vd.SppConfig(e.observations, e.t_rx_j2000_s, e.t_rx_second_of_day_s, 400.0, e.initial_guess)
    err = refusal(vd, slac[0], [vd.StaticEpoch(bad)])
    assert err.detail["kind"] == "epoch_input" and err.detail["epoch_index"] == 0
    assert err.detail["cause"]["family"] == "SppError" and err.detail["cause"]["field"] == "day_of_year"


def test_measurement_counts(vd, slac, slac_inputs):
    nav = slac[0]
    first = slac_inputs[0]
    used = vd.solve_static(nav, [vd.StaticEpoch(config_of(vd, first))]).used_sats[0]
    options = vd.StaticSolveOptions(initial_position_m=list(SLAC_APPROX))
    e = refusal(vd, nav, [vd.StaticEpoch(config_of(vd, first, keep=used[:3]))], options)
    assert str(e) == "only 3 usable static measurements; need at least 4"
    assert (e.detail["kind"], e.detail["used"], e.detail["required"]) == ("too_few_measurements", 3, 4)
    s = vd.solve_static(nav, [vd.StaticEpoch(config_of(vd, first, keep=used[:4]))], options)
    assert s.metadata.redundancy == 0 and s.geometry_quality.tier == vd.ObservabilityTier.ZERO_REDUNDANCY
    assert not s.geometry_quality.raim_checkable and s.covariance.state_m2.shape == (4, 4)
    assert s.per_epoch_influence == [(0, 4, "too_few_measurements", None, None, None, 1.0)]


def test_source_is_resolved_after_the_other_arguments(vd, slac, gps_epochs):
    nav, obs = slac
    with pytest.raises(TypeError, match="^argument 'epochs': "):
        vd.solve_static(obs, [object()])
    with pytest.raises(TypeError, match="^argument 'epochs': "):
        vd.solve_static(obs, "abc")
    with pytest.raises(TypeError, match="^argument 'options': "):
        vd.solve_static(obs, gps_epochs, object())
    with pytest.raises(TypeError, match="^source must be Sp3 or BroadcastEphemeris$"):
        vd.solve_static(obs, gps_epochs)
    with pytest.raises(TypeError, match="^argument 'source': missing required argument$"):
        vd.solve_static(epochs=gps_epochs)


def test_signatures(vd):
    assert vd.solve_static.__text_signature__ == "(source, epochs, options=None)"
    assert vd.StaticEpoch.__text_signature__ == "(config, weights=None)"
    assert vd.StaticSolveOptions.__text_signature__ == (
        "(initial_position_m=..., with_geodetic=False, robust=None, qzss_clock=..., troposphere_model=...)")
