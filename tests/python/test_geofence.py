import math

import numpy as np
import pytest

CENTRE = (0.5, 6.5)
# Inside and outside distances of the 0.01 degree square about CENTRE.
CENTRE_DEPTH_M = 552.8715878629
OUTSIDE = (0.5, 6.51)
OUTSIDE_DISTANCE_M = -556.5764023102


def at(vd, lat_deg, lon_deg, height_m=0.0):
    return vd.Wgs84Geodetic(math.radians(lat_deg), math.radians(lon_deg), height_m)


def square_corners(half=0.005):
    lat, lon = CENTRE
    return [(lat - half, lon - half), (lat - half, lon + half), (lat + half, lon + half), (lat + half, lon - half)]


@pytest.fixture(scope="module")
def square(vd):
    return vd.Geofence([at(vd, *c) for c in square_corners()])


@pytest.fixture(scope="module")
def square_cw(vd):
    return vd.Geofence([at(vd, *c) for c in reversed(square_corners())])


def enu(vd, e2, n2, en=0.0, u2=0.0):
    covariance = np.array([[e2, en, 0.0], [en, n2, 0.0], [0.0, 0.0, u2]])
    return vd.GeofencePositionUncertainty.enu_covariance_m2(covariance)


def planar(vd):
    return vd.GeofenceProbabilityOptions(vd.GeofenceProbabilityMethod.PLANAR_QUADRATURE)


def phi(x):
    return 0.5 * (1.0 + math.erf(x / math.sqrt(2.0)))


# ---------------------------------------------------------------- geometry


@pytest.mark.parametrize("name", ["square", "square_cw"])
def test_signed_distances_of_the_square(vd, request, name):
    fence = request.getfixturevalue(name)
    assert fence.distance_to_boundary(at(vd, *CENTRE)) == pytest.approx(CENTRE_DEPTH_M, abs=1e-8)
    assert fence.distance_to_boundary(at(vd, *OUTSIDE)) == pytest.approx(OUTSIDE_DISTANCE_M, abs=1e-8)
    assert fence.contains(at(vd, *CENTRE)) is True
    assert fence.contains(at(vd, *OUTSIDE)) is False


def test_boundary_points(vd, square):
    corner = at(vd, *square_corners()[1])
    assert square.distance_to_boundary(corner) == 0.0
    assert square.contains(corner)
    # The midpoint of the southern edge, on its geodesic.
    lat, lon, _ = vd.geodesic_direct(0.495, 6.495, vd.geodesic_inverse(0.495, 6.495, 0.495, 6.505)[1], 556.0)
    on_edge = at(vd, lat, lon)
    assert square.distance_to_boundary(on_edge) == 0.0
    assert square.contains(on_edge)
    # One millimetre outside that point, southwards.
    out_lat, out_lon, _ = vd.geodesic_direct(lat, lon, 180.0, 0.001)
    outside = at(vd, out_lat, out_lon)
    assert square.distance_to_boundary(outside) == pytest.approx(-0.001, abs=1e-6)
    assert not square.contains(outside)


def test_containment_matches_the_signed_distance_near_and_far(vd, square):
    rng = np.random.default_rng(3)
    corners = square_corners()
    points = []
    for _ in range(12):
        # Points on either side of random edges, from 50 um to 10 m away.
        i = int(rng.integers(4))
        lat1, lon1 = corners[i]
        lat2, lon2 = corners[(i + 1) % 4]
        s12, azi1, _ = vd.geodesic_inverse(lat1, lon1, lat2, lon2)
        lat, lon, azi = vd.geodesic_direct(lat1, lon1, azi1, rng.uniform(0.0, s12))
        side = azi + (90.0 if rng.uniform() < 0.5 else -90.0)
        lat, lon, _ = vd.geodesic_direct(lat, lon, side, 10.0 ** rng.uniform(-4.3, 1.0))
        points.append(at(vd, lat, lon))
    points += [at(vd, 0.5 + dy, 6.5 + dx) for dy, dx in rng.uniform(-0.02, 0.02, (8, 2))]
    for p in points:
        assert square.contains(p) == (square.distance_to_boundary(p) >= -1e-4)


def test_open_and_closed_lists_build_the_same_fence(vd):
    corners = [at(vd, *c) for c in square_corners()]
    near_first = at(vd, 0.495, 6.495 + 5e-10)  # about 0.06 mm from the first vertex
    for closed in (corners + [corners[0]], corners + [near_first]):
        fence = vd.Geofence(closed)
        assert fence.vertex_count == 4
        assert fence.edge_count == 4
        assert fence.vertices == corners
    assert repr(vd.Geofence(corners)) == "Geofence(vertices=4)"


def test_vertices_keep_heights_and_are_copies(vd):
    corners = [at(vd, *c, height_m=float(i)) for i, c in enumerate(square_corners())]
    fence = vd.Geofence(corners)
    got = fence.vertices
    assert [v.height_m for v in got] == [0.0, 1.0, 2.0, 3.0]
    assert got is not fence.vertices
    got.clear()
    assert fence.vertex_count == 4 and len(fence.vertices) == 4


@pytest.mark.parametrize(
    ("points", "message"),
    [
        ([], "geofence needs at least three vertices"),
        ([(0.0, 0.0), (0.0, 1.0)], "geofence needs at least three vertices"),
        ([(0.0, 0.0), (0.0, 1.0), (0.0, 0.0)], "geofence needs at least three vertices"),
        ([(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (1.0, 0.0)], "geofence needs at least three vertices"),
        (
            [(0.0, 0.0), (0.0, 1.0), (0.0, 1.0 + 8e-10), (1.0, 1.0)],
            "invalid geofence input vertices: vertices must be distinct",
        ),
        (
            [(0.0, 0.0), (1.0, 1.0), (0.0, 1.0), (1.0, 1.0), (1.0, 0.0)],
            "invalid geofence input vertices: vertices must be distinct",
        ),
        # The equator seen from either hemisphere winds the same way.
        (
            [(0.0, 0.0), (0.0, 90.0), (0.0, 180.0), (0.0, -90.0)],
            "invalid geofence input vertices: interior orientation is ambiguous",
        ),
    ],
)
def test_refused_fences(vd, points, message):
    with pytest.raises(vd.GeofenceError) as info:
        vd.Geofence([at(vd, *p) for p in points])
    assert str(info.value) == message
    assert isinstance(info.value, vd.VeldrianError)


def test_vertex_conversion_errors(vd):
    with pytest.raises(TypeError, match="vertices"):
        vd.Geofence([at(vd, 0.0, 0.0), (0.0, 1.0), at(vd, 1.0, 1.0)])
    with pytest.raises(TypeError, match="vertices"):
        vd.Geofence(at(vd, 0.0, 0.0))
    bad = vd.Wgs84Geodetic(0.0, 4.0)
    with pytest.raises(ValueError, match=r"^invalid frame value lon_rad: must be in \[-pi, pi\]$"):
        vd.Geofence([at(vd, 0.0, 0.0), bad, at(vd, 1.0, 1.0)])
    with pytest.raises(TypeError, match="position"):
        vd.Geofence([at(vd, *c) for c in square_corners()]).contains((0.5, 6.5))


def ring_sector(radius_in, radius_out, span_deg, steps=24):
    """A thick C-shaped arc about (10, 20): its centroid direction lies in the gap."""
    outer = [(10.0 + radius_out * math.cos(t), 20.0 + radius_out * math.sin(t))
             for t in np.radians(np.linspace(-span_deg / 2, span_deg / 2, steps))]
    inner = [(10.0 + radius_in * math.cos(t), 20.0 + radius_in * math.sin(t))
             for t in np.radians(np.linspace(span_deg / 2, -span_deg / 2, steps))]
    return outer + inner


@pytest.mark.parametrize("reverse", [False, True])
def test_crescent_decides_its_interior_by_probing(vd, reverse):
    points = ring_sector(0.9, 1.0, 340.0)
    if reverse:
        points = points[::-1]
    fence = vd.Geofence([at(vd, *p) for p in points])
    assert fence.contains(at(vd, 10.0 + 0.95, 20.0))
    assert not fence.contains(at(vd, 10.0, 20.0))
    assert not fence.contains(at(vd, 10.0 - 0.95, 20.0))
    assert fence.distance_to_boundary(at(vd, 10.0, 20.0)) < -90_000.0


def test_boolean_crossings(vd, square):
    inside = at(vd, *CENTRE)
    outside = at(vd, *OUTSIDE)
    events = square.crossing([inside, inside, outside, outside, inside])
    assert [(e.sample_index, e.kind, e.inside_probability) for e in events] == [
        (2, vd.GeofenceCrossingKind.LEFT, 0.0),
        (4, vd.GeofenceCrossingKind.ENTERED, 1.0),
    ]
    assert square.crossing([]) == []
    assert square.crossing([outside]) == []
    with pytest.raises(ValueError, match="lon_rad"):
        square.crossing([inside, vd.Wgs84Geodetic(0.0, 7.0)])


def test_planar_fast_path(vd, square):
    assert square.planar_fast_path_applies(at(vd, *CENTRE))
    assert square.planar_fast_path_applies(at(vd, 0.495, 6.495))
    assert square.planar_fast_path_applies(at(vd, 0.495, 6.495 + 0.4))  # about 44.5 km from vertex 0
    assert not square.planar_fast_path_applies(at(vd, 0.495, 6.495 + 0.5))  # about 55.7 km
    big = vd.Geofence([at(vd, 0.0, 0.0), at(vd, 0.0, 0.6), at(vd, 0.1, 0.3)])
    assert not big.planar_fast_path_applies(at(vd, 0.03, 0.3))


# ---------------------------------------------------------------- probability


@pytest.mark.parametrize("options", [None, "planar"])
def test_zero_uncertainty_is_a_step(vd, square, options):
    opts = planar(vd) if options else None
    corner = at(vd, *square_corners()[0])
    for uncertainty in (enu(vd, 0.0, 0.0), vd.GeofencePositionUncertainty.cep_radius_m(0.0)):
        assert square.containment_probability(at(vd, *CENTRE), uncertainty, opts) == 1.0
        assert square.containment_probability(corner, uncertainty, opts) == 1.0
        assert square.containment_probability(at(vd, *OUTSIDE), uncertainty, opts) == 0.0


def test_isotropic_spread_on_the_boundary(vd, square):
    cep = vd.GeofencePositionUncertainty.cep_radius_m(10.0)
    corner = at(vd, *square_corners()[0])
    assert square.containment_probability(corner, cep) == 0.5
    lat, lon, _ = vd.geodesic_direct(0.495, 6.495, vd.geodesic_inverse(0.495, 6.495, 0.495, 6.505)[1], 556.0)
    on_edge = at(vd, lat, lon)
    assert square.containment_probability(on_edge, cep) == 0.5
    assert square.containment_probability(on_edge, cep, planar(vd)) == pytest.approx(0.5, abs=1e-3)
    # The angular rule integrates a step at each side of the right angle.
    assert square.containment_probability(corner, cep, planar(vd)) == pytest.approx(0.25, abs=1e-2)


def test_boundary_normal_follows_the_distance(vd, square):
    sigma = 200.0
    p = square.containment_probability(at(vd, *OUTSIDE), enu(vd, sigma**2, sigma**2))
    assert p == pytest.approx(phi(OUTSIDE_DISTANCE_M / sigma), rel=1e-9)


def test_planar_quadrature_over_the_square(vd, square):
    # Nearly a product of two one-dimensional normals across the square.
    sigma = 400.0
    p = square.containment_probability(at(vd, *CENTRE), enu(vd, sigma**2, sigma**2), planar(vd))
    half_width_ew = vd.geodesic_inverse(0.5, 6.5, 0.5, 6.505)[0]
    expected = (2.0 * phi(CENTRE_DEPTH_M / sigma) - 1.0) * (2.0 * phi(half_width_ew / sigma) - 1.0)
    assert p == pytest.approx(expected, abs=5e-4)


def test_spread_along_the_boundary_falls_back_to_the_line_integral(vd, square):
    # 100 m inside the southern edge, spread only east-west.
    lat, lon, _ = vd.geodesic_direct(0.495, 6.5, 0.0, 100.0)
    position = at(vd, lat, lon)
    sigma = 300.0
    rank_one = enu(vd, sigma**2, 0.0)
    half_width = vd.geodesic_inverse(lat, lon, lat, 6.505)[0]
    expected = 2.0 * phi(half_width / sigma) - 1.0
    for options in (None, planar(vd)):
        assert square.containment_probability(position, rank_one, options) == pytest.approx(expected, abs=2e-3)


def test_every_uncertainty_kind_agrees(vd, square):
    position = at(vd, 0.5, 6.503)
    covariance = np.array([[900.0, 120.0, 0.0], [120.0, 400.0, 0.0], [0.0, 0.0, 25.0]])
    lat, lon = position.lat_rad, position.lon_rad
    rotation = np.array([
        [-math.sin(lon), math.cos(lon), 0.0],
        [-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)],
        [math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)],
    ])
    ecef = rotation.T @ covariance @ rotation
    p_enu = square.containment_probability(position, vd.GeofencePositionUncertainty.enu_covariance_m2(covariance))
    p_ecef = square.containment_probability(position, vd.GeofencePositionUncertainty.ecef_covariance_m2(ecef))
    assert p_ecef == pytest.approx(p_enu, abs=1e-12)
    assert 0.9 < p_enu < 1.0
    # A percentile radius is the same circle as the equivalent CEP.
    r95 = 10.0 * math.sqrt(-2.0 * math.log(0.05) / (2.0 * math.log(2.0)))
    a = square.containment_probability(position, vd.GeofencePositionUncertainty.horizontal_radius(0.95, r95))
    b = square.containment_probability(position, vd.GeofencePositionUncertainty.cep_radius_m(10.0))
    assert a == pytest.approx(b, abs=1e-12)


@pytest.mark.parametrize(
    ("uncertainty", "message"),
    [
        (("horizontal_radius", 0.0, 5.0), "invalid geofence input radius.probability: must be in (0, 1)"),
        (("horizontal_radius", 1.0, 5.0), "invalid geofence input radius.probability: must be in (0, 1)"),
        (("horizontal_radius", math.nan, 5.0), "invalid geofence input radius.probability: must be in (0, 1)"),
        (("horizontal_radius", 0.5, -1.0), "invalid geofence input radius.radius_m: must be finite non-negative"),
        (("horizontal_radius", 0.5, math.inf), "invalid geofence input radius.radius_m: must be finite non-negative"),
        (("cep_radius_m", -1.0), "invalid geofence input radius.radius_m: must be finite non-negative"),
        (("cep_radius_m", math.nan), "invalid geofence input radius.radius_m: must be finite non-negative"),
    ],
)
def test_radius_checks_run_at_the_probability(vd, square, uncertainty, message):
    name, *args = uncertainty
    u = getattr(vd.GeofencePositionUncertainty, name)(*args)
    for options in (None, planar(vd)):
        with pytest.raises(vd.GeofenceError) as info:
            square.containment_probability(at(vd, *CENTRE), u, options)
        assert str(info.value) == message


def test_negative_zero_radius_passes(vd, square):
    for u in (
        vd.GeofencePositionUncertainty.cep_radius_m(-0.0),
        vd.GeofencePositionUncertainty.horizontal_radius(0.5, -0.0),
    ):
        assert square.containment_probability(at(vd, *CENTRE), u) == 1.0


@pytest.mark.parametrize(
    "covariance",
    [
        [[1.0, 2.0, 0.0], [2.0, 1.0, 0.0], [0.0, 0.0, 1.0]],  # indefinite
        [[-4.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]],
        [[1.0, 0.5, 0.0], [-0.5, 1.0, 0.0], [0.0, 0.0, 1.0]],  # asymmetric
    ],
)
def test_invalid_covariance_is_refused(vd, square, covariance):
    u = vd.GeofencePositionUncertainty.enu_covariance_m2(np.array(covariance))
    with pytest.raises(vd.GeofenceError, match="^uncertainty validation failed$"):
        square.containment_probability(at(vd, *CENTRE), u)


@pytest.mark.parametrize(
    ("value", "error", "message"),
    [
        (np.zeros((2, 2)), ValueError, "covariance must have shape (3, 3)"),
        (np.zeros((3, 4)), ValueError, "covariance must have shape (3, 3)"),
        (np.diag([1.0, np.nan, 1.0]), ValueError, "covariance must contain only finite values"),
        (np.diag([1.0, 1.0, np.inf]), ValueError, "covariance must contain only finite values"),
        ([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], TypeError, "covariance"),
    ],
)
@pytest.mark.parametrize("builder", ["enu_covariance_m2", "ecef_covariance_m2"])
def test_covariance_readers(vd, builder, value, error, message):
    with pytest.raises(error) as info:
        getattr(vd.GeofencePositionUncertainty, builder)(value)
    assert message in str(info.value)


def test_probabilistic_crossing_with_hysteresis(vd, square):
    cep = vd.GeofencePositionUncertainty.cep_radius_m(10.0)
    corner = at(vd, *square_corners()[0])
    track = [vd.GeofencePositionEstimate(p, cep) for p in (corner, at(vd, *CENTRE), corner, at(vd, *OUTSIDE))]
    events = square.crossing_probability(track, vd.GeofenceProbabilityHysteresis())
    assert len(events) == 1
    (event,) = events
    assert event.sample_index == 3
    assert event.kind == vd.GeofenceCrossingKind.LEFT
    assert event.inside_probability == 0.0
    assert repr(event) == "GeofenceCrossingEvent(sample_index=3, kind=left, inside_probability=0)"
    back_in = track + [vd.GeofencePositionEstimate(at(vd, *CENTRE), cep)]
    entered = square.crossing_probability(back_in, vd.GeofenceProbabilityHysteresis(), planar(vd))
    assert [(e.sample_index, int(e.kind)) for e in entered] == [(3, 1), (4, 0)]


def test_hysteresis_holds_between_thresholds(vd, square):
    # Probabilities about 0.967, 0.5, 0.032, 0.5, 0.967.
    sigma = 300.0
    wide = enu(vd, sigma**2, sigma**2)
    corner = at(vd, *square_corners()[0])
    points = (at(vd, *CENTRE), corner, at(vd, *OUTSIDE), corner, at(vd, *CENTRE))
    track = [vd.GeofencePositionEstimate(p, wide) for p in points]
    events = square.crossing_probability(track, vd.GeofenceProbabilityHysteresis())
    assert [(e.sample_index, e.kind.label) for e in events] == [(2, "left"), (4, "entered")]
    assert events[0].inside_probability == pytest.approx(phi(OUTSIDE_DISTANCE_M / sigma), rel=1e-9)
    # Never decided: no event at all.
    assert square.crossing_probability(track, vd.GeofenceProbabilityHysteresis(0.99, 0.99)) == []
    # Decided late: the first decision emits nothing.
    late = square.crossing_probability(track[1:], vd.GeofenceProbabilityHysteresis(0.9, 0.9))
    assert [(e.sample_index, e.kind.label) for e in late] == [(3, "entered")]


@pytest.mark.parametrize(
    ("kwargs", "message"),
    [
        ({"enter_confidence": 0.5}, "invalid geofence input enter_confidence: must be in (0.5, 1)"),
        ({"enter_confidence": 1.0}, "invalid geofence input enter_confidence: must be in (0.5, 1)"),
        ({"enter_confidence": math.nan}, "invalid geofence input enter_confidence: must be in (0.5, 1)"),
        ({"leave_confidence": 0.5}, "invalid geofence input leave_confidence: must be in (0.5, 1)"),
        ({"leave_confidence": 1.0}, "invalid geofence input leave_confidence: must be in (0.5, 1)"),
        ({"enter_confidence": 0.2, "leave_confidence": 2.0}, "invalid geofence input enter_confidence: must be in (0.5, 1)"),
    ],
)
def test_hysteresis_refusals(vd, kwargs, message):
    with pytest.raises(vd.GeofenceError) as info:
        vd.GeofenceProbabilityHysteresis(**kwargs)
    assert str(info.value) == message


def test_hysteresis_values_and_repr(vd):
    h = vd.GeofenceProbabilityHysteresis()
    assert (h.enter_confidence, h.leave_confidence) == (0.95, 0.95)
    assert repr(h) == "GeofenceProbabilityHysteresis(enter_confidence=0.95, leave_confidence=0.95)"
    assert repr(vd.GeofenceProbabilityHysteresis(0.75, 0.999)) == (
        "GeofenceProbabilityHysteresis(enter_confidence=0.75, leave_confidence=0.999)"
    )


def test_crossing_probability_argument_types(vd, square):
    h = vd.GeofenceProbabilityHysteresis()
    with pytest.raises(TypeError, match="samples"):
        square.crossing_probability([at(vd, *CENTRE)], h)
    with pytest.raises(TypeError, match="hysteresis"):
        square.crossing_probability([], (0.95, 0.95))
    with pytest.raises(TypeError, match="options"):
        square.crossing_probability([], h, vd.GeofenceProbabilityMethod.PLANAR_QUADRATURE)
    with pytest.raises(TypeError, match="uncertainty"):
        vd.GeofencePositionEstimate(at(vd, *CENTRE), 10.0)
    assert square.crossing_probability([], h) == []


# ---------------------------------------------------------------- classes


def test_uncertainty_objects(vd):
    U = vd.GeofencePositionUncertainty
    c = np.diag([4.0, 9.0, 1.0])
    for builder, label in ((U.enu_covariance_m2, "enu_covariance_m2"), (U.ecef_covariance_m2, "ecef_covariance_m2")):
        u = builder(c)
        assert u.kind == label
        assert repr(u) == f'GeofencePositionUncertainty(kind="{label}")'
        got = u.covariance()
        np.testing.assert_array_equal(got, c)
        got[0, 0] = 100.0
        assert u.covariance()[0, 0] == 4.0
    r = U.horizontal_radius(0.95, 10.0)
    assert repr(r) == 'GeofencePositionUncertainty(kind="horizontal_radius")'
    assert r.covariance() is None
    assert U.cep_radius_m(-1.0).kind == "cep_radius_m"
    with pytest.raises(TypeError, match="No constructor defined for GeofencePositionUncertainty"):
        U()


def test_estimate_object(vd):
    position = at(vd, 1.0, 2.0, 3.0)
    u = vd.GeofencePositionUncertainty.cep_radius_m(5.0)
    e = vd.GeofencePositionEstimate(position, u)
    assert e.position == position and e.position is not position
    assert e.uncertainty.kind == "cep_radius_m" and e.uncertainty is not u
    assert repr(e) == "GeofencePositionEstimate(...)"
    with pytest.raises(ValueError, match="invalid frame value lon_rad"):
        vd.GeofencePositionEstimate(vd.Wgs84Geodetic(0.0, 3.5), u)


@pytest.mark.parametrize(
    ("cls", "members"),
    [
        ("GeofenceProbabilityMethod", [("BOUNDARY_NORMAL", 0, "boundary_normal"), ("PLANAR_QUADRATURE", 1, "planar_quadrature")]),
        ("GeofenceCrossingKind", [("ENTERED", 0, "entered"), ("LEFT", 1, "left")]),
    ],
)
def test_enumerations(vd, cls, members):
    klass = getattr(vd, cls)
    for name, value, label in members:
        member = getattr(klass, name)
        assert int(member) == value
        assert member == value and member != value + 1
        assert member.label == label
        assert repr(member) == f"{cls}.{name}"
    with pytest.raises(TypeError):
        klass.__getattribute__(klass, members[0][0]) < 1
    with pytest.raises(TypeError):
        hash(getattr(klass, members[0][0]))
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        klass()


def test_options_object(vd):
    default = vd.GeofenceProbabilityOptions()
    assert default.method == vd.GeofenceProbabilityMethod.BOUNDARY_NORMAL
    assert repr(default) == "GeofenceProbabilityOptions(method=boundary_normal)"
    assert repr(planar(vd)) == "GeofenceProbabilityOptions(method=planar_quadrature)"
    with pytest.raises(TypeError, match="method"):
        vd.GeofenceProbabilityOptions(1)
    with pytest.raises(TypeError, match="method"):
        vd.GeofenceProbabilityOptions(None)


def test_class_signatures_and_docs(vd):
    assert vd.Geofence.__text_signature__ == "(vertices)"
    assert vd.Geofence.__doc__.endswith("Geodesic polygon fence on WGS84.")
    assert vd.GeofencePositionEstimate.__text_signature__ == "(position, uncertainty)"
    assert vd.GeofenceProbabilityOptions.__text_signature__ == "(method=...)"
    assert vd.GeofenceProbabilityHysteresis.__text_signature__ == "(enter_confidence=..., leave_confidence=...)"
    assert vd.Geofence.containment_probability.__text_signature__ == "($self, position, uncertainty, options=None)"
    assert vd.Geofence.crossing_probability.__text_signature__ == "($self, samples, hysteresis, options=None)"
    assert vd.GeofencePositionUncertainty.horizontal_radius.__text_signature__ == "(probability, radius_m)"
    with pytest.raises(TypeError, match="No constructor defined for GeofenceCrossingEvent"):
        vd.GeofenceCrossingEvent()


def test_registration_order(vd):
    names = vd.__all__
    start = names.index("geodesic_inverse")
    assert names[start : start + 10] == [
        "geodesic_inverse",
        "geodesic_direct",
        "GeofenceProbabilityMethod",
        "GeofenceProbabilityOptions",
        "GeofencePositionUncertainty",
        "GeofencePositionEstimate",
        "GeofenceProbabilityHysteresis",
        "GeofenceCrossingKind",
        "GeofenceCrossingEvent",
        "Geofence",
    ]
