"""Scenario simulation: synthetic Keplerian satellites and loaded products
through their transcripts, the truth terms and their sums, the outputs
(fingerprint, RINEX, JSON, single-point observations), media and source
checks, and the failures in their order."""

import copy
import datetime
import gzip
import json
import math
import struct

import numpy as np
import pytest

from test_scenario import clock, one_satellite

C = 299792458.0
A = 26560000.0
# Geocentric angles putting a polar-orbit satellite at 90, 80 and 68.5
# degrees of elevation over (0, 0).
ANGLES = (0.0, 0.1328208354607901, 0.28711990543075155)
SLAC = {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2}
GRG_EPOCH = 672908400.0  # 2021-04-28 19:00 GPST
PLACEHOLDER = "placeholder"


def orbit(prn, angle, system="Gps", raan=0.0):
    return {
        "satellite_id": {"system": system, "prn": prn},
        "semi_major_axis_m": A,
        "eccentricity": 0.0,
        "inclination_rad": 1.5707963267948966,
        "raan_rad": raan,
        "arg_perigee_rad": 0.0,
        "mean_anomaly_rad": angle,
        "epoch_j2000_s": 1000.0,
        "clock_bias_s": 1e-5,
        "clock_drift_s_s": 1e-11,
    }


def signal(code="C1C", phase="L1C", doppler="D1C", carrier=1575420000.0, bias=0.25, system="Gps"):
    return {
        "system": system,
        "code_observable": code,
        "phase_observable": phase,
        "doppler_observable": doppler,
        "carrier_hz": carrier,
        "carrier_phase_bias_cycles": bias,
    }


def overhead(count=3, seed=11):
    """Three circular orbits over (0, 0) at 67.5 to 90 degrees."""
    s = one_satellite()
    s["seed"] = seed
    s["epochs"] = {"start_j2000_s": 1000.0, "count": count, "cadence_s": 1.0}
    s["receiver"]["position"] = {"lat_rad": 0.0, "lon_rad": 0.0, "height_m": 0.0}
    s["constellation"]["satellites"] = [orbit(k + 1, a) for k, a in enumerate(ANGLES)]
    s["signals"] = [signal()]
    s["error_budget"]["elevation_mask_deg"] = 0.0
    return s


def everything_on(s):
    eb = s["error_budget"]
    noisy = dict(clock(True), bias_s=1e-6, drift_s_s=1e-10, power_law_coefficients=[1e-20, 1e-21, 1e-22, 1e-24, 0.0])
    eb["receiver_clock"] = noisy
    eb["satellite_clock"] = copy.deepcopy(noisy)
    eb["ionosphere"] = {"kind": "klobuchar", "alpha": [1.2e-8, 1e-8, -6e-8, -6e-8], "beta": [9e4, 4.9e4, -6.5e4, -3.3e5]}
    eb["troposphere"] = {"kind": "saastamoinen_niell", "pressure_hpa": 1010.0, "temperature_k": 291.0, "relative_humidity": 0.6}
    return s


def quiet(s):
    eb = s["error_budget"]
    eb["thermal_noise"]["enabled"] = False
    eb["multipath"]["enabled"] = False
    return s


def bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def core_error(call, *args):
    with pytest.raises(ValueError) as raised:
        call(*args)
    assert type(raised.value).__name__ == "ScenarioError"
    return raised.value


# ------------------------------------------------------------------ rows and terms


def test_terms_rebuild_every_observable_to_the_bit(vd):
    s = everything_on(overhead())
    s["signals"].append(signal("C5Q", "L5Q", "D5Q", 1176450000.0, -3.5))
    out = vd.simulate_scenario(s)
    obs, terms = out.observations, out.truth_terms
    assert len(out) == out.observation_count() == len(obs) == len(obs.pseudorange_m) == 18
    for i in range(len(out)):
        assert bits(terms.pseudorange_sum_m(i)) == bits(obs.pseudorange_m[i])
        assert bits(terms.carrier_phase_sum_cycles(i)) == bits(obs.carrier_phase_cycles[i])
        assert bits(terms.doppler_sum_hz(i)) == bits(obs.doppler_hz[i])
    lam = C / obs.carrier_hz
    assert np.array_equal(terms.carrier_phase_geometric_cycles, terms.geometric_range_m / lam)
    assert np.array_equal(terms.carrier_phase_ionosphere_cycles, (-terms.ionosphere_m) / lam)
    assert np.array_equal(terms.receiver_clock_m, np.repeat(out.receiver_clock_m, 6))
    assert np.all(terms.ionosphere_m > 0) and np.all(terms.troposphere_m > 0)
    # Klobuchar is scaled to the model's own carrier, not the signal's: L1
    # and L5 get the same delay (up to the noise-moved transmit time).
    np.testing.assert_allclose(terms.ionosphere_m[0::2], terms.ionosphere_m[1::2], rtol=1e-9)
    assert np.array_equal(terms.carrier_phase_bias_cycles, np.tile([0.25, -3.5], 9))
    for name in ("quantization_m", "carrier_phase_quantization_cycles", "doppler_quantization_hz"):
        assert not np.any(getattr(terms, name))
    assert terms.pseudorange_sum_m(len(out)) is None and terms.doppler_sum_hz(10**6) is None
    with pytest.raises(OverflowError):
        terms.pseudorange_sum_m(-1)
    with pytest.raises(TypeError, match="index"):
        terms.doppler_sum_hz(1.0)


def test_quiet_pseudorange_is_range_plus_satellite_clock(vd):
    out = vd.simulate_scenario(quiet(overhead()))
    t = out.truth_terms
    assert np.array_equal(out.observations.pseudorange_m, t.geometric_range_m + t.satellite_clock_m)
    assert np.all(np.abs(t.satellite_clock_m + C * 1e-5) < 0.01)
    # Overhead, the geometric range is the orbit height.
    assert abs(t.geometric_range_m[0] - (A - 6378137.0)) < 50.0
    np.testing.assert_allclose(t.doppler_satellite_clock_hz, 1575420000.0 * 1e-11, rtol=1e-6)


class Stream:
    """SplitMix64 with the polar method, written from the published rules."""

    G = 0x9E3779B97F4A7C15
    M = (1 << 64) - 1

    @classmethod
    def mix(cls, z):
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & cls.M
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & cls.M
        return z ^ (z >> 31)

    def __init__(self, seed, key):
        self.state = self.mix(((seed ^ key) + self.G) & self.M)
        self.spare = None

    def uniform(self):
        self.state = (self.state + self.G) & self.M
        word = (self.mix(self.state) >> 12) | 0x3FF0000000000000
        return struct.unpack("<d", struct.pack("<Q", word))[0] - 1.0

    def normal(self):
        if self.spare is not None:
            value, self.spare = self.spare, None
            return value
        while True:
            x = 2 * self.uniform() - 1
            y = 2 * self.uniform() - 1
            r = x * x + y * y
            if 0 < r < 1:
                break
        f = math.sqrt(-2 * math.log(r) / r)
        self.spare = f * y
        return f * x


def test_thermal_terms_follow_the_seeded_stream(vd):
    s = overhead(count=4, seed=2026)
    s["error_budget"]["thermal_noise"] = {
        "enabled": True, "pseudorange_sigma_m": 0.3, "carrier_phase_sigma_m": 0.003, "doppler_sigma_hz": 0.05,
    }
    s["error_budget"]["elevation_mask_deg"] = 69.0  # drops one satellite; its draws still happen
    out = vd.simulate_scenario(s)
    stream = Stream(2026, 0x0B5EA11DF00D0001)
    expected = []
    for _epoch in range(4):
        for prn in (1, 2, 3):
            draws = (0.3 * stream.normal(), 0.003 * stream.normal(), 0.05 * stream.normal())
            if prn != 3:
                expected.append(draws)
    expected = np.array(expected)
    t = out.truth_terms
    lam = C / 1575420000.0
    assert out.observations.satellite_id == ["G01", "G02"] * 4
    np.testing.assert_allclose(t.thermal_noise_m, expected[:, 0], rtol=1e-14, atol=0)
    np.testing.assert_allclose(t.carrier_phase_thermal_noise_cycles * lam, expected[:, 1], rtol=1e-14, atol=0)
    np.testing.assert_allclose(t.doppler_thermal_noise_hz, expected[:, 2], rtol=1e-14, atol=0)


def test_multipath_at_zero_reflector_height_is_the_amplitude(vd):
    s = overhead()
    s["error_budget"]["multipath"] = {"enabled": True, "amplitude_m": 0.3, "reflector_height_m": 0.0, "phase_rad": 0.0}
    out = vd.simulate_scenario(s)
    assert np.array_equal(out.truth_terms.multipath_m, np.full(9, 0.3))


def test_mask_drops_rows_without_moving_the_others(vd):
    s = everything_on(overhead())
    masked = copy.deepcopy(s)
    masked["error_budget"]["elevation_mask_deg"] = 69.0
    full, kept = vd.simulate_scenario(s), vd.simulate_scenario(masked)
    keep = [i for i, sat in enumerate(full.observations.satellite_id) if sat != "G03"]
    assert kept.observations.satellite_id == ["G01", "G02"] * 3
    assert list(kept.observations.epoch_offsets) == [0, 2, 4, 6]
    for name in ("pseudorange_m", "carrier_phase_cycles", "doppler_hz"):
        assert np.array_equal(bits(getattr(kept.observations, name)), bits(getattr(full.observations, name))[keep])
    assert np.array_equal(bits(kept.truth_terms.thermal_noise_m), bits(full.truth_terms.thermal_noise_m)[keep])


def test_everything_below_the_mask_keeps_the_epochs(vd):
    s = overhead(count=4)
    s["error_budget"]["elevation_mask_deg"] = 90.0
    s["error_budget"]["ionosphere"] = {"kind": "supplied_ionex", "source": {"kind": "ionex", "product_id": "x", "content_digest": "y"}}
    out = vd.simulate_scenario(s)  # no grid needed: no row reaches the delay
    assert len(out) == 0 and out.receiver_t_rx_j2000_s.tolist() == [1000.0, 1001.0, 1002.0, 1003.0]
    assert out.observations.epoch_offsets.dtype == np.uint64
    assert out.observations.epoch_offsets.tolist() == [0] * 5
    assert out.receiver_position_ecef_m.shape == (4, 3)
    with pytest.raises(vd.RinexObsWriteError):
        out.to_rinex_string()  # a file without observation types does not read back


def test_satellite_without_signal_draws_nothing(vd):
    s = everything_on(overhead())
    with_galileo = copy.deepcopy(s)
    with_galileo["constellation"]["satellites"].insert(1, orbit(5, 0.05, system="Galileo"))
    a, b = vd.simulate_scenario(s), vd.simulate_scenario(with_galileo)
    assert a.as_json_bytes() == b.as_json_bytes()


def test_satellite_listed_twice_is_refused(vd, grg):
    """Listed twice, a satellite was simulated twice: two observations of it
    at every epoch. Systems apart, one number is two satellites."""
    synthetic = overhead(count=2)
    synthetic["constellation"]["satellites"].insert(1, orbit(3, 0.1))
    external = slac([6, 13, 6])
    for scenario, call in ((synthetic, lambda s: vd.simulate_scenario(s)),
                           (external, lambda s: vd.simulate_scenario_with_source(s, grg, identity(vd)))):
        error = core_error(call, scenario)
        assert str(error) == "invalid scenario constellation.satellites: lists a satellite more than once: " + \
            ("G03" if scenario is synthetic else "G06")
        assert (error.detail.kind, error.detail.field, error.detail.satellite) == \
            ("invalid_input", "constellation.satellites", "G03" if scenario is synthetic else "G06")
    synthetic["constellation"]["satellites"][1] = orbit(3, 0.1, system="Galileo")
    assert vd.simulate_scenario(synthetic).observations.satellite_id.count("G03") == 2


def test_kinematic_receiver_holds_still_outside_its_waypoints(vd):
    s = overhead(count=6)
    p0 = {"lat_rad": 0.0, "lon_rad": 0.0, "height_m": 0.0}
    p1 = {"lat_rad": 0.0, "lon_rad": 1e-6, "height_m": 0.0}
    s["receiver"] = {"kind": "kinematic_waypoints", "waypoints": [
        {"offset_s": 1.0, "position": p0}, {"offset_s": 3.0, "position": p1}]}
    out = vd.simulate_scenario(s)
    v = out.receiver_velocity_ecef_m_s
    # Offsets 0 to 5: before the first waypoint, on the segment (its end
    # included), then past the last.
    assert np.all(v[0] == 0) and np.all(v[4:] == 0)
    assert np.any(v[1] != 0) and np.array_equal(v[1], v[3])
    motion = out.truth_terms.doppler_receiver_motion_hz.reshape(6, 3)
    assert np.all(motion[0] == 0) and np.all(motion[4:] == 0) and np.all(motion[1:4] != 0)
    assert np.array_equal(out.receiver_position_ecef_m[3], out.receiver_position_ecef_m[5])
    assert np.array_equal(out.receiver_position_ecef_m[0], out.receiver_position_ecef_m[1])


@pytest.mark.parametrize("seed", [0, 1, 2**64 - 1, 987654321])
def test_runs_are_deterministic(vd, seed):
    rng = np.random.default_rng(seed % 1000)
    s = everything_on(overhead(count=3, seed=seed))
    s["constellation"]["satellites"] = [orbit(k + 1, float(a), raan=float(r)) for k, (a, r) in
                                        enumerate(zip(rng.uniform(0, 0.3, 5), rng.uniform(-0.3, 0.3, 5)))]
    first, second = vd.simulate_scenario_bytes(s), vd.simulate_scenario_bytes(s)
    assert first == second == vd.simulate_scenario(s).as_json_bytes()
    assert vd.simulate_scenario(s).determinism_fingerprint() == vd.simulate_scenario(s).determinism_fingerprint()


# ------------------------------------------------------------------ outputs


@pytest.fixture(scope="module")
def result(vd):
    s = everything_on(overhead())
    s["signals"].append(signal("C1W", "L1W", "D1W", 1575420000.0, 0.0))
    return vd.simulate_scenario(s)


def test_json_form(result):
    text = result.to_json()
    assert result.as_json_bytes() == text.encode() and " " not in text
    doc = json.loads(text)
    assert list(doc) == ["schema_version", "engine_version", "seed", "receiver_truth", "observations", "truth_terms"]
    assert doc["engine_version"] == "3.0.3:scenario-observables-v1" and doc["seed"] == 11
    assert list(doc["receiver_truth"][0]) == ["t_rx_j2000_s", "position_ecef_m", "velocity_ecef_m_s", "clock_m", "clock_rate_m_s"]
    assert doc["observations"]["satellite_id"][0] == {"system": "Gps", "prn": 1}
    assert doc["observations"]["pseudorange_m"] == result.observations.pseudorange_m.tolist()
    assert list(doc["truth_terms"])[0] == "geometric_range_m" and len(doc["truth_terms"]) == 25
    assert doc["truth_terms"]["doppler_receiver_motion_hz"] == result.truth_terms.doppler_receiver_motion_hz.tolist()


def test_rinex_form(vd, result):
    text = result.to_rinex_string()
    obs = vd.parse_rinex_obs(text)
    assert "SCENARIO-V1" in text and "VELDRIAN-SCENARIO" in text and "SYNTHETIC" in text
    assert obs.header.interval_s == 1.0
    assert len(obs.epochs) == 3
    pr = result.observations.pseudorange_m
    assert text.count("\n> ") + text.startswith("> ") == 3
    assert f"{round(pr[0], 3):.3f}" in text


# A receiver whose ECEF position and receive times hold more digits than the
# file's fields carry: the file holds each to its field's resolution, and
# reads back. Before, the writer refused the first case for its
# approximate position.
@pytest.mark.parametrize("start_s, cadence_s", [(1000.0, 1.0), (1000.123456789, 0.1), (1059.99999996, 1.0 / 3.0)])
def test_rinex_form_holds_what_its_fields_carry(vd, start_s, cadence_s):
    s = overhead(count=4)
    s["receiver"]["position"] = SLAC
    s["error_budget"]["elevation_mask_deg"] = -90.0
    s["epochs"] = {"start_j2000_s": start_s, "count": 4, "cadence_s": cadence_s}
    out = vd.simulate_scenario(s)
    obs = vd.parse_rinex_obs(out.to_rinex_string())
    assert np.max(np.abs(np.asarray(obs.header.approx_position_m) - out.receiver_position_ecef_m[0])) <= 5e-5
    assert obs.header.interval_s == pytest.approx(cadence_s, abs=5e-4)
    j2000 = datetime.datetime(2000, 1, 1, 12)
    for epoch, t in zip(obs.epochs, out.receiver_t_rx_j2000_s):
        tag = epoch.epoch
        whole = datetime.datetime(tag.year, tag.month, tag.day, tag.hour, tag.minute)
        assert (whole - j2000).total_seconds() + tag.second == pytest.approx(t, abs=6e-8)
        assert tag.second < 60.0
    assert len(obs.epochs) == 4


def test_spp_observations_take_the_first_signal(result):
    first = result.spp_observations_for_epoch(0)
    assert [sat for sat, _ in first] == ["G01", "G02", "G03"]
    assert first[0][1] == result.observations.pseudorange_m[0]
    assert result.spp_observations_for_epoch(3) == [] and result.spp_observations_for_epoch(2**64 - 1) == []
    with pytest.raises(OverflowError):
        result.spp_observations_for_epoch(-1)
    with pytest.raises(TypeError, match="epoch_index"):
        result.spp_observations_for_epoch("0")


def test_fingerprint_covers_every_output_bit(vd):
    s = everything_on(overhead())
    base = vd.simulate_scenario(s).determinism_fingerprint()
    assert 0 <= base < 2**64
    changed = copy.deepcopy(s)
    changed["signals"][0]["carrier_phase_bias_cycles"] = 0.25000000000000006
    renamed = copy.deepcopy(s)
    renamed["signals"][0]["doppler_observable"] = "D1X"
    for other in (changed, renamed):
        assert vd.simulate_scenario(other).determinism_fingerprint() != base


def test_result_objects_copy_on_read(result):
    a, b = result.observations, result.observations
    assert a is not b and np.array_equal(a.pseudorange_m, b.pseudorange_m) and a.satellite_id == b.satellite_id
    clock_m = result.receiver_clock_m
    clock_m[:] = 1e9
    assert not np.any(result.receiver_clock_m == 1e9)
    assert repr(result) == f"SyntheticObservationSet(observation_count={len(result)}, seed=11)"
    assert result.schema_version == 1 and result.engine_version == "3.0.3:scenario-observables-v1"
    assert result.observations.epoch_index.dtype == np.uint64
    assert result.observations.code_observable[:2] == ["C1C", "C1W"]


@pytest.mark.parametrize("name", ["SyntheticObservationSet", "SyntheticObservableArrays", "SyntheticTermArrays"])
def test_result_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError):
        getattr(vd, name)()


# ------------------------------------------------------------------ media


@pytest.fixture(scope="module")
def ionex(vd, fixtures_dir):
    return vd.load_ionex(gzip.decompress((fixtures_dir / "ionex" / "CKMG0080.09I.gz").read_bytes()))


def fnv_of_text(text):
    data = text.encode()
    h = 0xCBF29CE484222325
    for word in [len(data), *data]:
        h = ((h ^ word) * 0x100000001B3) & ((1 << 64) - 1)
    return f"veldrian-fnv64:{h:016x}"


def supplied(digest, product_id="CKMG0080"):
    return {"kind": "supplied_ionex", "source": {"kind": "ionex", "product_id": product_id, "content_digest": digest}}


def ionex_scenario(digest):
    s = overhead()
    s["epochs"]["start_j2000_s"] = 284688000.0 + 7200.0
    for sat in s["constellation"]["satellites"]:
        sat["epoch_j2000_s"] = s["epochs"]["start_j2000_s"]
    s["error_budget"]["ionosphere"] = supplied(digest)
    return s


def test_ionex_content_fingerprint(vd, ionex):
    assert vd.ionex_content_fingerprint(ionex) == fnv_of_text(ionex.to_ionex_string())
    with pytest.raises(TypeError, match="ionex"):
        vd.ionex_content_fingerprint("grid")


def test_supplied_ionex_delays(vd, ionex):
    digest = vd.ionex_content_fingerprint(ionex)
    identity = vd.ScenarioExternalProduct("ionex", "CKMG0080", digest)
    out = vd.simulate_scenario_with_media(ionex_scenario(digest), ionex, identity)
    t = out.truth_terms
    assert len(out) == 9 and np.all(t.ionosphere_m > 0)
    assert np.array_equal(t.carrier_phase_ionosphere_cycles, (-t.ionosphere_m) / (C / 1575420000.0))
    # A grid beside a scenario that does not use one is ignored.
    plain = overhead()
    assert vd.simulate_scenario_with_media(plain, ionex, identity).as_json_bytes() == vd.simulate_scenario_bytes(plain)


@pytest.mark.parametrize(
    "identity_id, digest, field",
    [
        ("CKMG0080", "veldrian-fnv64:0000000000000000", "error_budget.ionosphere.source.content_digest"),
        ("other", None, "error_budget.ionosphere.source"),
    ],
)
def test_supplied_ionex_identity_is_checked(vd, ionex, identity_id, digest, field):
    real = vd.ionex_content_fingerprint(ionex)
    scenario = ionex_scenario(digest or real)
    supplied_identity = vd.ScenarioExternalProduct("ionex", identity_id, digest or real)
    error = core_error(vd.simulate_scenario_with_media, scenario, ionex, supplied_identity)
    assert (error.detail.kind, error.detail.field) == ("external_source_mismatch", field)
    if digest:
        assert (error.detail.expected, error.detail.actual) == (digest, real)


def test_ionex_required_and_its_evaluation(vd, ionex):
    error = core_error(vd.simulate_scenario_with_media, ionex_scenario("d"))
    assert (str(error), error.detail.kind) == ("scenario requires a declared IONEX source", "external_ionosphere_required")
    # Outside the grid's day the slant delay fails.
    digest = vd.ionex_content_fingerprint(ionex)
    late = ionex_scenario(digest)
    late["epochs"]["start_j2000_s"] += 30 * 86400.0
    error = core_error(vd.simulate_scenario_with_media, late, ionex, vd.ScenarioExternalProduct("ionex", "CKMG0080", digest))
    assert error.detail.kind == "ionosphere" and str(error) == "ionosphere evaluation failed: " + error.detail.nested_detail


@pytest.mark.parametrize("kwargs", [{"ionex": "grid"}, {"ionex_identity": 3}, {"ionex": True}])
def test_media_arguments_must_have_their_class(vd, kwargs):
    with pytest.raises(TypeError, match=next(iter(kwargs))):
        vd.simulate_scenario_with_media("{", **kwargs)


def test_media_pairing(vd, ionex):
    identity = vd.ScenarioExternalProduct("ionex", "x", "y")
    s = overhead()
    assert vd.simulate_scenario_with_media(s, None, None).as_json_bytes() == vd.simulate_scenario_bytes(s)
    with pytest.raises(ValueError, match="^ionex_identity is required when an IONEX product is supplied$"):
        vd.simulate_scenario_with_media(s, ionex)
    with pytest.raises(ValueError, match="^ionex_identity requires an IONEX product$"):
        vd.simulate_scenario_with_media(s, ionex_identity=identity)
    # The scenario is read before the media are paired.
    with pytest.raises(ValueError, match="line 1 column"):
        vd.simulate_scenario_with_media("{", ionex)


# ------------------------------------------------------------------ external sources


@pytest.fixture(scope="module")
def grg(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


def slac(satellites, digest=PLACEHOLDER, kind="sp3", product_id="grg21553", systems=("Gps",)):
    s = one_satellite()
    s["epochs"] = {"start_j2000_s": GRG_EPOCH, "count": 2, "cadence_s": 30.0}
    s["receiver"]["position"] = dict(SLAC)
    s["constellation"] = {
        "kind": "external_products",
        "source": {"kind": kind, "product_id": product_id, "content_digest": digest},
        "satellites": [{"system": "Gps", "prn": p} for p in satellites],
    }
    s["signals"] = [signal(system=system) for system in systems]
    s["error_budget"]["elevation_mask_deg"] = 0.0
    return s


def declared(digest=PLACEHOLDER, kind="sp3", product_id="grg21553"):
    return {"kind": kind, "product_id": product_id, "content_digest": digest}


def identity(vd, digest=PLACEHOLDER, kind="sp3", product_id="grg21553"):
    return vd.ScenarioExternalProduct(kind, product_id, digest)


def learn_and_simulate(vd, scenario, source, kind="sp3", product_id="grg21553"):
    label = vd.scenario_source_transcript_fingerprint(scenario, source, identity(vd, kind=kind, product_id=product_id))
    assert label.startswith("veldrian-fnv64:") and len(label) == 31
    scenario = copy.deepcopy(scenario)
    scenario["constellation"]["source"]["content_digest"] = label
    return label, vd.simulate_scenario_with_source(scenario, source, identity(vd, label, kind, product_id))


@pytest.mark.parametrize("mask, kept", [(64.7, ["G19", "G17"]), (64.9, ["G19"]), (85.2, ["G19"]), (85.4, [])])
def test_sp3_elevations_at_slac(vd, grg, mask, kept):
    s = slac([19, 17])
    s["epochs"]["count"] = 1
    s["error_budget"]["elevation_mask_deg"] = mask
    _, out = learn_and_simulate(vd, s, grg)
    assert out.observations.satellite_id == kept


def test_transcript_fingerprint_round_trip(vd, grg):
    s = slac([19, 17])
    label, out = learn_and_simulate(vd, s, grg)
    assert len(out) == 4
    # The same digest through the media form, and the mismatch after any change.
    s["constellation"]["source"]["content_digest"] = label
    again = vd.simulate_scenario_with_source_and_media(s, grg, identity(vd, label))
    assert again.as_json_bytes() == out.as_json_bytes()
    moved = copy.deepcopy(s)
    moved["receiver"]["position"]["height_m"] = 64.3
    error = core_error(vd.simulate_scenario_with_source, moved, grg, identity(vd, label))
    assert (error.detail.field, error.detail.expected) == ("constellation.source.content_digest", label)
    assert error.detail.actual.startswith("veldrian-fnv64:") and error.detail.actual != label


def test_placeholder_digest_is_refused_for_simulation(vd, grg):
    error = core_error(vd.simulate_scenario_with_source, slac([19]), grg, identity(vd))
    assert (error.detail.kind, error.detail.field, error.detail.expected) == (
        "external_source_mismatch", "constellation.source.content_digest", PLACEHOLDER)


def test_a_satellite_without_signals_asks_nothing(vd, grg):
    s = slac([19], systems=("Galileo",))
    assert vd.scenario_source_transcript_fingerprint(s, grg, identity(vd)) == "veldrian-fnv64:cbf29ce484222325"


def test_uncovered_satellite_fails_the_run(vd, grg):
    error = core_error(vd.scenario_source_transcript_fingerprint, slac([19, 11]), grg, identity(vd))
    assert str(error) == "no ephemeris state for G11"
    assert (error.detail.kind, error.detail.satellite) == ("no_ephemeris", "G11")


# A broadcast record's window opens at 05:00:00 for G01 on 2010-03-18 (the
# hours before, its records are unhealthy), and G25 has none from 18:00 to
# 20:00. The simulation asks the store for the satellite where the signal
# left, 70 ms before it arrives, and half a second either side for its
# Doppler: at 05:00:00 the store answers for the arrival alone, and the
# simulation refuses as the store does for the departure.
@pytest.mark.parametrize("prn, seconds_of_day, arrival_answered, departure_answered", [
    (1, 5 * 3600.0, True, False), (1, 5 * 3600.0 + 1.0, True, True), (1, 4 * 3600.0, False, False),
    (25, 19 * 3600.0, False, False), (25, 17 * 3600.0, True, True),
])
def test_broadcast_gaps_refuse_the_run_as_the_store_does(vd, fixtures_dir, prn, seconds_of_day, arrival_answered,
                                                         departure_answered):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc0770.10n")
    t = (datetime.datetime(2010, 3, 18) - datetime.datetime(2000, 1, 1, 12)).total_seconds() + seconds_of_day
    s = slac([prn], kind="broadcast", product_id="brdc0770")
    s["epochs"] = {"start_j2000_s": t, "count": 1, "cadence_s": 30.0}
    s["error_budget"]["elevation_mask_deg"] = -90.0
    sat = f"G{prn:02d}"
    departure, arrival = vd.observable_states_at_j2000_s(nav, [sat] * 2, np.array([t - 0.07, t])).statuses
    assert (arrival == vd.ObservableStateElementStatus.VALID) == arrival_answered
    assert (departure == vd.ObservableStateElementStatus.VALID) == departure_answered
    if departure_answered:
        assert len(learn_and_simulate(vd, s, nav, "broadcast", "brdc0770")[1]) == 1
    else:
        error = core_error(vd.scenario_source_transcript_fingerprint, s, nav,
                           identity(vd, kind="broadcast", product_id="brdc0770"))
        assert (error.detail.kind, error.detail.satellite) == ("no_ephemeris", sat)


def test_other_products_give_other_fingerprints(vd, grg, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    cod = vd.PreciseEphemerisInterpolant.from_sp3(vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3"))
    labels = {learn_and_simulate(vd, slac([19, 17]), grg)[0]}
    for source, kind, product_id in ((nav, "broadcast", "brdc1180"), (cod, "sp3", "COD0MGXFIN")):
        s = slac([19, 17], kind=kind, product_id=product_id)
        label, out = learn_and_simulate(vd, s, source, kind, product_id)
        assert len(out) == 4
        labels.add(label)
    assert len(labels) == 3


def test_ssr_corrected_ephemeris_is_a_source(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    policy = vd.SsrFallbackPolicy(vd.MissingCorrectionAction.FALL_BACK_TO_BROADCAST)
    source = vd.SsrCorrectedEphemeris(nav, vd.SsrCorrectionStore(), policy)
    s = slac([19, 17], kind="broadcast", product_id="brdc1180")
    label, out = learn_and_simulate(vd, s, source, "broadcast", "brdc1180")
    assert out.observations.satellite_id == ["G19", "G17"] * 2
    s["constellation"]["source"]["content_digest"] = label
    again = vd.simulate_scenario_with_source_and_media(s, source, identity(vd, label, "broadcast", "brdc1180"))
    assert again.as_json_bytes() == out.as_json_bytes()
    # Without a fallback the empty store has nothing to say.
    strict = vd.SsrCorrectedEphemeris(nav, vd.SsrCorrectionStore())
    error = core_error(vd.scenario_source_transcript_fingerprint, s, strict, identity(vd, kind="broadcast", product_id="brdc1180"))
    assert error.detail.kind == "no_ephemeris"


def test_fingerprint_identity_compares_kind_and_identifier(vd, grg):
    s = slac([19])
    for other in (identity(vd, product_id="other"), identity(vd, kind="broadcast")):
        error = core_error(vd.scenario_source_transcript_fingerprint, s, grg, other)
        assert (error.detail.field, error.detail.expected) == ("constellation.source", f"Sp3:grg21553:{PLACEHOLDER}")
    # A simulation compares the whole identity, before simulating.
    error = core_error(vd.simulate_scenario_with_source, slac([19, 11]), grg, identity(vd, "other digest"))
    assert (error.detail.field, error.detail.actual) == ("constellation.source", "Sp3:grg21553:other digest")


def test_synthetic_constellation_refused_by_the_source_functions(vd, grg):
    s = overhead()
    cases = [
        (vd.scenario_source_transcript_fingerprint, "external source fingerprint requires external products"),
        (vd.simulate_scenario_with_source, "external source supplied for synthetic constellation"),
        (vd.simulate_scenario_with_source_and_media, "external source supplied for synthetic constellation"),
    ]
    for call, reason in cases:
        error = core_error(call, s, grg, identity(vd))
        assert (error.detail.kind, error.detail.field, error.detail.reason) == ("invalid_input", "constellation.kind", reason)
    error = core_error(vd.simulate_scenario, slac([19]))
    assert (str(error), error.detail.kind) == ("scenario requires an external ephemeris source", "external_source_required")


SOURCE_CLASSES = (
    "source must be Sp3, BroadcastEphemeris, PreciseEphemerisInterpolant, SsrCorrectedEphemeris, or "
    "SbasCorrectedEphemeris"
)


@pytest.mark.parametrize("name", ["scenario_source_transcript_fingerprint", "simulate_scenario_with_source",
                                  "simulate_scenario_with_source_and_media"])
def test_argument_errors_come_in_order(vd, ionex, name):
    call = getattr(vd, name)
    good = slac([19])
    with pytest.raises(TypeError, match="source_identity"):
        call("{", 1, "identity")
    with pytest.raises(ValueError, match="line 1 column") as raised:
        call("{", 1, identity(vd))
    assert not hasattr(raised.value, "detail")
    with pytest.raises(TypeError, match=f"^{SOURCE_CLASSES}$"):
        call(good, 1, identity(vd))
    if name != "simulate_scenario_with_source":
        with pytest.raises(ValueError, match="ionex_identity is required"):
            call(good, 1, identity(vd), ionex)


def test_docs_and_signatures(vd):
    assert vd.simulate_scenario.__text_signature__ == "(scenario)"
    assert vd.scenario_source_transcript_fingerprint.__doc__.endswith(
        "Return the source-transcript fingerprint for an external-product scenario.\n"
        "Pass the same declared product ID and kind as the scenario; the digest may be\n"
        "a placeholder while computing the transcript fingerprint."
    )
    assert vd.simulate_scenario_with_source.__text_signature__ == "(scenario, source, source_identity)"
    assert vd.SyntheticTermArrays.pseudorange_sum_m.__text_signature__ == "($self, index)"
    assert vd.SyntheticObservationSet.determinism_fingerprint.__doc__.endswith(
        "Deterministic FNV-1a fingerprint over output bits.")
    names = [n for n in dir(vd.SyntheticTermArrays) if not n.startswith("_")]
    assert len([n for n in names if not n.endswith(("_sum_m", "_sum_cycles", "_sum_hz"))]) == 25


def test_largest_epoch_count_validates(vd):
    s = overhead()
    s["epochs"]["count"] = 2**64 - 1
    assert '"count":18446744073709551615,' in vd.scenario_to_json(s)
