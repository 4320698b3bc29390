/*
 * Computes medians and a median-based spread with a lower limit. The spread takes the median
 * twice, first of the values and then of their distances from it, and passes errors from either
 * step on to its caller. Sorting follows the total order of doubles, so the result does not depend
 * on the order of the input.
 */
#include "astro/math/robust.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace veldrian_core::astro::math::robust {

namespace {

// Key whose signed integer order is the IEEE total order of the doubles.
std::int64_t total_order_key(double x) {
    const auto i = std::bit_cast<std::int64_t>(x);
    // Negative doubles compare backwards as integers, so all their bits except the sign are
    // flipped. -0.0 becomes key -1, just below key 0 for +0.0.
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

}  // namespace

std::optional<double> median_sorting_in_place(std::span<double> values) {
    if (values.empty()) return std::nullopt;
    veldrian_core::algorithm::stable_sort(values.begin(), values.end(),
                     [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    const double lo = values[n / 2 - 1];
    const double hi = values[n / 2];
    const double sum = lo + hi;
    // Halving first is kept for overflow: 1e308 twice sums to infinity but halves to 5e307 each.
    // For the smallest subnormals it would round to zero.
    if (std::isfinite(sum)) return sum * 0.5;
    return lo * 0.5 + hi * 0.5;
}

std::expected<double, RobustInputError> median(std::span<const double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return std::unexpected(RobustInputError{"values", "not finite"});
    }
    // Empty input counts as 0.0 here, whereas the in-place form returns nothing.
    if (values.empty()) return 0.0;
    std::vector<double> copy(values.begin(), values.end());
    return *median_sorting_in_place(copy);
}

std::expected<double, RobustInputError> mad_scale(std::span<const double> values, double scale_floor) {
    if (!std::isfinite(scale_floor)) return std::unexpected(RobustInputError{"scale_floor", "not finite"});
    if (scale_floor <= 0.0) return std::unexpected(RobustInputError{"scale_floor", "not positive"});
    auto center = median(values);
    if (!center) return std::unexpected(center.error());
    std::vector<double> deviations(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) deviations[i] = std::fabs(values[i] - *center);
    // Distances between huge values can overflow to infinity, which is reported as an error here.
    auto mad = median(deviations);
    if (!mad) return std::unexpected(mad.error());
    const double scaled = 1.4826 * *mad;
    // For 1, 2, 3, 4, 100 the median is 3, the distances have median 1, and scaled is 1.4826.
    // Empty or constant input gives scale_floor.
    return scaled > scale_floor ? scaled : scale_floor;
}

}  // namespace veldrian_core::astro::math::robust
