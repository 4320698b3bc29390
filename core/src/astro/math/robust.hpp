#pragma once

// Robust location and scale: medians and the scaled median absolute deviation.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace veldrian_core::astro::math::robust {

struct RobustInputError {
    std::string_view field;
    std::string_view reason;
    friend bool operator==(const RobustInputError&, const RobustInputError&) = default;
};

// Sorts `values` by the IEEE total order (stable) and returns the median;
// nothing when empty.
std::optional<double> median_sorting_in_place(std::span<double> values);

// Median of a sorted copy; 0.0 for an empty set; non-finite values refused.
std::expected<double, RobustInputError> median(std::span<const double> values);

// 1.4826 * MAD, never below `scale_floor`.
std::expected<double, RobustInputError> mad_scale(std::span<const double> values, double scale_floor);

}  // namespace veldrian_core::astro::math::robust
