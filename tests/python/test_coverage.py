"""`coverage_look_angles` and `CoverageGrid`: a fleet of element sets by a
set of stations at one epoch, failed cells kept as data."""

import math

import numpy as np
import pytest

EPOCH = 1_351_641_600_000_000 + 4 * 3_600_000_000  # 2012-10-31T04:00Z
AUG01_2027 = 1_817_078_400_000_000


def tles(vd, fixtures_dir, file, catalog=""):
    lines = (fixtures_dir / "tle" / file).read_text().splitlines()
    return [vd.Tle(a[:69], b[:69]) for a, b in zip(lines, lines[1:])
            if a.startswith("1 " + catalog) and b.startswith("2 ")]


@pytest.fixture(scope="module")
def fleet(vd, fixtures_dir):
    return tles(vd, fixtures_dir, "tle_nav.txt")


@pytest.fixture(scope="module")
def stations(vd):
    return [vd.GroundStation(37.4269, -122.1733, 30.0), vd.GroundStation(math.nan, 0.0), vd.GroundStation(-33.9, 18.4)]


def test_grid_matches_single_look_angles(vd, fleet, stations):
    grid = vd.coverage_look_angles(fleet, stations, EPOCH)
    assert (grid.n_satellites, grid.n_stations) == (len(fleet), 3)
    assert repr(grid) == f"CoverageGrid(n_satellites={len(fleet)}, n_stations=3)"
    el = grid.elevation_deg()
    assert el.shape == (len(fleet), 3) and el.dtype == np.float64
    for j in (0, 2):
        for i in (0, 5, len(fleet) - 1):
            one = fleet[i].look_angles(stations[j], np.array([EPOCH], dtype=np.int64))
            assert (grid.azimuth_deg()[i, j], el[i, j], grid.range_km()[i, j]) == (
                one.azimuth_deg[0], one.elevation_deg[0], one.range_km[0])
    # The station at latitude 91: a NaN column, never visible, no maximum.
    assert np.isnan(el[:, 1]).all()
    assert grid.cell_error(0, 1) == {
        "kind": "invalid_input", "fields": {"field": "ground_station.latitude_deg", "reason": "not finite"}}
    counts = grid.access_counts(10.0)
    mask = grid.visible_mask(10.0)
    assert counts == [sum(row[j] for row in mask) for j in range(3)]
    assert counts[1] == 0 and counts[0] > 0
    maxima = grid.max_elevation()
    assert maxima[1] is None
    assert maxima[0] == np.nanmax(el[:, 0])
    # Exactly at the threshold counts as visible.
    assert grid.visible_mask(float(el[0, 0]))[0][0]
    assert grid.cell_error(0, 0) is None
    assert grid.cell_error(len(fleet), 0) is None and grid.cell_error(0, 3) is None
    assert grid.visible_mask(math.nan)[0] == [False] * 3


def test_failed_cells_report_their_cause(vd, fleet, fixtures_dir, stations):
    decayed = tles(vd, fixtures_dir, "SGP4-VER.TLE", "06251")
    grid = vd.coverage_look_angles(decayed + fleet[:1], stations[:1], EPOCH)
    assert np.isnan(grid.elevation_deg()[0]).all()
    assert grid.cell_error(0, 0) == {"kind": "propagate", "fields": {"cause": {"kind": "sgp4", "fields": {"code": 6}}}}
    late = vd.coverage_look_angles(fleet[:2], stations[:1], AUG01_2027)
    assert late.cell_error(1, 0) == {
        "kind": "frame_transform",
        "fields": {"cause": {"kind": "ut1_outside_coverage", "fields": {"reason": "after_coverage"}}}}


def test_empty_fleet_has_no_per_station_entries(vd, fleet, stations):
    grid = vd.coverage_look_angles([], stations, EPOCH)
    assert grid.elevation_deg().shape == (0, 3)
    assert grid.visible_mask(0.0) == []
    assert grid.access_counts(0.0) == []
    assert grid.max_elevation() == []
    no_stations = vd.coverage_look_angles(fleet[:2], [], EPOCH)
    assert no_stations.range_km().shape == (2, 0)
    assert no_stations.visible_mask(0.0) == [[], []]
    assert no_stations.access_counts(0.0) == [] and no_stations.max_elevation() == []


def test_argument_refusals(vd, fleet, stations):
    for args, name in [(([stations[0]], stations, EPOCH), "tles"), ((fleet, fleet, EPOCH), "stations"),
                       ((fleet, stations, "now"), "epoch_unix_us")]:
        with pytest.raises(TypeError, match=name):
            vd.coverage_look_angles(*args)
    grid = vd.coverage_look_angles(fleet[:1], stations[:1], EPOCH)
    for args, name in [((-1, 0), "satellite_index"), ((0, -1), "station_index")]:
        with pytest.raises(TypeError, match=name):
            grid.cell_error(*args)
    with pytest.raises(TypeError):
        vd.CoverageGrid()
    assert vd.coverage_look_angles.__text_signature__ == "(tles, stations, epoch_unix_us)"
