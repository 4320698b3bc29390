// The calendar epoch of the CCSDS navigation data messages: a civil date and
// time of day held exactly to the femtosecond as integers, read from the
// messages' ISO-style texts and written back in one canonical layout.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "validate/field_error.hpp"

namespace veldrian_core::astro::ndm::epoch {

// Carries no time scale: the message's TIME_SYSTEM names it.
struct NdmEpoch {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;        // 60 only on a positive leap second
    std::uint32_t microsecond = 0;   // 0 to 999999
    std::uint32_t femtosecond = 0;   // within the microsecond, 0 to 999999999

    // YYYY-MM-DDThh:mm:ss or YYYY-DDDThh:mm:ss with an optional fraction of
    // any length (kept to 15 digits, half up on the 16th, a carry into the
    // next second and onwards) and one optional trailing Z. Grammar faults
    // name "epoch"; calendar and seconds-text faults name "civil datetime".
    // `no_leap_second` refuses second 60 even where a leap second ends the
    // UTC day.
    static std::expected<NdmEpoch, validate::FieldError> parse(std::string_view text, bool no_leap_second);

    // YYYY-MM-DDThh:mm:ss.uuuuuu, plus nine femtosecond digits only when
    // they are not all zero. No zone letter.
    std::string to_iso8601() const;

    friend bool operator==(const NdmEpoch&, const NdmEpoch&) = default;
};

// The fault of a time's layout, where `parse` is lenient about widths: a
// message writes YYYY-MM-DDThh:mm:ss or YYYY-DDDThh:mm:ss, every field in
// its own number of digits, then an optional fraction of at least one digit
// and one optional Z. A field short of a digit (a time cut inside its
// seconds) or a bare point is refused here, where `parse` would read it as
// another time. InvalidCivilDate for the date, InvalidCivilTime for the
// time; none for a well laid out text (its calendar is `parse`'s affair).
std::optional<validate::FieldErrorKind> layout_fault(std::string_view text);

// Month and day of a day of the year (1 to 365, or 366 in a Gregorian leap
// year); otherwise InvalidCivilDate on "civil datetime" with month 0 and the
// day of year as the day.
std::expected<std::pair<std::uint32_t, std::uint32_t>, validate::FieldError> month_day_from_day_of_year(
    std::int32_t year, std::uint32_t day_of_year);

}  // namespace veldrian_core::astro::ndm::epoch
