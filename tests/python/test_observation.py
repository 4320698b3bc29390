import math

import numpy as np
import pytest


@pytest.mark.parametrize("sun,lat,lon", [
    ((1.0, 0.0, 0.0), 0.0, 0.0),
    ((0.0, 0.0, 1.0), 90.0, 0.0),
    ((-1.0, 0.0, 0.0), 0.0, 180.0),
    ((1.0, 1.0, math.sqrt(2.0)), 45.0, 45.0),
])
def test_sub_solar_point(vd, sun, lat, lon):
    p = vd.sub_solar_point(np.array(sun))
    assert (p.latitude_deg, p.longitude_deg) == pytest.approx((lat, lon), abs=1e-12)


@pytest.mark.parametrize("sun,error,message", [
    (np.zeros(3), ValueError, "invalid observation input sun_ecef: zero vector"),
    (np.zeros(2), ValueError, "sun_ecef must be a length-3 numeric vector (3,)"),
    (np.array([1.0, math.nan, 0.0]), ValueError, "sun_ecef[1] must be finite"),
    ([1.0, 0.0, 0.0], TypeError, None),
])
def test_sub_solar_point_refusals(vd, sun, error, message):
    with pytest.raises(error) as info:
        vd.sub_solar_point(sun)
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("observer,w,lat,lon", [
    ((1.0, 0.0, 0.0), 0.0, 0.0, -90.0),
    ((0.0, 1.0, 0.0), 0.0, 0.0, 0.0),
    ((0.0, 1.0, 0.0), 30.0, 0.0, -30.0),
    ((0.0, 0.0, 1.0), 0.0, 90.0, None),
])
def test_sub_observer_point(vd, observer, w, lat, lon):
    p = vd.sub_observer_point(np.array(observer), 0.0, 90.0, w)
    assert p.latitude_deg == pytest.approx(lat, abs=1e-9)
    if lon is not None:
        assert p.longitude_deg == pytest.approx(lon, abs=1e-9)


def test_sub_observer_point_refusals(vd):
    with pytest.raises(ValueError, match="^invalid observation input observer_from_body: zero vector$"):
        vd.sub_observer_point(np.zeros(3), 0.0, 90.0, 0.0)
    with pytest.raises(ValueError, match="^invalid observation input pole_dec_deg: not finite$"):
        vd.sub_observer_point(np.ones(3), 0.0, math.inf, 0.0)
    # The angles are converted before the array's length is checked.
    with pytest.raises(TypeError, match="pole_ra_deg"):
        vd.sub_observer_point(np.ones(2), "x", 0.0, 0.0)


@pytest.mark.parametrize("lat,h,dec,expected", [
    (45.0, 90.0, 0.0, 45.0), (45.0, -90.0, 0.0, -45.0), (45.0, 0.0, 0.0, 0.0), (30.0, 0.0, 60.0, 180.0),
])
def test_parallactic_angle(vd, lat, h, dec, expected):
    assert vd.parallactic_angle_deg(lat, h, dec) == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("sub_solar,lon,expected", [
    ((23.44, 0.0), 0.0, -66.56), ((23.44, 0.0), 180.0, 66.56), ((23.44, 0.0), 90.0, 0.0), ((-23.44, 0.0), 0.0, 66.56),
    ((0.0, 0.0), 0.0, -90.0),
])
def test_terminator_latitude(vd, sub_solar, lon, expected):
    assert vd.terminator_latitude_deg(vd.SurfacePoint(*sub_solar), lon) == pytest.approx(expected, abs=1e-9)


def test_terminator_refusals(vd):
    with pytest.raises(ValueError, match="^invalid observation input sub_solar.longitude_deg: not finite$"):
        vd.terminator_latitude_deg(vd.SurfacePoint(0.0, math.nan), 0.0)
    with pytest.raises(TypeError, match="sub_solar"):
        vd.terminator_latitude_deg((0.0, 0.0), 0.0)


@pytest.mark.parametrize("args,offset", [
    ((1000.0, 0.0), 0.0), ((1000.0, 90.0), 1.2428746817353344), ((2000.0, 0.0), 1.505149978319906),
    ((1000.0, -5.0), 0.0),
])
def test_visual_magnitude(vd, args, offset):
    assert vd.satellite_visual_magnitude(*args, 4.0) == pytest.approx(4.0 + offset, abs=1e-12)


def test_visual_magnitude_edges(vd):
    assert vd.satellite_visual_magnitude(1000.0, 200.0, 4.0) == vd.satellite_visual_magnitude(1000.0, 180.0, 4.0)
    assert vd.satellite_visual_magnitude(1000.0, 180.0, 4.0) - 4.0 == pytest.approx(41.02, abs=0.01)
    for args, message in [((0.0, 0.0, 4.0), "range_km: not positive"),
                          ((1000.0, 0.0, 4.0, -1.0), "reference_range_km: not positive"),
                          ((1000.0, math.nan, math.nan), "standard_magnitude: not finite")]:
        with pytest.raises(ValueError) as info:
            vd.satellite_visual_magnitude(*args)
        assert str(info.value) == "invalid observation input " + message


def test_surface_point(vd):
    assert repr(vd.SurfacePoint(1.5, -2.25)) == "SurfacePoint(latitude_deg=1.500000, longitude_deg=-2.250000)"
    assert math.isnan(vd.SurfacePoint(latitude_deg=math.nan, longitude_deg=0.0).latitude_deg)
