import datetime as dt
import math

import pytest

from spk_synthetic import Segment, build_kernel, constant_type2, type2_words

AU_KM = 149597870.7
GREENWICH = (51.4779, 0.0, 0.046)


def us(*fields):
    return int(dt.datetime(*fields, tzinfo=dt.timezone.utc).timestamp()) * 1_000_000


@pytest.fixture(scope="module")
def de430(vd, fixtures_dir):
    return vd.load_spk(fixtures_dir / "spk" / "de430-2015-03-02.bsp")


@pytest.fixture(scope="module")
def jup310(vd, fixtures_dir):
    return vd.load_spk(fixtures_dir / "spk" / "jup310-2015-03-02.bsp")


# Sun at the barycentre, Earth still at 1 AU on +x, Mars 2.5 AU from the
# Earth beyond the Sun and 0.05 AU north of the equator, drifting along +y
# at 0.01 AU a day: its ecliptic longitude meets the Sun's when
# cos(eps) y + sin(eps) z = 0, one light time later.
MARS_Z_AU = 0.05
MARS_SPEED_AU_PER_DAY = 0.01


@pytest.fixture(scope="module")
def drifting_mars(vd):
    speed_km_s = MARS_SPEED_AU_PER_DAY * AU_KM / 86400.0
    mars = type2_words([(0.0, 1e9, [[-1.5 * AU_KM, 0.0], [0.0, speed_km_s * 1e9], [MARS_Z_AU * AU_KM, 0.0]])],
                       init=-1e9, intlen=2e9)
    return vd.load_spk(build_kernel([
        Segment(10, 0, constant_type2([0.0, 0.0, 0.0])),
        Segment(3, 0, constant_type2([AU_KM, 0.0, 0.0])),
        Segment(399, 3, constant_type2([0.0, 0.0, 0.0])),
        Segment(4, 0, mars),
    ]))


def test_seasons_2024_analytic_and_enum_attributes(vd):
    events = vd.seasons(us(2024, 1, 1), us(2025, 1, 1), time_tolerance_seconds=0.001)
    expected = [us(2024, 3, 20, 3, 1, 57) + 700_000, us(2024, 6, 20, 20, 49, 16) + 400_000,
                us(2024, 9, 22, 12, 39, 27), us(2024, 12, 21, 9, 14, 26) + 800_000]
    assert [e.kind for e in events] == [vd.SeasonKind.MARCH_EQUINOX, vd.SeasonKind.JUNE_SOLSTICE,
                                        vd.SeasonKind.SEPTEMBER_EQUINOX, vd.SeasonKind.DECEMBER_SOLSTICE]
    for event, want in zip(events, expected):
        assert abs(event.time_unix_us - want) < 1_000_000
    june = events[1].kind
    assert june == vd.SeasonKind.JUNE_SOLSTICE and june is not vd.SeasonKind.JUNE_SOLSTICE
    assert repr(events[1]) == f"SeasonEvent(time_unix_us={events[1].time_unix_us}, kind=JUNE_SOLSTICE)"
    assert [e.time_unix_us for e in vd.seasons(us(2024, 1, 1), us(2025, 1, 1), spk=None)] == \
        [e.time_unix_us for e in vd.seasons(us(2024, 1, 1), us(2025, 1, 1))]


def test_moon_phases_with_the_de430_excerpt(vd, de430):
    events = vd.moon_phases(us(2015, 2, 27, 12), us(2015, 3, 6, 12), time_tolerance_seconds=1.0, spk=de430)
    assert len(events) == 1
    assert events[0].kind == vd.MoonPhaseKind.FULL
    assert abs(events[0].time_unix_us - us(2015, 3, 5, 18, 5, 24)) < 1_500_000


def test_planetary_conjunction_in_a_synthetic_kernel(vd, drifting_mars):
    eps = math.radians(23.4392911)
    y_au = -math.tan(eps) * MARS_Z_AU
    light_s = math.hypot(2.5, y_au, MARS_Z_AU) * AU_KM / 299792.458
    et0_us = 946727935816000  # 2000-01-01 11:58:55.816 UTC
    expected = et0_us + (y_au / MARS_SPEED_AU_PER_DAY * 86400.0 + light_s) * 1e6
    events = vd.planetary_events(drifting_mars, vd.Planet.MARS, vd.PlanetaryEventKind.CONJUNCTION,
                                 us(1999, 12, 25), us(2000, 1, 3), time_tolerance_seconds=1.0)
    assert len(events) == 1
    event = events[0]
    assert event.planet == vd.Planet.MARS and event.kind == vd.PlanetaryEventKind.CONJUNCTION
    assert min(event.elongation_deg, 360.0 - event.elongation_deg) < 1e-3
    assert abs(event.time_unix_us - expected) < 120e6
    assert vd.planetary_events(drifting_mars, vd.Planet.MARS, vd.PlanetaryEventKind.OPPOSITION,
                               us(1999, 12, 25), us(2000, 1, 3)) == []


@pytest.mark.parametrize("planet,kind,message", [
    ("VENUS", "OPPOSITION", "opposition is not defined for an inferior planet"),
    ("MERCURY", "OPPOSITION", "opposition is not defined for an inferior planet"),
    ("VENUS", "CONJUNCTION", "SPK failed: unknown SPK body 2"),
])
def test_planetary_event_failures(vd, jup310, planet, kind, message):
    with pytest.raises(ValueError) as info:
        vd.planetary_events(jup310, getattr(vd.Planet, planet), getattr(vd.PlanetaryEventKind, kind),
                            us(2015, 3, 1), us(2015, 3, 3))
    assert str(info.value) == message


def test_argument_conversion(vd, jup310):
    with pytest.raises(TypeError, match="planet"):
        vd.planetary_events(jup310, 2, vd.PlanetaryEventKind.CONJUNCTION, 0, 1)
    with pytest.raises(TypeError, match="spk"):
        vd.planetary_events(None, vd.Planet.MARS, vd.PlanetaryEventKind.CONJUNCTION, 0, 1)
    with pytest.raises(TypeError, match="step_seconds"):
        vd.seasons(0, 1, step_seconds=None)
    with pytest.raises(TypeError, match="start_unix_us"):
        vd.seasons(0.5, 1)
    with pytest.raises(OverflowError):
        vd.seasons(2**63, 1)


@pytest.mark.parametrize("call,message", [
    (lambda vd: vd.seasons(us(2024, 1, 1), us(2024, 1, 2), step_seconds=86400.5),
     "invalid almanac input step_seconds: exceeds maximum"),
    (lambda vd: vd.moon_phases(us(2024, 1, 1), us(2024, 1, 2), step_seconds=259200.5),
     "invalid almanac input step_seconds: exceeds maximum"),
    (lambda vd: vd.lunar_solar_eclipses(us(2024, 1, 1), us(2024, 1, 2), step_seconds=259200.5),
     "invalid almanac input step_seconds: exceeds maximum"),
    (lambda vd: vd.meridian_transits(vd.TransitBody.sun(), *GREENWICH, us(2024, 1, 1), us(2024, 1, 2),
                                     step_seconds=3600.5),
     "invalid almanac input step_seconds: exceeds maximum"),
    (lambda vd: vd.seasons(us(2024, 1, 2), us(2024, 1, 1)),
     "event finder failed: invalid event-finder input end_seconds: out of range"),
    (lambda vd: vd.seasons(us(2000, 1, 1), us(2024, 1, 1), step_seconds=1.0),
     "event finder failed: invalid event-finder input step_seconds: too many samples"),
    (lambda vd: vd.seasons(-2**63, 2**63 - 1),
     "event finder failed: invalid event-finder input time_window: start/end span overflows i64 microseconds"),
    (lambda vd: vd.seasons(2**62, 2**62 + 1), "invalid almanac input civil datetime: invalid civil date"),
    (lambda vd: vd.lunar_solar_eclipses(-2**63 + 21_600_000_001, 2**63 - 21_600_000_001),
     "event finder failed: invalid event-finder input time_window: start/end span overflows i64 microseconds"),
    (lambda vd: vd.lunar_solar_eclipses(-2**63 + 1, 0), "invalid almanac input civil datetime: invalid civil date"),
    (lambda vd: vd.meridian_transits(vd.TransitBody.planet(vd.Planet.MARS), *GREENWICH, 0, 1),
     "SPK ephemeris is required"),
    (lambda vd: vd.meridian_transits(vd.TransitBody.sun(), *GREENWICH, us(2030, 1, 1), us(2030, 1, 2)),
     "almanac search reads UT1 outside the table: instant follows the UT1 table coverage"),
])
def test_search_failures(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message


def test_steps_at_their_limits_are_accepted(vd):
    assert len(vd.seasons(us(2024, 1, 1), us(2025, 1, 1), step_seconds=86400.0)) == 4
    assert vd.moon_phases(us(2024, 1, 1), us(2024, 1, 2), step_seconds=259200.0) == []
    assert vd.lunar_solar_eclipses(us(2024, 1, 1), us(2024, 1, 2), step_seconds=259200.0) == []
    assert len(vd.meridian_transits(vd.TransitBody.sun(), *GREENWICH, us(2024, 6, 1), us(2024, 6, 2),
                                    step_seconds=3600.0)) == 2


def test_sun_transits_at_greenwich(vd):
    upper, lower = vd.meridian_transits(vd.TransitBody.sun(), *GREENWICH, us(2024, 6, 1), us(2024, 6, 2),
                                        time_tolerance_seconds=0.1)
    assert upper.kind == vd.CulminationKind.UPPER and lower.kind == vd.CulminationKind.LOWER
    assert abs(upper.time_unix_us - us(2024, 6, 1, 11, 57, 56)) < 1_500_000
    assert abs(lower.time_unix_us - us(2024, 6, 1, 23, 58, 1)) < 1_500_000
    assert upper.altitude_deg > lower.altitude_deg
    assert repr(upper).startswith(f"CulminationEvent(time_unix_us={upper.time_unix_us}, kind=UPPER, altitude_deg=")


def test_eclipses_2024(vd):
    events = vd.lunar_solar_eclipses(us(2024, 1, 1), us(2025, 1, 1), time_tolerance_seconds=1.0)
    expected = [
        (us(2024, 3, 25, 7, 17, 23), vd.EclipseKind.LUNAR_PENUMBRAL),
        (us(2024, 4, 8, 17, 57, 9), vd.EclipseKind.SOLAR_TOTAL),
        (us(2024, 9, 18, 3, 5, 33), vd.EclipseKind.LUNAR_PARTIAL),
        (us(2024, 10, 2, 18, 33, 31), vd.EclipseKind.SOLAR_ANNULAR),
    ]
    assert len(events) == 4
    for event, (time_us, kind) in zip(events, expected):
        assert event.kind == kind
        assert abs(event.time_maximum_unix_us - time_us) < 2_000_000
    assert events[0].magnitude == pytest.approx(0.946, abs=0.002) and events[0].gamma == 0.0
    assert events[1].gamma == pytest.approx(0.376, abs=0.002)
    assert events[2].moon_latitude_deg == pytest.approx(-1.006, abs=0.002)
    assert repr(events[2]) == (f"EclipseEvent(time_maximum_unix_us={events[2].time_maximum_unix_us}, "
                               f"kind=LUNAR_PARTIAL, magnitude={events[2].magnitude:.6f}, uncertain=false)")


def test_enumeration_classes(vd):
    assert vd.Planet.MARS == 2 and vd.Planet.MARS == vd.Planet.MARS and vd.Planet.MARS != vd.Planet.VENUS
    assert vd.Planet.MARS != "MARS"
    with pytest.raises(TypeError):
        vd.Planet.MARS < vd.Planet.VENUS
    with pytest.raises(TypeError):
        hash(vd.Planet.MARS)
    assert int(vd.SeasonKind.DECEMBER_SOLSTICE) == 3
    assert repr(vd.MoonPhaseKind.FULL) == "MoonPhaseKind.FULL"
    assert repr(vd.EclipseKind.SOLAR_HYBRID) == "EclipseKind.SOLAR_HYBRID"
    for cls in (vd.SeasonKind, vd.TransitBody, vd.EclipseEvent):
        with pytest.raises(TypeError, match="No constructor defined for " + cls.__name__):
            cls()
    with pytest.raises(TypeError, match="planet"):
        vd.TransitBody.planet(3)
