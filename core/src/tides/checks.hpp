// Input checks and the date arithmetic the tide models share.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "tides/tide_error.hpp"

namespace veldrian_core::tides::detail {

// Station components finite ("station position").
std::expected<void, TideError> check_station_finite(const std::array<double, 3>& x) noexcept;
// The civil date (at 0h, leap second refused) as an input refusal on
// "civil datetime".
std::expected<void, TideError> check_civil_date(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;
// fhr finite, then in [0, 24) ("fractional hour").
std::expected<void, TideError> check_fractional_hour(double fhr) noexcept;
// |x| finite and x.x > 0, under `field`.
std::expected<void, TideError> check_radius(const std::array<double, 3>& x, const char* field) noexcept;
// sqrt(x^2 + y^2) finite and x^2 + y^2 > 0 ("station horizontal radius").
std::expected<void, TideError> check_horizontal_radius(const std::array<double, 3>& x) noexcept;

// Modified Julian Date of a civil date by integer arithmetic (truncating
// division), as the IERS routines form it.
std::int32_t integer_mjd(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;

// TAI - UTC of the solid tide's own table, keyed by the input month: the
// drifting segments before 1972 at the day fraction fhr / 24, whole
// seconds from 1972 on (37 for every month after 2016), 0 before 1960.
double step2_tai_minus_utc_s(std::int32_t year, std::int32_t month, std::int32_t mjd, double fhr) noexcept;

}  // namespace veldrian_core::tides::detail
