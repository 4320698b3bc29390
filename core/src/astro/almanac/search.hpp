// What the almanac searches share: the angle-crossing search, the error
// latch that carries a predicate's typed error past the event finder, the
// instant of a relative time, apparent positions in kilometres, ecliptic
// coordinates of date and checked vector helpers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/almanac/error.hpp"
#include "astro/spk/daf.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::almanac {

using passes::UtcInstant;
using Vec3 = std::array<double, 3>;
using time::scales::TimeScales;

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

using ErrorLatch = std::optional<AlmanacError>;

inline void latch_error(ErrorLatch& latch, AlmanacError error) {
    if (!latch) latch.emplace(std::move(error));
}
inline AlmanacError latched_or_finder(const ErrorLatch& latch, const events::EventFinderError& finder_error) {
    return latch ? *latch : AlmanacError(finder_error);
}

// start + floor(t × 10^6) microseconds, saturating at the 64-bit limits.
UtcInstant instant_at(UtcInstant start, double t_seconds) noexcept;
// (end − start) in seconds, or the "time_window" finder error when the
// difference overflows.
std::expected<double, AlmanacError> span_seconds(UtcInstant start, UtcInstant end);
// The instant's time scales; a civil year outside 0 to 9999 is refused.
std::expected<TimeScales, AlmanacError> instant_time_scales(UtcInstant instant);

// Step and tolerance checks shared by the searches, the step bounded above.
std::optional<AlmanacError> check_step_and_tolerance(double step_seconds, double time_tolerance_seconds,
                                                     double max_step_seconds);

using AngleFn = std::function<std::expected<double, AlmanacError>(UtcInstant)>;

std::expected<std::vector<UtcInstant>, AlmanacError> find_angle_crossing_times(
    UtcInstant start, UtcInstant end, const AngleFn& angle, double step_seconds, double time_tolerance_seconds,
    double target_deg);

// One crossing search per target over the same interval, the angle of each
// instant evaluated once for all of them; the first failing target ends the
// call.
std::expected<std::vector<std::vector<UtcInstant>>, AlmanacError> find_angle_crossing_times_for_targets(
    UtcInstant start, UtcInstant end, const AngleFn& angle, double step_seconds, double time_tolerance_seconds,
    std::span<const double> targets_deg);

std::expected<Vec3, AlmanacError> apparent_km(const spk::Spk* kernel, std::int32_t body, UtcInstant instant);
std::expected<Vec3, AlmanacError> apparent_km_at(const spk::Spk* kernel, std::int32_t body, const TimeScales& ts);
std::expected<std::pair<double, double>, AlmanacError> body_ecliptic(const spk::Spk* kernel, std::int32_t body,
                                                                     UtcInstant instant);

std::expected<double, AlmanacError> norm_checked(const Vec3& v, const char* field);
std::expected<double, AlmanacError> angular_separation_rad(const Vec3& a, const Vec3& b);

}  // namespace veldrian_core::astro::almanac
