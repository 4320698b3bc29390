import math

import numpy as np
import pytest

A = 6378137.0
# Twice the WGS84 quarter meridian.
MERIDIAN_HALF_M = 20003931.458625457


def angle_diff(a, b):
    return np.abs((np.asarray(a) - np.asarray(b) + 180.0) % 360.0 - 180.0)


@pytest.fixture(scope="module")
def geod():
    pyproj = pytest.importorskip("pyproj")
    return pyproj.Geod(ellps="WGS84")


def random_points(rng, n):
    lat = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    lon = rng.uniform(-180.0, 180.0, n)
    return lat, lon


def test_inverse_reference_line(vd):
    s12, azi1, azi2 = vd.geodesic_inverse(40.64, -73.78, 1.36, 103.99)
    assert s12 == pytest.approx(15347512.94051294, abs=1e-8)
    assert azi1 == pytest.approx(3.3057734780176, abs=1e-12)
    assert azi2 == pytest.approx(177.48784020815515, abs=1e-12)


def test_direct_reference_line(vd):
    lat2, lon2, azi2 = vd.geodesic_direct(40.64, -73.78, 45.0, 1e7)
    assert lat2 == pytest.approx(32.6211004637258, abs=1e-12)
    assert lon2 == pytest.approx(49.052487092959836, abs=1e-12)
    assert azi2 == pytest.approx(140.40598587680074, abs=1e-12)


def test_equatorial_line_is_exact(vd):
    assert vd.geodesic_inverse(0.0, 0.0, 0.0, 179.0) == (A * (179.0 * (math.pi / 180.0)), 90.0, 90.0)
    assert vd.geodesic_inverse(0.0, 10.0, 0.0, -20.0) == (A * (30.0 * (math.pi / 180.0)), -90.0, -90.0)


@pytest.mark.parametrize(
    ("lat", "azimuth"),
    [(0.0, 0.0), (-35.0, 0.0), (-90.0, 0.0), (35.0, 180.0), (90.0, 180.0)],
)
def test_identical_points(vd, lat, azimuth):
    assert vd.geodesic_inverse(lat, 12.5, lat, 12.5) == (0.0, azimuth, azimuth)


@pytest.mark.parametrize(("lon1", "lon2"), [(0.0, 180.0), (0.0, -180.0), (-90.0, 90.0)])
def test_equatorial_antipodes_run_over_the_south_pole(vd, lon1, lon2):
    s12, azi1, azi2 = vd.geodesic_inverse(0.0, lon1, 0.0, lon2)
    assert s12 == pytest.approx(MERIDIAN_HALF_M, abs=1e-7)
    assert azi1 == pytest.approx(180.0, abs=1e-12)
    assert azi2 == pytest.approx(0.0, abs=1e-12)


@pytest.mark.parametrize(
    ("lat1", "lat2", "azi1", "azi2"),
    [(10.0, 50.0, 0.0, 0.0), (50.0, 10.0, 180.0, 180.0), (-30.0, 20.0, 0.0, 0.0)],
)
def test_points_on_one_meridian(vd, geod, lat1, lat2, azi1, azi2):
    s12, a1, a2 = vd.geodesic_inverse(lat1, 33.0, lat2, 33.0)
    assert (a1, a2) == (azi1, azi2)
    assert s12 == pytest.approx(geod.inv(33.0, lat1, 33.0, lat2)[2], abs=1.5e-8)


def test_opposite_meridians_go_over_the_pole_of_the_higher_point(vd):
    s12, azi1, azi2 = vd.geodesic_inverse(60.0, 0.0, 20.0, 180.0)
    assert azi1 == pytest.approx(0.0, abs=1e-12)
    assert azi2 == pytest.approx(180.0, abs=1e-12)
    s_up, _, _ = vd.geodesic_inverse(60.0, 0.0, 90.0, 0.0)
    s_down, _, _ = vd.geodesic_inverse(90.0, 0.0, 20.0, 0.0)
    assert s12 == pytest.approx(s_up + s_down, abs=1e-7)


def test_inverse_agrees_with_peer_on_random_global_pairs(vd, geod):
    rng = np.random.default_rng(20240613)
    lat1, lon1 = random_points(rng, 10_000)
    lat2, lon2 = random_points(rng, 10_000)
    # A share of nearly antipodal pairs, which start from the astroid.
    k = 2_000
    lat2[:k] = np.clip(-lat1[:k] + rng.normal(0.0, 0.5, k), -90.0, 90.0)
    lon2[:k] = lon1[:k] + 180.0 + rng.normal(0.0, 0.5, k)
    ours = np.array([vd.geodesic_inverse(*p) for p in zip(lat1, lon1, lat2, lon2)])
    azi1, back2, s12 = geod.inv(lon1, lat1, lon2, lat2)
    assert np.abs(ours[:, 0] - s12).max() <= 15e-9
    assert angle_diff(ours[:, 1], azi1).max() <= 1e-9
    assert angle_diff(ours[:, 2], back2 + 180.0).max() <= 1e-9


def test_inverse_agrees_with_peer_on_short_lines(vd, geod):
    rng = np.random.default_rng(77)
    n = 4_000
    lat1, lon1 = random_points(rng, n)
    s = 10.0 ** rng.uniform(-1.0, 5.0, n)
    lon2, lat2, _ = geod.fwd(lon1, lat1, rng.uniform(-180.0, 180.0, n), s)
    ours = np.array([vd.geodesic_inverse(*p) for p in zip(lat1, lon1, lat2, lon2)])
    azi1, back2, s12 = geod.inv(lon1, lat1, lon2, lat2)
    assert np.abs(ours[:, 0] - s12).max() <= 15e-9
    # An azimuth can only be as good as the end points: below a kilometre
    # compare the sideways offset it implies instead of the angle.
    side1 = np.radians(angle_diff(ours[:, 1], azi1)) * s12
    side2 = np.radians(angle_diff(ours[:, 2], back2 + 180.0)) * s12
    assert max(side1.max(), side2.max()) <= 15e-9
    long_enough = s12 >= 1000.0
    assert angle_diff(ours[long_enough, 1], azi1[long_enough]).max() <= 1e-9


def test_very_short_line_is_answered_directly(vd, geod):
    s12, azi1, azi2 = vd.geodesic_inverse(45.0, 7.0, 45.000001, 7.000001)
    ref_azi1, ref_back2, ref_s12 = geod.inv(7.0, 45.0, 7.000001, 45.000001)
    assert s12 == pytest.approx(ref_s12, abs=1e-9)
    assert s12 * math.radians(angle_diff(azi1, ref_azi1)) <= 1e-9
    assert s12 * math.radians(angle_diff(azi2, ref_back2 + 180.0)) <= 1e-9


def test_direct_agrees_with_peer(vd, geod):
    rng = np.random.default_rng(4242)
    n = 10_000
    lat1, lon1 = random_points(rng, n)
    azi1 = rng.uniform(-180.0, 180.0, n)
    s12 = rng.uniform(-2.0e7, 2.0e7, n)
    ours = np.array([vd.geodesic_direct(*p) for p in zip(lat1, lon1, azi1, s12)])
    lon2, lat2, back2 = geod.fwd(lon1, lat1, azi1, s12)
    assert np.abs(ours[:, 0] - lat2).max() <= 1e-9
    assert angle_diff(ours[:, 1], lon2).max() <= 1e-9
    assert angle_diff(ours[:, 2], back2 + 180.0).max() <= 1e-9
    assert ((ours[:, 1] > -180.0) & (ours[:, 1] <= 180.0)).all()


def test_direct_then_inverse_returns_to_the_distance(vd):
    rng = np.random.default_rng(9)
    for lat1, lon1, azi1, s12 in zip(
        rng.uniform(-80, 80, 200), rng.uniform(-180, 180, 200), rng.uniform(-180, 180, 200), rng.uniform(1, 1.9e7, 200)
    ):
        lat2, lon2, azi2 = vd.geodesic_direct(lat1, lon1, azi1, s12)
        back, a1, a2 = vd.geodesic_inverse(lat1, lon1, lat2, lon2)
        assert back == pytest.approx(s12, abs=2e-8)
        assert angle_diff(a1, azi1) <= 1e-9
        assert angle_diff(a2, azi2) <= 1e-9


@pytest.mark.parametrize(
    ("same", "other"),
    [
        ((20.0, 30.0, 45.0, 1e6), (20.0, 390.0, 45.0, 1e6)),
        ((20.0, 30.0, 45.0, 1e6), (20.0, 30.0, 405.0, 1e6)),
        ((20.0, 30.0, 45.0, 1e6), (20.0, -330.0, -315.0, 1e6)),
    ],
)
def test_direct_accepts_any_longitude_and_azimuth(vd, same, other):
    lat_a, lon_a, azi_a = vd.geodesic_direct(*same)
    lat_b, lon_b, azi_b = vd.geodesic_direct(*other)
    assert lat_a == pytest.approx(lat_b, abs=1e-12)
    assert angle_diff(lon_a, lon_b) <= 1e-12
    assert angle_diff(azi_a, azi_b) <= 1e-12
    assert -180.0 < lon_b <= 180.0


def test_negative_distance_walks_backwards(vd):
    lat2, lon2, azi2 = vd.geodesic_direct(10.0, 20.0, 60.0, -5e5)
    lat_back, lon_back, _ = vd.geodesic_direct(lat2, lon2, azi2, 5e5)
    assert (lat_back, lon_back) == pytest.approx((10.0, 20.0), abs=1e-12)


def test_inverse_accepts_longitudes_outside_the_range(vd):
    assert vd.geodesic_inverse(10.0, 725.0, -20.0, -1070.0) == pytest.approx(
        vd.geodesic_inverse(10.0, 5.0, -20.0, 10.0), abs=1e-9
    )


@pytest.mark.parametrize(
    ("func", "args", "message"),
    [
        ("geodesic_inverse", (91.0, 0.0, 0.0, 0.0), "invalid geodesic input lat1_deg: must be in [-90, 90] degrees"),
        ("geodesic_inverse", (0.0, math.nan, 0.0, 0.0), "invalid geodesic input lon1_deg: must be finite"),
        ("geodesic_inverse", (0.0, 0.0, -90.5, 0.0), "invalid geodesic input lat2_deg: must be in [-90, 90] degrees"),
        ("geodesic_inverse", (0.0, 0.0, 0.0, math.inf), "invalid geodesic input lon2_deg: must be finite"),
        ("geodesic_inverse", (math.nan, math.inf, 0.0, 0.0), "invalid geodesic input lat1_deg: must be finite"),
        ("geodesic_inverse", (0.0, math.nan, 95.0, 0.0), "invalid geodesic input lon1_deg: must be finite"),
        ("geodesic_direct", (90.0000001, 0.0, 0.0, 1.0), "invalid geodesic input lat1_deg: must be in [-90, 90] degrees"),
        ("geodesic_direct", (0.0, math.nan, 0.0, 1.0), "invalid geodesic input lon1_deg: must be finite"),
        ("geodesic_direct", (0.0, 0.0, -math.inf, 1.0), "invalid geodesic input azi1_deg: must be finite"),
        ("geodesic_direct", (0.0, 0.0, 0.0, math.nan), "invalid geodesic input s12_m: must be finite"),
        ("geodesic_direct", (0.0, 0.0, math.nan, math.nan), "invalid geodesic input azi1_deg: must be finite"),
    ],
)
def test_refused_inputs(vd, func, args, message):
    with pytest.raises(vd.GeodesicError) as info:
        getattr(vd, func)(*args)
    assert str(info.value) == message
    assert info.value.args == (message,)
    assert isinstance(info.value, ValueError)


def test_poles_are_accepted(vd):
    s12, azi1, azi2 = vd.geodesic_inverse(90.0, 0.0, -90.0, 0.0)
    assert s12 == pytest.approx(MERIDIAN_HALF_M, abs=1e-7)
    assert vd.geodesic_direct(-90.0, 0.0, 0.0, MERIDIAN_HALF_M / 2.0)[0] == pytest.approx(0.0, abs=1e-9)


def test_arguments_by_keyword_and_their_types(vd):
    assert vd.geodesic_inverse(lat1_deg=1, lon1_deg=2, lat2_deg=3, lon2_deg=4) == vd.geodesic_inverse(1.0, 2.0, 3.0, 4.0)
    assert vd.geodesic_direct(lat1_deg=1, lon1_deg=2, azi1_deg=3, s12_m=4) == vd.geodesic_direct(1.0, 2.0, 3.0, 4.0)
    with pytest.raises(TypeError, match="lat2_deg"):
        vd.geodesic_inverse(0.0, 0.0, "1", 0.0)
    with pytest.raises(TypeError, match="s12_m"):
        vd.geodesic_direct(0.0, 0.0, 0.0, None)


def test_signatures_and_docs(vd):
    assert vd.geodesic_inverse.__text_signature__ == "(lat1_deg, lon1_deg, lat2_deg, lon2_deg)"
    assert vd.geodesic_direct.__text_signature__ == "(lat1_deg, lon1_deg, azi1_deg, s12_m)"
    assert vd.geodesic_inverse.__doc__.startswith("Solve the WGS84 inverse geodesic problem.")
    assert vd.geodesic_direct.__doc__.startswith("Solve the WGS84 direct geodesic problem.")
    for doc in (vd.geodesic_inverse.__doc__, vd.geodesic_direct.__doc__):
        assert "GeodesicError" in doc and "[-90, 90]" in doc
