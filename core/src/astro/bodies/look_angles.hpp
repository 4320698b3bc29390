// Where the Sun or the Moon stands in an observer's sky and how much of the
// Moon's disc is lit: geometric, from the Earth-fixed analytic series, with
// no kernel, light time, aberration or refraction.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <variant>

#include "astro/angles/angles.hpp"
#include "astro/bodies/sun_moon.hpp"
#include "astro/frames/errors.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::bodies::observe {

using Vec3 = std::array<double, 3>;

struct BodyAzEl {
    double azimuth_deg = 0.0;  // [0, 360), north through east
    double elevation_deg = 0.0;
    double range_km = 0.0;
};

struct MoonIllumination {
    double illuminated_fraction = 0.0;  // [0, 1]
    double phase_angle_deg = 0.0;       // Sun-Moon-observer angle at the Moon
};

struct BodyObservationError {
    std::variant<sun_moon::SunMoonError, frames::FrameTransformError, angles::AngleError> value;

    // "Sun/Moon ephemeris failed: ", "topocentric reduction failed: " or
    // "phase-angle geometry failed: " before the inner text.
    std::string display() const;
};

// STRICT UT1 policy; a civil year outside 0 to 9999 is refused as a
// frame-transform input.
std::expected<BodyAzEl, BodyObservationError> sun_az_el(const frames::transforms::GeodeticObserver& observer,
                                                        passes::UtcInstant epoch);
std::expected<BodyAzEl, BodyObservationError> moon_az_el(const frames::transforms::GeodeticObserver& observer,
                                                         passes::UtcInstant epoch);
std::expected<MoonIllumination, BodyObservationError> moon_illumination(
    const frames::transforms::GeodeticObserver& observer, passes::UtcInstant epoch);
// Applies no UT1 policy of its own.
std::expected<MoonIllumination, BodyObservationError> moon_illumination_at(
    const frames::transforms::GeodeticObserver& observer, const time::scales::TimeScales& ts);

}  // namespace veldrian_core::astro::bodies::observe
