/*
 * Converts civil labels to and from a plain seconds count, and to an exact count that includes
 * leap seconds. The plain count is double arithmetic on the day number and time of day, and its
 * inverse restores a label from it. The exact count starts from the label's own exact seconds and
 * adds an offset chosen by time scale. Labels must have passed is_valid_epoch for their scale
 * before the exact count is taken.
 */
#include "reduced_orbit/time.hpp"

#include <algorithm>
#include <cmath>

#include "astro/time/civil.hpp"
#include "astro/time/exact_epoch.hpp"
#include "astro/time/scales.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::reduced_orbit {

namespace {

std::int64_t julian_day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    return astro::time::civil::day_number(year, month, day);
}

ExactSeconds label_seconds(const CalendarEpoch& e) {
    // A validated label always has an exact form.
    const auto epoch = astro::time::exact::ExactEpoch::from_civil(e.year, static_cast<std::uint32_t>(e.month),
                                                                  static_cast<std::uint32_t>(e.day), e.hour,
                                                                  e.minute, e.second);
    return epoch ? epoch->exact_seconds() : ExactSeconds{};
}

ExactSeconds offset_seconds(double offset) {
    const auto exact = ExactSeconds::from_f64(offset);
    return exact ? *exact : ExactSeconds{};
}

}  // namespace

bool is_valid_epoch(const CalendarEpoch& e, TimeScale scale) {
    return validate::civil_datetime_with_second_policy(e.year, e.month, e.day, e.hour, e.minute, e.second,
                                                       scale != TimeScale::Utc)
        .has_value();
}

// A leap-second label counts the same as the midnight after it: 23:59:60 gives 82800 + 3540 + 60 =
// 86400 s of its day.
double calendar_seconds(const CalendarEpoch& e) noexcept {
    const auto jdn = julian_day_number(e.year, e.month, e.day);
    return static_cast<double>(jdn) * 86400.0 + static_cast<double>(e.hour) * 3600.0 +
           static_cast<double>(e.minute) * 60.0 + e.second;
}

CalendarEpoch calendar_epoch_from_seconds(double s) noexcept {
    double days = std::floor(s / 86400.0);
    double sod = s - days * 86400.0;
    // Rounding can leave the time of day just outside its range. For s = -1e-12 the floor gives
    // day -1 and the sum rounds to 86400.0, which the second correction turns into second 0 of day
    // 0.
    if (sod < 0.0) {
        sod += 86400.0;
        days -= 1.0;
    }
    if (sod >= 86400.0) {
        sod -= 86400.0;
        days += 1.0;
    }
    // Beyond +-2^62 days (and for NaN) no calendar label exists; the clamp
    // only keeps the conversion defined.
    const double bounded = std::isfinite(days) ? std::clamp(days, -0x1p62, 0x1p62) : 0.0;
    const auto date = astro::time::civil::civil_date_from_day_number(static_cast<std::int64_t>(bounded));
    const double hour = std::floor(sod / 3600.0);
    const double minute = std::floor((sod - 3600.0 * hour) / 60.0);
    CalendarEpoch out;
    out.year = static_cast<std::int32_t>(date.year);
    out.month = static_cast<std::int32_t>(date.month);
    out.day = static_cast<std::int32_t>(date.day);
    out.hour = static_cast<std::int32_t>(hour);
    out.minute = static_cast<std::int32_t>(minute);
    out.second = sod - 3600.0 * hour - 60.0 * minute;
    return out;
}

ExactSeconds exact_tt_seconds(const CalendarEpoch& e, TimeScale scale) {
    namespace sc = astro::time::scales;
    const ExactSeconds own = label_seconds(e);
    const sc::CalendarLabels label{e.year, e.month, e.day, e.hour, e.minute, e.second};
    switch (scale) {
        case TimeScale::Tcg:
        case TimeScale::Tdb:
        case TimeScale::Tcb:
            // These scales drift against TT, so the offset is evaluated at the label itself rather
            // than taken as a constant.
            return ExactSeconds::add(own, offset_seconds(sc::coordinate_label_tt_minus_scale_seconds(scale, label)));
        case TimeScale::Utc:
        case TimeScale::Glonasst: {
            // The leap count is looked up by the UTC label of the same moment, but it is added to
            // the epoch's own label. Adding TAI-UTC leaves out the constant between TT and TAI,
            // which cancels in differences.
            const auto utc = sc::scale_calendar_to_utc(scale, label);
            const double jd0 = static_cast<double>(julian_day_number(utc.year, utc.month, utc.day)) - 0.5;
            return ExactSeconds::add(own,
                                     offset_seconds(sc::utc_label_tai_minus_utc(utc.hour, utc.minute, jd0, utc.second)));
        }
        default:
            // The remaining scales need no offset, since their own count already runs uniformly.
            return own;
    }
}

double exact_difference_s(const ExactSeconds& later, const ExactSeconds& earlier) {
    return ExactSeconds::div_to_f64(ExactSeconds::sub(later, earlier), 1);
}

}  // namespace veldrian_core::reduced_orbit
