// Small geometric helpers for observation planning: the sub-solar point, the
// sub-observer point of a rotating body, the parallactic angle, the latitude
// of the day-night terminator and the visual magnitude of a sunlit body.
// Pure functions of vectors and angles the caller has already placed in the
// frames named; angles in degrees.
#pragma once

#include <array>
#include <expected>
#include <string>

namespace veldrian_core::astro::observation {

struct SurfacePoint {
    double latitude_deg = 0.0;   // geocentric, [-90, 90]
    double longitude_deg = 0.0;  // east from the frame's x axis, (-180, 180]
};

struct ObservationError {
    const char* field = "";
    const char* reason = "";  // "not finite", "not positive" or "zero vector"
    // "invalid observation input {field}: {reason}"
    std::string display() const;
};

// Geocentric Sun in an Earth-fixed frame, any length unit.
std::expected<SurfacePoint, ObservationError> sub_solar_point(const std::array<double, 3>& sun_ecef);
// Observer relative to the body centre on ICRF axes; IAU pole and prime
// meridian angles. Planetocentric, east-positive.
std::expected<SurfacePoint, ObservationError> sub_observer_point(const std::array<double, 3>& observer_from_body,
                                                                 double pole_ra_deg, double pole_dec_deg,
                                                                 double prime_meridian_deg);
// [-180, 180]; the hour angle is positive west of the meridian.
std::expected<double, ObservationError> parallactic_angle_deg(double observer_latitude_deg, double hour_angle_deg,
                                                              double declination_deg);
std::expected<double, ObservationError> terminator_latitude_deg(const SurfacePoint& sub_solar, double longitude_deg);
// Diffuse-sphere phase law; the phase angle is clamped to [0, 180]. A range
// whose ratio to the reference range overflows, or underflows to zero, is
// refused as a range that is not finite, or not positive.
std::expected<double, ObservationError> satellite_visual_magnitude(double range_km, double phase_angle_deg,
                                                                   double standard_magnitude,
                                                                   double reference_range_km);

}  // namespace veldrian_core::astro::observation
