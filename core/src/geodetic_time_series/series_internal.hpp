// Helpers shared by the station estimators (not part of the module's API).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "estimation/primitives/primitives.hpp"
#include "geodetic_time_series/geodetic_time_series.hpp"

namespace veldrian_core::geodetic_time_series {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;

// Signed integer order equal to the IEEE total order of the doubles.
inline std::int64_t total_order_key(double x) {
    const auto i = std::bit_cast<std::int64_t>(x);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

inline bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// The median of a full sort (the mean of the two middle values for an even
// count, halved separately when their sum overflows), found by selection.
// `values` is reordered; it must be non-empty and finite.
inline double median_by_selection(std::span<double> values) {
    const std::size_t n = values.size();
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), mid, values.end(), total_less);
    const double hi = *mid;
    if (n % 2 == 1) return hi;
    const double lo = *std::max_element(values.begin(), mid, total_less);
    const double sum = lo + hi;
    return std::isfinite(sum) ? sum * 0.5 : lo * 0.5 + hi * 0.5;
}

// The robust-median refusal for a non-finite value.
inline GeodeticTimeSeriesError values_not_finite() { return GeodeticTimeSeriesError::invalid("values", "not finite"); }

inline GeodeticTimeSeriesError from_primitive(const estimation::primitives::PrimitiveError& e) {
    return GeodeticTimeSeriesError::invalid(e.field, e.reason);
}

Vec3 rotate_vector(const Mat3& r, const Vec3& v);
// R^T v.
Vec3 rotate_vector_transposed(const Mat3& r, const Vec3& v);
// Finite, |lat| <= pi/2, |lon| <= pi, with `field` in the refusal.
SeriesResult<void> check_geodetic(const Wgs84Geodetic& g, const char* field);

}  // namespace veldrian_core::geodetic_time_series
