#include "positioning/rinex_gps_time.hpp"

#include <cmath>
#include <string>

#include "astro/time/civil.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::positioning {

namespace civil = astro::time::civil;
using astro::time::TimeScale;
using rinex_obs::ObsEpochTime;

// GPS time minus the file's time, in whole seconds. The sources answer in
// GPS time, so an epoch line of another scale must be moved before it
// becomes a receive time.
std::expected<std::int64_t, error::Error> seconds_to_gps(TimeScale scale, const ObsEpochTime& t) {
    switch (scale) {
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst:
            return 0;
        case TimeScale::Bdt:
            return 14;
        case TimeScale::Utc:
        case TimeScale::Glonasst: {
            // RINEX GLONASS time tags are UTC. The offset is taken at the
            // start of the minute: a leap second ends the last minute of a
            // day, so its 23:59:60 is still under the offset before it.
            const auto split = civil::split_julian_date(t.year, t.month, t.day, t.hour, t.minute, 0.0);
            const double offset = astro::time::scales::gps_utc_offset_s(split.jd_whole + split.fraction);
            if (!std::isfinite(offset) || offset != std::floor(offset)) break;
            return static_cast<std::int64_t>(offset);
        }
        default:
            break;
    }
    return std::unexpected(error::Error::invalid_input("RINEX OBS time system " +
                                                       std::string(astro::time::time_scale_name(scale)) +
                                                       " cannot be converted to GPS time"));
}

// The civil time `offset` seconds later, carried through the calendar; the
// fraction of the second is kept as read.
ObsEpochTime shifted(const ObsEpochTime& t, std::int64_t offset) {
    if (offset == 0 || !std::isfinite(t.second)) return t;
    const double whole = std::floor(t.second);
    const double fraction = t.second - whole;
    const std::int64_t day = civil::day_number(t.year, t.month, t.day);
    std::int64_t total = ((day * 24 + t.hour) * 60 + t.minute) * 60 + static_cast<std::int64_t>(whole) + offset;
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const auto date = civil::civil_date_from_day_number(days);
    ObsEpochTime out;
    out.year = static_cast<std::int32_t>(date.year);
    out.month = static_cast<std::uint8_t>(date.month);
    out.day = static_cast<std::uint8_t>(date.day);
    out.hour = static_cast<std::uint8_t>(rest / 3600);
    out.minute = static_cast<std::uint8_t>(rest % 3600 / 60);
    out.second = static_cast<double>(rest % 60) + fraction;
    return out;
}

TimeScale file_scale(const rinex_obs::ObsHeader& header) {
    return header.time_of_first_obs ? header.time_of_first_obs->second : TimeScale::Gpst;
}

std::expected<ObsEpochTime, error::Error> gps_epoch_time(const rinex_obs::ObsHeader& header, const ObsEpochTime& t) {
    auto offset = seconds_to_gps(file_scale(header), t);
    if (!offset) return std::unexpected(std::move(offset.error()));
    return shifted(t, *offset);
}

}  // namespace veldrian_core::positioning
