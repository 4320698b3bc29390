import math

import numpy as np
import pytest

C = 299792458.0
L1 = 1575.42e6
RX = np.array([4027894.0, 307045.0, 4919474.0])


@pytest.fixture(scope="module")
def igs(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


def node(igs, k=10):
    return float(igs.epochs_j2000_seconds[k])


def visible(vd, igs, t, count):
    out = []
    for sat in igs.satellites:
        p = vd.observe(igs, sat, RX, t, L1, light_time=True)
        if p.elevation_deg > 10.0:
            out.append((sat, p))
    assert len(out) >= count
    return out


def test_at_a_node_position_and_clock_equal_the_file(vd, igs):
    t = node(igs)
    state = igs.state("G05", 10)
    p = vd.observe(igs, "G05", RX, t, L1)
    assert p.transmit_offset_us == 0
    assert p.transmit_time_j2000_s == t
    # The product's fitted series reproduce its nodes to the last bits.
    assert p.sat_pos_ecef_m == pytest.approx(state.position_m, rel=0, abs=1e-6)
    assert p.sat_clock_s == state.clock_s
    assert p.geometric_range_m == pytest.approx(np.linalg.norm(state.position_m - RX), rel=1e-15)
    assert p.doppler_hz == pytest.approx(-p.range_rate_m_s * L1 / C, rel=1e-12)
    assert repr(p).startswith("PredictedObservables(geometric_range_m=")


def test_light_time_travel_and_bad_clock(vd, igs):
    t = node(igs, 0)
    p = vd.observe(igs, "G01", RX, t + 3600.0, L1, light_time=True)
    assert p.sat_clock_s is None or math.isfinite(p.sat_clock_s)
    tau = (t + 3600.0) - p.transmit_time_j2000_s
    assert 0.06 < tau < 0.1
    assert p.transmit_offset_us == round(tau * 1e6)
    assert vd.observe(igs, "G01", RX, t, L1).sat_clock_s is None


def test_look_angles_below_the_horizon(vd, igs):
    t = node(igs)
    below = [s for s in igs.satellites if vd.observe(igs, s, RX, t, L1).elevation_deg < 0]
    assert below
    for s in below:
        p = vd.observe(igs, s, RX, t, L1)
        assert -90.0 <= p.elevation_deg < 0.0 and 0.0 <= p.azimuth_deg < 360.0


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(carrier_hz=0.0), "invalid observable input options.carrier_hz: not positive"),
        (dict(carrier_hz=float("nan")), "invalid observable input options.carrier_hz: not finite"),
        (dict(t_rx_j2000_s=float("nan")), "invalid observable input t_rx_j2000_s: not finite"),
        (dict(receiver_ecef_m=np.zeros(3)), "invalid observable input receiver_ecef_m: out of range"),
    ],
)
def test_bad_input_raises_value_error_with_detail(vd, igs, kwargs, message):
    args = dict(sp3=igs, satellite_id="G05", receiver_ecef_m=RX, t_rx_j2000_s=node(igs), carrier_hz=L1)
    args.update(kwargs)
    with pytest.raises(ValueError) as e:
        vd.observe(**args)
    assert str(e.value) == message
    assert e.value.detail["family"] == "ObservablesError"
    assert e.value.detail["kind"] == "invalid_input"


def test_receiver_reader_and_token(vd, igs):
    with pytest.raises(ValueError, match=r"receiver_ecef_m must be a length-3 numeric vector \(3,\)"):
        vd.observe(igs, "G05", np.zeros(4), node(igs), L1)
    with pytest.raises(ValueError, match="invalid satellite token"):
        vd.observe(igs, "X99", RX, node(igs), L1)


def test_batch_gaps_are_none_and_parallel_equals_serial(vd, igs):
    t0 = node(igs, 0)
    last = float(igs.epochs_j2000_seconds[-1])
    sats = ["G05", "C01", "G07", "G05"]
    epochs = np.array([t0 + 100.0, t0 + 100.0, t0 + 200.0, last + 3600.0])
    rx = np.tile(RX, (4, 1))
    serial = vd.observe_batch(igs, sats, rx, epochs, L1, light_time=True, parallel=False)
    par = vd.observe_batch(igs, sats, rx, epochs, L1, light_time=True)
    assert serial[1] is None and serial[3] is None
    assert serial[0].geometric_range_m == vd.observe(igs, "G05", RX, t0 + 100.0, L1, light_time=True).geometric_range_m
    assert [None if p is None else (p.geometric_range_m, p.doppler_hz) for p in serial] == [
        None if p is None else (p.geometric_range_m, p.doppler_hz) for p in par
    ]
    assert vd.observe_batch(igs, [], np.zeros((0, 3)), np.zeros(0), L1) == []


def test_batch_refusals(vd, igs):
    t = node(igs)
    with pytest.raises(ValueError, match=r"satellite_ids \(2\), receivers_ecef_m \(2\), and t_rx_j2000_s \(3\)"):
        vd.observe_batch(igs, ["G05", "G07"], np.tile(RX, (2, 1)), np.full(3, t), L1)
    with pytest.raises(ValueError, match="t_rx_j2000_s: not finite"):
        vd.observe_batch(igs, ["C01", "G05"], np.tile(RX, (2, 1)), np.array([t, np.nan]), L1)
    with pytest.raises(ValueError, match="not contiguous"):
        vd.observe_batch(igs, ["G05", "G07"], np.tile(RX, (2, 1)), np.full(4, t)[::2], L1)


def test_predict_ranges(vd, igs, fixtures_dir):
    t = node(igs)
    reqs = [vd.RangePredictionRequest("G05", RX.tolist(), t), vd.RangePredictionRequest("G07", RX, t + 30.0)]
    rows = vd.predict_ranges(igs, reqs)
    for r, q in zip(rows, reqs):
        p = vd.observe(igs, q.satellite, RX, q.t_rx_j2000_s, L1, light_time=True)
        assert r.geometric_range_m == p.geometric_range_m
        assert r.transmit_time_j2000_s == p.transmit_time_j2000_s
    assert vd.predict_ranges(igs, []) == []
    assert repr(vd.RangePredictionRequest("G07", [1, 2, 3], 0.0)) == 'RangePredictionRequest(satellite="G07", t_rx_j2000_s=0)'
    with pytest.raises(ValueError, match="receiver_ecef_m: not finite"):
        vd.predict_ranges(igs, [vd.RangePredictionRequest("G05", [np.nan, 0, 0], t)])
    with pytest.raises(vd.SolveError):
        vd.predict_ranges(igs, [vd.RangePredictionRequest("C01", RX, t)])
    with pytest.raises(TypeError, match="source must be an Sp3 or a PreciseEphemerisSamples"):
        vd.predict_ranges(vd.PreciseEphemerisInterpolant.from_sp3(igs), [])
    samples = vd.PreciseEphemerisSamples.from_samples(igs.precise_ephemeris_samples())
    from_samples = vd.predict_ranges(samples, reqs, light_time=False)
    from_product = vd.predict_ranges(igs, reqs, light_time=False)
    assert from_samples[0].transmit_time_j2000_s == t
    for a, b in zip(from_samples, from_product):
        assert a.geometric_range_m == pytest.approx(b.geometric_range_m, abs=1.0)


def test_five_systems(vd, fixtures_dir):
    cod = vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")
    t = float(cod.epochs_j2000_seconds[50])
    systems = {s[0] for s in cod.satellites}
    assert len(systems) >= 5
    for letter in sorted(systems):
        sat = next(s for s in cod.satellites if s[0] == letter)
        p = vd.observe(cod, sat, RX, t, L1, light_time=True)
        assert 1.9e7 < p.geometric_range_m < 4.5e7


# ---------------------------------------------------------------- velocity


def test_conversions(vd):
    assert vd.doppler_to_range_rate(1000.0, 1575.42e6) == -190.29367279836487
    assert vd.range_rate_to_doppler(-190.29367279836487, 1575.42e6) == 1000.0
    for carrier, reason in [(0.0, "not positive"), (float("nan"), "not finite")]:
        with pytest.raises(vd.SolveError) as e:
            vd.doppler_to_range_rate(1.0, carrier)
        d = e.value.detail
        assert (d["family"], d["kind"], d["field"], d["reason"]) == ("VelocityError", "invalid_input", "carrier_hz", reason)


def test_options_and_observation_classes(vd):
    o = vd.VelocitySolveOptions()
    assert o.observable == vd.VelocityObservable.RANGE_RATE and o.light_time and o.sagnac
    assert repr(o) == "VelocitySolveOptions(observable=VelocityObservable.RANGE_RATE, light_time=true, sagnac=true)"
    assert vd.VelocityObservable.DOPPLER == 1 and vd.VelocityObservable.DOPPLER.label == "doppler"
    ob = vd.VelocityObservation("G07", 1.5, L1)
    assert (ob.satellite_id, ob.value, ob.sat_clock_drift_s_s) == ("G07", 1.5, 0.0)
    with pytest.raises(ValueError, match="^invalid satellite token"):
        vd.VelocityObservation("X99", 1.0, L1)


def test_velocity_recovers_chosen_motion_on_real_geometry(vd, igs):
    t = node(igs, 20) + 17.0
    v = np.array([3.0, -12.0, 5.5])
    drift = 4e-9
    rows = []
    for sat, p in visible(vd, igs, t, 6):
        doppler = -(p.range_rate_m_s - p.los_unit @ v + drift * C) * L1 / C
        rows.append(vd.VelocityObservation(sat, doppler, L1))
    opts = vd.VelocitySolveOptions(vd.VelocityObservable.DOPPLER)
    s = vd.solve_velocity(igs, rows, RX, t, opts)
    assert s.velocity_m_s == pytest.approx(v, abs=1e-5)
    assert s.clock_drift_s_s == pytest.approx(drift, abs=1e-13)
    assert s.used_sats == [r.satellite_id for r in rows]
    assert s.state_covariance.shape == (4, 4) and s.velocity_covariance_ecef_m2_s2.shape == (3, 3)
    # The drift's exponent carries no plus sign and no leading zeros.
    assert repr(s) == (
        f"VelocitySolution(velocity_m_s=[3.000, -12.000, 5.500], clock_drift_s_s=4.000000e-9, used_sats={len(rows)})"
    )
    exact = [vd.VelocityObservation(sat, p.range_rate_m_s, L1) for sat, p in visible(vd, igs, t, 4)]
    still = vd.solve_velocity(igs, exact, RX, t)
    assert still.speed_m_s == pytest.approx(0.0, abs=1e-9)
    assert np.abs(still.residuals_m_s).max() < 1e-9


@pytest.mark.parametrize(
    "case, kind",
    [("empty", "no_observations"), ("three", "too_few_satellites"), ("dup", "duplicate_observation")],
)
def test_velocity_errors(vd, igs, case, kind):
    t = node(igs)
    base = [vd.VelocityObservation(s, 0.0, L1) for s, _ in visible(vd, igs, t, 4)]
    obs = {"empty": [], "three": base[:3], "dup": base[:4] + [base[0]]}[case]
    with pytest.raises(vd.SolveError) as e:
        vd.solve_velocity(igs, obs, RX, t)
    assert e.value.detail["kind"] == kind
    if case == "three":
        assert (e.value.detail["used"], e.value.detail["required"]) == (3, 4)
    with pytest.raises(ValueError, match=r"receiver_ecef_m must be a length-3"):
        vd.solve_velocity(igs, base, np.zeros(4), t)


# ------------------------------------------------ broadcast NAV as the source


@pytest.fixture(scope="module")
def brdc(vd, fixtures_dir):
    # The broadcast message of the same day as igs15904.sp3.
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n")


def test_broadcast_prediction_agrees_with_the_precise_geometry(vd, igs, brdc):
    t = node(igs, 20) + 17.0
    for sat, precise in visible(vd, igs, t, 6):
        p = vd.observe_broadcast(brdc, sat, RX, t, L1, light_time=True)
        # Broadcast orbits are good to a few metres against the final product.
        assert abs(p.geometric_range_m - precise.geometric_range_m) < 5.0
        assert np.linalg.norm(p.sat_pos_ecef_m - precise.sat_pos_ecef_m) < 5.0
        assert abs(p.range_rate_m_s - precise.range_rate_m_s) < 5e-3
        assert p.elevation_deg == pytest.approx(precise.elevation_deg, abs=1e-4)
        assert p.sat_clock_s == pytest.approx(precise.sat_clock_s, abs=5e-8)
        assert 0.06 < t - p.transmit_time_j2000_s < 0.1
    still = vd.observe_broadcast(brdc, "G05", RX, t, L1)
    assert (still.transmit_offset_us, still.transmit_time_j2000_s) == (0, t)


def test_broadcast_prediction_refusals(vd, igs, brdc):
    t = node(igs, 20)
    # G01 has no broadcast message in the file.
    with pytest.raises(vd.SolveError) as e:
        vd.observe_broadcast(brdc, "G01", RX, t, L1)
    assert (e.value.detail["family"], e.value.detail["kind"]) == ("ObservablesError", "no_ephemeris")
    with pytest.raises(ValueError, match="invalid observable input options.carrier_hz: not positive"):
        vd.observe_broadcast(brdc, "G05", RX, t, 0.0)
    with pytest.raises(ValueError, match=r"receiver_ecef_m must be a length-3 numeric vector \(3,\)"):
        vd.observe_broadcast(brdc, "G05", np.zeros(4), t, L1)


def test_velocity_over_broadcast_recovers_motion_measured_on_precise_geometry(vd, igs, brdc):
    t = node(igs, 20) + 17.0
    v = np.array([3.0, -12.0, 5.5])
    drift = 4e-9
    rows = []
    for sat, p in visible(vd, igs, t, 6):
        doppler = -(p.range_rate_m_s - p.los_unit @ v + drift * C) * L1 / C
        rows.append(vd.VelocityObservation(sat, doppler, L1))
    s = vd.solve_velocity_broadcast(brdc, rows, RX, t, vd.VelocitySolveOptions(vd.VelocityObservable.DOPPLER))
    # Only the broadcast orbit error separates the two geometries: millimetres per second.
    assert s.velocity_m_s == pytest.approx(v, abs=1e-2)
    assert s.clock_drift_s_s == pytest.approx(drift, abs=1e-11)
    assert s.used_sats == [r.satellite_id for r in rows]
    with pytest.raises(vd.SolveError) as e:
        vd.solve_velocity_broadcast(brdc, rows[:3], RX, t)
    assert (e.value.detail["family"], e.value.detail["kind"]) == ("VelocityError", "too_few_satellites")


@pytest.mark.parametrize(
    "call, source, name",
    [
        ("observe_broadcast", "igs", "broadcast"),
        ("solve_velocity_broadcast", "igs", "broadcast"),
        ("observe", "brdc", "sp3"),
        ("solve_velocity", "brdc", "sp3"),
    ],
)
def test_source_of_the_wrong_kind_is_a_type_error(vd, igs, brdc, call, source, name):
    src = {"igs": igs, "brdc": brdc}[source]
    second = "G05" if call.startswith("observe") else []
    tail = (L1,) if call.startswith("observe") else ()
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        getattr(vd, call)(src, second, RX, node(igs), *tail)


# ------------------------------------------------ single point plus Doppler

SLAC_KLOBUCHAR = ([0.9313e-08, 0.1490e-07, -0.5960e-07, -0.1192e-06], [0.8806e05, 0.4915e05, -0.1311e06, -0.3277e06])


@pytest.fixture(scope="module")
def slac(vd, fixtures_dir):
    """GPS C1 pseudoranges of the first SLAC epoch, with the GRG orbit of that day."""
    grg = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    rinex = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    c1 = rinex.header.rinex2_types.index("C1")
    epoch = rinex.epoch(0)
    ranges = [(s, epoch.sats[s][c1].value) for s in epoch.satellites if s.startswith("G")]
    t = vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0).j2000_seconds()
    config = vd.SppConfig(
        [vd.SppObservation(s, pr) for s, pr in ranges], t, 68400.0, 118.0, [0.0] * 4,
        corrections=vd.SppCorrections(True, True), klobuchar=vd.SppKlobucharCoeffs(*SLAC_KLOBUCHAR),
    )
    return grg, config, [s for s, _ in ranges]


def dopplers_for(vd, grg, position, t, sats, velocity, drift):
    """Doppler rows a receiver at `position` moving with `velocity` would see."""
    rows = []
    for sat in sats:
        p = vd.observe(grg, sat, position, t, L1, light_time=True)
        rate = p.range_rate_m_s - p.los_unit @ velocity + drift * C
        rows.append(vd.VelocityObservation(sat, vd.range_rate_to_doppler(rate, L1), L1))
    return rows


def test_spp_with_doppler_velocity_recovers_the_motion(vd, slac):
    grg, config, sats = slac
    fix = vd.solve_spp(grg, config)
    v = np.array([0.8, -2.5, 1.2])
    rows = dopplers_for(vd, grg, fix.position, config.t_rx_j2000_s, fix.used_sats, v, 3e-9)
    out = vd.solve_spp_with_doppler_velocity(grg, config, rows)
    assert out.receiver.position.tolist() == fix.position.tolist()
    assert out.velocity_error is None and out.velocity_error_detail is None
    # Placed at the pseudorange epochs, the satellites sit where the light-time
    # predictor put them to within the receiver clock: millimetres a second.
    assert out.velocity.velocity_m_s == pytest.approx(v, abs=5e-3)
    assert out.velocity.clock_drift_s_s == pytest.approx(3e-9, abs=1e-11)
    assert out.velocity.used_sats == fix.used_sats
    assert repr(out) == "SppDopplerSolution(has_velocity=true, velocity_error=None)"


def test_spp_with_doppler_velocity_keeps_velocity_failures(vd, slac):
    grg, config, sats = slac
    empty = vd.solve_spp_with_doppler_velocity(grg, config, [])
    assert (empty.velocity, empty.velocity_error, empty.velocity_error_detail) == (None, None, None)
    fix = empty.receiver
    rows = dopplers_for(vd, grg, fix.position, config.t_rx_j2000_s, fix.used_sats, np.zeros(3), 0.0)
    three = vd.solve_spp_with_doppler_velocity(grg, config, rows[:3])
    assert three.velocity is None
    assert three.velocity_error == "too few satellites: 3, required 4"
    first, second = three.velocity_error_detail, three.velocity_error_detail
    assert first == second and first is not second
    assert (first["family"], first["kind"], first["used"], first["required"]) == (
        "VelocityError", "too_few_satellites", 3, 4)
    first["kind"] = "changed"
    assert three.velocity_error_detail["kind"] == "too_few_satellites"
    assert repr(three) == 'SppDopplerSolution(has_velocity=false, velocity_error=Some("too few satellites: 3, required 4"))'
    # A Doppler row of a satellite with no pseudorange is left out.
    unseen = next(s for s in grg.satellites if s.startswith("G") and s not in sats)
    extra = rows + [vd.VelocityObservation(unseen, 100.0, L1)]
    kept = vd.solve_spp_with_doppler_velocity(grg, config, extra)
    assert kept.velocity.used_sats == fix.used_sats


def test_spp_with_doppler_velocity_raises_position_failures(vd, slac):
    grg, config, _ = slac
    bad = vd.SppConfig([], config.t_rx_j2000_s, 68400.0, 118.0, [0.0] * 4)
    with pytest.raises(vd.SolveError) as e:
        vd.solve_spp_with_doppler_velocity(grg, bad, [])
    assert e.value.detail["family"] == "SppError"
    with pytest.raises(TypeError, match="config"):
        vd.solve_spp_with_doppler_velocity(grg, object(), [])

