import calendar
import math

import pytest

# 2024-07-15 06:30:00 UTC
EPOCH_US = calendar.timegm((2024, 7, 15, 6, 30, 0)) * 1_000_000


def test_registration_order_and_signatures(vd):
    names = [n for n in vd.__all__ if n.startswith("tropo_")]
    assert names == ["tropo_zenith_delay", "tropo_mapping_factors", "tropo_slant_delay"]
    assert vd.tropo_mapping_factors.__text_signature__ == "(elevation_rad, lat_rad, height_m, epoch_unix_us)"
    assert vd.tropo_zenith_delay.__doc__.splitlines()[0] == (
        "Zenith hydrostatic and wet tropospheric delays (positive metres)."
    )


def test_mapping_validity_and_slant_acceptance(vd):
    with pytest.raises(ValueError) as info:
        vd.tropo_mapping_factors(0.05, 0.7, 0.0, 0)
    assert str(info.value).endswith("elevation_rad below mapping validity")
    assert info.value.detail["family"] == "CoreError"
    assert info.value.detail["kind"] == "invalid_input"
    assert info.value.detail["message"] == "invalid input: elevation_rad below mapping validity"
    assert vd.tropo_slant_delay(0.05, 0.7, 0.0, 0.0, 1013.25, 288.15, 0.5, 0) > 10.0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.tropo_zenith_delay(0.0, 0.0, 1013.25, 288.15, 1.5),
         "invalid input: relative_humidity out of range"),
        (lambda vd: vd.tropo_zenith_delay(0.0, 0.0, -1.0, 288.15, 0.5), "invalid input: pressure_hpa not positive"),
        (lambda vd: vd.tropo_slant_delay(math.nan, 0.7, 0.0, 0.0, 1013.25, 288.15, 0.5, 0),
         "invalid input: elevation_rad not finite"),
        (lambda vd: vd.tropo_mapping_factors(0.5, 0.7, 10500.0, 0),
         "invalid input: receiver.height_m outside mapping validity"),
    ],
)
def test_core_refusals_carry_the_core_detail(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message
    assert info.value.detail["family"] == "CoreError"
    assert info.value.detail["message"] == message


def test_receiver_and_epoch_refusals(vd):
    with pytest.raises(ValueError) as info:
        vd.tropo_slant_delay(0.5, 1.6, 0.0, 0.0, 1013.25, 288.15, 0.5, 0)
    assert str(info.value) == "invalid frame value lat_rad: must be in [-pi/2, pi/2]"
    assert info.value.detail == {
        "family": "FrameValueError",
        "kind": "invalid_input",
        "message": "invalid frame value lat_rad: must be in [-pi/2, pi/2]",
        "field": "lat_rad",
        "reason": "must be in [-pi/2, pi/2]",
    }
    with pytest.raises(ValueError) as info:
        vd.tropo_zenith_delay(math.inf, 0.0, 1013.25, 288.15, 0.5)
    assert info.value.detail["field"] == "lat_rad"
    # A count of microseconds whose civil year lies beyond 9999.
    with pytest.raises(ValueError) as info:
        vd.tropo_mapping_factors(0.5, 0.7, 0.0, 2**62)
    assert info.value.detail["family"] == "TimeModelError"
    assert info.value.detail["kind"] == "invalid_input"
    assert info.value.detail["message"] == str(info.value)
    # The receiver is checked before the meteorology, the meteorology before the epoch.
    with pytest.raises(ValueError, match="lon_rad"):
        vd.tropo_slant_delay(0.5, 0.7, 4.0, 0.0, -1.0, 288.15, 0.5, 2**62)
    with pytest.raises(ValueError, match="pressure_hpa"):
        vd.tropo_slant_delay(0.5, 0.7, 0.0, 0.0, -1.0, 288.15, 0.5, 2**62)


def test_slant_zero_bands(vd):
    assert vd.tropo_slant_delay(-0.1, 0.7, 0.0, 0.0, 1013.25, 288.15, 0.5, EPOCH_US) == 0.0
    assert vd.tropo_slant_delay(0.5, 0.7, 0.0, 12000.0, 1013.25, 288.15, 0.5, EPOCH_US) == 0.0
    zenith = vd.tropo_slant_delay(math.pi / 2, 0.7, 0.0, 0.0, 1013.25, 288.15, 0.5, EPOCH_US)
    assert vd.tropo_slant_delay(2.0, 0.7, 0.0, 0.0, 1013.25, 288.15, 0.5, EPOCH_US) == zenith
    dry, wet = vd.tropo_zenith_delay(0.7, 0.0, 1013.25, 288.15, 0.5)
    assert zenith == dry + wet


def test_slant_is_zenith_times_mapping(vd):
    dry, wet = vd.tropo_zenith_delay(0.7, 250.0, 990.0, 280.0, 0.4)
    m_dry, m_wet = vd.tropo_mapping_factors(0.3, 0.7, 250.0, EPOCH_US)
    slant = vd.tropo_slant_delay(0.3, 0.7, 0.0, 250.0, 990.0, 280.0, 0.4, EPOCH_US)
    assert slant == dry * m_dry + wet * m_wet


def test_against_cssrlib_on_a_grid(vd):
    gnss = pytest.importorskip("cssrlib.gnss")
    worst = 0.0
    for when in ((2024, 1, 3, 0, 0, 0), (2024, 7, 15, 6, 30, 0), (2023, 10, 30, 21, 15, 30)):
        t = gnss.epoch2time(list(when))
        us = calendar.timegm(when) * 1_000_000
        for lat in (-80.0, -46.0, -10.0, 0.0, 22.5, 45.0, 61.0, 89.0):
            pos_lat = math.radians(lat)
            for height in (-50.0, 0.0, 1200.0, 4500.0):
                for el in (3.5, 10.0, 35.0, 89.0):
                    pos = [pos_lat, 0.0, height]
                    ours = vd.tropo_mapping_factors(math.radians(el), pos_lat, height, us)
                    theirs = gnss.tropmapfNiell(t, pos, math.radians(el))
                    for a, b in zip(ours, theirs):
                        worst = max(worst, abs(a - b) / b)
                pres, temp, _ = gnss.meteo(height, 0.7)
                dry, wet = vd.tropo_zenith_delay(pos_lat, height, pres, temp, 0.7)
                hs, wt, _ = gnss.tropmodelSaast(t, [pos_lat, 0.0, height], math.pi / 2, 0.7)
                worst = max(worst, abs(dry - hs) / hs, abs(wet - wt) / wt)
    assert worst <= 1e-12
