// One clock sample: a scale-tagged instant with the spelling it came from,
// the clock bias in seconds and up to five further values the record
// declared (bias sigma, rate, rate sigma, acceleration, acceleration sigma).
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/error.hpp"

namespace veldrian_core::rinex_clock {

inline constexpr std::size_t kMaxAdditionalValues = 5;

struct ClockPoint {
    Instant epoch;
    PointEpochSource source;
    std::vector<double> additional_values;
    double bias_s = 0.0;

    // The first refusal of validate_clock_point.
    std::expected<void, RinexClockError> validate() const;
    // point_gps_seconds of the instant and its spelling.
    std::optional<double> gps_seconds() const;

    PointEpochRef epoch_ref() const noexcept { return {epoch, source}; }

    // Instants, biases and additional values equal (NaN never equal); the
    // spelling is not compared.
    friend bool operator==(const ClockPoint& a, const ClockPoint& b);
};

// In order: a split epoch with non-finite parts or |fraction| > 1, a
// non-finite bias, more than five additional values, a non-finite additional
// value named by its position.
std::expected<void, RinexClockError> validate_clock_point(const ClockPoint& point);

// A point at GPS seconds `gps_seconds` on GPST, its spelling kept. Refused
// for a non-finite bias or time, or a time outside the civil years 1 to 9999.
std::expected<ClockPoint, RinexClockError> point_from_gps_seconds_row(double gps_seconds, double bias_s);
// The instant as given; nothing is checked.
ClockPoint point_from_instant_row(const Instant& instant, double bias_s);
// (GPS seconds, bias) of the points that have GPS seconds, in order.
std::vector<std::pair<double, double>> series_rows(std::span<const ClockPoint> points);

}  // namespace veldrian_core::rinex_clock
