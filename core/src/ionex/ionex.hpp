// IONEX map epochs sit on whole UTC seconds counted from J2000, while
// callers hold instants in any scale and either representation. These
// conversions bridge the two exactly: none of them rounds an instant onto
// a second it is not on, and every refusal says why.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "astro/time/model.hpp"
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

}  // namespace veldrian_core::ionex
