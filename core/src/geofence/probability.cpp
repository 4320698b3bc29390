// Containment probability of a position with a horizontal normal
// uncertainty: across the boundary's normal when the spread crosses it,
// otherwise by integrating the density over the fence projected about the
// position; and crossing events with hysteresis along a track.
#include <algorithm>
#include <cmath>
#include <compare>
#include <utility>

#include "dop/dop.hpp"
#include "error_metrics/gauss_legendre_64.hpp"
#include "geofence/geofence.hpp"

namespace veldrian_core::geofence {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kTwoLn2 = 1.3862943611198906;
// This serves as an absolute threshold on cross products and edge parameters and as a relative one
// on variances, so changing it moves the parallel-edge test, the eigenvalue test and the choice
// between plane and line integration together.
constexpr double kRelTol = 1e-12;
// Edge parameters run from 0 to 1 with a slack of 1e-12 at both ends, so a ray through a shared
// vertex is not lost between the two edges to rounding. The double hit this can give is merged by
// sort_dedup.
constexpr double kEdgeParamMax = 1.000000000001;
// Measured in standard deviations along the probed direction, not in metres: with a displacement
// of 10 m per deviation the probe lies 1e-6 m from the position.
constexpr double kProbeOffset = 1e-7;

using Vec2 = std::array<double, 2>;

// The result is zero for parallel vectors and positive when b lies counterclockwise of a. The
// intersection formulas below are ratios of such products.
double cross(const Vec2& a, const Vec2& b) { return a[0] * b[1] - a[1] * b[0]; }

// This is the standard normal distribution function written through erf, so 0 gives 0.5 and 1
// gives about 0.841. The clamp keeps rounding from leaving [0, 1].
double normal_cdf(double x) { return std::clamp((1.0 + std::erf(x * kSqrtHalf)) / 2.0, 0.0, 1.0); }

// The answer when there is no spread at all: a position exactly on the boundary, d = 0, counts as
// contained.
double step(double d) { return d >= 0.0 ? 1.0 : 0.0; }

// Even-odd test of (x, y) against the projected polygon.
bool inside_polygon(std::span<const Vec2> poly, double x, double y) {
    bool inside = false;
    // Starting j at the last vertex covers the closing edge, so the polygon need not repeat its
    // first vertex.
    std::size_t j = poly.size() - 1;
    for (std::size_t i = 0; i < poly.size(); j = i++) {
        const double xi = poly[i][0];
        const double yi = poly[i][1];
        const double xj = poly[j][0];
        const double yj = poly[j][1];
        // The two strict comparisons treat an edge as half-open in y, so a vertex level with the
        // point is not counted twice where the outline passes through it. Horizontal edges fail
        // the first test, which also keeps yj - yi from being zero in the division.
        if ((yi > y) != (yj > y) && x < xi + (xj - xi) * (y - yi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

// The position becomes the origin of the returned plane, which is why the later intersection
// formulas use lines through (0, 0). The first vertex that cannot be projected ends the whole
// calculation with its error.
std::expected<std::vector<Vec2>, GeofenceError> local_vertices(const Fence& fence, const Wgs84Geodetic& position) {
    std::vector<Vec2> out;
    out.reserve(fence.vertices().size());
    for (const Wgs84Geodetic& v : fence.vertices()) {
        auto p = project_from(position, v);
        if (!p) return std::unexpected(p.error());
        out.push_back(*p);
    }
    return out;
}

// The probability mass along one direction of the whitened plane: g is the
// displacement at one standard radius in that direction.
double radial_mass(std::span<const Vec2> poly, const Vec2& g, double d) {
    if (g[0] == 0.0 && g[1] == 0.0) return step(d);
    std::vector<double> radii;
    const std::size_t n = poly.size();
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2& h = poly[j];
        const Vec2& next = poly[(j + 1) % n];
        const Vec2 delta{next[0] - h[0], next[1] - h[1]};
        const double gd = cross(g, delta);
        if (std::fabs(gd) <= kRelTol) continue;
        // Solving h + s * delta = r * g gives both values: r is the distance along the ray in
        // standard radii and s the place on the edge. For g = (1, 0) and the edge from (2, -1) to
        // (2, 1), gd is 2, r is 4 / 2 = 2 and s is 1 / 2. Hits behind the origin have a negative r
        // and are dropped.
        const double r = cross(h, delta) / gd;
        const double s = cross(h, g) / gd;
        if (r > kRelTol && s >= -kRelTol && s <= kEdgeParamMax) radii.push_back(r);
    }
    // On the boundary the state is read at the probe radius; a crossing
    // closer than the probe is the boundary through the position itself
    // (off by rounding), which the probe has already passed.
    if (d == 0.0) std::erase_if(radii, [](double r) { return r <= kProbeOffset; });
    // The radii must be ascending and free of near-duplicates, because the loop below flips the
    // state once per entry. A corner reported by both of its edges would otherwise flip it twice
    // and cancel out.
    radii = sort_dedup(std::move(radii));
    bool inside = d > 0.0;
    if (d == 0.0) inside = inside_polygon(poly, kProbeOffset * g[0], kProbeOffset * g[1]);
    double mass = 0.0;
    double r0 = 0.0;
    for (double r1 : radii) {
        // In the whitened plane the chance of lying beyond radius r is exp(-r * r / 2), so an
        // inside ring contributes the difference at its two radii. Starting inside with a single
        // crossing at r = 2 gives 1 - exp(-2), about 0.865.
        if (inside) mass += std::exp(-r0 * r0 / 2.0) - std::exp(-r1 * r1 / 2.0);
        inside = !inside;
        r0 = r1;
    }
    // After the last crossing the ray keeps its state out to infinity, where the exponential is
    // zero, so only the inner term remains.
    if (inside) mass += std::exp(-r0 * r0 / 2.0);
    return std::clamp(mass, 0.0, 1.0);
}

// The normal along the line through the origin with direction e (one
// standard deviation), cut by the polygon.
double line_mass(std::span<const Vec2> poly, const Vec2& e, double d) {
    if (e[0] == 0.0 && e[1] == 0.0) return step(d);
    std::vector<double> params;
    const std::size_t n = poly.size();
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2& h = poly[j];
        const Vec2& next = poly[(j + 1) % n];
        const Vec2 delta{next[0] - h[0], next[1] - h[1]};
        const double ed = cross(e, delta);
        if (std::fabs(ed) <= kRelTol) continue;
        const double s = cross(h, e) / ed;
        // Unlike in radial_mass, negative parameters are kept, since the line extends to both
        // sides of the position.
        if (s >= -kRelTol && s <= kEdgeParamMax) params.push_back(cross(h, delta) / ed);
    }
    params = sort_dedup(std::move(params));
    auto inside_at = [&](double t) { return inside_polygon(poly, t * e[0], t * e[1]); };
    // With no crossing the whole line has one state, given by the sign of d. On the boundary
    // itself both sides are probed, and a line with just one side inside gets half the mass.
    if (params.empty()) {
        if (d != 0.0) return d > 0.0 ? 1.0 : 0.0;
        const int count = static_cast<int>(inside_at(kProbeOffset)) + static_cast<int>(inside_at(-kProbeOffset));
        return count == 2 ? 1.0 : (count == 1 ? 0.5 : 0.0);
    }
    double mass = 0.0;
    const std::size_t k = params.size();
    // The k crossings cut the line into k + 1 intervals, and each is tested at a point of its own
    // rather than by flipping a state. With crossings at -1 and 2 and only the middle interval
    // inside, the probe is 0.5 and the mass is normal_cdf(2) - normal_cdf(-1), about 0.819.
    for (std::size_t i = 0; i <= k; ++i) {
        double probe;
        if (i == 0) {
            probe = params.front() - 1.0;
        } else if (i == k) {
            probe = params.back() + 1.0;
        } else {
            probe = (params[i - 1] + params[i]) / 2.0;
        }
        if (!inside_at(probe)) continue;
        const double upper = i == k ? 1.0 : normal_cdf(params[i]);
        const double lower = i == 0 ? 0.0 : normal_cdf(params[i - 1]);
        mass += upper - lower;
    }
    return std::clamp(mass, 0.0, 1.0);
}

error_metrics::ErrorMetricsError negative_eigenvalue() {
    return error_metrics::ErrorMetricsError::of(error_metrics::ErrorMetricsError::Kind::NotPositiveSemidefinite);
}

// Only the horizontal 2 x 2 block of c is used. Its eigenvalues decide the path: no spread gives a
// step on d, spread along one axis gives line_mass, and spread along both gives an average of
// radial_mass over all directions.
std::expected<double, GeofenceError> probability_planar_quadrature(const Fence& fence, const Wgs84Geodetic& position,
                                                                   const Mat3& c, double d) {
    auto poly = local_vertices(fence, position);
    if (!poly) return std::unexpected(poly.error());

    const double a = c[0][0];
    const double cc = c[1][1];
    // Averaging the two off-diagonal terms makes the block symmetric, which the closed-form
    // eigenvalues m + h and m - h need. For a = cc = 5 and b = 3 they are 8 and 2, with the main
    // axis at 45 degrees.
    const double b = (c[0][1] + c[1][0]) / 2.0;
    const double m = (a + cc) / 2.0;
    const double half_diff = (a - cc) / 2.0;
    const double h2 = b * b + half_diff * half_diff;
    const double h = std::sqrt(h2);
    const double lmax = m + h;
    const double lmin = m - h;
    // A slightly negative lmin is accepted as rounding and clamped to zero below; anything beyond
    // the tolerance, or not finite, is refused.
    if (!std::isfinite(lmax) || !std::isfinite(lmin) ||
        lmin < -kRelTol * std::max({std::fabs(lmax), std::fabs(lmin), 1.0})) {
        return std::unexpected(GeofenceError::uncertainty_validation(negative_eigenvalue()));
    }
    const double angle = h2 == 0.0 ? 0.0 : std::atan2(2.0 * b, a - cc) / 2.0;
    const Vec2 u{std::cos(angle), std::sin(angle)};
    const Vec2 v{-std::sin(angle), std::cos(angle)};
    const double l1 = std::max(lmax, 0.0);
    const double l2 = std::max(lmin, 0.0);

    if (l1 <= kRelTol * std::max(l1, 1.0)) return step(d);
    const double s1 = std::sqrt(l1);
    // A minor variance this small beside the major one would make the ellipse practically a
    // segment, so the integral over angles is replaced by one along the major axis.
    if (l2 > kRelTol * l1) {
        const double s2 = std::sqrt(l2);
        auto mass_at = [&](double theta) {
            const double ct = s1 * std::cos(theta);
            const double st = s2 * std::sin(theta);
            return radial_mass(*poly, Vec2{u[0] * ct + v[0] * st, u[1] * ct + v[1] * st}, d);
        };
        const auto& nodes = error_metrics::detail::kGaussLegendre64Nodes;
        const auto& weights = error_metrics::detail::kGaussLegendre64Weights;
        double sum = 0.0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            // Using each node with both signs maps the rule from [-1, 1] onto angles from 0 to 2
            // pi. The final factor combines the half-length pi of that range with the uniform
            // angular density 1 / (2 pi).
            sum += weights[k] * (mass_at(kPi - kPi * nodes[k]) + mass_at(kPi + kPi * nodes[k]));
        }
        return std::clamp(sum * kPi / (2.0 * kPi), 0.0, 1.0);
    }
    return line_mass(*poly, Vec2{s1 * u[0], s1 * u[1]}, d);
}

// Each kind is reduced to a matrix in square metres with east and north in the first two rows.
// Radius inputs are validated here, not in the factories that store them, and their vertical
// variance stays zero.
std::expected<Mat3, GeofenceError> local_covariance(const PositionUncertainty& u, const Wgs84Geodetic& position) {
    using Kind = PositionUncertainty::Kind;
    auto radius_ok = [](double r) { return std::isfinite(r) && !(r < 0.0); };
    auto diagonal = [](double var) {
        Mat3 m{};
        m[0][0] = var;
        m[1][1] = var;
        return m;
    };
    switch (u.kind) {
        case Kind::EnuCovariance: return u.covariance_m2;
        case Kind::PositionCovariance: return u.position_covariance.enu_m2;
        case Kind::EcefCovariance: {
            auto enu = dop::rotate_covariance_ecef_to_enu_m2(u.covariance_m2, position);
            if (!enu) return std::unexpected(GeofenceError::covariance_rotation());
            return *enu;
        }
        case Kind::HorizontalRadius: {
            // Writing the range test as a negation also refuses NaN, for which both comparisons
            // are false.
            if (!(u.probability > 0.0 && u.probability < 1.0)) {
                return std::unexpected(GeofenceError::invalid("radius.probability", "must be in (0, 1)"));
            }
            if (!radius_ok(u.radius_m)) {
                return std::unexpected(GeofenceError::invalid("radius.radius_m", "must be finite non-negative"));
            }
            if (u.radius_m == 0.0) return diagonal(0.0);
            // For equal east and north variances the chance of lying within r is 1 - exp(-r * r /
            // (2 * var)), solved here for var. A 95 percent radius of 10 m gives 100 / 5.99, about
            // 16.7 square metres.
            return diagonal(u.radius_m * u.radius_m / (-2.0 * std::log(1.0 - u.probability)));
        }
        case Kind::CepRadius: {
            if (!radius_ok(u.radius_m)) {
                return std::unexpected(GeofenceError::invalid("radius.radius_m", "must be finite non-negative"));
            }
            if (u.radius_m == 0.0) return diagonal(0.0);
            // The same formula at probability one half, where the divisor is 2 ln 2: a radius of
            // 10 m gives about 72.1 square metres.
            return diagonal(u.radius_m * u.radius_m / kTwoLn2);
        }
    }
    return diagonal(0.0);
}

}  // namespace

PositionUncertainty PositionUncertainty::enu_covariance_m2(const Mat3& covariance) {
    PositionUncertainty u;
    u.kind = Kind::EnuCovariance;
    u.covariance_m2 = covariance;
    return u;
}

PositionUncertainty PositionUncertainty::ecef_covariance_m2(const Mat3& covariance) {
    PositionUncertainty u;
    u.kind = Kind::EcefCovariance;
    u.covariance_m2 = covariance;
    return u;
}

PositionUncertainty PositionUncertainty::from_position_covariance(const error_metrics::PositionCovariance& covariance) {
    PositionUncertainty u;
    u.kind = Kind::PositionCovariance;
    u.position_covariance = covariance;
    return u;
}

PositionUncertainty PositionUncertainty::horizontal_radius(double probability, double radius_m) {
    PositionUncertainty u;
    u.kind = Kind::HorizontalRadius;
    u.probability = probability;
    u.radius_m = radius_m;
    return u;
}

PositionUncertainty PositionUncertainty::cep_radius_m(double radius_m) {
    PositionUncertainty u;
    u.kind = Kind::CepRadius;
    u.radius_m = radius_m;
    return u;
}

std::string_view PositionUncertainty::label() const noexcept {
    switch (kind) {
        case Kind::EnuCovariance: return "enu_covariance_m2";
        case Kind::EcefCovariance: return "ecef_covariance_m2";
        case Kind::PositionCovariance: return "position_covariance";
        case Kind::HorizontalRadius: return "horizontal_radius";
        case Kind::CepRadius: return "cep_radius_m";
    }
    return "";
}

// The total order keeps the sort well defined even for NaN, which a plain less-than would not.
// Each value is compared with the last one kept, not with its neighbour, so of 0, 0.6e-9 and
// 1.2e-9 the first and third remain.
std::vector<double> sort_dedup(std::vector<double> values) {
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (out.empty() || v - out.back() > 1e-9) out.push_back(v);
    }
    return out;
}

std::expected<double, GeofenceError> containment_probability_with_options(const Wgs84Geodetic& position,
                                                                          const PositionUncertainty& uncertainty,
                                                                          const Fence& fence,
                                                                          ProbabilityMethod method) {
    auto boundary = fence.boundary_distance_geodesic(position.lat_rad, position.lon_rad);
    if (!boundary) return std::unexpected(boundary.error());
    auto c = local_covariance(uncertainty, position);
    if (!c) return std::unexpected(c.error());
    // The position error metrics refuse a covariance exactly when its
    // validation or its horizontal ellipse fails (their radii then cannot
    // fail); only that verdict is needed here, without the milliseconds of
    // spherical quadrature the full metrics spend.
    if (auto ellipse = error_metrics::error_ellipse_from_enu_m2(*c); !ellipse) {
        return std::unexpected(GeofenceError::uncertainty_validation(ellipse.error()));
    }
    const double d = boundary->signed_distance_m;
    if (method == ProbabilityMethod::BoundaryNormal) {
        const double ne = boundary->normal_east;
        const double nn = boundary->normal_north;
        const Mat3& m = *c;
        const double t = std::max(m[0][0], 0.0) + std::max(m[1][1], 0.0);
        // This is the variance along the boundary's normal. With normal (1, 0), an east variance
        // of 9 and d = 3, the result is normal_cdf(3 / 3), about 0.841.
        const double w = std::max(ne * ne * m[0][0] + 2.0 * ne * nn * m[0][1] + nn * nn * m[1][1], 0.0);
        // The normal form is used only if a meaningful share of the total spread crosses the
        // boundary. A total of zero also enters here and ends in the step, which avoids dividing
        // by zero.
        if (t <= 0.0 || w > kRelTol * t) {
            if (w == 0.0) return step(d);
            return normal_cdf(d / std::sqrt(w));
        }
        // No spread across the boundary: only the full geometry can say.
    }
    return probability_planar_quadrature(fence, position, *c, d);
}

std::expected<double, GeofenceError> containment_probability(const Wgs84Geodetic& position,
                                                             const PositionUncertainty& uncertainty,
                                                             const Fence& fence) {
    return containment_probability_with_options(position, uncertainty, fence, ProbabilityMethod::BoundaryNormal);
}

std::expected<void, GeofenceError> validate_confidences(double enter_confidence, double leave_confidence) {
    // Both bounds are strict, so 1 - leave_confidence stays below 0.5 and enter_confidence above
    // it; the two thresholds cannot meet or swap.
    auto ok = [](double c) { return std::isfinite(c) && c > 0.5 && c < 1.0; };
    if (!ok(enter_confidence)) return std::unexpected(GeofenceError::invalid("enter_confidence", "must be in (0.5, 1)"));
    if (!ok(leave_confidence)) return std::unexpected(GeofenceError::invalid("leave_confidence", "must be in (0.5, 1)"));
    return {};
}

// With both confidences at 0.9, probabilities 0.95, 0.5, 0.05, 0.5, 0.95 yield Left at index 2 and
// Entered at index 4. Values between the thresholds leave the state alone, so noise around one
// threshold does not produce repeated events. A failure at one estimate discards the events found
// so far.
std::expected<std::vector<CrossingEvent>, GeofenceError> crossing_probability_with_options(
    std::span<const PositionEstimate> estimates, const Fence& fence, ProbabilityMethod method,
    double enter_confidence, double leave_confidence) {
    if (auto ok = validate_confidences(enter_confidence, leave_confidence); !ok) return std::unexpected(ok.error());
    enum class State { Undecided, Inside, Outside };
    const double leave_below = 1.0 - leave_confidence;
    State state = State::Undecided;
    std::vector<CrossingEvent> events;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        auto p = containment_probability_with_options(estimates[i].position, estimates[i].uncertainty, fence, method);
        if (!p) return std::unexpected(p.error());
        switch (state) {
            // The first decisive estimate only sets the starting state and records no event,
            // because no earlier side is known to have been left.
            case State::Undecided:
                if (*p >= enter_confidence) {
                    state = State::Inside;
                } else if (*p <= leave_below) {
                    state = State::Outside;
                }
                break;
            case State::Inside:
                if (*p <= leave_below) {
                    events.push_back(CrossingEvent{i, *p, CrossingKind::Left});
                    state = State::Outside;
                }
                break;
            case State::Outside:
                if (*p >= enter_confidence) {
                    events.push_back(CrossingEvent{i, *p, CrossingKind::Entered});
                    state = State::Inside;
                }
                break;
        }
    }
    return events;
}

std::expected<std::vector<CrossingEvent>, GeofenceError> crossing_probability(
    std::span<const PositionEstimate> estimates, const Fence& fence, double enter_confidence,
    double leave_confidence) {
    return crossing_probability_with_options(estimates, fence, ProbabilityMethod::BoundaryNormal, enter_confidence,
                                             leave_confidence);
}

}  // namespace veldrian_core::geofence
