"""Terrestrial frame catalogue: frames, Helmert entries and station transforms.

Forward steps are checked against PROJ's 14-parameter Helmert operation
(position-vector convention, linearised rotations, which is the convention
the published ITRF/ETRF tables use); inverse steps, which PROJ only
approximates, are checked by round trips.
"""

import math

import numpy as np
import pytest

STATION = np.array([4027894.006, 307045.600, 4919474.910])
VELOCITY = np.array([-0.0138, 0.0178, 0.0105])
FRAMES = ["ITRF2020", "ITRF2014", "ITRF2008", "ETRF2020"]


def proj_helmert(entry):
    from pyproj import Transformer

    p, r = entry.parameters, entry.rates
    # PROJ takes metres, ppm and arcseconds (and their yearly rates).
    t, rot = (p.translation_mm / 1000.0).tolist(), (p.rotation_mas / 1000.0).tolist()
    dt = (r.translation_mm_per_year / 1000.0).tolist()
    drot = (r.rotation_mas_per_year / 1000.0).tolist()
    return Transformer.from_pipeline(
        f"+proj=helmert +x={t[0]!r} +y={t[1]!r} +z={t[2]!r} +s={p.scale_ppb / 1000.0!r} "
        f"+rx={rot[0]!r} +ry={rot[1]!r} +rz={rot[2]!r} "
        f"+dx={dt[0]!r} +dy={dt[1]!r} +dz={dt[2]!r} +ds={r.scale_ppb_per_year / 1000.0!r} "
        f"+drx={drot[0]!r} +dry={drot[1]!r} +drz={drot[2]!r} "
        f"+t_epoch={entry.reference_epoch_year!r} +convention=position_vector"
    )


def test_catalogue_listing(vd):
    for listing in (vd.frame_catalog(), vd.terrestrial_frame_catalog()):
        assert [(e.from_frame.label, e.to_frame.label) for e in listing] == [
            ("ITRF2020", "ITRF2014"), ("ITRF2020", "ITRF2008"), ("ITRF2014", "ITRF2008"), ("ITRF2020", "ETRF2020"),
        ]
    first = vd.frame_catalog()[0]
    assert repr(first) == "HelmertTransform(from_frame=ITRF2020, to_frame=ITRF2014, reference_epoch_year=2015)"
    assert repr(first.parameters) == (
        "HelmertParameters(translation_mm=[-1.4, -0.9, 1.4], scale_ppb=-0.42, rotation_mas=[0.0, 0.0, 0.0])"
    )
    assert repr(first.rates) == (
        "HelmertRates(translation_mm_per_year=[0.0, -0.1, 0.2], scale_ppb_per_year=0, "
        "rotation_mas_per_year=[0.0, 0.0, 0.0])"
    )
    assert first.provenance == "ITRF/IGN Transfo-ITRF2020_TRFs.txt, ITRF2020 to past ITRFs, epoch 2015.0"
    assert vd.frame_catalog()[2].reference_epoch_year == 2010.0
    # Each call hands out new objects.
    assert vd.frame_catalog()[0] is not vd.frame_catalog()[0]
    with pytest.raises(TypeError):
        vd.HelmertTransform()


@pytest.mark.parametrize("row, epoch, translation, scale, rotation", [
    (0, 2020.0, [-1.4, -1.4, 2.4], -0.42, [0.0, 0.0, 0.0]),
    (0, 2015.0, [-1.4, -0.9, 1.4], -0.42, [0.0, 0.0, 0.0]),
    (2, 2000.0, [1.6, 1.9, 3.4], -0.32, [0.0, 0.0, 0.0]),
    (3, 2025.0, [0.0, 0.0, 0.0], 0.0, [3.096, 18.684, -27.108]),
])
def test_parameters_at(vd, row, epoch, translation, scale, rotation):
    p = vd.frame_catalog()[row].parameters_at(epoch)
    np.testing.assert_allclose(p.translation_mm, translation, rtol=0, atol=1e-12)
    assert p.scale_ppb == pytest.approx(scale, abs=1e-12)
    np.testing.assert_allclose(p.rotation_mas, rotation, rtol=0, atol=1e-12)
    with pytest.raises(ValueError, match="^invalid frame catalog epoch_year: must be finite$"):
        vd.frame_catalog()[row].parameters_at(math.nan)


@pytest.mark.parametrize("row", range(4))
@pytest.mark.parametrize("epoch", [1995.5, 2015.0, 2031.25])
def test_forward_steps_match_proj(vd, row, epoch):
    pytest.importorskip("pyproj")
    entry = vd.frame_catalog()[row]
    x, y, z, _ = proj_helmert(entry).transform(*STATION, epoch)
    got = vd.frame_catalog_transform(STATION, entry.from_frame, entry.to_frame, epoch)
    np.testing.assert_allclose(got.position_m, [x, y, z], rtol=0, atol=1e-6)


@pytest.mark.parametrize("src", FRAMES)
@pytest.mark.parametrize("dst", FRAMES)
def test_every_pair_round_trips(vd, src, dst):
    there = vd.frame_catalog_transform(STATION, src, dst, 2023.5, velocity_m_per_year=VELOCITY)
    back = vd.frame_catalog_transform(there.position_m, dst, src, 2023.5,
                                      velocity_m_per_year=there.velocity_m_per_year)
    np.testing.assert_allclose(back.position_m, STATION, rtol=0, atol=1e-8)
    np.testing.assert_allclose(back.velocity_m_per_year, VELOCITY, rtol=0, atol=1e-12)
    moved = np.linalg.norm(there.position_m - STATION)
    assert (moved == 0.0) == (src == dst)
    assert moved < 1.0  # realisations differ by centimetres to decimetres


def test_two_step_chain_composes_proj_steps(vd):
    pytest.importorskip("pyproj")
    # ITRF2014 -> ETRF2020 runs through ITRF2020: row 1 inverted, then row 4.
    via = vd.frame_catalog_transform(STATION, "ITRF2014", "ITRF2020", 2022.0).position_m
    x, y, z, _ = proj_helmert(vd.frame_catalog()[3]).transform(*via, 2022.0)
    got = vd.frame_catalog_transform(STATION, "itrf2014", "etrf2020", 2022.0)
    np.testing.assert_allclose(got.position_m, [x, y, z], rtol=0, atol=1e-6)


def test_velocity_into_etrf_changes_by_rotation_rate(vd):
    got = vd.frame_catalog_transform(STATION, "ITRF2020", "ETRF2020", 2020.0, velocity_m_per_year=VELOCITY)
    mas = math.pi / 648_000_000.0
    rx, ry, rz = (np.array([0.086, 0.519, -0.753]) * mas)
    x, y, z = STATION
    expected = VELOCITY + np.array([-rz * y + ry * z, rz * x - rx * z, -ry * x + rx * y])
    np.testing.assert_allclose(got.velocity_m_per_year, expected, rtol=0, atol=1e-15)
    assert abs(got.velocity_m_per_year[0] - VELOCITY[0]) > 0.005  # the Eurasian plate rotation


def test_identity_transform(vd):
    got = vd.frame_catalog_transform(STATION, "ITRF2020", "ITRF2020", 2020.0)
    np.testing.assert_array_equal(got.position_m, STATION)
    assert got.velocity_m_per_year is None
    assert repr(got) == "TerrestrialState(position_m=[4027894.006, 307045.6, 4919474.91], has_velocity=false)"
    # The result arrays are copies.
    got.position_m[0] = 0.0
    assert got.position_m[0] == STATION[0]


def test_propagation_and_transform_from_epoch(vd):
    moved = vd.frame_catalog_propagate_position(np.array([1.0, 2.0, 3.0]), np.array([0.01, 0.0, 0.0]), 2000.0, 2010.0)
    np.testing.assert_allclose(moved, [1.1, 2.0, 3.0], rtol=0, atol=1e-15)
    np.testing.assert_array_equal(vd.frame_catalog_propagate_position(STATION, VELOCITY, 2010.0, 2010.0), STATION)

    state = vd.frame_catalog_transform_from_epoch(STATION, VELOCITY, 2005.0, "ITRF2014", "ITRF2008", 2012.0)
    at_2012 = vd.frame_catalog_propagate_position(STATION, VELOCITY, 2005.0, 2012.0)
    direct = vd.frame_catalog_transform(at_2012, "ITRF2014", "ITRF2008", 2012.0, velocity_m_per_year=VELOCITY)
    np.testing.assert_array_equal(state.position_m, direct.position_m)
    np.testing.assert_array_equal(state.velocity_m_per_year, direct.velocity_m_per_year)
    assert repr(state).endswith("has_velocity=true)")


def test_frame_entries_and_names(vd):
    tf = vd.TerrestrialFrame
    assert vd.frame_catalog_entry("itrf2020", "etrf2020").to_frame == tf.ETRF2020
    assert vd.frame_catalog_entry(tf.ITRF2014, tf.ITRF2008).from_frame == tf.ITRF2014
    assert vd.frame_catalog_entry("ITRF2014", "ITRF2020") is None
    assert vd.frame_catalog_entry("ITRF2020", "ITRF2020") is None
    assert tf.ETRF2020 == 3 and int(tf.ITRF2014) == 1 and tf.ITRF2014 != tf.ITRF2008
    assert tf.ITRF2014.label == "ITRF2014" and repr(tf.ITRF2020) == "TerrestrialFrame.ITRF2020"
    with pytest.raises(TypeError):
        tf.ITRF2020 < tf.ITRF2014
    with pytest.raises(TypeError):
        hash(tf.ITRF2020)


@pytest.mark.parametrize("call, exc, message", [
    (lambda vd: vd.frame_catalog_entry("itrf2015", "ITRF2020"), ValueError,
     'unknown terrestrial frame "ITRF2015"; expected ITRF2020, ITRF2014, ITRF2008, or ETRF2020'),
    (lambda vd: vd.frame_catalog_entry(" ITRF2020", "ITRF2014"), ValueError,
     'unknown terrestrial frame " ITRF2020"; expected ITRF2020, ITRF2014, ITRF2008, or ETRF2020'),
    (lambda vd: vd.frame_catalog_transform(np.zeros(4), "ITRF2020", "ITRF2014", 2020.0), ValueError,
     "position_m must be a length-3 numeric vector (3,)"),
    (lambda vd: vd.frame_catalog_transform(np.array([1.0, 2.0, math.nan]), "ITRF2020", "ITRF2014", 2020.0),
     ValueError, "invalid frame catalog z_m: must be finite"),
    (lambda vd: vd.frame_catalog_transform(STATION, "ITRF2020", "ITRF2014", 2020.0,
                                           velocity_m_per_year=np.array([math.inf, 0.0, 0.0])),
     ValueError, "invalid frame catalog vx_m_per_year: must be finite"),
    (lambda vd: vd.frame_catalog_transform(STATION, "ITRF2020", "ITRF2020", math.nan), ValueError,
     "invalid frame catalog epoch_year: must be finite"),
    (lambda vd: vd.frame_catalog_propagate_position(STATION, VELOCITY, 2000.0, math.inf), ValueError,
     "invalid frame catalog epoch_year: must be finite"),
    (lambda vd: vd.frame_catalog_propagate_position(np.array([1e308, 0, 0]), np.array([1e308, 0, 0]), 0.0, 10.0),
     ValueError, "invalid frame catalog x_m: must be finite"),
    (lambda vd: vd.frame_catalog_transform_from_epoch(STATION, np.zeros(2), 2000.0, "ITRF2020", "ITRF2014", 2001.0),
     ValueError, "velocity_m_per_year must be a length-3 numeric vector (3,)"),
])
def test_refusals(vd, call, exc, message):
    with pytest.raises(exc) as info:
        call(vd)
    assert type(info.value) is exc
    assert str(info.value) == message


@pytest.mark.parametrize("call, name", [
    (lambda vd: vd.frame_catalog_transform([1.0, 2.0, 3.0], "ITRF2020", "ITRF2014", 2020.0), "position_m"),
    (lambda vd: vd.frame_catalog_transform(STATION, 0, "ITRF2014", 2020.0), "from_frame"),
    (lambda vd: vd.frame_catalog_transform(STATION, "ITRF2020", "ITRF2014", "2020"), "epoch_year"),
    (lambda vd: vd.frame_catalog_entry("ITRF2020", None), "to_frame"),
    (lambda vd: vd.HelmertParameters([0.0, 0.0, 0.0], 0.0, np.zeros(3)), "translation_mm"),
])
def test_type_errors_name_the_argument(vd, call, name):
    with pytest.raises(TypeError, match=name):
        call(vd)


def test_value_holders(vd):
    p = vd.HelmertParameters(np.array([1.0, 2.0, 3.0]), math.nan, np.array([1e-5, 2.5e16, 0.5]))
    assert math.isnan(p.scale_ppb)
    assert repr(p) == "HelmertParameters(translation_mm=[1.0, 2.0, 3.0], scale_ppb=NaN, rotation_mas=[1e-5, 2.5e16, 0.5])"
    r = vd.HelmertRates(np.zeros(3), 0.03, np.array([0.086, 0.519, -0.753]))
    np.testing.assert_array_equal(r.rotation_mas_per_year, [0.086, 0.519, -0.753])
    with pytest.raises(ValueError, match=r"^rotation_mas_per_year must be a length-3 numeric vector \(3,\)$"):
        vd.HelmertRates(np.zeros(3), 0.0, np.zeros(2))
