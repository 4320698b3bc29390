"""Tight coupling from Python: the raw GNSS rows, the clock-augmented update
over precise and broadcast ephemerides, and the receiver-clock state."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

C = 299792458.0
# The APPROX POSITION of rinex-obs/slac1180.21o, and 2021-04-28 19:00 GPST.
SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
T0 = 672908400.0
# Satellites of grg21553.sp3 with clocks, 28 to 85 degrees above SLAC.
CLOCKED = ["G06", "G13", "G14", "G17", "G19", "G24", "G28"]
SOURCE_ERROR = (
    "source must be Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant, "
    "PreciseInterpolantArtifact, or BroadcastEphemeris"
)


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


@pytest.fixture(scope="module")
def grg(fixtures_dir):
    return v.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def slac_c1(fixtures_dir):
    """GPS C1 pseudoranges of the 19:00 epoch of the SLAC observation file."""
    obs = v.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    c1 = obs.header.rinex2_types.index("C1")
    epoch = obs.epoch(0)
    return [(t, epoch.sats[t][c1].value) for t in epoch.satellites if t.startswith("G")]


def rest_state(position=SLAC, t=T0):
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    return v.InsFilterState.from_diagonal(v.NavState(t, position, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)


def tight_filter(kind=v.FusionFilterKind.EKF, position=SLAC, **tight):
    config = v.InertialFilterConfig(v.ImuSpec.tactical(), tight=v.TightCouplingConfig(**tight), filter_kind=kind)
    return v.InertialFilter.with_config(rest_state(position), config)


def code_at_receive_epoch(product, token, offset_m=1000.0):
    """Range minus c (clock + relativity) with the satellite at the receive
    epoch, the relativity -2 r.v / c^2 with v from a 1 ms difference."""
    later = T0 + 1e-3
    r = product.interpolate(token, np.array([T0, later]))
    p = np.asarray(r.position_m)
    velocity = (p[1] - p[0]) / (later - T0)
    relativity = -2.0 * np.dot(p[0], velocity) / C**2
    return np.linalg.norm(p[0] - SLAC) - C * (r.clock_s[0] + relativity) + offset_m


def synthetic_epoch(product, tokens, sigma=3.0):
    return v.TightGnssEpoch(T0, [v.TightGnssObservation(t, code_at_receive_epoch(product, t), sigma) for t in tokens])


class TestRows:
    def test_rows_and_properties(self):
        rate = v.TightRangeRateObservation(-120.5, 0.1, 0.25)
        carrier = v.TightCarrierPhaseObservation(2.1e7, 0.01, -3.5)
        o = v.TightGnssObservation("G7", 2.1e7, 3.0, range_rate=rate, carrier_phase=carrier,
                                   ionosphere_delay_m=4.0, troposphere_delay_m=2.5)
        assert o.satellite_id == "G07" and (o.pseudorange_m, o.pseudorange_sigma_m) == (2.1e7, 3.0)
        assert (o.ionosphere_delay_m, o.troposphere_delay_m) == (4.0, 2.5)
        assert (o.range_rate.measured_range_rate_m_s, o.range_rate.sigma_m_s,
                o.range_rate.satellite_clock_drift_m_s) == (-120.5, 0.1, 0.25)
        assert (o.carrier_phase.phase_range_m, o.carrier_phase.sigma_m, o.carrier_phase.float_ambiguity_m) == (
            2.1e7, 0.01, -3.5)
        assert o.range_rate is not o.range_rate
        bare = v.TightGnssObservation("E11", 2.3e7, 3.0, range_rate=None)
        assert bare.range_rate is None and bare.carrier_phase is None and bare.ionosphere_delay_m == 0.0
        e = v.TightGnssEpoch(T0, (o, bare))
        assert e.t_j2000_s == T0 and e.observation_count == 2

    @pytest.mark.parametrize("build, kind, field, reason", [
        (lambda: v.TightRangeRateObservation(0.5, 0.0, 0.0), "invalid_input", "range_rate_sigma_m_s", "must be positive"),
        (lambda: v.TightRangeRateObservation(math.nan, 0.0, 0.0), "nominal_state", None, None),
        (lambda: v.TightRangeRateObservation(0.5, 0.1, math.inf), "nominal_state", None, None),
        (lambda: v.TightCarrierPhaseObservation(1.0, -1.0, 0.0), "invalid_input", "carrier_sigma_m", "must be positive"),
        (lambda: v.TightCarrierPhaseObservation(1.0, 1.0, math.nan), "nominal_state", None, None),
        (lambda: v.TightGnssObservation("G07", 2e7, 0.0), "invalid_input", "pseudorange_sigma_m", "must be positive"),
        (lambda: v.TightGnssObservation("G07", math.inf, 1.0), "nominal_state", None, None),
        (lambda: v.TightGnssObservation("G07", 2e7, 1.0, troposphere_delay_m=math.nan), "nominal_state", None, None),
        (lambda: v.TightGnssEpoch(T0, []), "invalid_input", "tight_observations", "must not be empty"),
        (lambda: v.TightGnssEpoch(T0, [v.TightGnssObservation("G07", 2e7, 1.0), v.TightGnssObservation("G7", 2e7, 2.0)]),
         "invalid_input", "tight_observations", "satellites must be unique"),
        (lambda: v.TightGnssEpoch(math.nan, [v.TightGnssObservation("G07", 2e7, 1.0)]), "nominal_state", None, None),
    ])
    def test_refusals(self, build, kind, field, reason):
        detail = fusion_detail(build)
        assert detail["kind"] == kind
        if field is not None:
            assert (detail["field"], detail["reason"]) == (field, reason)

    def test_argument_errors(self):
        with pytest.raises(ValueError) as info:
            v.TightGnssObservation('X"7', 2e7, 3.0)
        assert str(info.value) == 'invalid GNSS satellite token "X\\"7"'
        with pytest.raises(TypeError):
            v.TightGnssObservation("G07", 2e7, 3.0, ionosphere_delay_m=None)
        with pytest.raises(TypeError, match="range_rate"):
            v.TightGnssObservation("G07", 2e7, 3.0, range_rate=v.TightCarrierPhaseObservation(1.0, 1.0, 0.0))
        with pytest.raises(TypeError, match="^Can't extract `str` to `Vec`$"):
            v.TightGnssEpoch(T0, "G07")
        with pytest.raises(TypeError, match="observations"):
            v.TightGnssEpoch(T0, [1.0])
        for cls in (v.TightClockState,):
            with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
                cls()


class TestUpdateTight:
    @pytest.mark.parametrize("kind, tolerance_m", [(v.FusionFilterKind.EKF, 1e-5), (v.FusionFilterKind.UKF, 1e-4)])
    def test_clock_of_consistent_codes_at_the_receive_epoch(self, grg, kind, tolerance_m):
        # Codes 1000 m long at the true position: the clock takes all of it.
        # An explicit inverse of the innovation covariance misses by 0.1 m.
        f = tight_filter(kind, light_time=False, sagnac=False)
        u = f.update_tight(grg, synthetic_epoch(grg, CLOCKED))
        assert u.applied and u.rows == 7 and u.ut1_degraded is None
        assert u.ekf.kalman_gain.shape == (17, 7) and u.ekf.dx.shape == (17,)
        assert u.ekf.dx[15] == pytest.approx(999.9999999974, abs=tolerance_m)
        assert np.abs(f.state.nominal.position_ecef_m - SLAC).max() < tolerance_m
        clock = f.tight_clock_state()
        assert clock.bias_m == u.ekf.dx[15] and clock.drift_m_s == u.ekf.dx[16]
        assert clock.covariance.shape == (2, 2) and 0.0 < clock.covariance[0, 0] < 100.0

    def test_light_time_clock_agrees_with_the_single_point_solution(self, grg, slac_c1):
        epoch = v.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0)
        config = v.SppConfig([v.SppObservation(t, p) for t, p in slac_c1], epoch.j2000_seconds(), 68400.0, 118.0,
                             [0.0, 0.0, 0.0, 0.0], corrections=v.SppCorrections(False, False))
        spp = v.solve_spp(grg, config)
        used = [v.TightGnssObservation(t, p, 3.0) for t, p in slac_c1 if t in spp.used_sats]
        for kind in (v.FusionFilterKind.EKF, v.FusionFilterKind.UKF):
            f = tight_filter(kind, position=spp.position)
            f.update_tight(grg, v.TightGnssEpoch(T0, used))
            assert f.tight_clock_state().bias_m == pytest.approx(spp.rx_clock_s * C, abs=0.2)
            assert np.abs(f.state.nominal.position_ecef_m - spp.position).max() < 0.2

    def test_rows_come_per_observation_code_carrier_rate(self, grg):
        base = synthetic_epoch(grg, CLOCKED[:4])
        rate = v.TightRangeRateObservation(0.0, 0.5, 0.0)
        observations = [v.TightGnssObservation(t, code_at_receive_epoch(grg, t), 3.0, range_rate=rate,
                                               carrier_phase=v.TightCarrierPhaseObservation(
                                                   code_at_receive_epoch(grg, t), 0.5, 0.0))
                        for t in CLOCKED[:4]]
        f = tight_filter(light_time=False)
        u = f.update_tight(grg, v.TightGnssEpoch(T0, observations))
        assert u.rows == 12 and u.ekf.kalman_gain.shape == (17, 12)
        s = u.ekf.innovation_covariance
        # Code and carrier rows are the same row: H P H^T agrees off the
        # diagonal and differs on it by the variances alone.
        assert s[0, 1] == s[0, 0] - 9.0 == s[1, 1] - 0.25
        assert s[2, 2] != s[0, 0] and base.observation_count == 4

    def test_sagnac_without_light_time_moves_only_range_rates(self, grg):
        code = synthetic_epoch(grg, CLOCKED)
        a = tight_filter(light_time=False, sagnac=False).update_tight(grg, code)
        b = tight_filter(light_time=False, sagnac=True).update_tight(grg, code)
        assert np.array_equal(a.ekf.dx, b.ekf.dx)
        rate = v.TightRangeRateObservation(0.0, 0.5, 0.0)
        rates = v.TightGnssEpoch(T0, [v.TightGnssObservation(t, code_at_receive_epoch(grg, t), 3.0, range_rate=rate)
                                      for t in CLOCKED])
        a = tight_filter(light_time=False, sagnac=False).update_tight(grg, rates)
        b = tight_filter(light_time=False, sagnac=True).update_tight(grg, rates)
        assert not np.array_equal(a.ekf.dx, b.ekf.dx)

    @pytest.mark.parametrize("source_kind", ["interpolant", "samples"])
    def test_precise_sources_agree_with_the_product(self, grg, source_kind):
        source = (v.PreciseEphemerisInterpolant.from_sp3(grg) if source_kind == "interpolant"
                  else v.PreciseEphemerisSamples.from_samples(grg.precise_ephemeris_samples()))
        epoch = synthetic_epoch(grg, CLOCKED)
        a = tight_filter().update_tight(grg, epoch)
        b = tight_filter().update_tight(source, epoch)
        np.testing.assert_allclose(b.ekf.dx, a.ekf.dx, rtol=0, atol=1e-6)

    def test_broadcast_and_multi_system_sources(self, grg, fixtures_dir, slac_c1):
        # Broadcast orbits and clocks are good to a metre or two: the clock
        # lands near the one over the precise product.
        brdc = v.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
        epoch = v.TightGnssEpoch(T0, [v.TightGnssObservation(t, p, 3.0) for t, p in slac_c1 if t not in ("G02", "G12")])
        precise, broadcast = tight_filter(), tight_filter()
        precise.update_tight(grg, epoch)
        broadcast.update_tight(brdc, epoch)
        assert broadcast.tight_clock_state().bias_m == pytest.approx(precise.tight_clock_state().bias_m, abs=3.0)
        mgex = v.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")
        visible = ["E01", "E21", "R08", "R17", "C20", "C29", "G19"]
        tokens = [t for t in visible if not math.isnan(mgex.interpolate(t, np.array([T0])).clock_s[0])]
        assert {t[0] for t in tokens} >= {"E", "R", "C"}
        f = tight_filter(light_time=False, sagnac=False)
        u = f.update_tight(mgex, synthetic_epoch(mgex, tokens))
        assert u.ekf.dx[15] == pytest.approx(1000.0, abs=1e-3)


class TestRefusals:
    def test_refusals_leave_filter_and_clock_unchanged(self, grg):
        f = tight_filter()
        good = synthetic_epoch(grg, CLOCKED)
        f.update_tight(grg, good)
        before, clock = f.state.nominal.position_ecef_m, f.tight_clock_state()
        later = v.TightGnssEpoch(T0 + 1.0, [v.TightGnssObservation("G06", 2.2e7, 3.0)])
        cases = [
            (good, "t_j2000_s", "GNSS measurement epochs must be strictly increasing"),
        ]
        for epoch, field, reason in cases:
            detail = fusion_detail(f.update_tight, grg, epoch)
            assert (detail["field"], detail["reason"]) == (field, reason)
        g = tight_filter()
        start = g.tight_clock_state()
        ref_cov = g.state.covariance
        core_cases = [
            (later, "t_j2000_s", "must equal nominal state epoch"),
            # The second observation has no satellite in the product: the
            # first one's changes are not kept.
            (v.TightGnssEpoch(T0, [v.TightGnssObservation("G06", 2.2e7, 3.0),
                                   v.TightGnssObservation("G11", 2.2e7, 3.0)]), "ephemeris", "no usable satellite state"),
            (v.TightGnssEpoch(T0, [v.TightGnssObservation("G06", -1.0, 3.0)]), "ephemeris", "no usable satellite state"),
        ]
        for epoch, field, reason in core_cases:
            detail = fusion_detail(g.update_tight, grg, epoch)
            assert (detail["kind"], detail["field"], detail["reason"]) == ("invalid_input", field, reason)
            assert np.array_equal(g.state.covariance, ref_cov)
            after = g.tight_clock_state()
            assert (after.bias_m, after.drift_m_s) == (start.bias_m, start.drift_m_s)
            assert np.array_equal(after.covariance, start.covariance)
        assert np.array_equal(f.state.nominal.position_ecef_m, before) and f.tight_clock_state().bias_m == clock.bias_m

    def test_argument_order(self, grg):
        f = tight_filter()
        with pytest.raises(TypeError, match="epoch"):
            f.update_tight(object(), "not an epoch")
        with pytest.raises(TypeError) as info:
            f.update_tight(source=object(), epoch=synthetic_epoch(grg, CLOCKED))
        assert str(info.value) == SOURCE_ERROR

    def test_fresh_clock_state(self):
        clock = tight_filter(initial_clock_bias_variance_m2=4.0, initial_clock_drift_variance_m2_s2=0.25).tight_clock_state()
        assert (clock.bias_m, clock.drift_m_s) == (0.0, 0.0)
        assert clock.covariance.tolist() == [[4.0, 0.0], [0.0, 0.25]]
