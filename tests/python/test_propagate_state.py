import math

import numpy as np
import pytest

MU = 398600.4418
R0 = np.array([7000.0, 0.0, 0.0])
V0 = np.array([0.0, 7.5, 1.0])


def kepler_period(r, v, mu=MU):
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / mu)
    return 2.0 * math.pi * math.sqrt(a**3 / mu)


PERIOD = kepler_period(R0, V0)


@pytest.fixture(scope="module")
def sw_all(vd, fixtures_dir):
    return vd.load_space_weather(fixtures_dir / "space-weather" / "SW-All.csv")


def ephemeris(vd, times, **kw):
    return vd.propagate_state(0.0, R0, V0, np.asarray(times, dtype=np.float64), **kw)


# ------------------------------------------------------------ propagation results

@pytest.mark.parametrize(
    "kw, closure_km",
    [
        ({}, (5e-8, 1e-7)),
        ({"integrator": "rk4", "initial_step_s": 5.0}, (8.2e-7, 8.6e-7)),
        ({"force_model": "two_body_j2"}, (117.756, 117.757)),
    ],
)
def test_one_period_closure(vd, kw, closure_km):
    assert PERIOD == pytest.approx(5875.98, abs=0.01)
    e = ephemeris(vd, [PERIOD], **kw)
    miss = np.linalg.norm(e.position_km[0] - R0)
    assert closure_km[0] < miss < closure_km[1]


def test_ephemeris_arrays(vd):
    times = np.array([0.0, 600.0, -300.0, 600.0, 0.0])
    e = ephemeris(vd, times)
    assert len(e) == e.epoch_count == 5 and repr(e) == "Ephemeris(epoch_count=5)"
    assert e.times_s.shape == (5,) and np.array_equal(e.times_s, times)
    assert e.position_km.shape == (5, 3) and e.velocity_km_s.shape == (5, 3) and e.states.shape == (5, 6)
    assert np.array_equal(e.states[:, :3], e.position_km) and np.array_equal(e.states[:, 3:], e.velocity_km_s)
    # The initial epoch gives the initial state exactly; a return trip lands close to it.
    assert np.array_equal(e.position_km[0], R0) and np.array_equal(e.velocity_km_s[0], V0)
    assert np.allclose(e.position_km[4], R0, atol=1e-7)
    assert np.allclose(e.position_km[1], e.position_km[3], atol=1e-7)
    # Backward legs agree with a direct backward run.
    assert np.allclose(ephemeris(vd, [-300.0]).position_km[0], e.position_km[2], atol=1e-7)
    # A new array on every read.
    a = e.position_km
    a[0, 0] = 0.0
    assert e.position_km[0, 0] == 7000.0
    with pytest.raises(TypeError):
        vd.Ephemeris()


def test_repeated_epoch_repeats_the_state(vd):
    e = ephemeris(vd, [120.0, 120.0])
    assert np.array_equal(e.states[0], e.states[1])


def test_empty_epochs(vd, sw_all):
    e = ephemeris(vd, [])
    assert e.epoch_count == 0
    assert e.times_s.shape == (0,) and e.position_km.shape == (0, 3) and e.states.shape == (0, 6)
    # The force is still built: a refused selection raises.
    with pytest.raises(vd.SolveError, match="^Invalid input: space weather source without drag$"):
        ephemeris(vd, [], space_weather_table=sw_all)


def test_mu_selects_the_central_body(vd):
    custom = ephemeris(vd, [600.0], mu_km3_s2=398600.0)
    assert np.array_equal(custom.states, ephemeris(vd, [600.0], force_model=vd.ForceModel.TWO_BODY,
                                                    mu_km3_s2=398600.0).states)
    assert np.array_equal(custom.states, ephemeris(vd, [600.0], force_model=vd.ForceModelKind.two_body(398600.0)).states)
    assert not np.array_equal(custom.states, ephemeris(vd, [600.0]).states)


def test_composite_selections_run(vd):
    phase_a = ephemeris(vd, [600.0], force_model="earth_phase_a")
    same = ephemeris(vd, [600.0], force_model=vd.ForceModelKind.earth_phase_a())
    assert np.array_equal(phase_a.states, same.states)
    zonal = ephemeris(vd, [600.0], force_model=vd.ForceModelKind.composite(
        vd.ForceModelComponents(two_body_mu_km3_s2=MU, zonal_max_degree=2)))
    j2 = ephemeris(vd, [600.0], force_model="two_body_j2")
    assert np.allclose(zonal.states, j2.states, atol=1e-9)
    # Non-zonal harmonics and tides get an Earth orientation of their own.
    epoch = 757382400.0
    for kind in (vd.ForceModelKind.earth_phase_b(8, 8),
                 vd.ForceModelKind.composite(vd.ForceModelComponents(
                     two_body_mu_km3_s2=MU, spherical_harmonic_max_degree=4, spherical_harmonic_max_order=4,
                     solid_earth_tide=True, solid_earth_pole_tide=True))):
        e = vd.propagate_state(epoch, R0, V0, np.array([epoch + 600.0]), force_model=kind)
        assert np.linalg.norm(e.position_km[0] - phase_a.position_km[0]) < 5.0


def test_drag_with_and_without_table(vd, sw_all):
    epoch = 757382400.0
    r = np.array([6578.137, 0.0, 0.0])
    v = np.array([0.0, 7.784, 0.0])
    times = np.array([epoch + 3000.0])
    drag = vd.DragParameters.from_bc_factor_m2_kg(0.05)
    plain = vd.propagate_state(epoch, r, v, times)
    fixed = vd.propagate_state(epoch, r, v, times, drag=drag)
    table = vd.propagate_state(epoch, r, v, times, drag=drag, space_weather_table=sw_all)
    assert np.linalg.norm(fixed.position_km[0]) < np.linalg.norm(plain.position_km[0])
    assert np.linalg.norm(table.position_km[0]) < np.linalg.norm(plain.position_km[0])
    assert not np.array_equal(fixed.states, table.states)


# ------------------------------------------------------------ refusals

@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"initial_step_s": 0.0}, ValueError, "^initial_step_s must be positive$"),
        ({"initial_step_s": -1.0}, ValueError, "^initial_step_s must be positive$"),
        ({"initial_step_s": math.nan}, "SolveError", "^Invalid input: initial_step not finite$"),
        ({"min_step_s": 0.0, "abs_tol": -1.0}, "SolveError", "^Invalid input: min_step not positive$"),
        ({"rel_tol": math.inf}, "SolveError", "^Invalid input: rel_tol not finite$"),
        ({"max_steps": 1}, "SolveError", "^Maximum number of steps exceeded$"),
        ({"max_steps": -1}, OverflowError, None),
        ({"force_model": "TWO_BODY"}, ValueError,
         r'^unknown force_model "TWO_BODY"; expected a ForceModel, ForceModelKind, "two_body", "two_body_j2", or '
         r'"earth_phase_a"$'),
        ({"force_model": 'a"b'}, ValueError, r'^unknown force_model "a\\"b"'),
        ({"force_model": 3}, TypeError, None),
        ({"force_model": "earth_phase_a", "mu_km3_s2": 1.0}, ValueError,
         "^mu_km3_s2 may only be used with ForceModel.TWO_BODY or ForceModel.TWO_BODY_J2$"),
        ({"integrator": "RK4"}, ValueError, r'^unknown integrator "RK4"; expected "dp54" or "rk4"$'),
        ({"integrator": None}, TypeError, "integrator"),
        ({"abs_tol": None}, TypeError, "abs_tol"),
        ({"drag": 1.0}, TypeError, "drag"),
    ],
)
def test_option_refusals(vd, kw, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    with pytest.raises(exc, match=message):
        ephemeris(vd, [600.0], **kw)


def test_force_selector_refusals(vd):
    with pytest.raises(ValueError, match="^mu_km3_s2 may only be used"):
        ephemeris(vd, [60.0], force_model=vd.ForceModelKind.two_body(), mu_km3_s2=MU)
    with pytest.raises(TypeError) as info:
        ephemeris(vd, [60.0], force_model=vd.ForceModelComponents.earth_two_body())
    assert "force_model" not in str(info.value)


@pytest.mark.parametrize(
    "args, exc, message",
    [
        ((0.0, [7000.0, 0.0, 0.0], V0, np.array([1.0])), TypeError, "position_km"),
        ((0.0, R0.astype(np.int64), V0, np.array([1.0])), TypeError, "position_km"),
        ((0.0, np.zeros(4), V0, np.array([1.0])), ValueError, "position_km"),
        ((0.0, R0, V0, np.arange(6.0)[::2]), ValueError, "^The given array is not contiguous$"),
        ((0.0, np.array([np.nan, 0.0, 0.0]), V0, np.array([1.0])), "SolveError",
         "^Invalid input: initial.position_km not finite$"),
        ((0.0, R0, np.array([0.0, np.nan, 0.0]), np.array([1.0])), "SolveError",
         "^Invalid input: initial.velocity_km_s not finite$"),
        ((math.inf, R0, V0, np.array([1.0])), "SolveError", "^Invalid input: initial.epoch_tdb_seconds not finite$"),
        ((0.0, R0, V0, np.array([1.0, np.nan])), "SolveError", "^Invalid input: epochs_tdb_seconds not finite$"),
    ],
)
def test_argument_refusals(vd, args, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    with pytest.raises(exc, match=message):
        vd.propagate_state(*args)


def test_orientation_failure_reaches_python(vd):
    # Far outside the UT1 table, the strict Earth orientation refuses the epoch.
    with pytest.raises(vd.SolveError):
        vd.propagate_state(3e10, R0, V0, np.array([3e10 + 60.0]), force_model=vd.ForceModelKind.earth_phase_b(4, 4))


# ------------------------------------------------------------ selector classes

def test_enumerations(vd):
    assert vd.Integrator.DP54 == 0 and int(vd.Integrator.RK4) == 1 and vd.ForceModel.TWO_BODY_J2 == 1
    assert repr(vd.TideSystem.MEAN_TIDE) == "TideSystem.MEAN_TIDE" and vd.TideSystem.ZERO_TIDE.label == "zero_tide"
    assert vd.Integrator.RK4.label == "rk4" and repr(vd.ForceModel.TWO_BODY) == "ForceModel.TWO_BODY"
    assert vd.ForceModel.__doc__ == "Numerical propagation force model."
    for cls in (vd.ForceModel, vd.Integrator, vd.TideSystem):
        with pytest.raises(TypeError):
            cls()


def test_solar_radiation_pressure(vd):
    s = vd.SolarRadiationPressure(1.3, 0.01)
    assert (s.cr, s.area_to_mass_m2_kg, s.pressure_n_m2, s.au_km) == (1.3, 0.01, 4.56e-6, 149597870.7)
    assert repr(s) == "SolarRadiationPressure(cr=1.3, area_to_mass_m2_kg=0.01)"
    assert repr(vd.SolarRadiationPressure(1.0, 4.56e-6)) == "SolarRadiationPressure(cr=1, area_to_mass_m2_kg=0.00000456)"
    assert s != vd.SolarRadiationPressure(1.3, 0.01)
    for args, field in [((0.0, 0.01), "cr"), ((1.3, 0.01, 0.0, 1.0), "pressure_n_m2"),
                        ((1.3, 0.01, 1.0, math.nan), "au_km")]:
        build = vd.SolarRadiationPressure if len(args) == 2 else vd.SolarRadiationPressure.with_pressure
        with pytest.raises(ValueError, match=f"^Invalid input: {field} must be finite and positive$"):
            build(*args)


def test_components_defaults_and_builders(vd):
    c = vd.ForceModelComponents()
    e = vd.ForceModelComponents.empty()
    props = ["two_body_mu_km3_s2", "zonal_max_degree", "spherical_harmonic_max_degree", "spherical_harmonic_max_order",
             "third_body", "solid_earth_tide", "solid_earth_pole_tide", "solar_radiation_pressure", "relativity"]
    assert [getattr(c, p) for p in props] == [getattr(e, p) for p in props]
    assert c.tide_system == vd.TideSystem.TIDE_FREE and c.two_body_mu_km3_s2 is None
    assert repr(vd.ForceModelComponents.earth_two_body()) == (
        "ForceModelComponents(two_body_mu_km3_s2=Some(398600.4418), zonal_max_degree=None, "
        "spherical_harmonic_max_degree=None, spherical_harmonic_max_order=None, third_body=false, "
        "solid_earth_tide=false, solid_earth_pole_tide=false, solar_radiation_pressure=false, relativity=false, "
        "tide_system=tide_free)")
    a = vd.ForceModelComponents.earth_phase_a(vd.SolarRadiationPressure(1.3, 0.01))
    assert (a.two_body_mu_km3_s2, a.zonal_max_degree, a.third_body, a.relativity) == (MU, 6, True, True)
    assert a.solar_radiation_pressure and not a.solid_earth_tide and a.spherical_harmonic_max_degree is None
    assert "two_body_mu_km3_s2=Some(398600.0)" in repr(vd.ForceModelComponents(398600.0))
    assert vd.ForceModelComponents(zonal_max_degree=2).zonal_max_degree == 2
    assert vd.ForceModelComponents(zonal_max_degree=3, tide_system=vd.TideSystem.ZERO_TIDE).tide_system == \
        vd.TideSystem.ZERO_TIDE
    assert vd.ForceModelComponents(solid_earth_tide=True, tide_system=vd.TideSystem.MEAN_TIDE).tide_system == \
        vd.TideSystem.MEAN_TIDE
    for limits in [(36, 36), (2, 0)]:
        assert vd.ForceModelComponents(spherical_harmonic_max_degree=limits[0],
                                       spherical_harmonic_max_order=limits[1]).spherical_harmonic_max_order == limits[1]


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"zonal_max_degree": 1}, ValueError, r"^Invalid input: zonal max_degree must be in 2\.\.=6$"),
        ({"zonal_max_degree": 7}, ValueError, r"^Invalid input: zonal max_degree must be in 2\.\.=6$"),
        ({"zonal_max_degree": 256}, OverflowError, None),
        ({"spherical_harmonic_max_degree": 4}, ValueError,
         "^spherical_harmonic_max_degree and spherical_harmonic_max_order must be provided together$"),
        ({"spherical_harmonic_max_degree": 4, "spherical_harmonic_max_order": 4, "zonal_max_degree": 2}, ValueError,
         "^zonal and spherical harmonic gravity cannot both be selected$"),
        ({"spherical_harmonic_max_degree": 1, "spherical_harmonic_max_order": 0}, ValueError,
         "^Invalid input: max_degree must be at least 2$"),
        ({"spherical_harmonic_max_degree": 10, "spherical_harmonic_max_order": 11}, ValueError,
         "^Invalid input: max_order must not exceed max_degree$"),
        ({"spherical_harmonic_max_degree": 40, "spherical_harmonic_max_order": 50}, ValueError,
         "^Invalid input: max_order must not exceed max_degree$"),
        ({"spherical_harmonic_max_degree": 37, "spherical_harmonic_max_order": 0}, ValueError,
         "^Invalid input: EGM96 embedded degree/order must not exceed 36$"),
        ({"spherical_harmonic_max_degree": 10, "spherical_harmonic_max_order": 10, "tide_system": "ZERO_TIDE"},
         ValueError, "^embedded EGM96 spherical harmonics use the tide-free system$"),
        ({"tide_system": "MEAN_TIDE"}, ValueError,
         "^a non-default tide system requires zonal gravity or solid Earth tide$"),
        ({"third_body": None}, TypeError, "third_body"),
        ({"tide_system": None}, TypeError, "tide_system"),
    ],
)
def test_components_refusals(vd, kw, exc, message):
    if isinstance(kw.get("tide_system"), str):
        kw = dict(kw, tide_system=getattr(vd.TideSystem, kw["tide_system"]))
    with pytest.raises(exc, match=message):
        vd.ForceModelComponents(**kw)


def test_force_model_kind(vd):
    k = vd.ForceModelKind.two_body()
    assert k.label == "two_body" and repr(k) == "ForceModelKind.two_body()"
    assert vd.ForceModelKind.two_body_j2().label == "two_body_j2"
    assert vd.ForceModelKind.earth_phase_b(8, 8).label == "composite"
    assert repr(vd.ForceModelKind.earth_phase_a()) == "ForceModelKind.composite()"
    for args, message in [((1, 0), "max_degree must be at least 2"), ((10, 11), "max_order must not exceed max_degree"),
                          ((37, 0), "EGM96 embedded degree/order must not exceed 36")]:
        with pytest.raises(ValueError, match=f"^Invalid input: {message}$"):
            vd.ForceModelKind.earth_phase_b(*args)
    with pytest.raises(TypeError, match="components"):
        vd.ForceModelKind.composite(vd.ForceModelKind.two_body())
    with pytest.raises(TypeError, match="solar_radiation_pressure"):
        vd.ForceModelKind.earth_phase_a(1.0)
    with pytest.raises(TypeError):
        vd.ForceModelKind()
    # The zonal field and the solid tide share one tide system, so the pair builds and runs.
    kind = vd.ForceModelKind.composite(vd.ForceModelComponents(
        zonal_max_degree=2, solid_earth_tide=True, tide_system=vd.TideSystem.ZERO_TIDE))
    assert vd.propagate_state(757382400.0, R0, V0, np.array([757382400.0]), force_model=kind).epoch_count == 1
