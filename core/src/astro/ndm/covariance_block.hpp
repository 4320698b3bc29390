// The 21 keywords of a 6-by-6 position-velocity covariance in lower-triangle
// order (x, y, z, x_dot, y_dot, z_dot, row by row) and their units.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "astro/covariance/covariance6.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::ndm::covariance_block {

// Element k is row i, column j <= i with k = i(i+1)/2 + j.
inline constexpr std::array<std::string_view, 21> kCovariance6Keywords = {
    "CX_X",         "CY_X",         "CY_Y",         "CZ_X",         "CZ_Y",     "CZ_Z",     "CX_DOT_X",
    "CX_DOT_Y",     "CX_DOT_Z",     "CX_DOT_X_DOT", "CY_DOT_X",     "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT",
    "CY_DOT_Y_DOT", "CZ_DOT_X",     "CZ_DOT_Y",     "CZ_DOT_Z",     "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT",
    "CZ_DOT_Z_DOT"};

// "km**2", "km**2/s" or "km**2/s**2" for one of the 21 keywords (exact,
// case-sensitive); none for any other text.
std::optional<std::string_view> covariance6_unit(std::string_view keyword);

// The 21 values in keyword order from (keyword, value) pairs in reading
// order. Each keyword takes its first pair only; a keyword without a pair,
// or whose first pair is empty, is Missing under its own name; a value is
// read by strict_f64. The first failing keyword in order decides.
std::expected<std::array<double, 21>, validate::FieldError> read_lower_triangle6(
    std::span<const std::pair<std::string, std::string>> pairs);

// The symmetric 6x6 matrix of the 21 lower-triangle values, checked
// finite, symmetric and positive semidefinite in that order; nothing is
// scaled.
std::expected<covariance::Covariance6, covariance::Covariance6Error> full_covariance6(
    const std::array<double, 21>& lower_triangle);

}  // namespace veldrian_core::astro::ndm::covariance_block
