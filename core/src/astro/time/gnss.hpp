// GNSS week numbers and seconds of week from calendar dates.
#pragma once

#include <cstdint>
#include <optional>

#include "astro/time/time_scale.hpp"

namespace veldrian_core::astro::time::gnss {

// Weeks since the system's week epoch (1980-01-06 for GPST, GST and QZSST,
// 2006-01-01 for BDT); none for other scales, invalid dates and dates
// before the epoch.
std::optional<std::uint32_t> week_from_calendar(TimeScale scale, std::int64_t year, std::int64_t month,
                                                std::int64_t day) noexcept;

// Seconds since the start of the week (Sunday 00:00); a second of 60 is
// accepted. None for an invalid date or time of day.
std::optional<double> seconds_of_week_from_calendar(std::int64_t year, std::int64_t month, std::int64_t day,
                                                    std::int64_t hour, std::int64_t minute,
                                                    std::int64_t second) noexcept;

}  // namespace veldrian_core::astro::time::gnss
