"""Passes, look angles, visibility series and ground tracks of one `Tle`
over a `GroundStation`, checked against real element sets."""

import math

import numpy as np
import pytest

from helpers import tle_lines

DAY_US = 86_400_000_000
OCT31_2012 = 1_351_641_600_000_000  # 2012-10-31T00:00Z
JUN26_2006 = 1_151_280_000_000_000  # 2006-06-26T00:00Z
AUG01_2027 = 1_817_078_400_000_000  # after the UT1 table


@pytest.fixture(scope="module")
def gps(vd, fixtures_dir):
    return vd.Tle(*tle_lines("tle_nav.txt", "19802"))


@pytest.fixture(scope="module")
def leo(vd, fixtures_dir):
    return vd.Tle(*tle_lines("SGP4-VER.TLE", "06251"))


@pytest.fixture(scope="module")
def stanford(vd):
    return vd.GroundStation(37.4269, -122.1733, 30.0)


def test_ground_station_stores_anything(vd):
    s = vd.GroundStation(0.0, 0.0)
    assert (s.latitude_deg, s.longitude_deg, s.altitude_m) == (0.0, 0.0, 0.0)
    assert repr(s) == "GroundStation(latitude_deg=0, longitude_deg=0, altitude_m=0)"
    assert repr(vd.GroundStation(51.5, -0.25, 12.5)) == "GroundStation(latitude_deg=51.5, longitude_deg=-0.25, altitude_m=12.5)"
    with pytest.raises(ValueError, match=r"^latitude_deg must be in \[-90, 90\]: 100$"):
        vd.GroundStation(100.0, 0.0)
    assert vd.GroundStation.__text_signature__ == "(latitude_deg, longitude_deg, altitude_m=0.0)"
    with pytest.raises(TypeError, match="latitude_deg"):
        vd.GroundStation("north", 0.0)


def test_gps_pass_over_one_day(gps, stanford):
    (p,) = gps.find_passes(stanford, OCT31_2012, OCT31_2012 + DAY_US, elevation_mask_deg=10.0, time_tolerance_s=1e-6)
    assert (p.aos_unix_us, p.los_unix_us) == (1351642921334597, 1351671184620228)
    # The culmination is the zero of a finite-difference elevation rate on a
    # flat maximum: within a millisecond of a bisection on the true rate.
    assert abs(p.culmination_unix_us - 1351655798462988) < 1000
    assert p.max_elevation_deg == pytest.approx(69.197496, abs=5e-7)
    assert p.duration_s == (p.los_unix_us - p.aos_unix_us) / 1e6
    assert repr(p).startswith("SatellitePass(aos_unix_us=1351642921334597, los_unix_us=1351671184620228, ")
    assert repr(p).endswith(", max_elevation_deg=69.1975)")
    # A tolerance below a microsecond is the one-microsecond tolerance.
    assert repr(gps.find_passes(stanford, OCT31_2012, OCT31_2012 + DAY_US, elevation_mask_deg=10.0,
                                time_tolerance_s=1e-9)) == repr([p])


def test_look_angle_at_an_instant(gps, stanford):
    angles = gps.look_angles(stanford, np.array([OCT31_2012 + 4 * 3_600_000_000], dtype=np.int64))
    assert angles.azimuth_deg[0] == pytest.approx(339.2934237, abs=1e-7)
    assert angles.elevation_deg[0] == pytest.approx(69.1708259, abs=1e-7)
    assert angles.range_km[0] == pytest.approx(21872.9510649, abs=1e-7)
    assert (len(angles), angles.epoch_count, repr(angles)) == (1, 1, "LookAngles(epoch_count=1)")
    angles.azimuth_deg[0] = 0.0  # a copy
    assert angles.azimuth_deg[0] != 0.0


def test_low_orbit_samples_by_its_period_not_the_coarse_step(leo, stanford):
    passes = leo.find_passes(stanford, JUN26_2006, JUN26_2006 + DAY_US, elevation_mask_deg=10.0, step_seconds=3600,
                             time_tolerance_s=1e-6)
    assert [p.aos_unix_us for p in passes] == [1151288806014890, 1151294521294927, 1151348564474064]
    assert [p.los_unix_us for p in passes] == [1151289068288840, 1151294846845947, 1151348951778660]
    assert [round(p.max_elevation_deg, 4) for p in passes] == [17.4654, 28.2984, 81.4604]
    assert all(p.aos_unix_us < p.culmination_unix_us < p.los_unix_us for p in passes)


def test_window_edges_cut_passes(gps, stanford):
    inside = OCT31_2012 + 4 * 3_600_000_000
    (p,) = gps.find_passes(stanford, inside, OCT31_2012 + DAY_US, elevation_mask_deg=10.0)
    assert p.aos_unix_us == inside
    assert gps.find_passes(stanford, OCT31_2012, inside, elevation_mask_deg=10.0) == []
    # Above the mask for the whole window: no crossing, no pass.
    assert gps.find_passes(stanford, inside, inside + 3_600_000_000, elevation_mask_deg=10.0) == []


@pytest.mark.parametrize(
    ("kwargs", "exc", "message"),
    [
        ({"end": 0}, ValueError, "end_unix_us must be after start_unix_us"),
        ({"end": 0, "step_seconds": 0.0}, ValueError, "end_unix_us must be after start_unix_us"),
        ({"step_seconds": 0.0}, ValueError, "step_seconds must be positive"),
        ({"step_seconds": math.nan}, "solve", "invalid pass input coarse_step_seconds: not finite"),
        ({"step_seconds": 1e-7}, "solve", "invalid pass input coarse_step_seconds: not positive"),
        ({"step_seconds": 9223372036855.0}, "solve", "invalid pass input coarse_step_seconds: out of range"),
        ({"elevation_mask_deg": 95.0}, "solve", "invalid pass input elevation_mask_deg: out of range"),
        ({"time_tolerance_s": 0.0}, "solve", "invalid pass input time_tolerance_seconds: not positive"),
        ({"time_tolerance_s": 1e13}, "solve", "invalid pass input time_tolerance_seconds: out of range"),
        ({"start": -(2**63), "end": 2**63 - 1}, "solve",
         "invalid pass input time window: span between start_time and end_time exceeds the representable range"),
        # A latitude beyond a pole is refused when the station is built; NaN
        # passes there and is refused by the search.
        ({"latitude": math.nan}, "solve", "invalid pass input ground_station.latitude_deg: not finite"),
        ({"start": AUG01_2027, "end": AUG01_2027 + 3_600_000_000}, "solve",
         "pass search reads UT1 outside the table: instant follows the UT1 table coverage"),
    ],
)
def test_find_passes_refusals(vd, leo, kwargs, exc, message):
    station = vd.GroundStation(kwargs.pop("latitude", 37.4269), -122.1733, 30.0)
    start = kwargs.pop("start", JUN26_2006)
    end = kwargs.pop("end", JUN26_2006 + 3_600_000_000)
    with pytest.raises(vd.SolveError if exc == "solve" else exc) as info:
        leo.find_passes(station, start, end, **kwargs)
    assert str(info.value) == message


def test_station_latitude_limits(vd, leo):
    epochs = np.array([JUN26_2006], dtype=np.int64)
    assert leo.look_angles(vd.GroundStation(90.0, 0.0), epochs).epoch_count == 1
    # Beyond a pole is refused when built.
    for bad, text in ((90.000001, "90.000001"), (100.0, "100"), (-90.000001, "-90.000001")):
        with pytest.raises(ValueError) as info:
            vd.GroundStation(bad, 0.0)
        assert str(info.value) == f"latitude_deg must be in [-90, 90]: {text}"
    with pytest.raises(vd.SolveError) as info:
        leo.look_angles(vd.GroundStation(math.nan, 0.0), np.array([], dtype=np.int64))  # the station is checked first
    assert str(info.value) == "invalid look-angle input ground_station.latitude_deg: not finite"


def test_look_angle_and_track_failures(vd, gps, leo, stanford):
    with pytest.raises(vd.SolveError) as info:
        leo.look_angles(stanford, np.array([OCT31_2012], dtype=np.int64))  # decayed by then
    assert str(info.value) == "SGP4 propagation failed: SGP4 error code 6"
    with pytest.raises(vd.SolveError) as info:
        gps.look_angles(stanford, np.array([OCT31_2012, 2**62], dtype=np.int64))  # far beyond year 9999
    assert str(info.value) == "invalid look-angle input datetime: invalid UTC instant"
    with pytest.raises(vd.SolveError) as info:
        gps.ground_track(np.array([AUG01_2027], dtype=np.int64))
    assert str(info.value) == (
        "look-angle frame transform failed: frame transform reads UT1, but the instant follows the UT1 table coverage")
    with pytest.raises(TypeError, match="epochs_unix_us"):
        gps.look_angles(stanford, [OCT31_2012])
    with pytest.raises(TypeError, match="station"):
        gps.look_angles(None, np.array([OCT31_2012], dtype=np.int64))
    with pytest.raises(ValueError, match="contiguous"):
        gps.look_angles(stanford, np.arange(OCT31_2012, OCT31_2012 + 10, dtype=np.int64)[::2])


def test_ground_track_in_radians_and_metres(vd, gps):
    epochs = np.array([OCT31_2012, OCT31_2012 + 3_600_000_000], dtype=np.int64)
    track = gps.ground_track(epochs)
    assert [type(p) for p in track] == [vd.Wgs84Geodetic] * 2
    assert all(abs(p.lat_rad) <= math.pi / 2 and abs(p.lon_rad) <= math.pi for p in track)
    assert all(1.9e7 < p.height_m < 2.3e7 for p in track)  # a GPS orbit, in metres
    assert gps.ground_track(np.array([], dtype=np.int64)) == []
    assert gps.look_angles(vd.GroundStation(0.0, 0.0), np.array([], dtype=np.int64)).epoch_count == 0


def test_visibility_series(vd, gps, stanford):
    epochs = np.arange(OCT31_2012, OCT31_2012 + DAY_US, 600_000_000, dtype=np.int64)
    series = gps.visibility_series(stanford, epochs, elevation_mask_deg=10.0)
    angles = gps.look_angles(stanford, epochs)
    assert np.array_equal(series.elevation_deg, angles.elevation_deg)
    assert np.array_equal(series.epoch_unix_us, epochs)
    assert np.array_equal(series.visible, angles.elevation_deg >= 10.0)
    assert series.visible.dtype == np.bool_
    (p,) = series.passes
    assert repr(p) == repr(gps.find_passes(stanford, int(epochs[0]), int(epochs[-1]), elevation_mask_deg=10.0)[0])
    assert (series.epoch_count, len(series), series.pass_count) == (144, 144, 1)
    assert repr(series) == "VisibilitySeries(epoch_count=144, pass_count=1)"
    # The mask equal to an epoch's elevation counts as visible there.
    exact = gps.visibility_series(stanford, epochs, elevation_mask_deg=float(angles.elevation_deg[30]))
    assert exact.visible[30]


@pytest.mark.parametrize(
    ("epochs", "kwargs", "message"),
    [
        ([], {"elevation_mask_deg": math.nan}, "elevation_mask_deg must be finite"),
        ([0, 1], {"step_seconds": math.inf}, "step_seconds must be positive"),
        ([0, 1], {"time_tolerance_s": 0.0}, "time_tolerance_s must be positive"),
        ([], {}, "epochs array is empty"),
        ([0], {}, "epochs_unix_us must contain at least two samples"),
        ([0, 10, 10], {}, "epochs_unix_us must be strictly increasing"),
    ],
)
def test_visibility_series_refusals(gps, stanford, epochs, kwargs, message):
    with pytest.raises(ValueError) as info:
        gps.visibility_series(stanford, np.array(epochs, dtype=np.int64), **kwargs)
    assert str(info.value) == message


def test_result_classes_have_no_constructor(vd):
    for cls in (vd.SatellitePass, vd.LookAngles, vd.VisibilitySeries):
        with pytest.raises(TypeError):
            cls()


def test_signatures(vd):
    assert vd.Tle.find_passes.__text_signature__ == (
        "($self, station, start_unix_us, end_unix_us, *, elevation_mask_deg=0.0, step_seconds=30.0, "
        "time_tolerance_s=1.0e-3)")
    assert vd.Tle.look_angles.__text_signature__ == "($self, station, epochs_unix_us)"
    assert vd.Tle.ground_track.__text_signature__ == "($self, epochs_unix_us)"
