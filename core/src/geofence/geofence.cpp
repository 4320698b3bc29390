/*
 * Builds polygon fences whose edges are geodesics and answers containment, signed distance and
 * track crossings for them. Fence::build works in a fixed order: it drops a closing vertex,
 * rejects repeats, solves the edges, uses them to learn which winding sign marks the interior, and
 * last tries the planar cache. Queries then combine two tests: a search for the nearest point of
 * an edge, which settles positions on the boundary, and the azimuth winding sum compared with the
 * stored sign. Solver failures travel up as GeofenceError values through std::expected, so a query
 * stops at the first one.
 */
#include "geofence/geofence.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace veldrian_core::geofence {

namespace {

namespace geo = geodesic;

// Positions are held in radians while the geodesic solver takes and returns degrees, so each
// crossing between the two goes through kRadToDeg or kDegree.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegree = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// Positions this close to the boundary (or a vertex) are on it.
constexpr double kOnBoundaryM = 1e-4;
// Limits three things alike: the edge length and the vertex distance from vertex 0 when the cache
// is built, and the distance of a queried position in planar_fast_path_applies.
constexpr double kPlanarLimitM = 50000.0;
// d1 + d2 - length above this keeps every point of an edge more than 1 m
// from the position (triangle inequality), far beyond kOnBoundaryM.
constexpr double kEdgeSlackM = 2.0;

GeofenceError geodesic_failure(const geo::GeodesicError& e) { return GeofenceError::geodesic(e); }

// Only the inputs are converted: the azimuths in the solution stay in degrees, and callers
// multiply them by kDegree before any trigonometry.
std::expected<geo::InverseSolution, GeofenceError> inverse_rad(double lat1, double lon1, double lat2, double lon2) {
    auto r = geo::geodesic_inverse(lat1 * kRadToDeg, lon1 * kRadToDeg, lat2 * kRadToDeg, lon2 * kRadToDeg);
    if (!r) return std::unexpected(geodesic_failure(r.error()));
    return *r;
}

// A point made by the direct problem, in radians, refused when it is not a
// valid geodetic position.
struct Point {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
};

std::expected<Point, GeofenceError> checked_point(const std::expected<geo::DirectSolution, geo::GeodesicError>& r) {
    if (!r) return std::unexpected(geodesic_failure(r.error()));
    const double lat = r->lat2_deg * kDegree;
    const double lon = r->lon2_deg * kDegree;
    // The isfinite tests are needed because NaN compares false and would pass both range tests. A
    // longitude of 181 degrees is refused here, not wrapped to -179.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > kHalfPi || std::fabs(lon) > kPi) {
        return std::unexpected(GeofenceError::invalid("geodesic_direct", "returned invalid geodetic position"));
    }
    return Point{lat, lon};
}

// The line holds a start and a direction but no end, so callers must keep the distance they pass
// to position() between 0 and edge.length_m.
std::expected<geo::GeodesicLine, GeofenceError> edge_line(const FenceEdge& edge) {
    auto line = geo::GeodesicLine::start(edge.start.lat_rad * kRadToDeg, edge.start.lon_rad * kRadToDeg,
                                         edge.azimuth_deg);
    if (!line) return std::unexpected(geodesic_failure(line.error()));
    return *line;
}

bool bit_equal(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Identical bits skip the inverse problem. Otherwise, 0.0 against -0.0 included, the distance
// decides. Heights are not compared, so two vertices one above the other count as the same.
std::expected<bool, GeofenceError> same_horizontal_position(const Wgs84Geodetic& a, const Wgs84Geodetic& b) {
    if (bit_equal(a.lat_rad, b.lat_rad) && bit_equal(a.lon_rad, b.lon_rad)) return true;
    auto r = inverse_points(a, b);
    if (!r) return std::unexpected(r.error());
    return r->s12_m <= kOnBoundaryM;
}

// N(N - 1)/2 comparisons without storing any of them.
std::expected<void, GeofenceError> validate_distinct_vertices(std::span<const Wgs84Geodetic> vertices) {
    // Counts the vertices that match no earlier one, and goes on after a repeat so that the count
    // picks the error: A, B, A, B has two distinct vertices and is too few, while A, B, C, B has
    // three and is reported as a repeat.
    std::size_t distinct = 0;
    bool any_repeat = false;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        bool repeat = false;
        for (std::size_t j = 0; j < i && !repeat; ++j) {
            auto same = same_horizontal_position(vertices[i], vertices[j]);
            if (!same) return std::unexpected(same.error());
            repeat = *same;
        }
        if (repeat) {
            any_repeat = true;
        } else {
            ++distinct;
        }
    }
    if (distinct <= 2) return std::unexpected(GeofenceError::too_few_vertices());
    if (any_repeat) return std::unexpected(GeofenceError::invalid("vertices", "vertices must be distinct"));
    return {};
}

// Brings an angle into (-pi, pi], so an azimuth step is taken the short way round. From 170 to
// -170 degrees the raw step is -340: adding 180 gives -160, the negative remainder is lifted to
// 200, and subtracting 180 leaves 20.
double wrap_pi(double x) {
    double w = std::fmod(x + kPi, kTwoPi);
    // fmod keeps the sign of its dividend, so negative remainders need one more turn.
    if (w < 0.0) w += kTwoPi;
    w -= kPi;
    return w == -kPi ? kPi : w;
}

// The winding sum, and (when asked) the distance from the position to each
// vertex. `on_vertex` is set when a vertex lies within 1e-4 m; the sum is
// then 2 pi and the distances after that vertex are not computed.
struct Winding {
    double sum = 0.0;
    bool on_vertex = false;
};

// Adds up the turns made while looking from one vertex to the next. From the centre of a square
// with vertices at azimuths 45, 135, -135 and -45, the four steps are 90 degrees each and the sum
// is 2 pi. From a nearby position outside, the steps cancel to about 0.
std::expected<Winding, GeofenceError> winding(std::span<const Wgs84Geodetic> vertices, double lat, double lon,
                                              std::vector<double>* distances) {
    Winding out;
    if (vertices.empty()) return out;
    // Each vertex's azimuth serves as the end of one edge and the start of
    // the next; the inverse problem is deterministic, so it is solved once.
    double first_azi = 0.0;
    double prev_azi = 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        auto r = inverse_rad(lat, lon, vertices[i].lat_rad, vertices[i].lon_rad);
        if (!r) return std::unexpected(r.error());
        if (distances != nullptr) distances->push_back(r->s12_m);
        // At almost no distance an azimuth gives no useful direction, so this case is settled
        // before the azimuth can enter the sum.
        if (r->s12_m <= kOnBoundaryM) {
            out.sum = kTwoPi;
            out.on_vertex = true;
            return out;
        }
        if (i == 0) {
            first_azi = r->azi1_deg;
        } else {
            out.sum += wrap_pi((r->azi1_deg - prev_azi) * kDegree);
        }
        prev_azi = r->azi1_deg;
    }
    // The step from the last vertex back to the first closes the ring; without it the sum would
    // not come to whole turns.
    out.sum += wrap_pi((first_azi - prev_azi) * kDegree);
    return out;
}

// pi lies halfway between no turn and a full one, which leaves room for rounding. The sign matters
// because a position near the far side of the globe can also see a full turn, in the opposite
// sense. The sum for a position on a vertex is +2 pi whatever the orientation, so both callers
// settle boundary positions before they ask here.
bool inside_by_winding(double interior_sign, double w) {
    return interior_sign != 0.0 && std::fabs(w) > kPi && std::copysign(1.0, w) == interior_sign;
}

// Finds a point that sees a full turn and returns the sign of that turn. Azimuths grow clockwise,
// so vertices met in the order north, east, south, west give +1 and the reverse order gives -1.
// The mean direction of the vertices is tried first because it costs a single winding sum.
std::expected<double, GeofenceError> interior_winding_sign(std::span<const Wgs84Geodetic> vertices,
                                                           std::span<const FenceEdge> edges) {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    for (const Wgs84Geodetic& v : vertices) {
        x += std::cos(v.lat_rad) * std::cos(v.lon_rad);
        y += std::cos(v.lat_rad) * std::sin(v.lon_rad);
        z += std::sin(v.lat_rad);
    }
    const double r = std::sqrt(x * x + y * y + z * z);
    // Vertices spread evenly around the equator have unit vectors that cancel, leaving a sum with
    // no direction to normalise.
    if (r > 1e-12) {
        const double lat = std::asin(z / r);
        const double lon = std::atan2(y, x);
        if (!std::isfinite(lat) || std::fabs(lat) > kHalfPi || !std::isfinite(lon) || std::fabs(lon) > kPi) {
            return std::unexpected(GeofenceError::invalid("vertices", "centroid is outside geodetic range"));
        }
        auto w = winding_sum(vertices, lat, lon);
        if (!w) return std::unexpected(w.error());
        if (std::fabs(*w) > kPi) return std::copysign(1.0, *w);
    }
    // The centroid direction does not decide it (a crescent, or a fence
    // around its own antipode): probe both sides of each edge's midpoint.
    for (const FenceEdge& edge : edges) {
        auto line = edge_line(edge);
        if (!line) return std::unexpected(line.error());
        auto mid = checked_point(line->position(edge.length_m / 2.0));
        if (!mid) return std::unexpected(mid.error());
        // The probe step is a thousandth of the edge, held between 1 mm and 1 m: 0.2 m for a 200 m
        // edge, 1 m for a 5 km edge. The lower bound is ten times kOnBoundaryM, and a short step
        // makes it less likely that the probe passes over another edge.
        const double d = std::clamp(edge.length_m * 0.001, 0.001, 1.0);
        const double mid_lat = mid->lat_rad * kRadToDeg;
        const double mid_lon = mid->lon_rad * kRadToDeg;
        auto left = checked_point(geo::geodesic_direct(mid_lat, mid_lon, edge.azimuth_deg - 90.0, d));
        if (!left) return std::unexpected(left.error());
        auto right = checked_point(geo::geodesic_direct(mid_lat, mid_lon, edge.azimuth_deg + 90.0, d));
        if (!right) return std::unexpected(right.error());
        auto w_left = winding_sum(vertices, left->lat_rad, left->lon_rad);
        if (!w_left) return std::unexpected(w_left.error());
        auto w_right = winding_sum(vertices, right->lat_rad, right->lon_rad);
        if (!w_right) return std::unexpected(w_right.error());
        const bool left_in = std::fabs(*w_left) > kPi;
        const bool right_in = std::fabs(*w_right) > kPi;
        // A full turn on both sides gives no single interior, so this is an error at once. When
        // neither side sees one, the next edge is tried.
        if (left_in && right_in) {
            return std::unexpected(GeofenceError::invalid("vertices", "interior orientation is ambiguous"));
        }
        if (left_in) return std::copysign(1.0, *w_left);
        if (right_in) return std::copysign(1.0, *w_right);
    }
    return std::unexpected(GeofenceError::invalid("vertices", "interior orientation is ambiguous"));
}

// An empty optional is a normal result meaning the fence is too large for the cache; an error is
// returned only when a projection fails. The vertices must not be empty, which build ensures.
std::expected<std::optional<PlanarCache>, GeofenceError> build_planar_cache(std::span<const Wgs84Geodetic> vertices,
                                                                           std::span<const FenceEdge> edges) {
    for (const FenceEdge& e : edges) {
        // The vertex test below can't replace this one: vertices 40 km east and 40 km west of the
        // origin both pass it, yet the edge between them is 80 km long.
        if (e.length_m > kPlanarLimitM) return std::optional<PlanarCache>{};
    }
    PlanarCache cache;
    cache.origin = vertices.front();
    cache.local.reserve(vertices.size());
    for (const Wgs84Geodetic& v : vertices) {
        auto p = project_from(cache.origin, v);
        if (!p) return std::unexpected(p.error());
        if (std::hypot((*p)[0], (*p)[1]) > kPlanarLimitM) return std::optional<PlanarCache>{};
        cache.local.push_back(*p);
    }
    return std::optional<PlanarCache>{std::move(cache)};
}

// The nearest point of one edge to the position, by its endpoints and a
// ternary search along the edge's geodesic.
struct EdgeNearest {
    double distance_m = 0.0;
    Point point;
};

// Takes the best of three candidates: both endpoints and the point the search settles on. The
// endpoints are measured on their own because the search only closes in on them. The search relies
// on the distance having a single minimum along the edge. Each call solves 131 inverse problems,
// which is why contained avoids it where it can.
std::expected<EdgeNearest, GeofenceError> edge_nearest(const FenceEdge& edge, double lat, double lon) {
    auto line = edge_line(edge);
    if (!line) return std::unexpected(line.error());
    auto distance_at = [&](double s, Point* where) -> std::expected<double, GeofenceError> {
        auto p = checked_point(line->position(s));
        if (!p) return std::unexpected(p.error());
        auto r = inverse_rad(lat, lon, p->lat_rad, p->lon_rad);
        if (!r) return std::unexpected(r.error());
        if (where != nullptr) *where = *p;
        return r->s12_m;
    };
    EdgeNearest best;
    Point end_point;
    auto d_start = distance_at(0.0, &best.point);
    if (!d_start) return std::unexpected(d_start.error());
    auto d_end = distance_at(edge.length_m, &end_point);
    if (!d_end) return std::unexpected(d_end.error());
    best.distance_m = *d_start;
    if (*d_end < *d_start) {
        best.distance_m = *d_end;
        best.point = end_point;
    }
    double lo = 0.0;
    double hi = edge.length_m;
    // Each pass keeps two thirds of the interval, so 64 passes shrink it by a factor of about
    // 5e-12: a 50 km edge comes down to less than a micrometre.
    for (int i = 0; i < 64; ++i) {
        const double t = (hi - lo) / 3.0;
        auto d1 = distance_at(lo + t, nullptr);
        if (!d1) return std::unexpected(d1.error());
        auto d2 = distance_at(hi - t, nullptr);
        if (!d2) return std::unexpected(d2.error());
        // The third beyond the farther probe can't hold the minimum. With the nearest point 20 m
        // along a 90 m edge, the probes at 30 and 60 m cut the interval to 0..60, and those at 20
        // and 40 m then cut it to 0..40.
        if (*d1 < *d2) {
            hi = hi - t;
        } else {
            lo = lo + t;
        }
    }
    Point mid_point;
    auto d_mid = distance_at((lo + hi) / 2.0, &mid_point);
    if (!d_mid) return std::unexpected(d_mid.error());
    if (*d_mid < best.distance_m) {
        best.distance_m = *d_mid;
        best.point = mid_point;
    }
    return best;
}

// Azimuth a points along (sin a, cos a) in east and north; a quarter turn to the left gives (-cos
// a, sin a). An edge heading north has the normal (-1, 0), which is west.
std::array<double, 2> edge_normal(const FenceEdge& edge) {
    const double a = edge.azimuth_deg * kDegree;
    return {-std::cos(a), std::sin(a)};
}

// Containment decided as the signed distance would decide it, with the
// ternary search run only on edges that can come within 1e-4 m.
std::expected<bool, GeofenceError> contained(const Wgs84Geodetic& position, const Fence& fence) {
    // build never returns a fence without edges, but a moved-from Fence has none.
    if (fence.edges().empty()) return std::unexpected(GeofenceError::too_few_vertices());
    std::vector<double> distances;
    distances.reserve(fence.vertices().size());
    auto w = winding(fence.vertices(), position.lat_rad, position.lon_rad, &distances);
    if (!w) return std::unexpected(w.error());
    if (w->on_vertex) return true;
    const std::size_t n = fence.edges().size();
    for (std::size_t i = 0; i < n; ++i) {
        const FenceEdge& edge = fence.edges()[i];
        // Edge i joins vertices i and i + 1, wrapping at the end, and `distances` is complete
        // because the on_vertex case has returned. For a position 100 m off the middle of a 200 m
        // edge the excess is about 83 m and the edge is skipped; at 1 m off it is about 0.01 m and
        // the edge is searched.
        if (distances[i] + distances[(i + 1) % n] - edge.length_m > kEdgeSlackM) continue;
        auto nearest = edge_nearest(edge, position.lat_rad, position.lon_rad);
        if (!nearest) return std::unexpected(nearest.error());
        if (nearest->distance_m <= kOnBoundaryM) return true;
    }
    return inside_by_winding(fence.interior_sign(), w->sum);
}

}  // namespace

std::string GeofenceError::display() const {
    switch (kind) {
        case Kind::TooFewVertices: return "geofence needs at least three vertices";
        case Kind::InvalidInput: return std::string("invalid geofence input ") + field + ": " + reason;
        case Kind::Geodesic: return std::string("invalid geodesic input ") + field + ": " + reason;
        case Kind::CovarianceRotation: return "covariance rotation failed";
        // The text carries no detail for this kind; the cause is in `validation`.
        case Kind::UncertaintyValidation: return "uncertainty validation failed";
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return {};
}

std::expected<geodesic::InverseSolution, GeofenceError> inverse_points(const Wgs84Geodetic& a,
                                                                       const Wgs84Geodetic& b) {
    return inverse_rad(a.lat_rad, a.lon_rad, b.lat_rad, b.lon_rad);
}

std::expected<std::array<double, 2>, GeofenceError> project_from(const Wgs84Geodetic& origin,
                                                                 const Wgs84Geodetic& point) {
    auto r = inverse_points(origin, point);
    if (!r) return std::unexpected(r.error());
    // Coincident points need no direction, so exact zeros are returned whatever azimuth the solver
    // reports.
    if (r->s12_m == 0.0) return std::array<double, 2>{0.0, 0.0};
    const double a = r->azi1_deg * kDegree;
    // Azimuth runs clockwise from north, so the sine gives east and the cosine north: 100 m at
    // azimuth 90 becomes (100, 0) up to rounding.
    return std::array<double, 2>{r->s12_m * std::sin(a), r->s12_m * std::cos(a)};
}

// Keeps only the sum, so a caller can't tell a position on a vertex from one that sees a full
// positive turn.
std::expected<double, GeofenceError> winding_sum(std::span<const Wgs84Geodetic> vertices, double lat_rad,
                                                 double lon_rad) {
    auto w = winding(vertices, lat_rad, lon_rad, nullptr);
    if (!w) return std::unexpected(w.error());
    return w->sum;
}

std::expected<Fence, GeofenceError> Fence::build(std::span<const Wgs84Geodetic> vertices) {
    // Must come before front() and back(), which are undefined on an empty span.
    if (vertices.size() < 2) return std::unexpected(GeofenceError::too_few_vertices());
    auto closed = same_horizontal_position(vertices.front(), vertices.back());
    if (!closed) return std::unexpected(closed.error());
    // Only the view is narrowed; the caller's data stays as it is. This has to precede the
    // distinctness check, which would report the closing vertex as a repeat. A, B, A shrinks to
    // two vertices and fails on the next line.
    if (*closed) vertices = vertices.first(vertices.size() - 1);
    if (vertices.size() <= 2) return std::unexpected(GeofenceError::too_few_vertices());
    if (auto ok = validate_distinct_vertices(vertices); !ok) return std::unexpected(ok.error());

    Fence fence;
    fence.vertices_.assign(vertices.begin(), vertices.end());
    const std::size_t n = vertices.size();
    fence.edges_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = inverse_points(vertices[i], vertices[(i + 1) % n]);
        if (!r) return std::unexpected(r.error());
        if (r->s12_m == 0.0) return std::unexpected(GeofenceError::invalid("vertices", "adjacent vertices must differ"));
        fence.edges_.push_back(FenceEdge{vertices[i], r->s12_m, r->azi1_deg});
    }
    // Needs the finished edges, since the sign may have to come from probes beside them.
    auto sign = interior_winding_sign(fence.vertices_, fence.edges_);
    if (!sign) return std::unexpected(sign.error());
    fence.interior_sign_ = *sign;
    auto planar = build_planar_cache(fence.vertices_, fence.edges_);
    if (!planar) return std::unexpected(planar.error());
    fence.planar_ = std::move(*planar);
    return fence;
}

// Searches every edge without the shortcut used in contained, because the smallest distance is
// wanted even when it is large.
std::expected<BoundaryDistance, GeofenceError> Fence::boundary_distance_geodesic(double lat_rad,
                                                                                 double lon_rad) const {
    if (edges_.empty()) return std::unexpected(GeofenceError::too_few_vertices());
    std::size_t best_edge = 0;
    EdgeNearest best;
    for (std::size_t i = 0; i < edges_.size(); ++i) {
        auto nearest = edge_nearest(edges_[i], lat_rad, lon_rad);
        if (!nearest) return std::unexpected(nearest.error());
        // `best` starts with distance 0, which nothing could beat, so the first edge is taken
        // unconditionally. On an exact tie the lower edge index stays.
        if (i == 0 || nearest->distance_m < best.distance_m) {
            best = *nearest;
            best_edge = i;
        }
    }
    BoundaryDistance out;
    // On the boundary the direction to the nearest point is undefined, so the edge supplies the
    // normal. Returning here also keeps a position on a vertex away from the winding test.
    if (best.distance_m <= kOnBoundaryM) {
        const auto normal = edge_normal(edges_[best_edge]);
        out.normal_east = normal[0];
        out.normal_north = normal[1];
        out.signed_distance_m = 0.0;
        return out;
    }
    auto w = winding_sum(vertices_, lat_rad, lon_rad);
    if (!w) return std::unexpected(w.error());
    out.signed_distance_m = inside_by_winding(interior_sign_, *w) ? best.distance_m : -best.distance_m;
    // The normal points from the position to the nearest boundary point, so outwards from inside
    // and inwards from outside. With that point due east it is (1, 0).
    auto towards = inverse_rad(lat_rad, lon_rad, best.point.lat_rad, best.point.lon_rad);
    if (towards) {
        const double a = towards->azi1_deg * kDegree;
        out.normal_east = std::sin(a);
        out.normal_north = std::cos(a);
    } else {
        // A failure here costs only the direction, so the distance is still returned, with the
        // edge's normal in its place.
        const auto normal = edge_normal(edges_[best_edge]);
        out.normal_east = normal[0];
        out.normal_north = normal[1];
    }
    return out;
}

// A failed inverse problem is reported as false, the same answer as for a fence without a cache,
// so callers get no error from here.
bool Fence::planar_fast_path_applies(const Wgs84Geodetic& position) const noexcept {
    if (!planar_) return false;
    auto r = inverse_points(planar_->origin, position);
    if (!r) return false;
    if (r->s12_m == 0.0) return true;
    const double a = r->azi1_deg * kDegree;
    // Repeats the arithmetic and the limit used when the cache was built, so a position and a
    // vertex at the same place are judged alike.
    return std::hypot(r->s12_m * std::sin(a), r->s12_m * std::cos(a)) <= kPlanarLimitM;
}

// A position 250 m outside gives -250. Within 1e-4 m of the boundary the result is exactly 0, a
// case containment reports as true.
std::expected<double, GeofenceError> distance_to_boundary(const Wgs84Geodetic& position, const Fence& fence) {
    auto d = fence.boundary_distance_geodesic(position.lat_rad, position.lon_rad);
    if (!d) return std::unexpected(d.error());
    return d->signed_distance_m;
}

std::expected<bool, GeofenceError> containment(const Wgs84Geodetic& position, const Fence& fence) {
    return contained(position, fence);
}

std::expected<std::vector<CrossingEvent>, GeofenceError> crossing(std::span<const Wgs84Geodetic> positions,
                                                                  const Fence& fence) {
    std::vector<CrossingEvent> events;
    bool previous = false;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        auto inside = contained(positions[i], fence);
        if (!inside) return std::unexpected(inside.error());
        // The first position only sets the starting state, so a track that begins inside yields no
        // event for it. Outside, inside, inside, outside gives Entered at index 1 and Left at
        // index 3.
        if (i > 0 && *inside != previous) {
            // Containment is a plain yes or no here, so the probability is exactly 1 or 0.
            events.push_back(CrossingEvent{i, *inside ? 1.0 : 0.0,
                                           *inside ? CrossingKind::Entered : CrossingKind::Left});
        }
        previous = *inside;
    }
    return events;
}

}  // namespace veldrian_core::geofence
