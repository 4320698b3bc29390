// IONEX map epochs sit on whole UTC seconds counted from J2000, while
// callers hold instants in any scale and either representation. These
// conversions bridge the two exactly: none of them rounds an instant onto
// a second it is not on, and every refusal says why.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "astro/frames/frame.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "ionex/refusals.hpp"

namespace veldrian_core::ionex {

// Julian date 2451545.0 in seconds.
inline constexpr std::int64_t kJ2000JdSeconds = 211813488000;

// The whole J2000 second of an instant in its own scale, if it lies exactly
// on one. No scale conversion.
std::optional<std::int64_t> exact_j2000_second(const astro::time::model::Instant& epoch);

// The whole UTC J2000 second of an instant of any scale.
std::expected<std::int64_t, IonexEpochError> utc_j2000_second(const astro::time::model::Instant& epoch);

struct UtcQueryTime {
    std::int64_t second = 0;
    double fraction = 0.0;  // [0, 1)
    friend bool operator==(const UtcQueryTime&, const UtcQueryTime&) = default;
};

// The UTC J2000 second and fraction of a query instant of any scale.
std::expected<UtcQueryTime, IonexEpochError> utc_query_time(const astro::time::model::Instant& epoch);

// The UTC instant, as a split Julian date, of a whole J2000 second.
astro::time::model::Instant ionex_epoch_from_j2000_seconds(std::int64_t seconds);

// "Instant { scale: Utc, repr: JulianDate(JulianDateSplit { jd_whole: 2451545.0, fraction: 0.5 }) }"
std::string instant_debug(const astro::time::model::Instant& epoch);

// Input checks shared by the slant delay and the broadcast models. Each
// refuses with InvalidInput "{field} {reason}".

// Latitude, longitude and height finite, then |lat| <= pi/2, |lon| <= pi.
std::expected<void, error::Error> validate_receiver(const frame::Wgs84Geodetic& receiver);
// Nanoseconds always pass; a split date needs finite parts and |fraction| <= 1.
std::expected<void, error::Error> validate_instant(const astro::time::model::Instant& epoch);
// "el_deg": finite, then within [0, 90].
std::expected<void, error::Error> validate_el_deg(double el_deg);
// "t_gps_s": finite, then within [0, 86400).
std::expected<void, error::Error> validate_second_of_day(double t_s);
// "frequency_hz": finite, then positive.
std::expected<void, error::Error> validate_frequency(double frequency_hz);
std::expected<void, error::Error> validate_finite(std::string_view field, double value);
// "{field} out of range".
error::Error invalid_input(std::string_view field);

}  // namespace veldrian_core::ionex
