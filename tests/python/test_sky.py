import datetime as dt

import pytest

SITE = (52.0, 13.0, 0.1)


def us(*fields):
    return int(dt.datetime(*fields, tzinfo=dt.timezone.utc).timestamp()) * 1_000_000


def test_moon_look_angles_and_illumination(vd):
    moon = vd.moon_az_el(*SITE, us(2015, 3, 2))
    assert moon.azimuth_deg == pytest.approx(247.415, abs=1e-3)
    assert moon.elevation_deg == pytest.approx(34.690, abs=1e-3)
    assert moon.range_km == pytest.approx(399120.6, abs=0.1)
    assert repr(moon) == (f"BodyAzEl(azimuth_deg={moon.azimuth_deg:.3f}, elevation_deg={moon.elevation_deg:.3f}, "
                          f"range_km={moon.range_km:.3f})")
    assert vd.moon_elevation_deg(*SITE, us(2015, 3, 2)) == moon.elevation_deg
    lit = vd.moon_illumination(*SITE, us(2015, 3, 2))
    assert lit.phase_angle_deg == pytest.approx(41.49, abs=0.005)
    assert lit.illuminated_fraction == pytest.approx(0.8745, abs=5e-5)
    assert repr(lit) == (f"MoonIllumination(illuminated_fraction={lit.illuminated_fraction:.4f}, "
                         f"phase_angle_deg={lit.phase_angle_deg:.3f})")
    sun = vd.sun_az_el(*SITE, us(2015, 3, 2, 12))
    assert 1.47e8 < sun.range_km < 1.53e8


@pytest.mark.parametrize("name", ["sun_az_el", "moon_az_el", "moon_illumination", "moon_elevation_deg"])
@pytest.mark.parametrize("site,epoch,message", [
    ((95.0, 0.0, 0.0), us(2015, 3, 2),
     "topocentric reduction failed: invalid frame transform latitude_deg: must be in [-90, 90]"),
    (SITE, us(2030, 1, 1),
     "topocentric reduction failed: frame transform reads UT1, but the instant follows the UT1 table coverage"),
    (SITE, 2**62, "topocentric reduction failed: invalid frame transform civil datetime: invalid civil date"),
])
def test_look_angle_failures(vd, name, site, epoch, message):
    with pytest.raises(ValueError) as info:
        getattr(vd, name)(*site, epoch)
    assert str(info.value) == message


def test_moonrise_moonset_and_transits(vd):
    setting, rising = vd.find_moon_elevation_crossings(*SITE, us(2015, 3, 2), us(2015, 3, 3))
    assert (setting.kind, rising.kind) == ("setting", "rising")
    assert abs(setting.time_unix_us - us(2015, 3, 2, 4, 1, 58)) < 1_500_000
    assert abs(rising.time_unix_us - us(2015, 3, 2, 13, 46, 34)) < 1_500_000
    assert rising.elevation_deg == pytest.approx(-0.833, abs=0.01)
    assert repr(rising) == (f'MoonElevationCrossing(time_unix_us={rising.time_unix_us}, kind="rising", '
                            f'elevation_deg={rising.elevation_deg:.3f})')
    lower, upper = vd.find_moon_transits(*SITE, us(2015, 3, 2), us(2015, 3, 3))
    assert (lower.kind, upper.kind) == ("lower", "upper")
    assert abs(lower.time_unix_us - us(2015, 3, 2, 8, 51, 29)) < 2_000_000
    assert abs(upper.time_unix_us - us(2015, 3, 2, 21, 14, 16)) < 2_000_000
    assert lower.elevation_deg == pytest.approx(-24.32, abs=0.01)
    assert upper.elevation_deg == pytest.approx(50.65, abs=0.01)


def test_search_edges_and_failures(vd):
    start, end = us(2015, 3, 2), us(2015, 3, 3)
    assert vd.find_moon_elevation_crossings(*SITE, end, start) == []
    assert vd.find_moon_transits(95.0, 0.0, 0.0, end, start) == []
    with pytest.raises(ValueError, match="^invalid event-finder input latitude_deg: must be in \\[-90, 90\\]$"):
        vd.find_moon_elevation_crossings(95.0, 0.0, 0.0, end, start)
    with pytest.raises(ValueError, match="^invalid event-finder input step_seconds: exceeds maximum$"):
        vd.find_moon_transits(*SITE, start, end, step_seconds=4000)
    with pytest.raises(ValueError, match="^invalid event-finder input elevation_threshold_deg: not finite$"):
        vd.find_moon_elevation_crossings(*SITE, start, end, elevation_threshold_deg=float("nan"))
    for search in (vd.find_moon_elevation_crossings, vd.find_moon_transits):
        with pytest.raises(vd.Ut1OutsideCoverageError) as info:
            search(*SITE, us(2030, 1, 1), us(2030, 1, 2))
        assert str(info.value) == "event search: UT1 outside coverage: instant follows the UT1 table coverage"
        assert info.value.reason == "after_coverage"
    with pytest.raises(TypeError, match="No constructor defined for MoonTransit"):
        vd.MoonTransit()
