"""Almanac and sky searches, look angles and observation geometry against
their goals, with skyfield (DE430 excerpt) and PyEphem in the same run:

- ``moon_phases`` over 2015-02-27 12:00 to 03-06 12:00 with the kernel
  (goal <= 3 ms); skyfield ``almanac.moon_phases`` over the same week;
- ``find_moon_elevation_crossings`` (goal <= 4 ms) and ``find_moon_transits``
  (goal <= 5 ms) over 2015-03-02 from 52 N 13 E; skyfield ``risings_and_settings``
  and ``meridian_transits`` of the Moon over the same day;
- ``seasons`` over 2024 (goal <= 15 ms), ``lunar_solar_eclipses`` over 2024
  (goal <= 100 ms), ``moon_az_el`` and ``moon_illumination`` (goal <= 25 us),
  the observation functions (goal <= 1 us);
- PyEphem's own models (no fixed sampling): the 2024 equinoxes and solstices,
  one Moon rise and set, the Moon's alt/az.

Best of several runs each. The fixture is looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""

import datetime as dt

from timing import FIXTURES_DIR, best_of

KERNEL = FIXTURES_DIR / "spk" / "de430-2015-03-02.bsp"
SITE = (52.0, 13.0, 0.1)


def us(*fields):
    return int(dt.datetime(*fields, tzinfo=dt.timezone.utc).timestamp()) * 1_000_000


def report(label, seconds, goal=None, unit="ms"):
    scale = 1e3 if unit == "ms" else 1e6
    goal_text = f" (goal <= {goal} {unit})" if goal is not None else ""
    print(f"almanac: {label} {seconds * scale:.3f} {unit}{goal_text}")


def ours():
    import numpy as np
    from veldrian import _veldrian as vd

    kernel = vd.load_spk(KERNEL)
    day = (us(2015, 3, 2), us(2015, 3, 3))
    report("moon_phases week with kernel", best_of(
        lambda: vd.moon_phases(us(2015, 2, 27, 12), us(2015, 3, 6, 12), spk=kernel), 10), 3)
    report("find_moon_elevation_crossings one day", best_of(
        lambda: vd.find_moon_elevation_crossings(*SITE, *day), 10), 4)
    report("find_moon_transits one day", best_of(lambda: vd.find_moon_transits(*SITE, *day), 10), 5)
    report("seasons 2024", best_of(lambda: vd.seasons(us(2024, 1, 1), us(2025, 1, 1)), 5), 15)
    report("lunar_solar_eclipses 2024", best_of(
        lambda: vd.lunar_solar_eclipses(us(2024, 1, 1), us(2025, 1, 1)), 3), 100)
    calls = 2000
    epochs = [day[0] + i * 60_000_000 for i in range(calls)]

    def az_el():
        for epoch in epochs:
            vd.moon_az_el(*SITE, epoch)

    def illumination():
        for epoch in epochs:
            vd.moon_illumination(*SITE, epoch)

    report("moon_az_el per call", best_of(az_el, 5) / calls, 25, "us")
    report("moon_illumination per call", best_of(illumination, 5) / calls, 25, "us")
    sun = np.array([1.0, 0.5, 0.2])
    point = vd.SurfacePoint(23.4, 10.0)
    for label, call in [
        ("sub_solar_point", lambda: vd.sub_solar_point(sun)),
        ("sub_observer_point", lambda: vd.sub_observer_point(sun, 10.0, 60.0, 30.0)),
        ("parallactic_angle_deg", lambda: vd.parallactic_angle_deg(45.0, 30.0, 10.0)),
        ("terminator_latitude_deg", lambda: vd.terminator_latitude_deg(point, 45.0)),
        ("satellite_visual_magnitude", lambda: vd.satellite_visual_magnitude(1500.0, 60.0, 4.0)),
    ]:
        def loop(call=call):
            for _ in range(calls):
                call()
        report(f"{label} per call", best_of(loop, 5) / calls, 1, "us")


def skyfield_rows():
    try:
        from skyfield import almanac
        from skyfield.api import load, wgs84
    except ImportError:
        print("almanac: skyfield not installed, its rows skipped")
        return
    eph = load(str(KERNEL))
    ts = load.timescale(builtin=True)
    week = (ts.utc(2015, 2, 27, 12), ts.utc(2015, 3, 6, 12))
    report("skyfield moon_phases week", best_of(lambda: almanac.find_discrete(*week, almanac.moon_phases(eph)), 5))
    topos = wgs84.latlon(*SITE[:2], elevation_m=SITE[2] * 1000.0)
    day = (ts.utc(2015, 3, 2), ts.utc(2015, 3, 3))
    report("skyfield Moon rise and set one day", best_of(
        lambda: almanac.find_discrete(*day, almanac.risings_and_settings(eph, eph["moon"], topos)), 5))
    report("skyfield Moon transits one day", best_of(
        lambda: almanac.find_discrete(*day, almanac.meridian_transits(eph, eph["moon"], topos)), 5))


def ephem_rows():
    try:
        import ephem
    except ImportError:
        print("almanac: ephem not installed, its rows skipped")
        return

    def seasons():
        d = ephem.Date("2024/1/1")
        for f in (ephem.next_vernal_equinox, ephem.next_summer_solstice, ephem.next_autumnal_equinox,
                  ephem.next_winter_solstice):
            f(d)

    def rise_set():
        o = ephem.Observer()
        o.lat, o.lon, o.elevation = "52", "13", 100.0
        o.date = "2015/3/2"
        m = ephem.Moon()
        o.next_rising(m)
        o.next_setting(m)

    o = ephem.Observer()
    o.lat, o.lon, o.elevation = "52", "13", 100.0
    o.date = "2015/3/2"
    moon = ephem.Moon()
    calls = 2000

    base = ephem.Date("2015/3/2")

    def alt_az():
        for i in range(calls):
            o.date = base + i / 1440.0
            moon.compute(o)
            moon.alt, moon.az  # computed on first access

    report("ephem seasons 2024", best_of(seasons, 10))
    report("ephem one Moon rise and set", best_of(rise_set, 10))
    report("ephem Moon alt/az per call", best_of(alt_az, 5) / calls, unit="us")


def main():
    ours()
    skyfield_rows()
    ephem_rows()


if __name__ == "__main__":
    main()
