// The closed-form seed: the range equations squared and differenced against
// a reference sensor are linear in the position and one scalar (the origin
// time as a range for "toa", the reference range for "tdoa"); two linear
// least-squares solves give the position as a line in that scalar, and the
// reference range equation along the line is a quadratic. No product here
// is fused with an addition (the build forbids contraction).
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "astro/math/linear.hpp"
#include "source_localization/source_localization.hpp"

namespace veldrian_core::source_localization {

namespace {

// Starting score in Best. An infinite residual sum cannot beat it either, so such a candidate is
// never stored.
constexpr double kInf = std::numeric_limits<double>::infinity();

double dot(std::span<const double> a, std::span<const double> b) {
    double sum = 0.0;
    // Stops at the shorter span, so unequal lengths act as if the missing coordinates were zero.
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) sum = sum + a[k] * b[k];
    return sum;
}

double norm2(std::span<const double> a) { return dot(a, a); }

// The result takes the length of a, so b must be at least as long.
std::vector<double> difference(std::span<const double> a, std::span<const double> b) {
    std::vector<double> out(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) out[k] = a[k] - b[k];
    return out;
}

// u + t*w, or nothing when a coordinate is not finite.
std::optional<std::vector<double>> point_on_line(std::span<const double> u, std::span<const double> w, double t) {
    std::vector<double> p(u.size());
    for (std::size_t k = 0; k < u.size(); ++k) {
        // Coordinates missing from w count as zero, which leaves u unchanged there. Large t can
        // overflow, so each coordinate is tested as it is formed.
        p[k] = u[k] + t * (k < w.size() ? w[k] : 0.0);
        if (!std::isfinite(p[k])) return std::nullopt;
    }
    return p;
}

// The leading coefficient |w|^2 - 1 of both quadratics.
double leading_coefficient(std::span<const double> w) { return w.empty() ? -1.0 : norm2(w) - 1.0; }

// The differenced equations row . p = b + scalar * slope, solved twice
// for the line p(scalar) = u + scalar * w.
struct DifferencedSystem {
    // rows, b and slope are parallel: entry j of each belongs to the same equation, so they may
    // only grow together through add.
    Rows rows;
    std::vector<double> b;
    std::vector<double> slope;

    explicit DifferencedSystem(std::size_t count) {
        rows.reserve(count);
        b.reserve(count);
        slope.reserve(count);
    }
    void add(std::vector<double> row, double rhs, double slope_value) {
        rows.push_back(std::move(row));
        b.push_back(rhs);
        slope.push_back(slope_value);
    }
};

struct Line {
    std::vector<double> u;
    std::vector<double> w;
};

// Both solves use the same matrix, so u is the position at scalar zero and w its change per unit
// of scalar. If either solve fails, there is no line.
Result<Line> solve_line(const DifferencedSystem& system) {
    auto u = least_squares(system.rows, system.b);
    if (!u) return std::unexpected(u.error());
    auto w = least_squares(system.rows, system.slope);
    if (!w) return std::unexpected(w.error());
    return Line{std::move(*u), std::move(*w)};
}

struct Best {
    double sum_sq = kInf;
    std::vector<double> position;
    double origin_time_s = 0.0;

    // Keeps a strictly better candidate: the first of equal sums stays and a
    // NaN sum never wins.
    void offer(double s, std::vector<double> p, double t) {
        // p is moved from only when it wins.
        if (s < sum_sq) {
            sum_sq = s;
            position = std::move(p);
            origin_time_s = t;
        }
    }
    // An empty position marks that no offer has won, so offered positions need at least one
    // coordinate.
    bool found() const { return !position.empty(); }
};

// Needs at least one sensor, with t and speeds as long as sensors. The single speed c builds the
// linear system, while the per-sensor speeds only enter the residuals that rank the roots.
Result<SourceInitialGuess> toa_guess(std::span<const Sensor> sensors, std::span<const double> t,
                                     std::span<const double> speeds, double c) {
    const std::size_t n = sensors.size();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = c * t[i];
    const std::vector<double>& s0 = sensors[0].position_m;
    DifferencedSystem system(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        const std::vector<double>& si = sensors[i].position_m;
        // From |p - si| = d[i] - tau with tau = c * origin time; subtracting sensor 0 cancels
        // |p|^2 and tau^2. In one dimension with c = 1, sensors at 0 and 10 and d = 5 and 7, this
        // gives 10p = 38 + 2 tau, so u = 3.8 and w = 0.2.
        system.add(difference(si, s0), ((norm2(si) - norm2(s0)) - (d[i] * d[i] - d[0] * d[0])) * 0.5, d[i] - d[0]);
    }
    auto line = solve_line(system);
    if (!line) return std::unexpected(line.error());
    const std::vector<double>& u = line->u;
    const std::vector<double>& w = line->w;
    const std::vector<double> q = difference(u, s0);
    // Puts p = u + tau * w into |p - s0|^2 = (d[0] - tau)^2. The example above gives -0.96, 11.52
    // and -10.56, with roots tau = 1 (p = 4) and tau = 11 (p = 6).
    const double qa = leading_coefficient(w);
    const double qb = (d[0] + d[0]) + 2.0 * dot(q, w);
    const double qc = norm2(q) - d[0] * d[0];
    auto roots = quadratic_roots(qa, qb, qc);
    if (!roots) return std::unexpected(roots.error());
    Best best;
    // Squaring also admits roots with a negative travel range, such as tau = 11 against d[0] = 5.
    // They are not filtered by sign; the residual sum of the unsquared model decides between the
    // roots.
    for (double tau : *roots) {
        if (!std::isfinite(tau)) continue;
        auto p = point_on_line(u, w, tau);
        if (!p) continue;
        const double origin = tau / c;
        double sum = 0.0;
        for (double r : toa_residuals(sensors, speeds, t, *p, origin)) sum = sum + r * r;
        best.offer(sum, std::move(*p), origin);
    }
    if (!best.found()) return std::unexpected(SourceLocalizationError::singular());
    return SourceInitialGuess{best.origin_time_s, std::move(best.position),
                              std::sqrt(best.sum_sq / static_cast<double>(n))};
}

// Same scheme as toa_guess, but the scalar is the range from the source to sensor ref, which must
// be a valid index.
Result<SourceInitialGuess> tdoa_guess(std::span<const Sensor> sensors, std::span<const double> t,
                                      std::span<const double> speeds, double c, std::size_t ref) {
    const std::size_t n = sensors.size();
    const std::vector<double>& sr = sensors[ref].position_m;
    DifferencedSystem system(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == ref) continue;
        const std::vector<double>& si = sensors[i].position_m;
        const double y = c * (t[i] - t[ref]);
        // From |p - si| = R + y with R the reference range. For sensors at 0 (reference) and 10
        // with y = 2, this gives 10p = 48 - 2R, which p = 4, R = 4 satisfies.
        system.add(difference(si, sr), ((norm2(si) - norm2(sr)) - y * y) * 0.5, -y);
    }
    auto line = solve_line(system);
    if (!line) return std::unexpected(line.error());
    const std::vector<double>& u = line->u;
    const std::vector<double>& w = line->w;
    const std::vector<double> g = difference(u, sr);
    const double gw = dot(g, w);
    // Expands |g + R * w|^2 = R^2, so the constant term is |g|^2 and the linear term 2 g.w.
    auto roots = quadratic_roots(leading_coefficient(w), gw + gw, norm2(g));
    if (!roots) return std::unexpected(roots.error());
    Best best;
    for (double range : *roots) {
        // A range cannot be negative. The example above has roots 4 and -6, and only 4 goes on. A
        // NaN root passes this test but is dropped by point_on_line.
        if (range < 0.0) continue;
        auto p = point_on_line(u, w, range);
        if (!p) continue;
        // The origin time is not an unknown here; it is derived from the position and plays no
        // part in the ranking.
        const double origin = mean_implied_origin_time_s(sensors, t, speeds, *p);
        const double ref_delay = sensor_range_m(sensors[ref], *p) / speeds[ref];
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == ref) continue;
            // Predicted minus measured arrival difference to the reference, in seconds.
            const double r = (sensor_range_m(sensors[i], *p) / speeds[i] - ref_delay) - (t[i] - t[ref]);
            sum = sum + r * r;
        }
        best.offer(sum, std::move(*p), origin);
    }
    if (!best.found()) return std::unexpected(SourceLocalizationError::singular());
    // The reference sensor has no residual of its own, so the mean is over n - 1 terms.
    return SourceInitialGuess{best.origin_time_s, std::move(best.position),
                              std::sqrt(best.sum_sq / static_cast<double>(n - 1))};
}

}  // namespace

// Solves the normal equations: m = A^T A, h = A^T rhs, x = m^-1 h. Rows (1,0), (0,1), (1,1) with
// rhs 1, 2, 3 give h = (4, 5) and x = (1, 2). Empty, mismatched, ragged or underdetermined input
// returns the singular error.
Result<std::vector<double>> least_squares(const Rows& rows, std::span<const double> rhs) {
    const auto singular = std::unexpected(SourceLocalizationError::singular());
    const std::size_t r = rows.size();
    if (r == 0 || r != rhs.size()) return singular;
    const std::size_t n = rows.front().size();
    if (n == 0 || r < n) return singular;
    Rows m(n, std::vector<double>(n, 0.0));
    std::vector<double> h(n, 0.0);
    for (std::size_t j = 0; j < r; ++j) {
        const std::vector<double>& a = rows[j];
        if (a.size() != n) return singular;
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t l = 0; l < n; ++l) m[k][l] = a[k] * a[l] + m[k][l];
            h[k] = h[k] + rhs[j] * a[k];
        }
    }
    // Fails when the columns are dependent, for instance with all sensors on one line in a plane.
    auto inverse = astro::math::linear::invert_symmetric_pd(m);
    if (!inverse) return singular;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = (*inverse)[i][0] * h[0];
        for (std::size_t k = 1; k < n; ++k) sum = sum + (*inverse)[i][k] * h[k];
        x[i] = sum;
    }
    return x;
}

Result<std::vector<double>> quadratic_roots(double a, double b, double c) {
    const auto singular = std::unexpected(SourceLocalizationError::singular());
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return singular;
    // Relative tolerance, about 7.1e-15 times the largest coefficient, with a floor of 1 so that
    // uniformly tiny coefficients count as zero.
    const double scale = std::max({std::abs(a), std::abs(b), std::abs(c), 1.0}) * 0x1p-47;
    // Without a usable square term the equation is linear and has one root; dividing by a + a
    // would blow up.
    if (std::abs(a) <= scale) {
        if (std::abs(b) <= scale) return singular;
        return std::vector<double>{(-c) / b};
    }
    const double a4c = (a * 4.0) * c;
    const double disc = b * b - a4c;
    if (!std::isfinite(disc)) return singular;
    // Rounding can push a double root slightly below zero, so a small negative discriminant is
    // clamped to zero and yields the same root twice. Anything lower has no real root.
    if (disc < -(std::max({b * b, std::abs(a4c), 1.0}) * 0x1p-47)) return singular;
    const double root = std::sqrt(std::max(disc, 0.0));
    // For 1, -3, 2 this gives 1, then 2; a negative a puts the larger root first. The order
    // matters to callers, since Best keeps the first of equal sums.
    return std::vector<double>{(-b - root) / (a + a), (root - b) / (a + a)};
}

Result<SourceInitialGuess> closed_form_initial_guess(std::span<const Sensor> sensors,
                                                     std::span<const double> arrival_times_s, SourceSolveMode mode,
                                                     double propagation_speed_m_s) {
    // Only the mode is set; every other option keeps its default while the inputs are resolved.
    SourceLocateOptions options;
    options.mode = mode;
    auto inputs = resolve_locate_inputs(sensors, arrival_times_s, options, propagation_speed_m_s);
    if (!inputs) return std::unexpected(inputs.error());
    return closed_form_initial_guess_resolved(sensors, arrival_times_s, *inputs, propagation_speed_m_s);
}

// Does no checks of its own, so the inputs must have been resolved for these same sensors and
// times.
Result<SourceInitialGuess> closed_form_initial_guess_resolved(std::span<const Sensor> sensors,
                                                              std::span<const double> arrival_times_s,
                                                              const ResolvedLocateInputs& inputs,
                                                              double propagation_speed_m_s) {
    // Every kind other than Toa takes the time-difference path.
    if (inputs.mode.kind == SourceSolveMode::Kind::Toa) {
        return toa_guess(sensors, arrival_times_s, inputs.speeds, propagation_speed_m_s);
    }
    return tdoa_guess(sensors, arrival_times_s, inputs.speeds, propagation_speed_m_s, inputs.mode.reference_sensor);
}

}  // namespace veldrian_core::source_localization
