import math

import numpy as np
import pytest

# 2015-03-02T00:00Z and the hours after it, inside the DE430 excerpt.
EPOCH_US = 1425254400_000000
HOURS = np.array([EPOCH_US + h * 3_600_000_000 for h in (0, 6, 30, 100)], dtype=np.int64)
UNIX_J2000_NOON = 946728000.0  # 2000-01-01T12:00:00 on the Unix scale


def angle_deg(a, b):
    return math.degrees(math.acos(np.clip(np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b), -1.0, 1.0)))


@pytest.fixture(scope="module")
def de430(vd, fixtures_dir):
    return vd.load_spk(fixtures_dir / "spk" / "de430-2015-03-02.bsp")


def test_series_agrees_with_the_ephemeris_on_frame_free_quantities(vd, de430):
    # Distances and the Sun-Moon angle do not depend on the frame's axes, so
    # the mean-of-date series can be held against the J2000 kernel directly.
    eci = vd.sun_moon_eci(HOURS)
    for i, stamp in enumerate(HOURS):
        # TDB seconds past J2000 (12:00 TT): TT = UTC + 35 s + 32.184 s in 2015; TDB - TT is below 2 ms.
        et = int(stamp) / 1e6 - UNIX_J2000_NOON + 35.0 + 32.184
        sun = de430.state(10, 399, et).position_km * 1000.0
        moon = de430.state(301, 399, et).position_km * 1000.0
        # The short series holds the Sun's distance to 1e-4, the Moon's to
        # 2e-3 and their directions to a few arcminutes.
        assert np.linalg.norm(eci.sun[i]) == pytest.approx(np.linalg.norm(sun), rel=1e-4)
        assert np.linalg.norm(eci.moon[i]) == pytest.approx(np.linalg.norm(moon), rel=2e-3)
        assert angle_deg(eci.sun[i], eci.moon[i]) == pytest.approx(angle_deg(sun, moon), abs=0.2)


def test_earth_fixed_positions_are_a_rotation_of_the_inertial_ones(vd):
    eci = vd.sun_moon_eci(HOURS)
    ecef = vd.sun_moon_ecef(HOURS)
    for body in ("sun", "moon"):
        a, b = getattr(eci, body), getattr(ecef, body)
        assert np.linalg.norm(a, axis=1) == pytest.approx(np.linalg.norm(b, axis=1), rel=1e-12)
        # The pole moves by precession and nutation only: z changes little.
        assert np.abs(a[:, 2] - b[:, 2]).max() < 1e-4 * np.linalg.norm(a, axis=1).max()
    assert angle_deg(ecef.sun[0], ecef.moon[0]) == pytest.approx(angle_deg(eci.sun[0], eci.moon[0]), abs=1e-9)
    # Six hours of the Earth's rotation turn the Earth-fixed Sun by about 90 degrees of longitude.
    lon = np.degrees(np.arctan2(ecef.sun[:2, 1], ecef.sun[:2, 0]))
    assert (lon[0] - lon[1]) % 360.0 == pytest.approx(90.0, abs=0.5)


def test_batch_shape_and_representation(vd):
    result = vd.sun_moon_ecef(HOURS)
    assert len(result) == result.epoch_count == result.sun.shape[0] == result.moon.shape[0] == 4
    assert result.sun.shape == (4, 3) and result.sun.dtype == np.float64
    assert result.sun is not result.sun
    assert repr(result) == "SunMoon(frame='ecef', epoch_count=4)"
    assert repr(vd.sun_moon_eci(HOURS[:1])) == "SunMoon(frame='eci', epoch_count=1)"
    single = vd.sun_moon_eci(HOURS[2:3])
    assert single.sun.tolist() == [vd.sun_moon_eci(HOURS).sun[2].tolist()]


@pytest.mark.parametrize("epochs, message", [
    (np.array([], dtype=np.int64), "epochs array is empty"),
    (np.array([EPOCH_US, 0, EPOCH_US], dtype=np.int64)[::2], "The given array is not contiguous"),
    (np.array([EPOCH_US, 2 ** 62], dtype=np.int64), "epochs_unix_us[1]: "),
])
@pytest.mark.parametrize("function", ["sun_moon_eci", "sun_moon_ecef"])
def test_epoch_refusals(vd, function, epochs, message):
    with pytest.raises(ValueError) as info:
        getattr(vd, function)(epochs)
    assert str(info.value).startswith(message)


def test_earth_fixed_positions_need_the_ut1_table(vd):
    far = np.array([EPOCH_US, 4_102_444_800_000_000 * 2], dtype=np.int64)
    assert len(vd.sun_moon_eci(far)) == 2
    with pytest.raises(ValueError) as info:
        vd.sun_moon_ecef(far)
    assert str(info.value) == ("Sun/Moon frame transform failed: frame transform reads UT1, but the instant "
                               "follows the UT1 table coverage")


@pytest.mark.parametrize("epochs", [[EPOCH_US], np.array([1.0]), np.array([[EPOCH_US]], dtype=np.int64)])
def test_argument_refusals(vd, epochs):
    with pytest.raises(TypeError, match="epochs_unix_us"):
        vd.sun_moon_eci(epochs)


def test_surface(vd):
    positions = [vd.__all__.index(n) for n in ("SunMoon", "sun_moon_eci", "sun_moon_ecef")]
    assert positions == list(range(positions[0], positions[0] + 3))
    assert vd.sun_moon_eci.__text_signature__ == "(epochs_unix_us)"
    assert vd.sun_moon_ecef.__text_signature__ == "(epochs_unix_us)"
    with pytest.raises(TypeError, match="No constructor defined for SunMoon"):
        vd.SunMoon()
