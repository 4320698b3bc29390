import datetime
import math

import pytest

ALPHA = [1.1176e-8, -7.4506e-9, -5.9605e-8, 1.1921e-7]
BETA = [1.1674e5, -2.2938e5, 0.0, 1.9661e5]
AI = (236.831641, -0.39362878, 0.00402826613)
L1 = 1575.42e6


@pytest.mark.parametrize(
    "name, signature",
    [
        ("klobuchar_native", "(alpha, beta, lat_deg, lon_deg, az_deg, el_deg, t_gps_s, frequency_hz)"),
        (
            "ionosphere_delay_nequick",
            "(ai0, ai1, ai2, lat_deg, lon_deg, azimuth_deg, elevation_deg, year, month, day, hour, minute, "
            "second, frequency_hz, height_m=0.0)",
        ),
        (
            "nequick_g_stec_tecu",
            "(ai0, ai1, ai2, month, utc_hours, station_lon_deg, station_lat_deg, station_height_m, "
            "satellite_lon_deg, satellite_lat_deg, satellite_height_m)",
        ),
    ],
)
def test_text_signatures(vd, name, signature):
    assert getattr(vd, name).__text_signature__ == signature


@pytest.mark.parametrize(
    "change, message",
    [
        ({"alpha": [math.nan, 0, 0, 0]}, "invalid Klobuchar input: alpha not finite"),
        ({"beta": [1e5, 0, math.inf, 0]}, "invalid Klobuchar input: beta[] not finite"),
        ({"lat_deg": 90.5}, "invalid Klobuchar input: lat_deg out of range"),
        ({"el_deg": -1.0}, "invalid Klobuchar input: el_deg out of range"),
        ({"t_gps_s": 86400.0}, "invalid Klobuchar input: t_gps_s out of range"),
        ({"frequency_hz": 0.0}, "invalid Klobuchar input: frequency_hz not positive"),
    ],
)
def test_klobuchar_native_refusals(vd, change, message):
    args = dict(alpha=ALPHA, beta=BETA, lat_deg=40.0, lon_deg=-100.0, az_deg=210.0, el_deg=20.0,
                t_gps_s=50700.0, frequency_hz=L1)
    args.update(change)
    with pytest.raises(ValueError) as info:
        vd.klobuchar_native(**args)
    assert str(info.value) == message
    assert not hasattr(info.value, "detail")


@pytest.mark.parametrize("bad", [[1e-8, 0.0, 0.0], [1e-8] * 5, "abcd"])
def test_klobuchar_coefficients_must_be_four_numbers(vd, bad):
    with pytest.raises(TypeError, match="alpha"):
        vd.klobuchar_native(bad, BETA, 40.0, -100.0, 210.0, 20.0, 50700.0, L1)


def test_klobuchar_against_cssrlib_on_a_grid(vd):
    np = pytest.importorskip("numpy")
    gnss = pytest.importorskip("cssrlib.gnss")
    pntpos = pytest.importorskip("cssrlib.pntpos")
    ion = np.array([ALPHA, BETA])
    worst = 0.0
    for lat in (-75.0, -30.0, 0.0, 35.0, 80.0):
        for lon in (-170.0, -45.0, 0.0, 120.0):
            for az in (0.0, 95.0, 250.0):
                for el in (5.0, 30.0, 90.0):
                    for tow in (0.0, 20000.0, 50400.0, 80000.0):
                        ours = vd.klobuchar_native(ALPHA, BETA, lat, lon, az, el, tow, L1)
                        t = gnss.gpst2time(2300, tow)
                        pos = [math.radians(lat), math.radians(lon), 0.0]
                        theirs = pntpos.ionKlobuchar(t, pos, math.radians(az), math.radians(el), ion)
                        worst = max(worst, abs(ours - theirs) / theirs)
    assert worst <= 1e-12


def test_ionosphere_delay_klobuchar_is_the_native_model_at_the_utc_second(vd):
    ours = vd.ionosphere_delay_klobuchar(ALPHA, BETA, 35.0, 139.0, 120.0, 40.0, 2024, 3, 10, 13, 20, 0.0, L1)
    native = vd.klobuchar_native(ALPHA, BETA, 35.0, 139.0, 120.0, 40.0, 48000.0, L1)
    assert ours == pytest.approx(native, rel=1e-12)
    # Receiver limits: +-90 and +-180 degrees pass, a hair beyond does not.
    assert vd.ionosphere_delay_klobuchar(ALPHA, BETA, 90.0, -180.0, 0.0, 40.0, 2024, 3, 10, 0, 0, 0.0, L1) > 0
    with pytest.raises(ValueError) as info:
        vd.ionosphere_delay_klobuchar(ALPHA, BETA, 90.0000001, 0.0, 0.0, 40.0, 2024, 3, 10, 0, 0, 0.0, L1)
    assert str(info.value) == "invalid frame value lat_rad: must be in [-pi/2, pi/2]"
    with pytest.raises(ValueError, match=r"^invalid ionosphere input: elevation_rad out of range$"):
        vd.ionosphere_delay_klobuchar(ALPHA, BETA, 10.0, 0.0, 0.0, 95.0, 2024, 3, 10, 0, 0, 0.0, L1)
    with pytest.raises(ValueError, match=r"^invalid ionosphere input: frequency_hz not positive$"):
        vd.ionosphere_delay_klobuchar(ALPHA, BETA, 10.0, 0.0, 0.0, 45.0, 2024, 3, 10, 0, 0, 0.0, -1.0)


def test_ionosphere_delay_nequick_epoch_first(vd):
    # A second far beyond the minute is refused as an epoch before the
    # receiver (whose latitude is also wrong) is looked at.
    with pytest.raises(ValueError, match=r"^civil datetime is not a valid civil time: 23:59:200$"):
        vd.ionosphere_delay_nequick(*AI, 100.0, 0.0, 0.0, 30.0, 2024, 1, 1, 23, 59, 200.0, L1)
    # Within a real leap second, a reading past the day's end is the time
    # model's refusal.
    with pytest.raises(ValueError) as info:
        vd.ionosphere_delay_nequick(*AI, 100.0, 0.0, 0.0, 30.0, 2016, 12, 31, 23, 59, 60.5, L1)
    assert str(info.value) == "invalid epoch: invalid time model fraction: must be within one residual day"
    assert info.value.detail["family"] == "TimeModelError"
    ours = vd.ionosphere_delay_nequick(*AI, 45.0, 10.0, 0.0, 30.0, 2024, 4, 9, 6, 0, 0.0, L1)
    native = vd.galileo_nequick_g_native(*AI, 45.0, 10.0, 30.0, 21600.0, 100.25, L1)
    assert ours == pytest.approx(native, rel=1e-12)


def test_galileo_native_refusals_and_values(vd):
    with pytest.raises(ValueError, match=r"^invalid NeQuick-G input: day_of_year out of range$"):
        vd.galileo_nequick_g_native(*AI, 45.0, 10.0, 30.0, 3600.0, 367.0, L1)
    with pytest.raises(ValueError, match=r"^invalid NeQuick-G input: ai1 not finite$"):
        vd.galileo_nequick_g_native(AI[0], math.nan, AI[2], 45.0, 10.0, 30.0, 3600.0, 10.0, L1)
    low = vd.galileo_nequick_g_native(*AI, 45.0, 10.0, 10.0, 3600.0, 10.0, L1)
    high = vd.galileo_nequick_g_native(*AI, 45.0, 10.0, 80.0, 3600.0, 10.0, L1)
    assert low > high > 0.0


def test_full_nequick_refusals(vd):
    ray = (12.0, 10.0, 45.0, 100.0, 20.0, 30.0, 20200000.0)
    with pytest.raises(ValueError, match=r"^invalid NeQuick-G input: month out of range$"):
        vd.nequick_g_stec_tecu(*AI, 0, *ray)
    with pytest.raises(OverflowError):
        vd.nequick_g_stec_tecu(*AI, 256, *ray)
    with pytest.raises(ValueError, match=r"^invalid NeQuick-G input: frequency_hz not positive$"):
        vd.nequick_g_delay_m(*AI, 13, *ray, 0.0)
    stec = vd.nequick_g_stec_tecu(*AI, 6, *ray)
    assert vd.nequick_g_delay_m(*AI, 6, *ray, L1) == 4.03e17 / (L1 * L1) * stec


def test_full_nequick_against_the_reference_implementation(vd):
    nequick = pytest.importorskip("nequick")
    model = nequick.NeQuick(*AI)
    rays = [
        (4, 0.0, 297.66, 82.49, 78.11, 8.23, 54.29, 20281546.18),
        (7, 6.5, 13.4, 52.5, 40.0, 60.0, 10.0, 20200000.0),
        (10, 14.0, -58.0, -34.6, 25.0, -90.0, -10.0, 23222000.0),
        (1, 22.0, 141.13, 39.14, 117.0, 165.14, -13.93, 20181976.5),
    ]
    for month, hours, lon1, lat1, h1, lon2, lat2, h2 in rays:
        epoch = datetime.datetime(2020, month, 1) + datetime.timedelta(hours=hours)
        theirs = model.compute_stec(epoch, lon1, lat1, h1, lon2, lat2, h2)
        ours = vd.nequick_g_stec_tecu(*AI, month, hours, lon1, lat1, h1, lon2, lat2, h2)
        assert ours == pytest.approx(theirs, abs=1e-3)
