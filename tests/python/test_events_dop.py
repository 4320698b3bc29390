"""GNSS dilution of precision: explicit geometry, SP3-derived epochs and series, result classes."""

import math

import numpy as np
import pytest

SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
T0 = 672908400.0  # 2021-04-28 19:00 GPST in J2000 seconds
SLAC_ORDER = ["G19", "G17", "G28", "G14", "G24", "G13", "G06", "G15", "G30", "G01", "G02", "G12"]

AZ = np.array([0.0, 90.0, 180.0, 270.0, 45.0, 200.0])
EL = np.array([30.0, 40.0, 50.0, 20.0, 85.0, 10.0])
LAT, LON = 0.6, -2.1


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture
def rx(vd):
    return vd.Wgs84Geodetic(LAT, LON, 10.0)


def enu_basis(lat, lon):
    sl, cl, so, co = math.sin(lat), math.cos(lat), math.sin(lon), math.cos(lon)
    east = np.array([-so, co, 0.0])
    north = np.array([-sl * co, -sl * so, cl])
    up = np.array([cl * co, cl * so, sl])
    return east, north, up


def los_rows():
    east, north, up = enu_basis(LAT, LON)
    a, e = np.radians(AZ), np.radians(EL)
    enu = np.stack([np.cos(e) * np.sin(a), np.cos(e) * np.cos(a), np.sin(e)], axis=1)
    return enu[:, :1] * east + enu[:, 1:2] * north + enu[:, 2:] * up


def reference_dop(los, weights):
    g = np.hstack([-los, np.ones((len(los), 1))])
    q = np.linalg.inv(g.T @ np.diag(weights) @ g)
    east, north, up = enu_basis(LAT, LON)
    r = np.stack([east, north, up])
    qenu = r @ q[:3, :3] @ r.T
    return [math.sqrt(np.trace(q)), math.sqrt(np.trace(q[:3, :3])), math.sqrt(qenu[0, 0] + qenu[1, 1]),
            math.sqrt(qenu[2, 2]), math.sqrt(q[3, 3])]


def scalars(d):
    return [d.gdop, d.pdop, d.hdop, d.vdop, d.tdop]


# ---------------------------------------------------------------- explicit geometry


def test_gnss_dop_matches_the_weighted_normal_equations(vd, rx):
    los = los_rows()
    w = np.array([1.0, 2.0, 0.5, 1.0, 3.0, 0.25])
    d = vd.gnss_dop(los, w, rx)
    np.testing.assert_allclose(scalars(d), reference_dop(los, w), rtol=1e-10)
    assert d.system_tdops == []
    assert vd.Dop.from_line_of_sight(los, rx, w) == d
    assert vd.Dop.from_line_of_sight(los, rx) == vd.gnss_dop(los, np.ones(6), rx)


def test_strided_rows_and_weights_are_read_in_place(vd, rx):
    los = los_rows()
    w = np.array([1.0, 2.0, 0.5, 1.0, 3.0, 0.25])
    wide = np.zeros((6, 6))
    wide[:, ::2] = los
    spread = np.zeros(12)
    spread[::2] = w
    assert vd.gnss_dop(wide[:, ::2], spread[::2], rx) == vd.gnss_dop(los, w, rx)


def test_from_az_el_equals_the_line_of_sight_form(vd, rx):
    d = vd.Dop.from_az_el(AZ, EL, rx)
    np.testing.assert_allclose(scalars(d), scalars(vd.Dop.from_line_of_sight(los_rows(), rx)), rtol=1e-9)


def test_conventions(vd, rx):
    los = los_rows()
    normal = vd.gnss_dop_with_convention(los, rx, vd.EnuConvention.GEODETIC_NORMAL)
    assert vd.gnss_dop_with_convention(los, rx, "geodetic_normal") == normal
    assert normal == vd.Dop.from_line_of_sight(los, rx)
    radial = vd.gnss_dop_with_convention(los, rx, "geocentric_radial", np.ones(6))
    for a, b in [(radial.gdop, normal.gdop), (radial.pdop, normal.pdop), (radial.tdop, normal.tdop)]:
        assert a == pytest.approx(b, rel=1e-12)
    assert radial.vdop != normal.vdop


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vd, rx: vd.gnss_dop(los_rows()[:3], np.ones(3), rx), ValueError,
         "at least four geometry rows are required"),
        (lambda vd, rx: vd.gnss_dop(np.zeros((0, 3)), np.ones(1), rx), ValueError, "line_of_sight array is empty"),
        (lambda vd, rx: vd.gnss_dop(np.ones((4, 2)), np.ones(4), rx), ValueError,
         r"line_of_sight must have shape \(n, 3\), got \(_, 2\)"),
        (lambda vd, rx: vd.gnss_dop(np.where(np.arange(18).reshape(6, 3) == 7, np.nan, los_rows()), np.ones(6), rx),
         ValueError, r"line_of_sight\[2\] must contain only finite values"),
        (lambda vd, rx: vd.gnss_dop(los_rows() * [[1.01]] * np.ones((6, 1)), np.ones(6), rx), ValueError,
         "invalid DOP input los: not unit length"),
        (lambda vd, rx: vd.gnss_dop(los_rows()[:5], np.ones(4), rx), ValueError,
         r"line_of_sight \(5\) and weights \(4\) must have the same length"),
        (lambda vd, rx: vd.Dop.from_line_of_sight(los_rows()[:5], rx, np.ones(4)), ValueError,
         r"geometry \(5\) and weights \(4\) must have the same length"),
        (lambda vd, rx: vd.gnss_dop(los_rows(), np.array([1.0, 1.0, 0.0, 1.0, 1.0, 1.0]), rx), ValueError,
         r"weights\[2\] must be finite and positive"),
        (lambda vd, rx: vd.Dop.from_line_of_sight(los_rows(), rx, np.array([])), ValueError,
         "weights array is empty"),
        (lambda vd, rx: vd.gnss_dop(los_rows(), None, rx), TypeError, "argument 'weights'"),
        (lambda vd, rx: vd.gnss_dop(los_rows(), np.ones(6), (0.6, -2.1)), TypeError, "argument 'receiver'"),
        (lambda vd, rx: vd.gnss_dop_with_convention(los_rows(), rx, "Geodetic_Normal"), ValueError,
         r'unknown ENU convention "Geodetic_Normal"; expected "geodetic_normal" or "geocentric_radial"'),
        (lambda vd, rx: vd.gnss_dop_with_convention(los_rows(), rx, 0), TypeError, "argument 'convention'"),
        (lambda vd, rx: vd.Dop.from_az_el(AZ, np.array([30.0, 40, 50, 90.5, 85, 10]), rx), ValueError,
         r"elevation_deg\[3\] must be finite and in \[-90, 90\]"),
        (lambda vd, rx: vd.Dop.from_az_el(np.array([0.0, np.nan, 1, 2, 3, 4]), EL, rx), ValueError,
         r"azimuth_deg\[1\] must be finite"),
        (lambda vd, rx: vd.Dop.from_az_el(np.repeat(AZ, 2)[::2], EL, rx), ValueError,
         "The given array is not contiguous"),
        (lambda vd, rx: vd.Dop.from_az_el(np.array([]), np.array([]), rx), ValueError, "azimuth_deg array is empty"),
        (lambda vd, rx: vd.Dop.from_az_el(AZ, EL[:5], rx), ValueError,
         r"azimuth_deg \(6\) and elevation_deg \(5\) must have the same length"),
        (lambda vd, rx: vd.gnss_dop(los_rows(), np.ones(6), vd.Wgs84Geodetic(0.6, 4.0)), ValueError,
         r"invalid frame value lon_rad: must be in \[-pi, pi\]"),
    ],
)
def test_explicit_geometry_refusals(vd, rx, call, exc, message):
    with pytest.raises(exc, match=message):
        call(vd, rx)


def test_row_length_within_tolerance_is_accepted(vd, rx):
    los = los_rows()
    los[0] *= 1.0005
    assert vd.gnss_dop(los, np.ones(6), rx).gdop > 0


def test_singular_geometry_raises_solve_error(vd, rx):
    los = np.tile(los_rows()[:1], (5, 1))
    with pytest.raises(vd.SolveError, match="singular or ill-conditioned geometry: no finite DOP"):
        vd.gnss_dop(los, np.ones(5), rx)


# ---------------------------------------------------------------- SP3 geometry


def test_dop_at_epoch_from_the_product(vd, sp3):
    at = vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"])
    assert at.satellites == SLAC_ORDER
    np.testing.assert_allclose(
        scalars(at.dop), [1.5094138147, 1.35588584997, 0.738878019893, 1.13687541528, 0.663252309361], rtol=1e-10
    )
    assert at.dop.system_tdops == []
    assert repr(at) == f"DopAtEpoch(n_satellites=12, gdop={at.dop.gdop!r}, pdop={at.dop.pdop!r})"
    visible = [v.satellite for v in vd.visible(sp3, SLAC, T0, 5.0, ["G"])]
    assert visible == SLAC_ORDER
    # Elevation weighting leans on the high satellites.
    weighted = vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"], weighting="elevation")
    assert weighted.satellites == SLAC_ORDER and weighted.dop.gdop != at.dop.gdop
    assert vd.gnss_dop_at_epoch(sp3, list(SLAC), T0, systems=["G"], weighting=vd.DopWeighting.UNIT).dop == at.dop


def test_system_names_and_explicit_satellites(vd, sp3):
    # The product holds GPS and GLONASS only, so GPS plus Galileo is GPS alone.
    gps_galileo = vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["gps", " e ", "GALILEO"])
    assert gps_galileo.satellites == SLAC_ORDER
    both = vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["glo", "G", "r"])
    assert {s[0] for s in both.satellites} == {"G", "R"}
    assert both.satellites == vd.gnss_dop_at_epoch(sp3, SLAC, T0).satellites
    twice = vd.gnss_dop_at_epoch(sp3, SLAC, T0, satellites=["G19", "G17", "G28", "G14", "G19"])
    assert twice.satellites == ["G19", "G17", "G28", "G14", "G19"]
    with pytest.raises(vd.SolveError, match="fewer satellites than parameters: geometry is rank-deficient"):
        vd.gnss_dop_at_epoch(sp3, SLAC, T0, satellites=["G33", "G34", "G35", "G36"])


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"systems": []}, ValueError, "systems must not be empty"),
        ({"systems": ["X"]}, ValueError, r'unknown GNSS system "X"; expected one of G, R, E, C, J, I, S'),
        ({"systems": "G"}, TypeError, "argument 'systems'"),
        ({"satellites": []}, ValueError, "satellites must not be empty"),
        ({"satellites": ["G1x"]}, ValueError, r'invalid satellite token "G1x": invalid GNSS satellite token'),
        ({"weighting": "Unit"}, ValueError, r'unknown DOP weighting "Unit"; expected "unit" or "elevation"'),
        ({"weighting": 1}, TypeError, "argument 'weighting'"),
        ({"elevation_mask_deg": None}, TypeError, "argument 'elevation_mask_deg'"),
        ({"elevation_mask_deg": float("nan")}, ValueError, "elevation_mask_deg must be finite"),
        ({"elevation_mask_deg": 95.0}, "SolveError", "invalid DOP input elevation_mask_deg: out of range"),
        ({"light_time": 1}, TypeError, "argument 'light_time'"),
    ],
)
@pytest.mark.parametrize("form", ["at_epoch", "series", "uniform"])
def test_sp3_option_refusals(vd, sp3, form, kwargs, exc, message):
    exc = vd.SolveError if exc == "SolveError" else exc
    calls = {
        "at_epoch": lambda: vd.gnss_dop_at_epoch(sp3, SLAC, T0, **kwargs),
        "series": lambda: vd.gnss_dop_series(sp3, SLAC, np.array([T0]), **kwargs),
        "uniform": lambda: vd.gnss_dop_series_uniform(sp3, SLAC, T0, T0 + 60, 30, **kwargs),
    }
    with pytest.raises(exc, match=message):
        calls[form]()


@pytest.mark.parametrize(
    "station, message",
    [
        ([1.0, 2.0], "station ECEF metre vector must have length 3"),
        ([1.0, float("inf"), 2.0], "station ECEF metre vector must contain only finite values"),
        ("abc", "station must be Wgs84Geodetic or an ECEF metre vector of length 3"),
        ([1.0, "x", 2.0], "station must be Wgs84Geodetic or an ECEF metre vector of length 3"),
        (np.array([1.0, 2.0]), r"station must be a length-3 numeric vector \(3,\)"),
        (np.array([1.0, np.nan, 2.0]), r"station\[1\] must be finite"),
    ],
)
def test_station_refusals(vd, sp3, station, message):
    with pytest.raises(ValueError, match=message):
        vd.gnss_dop_at_epoch(sp3, station, T0)


def test_geodetic_station(vd, sp3):
    lat_deg, lon_deg, alt_km = vd.ecef_to_geodetic(SLAC[None, :] / 1000.0)[0]
    station = vd.Wgs84Geodetic(math.radians(lat_deg), math.radians(lon_deg), alt_km * 1000.0)
    at = vd.gnss_dop_at_epoch(sp3, station, T0, systems=["G"])
    assert at.satellites == SLAC_ORDER
    np.testing.assert_allclose(scalars(at.dop), scalars(vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"]).dop),
                               rtol=1e-9)
    with pytest.raises(ValueError, match="invalid frame transform"):
        vd.gnss_dop_at_epoch(sp3, vd.Wgs84Geodetic(0.6, 4.0), T0)


def test_dop_series_over_a_grid(vd, sp3):
    grid = np.array([T0, T0 + 30.0, T0 + 1.0e7])  # the last epoch lies far outside the product
    series = vd.gnss_dop_series(sp3, SLAC, grid, systems=["G"])
    assert len(series) == series.epoch_count == 2 and repr(series) == "DopSeries(epoch_count=2)"
    assert series.step_index.tolist() == [0, 1] and series.step_index.dtype == np.int64
    assert series.j2000_seconds.tolist() == [T0, T0 + 30.0]
    at = vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"])
    assert [series.gdop[0], series.pdop[0], series.hdop[0], series.vdop[0], series.tdop[0]] == scalars(at.dop)
    assert series.satellites[0] == at.satellites and series.satellite_count.tolist()[0] == 12
    gdop = series.gdop
    gdop[0] = -1.0
    assert series.gdop[0] == at.dop.gdop


def test_empty_dop_series(vd, sp3):
    series = vd.gnss_dop_series(sp3, SLAC, np.array([T0 + 1.0e7]))
    assert len(series) == 0 and series.satellites == [] and repr(series) == "DopSeries(epoch_count=0)"
    for name, dtype in [("step_index", np.int64), ("gdop", np.float64), ("satellite_count", np.int64),
                        ("j2000_seconds", np.float64), ("tdop", np.float64)]:
        arr = getattr(series, name)
        assert arr.shape == (0,) and arr.dtype == dtype


@pytest.mark.parametrize(
    "grid, message",
    [
        (np.array([T0, np.inf]), r"j2000_seconds\[1\] must be finite"),
        (np.array([]), "j2000_seconds array is empty"),
        (np.array([T0, 0.0, T0])[::2], "The given array is not contiguous"),
    ],
)
def test_dop_series_grid_refusals(vd, sp3, grid, message):
    with pytest.raises(ValueError, match=message):
        vd.gnss_dop_series(sp3, SLAC, grid)


@pytest.mark.parametrize("end, indices", [(100.0, [0, 1, 2, 3, 4]), (90.0, [0, 1, 2, 3]), (-1.0, [])])
def test_uniform_series(vd, sp3, end, indices):
    points = vd.gnss_dop_series_uniform(sp3, SLAC, T0, T0 + end, 30, systems=["G"])
    assert [p.step_index for p in points] == indices
    if points:
        first = points[0]
        assert first.geometry.satellites == SLAC_ORDER
        assert first.geometry.dop == vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"]).dop
        assert repr(points[-1]) == f"DopSeriesPoint(step_index={indices[-1]}, n_satellites=12)"


@pytest.mark.parametrize(
    "args, exc, message",
    [
        ((T0, T0 + 100, 0), "SolveError", "invalid DOP input step_seconds: not positive"),
        ((0.0, 1.0e9, 1), "SolveError", "invalid DOP input step_seconds: too many samples"),
        ((T0, float("nan"), 30), ValueError, "start_j2000_s and end_j2000_s must be finite"),
        ((T0, T0 + 100, -1), OverflowError, None),
    ],
)
def test_uniform_series_refusals(vd, sp3, args, exc, message):
    exc = vd.SolveError if exc == "SolveError" else exc
    with pytest.raises(exc, match=message):
        vd.gnss_dop_series_uniform(sp3, SLAC, *args)


def test_result_classes_and_enumerations(vd):
    for cls in [vd.Dop, vd.DopAtEpoch, vd.DopSeries, vd.DopSeriesPoint, vd.DopWeighting, vd.EnuConvention]:
        assert cls.__module__ == "veldrian._veldrian"
        with pytest.raises(TypeError):
            cls()
    w, c = vd.DopWeighting, vd.EnuConvention
    assert w.UNIT != 1 and w.ELEVATION == 1 and w.ELEVATION == w.ELEVATION and w.UNIT != "unit"
    assert int(c.GEOCENTRIC_RADIAL) == 1 and c.GEODETIC_NORMAL.label == "geodetic_normal"
    assert repr(w.ELEVATION) == "DopWeighting.ELEVATION" and w.ELEVATION.label == "elevation"
    assert type(w).__dict__.get("label") is None and w.label.__doc__ == "Stable lowercase selector accepted as a string alias."


def test_events_names_are_added_in_their_order(vd):
    names = ["EclipseStatus", "EarthShadowModel", "Wgs84Geodetic", "DopWeighting", "EnuConvention", "Dop",
             "DopSeries", "DopAtEpoch", "DopSeriesPoint", "shadow_fraction", "shadow_fraction_with_model",
             "eclipse_status", "sun_angle", "moon_angle", "sun_elevation", "phase_angle", "earth_angular_radius",
             "gnss_dop", "gnss_dop_with_convention", "gnss_dop_series", "gnss_dop_at_epoch",
             "gnss_dop_series_uniform"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == list(range(positions[0], positions[0] + len(names)))
