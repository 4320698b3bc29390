"""Satellite visibility, visibility counts and passes over an SP3 product
from the SLAC station."""

import math

import numpy as np
import pytest

SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])


@pytest.fixture(scope="module")
def grg(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def slac(vd, fixtures_dir):
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    return np.array(obs.header.approx_position_m)


@pytest.fixture(scope="module")
def t19(vd):
    return vd.ExactEpoch.from_civil(2021, 4, 28, 19, 0, 0.0).j2000_seconds()


def test_registration(vd):
    names = list(vd.__all__)
    start = names.index("GnssVisibleSatellite")
    assert names[start:start + 6] == ["GnssVisibleSatellite", "VisibilitySeriesPoint", "VisibilityPass", "visible",
                                      "visibility_series", "passes"]
    assert vd.passes.__text_signature__ == (
        "(sp3, receiver_ecef_m, start_j2000_s, end_j2000_s, step_seconds, elevation_mask_deg, systems=None)")
    for name in names[start:start + 3]:
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


def test_visible_from_the_station(vd, grg, slac, t19):
    rows = vd.visible(grg, slac, t19, 10.0)
    assert len(rows) == 15
    assert [r.satellite for r in rows[:3]] == ["G19", "R19", "G17"]
    assert all(a.elevation_deg >= b.elevation_deg for a, b in zip(rows, rows[1:]))
    assert all(0.0 <= r.azimuth_deg < 360.0 and r.elevation_deg >= 10.0 for r in rows)
    top = rows[0]
    assert repr(top) == (f'VisibleSatellite(satellite="G19", elevation_deg={top.elevation_deg:.3f}, '
                         f'azimuth_deg={top.azimuth_deg:.3f})')
    # A mask equal to a satellite's elevation keeps it.
    lowest = rows[-1]
    assert vd.visible(grg, slac, t19, lowest.elevation_deg)[-1].satellite == lowest.satellite


def test_system_filters(vd, grg, slac, t19):
    gps = vd.visible(grg, slac, t19, 10.0, ["G"])
    assert gps and all(r.satellite.startswith("G") for r in gps)
    assert [r.satellite for r in vd.visible(grg, slac, t19, 10.0, ["G", "G"])] == [r.satellite for r in gps]
    assert vd.visible(grg, slac, t19, 10.0, []) == []
    assert [p.n_visible for p in vd.visibility_series(grg, slac, t19, t19 + 60, 30, 10.0, [])] == [0, 0, 0]
    with pytest.raises(ValueError) as err:
        vd.visible(grg, slac, t19, 10.0, ["g"])
    assert str(err.value) == 'invalid GNSS system letter "g"; expected one of G, R, E, C, J, I, S'
    with pytest.raises(ValueError, match='letter "GPS"'):
        vd.visible(grg, slac, t19, 10.0, ["GPS"])
    with pytest.raises(TypeError, match="argument 'systems'"):
        vd.visible(grg, slac, t19, 10.0, "G")


def test_series_and_passes(vd, grg, slac, t19):
    series = vd.visibility_series(grg, slac, t19, t19 + 25, 10, 10.0)
    assert [p.step_index for p in series] == [0, 1, 2, 3]
    assert series[0].n_visible == 15
    assert len(vd.visibility_series(grg, slac, t19, t19 + 20, 10, 10.0)) == 3
    assert repr(series[0]) == "VisibilitySeriesPoint(step_index=0, n_visible=15)"
    day = vd.ExactEpoch.from_civil(2021, 4, 28, 0, 0, 0.0).j2000_seconds()
    passes = vd.passes(grg, slac, day, day + 86370.0, 30, 10.0)
    assert passes
    assert all(a.rise_step_index <= b.rise_step_index for a, b in zip(passes, passes[1:]))
    for p in passes:
        assert p.rise_step_index <= p.peak_step_index <= p.set_step_index and p.peak_elevation_deg >= 10.0
    assert vd.passes(grg, slac, t19 + 10, t19, 30, 10.0) == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd, g, r, t: vd.visible(g, r, t, math.nan), "invalid DOP input elevation_mask_deg: not finite"),
        (lambda vd, g, r, t: vd.visible(g, r, t, 90.5), "invalid DOP input elevation_mask_deg: out of range"),
        (lambda vd, g, r, t: vd.passes(g, r, t, t + 60, 0, 10.0), "invalid DOP input step_seconds: not positive"),
        (lambda vd, g, r, t: vd.passes(g, r, math.inf, t, 30, 10.0),
         "invalid DOP input window_j2000_s.0: not finite"),
        (lambda vd, g, r, t: vd.visibility_series(g, r, t, math.nan, 30, 10.0),
         "invalid DOP input window_j2000_s.1: not finite"),
        # A window of 10^12 samples is refused before any sample is made.
        (lambda vd, g, r, t: vd.passes(g, r, 0, 1e12, 1, 10), "invalid DOP input step_seconds: too many samples"),
        # The bound is 10^6 samples: 68 years at 300 s, or one sample past it.
        (lambda vd, g, r, t: vd.visibility_series(g, r, -1, 2**31 - 1, 300, 10.0),
         "invalid DOP input step_seconds: too many samples"),
        (lambda vd, g, r, t: vd.passes(g, r, 0, 1_000_000, 1, 10.0), "invalid DOP input step_seconds: too many samples"),
    ],
)
def test_solve_errors(vd, grg, slac, t19, call, message):
    with pytest.raises(vd.SolveError) as err:
        call(vd, grg, slac, t19)
    assert str(err.value) == message


def test_receiver_vector_rule(vd, grg, t19):
    with pytest.raises(ValueError, match=r"receiver_ecef_m must be a length-3 numeric vector \(3,\)"):
        vd.visible(grg, np.zeros(4), t19, 10.0)
    with pytest.raises(ValueError, match=r"receiver_ecef_m\[1\] must be finite"):
        vd.visible(grg, np.array([1.0, math.nan, 0.0]), t19, 10.0)
    with pytest.raises(TypeError, match="argument 'step_seconds'"):
        vd.passes(grg, SLAC, t19, t19 + 60, 30.0, 10.0)
