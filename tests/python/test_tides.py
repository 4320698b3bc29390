import math

import numpy as np
import pytest

STATION = np.array([4075578.385, 931852.890, 4801570.154])
SUN = np.array([137859926952.015, 54228127881.4350, 23509422341.6960])
MOON = np.array([-179996231.920342, -312468450.131567, -169288918.592160])
# The reference routine's published result for 2009-04-13 0h.
IERS_2009 = [0.7700420357108125891e-01, 0.6304056321824967613e-01, 0.5516568152597246810e-01]


def test_solid_earth_tide_tables(vd):
    conv = vd.solid_earth_tide(STATION, 2009, 4, 13, 0.0, SUN, MOON)
    routine = vd.station_tide_displacement(
        STATION, 2009, 4, 13, 0.0, SUN, MOON, constants=vd.StationTideConstants.IERS_ROUTINE
    )
    assert isinstance(conv, np.ndarray) and conv.dtype == np.float64 and conv.shape == (3,)
    np.testing.assert_allclose(routine, IERS_2009, rtol=0, atol=1e-12)
    np.testing.assert_allclose(conv, IERS_2009, rtol=0, atol=2e-4)
    assert not np.array_equal(conv, routine)
    default = vd.station_tide_displacement(STATION, 2009, 4, 13, 0.0, SUN, MOON)
    np.testing.assert_array_equal(default, conv)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"station_ecef_m": np.zeros(4)}, "station_ecef_m must be a length-3 numeric vector (3,)"),
        ({"sun_ecef_m": np.array([np.nan, 1.0, 1.0])}, "sun_ecef_m[0] must be finite"),
        ({"moon_ecef_m": np.array([1.0, np.inf, 1.0])}, "moon_ecef_m[1] must be finite"),
    ],
)
def test_solid_earth_tide_vector_refusals(vd, kwargs, message):
    args = {"station_ecef_m": STATION, "year": 2009, "month": 4, "day": 13, "fhr": 0.0,
            "sun_ecef_m": SUN, "moon_ecef_m": MOON}
    args.update(kwargs)
    with pytest.raises(ValueError) as info:
        vd.solid_earth_tide(**args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "station, month, day, fhr, field, reason, text",
    [
        ([0.0, 0.0, 0.0], 1, 1, 0.0, "station radius", "NotPositive", "not positive"),
        ([0.0, 0.0, 6.35e6], 1, 1, 0.0, "station horizontal radius", "NotPositive", "not positive"),
        (STATION, 1, 1, 24.0, "fractional hour", "OutOfRange", "out of range"),
        (STATION, 2, 30, 0.0, "civil datetime", "InvalidCivilDate", "invalid civil date"),
    ],
)
def test_solid_earth_tide_core_refusals(vd, station, month, day, fhr, field, reason, text):
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.solid_earth_tide(np.asarray(station, dtype=float), 2009, month, day, fhr, SUN, MOON)
    err = info.value
    assert isinstance(err, ValueError)
    assert err.kind == "invalid_input"
    assert err.details == {"field": field, "reason": reason}
    assert list(err.details) == ["field", "reason"]
    assert str(err) == f"invalid solid-earth tide input {field}: {text}"


def test_solid_earth_tide_argument_types(vd):
    with pytest.raises(TypeError, match="station_ecef_m"):
        vd.solid_earth_tide([1.0, 2.0, 3.0], 2009, 4, 13, 0.0, SUN, MOON)
    with pytest.raises(TypeError, match="constants"):
        vd.station_tide_displacement(STATION, 2009, 4, 13, 0.0, SUN, MOON, constants=1)


def test_pole_tide(vd):
    zero = vd.solid_earth_pole_tide(STATION, 2000, 1, 1, 12.0, 0.0550, 0.3205)
    np.testing.assert_allclose(zero, 0.0, atol=1e-15)
    moved = vd.solid_earth_pole_tide(STATION, 2000, 1, 1, 12.0, 0.3, 0.5)
    assert 1e-3 < np.linalg.norm(moved) < 2e-2
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.solid_earth_pole_tide(STATION, 2000, 1, 1, 12.0, float("nan"), 0.1)
    assert info.value.details == {"field": "polar motion xp", "reason": "NonFinite"}


def test_enumerations(vd):
    c = vd.StationTideConstants
    assert c.IERS_ROUTINE == 1 and int(c.CONVENTIONS) == 0
    assert repr(c.IERS_ROUTINE) == "StationTideConstants.IERS_ROUTINE"
    with pytest.raises(TypeError):
        c.CONVENTIONS < c.IERS_ROUTINE
    k = vd.TideInputErrorKind
    assert k.INVALID_CIVIL_TIME == 8 and repr(k.NON_FINITE) == "TideInputErrorKind.NON_FINITE"
    o = vd.OceanTideConstituent
    assert o.Mf == 8 and int(o.Ssa) == 10 and o.M2.label == "M2" and o.Ssa.label == "Ssa"
    assert repr(o.Ssa) == "OceanTideConstituent.Ssa"
    members = vd.ocean_loading_constituents()
    assert members[0] is o.M2 and members[-1] is o.Ssa and len(members) == 11
    for cls in (c, k, o):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


def blq(amp=0.0, phase=0.0):
    return [[amp] * 11 for _ in range(3)], [[phase] * 11 for _ in range(3)]


def test_ocean_loading_blq_class(vd):
    amp, phase = blq(0.01, 10.0)
    amp[0][0] = 1e-5
    amp[1][2] = 2.5e16
    c = vd.OceanLoadingBlq(amp, phase)
    assert c.amplitude_m == amp and c.phase_deg == phase
    c.amplitude_m[0][0] = 5.0
    assert c.amplitude_m[0][0] == 1e-5
    text = repr(c)
    assert text.startswith("OceanLoadingBlq(amplitude_m=[[1e-5, 0.01, ")
    assert "2.5e16" in text and "phase_deg=[[10.0, 10.0" in text
    assert c == vd.OceanLoadingBlq(amp, phase)
    amp2, _ = blq(float("nan"))
    nan = vd.OceanLoadingBlq(amp2, phase)
    assert nan != nan
    assert (c == 1) is False
    with pytest.raises(TypeError):
        hash(c)


@pytest.mark.parametrize(
    "amp, phase, message",
    [
        ([[0.0] * 11] * 2, [[0.0] * 11] * 3, "amplitude_m must have 3 component rows (radial, EW, NS), got 2"),
        ([[0.0] * 11] * 3, [[0.0] * 11, [0.0] * 10, [0.0] * 11], "phase_deg row 1 must have 11 constituents, got 10"),
    ],
)
def test_ocean_loading_blq_shapes(vd, amp, phase, message):
    with pytest.raises(ValueError) as info:
        vd.OceanLoadingBlq(amp, phase)
    assert str(info.value) == message


def test_ocean_tide_loading(vd):
    equator = np.array([6378137.0, 0.0, 0.0])
    amp, phase = blq()
    np.testing.assert_array_equal(vd.ocean_tide_loading(STATION, 2024, 2, 29, 5.0, amp, phase), 0.0)
    amp[0][0] = 0.01
    one = vd.ocean_tide_loading(equator, 2024, 2, 29, 5.0, amp, phase)
    assert one[1] == 0.0 and one[2] == 0.0 and 0.0 < abs(one[0]) <= 0.01
    amp[0][0] = 0.02
    two = vd.ocean_tide_loading(equator, 2024, 2, 29, 5.0, amp, phase)
    assert two[0] == pytest.approx(2 * one[0], abs=1e-17)
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.ocean_tide_loading(STATION, 2024, 1, 1, 24.0, amp, phase)
    assert str(info.value) == "invalid solid-earth tide input fractional hour: out of range"
    phase[2][10] = float("nan")
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.ocean_tide_loading(STATION, 2024, 1, 1, 0.0, amp, phase)
    assert info.value.details == {"field": "ocean loading phase", "reason": "NonFinite"}


@pytest.mark.parametrize(
    "amp, phase, message",
    [
        ([[0.0] * 11] * 4, [[0.0] * 11] * 3, "amplitude_m must have exactly 3 rows (radial, west, south), got 4"),
        ([[0.0] * 11] * 3, [[0.0] * 11, [0.0] * 11, [0.0] * 12], "phase_deg[2] must have exactly 11 constituents, got 12"),
    ],
)
def test_ocean_tide_loading_shapes(vd, amp, phase, message):
    with pytest.raises(ValueError) as info:
        vd.ocean_tide_loading(STATION, 2024, 1, 1, 0.0, amp, phase)
    assert str(info.value) == message


def test_station_displacement_effects(vd):
    amp, phase = blq(0.005, 30.0)
    ocean = vd.OceanLoadingBlq(amp, phase)
    r = vd.station_displacement_ecef_m(
        STATION, 2020, 6, 1, 3, 30, 15.0, pole_tide=True, ocean_loading=ocean, polar_motion_arcsec=(0.1, 0.4)
    )
    for name in ("ecef_m", "solid_earth_tide_ecef_m", "pole_tide_ecef_m", "ocean_loading_ecef_m"):
        value = getattr(r, name)
        assert isinstance(value, list) and len(value) == 3 and all(isinstance(x, float) for x in value)
    total = [0.0 + a + b + c for a, b, c in zip(r.solid_earth_tide_ecef_m, r.pole_tide_ecef_m, r.ocean_loading_ecef_m)]
    assert r.ecef_m == total
    assert r.ut1_degraded is False and r.degradation_reason is None
    fhr = 15.0 / 3600.0 + (30.0 / 60.0 + 3.0)
    assert r.ocean_loading_ecef_m == list(vd.ocean_tide_loading(STATION, 2020, 6, 1, fhr, amp, phase))
    assert r.pole_tide_ecef_m == list(vd.solid_earth_pole_tide(STATION, 2020, 6, 1, fhr, 0.1, 0.4))

    off = vd.station_displacement_ecef_m(STATION, 2040, 1, 1, 0, 0, 0.0, solid_earth_tide=False)
    assert off.ecef_m == [0.0, 0.0, 0.0] and off.solid_earth_tide_ecef_m is None and off.ut1_degraded is False

    position = vd.StationDisplacementPosition.from_ecef_m(list(STATION))
    epoch = vd.StationDisplacementEpoch.from_utc(2020, 6, 1, 3, 30, 15.0).with_polar_motion_arcsec(0.1, 0.4)
    options = vd.StationDisplacementOptions(pole_tide=True, ocean_loading=ocean)
    same = vd.station_displacement_ecef_m_at_epoch(position, epoch, options)
    assert same.ecef_m == r.ecef_m
    assert options.ocean_loading == ocean and options.ocean_loading is not options.ocean_loading
    assert options.solid_earth_tide_constants is vd.StationTideConstants.CONVENTIONS


@pytest.mark.parametrize(
    "year, validity, reason",
    [(2040, "PERMISSIVE", "after_coverage"), (1960, "PERMISSIVE", "before_coverage")],
)
def test_station_displacement_ut1_coverage(vd, year, validity, reason):
    lenient = vd.station_displacement_ecef_m(STATION, year, 1, 1, 0, 0, 0.0, validity=getattr(vd.ValidityMode, validity))
    assert lenient.ut1_degraded is True and lenient.degradation_reason == reason
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.station_displacement_ecef_m(STATION, year, 1, 1, 0, 0, 0.0)
    assert info.value.kind == "frame_transform"
    assert info.value.details == {"source_kind": "Ut1OutsideCoverage", "reason": reason}
    assert str(info.value).startswith("station displacement frame transform failed: frame transform reads UT1, but the ")


@pytest.mark.parametrize(
    "kwargs, kind, details, message",
    [
        ({"pole_tide": True}, "missing_input", {"field": "polar motion"},
         "missing station displacement input polar motion"),
        ({"second": 60.0}, "invalid_input", {"field": "civil datetime", "reason": "InvalidCivilTime"}, None),
        ({"month": 2, "day": 30}, "invalid_input", {"field": "civil datetime", "reason": "InvalidCivilDate"}, None),
    ],
)
def test_station_displacement_refusals(vd, kwargs, kind, details, message):
    args = dict(year=2016, month=12, day=31, hour=23, minute=59, second=0.0)
    args.update(kwargs)
    with pytest.raises(vd.TideEvaluationError) as info:
        vd.station_displacement_ecef_m(STATION, **args)
    assert info.value.kind == kind and info.value.details == details
    if message is not None:
        assert str(info.value) == message


def test_station_displacement_argument_extraction(vd):
    with pytest.raises(OverflowError):
        vd.station_displacement_ecef_m(STATION, 2020, 256, 1, 0, 0, 0.0)
    with pytest.raises(TypeError, match="validity"):
        vd.station_displacement_ecef_m(STATION, 2020, 1, 1, 0, 0, 0.0, validity=0)
    with pytest.raises(TypeError, match="ocean_loading"):
        vd.station_displacement_ecef_m(STATION, 2020, 1, 1, 0, 0, 0.0, ocean_loading=[[0.0] * 11] * 3)
    with pytest.raises(TypeError, match="polar_motion_arcsec"):
        vd.station_displacement_ecef_m(STATION, 2020, 1, 1, 0, 0, 0.0, polar_motion_arcsec=[0.1, 0.2])


def test_positions(vd):
    P = vd.StationDisplacementPosition
    geo = P.from_geodetic(0.7, 0.2, 100.0)
    assert geo.kind == "geodetic" and geo.ecef_m is None and geo.geodetic == (0.7, 0.2, 100.0)
    ecef = P.from_ecef_m((1.0, 2.0, 3.0))
    assert ecef.kind == "ecef" and ecef.ecef_m == [1.0, 2.0, 3.0] and ecef.geodetic is None
    with pytest.raises(ValueError) as info:
        P.from_geodetic(0.1, 3.2, 0.0)
    assert str(info.value) == "invalid frame value lon_rad: must be in [-pi, pi]"
    with pytest.raises(ValueError) as info:
        P.from_geodetic(float("nan"), 3.2, 0.0)
    assert str(info.value) == "invalid frame value lat_rad: must be finite"
    with pytest.raises(vd.TideEvaluationError) as info:
        P.from_ecef_m([1.0, float("inf"), 3.0])
    assert info.value.kind == "invalid_input" and info.value.details == {"field": "y_m", "reason": "NonFinite"}
    with pytest.raises(ValueError):
        P.from_ecef_m([1.0, 2.0])
    with pytest.raises(TypeError, match="No constructor defined"):
        P()
    r = vd.station_displacement_ecef_m_at_epoch(geo, vd.StationDisplacementEpoch.from_utc(2020, 1, 1, 0, 0, 0.0))
    assert r.solid_earth_tide_ecef_m is not None


def test_batch(vd):
    position = vd.StationDisplacementPosition.from_ecef_m(list(STATION))
    E = vd.StationDisplacementEpoch
    epochs = [E.from_utc(2020, 1, 1, 0, 0, 0.0), E.from_utc(2020, 13, 1, 0, 0, 0.0), E.from_utc(2020, 1, 1, 0, 0, 30.0)]
    rows = vd.station_displacement_ecef_m_batch(position, epochs)
    assert len(rows) == 3
    assert rows[1].value is None and rows[1].error_kind == "invalid_input"
    assert rows[1].error_details == [("field", "civil datetime"), ("reason", "InvalidCivilDate")]
    assert rows[1].error_message == "invalid solid-earth tide input civil datetime: invalid civil date"
    for row, epoch in ((rows[0], epochs[0]), (rows[2], epochs[2])):
        assert row.error_kind is None and row.error_message is None and row.error_details is None
        assert row.value.ecef_m == vd.station_displacement_ecef_m_at_epoch(position, epoch).ecef_m
    assert vd.station_displacement_ecef_m_batch(position, []) == []
    late = vd.station_displacement_ecef_m_batch(position, [E.from_utc(2040, 1, 1, 0, 0, 0.0)])
    assert late[0].error_kind == "frame_transform"
    assert late[0].error_details == [("source_kind", "Ut1OutsideCoverage"), ("reason", "after_coverage")]
    with pytest.raises(TypeError, match="epochs"):
        vd.station_displacement_ecef_m_batch(position, "2020")
    epoch = E.from_utc(2020, 1, 1, 0, 0, 0.0)
    assert epoch.polar_motion is None and epoch.month == 1
    pm = epoch.with_polar_motion_arcsec(0.1, 0.2).polar_motion
    assert (pm.xp_arcsec, pm.yp_arcsec) == (0.1, 0.2)
    assert vd.StationPolarMotion(0.3, 0.4).yp_arcsec == 0.4


def test_text_signatures(vd):
    assert vd.solid_earth_tide.__text_signature__ == "(station_ecef_m, year, month, day, fhr, sun_ecef_m, moon_ecef_m)"
    assert vd.solid_earth_tide.__doc__.startswith(
        "Solid-earth tide displacement of an ITRF station, numpy `(3,)` ECEF metres."
    )
    assert vd.ocean_loading_constituents.__text_signature__ == "()"


TIDES_NAMES = [
    "solid_earth_tide", "StationTideConstants", "OceanTideConstituent", "TideInputErrorKind", "StationPolarMotion",
    "StationDisplacementPosition", "StationDisplacementEpoch", "StationDisplacementOptions", "StationDisplacement",
    "StationDisplacementBatchRow", "station_tide_displacement", "station_displacement_ecef_m",
    "station_displacement_ecef_m_at_epoch", "station_displacement_ecef_m_batch", "solid_earth_pole_tide",
    "ocean_tide_loading", "ocean_loading_constituents", "BlqErrorDetail", "OceanLoadingBlqComment",
    "OceanLoadingBlqBlock", "parse_ocean_loading_blq_block", "parse_ocean_loading_blq_blocks",
    "write_ocean_loading_blq_blocks",
]


def test_registration_order(vd):
    assert [n for n in vd.__all__ if n in TIDES_NAMES] == TIDES_NAMES
