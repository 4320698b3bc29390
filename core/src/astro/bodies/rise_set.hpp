// Sunrise, sunset, moonrise, moonset and the Moon's meridian transits for a
// ground station: crossings of the analytic Sun's or Moon's topocentric
// elevation through a threshold, and the almanac's transit search for the
// Moon.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "astro/bodies/look_angles.hpp"
#include "astro/events/trait.hpp"
#include "astro/time/eop/validity_mode.hpp"

namespace veldrian_core::astro::bodies::rise_set {

using events::EventFinderError;
using frames::transforms::GeodeticObserver;
using passes::UtcInstant;

enum class CrossingKind : std::uint8_t { Rising = 0, Setting = 1 };
enum class TransitKind : std::uint8_t { Upper = 0, Lower = 1 };

struct MoonElevationCrossing {
    UtcInstant time_unix_us;
    double elevation_deg = 0.0;
    CrossingKind kind = CrossingKind::Rising;
};

// The direction is the finder's own: rising from below the threshold to
// above it, falling from above to below.
struct SunElevationCrossing {
    UtcInstant time_unix_us;
    double elevation_deg = 0.0;
    events::CrossingDirection direction = events::CrossingDirection::Rising;
};

struct MoonTransit {
    UtcInstant time_unix_us;
    double elevation_deg = 0.0;
    TransitKind kind = TransitKind::Upper;
};

template <typename T>
struct WithDeparture {
    std::vector<T> events;
    std::optional<time::DegradeReason> first_departure;  // always empty under STRICT
};

// Topocentric elevation of the analytic Moon, degrees, no refraction.
std::expected<double, observe::BodyObservationError> body_elevation_deg(const GeodeticObserver& station,
                                                                       const time::scales::TimeScales& ts);

// Topocentric elevation of the analytic Sun, degrees, no refraction: a
// sunrise threshold carries the refraction and semi-diameter allowance the
// caller wants (-0.8333 for the upper limb under standard refraction).
std::expected<double, observe::BodyObservationError> sun_elevation_deg(const GeodeticObserver& station,
                                                                      const time::scales::TimeScales& ts);

// The same search as the Moon's below, over the Sun's elevation. Crossings
// come in time order; each instant is start + floor(t x 10^6) microseconds
// of the finder's refined time, with the elevation evaluated there again.
std::expected<WithDeparture<SunElevationCrossing>, EventFinderError> find_sun_elevation_crossings_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double elevation_threshold_deg,
    double step_seconds, double time_tolerance_seconds, time::eop::ValidityMode validity);
std::expected<std::vector<SunElevationCrossing>, EventFinderError> find_sun_elevation_crossings(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double elevation_threshold_deg,
    double step_seconds, double time_tolerance_seconds);

std::expected<WithDeparture<MoonElevationCrossing>, EventFinderError> find_moon_elevation_crossings_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double elevation_threshold_deg,
    double step_seconds, double time_tolerance_seconds, time::eop::ValidityMode validity);
std::expected<std::vector<MoonElevationCrossing>, EventFinderError> find_moon_elevation_crossings(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double elevation_threshold_deg,
    double step_seconds, double time_tolerance_seconds);

std::expected<WithDeparture<MoonTransit>, EventFinderError> find_moon_transits_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, time::eop::ValidityMode validity,
    double step_seconds, double time_tolerance_seconds);
std::expected<std::vector<MoonTransit>, EventFinderError> find_moon_transits(const GeodeticObserver& station,
                                                                             UtcInstant start, UtcInstant end,
                                                                             double step_seconds,
                                                                             double time_tolerance_seconds);

}  // namespace veldrian_core::astro::bodies::rise_set
