"""Conjunctions from Python: the encounter frame and plane, the collision
probability with its three integrators, and the 3x3 covariance helpers."""

import math

import numpy as np
import pytest

# The conjunction data message example (section 4): EME2000 states and RTN
# position covariances, typed in from the file (m^2 scaled to km^2).
CDM = "ccsds/cdm_example_section4.kvn"
R1 = np.array([2570.097065, 2244.654904, 6281.497978])
V1 = np.array([4.418769571, 4.833547743, -3.526774282])
R2 = np.array([2569.540800, 2245.093614, 6281.599946])
V2 = np.array([-2.888612500, -6.007247516, 3.328770172])
RTN1 = (41.42, -8.579, 2533.0, -23.13, 13.36, 70.98)
RTN2 = (1337.0, -48060.0, 2.492e6, -32.98, -758.88, 71.05)


def rtn_matrix(rr, tr, tt, nr, nt, nn):
    return np.array([[rr, tr, nr], [tr, tt, nt], [nr, nt, nn]]) * 1e-6


def cdm_value(fixtures_dir, key, object_index):
    """The value of `key` in the given object's section (0 for the header)."""
    section = 0
    for line in (fixtures_dir / CDM).read_text().splitlines():
        if line.startswith("OBJECT "):
            section += 1
        if section == object_index and line.split("=")[0].strip() == key:
            return float(line.split("=")[1].split("[")[0])
    raise KeyError(key)


@pytest.fixture
def cdm_objects(vd, fixtures_dir):
    # The typed-in states are those of the file.
    for i, (r, v) in enumerate(((R1, V1), (R2, V2)), start=1):
        assert [cdm_value(fixtures_dir, k, i) for k in ("X", "Y", "Z")] == list(r)
        assert [cdm_value(fixtures_dir, k, i) for k in ("X_DOT", "Y_DOT", "Z_DOT")] == list(v)
    assert cdm_value(fixtures_dir, "CT_T", 2) == RTN2[2]
    c1 = vd.rtn_to_eci_covariance(rtn_matrix(*RTN1), R1, V1)
    c2 = vd.rtn_to_eci_covariance(rtn_matrix(*RTN2), R2, V2)
    return vd.ConjunctionState(R1, V1, c1), vd.ConjunctionState(R2, V2, c2)


def test_rtn_covariances_stay_symmetric(vd):
    for rtn, r, v in ((RTN1, R1, V1), (RTN2, R2, V2)):
        c_rtn = rtn_matrix(*rtn)
        c = vd.rtn_to_eci_covariance(c_rtn, r, v)
        assert np.abs(c - c.T).max() <= 1e-15
        assert vd.covariance_is_symmetric(c)
        assert vd.covariance_is_positive_semidefinite(c)
        np.testing.assert_allclose(np.linalg.eigvalsh(c), np.linalg.eigvalsh(c_rtn), rtol=1e-9)


@pytest.mark.parametrize(
    "method, expected",
    [("FOSTER_EQUAL_AREA", 4.857366e-7), ("FOSTER_NUMERICAL", 4.737376e-7), ("ALFANO_2005", 4.742540e-7)],
)
def test_cdm_collision_probability(vd, fixtures_dir, cdm_objects, method, expected):
    o1, o2 = cdm_objects
    p = vd.collision_probability(o1, o2, 0.02, getattr(vd.PcMethod, method))
    assert p.pc == pytest.approx(expected, rel=2e-6)
    # The message's miss distance and relative speed (715 m, 14762 m/s).
    assert p.miss_km == pytest.approx(0.715747, abs=1e-6)
    assert p.miss_km * 1000.0 == pytest.approx(cdm_value(fixtures_dir, "MISS_DISTANCE", 0), abs=1.0)
    assert p.relative_speed_km_s == pytest.approx(14.762085, abs=1e-6)
    assert p.sigma_x_km == pytest.approx(0.207490, abs=1e-6)
    assert p.sigma_z_km == pytest.approx(0.020943, abs=1e-6)
    # The two Foster grids agree with an independent 60x90 grid within 2.5 %.
    assert p.pc == pytest.approx(4.742188e-7, rel=0.025)


def test_cdm_probability_at_the_file_radius_is_illustrative(vd, fixtures_dir, cdm_objects):
    # The file's probability is not what its own AREA_PC radius gives: that
    # radius is a few metres, and the covariances put the miss ~3.4 sigma out.
    o1, o2 = cdm_objects
    area = cdm_value(fixtures_dir, "AREA_PC", 1) + cdm_value(fixtures_dir, "AREA_PC", 2)
    radius_km = math.sqrt(area / math.pi) / 1000.0
    p = vd.collision_probability(o1, o2, radius_km)
    assert 1e-10 < p.pc < 1e-8
    assert p.pc < cdm_value(fixtures_dir, "COLLISION_PROBABILITY", 0) / 1000.0


def zero3():
    return np.zeros((3, 3))


def obj(vd, r, v, cov=None):
    return vd.ConjunctionState(np.array(r, float), np.array(v, float), zero3() if cov is None else cov)


@pytest.mark.parametrize(
    "rel_v, x_hat, z_hat",
    [([0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [-1.0, 0.0, 0.0]), ([1.0, 0.0, 0.0], [0.0, 0.0, 1.0], [0.0, -1.0, 0.0])],
)
def test_coincident_positions_use_the_fallback_axis(vd, rel_v, x_hat, z_hat):
    z = np.zeros(3)
    f = vd.encounter_frame(z, z, z, np.array(rel_v))
    assert f.miss_km == 0.0
    np.testing.assert_array_equal(f.x_hat, x_hat)
    np.testing.assert_array_equal(f.y_hat, rel_v)
    np.testing.assert_array_equal(f.z_hat, z_hat)


@pytest.mark.parametrize(
    "diag, sigmas, miss_xz",
    [((4e-4, 1.0, 1e-4), (0.02, 0.01), (0.1, 0.0)), ((1e-4, 1.0, 4e-4), (0.02, 0.01), (6.123233995736766e-18, -0.1))],
)
def test_projection_and_principal_axes(vd, diag, sigmas, miss_xz):
    z = np.zeros(3)
    r2, v2 = np.array([0.1, 0.0, 0.0]), np.array([0.0, 1.0, 0.0])
    f = vd.encounter_frame(z, z, r2, v2)
    np.testing.assert_array_equal(f.x_hat, [1, 0, 0])
    np.testing.assert_array_equal(f.z_hat, [0, 0, -1])
    assert f.miss_km == 0.1
    half = np.diag(diag) / 2.0
    np.testing.assert_array_equal(vd.encounter_plane_covariance(f, np.diag(diag)),
                                  [[diag[0], 0.0], [0.0, diag[2]]])
    p = vd.collision_probability(obj(vd, z, z, half), obj(vd, r2, v2, half), 0.01)
    assert (p.sigma_x_km, p.sigma_z_km) == pytest.approx(sigmas, rel=1e-15)
    # The miss lies along the minor axis when z dominates: the disc is then
    # 10 minor sigmas away and the probability far smaller.
    px, pz = miss_xz
    expected = 0.25 * (math.erf((px + 0.01 * 0.8862269254527579) / (math.sqrt(2) * sigmas[0]))
                       - math.erf((px - 0.01 * 0.8862269254527579) / (math.sqrt(2) * sigmas[0]))) * (
        math.erf((pz + 0.01 * 0.8862269254527579) / (math.sqrt(2) * sigmas[1]))
        - math.erf((pz - 0.01 * 0.8862269254527579) / (math.sqrt(2) * sigmas[1])))
    assert p.pc == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("method", ["FOSTER_EQUAL_AREA", "FOSTER_NUMERICAL", "ALFANO_2005"])
@pytest.mark.parametrize("miss, expected", [(0.005, 1.0), (0.05, 0.0)])
def test_exactly_known_objects(vd, method, miss, expected):
    z = np.zeros(3)
    p = vd.collision_probability(obj(vd, z, z), obj(vd, [miss, 0, 0], [0, 1, 0]), 0.01,
                                 getattr(vd.PcMethod, method))
    assert p.pc == expected
    assert p.sigma_x_km == p.sigma_z_km == 0.0


@pytest.mark.parametrize("method", ["FOSTER_NUMERICAL", "ALFANO_2005"])
def test_fixed_grids_never_report_above_one(vd, method):
    z = np.zeros(3)
    tight = obj(vd, [0.0005, 0, 0], [0, 1, 0], np.eye(3) * 1e-6)
    with pytest.raises(vd.SolveError) as err:
        vd.collision_probability(obj(vd, z, z), tight, 0.02, getattr(vd.PcMethod, method))
    text = str(err.value)
    assert text.startswith(method.lower())
    assert "sigma_z_km 0.001 " in text and "hard_body_radius_km 0.02" in text


def test_far_miss_underflows_to_zero_not_below(vd):
    z = np.zeros(3)
    far = obj(vd, [50.0, 0, 0], [0, 1, 0], np.eye(3) * 1e-4)
    for m in (vd.PcMethod.FOSTER_EQUAL_AREA, vd.PcMethod.FOSTER_NUMERICAL, vd.PcMethod.ALFANO_2005):
        assert vd.collision_probability(obj(vd, z, z), far, 0.01, m).pc == 0.0


def pair_delta(delta):
    m = np.eye(3)
    m[1, 0] = delta  # the difference is exactly delta
    return m


@pytest.mark.parametrize(
    "matrix, symmetric, psd",
    [
        (pair_delta(1e-12), False, False),
        (pair_delta(0.9e-12), True, True),
        (np.diag([1.0, 1.0, -1e-15]), True, True),
        (np.diag([1.0, 1.0, -2e-15]), True, False),
        (np.array([[1.0, 2.0, 0.0], [2.0, 1.0, 0.0], [0.0, 0.0, 1.0]]), True, False),
        (np.where(np.eye(3) == 1, math.nan, 0.0), True, False),
    ],
)
def test_covariance_predicates(vd, matrix, symmetric, psd):
    assert vd.covariance_is_symmetric(matrix) is symmetric
    assert vd.covariance_is_positive_semidefinite(matrix) is psd


def good_pair(vd, cov1=None, cov2=None):
    return (obj(vd, [0, 0, 0], [0, 0, 0], cov1 if cov1 is not None else np.eye(3) * 1e-4),
            obj(vd, [0.01, 0, 0], [0, 1, 0], cov2 if cov2 is not None else np.eye(3) * 1e-4))


def near_asymmetric():
    m = np.eye(3) * 1e-4
    m[1, 2] = 1e-5
    m[2, 1] = 1e-5 + 0.6e-12
    return m


@pytest.mark.parametrize(
    "args, exc, message",
    [
        (lambda vd: (*good_pair(vd, np.where(np.eye(3) == 1, math.nan, 0.0)), 0.01), ValueError,
         "object1.covariance_km2 must be finite"),
        (lambda vd: (*good_pair(vd, None, np.where(np.eye(3) == 1, math.nan, 0.0)), 0.01), ValueError,
         "object2.covariance_km2 must be finite"),
        (lambda vd: (*good_pair(vd, np.diag([-2e-15, 1, 1])), 0.01), ValueError,
         "object1.covariance_km2 must be positive"),
        (lambda vd: (*good_pair(vd, near_asymmetric(), near_asymmetric()), 0.01), ValueError,
         "combined_covariance_km2 must be positive"),
        (lambda vd: (*good_pair(vd), 0.0), ValueError, "hard_body_radius_km must be positive"),
        (lambda vd: (*good_pair(vd), math.nan), ValueError, "hard_body_radius_km must be finite"),
        (lambda vd: (obj(vd, [math.nan, 0, 0], [0, 0, 0]), obj(vd, [1, 0, 0], [math.nan, 0, 0]), 0.01),
         ValueError, "object1.position_km must be finite"),
        (lambda vd: (obj(vd, [0, 0, 0], [0, 1, 0]), obj(vd, [1, 0, 0], [0, 1, 0]), 0.01), "SolveError",
         "encounter frame is undefined"),
    ],
)
def test_collision_probability_refusals(vd, args, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    with pytest.raises(exc) as err:
        vd.collision_probability(*args(vd))
    assert str(err.value) == message


def test_diagonal_at_the_negative_bound_is_accepted(vd):
    o1, o2 = good_pair(vd, np.diag([-1e-15, 1e-4, 1e-4]))
    assert vd.collision_probability(o1, o2, 0.01).pc > 0.0


def test_method_argument(vd):
    o1, o2 = good_pair(vd)
    default = vd.collision_probability(o1, o2, 0.01)
    again = vd.collision_probability(o1, o2, 0.01, method=vd.PcMethod.FOSTER_EQUAL_AREA)
    assert default == again and default is not again
    assert default != vd.collision_probability(o1, o2, 0.01, vd.PcMethod.ALFANO_2005)
    with pytest.raises(TypeError, match="method"):
        vd.collision_probability(o1, o2, 0.01, method=None)
    with pytest.raises(TypeError, match="method"):
        vd.collision_probability(o1, o2, 0.01, method=1)
    with pytest.raises(TypeError, match="object1"):
        vd.collision_probability((R1, V1, np.eye(3)), o2, 0.01)


def test_pc_method_enumeration(vd):
    M = vd.PcMethod
    assert M.ALFANO_2005 == 2 and int(M.FOSTER_NUMERICAL) == 1
    assert [m.label for m in (M.FOSTER_EQUAL_AREA, M.FOSTER_NUMERICAL, M.ALFANO_2005)] == [
        "foster_equal_area", "foster_numerical", "alfano_2005"]
    assert repr(M.FOSTER_EQUAL_AREA) == "PcMethod.FOSTER_EQUAL_AREA"
    with pytest.raises(TypeError):
        M()
    with pytest.raises(TypeError):
        hash(M.ALFANO_2005)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda vd: vd.encounter_frame(np.zeros(2), np.zeros(3), np.zeros(3), np.ones(3)), ValueError,
         "position1_km must be a length-3 numeric vector (3,)"),
        (lambda vd: vd.encounter_frame(np.array([math.nan, 0, 0]), np.zeros(3), np.zeros(3), np.ones(3)),
         ValueError, "object1.position_km must be finite"),
        (lambda vd: vd.encounter_frame(np.zeros(3), np.ones(3), np.zeros(3), np.ones(3)), "SolveError",
         "encounter frame is undefined"),
        (lambda vd: vd.encounter_frame([0.0, 0.0, 0.0], np.zeros(3), np.zeros(3), np.ones(3)), TypeError,
         "position1_km"),
        (lambda vd: vd.ConjunctionState(np.zeros(3), np.zeros(3), np.zeros((2, 2))), ValueError,
         "covariance_km2 must have shape (3, 3)"),
        (lambda vd: vd.encounter_plane_covariance(
            vd.encounter_frame(np.zeros(3), np.zeros(3), np.ones(3), np.array([0.0, 1.0, 0.0])),
            np.where(np.eye(3) == 1, math.nan, 0.0)), ValueError, "covariance_km2 must be finite"),
        (lambda vd: vd.rtn_to_eci_covariance(pair_delta(1e-3), R1, V1), ValueError, "invalid input"),
        (lambda vd: vd.rtn_to_eci_covariance(np.where(np.eye(3) == 1, math.nan, 0.0), R1, V1), ValueError,
         "invalid input"),
        (lambda vd: vd.rtn_to_eci_covariance(np.eye(3), np.zeros(3), V1), ValueError, "zero position vector"),
        (lambda vd: vd.rtn_to_eci_covariance(np.eye(3), R1, 2.0 * R1), ValueError,
         "position and velocity are parallel"),
    ],
)
def test_other_refusals(vd, call, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    with pytest.raises(exc) as err:
        call(vd)
    if exc is TypeError:
        assert message in str(err.value)
    else:
        assert str(err.value) == message


def test_value_classes(vd):
    nan_cov = np.where(np.eye(3) == 1, math.nan, 0.0)
    a = vd.ConjunctionState(R1, V1, nan_cov)
    b = vd.ConjunctionState(R1, V1, nan_cov)
    assert a != b  # NaN never equal
    s = vd.ConjunctionState(np.array([1.0, 2.5, 0.0]), np.zeros(3), np.eye(3))
    assert repr(s) == "ConjunctionState(position_km=[1, 2.5, 0], velocity_km_s=[0, 0, 0])"
    assert s == vd.ConjunctionState(np.array([1.0, 2.5, 0.0]), np.zeros(3), np.eye(3))
    with pytest.raises(TypeError):
        hash(s)
    f = vd.encounter_frame(np.zeros(3), np.zeros(3), np.array([1.0, 0, 0]), np.array([0.0, 2.0, 0]))
    assert repr(f) == "EncounterFrame(miss_km=1, relative_speed_km_s=2)"
    x = f.x_hat
    x[0] = 9.0
    assert f.x_hat[0] == 1.0
    for cls in (vd.EncounterFrame, vd.CollisionProbability):
        with pytest.raises(TypeError):
            cls()
    assert vd.collision_probability.__text_signature__ == (
        "(object1, object2, hard_body_radius_km, method=...)")
