/*
 * Does the arithmetic of a weighted least-squares fix with three position unknowns and one clock
 * per clock system. clock_systems sets the order of the clocks and clock_columns places each
 * satellite in it; the matrix, step, design and covariance code relies on those columns.
 * IterateState converts to and from the parameter vector in the same order, so one systems list
 * has to serve a whole iteration. The last functions compare complete outer states to detect a
 * repeat or a small step.
 */
#include "spp/numerics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "astro/math/linear.hpp"

namespace veldrian_core::spp {

namespace {

// Guards the indexing of the matrix code: there has to be a clock unknown, the three lists have to
// be equally long, and every column has to be a clock column. With n = 5 the columns 3 and 4 are
// valid.
bool columns_ok(std::span<const Vec3> rows, std::span<const std::size_t> columns, std::size_t n,
                std::span<const double> weights) {
    if (n <= 3) return false;
    if (rows.size() != columns.size() || rows.size() != weights.size()) return false;
    for (std::size_t c : columns) {
        if (c < 3 || c >= n) return false;
    }
    return true;
}

// The inverse of the weighted normal matrix, row major, into `q` (resized
// to n x n); false when there is none.
bool inverse_of_normal(std::span<const Vec3> rows, std::span<const std::size_t> columns, std::size_t n,
                       std::span<const double> weights, std::vector<double>& q) {
    auto normal = weighted_normal_matrix(rows, columns, n, weights);
    if (!normal) return false;
    q.resize(n * n);
    return astro::math::linear::invert_symmetric_pd_into(*normal, n, q);
}

// Compares representations, not values: +0 and -0 differ, while a NaN matches a NaN with the same
// bits.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

double IterateState::clock_for(GnssSystem system) const {
    for (const auto& [s, c] : clocks) {
        if (s == system) return c;
    }
    // A system without a stored clock, such as one that has just joined the used satellites,
    // starts from this value.
    return default_clock;
}

// Layout is x, y, z and then one clock per system in the given order, so two systems give five
// values.
std::vector<double> IterateState::parameters(std::span<const GnssSystem> systems) const {
    std::vector<double> p{position[0], position[1], position[2]};
    for (GnssSystem s : systems) p.push_back(clock_for(s));
    return p;
}

// Needs at least one system and 3 + systems.size() parameters, because element 3 is read without a
// check. Clocks of systems left out of the list are discarded, and a later clock_for gives them
// the first system's clock.
void IterateState::update(std::span<const GnssSystem> systems, std::span<const double> parameters) {
    position = {parameters[0], parameters[1], parameters[2]};
    clocks.clear();
    for (std::size_t i = 0; i < systems.size(); ++i) clocks.emplace_back(systems[i], parameters[3 + i]);
    default_clock = parameters[3];
}

// SBAS satellites share the GPS clock whatever the setting; QZSS satellites do so under
// QzssClock::Gps.
GnssSystem clock_system_of(GnssSatelliteId satellite, QzssClock qzss_clock) {
    if (satellite.system == GnssSystem::Sbas) return GnssSystem::Gps;
    if (satellite.system == GnssSystem::Qzss && qzss_clock == QzssClock::Gps) return GnssSystem::Gps;
    return satellite.system;
}

std::vector<GnssSystem> clock_systems(std::span<const GnssSatelliteId> used, QzssClock qzss_clock) {
    std::vector<GnssSystem> systems;
    for (const auto& s : used) {
        const GnssSystem c = clock_system_of(s, qzss_clock);
        if (std::find(systems.begin(), systems.end(), c) == systems.end()) systems.push_back(c);
    }
    // Sorting makes the column order independent of the order of the satellites. GPS, SBAS and
    // Galileo satellites give two entries, since SBAS counts as GPS, and so five unknowns.
    std::sort(systems.begin(), systems.end());
    return systems;
}

std::vector<std::size_t> clock_columns(std::span<const GnssSatelliteId> used, std::span<const GnssSystem> systems,
                                       QzssClock qzss_clock) {
    std::vector<std::size_t> columns;
    columns.reserve(used.size());
    for (const auto& s : used) {
        const GnssSystem c = clock_system_of(s, qzss_clock);
        const auto it = std::find(systems.begin(), systems.end(), c);
        // The first system gets column 3 and the second column 4. A system missing from the list
        // falls back to column 3 and shares the first clock.
        columns.push_back(it == systems.end() ? 3 : 3 + static_cast<std::size_t>(it - systems.begin()));
    }
    return columns;
}

std::optional<NormalMatrix> weighted_normal_matrix(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                                   std::size_t n, std::span<const double> weights) {
    // With fewer rows than unknowns the matrix would be singular, so it is refused before any
    // summing.
    if (!columns_ok(rows, columns, n, weights) || rows.size() < n) return std::nullopt;
    // A design row is non-zero in the three position columns and its clock
    // column only. Every entry's sum starts at +0 and runs over the rows in
    // order; a product with a zero factor is a signed zero, which leaves such
    // a sum unchanged, so summing only the non-zero products gives the full
    // sums to the bit, for any number of clock columns.
    NormalMatrix normal(n * n, 0.0);
    if (n == 4) {
        // One clock column: every row fills the whole matrix, whose sums
        // stay in registers; the same products in the same order.
        double e[16] = {};
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // The row is the negated input vector followed by 1 for the clock. The column list is
            // not read, since for n = 4 columns_ok lets through column 3 alone.
            const double h[4] = {-rows[k][0], -rows[k][1], -rows[k][2], 1.0};
            const double w = weights[k];
            for (std::size_t a = 0; a < 4; ++a) {
                // The grouping, weight times h[a] and then times h[b], matches the general loop
                // below. Regrouping one of them could change the last bits and make the two paths
                // disagree.
                for (std::size_t b = 0; b < 4; ++b) e[a * 4 + b] = e[a * 4 + b] + w * h[a] * h[b];
            }
        }
        std::copy_n(e, 16, normal.begin());
        return normal;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Maps the four non-zero entries to their places. With n = 5 and column 4, a row adds to
        // rows and columns 0, 1, 2 and 4 and leaves 3 untouched.
        const std::size_t index[4] = {0, 1, 2, columns[k]};
        const double h[4] = {-rows[k][0], -rows[k][1], -rows[k][2], 1.0};
        for (std::size_t a = 0; a < 4; ++a) {
            for (std::size_t b = 0; b < 4; ++b) {
                double& e = normal[index[a] * n + index[b]];
                e = e + weights[k] * h[a] * h[b];
            }
        }
    }
    return normal;
}

// Forms the step as the inverse normal matrix times the weighted sum of design rows and residuals.
// Empty when the sizes disagree, when there is no inverse or when an element of the step is not
// finite.
std::optional<std::vector<double>> rtklib_step(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                               std::size_t n, std::span<const double> weights,
                                               std::span<const double> residuals) {
    if (residuals.size() != rows.size()) return std::nullopt;
    std::vector<double> q;
    if (!inverse_of_normal(rows, columns, n, weights, q)) return std::nullopt;
    // The non-zero terms only, as in the normal matrix.
    std::vector<double> b(n, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t index[4] = {0, 1, 2, columns[k]};
        const double h[4] = {-rows[k][0], -rows[k][1], -rows[k][2], 1.0};
        for (std::size_t a = 0; a < 4; ++a) b[index[a]] = b[index[a]] + h[a] * weights[k] * residuals[k];
    }
    std::vector<double> dx(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum = sum + q[i * n + j] * b[j];
        // One bad element rejects the whole step, so a caller does not receive a partly usable
        // vector.
        if (!std::isfinite(sum)) return std::nullopt;
        dx[i] = sum;
    }
    return dx;
}

// Measures the size of a step with clocks taken relative to GPS where a group has it. For no
// position change and clock steps of 5 for GPS and 7 for Galileo, the sum is 25 + 2 * 2 = 29 and
// the result about 5.39. dx has to reach the last column of every group.
double rtklib_step_norm(std::span<const double> dx, std::span<const ClockGroup> groups) {
    double e = dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2];
    for (const auto& group : groups) {
        const auto gps = std::find(group.members.begin(), group.members.end(), GnssSystem::Gps);
        if (gps != group.members.end()) {
            const std::size_t j = static_cast<std::size_t>(gps - group.members.begin());
            const double c = dx[group.first_column + j];
            e = e + c * c;
            for (std::size_t i = 0; i < group.members.size(); ++i) {
                if (i == j) continue;
                const double d = dx[group.first_column + i] - c;
                e = e + d * d;
            }
        } else {
            // Without GPS there is no reference clock in the group, so each clock step counts in
            // full.
            for (std::size_t i = 0; i < group.members.size(); ++i) {
                const double d = dx[group.first_column + i];
                e = e + d * d;
            }
        }
    }
    return std::sqrt(e);
}

std::optional<std::vector<double>> weighted_design(std::span<const Vec3> rows, std::span<const std::size_t> columns,
                                                   std::size_t n, std::span<const double> weights) {
    if (!columns_ok(rows, columns, n, weights)) return std::nullopt;
    std::vector<double> design(rows.size() * n, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Scaling by the root makes the design's transpose times itself equal the weighted normal
        // matrix: a weight of 4 scales the row by 2. Weights must not be negative, or the root is
        // NaN.
        const double s = std::sqrt(weights[k]);
        design[k * n + 0] = s * -rows[k][0];
        design[k * n + 1] = s * -rows[k][1];
        design[k * n + 2] = s * -rows[k][2];
        design[k * n + columns[k]] = s;
    }
    return design;
}

// Inverts the full matrix and then cuts out the position block, so the uncertainty of the clocks
// is carried into the position. The result is in square metres when the weights are inverse square
// metres.
std::optional<PositionCovariance> spp_position_covariance(std::span<const Vec3> rows,
                                                          std::span<const std::size_t> columns, std::size_t n,
                                                          std::span<const double> weights,
                                                          const frame::Wgs84Geodetic& receiver) {
    std::vector<double> q;
    if (!inverse_of_normal(rows, columns, n, weights, q)) return std::nullopt;
    PositionCovariance out;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.ecef_m2[i][j] = q[i * n + j];
    }
    const auto enu = dop::rotate_covariance_ecef_to_enu_m2(out.ecef_m2, receiver);
    if (!enu) return std::nullopt;
    out.enu_m2 = *enu;
    return out;
}

OuterClocks spp_cycle_clocks(const IterateState& iterate) {
    OuterClocks out;
    // With no stored clocks the default clock stands in under its own key, so the list has at
    // least one entry.
    if (iterate.clocks.empty()) {
        out.emplace_back(OuterClockKey{OuterClockKey::Default{}}, iterate.default_clock);
        return out;
    }
    for (const auto& [s, c] : iterate.clocks) out.emplace_back(OuterClockKey{OuterClockKey::System{s}}, c);
    return out;
}

// Distance over position and clocks together. Lists of different length, or with different keys at
// the same place, give infinity, which is below no tolerance, so a change of systems cannot pass
// for convergence. Keys are compared in order.
double outer_state_step_m(const OuterClocks& clocks_a, const Vec3& position_a, const Vec3& position_b,
                          const OuterClocks& clocks_b) {
    if (clocks_a.size() != clocks_b.size()) return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = position_b[i] - position_a[i];
        sum = sum + d * d;
    }
    for (std::size_t i = 0; i < clocks_a.size(); ++i) {
        if (!(clocks_a[i].first == clocks_b[i].first)) return std::numeric_limits<double>::infinity();
        const double d = clocks_b[i].second - clocks_a[i].second;
        sum = sum + d * d;
    }
    return std::sqrt(sum);
}

bool outer_samples_match(const OuterClocks& a_clocks, const Vec3& a_position, double a_scale,
                         std::span<const double> a_weights, const OuterClocks& b_clocks, const Vec3& b_position,
                         double b_scale, std::span<const double> b_weights, double tolerance) {
    // Scale and weights have to agree to the bit; the tolerance applies just to position and
    // clocks.
    if (!same_bits(a_scale, b_scale) || a_weights.size() != b_weights.size()) return false;
    for (std::size_t i = 0; i < a_weights.size(); ++i) {
        if (!same_bits(a_weights[i], b_weights[i])) return false;
    }
    const double distance = outer_state_step_m(a_clocks, a_position, b_position, b_clocks);
    // The comparison is strict, so a tolerance of zero does not match even identical states, and a
    // NaN distance does not match either.
    return distance < tolerance;
}

}  // namespace veldrian_core::spp
