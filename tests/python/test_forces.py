import math

import numpy as np
import pytest

MU = 398600.4418
EPOCH_2024 = 757382400.0  # 2024-01-01T12:00 as TDB seconds since J2000
LEO = ([6578.137, 0.0, 0.0], [0.0, 7.784, 0.0])  # 200 km on the equator


@pytest.fixture(scope="module")
def sw_all(vd, fixtures_dir):
    return vd.load_space_weather(fixtures_dir / "space-weather" / "SW-All.csv")


# ------------------------------------------------------------ gravity functions

def test_twobody_and_j2(vd):
    a = vd.force_twobody_acceleration([7000.0, 0.0, 0.0], [0.0, 7.5, 0.0])
    assert isinstance(a, np.ndarray) and a.dtype == np.float64 and a.shape == (3,)
    assert a[0] == pytest.approx(-MU / 7000.0**2, rel=1e-15) and a[1] == 0.0 and a[2] == 0.0
    assert a[0] == pytest.approx(-0.008135, rel=1e-3)
    assert np.array_equal(a, vd.force_twobody_acceleration((7000.0, 0.0, 0.0), np.zeros(3)))

    eq = vd.force_j2_acceleration([7000.0, 0.0, 0.0], [0.0, 7.5, 0.0])
    assert eq[0] < 0.0 and eq[1] == 0.0 and eq[2] == 0.0
    pole = vd.force_j2_acceleration([0.0, 0.0, 7000.0], [1.0, 2.0, 3.0])
    assert pole[2] > 0.0 and pole[0] == 0.0
    # 1.5 J2 mu R^2 / r^4 on the equator, inward.
    assert eq[0] == pytest.approx(-1.5 * 0.00108262668 * MU * 6378.137**2 / 7000.0**4, rel=1e-14)


@pytest.mark.parametrize("fn", ["force_twobody_acceleration", "force_j2_acceleration"])
def test_gravity_errors(vd, fn):
    f = getattr(vd, fn)
    with pytest.raises(ValueError, match="^Numerical failure: Zero position magnitude$"):
        f([0.0, 0.0, 0.0], [0.0, 0.0, 0.0])
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        f([7000.0, 0.0], [0.0, 0.0, 0.0])
    with pytest.raises(TypeError, match="argument 'velocity_km_s'"):
        f([7000.0, 0.0, 0.0], None)
    assert f.__text_signature__ == "(position_km, velocity_km_s)"


# ------------------------------------------------------------ drag classes

def test_space_weather_repr_defaults(vd):
    assert repr(vd.SpaceWeather()) == "SpaceWeather(f107=150, f107a=150, ap=4)"


@pytest.mark.parametrize("cls_name", ["DragParameters", "DragForce"])
def test_drag_constructors(vd, cls_name):
    cls = getattr(vd, cls_name)
    d = cls.from_area_mass(2.2, 1.0, 100.0)
    assert d.bc_factor_m2_kg == 2.2 * 1.0 / 100.0
    assert d.cutoff_altitude_km == 100.0
    sw = d.space_weather
    assert (sw.f107, sw.f107a, sw.ap) == (150.0, 150.0, 4.0)
    assert repr(d) == f"{cls_name}(bc_factor_m2_kg={d.bc_factor_m2_kg!r}, cutoff_altitude_km=100)"
    assert cls.from_ballistic_coefficient(50.0).bc_factor_m2_kg == 0.02
    custom = cls.from_bc_factor_m2_kg(1e-7, vd.SpaceWeather(70.0, 80.0, 0.0), cutoff_altitude_km=-0.0)
    assert repr(custom) == f"{cls_name}(bc_factor_m2_kg=0.0000001, cutoff_altitude_km=-0)"
    assert (custom.space_weather.f107, custom.space_weather.ap) == (70.0, 0.0)
    assert cls.from_bc_factor_m2_kg(0.01, cutoff_altitude_km=1000.0).cutoff_altitude_km == 1000.0
    assert cls.from_area_mass.__text_signature__ == (
        "(cd, area_m2, mass_kg, space_weather=None, cutoff_altitude_km=...)")
    assert type(d).__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match=f"No constructor defined for {cls_name}"):
        cls()


@pytest.mark.parametrize("build, message", [
    (lambda c, vd: c.from_area_mass(0.0, 1.0, 100.0), "cd not positive"),
    (lambda c, vd: c.from_area_mass(2.2, math.nan, 100.0), "area_m2 not finite"),
    (lambda c, vd: c.from_area_mass(2.2, 1.0, -1.0), "mass_kg not positive"),
    (lambda c, vd: c.from_ballistic_coefficient(0.0), "bc_kg_m2 not positive"),
    (lambda c, vd: c.from_bc_factor_m2_kg(0.01, vd.SpaceWeather(f107=-1.0)), "f107 negative"),
    (lambda c, vd: c.from_bc_factor_m2_kg(0.01, vd.SpaceWeather(f107a=math.inf)), "f107a not finite"),
    (lambda c, vd: c.from_bc_factor_m2_kg(0.01, cutoff_altitude_km=1000.5), "cutoff_altitude_km out of domain"),
    (lambda c, vd: c.from_bc_factor_m2_kg(0.01, cutoff_altitude_km=math.nan), "cutoff_altitude_km not finite"),
])
@pytest.mark.parametrize("cls_name", ["DragParameters", "DragForce"])
def test_drag_refusals(vd, cls_name, build, message):
    with pytest.raises(ValueError, match=f"^Invalid input: {message}$"):
        build(getattr(vd, cls_name), vd)


def test_drag_argument_errors(vd):
    with pytest.raises(TypeError, match="argument 'space_weather'"):
        vd.DragForce.from_bc_factor_m2_kg(0.01, space_weather=1.0)
    with pytest.raises(TypeError, match="argument 'cutoff_altitude_km'"):
        vd.DragForce.from_bc_factor_m2_kg(0.01, cutoff_altitude_km=None)
    with pytest.raises(TypeError, match="argument 'drag'"):
        vd.force_drag_acceleration(vd.DragParameters.from_bc_factor_m2_kg(0.01), 0.0, *LEO)


def test_drag_acceleration_opposes_relative_motion(vd):
    drag = vd.DragForce.from_area_mass(2.2, 1.0, 100.0)
    a = vd.force_drag_acceleration(drag, 0.0, *LEO)
    assert a.shape == (3,) and a.dtype == np.float64
    # Relative velocity (0, 7.784 - w x, 0): drag acts along -y only.
    assert a[1] < 0.0 and a[0] == 0.0 and a[2] == 0.0
    assert 1e-9 < -a[1] < 1e-6
    assert np.array_equal(vd.DragParameters.from_area_mass(2.2, 1.0, 100.0).to_force().cutoff_altitude_km,
                          drag.cutoff_altitude_km)


@pytest.mark.parametrize("cutoff, position, zero", [
    (100.0, [6578.137, 0.0, 0.0], False),
    (250.0, [6578.137, 0.0, 0.0], True),
    (1000.0, [6578.137, 0.0, 0.0], True),
    (100.0, [6378.137 + 1000.1, 0.0, 0.0], True),
])
def test_drag_altitude_limits(vd, cutoff, position, zero):
    drag = vd.DragForce.from_bc_factor_m2_kg(0.02, cutoff_altitude_km=cutoff)
    a = vd.force_drag_acceleration(drag, 0.0, position, [0.0, 7.5, 0.0])
    assert (not np.any(a)) == zero


@pytest.mark.parametrize("epoch, position, message", [
    (3.2e10, [math.nan, 0.0, 0.0], "Invalid input: epoch_tdb_seconds outside +/-1000 Julian years from J2000"),
    (math.nan, [7000.0, 0.0, 0.0], "Invalid input: epoch_tdb_seconds not finite"),
    (0.0, [7000.0, math.inf, 0.0], "Invalid input: position_km not finite"),
    (0.0, [0.0, 0.0, 0.0], "Numerical failure: Zero position magnitude"),
])
def test_drag_state_refusals(vd, epoch, position, message):
    drag = vd.DragForce.from_bc_factor_m2_kg(0.02)
    with pytest.raises(ValueError, match=f"^{re_escape(message)}$"):
        vd.force_drag_acceleration(drag, epoch, position, [0.0, 7.5, 0.0])


def re_escape(text):
    import re
    return re.escape(text)


# ------------------------------------------------------------ table-sourced drag

def test_sourced_drag_equals_fixed_drag_with_the_table_values(vd, sw_all):
    params = vd.DragParameters.from_area_mass(2.2, 1.0, 100.0)
    sourced = vd.SourcedDragForce(params, sw_all)
    fixed = vd.DragForce.from_area_mass(2.2, 1.0, 100.0, vd.SpaceWeather(146.2, 162.8, 10.0))
    got = sourced.acceleration(EPOCH_2024, *LEO)
    want = vd.force_drag_acceleration(fixed, EPOCH_2024, *LEO)
    assert got.tobytes() == want.tobytes() and np.any(got)
    assert repr(sourced) == f"SourcedDragForce(bc_factor_m2_kg={params.bc_factor_m2_kg!r}, cutoff_altitude_km=100)"
    assert (sourced.bc_factor_m2_kg, sourced.cutoff_altitude_km) == (params.bc_factor_m2_kg, 100.0)
    assert (vd.SourcedDragForce.__text_signature__, vd.SourcedDragForce.__doc__) == ("(drag, space_weather_table)", "")
    assert vd.SourcedDragForce.acceleration.__text_signature__ == (
        "($self, epoch_tdb_seconds, position_km, velocity_km_s)")


def test_sourced_drag_samples_the_table_first(vd, sw_all):
    sourced = vd.SourcedDragForce(vd.DragParameters.from_bc_factor_m2_kg(0.02, cutoff_altitude_km=500.0), sw_all)
    below = sourced.acceleration(EPOCH_2024, *LEO)
    assert below.dtype == np.float64 and below.tolist() == [0.0, 0.0, 0.0]
    with pytest.raises(ValueError, match="^Force model failure: space weather: "):
        sourced.acceleration(-3.0e9, *LEO)


TXT_ROW = ("2021 01 0{d} 2556 10  0  3  7  3  3 13  7  7  43   0   2   3   2   2   5   3   3   2 0.0 0  24  77.7 "
           "{q}  80.4  83.5  80.4  82.9  85.4")


def test_sourced_drag_keeps_the_policy_of_its_table(vd):
    # The middle day's flux is flagged not observed: the default policy
    # refuses it, a table with a lenient drag policy serves it.
    rows = [TXT_ROW.format(d=d, q=3 if d == 2 else 0) for d in (1, 2, 3)]
    text = "\n".join(["DATATYPE CssiSpaceWeather", "VERSION 1.2", "NUM_OBSERVED_POINTS 3", "BEGIN OBSERVED", *rows,
                      "END OBSERVED"]) + "\n"
    table = vd.load_space_weather(text.encode())
    params = vd.DragParameters.from_bc_factor_m2_kg(0.02)
    epoch = 662774400.0 + 2 * 86400.0  # 2021-01-03T12:00
    strict = vd.SourcedDragForce(params, table)
    with pytest.raises(ValueError, match="^Force model failure: space weather: .*rejected by policy"):
        strict.acceleration(epoch, *LEO)
    lenient_table = table.with_drag_policy(allow_not_observed=True)
    lenient = vd.SourcedDragForce(params, lenient_table)
    weather = lenient_table.sample_at_with_policy(epoch, allow_not_observed=True).space_weather
    fixed = vd.DragForce.from_bc_factor_m2_kg(0.02, vd.SpaceWeather(weather.f107, weather.f107a, weather.ap))
    assert lenient.acceleration(epoch, *LEO).tobytes() == vd.force_drag_acceleration(fixed, epoch, *LEO).tobytes()
    with pytest.raises(TypeError, match="argument 'drag'"):
        vd.SourcedDragForce(vd.DragForce.from_bc_factor_m2_kg(0.02), table)
    with pytest.raises(TypeError, match="argument 'space_weather_table'"):
        vd.SourcedDragForce(params, None)
