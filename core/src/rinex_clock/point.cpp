/*
 * Checks clock points, builds them from bare rows and turns them back into rows, and holds the
 * part of the value list's assignment that touches the heap. Validation returns at its first
 * refusal, so its order decides which field gets named. The GPS-seconds builder checks its input
 * before building, while the instant builder leaves checking to a later validate call.
 */
#include "rinex_clock/point.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace veldrian_core::rinex_clock {
namespace {

constexpr std::string_view kAdditionalNames[kMaxAdditionalValues] = {"sigma", "rate", "rate_sigma", "acceleration",
                                                                      "acceleration_sigma"};
constexpr std::string_view kOutsideCivilYears = "outside the civil years 1 through 9999 that a clock epoch can name";

}  // namespace

// The inline array and the heap pointer share a union, and size_ alone tells which is live. So the
// old storage is released before the new is written, and size_ is set last.
void AdditionalValues::assign_elsewhere(std::span<const double> values) {
    // Staged first: `values` may be this list's own.
    if (values.size() > kInPlace) {
        // Allocated before release(), so a throwing new leaves the list as it was.
        double* copy = new double[values.size()];
        std::copy(values.begin(), values.end(), copy);
        release();
        heap_ = copy;
    } else {
        // Reached when a heap list shrinks, say from 3 values to 2: release() frees the array
        // `values` may point into, so they wait on the stack.
        double staged[kInPlace];
        std::copy(values.begin(), values.end(), staged);
        release();
        std::copy(staged, staged + values.size(), inline_);
    }
    size_ = values.size();
}

bool operator==(const AdditionalValues& a, std::span<const double> b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::expected<void, RinexClockError> validate_clock_point(const ClockPoint& point) {
    // An epoch held in another representation gets no check here.
    if (const auto* split = std::get_if<JulianDateSplit>(&point.epoch.repr)) {
        if (!std::isfinite(split->jd_whole) || !std::isfinite(split->fraction)) {
            return std::unexpected(RinexClockError::invalid_input("epoch", "must be finite"));
        }
        // Exactly 1.0 or -1.0 still passes.
        if (std::fabs(split->fraction) > 1.0) {
            return std::unexpected(RinexClockError::invalid_input("epoch", "Julian-date fraction out of range"));
        }
    }
    if (!std::isfinite(point.bias_s)) return std::unexpected(RinexClockError::invalid_input("bias_s", "must be finite"));
    if (point.additional_values.size() > kMaxAdditionalValues) {
        return std::unexpected(RinexClockError::invalid_input(
            "additional_values", "cannot exceed 5 additional values (maximum count is 6)"));
    }
    // The count check above keeps k within kAdditionalNames; a NaN at k = 2 is refused as
    // "rate_sigma".
    for (std::size_t k = 0; k < point.additional_values.size(); ++k) {
        if (!std::isfinite(point.additional_values[k])) {
            return std::unexpected(RinexClockError::invalid_input(kAdditionalNames[k], "must be finite"));
        }
    }
    return {};
}

std::expected<void, RinexClockError> ClockPoint::validate() const { return validate_clock_point(*this); }

std::optional<double> ClockPoint::gps_seconds() const { return point_gps_seconds(epoch, source); }

bool operator==(const ClockPoint& a, const ClockPoint& b) {
    return a.epoch == b.epoch && a.bias_s == b.bias_s && a.additional_values == b.additional_values;
}

std::expected<ClockPoint, RinexClockError> point_from_gps_seconds_row(double gps_seconds, double bias_s) {
    if (!std::isfinite(bias_s)) return std::unexpected(RinexClockError::invalid_input("bias_s", "must be finite"));
    if (!std::isfinite(gps_seconds)) {
        return std::unexpected(RinexClockError::invalid_input("gps_seconds", "must be finite"));
    }
    // Half-open range: the first civil second is accepted, the end value refused.
    if (gps_seconds < kFirstCivilGpsSeconds || !(gps_seconds < kEndCivilGpsSeconds)) {
        return std::unexpected(RinexClockError::invalid_input("gps_seconds", kOutsideCivilYears));
    }
    const auto split = gps_seconds_split(gps_seconds);
    if (!split) return std::unexpected(RinexClockError::invalid_input("gps_seconds", kOutsideCivilYears));
    // The source keeps the caller's double beside the split derived from it.
    return ClockPoint{Instant{*split, TimeScale::Gpst}, PointEpochSource::gps_seconds(gps_seconds), {}, bias_s};
}

ClockPoint point_from_instant_row(const Instant& instant, double bias_s) {
    return ClockPoint{instant, PointEpochSource::none(), {}, bias_s};
}

std::vector<std::pair<double, double>> series_rows(std::span<const ClockPoint> points) {
    std::vector<std::pair<double, double>> rows;
    rows.reserve(points.size());
    for (const ClockPoint& point : points) {
        // Points without GPS seconds are dropped, so a row's index may differ from its point's.
        if (const auto seconds = point.gps_seconds()) rows.emplace_back(*seconds, point.bias_s);
    }
    return rows;
}

}  // namespace veldrian_core::rinex_clock
