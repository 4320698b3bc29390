import math

import numpy as np
import pytest

EPOCH_US = 1425254400_000000  # 2015-03-02T00:00Z
SITE = (52.0, 13.0, 0.1)


@pytest.fixture(scope="module")
def de430(vd, fixtures_dir):
    return vd.load_spk(fixtures_dir / "spk" / "de430-2015-03-02.bsp")


def test_moon_from_a_ground_site_matches_the_reference(vd, de430):
    # Reference values of an independent reduction of the same kernel
    # (UT1 from the same table).
    o = vd.observe_spk_body(*SITE, EPOCH_US, de430, 301)
    assert o.reduced is False
    assert o.astrometric.distance_km == pytest.approx(398926.8637, abs=1e-4)
    assert o.apparent.right_ascension_deg == pytest.approx(120.8678023, abs=2e-7)
    assert o.apparent.declination_deg == pytest.approx(14.7056106, abs=2e-7)
    assert o.horizontal.elevation_deg == pytest.approx(34.7453787, abs=2e-7)
    assert o.horizontal.azimuth_deg == pytest.approx(247.2957346, abs=2e-7)
    assert o.apparent.right_ascension_hours == o.apparent.right_ascension_deg / 15.0
    assert o.hour_angle_hours == o.hour_angle_deg / 15.0
    # The full chain reports the light-time distance as the range.
    assert o.horizontal.range_km == o.astrometric.distance_km == o.apparent.distance_km


def test_options_change_only_what_they_govern(vd, de430):
    target = vd.Target.spk(de430, 301)
    plain = vd.observe_body(*SITE, EPOCH_US, target, vd.ObserveOptions(deflection=False, aberration=False))
    assert repr(plain.apparent_icrs) == repr(plain.astrometric)
    default = vd.observe_body(*SITE, EPOCH_US, target)
    assert repr(default.apparent) == repr(vd.observe_spk_body(*SITE, EPOCH_US, de430, 301).apparent)
    # Aberration moves the Moon by about 20 arcseconds.
    shift = math.hypot(default.apparent_icrs.right_ascension_deg - plain.apparent_icrs.right_ascension_deg,
                       default.apparent_icrs.declination_deg - plain.apparent_icrs.declination_deg) * 3600
    assert 5.0 < shift < 40.0
    refracted = vd.observe_body(*SITE, EPOCH_US, target, vd.ObserveOptions(refraction=vd.Refraction(1010.0, 10.0)))
    assert 0.0 < (refracted.horizontal.elevation_deg - default.horizontal.elevation_deg) * 60 < 2.0
    assert refracted.horizontal.azimuth_deg == default.horizontal.azimuth_deg
    moved = vd.observe_body(*SITE, EPOCH_US, target, vd.ObserveOptions(polar_motion=vd.PolarMotion(1e-6, 1e-6)))
    # Polar motion moves the site by metres: the Moon's topocentric place
    # shifts by milliarcseconds, its azimuth measurably.
    assert 0.0 < abs(moved.apparent.right_ascension_deg - default.apparent.right_ascension_deg) < 1e-6
    assert 0.0 < abs(moved.horizontal.azimuth_deg - default.horizontal.azimuth_deg) < 1e-3


def test_sun_is_not_deflected_by_itself(vd, de430):
    target = vd.Target.spk(de430, 10)
    on = vd.observe_body(*SITE, EPOCH_US, target)
    off = vd.observe_body(*SITE, EPOCH_US, target, vd.ObserveOptions(deflection=False))
    assert repr(on.apparent) == repr(off.apparent)


def test_barycentric_state_target(vd, de430):
    # The Moon's barycentric position held still at the epoch: light time
    # then needs no iteration and the astrometric distance is geometric.
    et = (EPOCH_US / 1e6 - 946728000.0) + 35.0 + 32.184
    moon = de430.state_in_frame(301, 0, et, 1)
    still = vd.observe_body(*SITE, EPOCH_US, vd.Target.barycentric_state(de430, moon.position_km, [0.0, 0.0, 0.0]))
    moving = vd.observe_body(*SITE, EPOCH_US, vd.Target.barycentric_state(de430, list(moon.position_km),
                                                                         tuple(moon.velocity_km_s)))
    reference = vd.observe_spk_body(*SITE, EPOCH_US, de430, 301)
    geocentric = np.linalg.norm(moon.position_km - de430.state_in_frame(399, 0, et, 1).position_km)
    assert abs(still.astrometric.distance_km - geocentric) < 6400.0
    # Held still, the Moon is seen where it is at the epoch, not where it was
    # 1.3 s earlier: about 40 km apart along its barycentric path.
    assert 20.0 < abs(still.astrometric.distance_km - reference.astrometric.distance_km) < 60.0
    assert moving.apparent.right_ascension_deg == pytest.approx(reference.apparent.right_ascension_deg, abs=1e-5)
    assert moving.horizontal.elevation_deg == pytest.approx(reference.horizontal.elevation_deg, abs=1e-5)


@pytest.mark.parametrize("body", ["sun", "moon"])
def test_reduced_path_needs_no_kernel(vd, de430, body):
    o = vd.observe_body(*SITE, EPOCH_US, getattr(vd.Target, body)())
    assert o.reduced is True
    assert repr(o.astrometric) == repr(o.apparent_icrs)
    full = vd.observe_spk_body(*SITE, EPOCH_US, de430, 10 if body == "sun" else 301)
    # The short series agrees with the kernel to a few arcminutes; its range
    # is topocentric, not the geocentric distance.
    assert o.horizontal.elevation_deg == pytest.approx(full.horizontal.elevation_deg, abs=0.2)
    assert o.horizontal.azimuth_deg == pytest.approx(full.horizontal.azimuth_deg, abs=0.3)
    assert o.horizontal.range_km != o.apparent.distance_km
    assert -180.0 < o.hour_angle_deg <= 180.0
    assert 0.0 <= o.ecliptic.longitude_deg < 360.0


@pytest.mark.parametrize("call, message", [
    (lambda vd, k: vd.observe_spk_body(91.0, 0.0, 0.0, EPOCH_US, k, 301),
     "frame transform failed: invalid frame transform latitude_deg: must be in [-90, 90]"),
    (lambda vd, k: vd.observe_body(91.0, 0.0, 0.0, EPOCH_US, vd.Target.moon()),
     "frame transform failed: invalid frame transform latitude_deg: must be in [-90, 90]"),
    (lambda vd, k: vd.observe_spk_body(0.0, 0.0, 0.0, 4_102_444_800_000_000 * 2, k, 301),
     "frame transform failed: frame transform reads UT1, but the instant follows the UT1 table coverage"),
    (lambda vd, k: vd.observe_spk_body(0.0, 0.0, 0.0, 2 ** 62, k, 301),
     "frame transform failed: invalid frame transform civil datetime: invalid civil date"),
    (lambda vd, k: vd.observe_spk_body(*SITE, EPOCH_US, k, 12345),
     "SPK state failed: unknown SPK body 12345"),
    (lambda vd, k: vd.observe_spk_body(*SITE, EPOCH_US + 10 ** 14, k, 301),
     "SPK state failed: no SPK segment path from target 399 to center 0 covers ET 578526469.185"),
    (lambda vd, k: vd.observe_body(*SITE, EPOCH_US, vd.Target.moon(),
                                   vd.ObserveOptions(refraction=vd.Refraction(math.nan, 10.0))),
     "non-finite observation input or intermediate"),
    (lambda vd, k: vd.observe_body(*SITE, EPOCH_US, vd.Target.barycentric_state(k, [1e308, 1e308, 0.0],
                                                                                [0.0, 0.0, 0.0])),
     "non-finite observation input or intermediate"),
])
def test_observation_failures(vd, de430, call, message):
    with pytest.raises(ValueError) as info:
        call(vd, de430)
    assert type(info.value) is ValueError
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("args, message", [
    ((math.nan, 0.0), "invalid frame transform xp_rad: must be finite"),
    ((0.0, math.inf), "invalid frame transform yp_rad: must be finite"),
    ((math.nan, math.inf), "invalid frame transform xp_rad: must be finite"),
])
def test_polar_motion_must_be_finite(vd, args, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        vd.PolarMotion(*args)


@pytest.mark.parametrize("position, velocity, message", [
    ([1.0, 2.0], [0.0, 0.0, 0.0], r"^position_km must be a length-3 numeric vector \(3,\)$"),
    ([1.0, 2.0, 3.0], "abc", r"^velocity_km_s must be a length-3 numeric vector \(3,\)$"),
    ([1.0, math.nan, 3.0], [0.0, 0.0, 0.0], r"^position_km\[1\] must be finite$"),
    (np.array([1.0, 2.0, 3.0]), np.array([0.0, 0.0, math.inf]), r"^velocity_km_s\[2\] must be finite$"),
])
def test_barycentric_state_vectors(vd, de430, position, velocity, message):
    with pytest.raises(ValueError, match=message):
        vd.Target.barycentric_state(de430, position, velocity)


def test_value_classes(vd):
    options = vd.ObserveOptions()
    assert (options.polar_motion, options.refraction, options.deflection, options.aberration) == (None, None, True, True)
    assert repr(options) == "ObserveOptions(polar_motion=false, refraction=false, deflection=true, aberration=true)"
    full = vd.ObserveOptions(vd.PolarMotion(1.5e-7, -2e-6), vd.Refraction(1013.25, -5.0), False, True)
    assert repr(full) == "ObserveOptions(polar_motion=true, refraction=true, deflection=false, aberration=true)"
    assert repr(full.polar_motion) == "PolarMotion(xp_rad=1.500000e-7, yp_rad=-2.000000e-6)"
    assert repr(full.refraction) == "Refraction(pressure_mbar=1013.250, temperature_c=-5.000)"
    assert full.polar_motion.xp_rad == 1.5e-7 and full.refraction.temperature_c == -5.0


def test_result_classes(vd, de430):
    o = vd.observe_spk_body(*SITE, EPOCH_US, de430, 301)
    assert repr(o) == f"Observation(hour_angle_deg={o.hour_angle_deg:.6f}, reduced=false)"
    a = o.apparent
    assert repr(a) == (f"Equatorial(right_ascension_deg={a.right_ascension_deg:.6f}, "
                       f"declination_deg={a.declination_deg:.6f}, distance_km={a.distance_km:.3f})")
    h = o.horizontal
    assert repr(h) == (f"Horizontal(azimuth_deg={h.azimuth_deg:.6f}, elevation_deg={h.elevation_deg:.6f}, "
                       f"range_km={h.range_km:.3f})")
    e = o.ecliptic
    assert repr(e) == (f"Ecliptic(longitude_deg={e.longitude_deg:.6f}, latitude_deg={e.latitude_deg:.6f}, "
                       f"distance_km={e.distance_km:.3f})")
    first, second = o.apparent, o.apparent
    assert first is not second and first != second
    assert first.declination_deg == second.declination_deg


@pytest.mark.parametrize("call, error, name", [
    (lambda vd, k: vd.observe_body(*SITE, EPOCH_US, "moon"), TypeError, "target"),
    (lambda vd, k: vd.observe_body(*SITE, 1.5, vd.Target.moon()), TypeError, "epoch_unix_us"),
    (lambda vd, k: vd.observe_body(*SITE, EPOCH_US, vd.Target.moon(), options=3), TypeError, "options"),
    (lambda vd, k: vd.observe_spk_body(*SITE, EPOCH_US, k, 2 ** 40), OverflowError, None),
    (lambda vd, k: vd.observe_spk_body(*SITE, EPOCH_US, "kernel", 301), TypeError, "kernel"),
    (lambda vd, k: vd.Target.spk(k, "301"), TypeError, "naif_id"),
    (lambda vd, k: vd.ObserveOptions(polar_motion=3), TypeError, "polar_motion"),
    (lambda vd, k: vd.ObserveOptions(deflection=1), TypeError, "deflection"),
    (lambda vd, k: vd.Target(), TypeError, "No constructor defined for Target"),
    (lambda vd, k: vd.Observation(), TypeError, "No constructor defined for Observation"),
])
def test_argument_refusals(vd, de430, call, error, name):
    with pytest.raises(error) as info:
        call(vd, de430)
    if name:
        assert name in str(info.value)


def test_surface(vd):
    names = ["PolarMotion", "Refraction", "ObserveOptions", "Target", "Equatorial", "Horizontal", "Ecliptic",
             "Observation", "observe_body", "observe_spk_body"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == list(range(positions[0], positions[0] + len(names)))
    assert vd.observe_body.__text_signature__ == (
        "(latitude_deg, longitude_deg, altitude_km, epoch_unix_us, target, options=None)")
    assert vd.observe_spk_body.__text_signature__ == (
        "(latitude_deg, longitude_deg, altitude_km, epoch_unix_us, kernel, naif_id)")
    assert vd.PolarMotion.__text_signature__ == "(xp_rad, yp_rad)"
    assert vd.Refraction.__text_signature__ == "(pressure_mbar, temperature_c)"
    assert vd.ObserveOptions.__text_signature__ == "(polar_motion=None, refraction=None, deflection=True, aberration=True)"
    assert vd.Target.barycentric_state.__text_signature__ == "(kernel, position_km, velocity_km_s)"
    assert vd.Equatorial.__doc__ == "Equatorial coordinates for an observed body."


def test_target_keeps_its_kernel_alive(vd, fixtures_dir):
    target = vd.Target.spk(vd.load_spk(fixtures_dir / "spk" / "de430-2015-03-02.bsp"), 301)
    import gc

    gc.collect()
    assert vd.observe_body(*SITE, EPOCH_US, target).horizontal.elevation_deg == pytest.approx(34.745, abs=1e-3)
