// Observation angles in degrees: solar beta angle, Sun elevation above a
// satellite's local horizontal, phase angle, nadir-to-body angle, apparent
// Earth radius, angular separation and position angle. Every input vector
// is validated (finite, non-zero, with a representable length) under a
// field name that the error reports.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace veldrian_core::astro::angles {

using Vec3 = std::array<double, 3>;

// "invalid angle input {field}: {reason}"
struct AngleError {
    const char* field = "";
    const char* reason = "";

    std::string display() const;
    friend bool operator==(const AngleError& a, const AngleError& b) noexcept {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

using AngleResult = std::expected<double, AngleError>;

AngleResult beta_angle(const Vec3& orbit_normal, const Vec3& sun) noexcept;
AngleResult beta_angle_from_state(const Vec3& r, const Vec3& v, const Vec3& sun) noexcept;
AngleResult sun_elevation(const Vec3& sat_pos, const Vec3& sun_pos) noexcept;
AngleResult phase_angle(const Vec3& sat_pos, const Vec3& sun_pos, const Vec3& observer_pos) noexcept;
// `body_field` names the body in errors; it must be a static text.
AngleResult nadir_body_angle(const Vec3& sat_pos, const Vec3& body_pos, const char* body_field) noexcept;
AngleResult moon_angle(const Vec3& sat_pos, const Vec3& moon_pos) noexcept;
AngleResult sun_angle(const Vec3& sat_pos, const Vec3& sun_pos) noexcept;
// Position in km.
AngleResult earth_angular_radius(const Vec3& sat_pos_km) noexcept;
AngleResult angular_separation(const Vec3& a, const Vec3& b) noexcept;
AngleResult angular_separation_coords(double lon1_deg, double lat1_deg, double lon2_deg, double lat2_deg) noexcept;
// Eastward from north at the first coordinate, in [0, 360).
AngleResult position_angle(double from_lon_deg, double from_lat_deg, double to_lon_deg, double to_lat_deg) noexcept;

}  // namespace veldrian_core::astro::angles
