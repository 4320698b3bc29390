"""Fleets of SGP4 satellites: `propagate_batch`, `Constellation`,
`look_angles_batch`, `visible_from_satellites` and their result classes,
checked against the GPS element sets of 2012-11-01 and the SGP4
verification sets."""

from collections import Counter

import math
import numpy as np
import pytest

from helpers import tle_lines

MINUTE_US = 60_000_000
HOUR_US = 3_600_000_000
DAY_US = 86_400_000_000
NOV01_2012 = 1_351_728_000_000_000  # 2012-11-01T00:00Z
AUG01_2027 = 1_817_078_400_000_000  # after the UT1 table
EPOCH_28350_US = round((13149 + 166.21788666) * 86400e6)  # 2006 day 167.21788666


def gps_pairs(fixtures_dir):
    """The 32 GPS element sets of the GNSS file, in file order (G32 first)."""
    lines = (fixtures_dir / "tle" / "TLE_GNSS_20121101.txt").read_text().splitlines()
    return [(lines[i + 1][:69], lines[i + 2][:69]) for i, line in enumerate(lines[:-2])
            if line.startswith("G") and lines[i + 1].startswith("1 ")]


@pytest.fixture(scope="module")
def gps(fixtures_dir):
    pairs = gps_pairs(fixtures_dir)
    assert len(pairs) == 32
    return pairs


@pytest.fixture(scope="module")
def fleet(vd, gps):
    return vd.Constellation([vd.Tle(*p) for p in gps])


@pytest.fixture(scope="module")
def tokyo(vd):
    return vd.GroundStation(35.0, 139.0, 0.0)


@pytest.fixture(scope="module")
def sgp4_ver(fixtures_dir):
    """28057 (healthy over the grid) and 28350 (SGP4 error code 1 late on)."""
    return [tle_lines("SGP4-VER.TLE", "28057"), tle_lines("SGP4-VER.TLE", "28350")]


def hourly(n=25, start=NOV01_2012):
    return start + np.arange(n, dtype=np.int64) * HOUR_US


def minutes_after_28350(*minutes):
    return np.array([EPOCH_28350_US + m * MINUTE_US for m in minutes], dtype=np.int64)


# ---------------------------------------------------------------- propagate_batch


def test_batch_equals_single_propagations_bit_for_bit(vd, gps):
    epochs = hourly()
    serial = vd.propagate_batch(gps[:5], epochs, parallel=False, opsmode="improved")
    parallel = vd.propagate_batch(gps[:5], epochs, opsmode=vd.OpsMode.IMPROVED)
    assert serial.position_km.shape == serial.velocity_km_s.shape == (5, 25, 3)
    assert np.array_equal(serial.position_km, parallel.position_km)
    assert np.array_equal(serial.velocity_km_s, parallel.velocity_km_s)
    for i, pair in enumerate(gps[:5]):
        single = vd.Tle(*pair, vd.OpsMode.IMPROVED).propagate(epochs)
        assert np.array_equal(parallel.position_km[i], single.position_km)
        assert np.array_equal(parallel.velocity_km_s[i], single.velocity_km_s)
    assert (len(parallel), parallel.satellite_count, parallel.epoch_count) == (5, 5, 25)
    assert repr(parallel) == "BatchPropagation(satellite_count=5, epoch_count=25)"


@pytest.mark.parametrize("n_sets, n_epochs", [(0, 7), (2, 0), (0, 0)])
def test_empty_fleets_and_grids_keep_their_shapes(vd, gps, n_sets, n_epochs):
    b = vd.propagate_batch(gps[:n_sets], hourly(n_epochs))
    assert b.position_km.shape == b.velocity_km_s.shape == (n_sets, n_epochs, 3)
    assert (len(b), b.epoch_count) == (n_sets, n_epochs)


def test_batch_failures_name_the_lowest_satellite(vd, gps, sgp4_ver):
    ok = vd.propagate_batch(sgp4_ver, minutes_after_28350(*range(0, 1441, 120)))
    assert ok.position_km.shape == (2, 13, 3)
    late = minutes_after_28350(0, 1560)
    for parallel in (True, False):
        with pytest.raises(vd.SolveError, match=r"^satellite 1: SGP4 error code 1$"):
            vd.propagate_batch(sgp4_ver, late, parallel=parallel)
        # Satellites 1 and 3 both fail: the lowest index is named.
        with pytest.raises(vd.SolveError, match=r"^satellite 1: "):
            vd.propagate_batch(sgp4_ver + sgp4_ver, late, parallel=parallel)


def test_a_refused_set_is_named_before_the_grid_is_checked(vd, gps):
    bad = (gps[2][0][:20] + "x" + gps[2][0][21:], gps[2][1])
    strided = hourly(10)[::2]
    with pytest.raises(vd.TleParseError, match=r"^satellite 2: invalid TLE: "):
        vd.propagate_batch([gps[0], gps[1], bad], strided)
    with pytest.raises(ValueError, match="The given array is not contiguous"):
        vd.propagate_batch(gps[:3], strided)
    # Also with an empty grid the sets are read.
    with pytest.raises(vd.TleParseError, match=r"^satellite 0: "):
        vd.propagate_batch([bad], hourly(0))


def test_checksum_policy_applies_to_every_set(vd, gps):
    line1, line2 = gps[0]
    wrong = line1[:68] + str((int(line1[68]) + 1) % 10)
    with pytest.raises(vd.TleParseError, match=r"^satellite 1: invalid TLE: TLE line 1 checksum digit"):
        vd.propagate_batch([gps[1], (wrong, line2)], hourly(2))
    b = vd.propagate_batch([gps[1], (wrong, line2)], hourly(2), policy=vd.TlePolicy.LENIENT)
    assert np.array_equal(b.position_km[1], vd.Tle(*gps[0]).propagate(hourly(2)).position_km)


@pytest.mark.parametrize("call, error, match", [
    (lambda vd, g, e: vd.propagate_batch(g[0][0], e), TypeError, "tles"),
    (lambda vd, g, e: vd.propagate_batch([list(g[0])], e), TypeError, "tles"),
    (lambda vd, g, e: vd.propagate_batch([(g[0][0], 5)], e), TypeError, "tles"),
    (lambda vd, g, e: vd.propagate_batch([g[0] + ("x",)], e), ValueError, r"tles\[0\]"),
    (lambda vd, g, e: vd.propagate_batch(g[:1], e.astype(np.float64)), TypeError, "epochs_unix_us"),
    (lambda vd, g, e: vd.propagate_batch(g[:1], e, parallel=1), TypeError, "parallel"),
    (lambda vd, g, e: vd.propagate_batch(g[:1], e, opsmode="AFSPC"), ValueError, '"AFSPC"'),
    (lambda vd, g, e: vd.propagate_batch(g[:1], e, opsmode=None), TypeError, "opsmode"),
    (lambda vd, g, e: vd.propagate_batch(g[:1], e, policy="strict"), TypeError, "policy"),
    (lambda vd, g, e: vd.look_angles_batch([list(g[0])], vd.GroundStation(0, 0), e), TypeError, "tles"),
    (lambda vd, g, e: vd.look_angles_batch(g[:1], (0, 0), e), TypeError, "station"),
    (lambda vd, g, e: vd.look_angles_batch(g[:1], vd.GroundStation(0, 0), e, parallel=0), TypeError, "parallel"),
    (lambda vd, g, e: vd.look_angles_batch(g[:1], vd.GroundStation(0, 0), e, policy=1), TypeError, "policy"),
])
def test_batch_argument_types(vd, gps, call, error, match):
    with pytest.raises(error, match=match):
        call(vd, gps, hourly(2))


# ---------------------------------------------------------------- Constellation


def test_constellation_copies_satellites_and_catalogue_numbers(vd, gps):
    improved = vd.Tle(*gps[3], "improved")
    c = vd.Constellation([vd.Tle(*gps[0]), improved, vd.Tle(*gps[0])])
    assert (c.satellite_count, len(c), repr(c)) == (3, 3, "Constellation(satellite_count=3)")
    assert c.catalog_numbers == ["20959", improved.catalog_number, "20959"]
    epochs = hourly()
    b = c.propagate(epochs)
    assert b.position_km.shape == (3, 25, 3)
    assert np.array_equal(b.position_km[1], improved.propagate(epochs).position_km)
    assert vd.Constellation.__text_signature__ == "(satellites)"


@pytest.mark.parametrize("satellites", ["1 20959U", [1], None, ("not a Tle",)])
def test_constellation_takes_only_tles(vd, satellites):
    with pytest.raises(TypeError, match="satellites"):
        vd.Constellation(satellites)


def test_empty_constellation(vd, tokyo):
    c = vd.Constellation([])
    assert (len(c), repr(c)) == (0, "Constellation(satellite_count=0)")
    assert c.propagate(hourly(4)).position_km.shape == (0, 4, 3)
    assert c.visible(tokyo, NOV01_2012) == []
    assert c.look_angle_arcs(tokyo, hourly()) == c.look_angle_arcs_detailed(tokyo, hourly()) == []
    assert c.ground_tracks(hourly()) == c.ground_tracks_detailed(hourly()) == []
    assert c.passes(tokyo, NOV01_2012, NOV01_2012 + DAY_US) == []
    assert c.passes_detailed(tokyo, NOV01_2012, NOV01_2012 + DAY_US) == []


def test_gps_passes_over_one_day(fleet, tokyo):
    passes = fleet.passes(tokyo, NOV01_2012, NOV01_2012 + DAY_US, elevation_mask_deg=10.0)
    per_satellite = Counter(p.satellite_index for p in passes)
    assert [per_satellite[i] for i in range(32)] == [
        2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2]
    # Grouped by satellite in fleet order, each satellite's in time order.
    assert [p.satellite_index for p in passes] == sorted(p.satellite_index for p in passes)
    assert all(a.aos_unix_us < b.aos_unix_us for a, b in zip(passes, passes[1:])
               if a.satellite_index == b.satellite_index)
    first = passes[0]
    assert abs(first.aos_unix_us - 1351730123209620) < 5000
    assert abs(first.los_unix_us - 1351747262744727) < 5000
    assert abs(first.culmination_unix_us - 1351738703875643) < 1_000_000
    assert first.max_elevation_deg == pytest.approx(53.384045041, abs=1e-5)
    assert first.duration_s == (first.los_unix_us - first.aos_unix_us) / 1e6
    assert repr(first) == (
        f"FleetPass(satellite_index=0, aos_unix_us={first.aos_unix_us}, los_unix_us={first.los_unix_us}, "
        f"culmination_unix_us={first.culmination_unix_us}, max_elevation_deg=53.3840)")


def test_passes_detailed_gives_tuples_per_satellite(vd, fleet, gps, tokyo):
    window = (NOV01_2012, NOV01_2012 + DAY_US)
    detailed = fleet.passes_detailed(tokyo, *window, elevation_mask_deg=10.0)
    assert [d["satellite_index"] for d in detailed] == list(range(32))
    assert list(detailed[0]) == ["satellite_index", "value", "error"]
    assert all(d["error"] is None for d in detailed)
    single = vd.Tle(*gps[0]).find_passes(tokyo, *window, elevation_mask_deg=10.0)
    assert detailed[0]["value"] == [(p.aos_unix_us, p.los_unix_us, p.max_elevation_deg, p.culmination_unix_us)
                                    for p in single]


def test_visible_at_six(fleet, tokyo):
    visible = fleet.visible(tokyo, NOV01_2012 + 6 * HOUR_US)
    assert len(visible) == 10
    assert (visible[0].catalog_number, visible[-1].catalog_number) == ("28874", "37753")
    assert visible[0].elevation_deg == pytest.approx(76.322501368, abs=1e-6)
    assert visible[-1].elevation_deg == pytest.approx(4.546582455, abs=1e-6)
    assert [v.elevation_deg for v in visible] == sorted((v.elevation_deg for v in visible), reverse=True)
    assert repr(visible[0]).startswith('VisibleSatellite(catalog_number="28874", azimuth_deg=')
    assert repr(visible[0]).endswith(", elevation_deg=76.3225, range_km=20284.2798)")
    assert visible[0].position_km.shape == (3,)
    assert len(fleet.visible(tokyo, NOV01_2012 + 6 * HOUR_US, 30.0)) < 10


def test_visible_keeps_fleet_order_at_equal_elevations_and_the_threshold(vd, gps, tokyo):
    t = NOV01_2012 + 6 * HOUR_US
    c = vd.Constellation([vd.Tle(*gps[1]), vd.Tle(*gps[0]), vd.Tle(*gps[1])])
    elevation = vd.Tle(*gps[1]).look_angles(tokyo, np.array([t], dtype=np.int64)).elevation_deg[0]
    assert elevation < -20.0  # satellite 0 of the fleet (gps[0]) is higher, near -3.5
    v = c.visible(tokyo, t, min_elevation_deg=elevation)
    # The threshold itself is included; equal elevations keep fleet order.
    assert [s.elevation_deg for s in v][1:] == [elevation, elevation]
    assert [s.catalog_number for s in v] == [c.catalog_numbers[1], c.catalog_numbers[0], c.catalog_numbers[2]]
    assert np.array_equal(v[1].position_km, v[2].position_km)


def test_look_angle_arcs_and_ground_tracks_match_single_satellites(vd, gps, tokyo, fixtures_dir):
    epochs = hourly()
    decayed = vd.Tle(*tle_lines("SGP4-VER.TLE", "28350"))  # cannot reach 2012
    c = vd.Constellation([vd.Tle(*gps[0]), decayed])
    arcs = c.look_angle_arcs(tokyo, epochs)
    single = vd.Tle(*gps[0]).look_angles(tokyo, epochs)
    assert np.array_equal(arcs[0].elevation_deg, single.elevation_deg)
    assert (arcs[1].epoch_count, arcs[1].elevation_deg.shape) == (0, (0,))
    detailed = c.look_angle_arcs_detailed(tokyo, epochs)
    assert detailed[0]["value"]["azimuth_deg"] == single.azimuth_deg.tolist()
    assert list(detailed[0]["value"]) == ["azimuth_deg", "elevation_deg", "range_km"]
    assert detailed[1]["value"] is None and detailed[1]["error"]["kind"] == "propagate"

    tracks = c.ground_tracks(epochs)
    geodetic = vd.Tle(*gps[0]).ground_track(epochs)
    assert tracks[0].latitude_deg.tolist() == [g.lat_rad * 57.29577951308232 for g in geodetic]
    assert tracks[0].altitude_km.tolist() == [g.height_m / 1000.0 for g in geodetic]
    assert (len(tracks[0]), repr(tracks[0]), len(tracks[1])) == (25, "GroundTrack(epoch_count=25)", 0)
    assert tracks[1].longitude_deg.shape == (0,)
    td = c.ground_tracks_detailed(epochs)
    assert td[0]["value"]["longitude_deg"] == tracks[0].longitude_deg.tolist()
    assert isinstance(td[0]["value"]["altitude_km"], list)
    assert td[1] == {"satellite_index": 1, "value": None,
                     "error": {"kind": "propagate", "fields": {"cause": {"kind": "sgp4", "fields": {"code": 1}}}}}


def test_a_failure_the_whole_fleet_shares_raises(vd, fleet):
    bad = vd.GroundStation(math.nan, 0.0)
    message = "invalid look-angle input ground_station.latitude_deg: not finite"
    with pytest.raises(vd.SolveError, match=f"^{message}$"):
        fleet.look_angle_arcs(bad, hourly())
    with pytest.raises(vd.SolveError, match="^invalid pass input ground_station.latitude_deg: not finite$"):
        fleet.passes(bad, NOV01_2012, NOV01_2012 + HOUR_US)
    with pytest.raises(vd.SolveError, match="^invalid pass input ground_station.latitude_deg: not finite$"):
        fleet.visible(bad, NOV01_2012)
    detailed = fleet.passes_detailed(bad, NOV01_2012, NOV01_2012 + HOUR_US)
    assert len(detailed) == 32 and all(d["value"] is None for d in detailed)
    assert detailed[5]["error"] == {"kind": "invalid_input",
                                    "fields": {"field": "ground_station.latitude_deg", "reason": "not finite"}}
    assert fleet.look_angle_arcs_detailed(bad, hourly(2))[0]["error"]["kind"] == "invalid_input"
    assert len(fleet.ground_tracks(hourly(2))) == 32  # takes no station
    tokyo = vd.GroundStation(35.0, 139.0)
    for settings, text in [({"elevation_mask_deg": 95.0}, "elevation_mask_deg: out of range"),
                           ({"time_tolerance_s": 0.0}, "time_tolerance_seconds: not positive"),
                           ({"step_seconds": float("nan")}, "coarse_step_seconds: not finite")]:
        with pytest.raises(vd.SolveError, match=f"^invalid pass input {text}$"):
            fleet.passes(tokyo, NOV01_2012, NOV01_2012 + HOUR_US, **settings)
    with pytest.raises(vd.SolveError, match="^invalid pass input time window: span between start_time and end_time "
                                            "exceeds the representable range$"):
        fleet.passes(tokyo, -2**63, 2**63 - 1)
    late = hourly(2, AUG01_2027)
    for call in (lambda: fleet.ground_tracks(late), lambda: fleet.look_angle_arcs(tokyo, late),
                 lambda: fleet.passes(tokyo, AUG01_2027, AUG01_2027 + HOUR_US)):
        with pytest.raises(vd.SolveError, match="UT1"):
            call()
    assert fleet.ground_tracks_detailed(late)[0]["error"]["kind"] == "frame_transform"
    assert fleet.passes_detailed(tokyo, AUG01_2027, AUG01_2027 + HOUR_US)[0]["error"] == {
        "kind": "ut1_outside_coverage", "fields": {"reason": "after_coverage"}}


@pytest.mark.parametrize("start, end, step, message", [
    (NOV01_2012, NOV01_2012, 0.0, "end_unix_us must be after start_unix_us"),
    (NOV01_2012, NOV01_2012 - 1, 30.0, "end_unix_us must be after start_unix_us"),
    (NOV01_2012, NOV01_2012 + 1, 0.0, "step_seconds must be positive"),
    (NOV01_2012, NOV01_2012 + 1, -5.0, "step_seconds must be positive"),
])
@pytest.mark.parametrize("method", ["passes", "passes_detailed"])
def test_pass_window_checks_come_first(vd, tokyo, sgp4_ver, start, end, step, message, method):
    for c in (vd.Constellation([]), vd.Constellation([vd.Tle(*sgp4_ver[0])])):
        with pytest.raises(ValueError, match=f"^{message}$"):
            getattr(c, method)(tokyo, start, end, step_seconds=step)


@pytest.mark.parametrize("call, error, match", [
    (lambda vd, c, s: c.propagate(hourly(4).astype(np.float64)), TypeError, "epochs_unix_us"),
    (lambda vd, c, s: c.ground_tracks(hourly(4)[::2]), ValueError, "not contiguous"),
    (lambda vd, c, s: c.look_angle_arcs((35, 139), hourly(4)), TypeError, "station"),
    (lambda vd, c, s: c.visible(s, 2**63), OverflowError, None),
    (lambda vd, c, s: c.visible(s, float(NOV01_2012)), TypeError, "epoch_unix_us"),
    (lambda vd, c, s: c.passes(s, NOV01_2012, NOV01_2012 + 1, step_seconds="30"), TypeError, "step_seconds"),
])
def test_constellation_argument_types(vd, fleet, tokyo, call, error, match):
    with pytest.raises(error, match=match):
        call(vd, fleet, tokyo)


# ---------------------------------------------------------------- look_angles_batch and visible_from_satellites


def test_look_angles_batch_of_gps(vd, gps, tokyo, fleet):
    epochs = NOV01_2012 + np.arange(0, 1440, 10, dtype=np.int64) * MINUTE_US
    parallel = vd.look_angles_batch(gps, tokyo, epochs)
    serial = vd.look_angles_batch(gps, tokyo, epochs, parallel=False)
    assert parallel.elevation_deg.shape == (32, 144)
    for name in ("azimuth_deg", "elevation_deg", "range_km"):
        assert np.array_equal(getattr(parallel, name), getattr(serial, name))
    at4 = 24  # 04:00
    assert parallel.azimuth_deg[0, at4] == pytest.approx(52.145908032, abs=1e-8)
    assert parallel.elevation_deg[0, at4] == pytest.approx(40.362851534, abs=1e-8)
    assert parallel.range_km[0, at4] == pytest.approx(22031.426174, abs=1e-6)
    arcs = fleet.look_angle_arcs(tokyo, epochs)
    assert np.array_equal(parallel.range_km[31], arcs[31].range_km)
    assert (len(parallel), parallel.satellite_count, parallel.epoch_count) == (32, 32, 144)
    assert repr(parallel) == "BatchLookAngles(satellite_count=32, epoch_count=144)"


def test_look_angles_batch_edges(vd, gps, sgp4_ver):
    bad = vd.GroundStation(math.nan, 0.0)
    empty = vd.look_angles_batch([], bad, hourly(5))
    assert (empty.azimuth_deg.shape, empty.epoch_count, len(empty)) == ((0, 5), 5, 0)
    assert vd.look_angles_batch(gps[:3], vd.GroundStation(1, 2), hourly(0)).range_km.shape == (3, 0)
    for parallel in (True, False):
        with pytest.raises(vd.SolveError, match=r"^satellite 0: invalid look-angle input "
                                                r"ground_station.latitude_deg: not finite$"):
            vd.look_angles_batch(gps[:2], bad, hourly(2), parallel=parallel)
        with pytest.raises(vd.SolveError, match=r"^satellite 1: SGP4 propagation failed: SGP4 error code 1$"):
            vd.look_angles_batch(sgp4_ver, vd.GroundStation(1, 2), minutes_after_28350(0, 1560), parallel=parallel)
    with pytest.raises(vd.TleParseError, match=r"^satellite 0: "):
        vd.look_angles_batch([(gps[0][1], gps[0][0])], bad, hourly(2))


def test_visible_from_satellites_uses_the_callers_ids(vd, gps, tokyo, fleet):
    t = NOV01_2012 + 6 * HOUR_US
    tles = [vd.Tle(*p) for p in gps]
    ids = [f"G{i:02d}" for i in range(32)]
    visible = vd.visible_from_satellites(tles, ids, tokyo, t)
    expected = fleet.visible(tokyo, t)
    assert [v.elevation_deg for v in visible] == [v.elevation_deg for v in expected]
    assert [v.catalog_number for v in visible] == [ids[fleet.catalog_numbers.index(v.catalog_number)]
                                                   for v in expected]
    assert vd.visible_from_satellites([], [], tokyo, t) == []
    high = vd.visible_from_satellites(tles, ids, tokyo, t, min_elevation_deg=30.0)
    assert all(v.elevation_deg >= 30.0 for v in high) and len(high) < len(visible)


def test_visible_from_satellites_keeps_each_operation_mode(vd, gps, tokyo):
    t = NOV01_2012 + 6 * HOUR_US
    improved = vd.Tle(*gps[1], "improved")
    [v] = vd.visible_from_satellites([improved], ["x"], tokyo, t, min_elevation_deg=-90.0)
    [w] = vd.Constellation([improved]).visible(tokyo, t, -90.0)
    assert np.array_equal(v.position_km, w.position_km)
    assert np.array_equal(v.position_km, improved.propagate(np.array([t], dtype=np.int64)).position_km[0])


@pytest.mark.parametrize("station, threshold, ids, epoch, message", [
    ((math.nan, 0.0), 95.0, ["a"], 2**62, "ground_station.latitude_deg: not finite"),
    ((10.0, 0.0), 95.0, ["a"], 2**62, "min_elevation_deg: out of range"),
    ((10.0, 0.0), float("nan"), ["a"], 2**62, "min_elevation_deg: not finite"),
    ((10.0, 0.0), 0.0, ["a"], 2**62, "ids: must have one id per satellite"),
    ((10.0, 0.0), 0.0, ["a", "b"], 2**62, "datetime: invalid UTC instant"),
])
def test_visible_from_satellites_checks_in_order(vd, gps, station, threshold, ids, epoch, message):
    tles = [vd.Tle(*gps[0]), vd.Tle(*gps[1])]
    with pytest.raises(vd.SolveError, match=f"^invalid pass input {message}$"):
        vd.visible_from_satellites(tles, ids, vd.GroundStation(*station), epoch, min_elevation_deg=threshold)


@pytest.mark.parametrize("args, match", [
    (("tle", ["a"]), "satellites"),
    ((None, "ab"), "ids"),
    ((None, [1]), "ids"),
])
def test_visible_from_satellites_argument_types(vd, gps, tokyo, args, match):
    satellites = [vd.Tle(*gps[0])] if args[0] is None else args[0]
    with pytest.raises(TypeError, match=match):
        vd.visible_from_satellites(satellites, args[1], tokyo, NOV01_2012)


# ---------------------------------------------------------------- the module surface


@pytest.mark.parametrize("name", ["BatchPropagation", "BatchLookAngles", "VisibleSatellite", "GroundTrack",
                                  "FleetPass", "OmmSatellite"])
def test_result_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


def test_signatures_and_slots(vd):
    assert vd.propagate_batch.__text_signature__ == (
        "(tles, epochs_unix_us, *, opsmode=..., parallel=True, policy=...)")
    assert vd.look_angles_batch.__text_signature__ == (
        "(tles, station, epochs_unix_us, *, opsmode=..., parallel=True, policy=...)")
    assert vd.visible_from_satellites.__text_signature__ == (
        "(satellites, ids, station, epoch_unix_us, *, min_elevation_deg=0.0)")
    assert vd.Constellation.passes.__text_signature__ == (
        "($self, station, start_unix_us, end_unix_us, *, elevation_mask_deg=0.0, step_seconds=30.0, "
        "time_tolerance_s=1.0e-3)")
    assert vd.Constellation.visible.__text_signature__ == "($self, station, epoch_unix_us, min_elevation_deg=0.0)"
    assert vd.OmmSatellite.__doc__ == "Propagation-ready satellite initialized from a CCSDS OMM."
    names = vd.__all__
    assert names[names.index("DecayLatch") + 1: names.index("Tle")] == ["OmmSatellite"]
    start = names.index("SatellitePass") + 1
    assert names[start:start + 7] == ["Ephemeris", "BatchPropagation", "BatchLookAngles", "VisibleSatellite",
                                      "GroundTrack", "FleetPass", "Constellation"]
    start = names.index("parse_tle_file") + 1
    assert names[start:start + 5] == ["fit_tle", "propagate_state", "propagate_batch", "look_angles_batch",
                                      "visible_from_satellites"]
