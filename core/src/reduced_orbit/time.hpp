// The civil label of every reduced-orbit epoch and its two clocks: calendar
// seconds (a plain civil count that ignores leap seconds and scales, used to
// tile spans and lay out grids) and exact TT seconds (a uniform count that
// steps across leap seconds, used to order samples and measure elapsed time).
#pragma once

#include <cstdint>

#include "astro/time/exact_seconds.hpp"
#include "astro/time/time_scale.hpp"

namespace veldrian_core::reduced_orbit::time {

// A civil label with no scale of its own; nothing is checked when it is
// built, every operation that reads one validates it in its scale first.
struct CalendarEpoch {
    std::int32_t year = 2000;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
    friend bool operator==(const CalendarEpoch&, const CalendarEpoch&) = default;
};

}  // namespace veldrian_core::reduced_orbit::time

namespace veldrian_core::reduced_orbit {

using time::CalendarEpoch;
using astro::time::TimeScale;
using astro::time::exact::ExactSeconds;

// A valid label read in `scale`: leap-second labels only in UTC.
bool is_valid_epoch(const CalendarEpoch& epoch, TimeScale scale);

// JDN·86400 + time of day; not validated.
double calendar_seconds(const CalendarEpoch& epoch) noexcept;
CalendarEpoch calendar_epoch_from_seconds(double seconds) noexcept;

// The exact uniform count of a validated epoch read in `scale`; only
// differences within one scale are meaningful.
ExactSeconds exact_tt_seconds(const CalendarEpoch& epoch, TimeScale scale);

// (later - earlier) in seconds as a double.
double exact_difference_s(const ExactSeconds& later, const ExactSeconds& earlier);

}  // namespace veldrian_core::reduced_orbit
