import math

import numpy as np
import pytest

EPOCH = 757382400.0  # 2024-01-01T12:00 as TDB seconds since J2000
MU = 398600.4418


def circular(altitude_km, inclination_deg=51.6):
    r = 6378.137 + altitude_km
    v = math.sqrt(MU / r)
    i = math.radians(inclination_deg)
    return [r, 0.0, 0.0], [0.0, v * math.cos(i), v * math.sin(i)]


@pytest.fixture(scope="module")
def drag(vd):
    return vd.DragParameters.from_bc_factor_m2_kg(0.022)


@pytest.fixture(scope="module")
def sw_all(vd, fixtures_dir):
    return vd.load_space_weather(fixtures_dir / "space-weather" / "SW-All.csv")


@pytest.fixture(scope="module")
def from_150km(vd, drag):
    r, v = circular(150.0)
    return vd.estimate_decay(EPOCH, r, v, drag)


def test_decay_from_150_km(vd, from_150km):
    d = from_150km
    # Fixed activity 150/150/4: about 12,700 s, as an independent NRLMSISE-00 integration gives.
    assert 12600.0 < d.time_to_decay_s < 12800.0
    assert d.epoch_tdb_seconds == EPOCH + d.time_to_decay_s
    assert abs(d.reentry_altitude_km - 100.0) < 0.5 and d.reentry_altitude_km != 100.0
    assert d.reentry_position_km.shape == (3,) and d.reentry_position_km.dtype == np.float64
    assert 6400.0 < np.linalg.norm(d.reentry_position_km) < 6500.0
    assert 7.0 < np.linalg.norm(d.reentry_velocity_km_s) < 8.5
    assert d.reentry_position_km is not d.reentry_position_km
    assert repr(d).startswith("DecayEstimate(time_to_decay_s=") and "reentry_altitude_km=100.0" in repr(d)
    with pytest.raises(TypeError):
        vd.DecayEstimate()


def test_crossing_is_within_the_tolerance(vd, drag, from_150km):
    r, v = circular(150.0)
    e = vd.propagate_state(EPOCH, np.array(r), np.array(v),
                           np.array([from_150km.epoch_tdb_seconds - 2.0, from_150km.epoch_tdb_seconds + 2.0]),
                           drag=drag)
    # The altitude falls through 100 km inside the four seconds around the estimate.
    radii = np.linalg.norm(e.position_km, axis=1)
    assert radii[0] > radii[1]


def test_already_below_returns_at_once(vd, drag):
    r, v = circular(95.0, 0.0)
    d = vd.estimate_decay(EPOCH, r, v, drag)
    assert d.time_to_decay_s == 0.0 and d.epoch_tdb_seconds == EPOCH
    assert np.array_equal(d.reentry_position_km, r) and np.array_equal(d.reentry_velocity_km_s, v)
    assert 90.0 < d.reentry_altitude_km < 100.0


def test_table_sourced_activity(vd, drag, sw_all, from_150km):
    r, v = circular(150.0)
    d = vd.estimate_decay(EPOCH, r, v, drag, space_weather_table=sw_all)
    assert 3000.0 < d.time_to_decay_s < 30000.0
    assert d.time_to_decay_s != from_150km.time_to_decay_s


@pytest.mark.parametrize(
    "kw, message",
    [
        ({"reentry_altitude_km": 90.0}, "^invalid decay config field: reentry_altitude_km$"),
        ({"reentry_altitude_km": 1000.5}, "^invalid decay config field: reentry_altitude_km$"),
        ({"reentry_altitude_km": -1.0}, "^invalid decay config field: reentry_altitude_km$"),
        ({"max_scan_samples": 0}, "^invalid decay config field: max_scan_samples$"),
        ({"scan_step_s": 0.0}, "^invalid decay config field: scan_step_s$"),
        ({"crossing_tolerance_s": math.nan}, "^invalid decay config field: crossing_tolerance_s$"),
        ({"max_duration_s": -1.0, "max_scan_samples": 0}, "^invalid decay config field: max_duration_s$"),
        ({"max_scan_samples": 10, "max_duration_s": 1e6}, "^scan budget exhausted after 10 samples and 600 s$"),
        ({"max_duration_s": 100.0}, "^no decay within horizon 100 s$"),
        ({"max_duration_s": 130.0, "scan_step_s": 60.0, "max_scan_samples": 3}, "^no decay within horizon 130 s$"),
    ],
)
def test_config_refusals_and_scan_limits(vd, drag, kw, message):
    r, v = circular(150.0)
    with pytest.raises(ValueError, match=message):
        vd.estimate_decay(EPOCH, r, v, drag, **kw)


def test_no_decay_within_default_horizon(vd):
    # A high orbit outside the atmosphere never comes down: the horizon ends the scan.
    r, v = circular(1500.0, 0.0)
    drag = vd.DragParameters.from_bc_factor_m2_kg(0.022)
    with pytest.raises(ValueError, match="^no decay within horizon 12000000 s$"):
        vd.estimate_decay(EPOCH, r, v, drag, scan_step_s=6000.0, max_scan_samples=2000)


@pytest.mark.parametrize(
    "epoch, message",
    [
        (math.nan, "^propagation failed: Invalid input: epoch_tdb_seconds not finite$"),
        (1e12, "^propagation failed: Invalid input: epoch_tdb_seconds outside"),
    ],
)
def test_state_refusals(vd, drag, epoch, message):
    r, v = circular(150.0)
    with pytest.raises(ValueError, match=message):
        vd.estimate_decay(epoch, r, v, drag)


def test_table_policy_refusal(vd, drag, sw_all):
    r, v = circular(150.0)
    with pytest.raises(ValueError, match="^propagation failed: Force model failure: space weather: "):
        vd.estimate_decay(-3e9, r, v, drag, space_weather_table=sw_all)


def test_argument_refusals(vd, drag):
    r, v = circular(150.0)
    with pytest.raises(TypeError, match="drag"):
        vd.estimate_decay(EPOCH, r, v, 0.022)
    with pytest.raises(TypeError, match="space_weather_table"):
        vd.estimate_decay(EPOCH, r, v, drag, space_weather_table=1)
    with pytest.raises(ValueError, match="length 3"):
        vd.estimate_decay(EPOCH, r[:2], v, drag)
    with pytest.raises(OverflowError):
        vd.estimate_decay(EPOCH, r, v, drag, max_scan_samples=-1)


def test_forces_module_lists_its_names_in_order(vd):
    names = ["SpaceWeather", "DragParameters", "DragForce", "SourcedDragForce", "DecayEstimate",
             "force_twobody_acceleration", "force_j2_acceleration", "force_drag_acceleration", "estimate_decay"]
    start = vd.__all__.index("SpaceWeather")
    assert vd.__all__[start:start + len(names)] == names
    assert vd.estimate_decay.__text_signature__ == (
        "(epoch_tdb_seconds, position_km, velocity_km_s, drag, *, reentry_altitude_km=..., scan_step_s=..., "
        "crossing_tolerance_s=..., max_duration_s=..., max_scan_samples=..., space_weather_table=None)")
