"""The grids compiled into the module and the ten module functions bound to
them: the EGM96 one-degree grid behind the egm96_ names, the coarse 30-degree
grid behind the unprefixed ones."""

import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

EQUATOR_EVERY_30 = [1716, -982, -6275, -6324, 5835, 6333, 2115, 1273, -2315, -429, -1263, 216]
NORTH_45_EVERY_45 = [4714, 57, -5930, 2868, -643, -2744, -3379, 2785]


def nodes(lat, lons):
    return np.column_stack([np.full(len(lons), float(lat)), np.asarray(lons, dtype=float)])


@pytest.mark.parametrize(
    ("lat", "lons", "centimetres"),
    [
        (0, range(0, 360, 30), EQUATOR_EVERY_30),
        (45, range(0, 360, 45), NORTH_45_EVERY_45),
        (5, [79], [-10659]),
        (-8, [147], [8423]),
        (-90, range(0, 360, 7), [-2953] * len(range(0, 360, 7))),
    ],
)
def test_egm96_table_telling_values(vd, lat, lons, centimetres):
    got = vd.egm96_undulations_deg(nodes(lat, list(lons)))
    assert got.tolist() == [c / 100 for c in centimetres]


def test_egm96_extremes_are_the_table_extremes(vd):
    lat, lon = np.meshgrid(np.arange(-90.0, 91.0), np.arange(0.0, 360.0), indexing="ij")
    values = vd.egm96_undulations_deg(np.column_stack([lat.ravel(), lon.ravel()]))
    assert values.min() == -106.59 and values.max() == 84.23
    assert np.count_nonzero(values == -106.59) == 1 and np.count_nonzero(values == 84.23) == 1


@pytest.mark.parametrize(
    ("function", "args", "expected"),
    [
        ("egm96_undulation", (math.pi / 2, 0.0), 13.61),
        ("egm96_undulation", (-math.pi / 2, 1.0), -29.53),
        ("egm96_undulation", (0.0, 0.0), 17.16),
        ("egm96_undulation", (0.0, 2 * math.pi), 17.16),
        ("egm96_ellipsoidal_height_m", (0.0, 0.0, 0.0), 17.16),
        ("egm96_orthometric_height_m", (0.0, 0.0, 0.0), -17.16),
        ("egm96_ellipsoidal_height_m", (100.0, 0.0, 0.0), 117.16),
        ("geoid_undulation", (0.0, 0.0), 17.0),
        ("geoid_undulation", (0.0, math.pi), -10.0),
        ("geoid_undulation", (0.0, -math.pi), -10.0),
        ("geoid_undulation", (math.pi / 12, 0.0), 31.0),
        ("geoid_undulation", (-math.pi / 2, 2.0), -30.0),
        ("geoid_undulation", (math.pi / 3, math.pi / 6), 25.0),
        ("ellipsoidal_height_m", (10.0, 0.0, 0.0), 27.0),
        ("orthometric_height_m", (10.0, 0.0, 0.0), -7.0),
    ],
)
def test_module_function_values(vd, function, args, expected):
    assert getattr(vd, function)(*args) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    ("scalar", "batch_deg", "batch_rad"),
    [
        ("egm96_undulation", "egm96_undulations_deg", "egm96_undulations_rad"),
        ("geoid_undulation", "geoid_undulations_deg", "geoid_undulations_rad"),
    ],
)
def test_batch_functions_agree_with_the_scalar_one(vd, scalar, batch_deg, batch_rad):
    rng = np.random.default_rng(11)
    rad = np.column_stack([rng.uniform(-math.pi / 2, math.pi / 2, 200), rng.uniform(-7, 7, 200)])
    expected = [getattr(vd, scalar)(a, b) for a, b in rad]
    np.testing.assert_array_equal(getattr(vd, batch_rad)(rad), expected)
    np.testing.assert_array_equal(getattr(vd, batch_rad)(rad[::3]), expected[::3])
    deg = np.column_stack([rng.uniform(-90, 90, 50), rng.uniform(-500, 500, 50)])
    expected_deg = [getattr(vd, scalar)(a / 57.29577951308232, b / 57.29577951308232) for a, b in deg]
    np.testing.assert_allclose(getattr(vd, batch_deg)(deg), expected_deg, rtol=0, atol=1e-9)


@pytest.mark.parametrize("function", ["egm96_undulation", "geoid_undulation"])
def test_nan_position_gives_nan_without_raising(vd, function):
    assert math.isnan(getattr(vd, function)(math.nan, 0.0))
    assert math.isnan(getattr(vd, function)(0.0, math.inf))


@pytest.mark.parametrize(
    ("function", "points", "kind", "message"),
    [
        ("egm96_undulations_deg", np.zeros((2, 2), dtype=np.float32), TypeError, "points_deg"),
        ("geoid_undulations_rad", [[0.0, 0.0]], TypeError, "points_rad"),
        ("egm96_undulations_rad", np.zeros((1, 3)), ValueError, "points_rad must have shape (n, 2), got (_, 3)"),
        ("geoid_undulations_deg", np.array([[1.0, np.nan]]), ValueError, "points_deg[0] must contain only finite values"),
    ],
)
def test_batch_function_refusals(vd, function, points, kind, message):
    with pytest.raises(kind) as info:
        getattr(vd, function)(points)
    assert message in str(info.value)


def test_scalar_arguments_accept_numbers_and_refuse_text(vd):
    assert vd.egm96_undulation(0, 0) == vd.egm96_undulation(np.float64(0.0), 0.0)
    with pytest.raises(TypeError, match="lon_rad"):
        vd.egm96_undulation(0.0, "0")
    with pytest.raises(TypeError, match="orthometric_height_m"):
        vd.ellipsoidal_height_m(None, 0.0, 0.0)


def test_functions_are_registered_in_order_with_exact_signatures(vd):
    names = [
        "Egm2008GridSpacing",
        "ProjVgridshiftArithmetic",
        "Egm2008RasterWindow",
        "GeoidGrid",
        "geoid_undulation",
        "geoid_undulations_rad",
        "geoid_undulations_deg",
        "orthometric_height_m",
        "ellipsoidal_height_m",
        "egm96_undulation",
        "egm96_undulations_rad",
        "egm96_undulations_deg",
        "egm96_orthometric_height_m",
        "egm96_ellipsoidal_height_m",
    ]
    start = vd.__all__.index(names[0])
    assert vd.__all__[start : start + len(names)] == names
    assert vd.egm96_orthometric_height_m.__text_signature__ == "(ellipsoidal_height_m, lat_rad, lon_rad)"
    assert vd.geoid_undulations_deg.__text_signature__ == "(points_deg)"
    assert vd.egm96_undulation.__doc__.startswith("Geoid undulation `N`")


def test_first_calls_from_many_threads_agree():
    # A fresh interpreter, so the first calls really are the first.
    script = textwrap.dedent(
        """
        import threading
        from veldrian import _veldrian as vd
        barrier = threading.Barrier(8)
        results = []
        def run():
            barrier.wait()
            results.append((vd.egm96_undulation(0.7, 1.3), vd.geoid_undulation(0.7, 1.3)))
        threads = [threading.Thread(target=run) for _ in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        assert len(set(results)) == 1, results
        print(results[0])
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.strip()
