/*
 * Refuses bad tide input before a model computes with it, and turns a civil date into a day
 * number. The checks keep no state: each returns an empty success or a TideError naming the field.
 * The day number itself is unchecked, so a date should pass the civil date check first.
 */
#include "tides/checks.hpp"

#include <cmath>

#include "validate/civil.hpp"

namespace veldrian_core::tides::detail {

std::expected<void, TideError> check_station_finite(const std::array<double, 3>& x) noexcept {
    for (double v : x) {
        if (!std::isfinite(v)) return std::unexpected(TideError::invalid_input("station position", TideInputErrorKind::NonFinite));
    }
    return {};
}

std::expected<void, TideError> check_civil_date(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    // Only the date can fail at 00:00:00, so no field error with an owned
    // token reaches here; anything thrown would be an allocation failure.
    try {
        auto checked = validate::civil_datetime_with_second_policy(year, month, day, 0, 0, 0.0, true);
        if (!checked) return std::unexpected(invalid_tide_input(std::move(checked.error())));
    } catch (...) {
        // The function is noexcept, so an exception escaping here would end the program; it
        // becomes a date refusal instead.
        return std::unexpected(TideError::invalid_input(validate::kCivilDatetimeField, TideInputErrorKind::InvalidCivilDate));
    }
    return {};
}

std::expected<void, TideError> check_fractional_hour(double fhr) noexcept {
    if (!std::isfinite(fhr)) return std::unexpected(TideError::invalid_input("fractional hour", TideInputErrorKind::NonFinite));
    if (!(fhr >= 0.0 && fhr < 24.0)) {
        return std::unexpected(TideError::invalid_input("fractional hour", TideInputErrorKind::OutOfRange));
    }
    return {};
}

std::expected<void, TideError> check_radius(const std::array<double, 3>& x, const char* field) noexcept {
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    // Finite components can still overflow when squared: 1e200 gives infinity and is refused here,
    // while 1e-200 squares to zero and fails the next test.
    if (!std::isfinite(std::sqrt(r2))) return std::unexpected(TideError::invalid_input(field, TideInputErrorKind::NonFinite));
    if (!(r2 > 0.0)) return std::unexpected(TideError::invalid_input(field, TideInputErrorKind::NotPositive));
    return {};
}

std::expected<void, TideError> check_horizontal_radius(const std::array<double, 3>& x) noexcept {
    const double h2 = x[0] * x[0] + x[1] * x[1];
    constexpr const char* kField = "station horizontal radius";
    if (!std::isfinite(std::sqrt(h2))) return std::unexpected(TideError::invalid_input(kField, TideInputErrorKind::NonFinite));
    if (!(h2 > 0.0)) return std::unexpected(TideError::invalid_input(kField, TideInputErrorKind::NotPositive));
    return {};
}

std::int32_t integer_mjd(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    // Truncation makes this -1 for January and February and 0 from March on, so those two months
    // count with the year before. For 2000-01-01, a = -1 and y = 1999, and the sum 2483334 + 336 -
    // 51 + 1 - 2432076 gives 51544.
    const std::int32_t a = (month - 14) / 12;
    const std::int32_t y = year + a;
    return (1461 * (y + 4800)) / 4 + (367 * (month - 2 - 12 * a)) / 12 - (3 * ((y + 4900) / 100)) / 4 + day - 2432076;
}

}  // namespace veldrian_core::tides::detail
