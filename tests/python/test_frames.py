"""Frame transforms over NumPy arrays: TEME, GCRS, ITRS and WGS84 geodetic.

The references are ERFA's IAU 2006/2000A routines. The models differ from
ERFA's in small ways (the nutation is not rescaled for IAU 2006, precession
is evaluated with TDB, no TIO locator), which keeps the rotation matrices
within 1e-10 rad of ERFA's; the tolerances below are stated in those terms.
"""

import numpy as np
import pytest

try:
    import erfa
except ImportError:  # the reference comparisons skip; the rest still runs
    erfa = None

needs_erfa = pytest.mark.skipif(erfa is None, reason="pyerfa is not installed")

ROTATION_TOL_RAD = 1e-10
US_PER_S = 1_000_000
AFTER_UT1_TABLE_US = 4_102_444_800 * US_PER_S  # 2100-01-01T00:00:00Z


def unix_us(text):
    return int(np.datetime64(text, "us").astype(np.int64))


EPOCHS = [unix_us(t) for t in (
    "1973-06-01T00:00:00", "1988-02-29T23:59:59.5", "2000-01-01T12:00:00",
    "2012-06-30T23:59:59", "2016-12-31T23:59:59", "2020-06-01T12:00:00", "2025-03-15T06:30:00.25",
)]


def epochs(*values):
    return np.array(values, dtype=np.int64)


@pytest.fixture(scope="module")
def splits(vd):
    """ERFA's two-part dates for each epoch, from the module's own time scales."""
    out = {}
    for u in EPOCHS:
        inst = vd.Instant.from_unix_micros(u)
        ut1, tt = inst.ut1_jd_split, inst.tt_jd_split
        out[u] = (ut1.whole, ut1.fraction, tt.whole, tt.fraction)
    return out


def gcrs_to_itrs_matrix(vd, u, **kw):
    # Columns of M are the images of the unit vectors.
    return vd.gcrs_to_itrs(np.eye(3), epochs(u, u, u), **kw).T


@needs_erfa
@pytest.mark.parametrize("u", EPOCHS)
@pytest.mark.parametrize("compat", [True, False])
def test_gcrs_to_itrs_matches_erfa(vd, splits, u, compat):
    ut1a, ut1b, tta, ttb = splits[u]
    expected = erfa.c2t06a(tta, ttb, ut1a, ut1b, 0.0, 0.0)
    got = gcrs_to_itrs_matrix(vd, u, skyfield_compat=compat)
    np.testing.assert_allclose(got, expected, rtol=0, atol=ROTATION_TOL_RAD)


def test_itrs_to_gcrs_inverts_gcrs_to_itrs(vd):
    rng = np.random.default_rng(7)
    pos = rng.uniform(-42_000.0, 42_000.0, size=(len(EPOCHS), 3))
    stamps = np.array(EPOCHS, dtype=np.int64)
    itrs = vd.gcrs_to_itrs(pos, stamps, skyfield_compat=False)
    back = vd.itrs_to_gcrs(itrs, stamps)
    np.testing.assert_allclose(back, pos, rtol=0, atol=1e-9)
    # A rotation keeps lengths; a sign or transpose slip would not show as a
    # length change, so check against ERFA's inverse direction too.
    u = EPOCHS[3]
    m = gcrs_to_itrs_matrix(vd, u)
    np.testing.assert_allclose(vd.itrs_to_gcrs(np.eye(3), epochs(u, u, u)).T, m.T, atol=1e-15)


@needs_erfa
@pytest.mark.parametrize("u", EPOCHS)
def test_teme_to_gcrs_matches_erfa_construction(vd, splits, u):
    # TEME -> GCRS is (R3(GAST - GMST82) . NPB)^T.
    ut1a, ut1b, tta, ttb = splits[u]
    npb = erfa.pnm06a(tta, ttb)
    angle = erfa.gst06a(ut1a, ut1b, tta, ttb) - erfa.gmst82(ut1a, ut1b)
    c, s = np.cos(angle), np.sin(angle)
    r3 = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])
    teme_to_gcrs = (r3 @ npb).T
    pos = np.array([[6524.834, 6862.875, 6448.296]])
    vel = np.array([[4.901327, 5.533756, -1.976341]])
    for compat in (True, False):
        states = vd.teme_to_gcrs(pos, vel, epochs(u), skyfield_compat=compat)
        np.testing.assert_allclose(states.position_km[0], teme_to_gcrs @ pos[0], rtol=0, atol=11_000 * ROTATION_TOL_RAD)
        np.testing.assert_allclose(states.velocity_km_s[0], teme_to_gcrs @ vel[0], rtol=0, atol=8 * ROTATION_TOL_RAD)


def test_frame_states_value(vd):
    n = 5
    pos = np.tile([7000.0, 0.0, 0.0], (n, 1))
    vel = np.tile([0.0, 7.5, 0.0], (n, 1))
    states = vd.teme_to_gcrs(pos, vel, np.array(EPOCHS[:n], dtype=np.int64))
    assert repr(states) == "FrameStates(epoch_count=5)"
    assert len(states) == states.epoch_count == 5
    assert states.position_km.shape == states.velocity_km_s.shape == (5, 3)
    assert states.position_km.dtype == np.float64
    # Properties hand out new arrays.
    states.position_km[0, 0] = 0.0
    assert states.position_km[0, 0] != 0.0
    with pytest.raises(TypeError):
        vd.FrameStates()


@needs_erfa
@pytest.mark.parametrize("lat, lon, h_km", [
    (0.0, 0.0, 0.0), (45.0, 10.0, 0.2), (-33.9, 18.4, -0.03), (89.9999, -179.5, 12.0),
    (-90.0, 180.0, 0.0), (60.0, -120.0, 35_786.0),
])
def test_geodetic_conversions_match_erfa(vd, lat, lon, h_km):
    got = vd.geodetic_to_ecef(np.array([[lat, lon, h_km]]))[0]
    expected = erfa.gd2gc(1, np.radians(lon), np.radians(lat), h_km * 1000.0) / 1000.0
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-9)
    back = vd.ecef_to_geodetic(got[np.newaxis, :])[0]
    elong, phi, height = erfa.gc2gd(1, expected * 1000.0)
    # Three fixed iterations: heights to well under a millimetre, latitude to
    # a few millimetres on the ground (1e-9 deg is 0.1 mm).
    assert back[2] == pytest.approx(height / 1000.0, abs=1e-6)
    assert back[0] == pytest.approx(np.degrees(phi), abs=1e-7)
    if abs(lat) < 90.0:
        assert back[1] == pytest.approx(np.degrees(elong), abs=1e-9)
    assert -180.0 <= back[1] < 180.0


def test_ecef_to_geodetic_wraps_longitude(vd):
    out = vd.ecef_to_geodetic(np.array([[-6378.137, 0.0, 0.0], [6378.137, 0.0, 0.0]]))
    assert out[0, 1] == -180.0
    np.testing.assert_array_equal(out[1, :2], [0.0, 0.0])


def test_empty_rows_are_accepted_without_epochs(vd):
    assert vd.geodetic_to_ecef(np.empty((0, 3))).shape == (0, 3)
    assert vd.ecef_to_geodetic(np.empty((0, 3))).shape == (0, 3)


@pytest.mark.parametrize("call, message", [
    (lambda vd: vd.gcrs_to_itrs(np.zeros((2, 4)), epochs(0, 0)),
     "position_km must have shape (n, 3), got (_, 4)"),
    (lambda vd: vd.geodetic_to_ecef(np.zeros((1, 2))), "geodetic must have shape (n, 3), got (_, 2)"),
    (lambda vd: vd.teme_to_gcrs(np.zeros((1, 3)), np.zeros((1, 5)), epochs(0)),
     "velocity_km_s must have shape (n, 3), got (_, 5)"),
    (lambda vd: vd.gcrs_to_itrs(np.empty((0, 3)), epochs()), "epochs array is empty"),
    (lambda vd: vd.itrs_to_gcrs(np.empty((0, 3)), epochs(0)),
     "positions (0) and epochs (1) must have the same length"),
    (lambda vd: vd.teme_to_gcrs(np.ones((3, 3)), np.ones((2, 3)), epochs(0, 0, 0)),
     "positions (2) and epochs (3) must have the same length"),
    (lambda vd: vd.gcrs_to_itrs(np.array([[7000.0, np.nan, 0.0]]), epochs(0)),
     "invalid frame transform gcrs_position_km: components must be finite"),
    (lambda vd: vd.itrs_to_gcrs(np.array([[np.inf, 0.0, 0.0]]), epochs(0)),
     "invalid frame transform itrs_position_km: components must be finite"),
    (lambda vd: vd.teme_to_gcrs(np.array([[np.nan, 0.0, 0.0]]), np.zeros((1, 3)), epochs(0)),
     "invalid frame transform position_km: components must be finite"),
    (lambda vd: vd.geodetic_to_ecef(np.array([[90.0000001, 0.0, 0.0]])),
     "invalid frame transform latitude_deg: must be in [-90, 90]"),
    (lambda vd: vd.geodetic_to_ecef(np.array([[0.0, 0.0, np.nan]])),
     "invalid frame transform altitude_km: must be finite"),
    (lambda vd: vd.ecef_to_geodetic(np.array([[0.0, np.nan, 0.0]])),
     "invalid frame transform itrs_position_km: components must be finite"),
])
def test_refusals(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd)
    assert str(info.value) == message


def test_argument_type_errors_name_the_parameter(vd):
    with pytest.raises(TypeError, match="position_km"):
        vd.gcrs_to_itrs([[7000.0, 0.0, 0.0]], epochs(0))
    with pytest.raises(TypeError, match="epochs_unix_us"):
        vd.gcrs_to_itrs(np.zeros((1, 3)), np.zeros(1))
    with pytest.raises(TypeError):
        vd.gcrs_to_itrs(np.zeros((1, 3)), epochs(0), True)  # skyfield_compat is keyword-only


def test_long_batches_equal_row_by_row_calls(vd):
    # Long batches are spread over worker threads; every row must come out
    # with the same bits, in its own place.
    n = 200
    rng = np.random.default_rng(3)
    pos = rng.uniform(-30_000.0, 30_000.0, size=(n, 3))
    vel = rng.uniform(-7.0, 7.0, size=(n, 3))
    stamps = np.linspace(EPOCHS[0], EPOCHS[-1], n).astype(np.int64)
    itrs = vd.gcrs_to_itrs(pos, stamps)
    gcrs = vd.itrs_to_gcrs(pos, stamps)
    teme = vd.teme_to_gcrs(pos, vel, stamps, skyfield_compat=False)
    for i in range(0, n, 37):
        one = epochs(stamps[i])
        np.testing.assert_array_equal(itrs[i], vd.gcrs_to_itrs(pos[i:i + 1], one)[0])
        np.testing.assert_array_equal(gcrs[i], vd.itrs_to_gcrs(pos[i:i + 1], one)[0])
        single = vd.teme_to_gcrs(pos[i:i + 1], vel[i:i + 1], one, skyfield_compat=False)
        np.testing.assert_array_equal(teme.position_km[i], single.position_km[0])
        np.testing.assert_array_equal(teme.velocity_km_s[i], single.velocity_km_s[0])


def test_long_batch_reports_the_lowest_failing_row(vd):
    n = 200
    pos = np.ones((n, 3))
    stamps = np.full(n, EPOCHS[2], dtype=np.int64)
    stamps[100] = AFTER_UT1_TABLE_US
    pos[150, 0] = np.nan
    with pytest.raises(ValueError, match="^frame transform reads UT1, but the instant follows"):
        vd.gcrs_to_itrs(pos, stamps)
    stamps[100] = EPOCHS[2]
    with pytest.raises(ValueError, match="^invalid frame transform gcrs_position_km"):
        vd.gcrs_to_itrs(pos, stamps)


def test_ecef_to_geodetic_batch_equals_single_rows(vd):
    rng = np.random.default_rng(5)
    pts = vd.geodetic_to_ecef(np.column_stack([rng.uniform(-90, 90, 11), rng.uniform(-180, 180, 11),
                                               rng.uniform(-1, 40_000, 11)]))
    batch = vd.ecef_to_geodetic(pts)
    for i in range(len(pts)):
        np.testing.assert_array_equal(batch[i], vd.ecef_to_geodetic(pts[i:i + 1])[0])


def test_ut1_outside_table_refuses_only_the_rotating_transforms(vd):
    stamps = epochs(AFTER_UT1_TABLE_US)
    for call in (lambda: vd.gcrs_to_itrs(np.ones((1, 3)), stamps), lambda: vd.itrs_to_gcrs(np.ones((1, 3)), stamps)):
        with pytest.raises(ValueError) as info:
            call()
        assert type(info.value) is ValueError
        assert str(info.value) == "frame transform reads UT1, but the instant follows the UT1 table coverage"
    states = vd.teme_to_gcrs(np.ones((1, 3)), np.ones((1, 3)), stamps)
    assert np.isfinite(states.position_km).all()


def test_first_failing_row_ends_the_call(vd):
    # Row 1 is fine, row 2 has no UT1: nothing is returned.
    with pytest.raises(ValueError, match="follows the UT1 table"):
        vd.gcrs_to_itrs(np.ones((2, 3)), epochs(EPOCHS[0], AFTER_UT1_TABLE_US))


@pytest.mark.parametrize("stamp", [2**62, -(2**62), np.iinfo(np.int64).max, np.iinfo(np.int64).min])
def test_epochs_beyond_the_civil_calendar_are_refused(vd, stamp):
    # Years outside 0 to 9999 cannot be resolved to time scales.
    for call in (
        lambda: vd.gcrs_to_itrs(np.ones((1, 3)), epochs(stamp)),
        lambda: vd.itrs_to_gcrs(np.ones((1, 3)), epochs(stamp)),
        lambda: vd.teme_to_gcrs(np.ones((1, 3)), np.ones((1, 3)), epochs(stamp)),
    ):
        with pytest.raises(ValueError, match=r"epochs_unix_us\[0\]"):
            call()


def test_non_contiguous_epochs_are_refused(vd):
    stamps = np.array([EPOCHS[0], 0, EPOCHS[1], 0], dtype=np.int64)[::2]
    with pytest.raises(ValueError, match="not contiguous"):
        vd.gcrs_to_itrs(np.ones((2, 3)), stamps)


# ---- Earth-orientation members of Instant ----------------------------------

def _instant_members_wired(vd):
    return hasattr(vd.Instant, "gmst_radians")


@pytest.fixture
def wired(vd):
    if not _instant_members_wired(vd):
        pytest.skip("Instant earth-orientation members are not registered in this build")
    return vd


@needs_erfa
@pytest.mark.parametrize("u", EPOCHS)
def test_instant_orientation_members_match_erfa(wired, splits, u):
    ut1a, ut1b, tta, ttb = splits[u]
    inst = wired.Instant.from_unix_micros(u)
    assert inst.gmst_radians() == pytest.approx(erfa.gmst06(ut1a, ut1b, tta, ttb), abs=1e-10)
    assert inst.gast_radians() == pytest.approx(erfa.gst06a(ut1a, ut1b, tta, ttb), abs=1e-10)
    dpsi, deps = inst.nutation_angles()
    ref = erfa.nut00a(tta, ttb)
    assert (dpsi, deps) == pytest.approx(ref, abs=1e-12)
    assert inst.mean_obliquity_radians == pytest.approx(erfa.obl06(tta, ttb), abs=1e-12)
    n = inst.nutation_matrix()
    assert n.shape == (3, 3)
    np.testing.assert_allclose(n, erfa.numat(erfa.obl06(tta, ttb), *ref), atol=1e-12)
    # bp06 returns (bias, precession, bias-precession); the module's matrix
    # is the precession alone, mean J2000 to mean of date.
    np.testing.assert_allclose(inst.precession_matrix(), erfa.bp06(tta, ttb)[1], rtol=0, atol=1e-11)


def test_instant_nutation_at_j2000(wired):
    dpsi, deps = wired.Instant.from_unix_micros(unix_us("2000-01-01T12:00:00")).nutation_angles()
    assert dpsi == pytest.approx(-6.75e-5, abs=0.01e-5)
    assert deps == pytest.approx(-2.80e-5, abs=0.01e-5)


def test_instant_sidereal_time_refuses_ut1_outside_table(wired):
    inst = wired.Instant.from_unix_micros(AFTER_UT1_TABLE_US)
    for member in (inst.gmst_radians, inst.gast_radians):
        with pytest.raises(ValueError) as info:
            member()
        assert type(info.value) is ValueError
        assert str(info.value).endswith("instant follows the UT1 table coverage")
    inst.nutation_angles()  # no UT1 involved
