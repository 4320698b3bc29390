/*
 * Measures how deep a satellite sits in the Earth's shadow cones. shadow_fraction splits the
 * satellite position into a part along the Sun direction and a distance from the shadow axis, then
 * compares that distance with the two cone radii. The oblate model and status both build on it, so
 * its input checks serve all three.
 */
#include "astro/events/eclipse.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::events::eclipse {

namespace m = veldrian_core::astro::math;

namespace {

// The vector's length, or the refusal naming `input`.
std::expected<double, EclipseError> checked_norm(const Vec3& v, const char* input) noexcept {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        return std::unexpected(EclipseError{input, "not finite"});
    }
    const double squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Components small enough for their squares to underflow to zero are reported the same way.
    if (squared == 0.0) return std::unexpected(EclipseError{input, "zero vector"});
    const double norm = std::sqrt(squared);
    // Finite components can still overflow once squared.
    if (!std::isfinite(norm)) return std::unexpected(EclipseError{input, "out of range"});
    return norm;
}

}  // namespace

std::string EclipseError::display() const { return fmt::format("invalid eclipse input {}: {}", input, reason); }

bool operator==(const EclipseError& a, const EclipseError& b) noexcept {
    // Compares the text, not the pointers, so equal messages stored at different addresses match.
    return std::string_view(a.input) == b.input && std::string_view(a.reason) == b.reason;
}

std::expected<double, EclipseError> shadow_fraction(const Vec3& sat, const Vec3& sun) noexcept {
    if (auto n = checked_norm(sat, "sat_pos"); !n) return std::unexpected(n.error());
    const auto sun_norm = checked_norm(sun, "sun_pos");
    if (!sun_norm) return std::unexpected(sun_norm.error());
    const double s = *sun_norm;
    const Vec3 u = {sun[0] / s, sun[1] / s, sun[2] / s};
    const double t = sat[2] * u[2] + (sat[0] * u[0] + sat[1] * u[1]);
    // t is the signed distance towards the Sun; zero or more means the satellite is not behind the
    // Earth.
    if (t >= 0.0) return 0.0;
    const double ax = sat[0] - t * u[0];
    const double ay = sat[1] - t * u[1];
    const double az = sat[2] - t * u[2];
    const double d = std::sqrt(ax * ax + ay * ay + az * az);
    const double alpha_u = m::asin(kSunMinusEarthRadiusKm / s);
    const double alpha_p = m::asin(kSunPlusEarthRadiusKm / s);
    // t is negative from here on, so the penumbra widens with distance while the umbra below
    // narrows.
    const double r_p = kEarthRadiusKm - t * m::tan(alpha_p);
    if (d >= r_p) return 0.0;
    const double r_u = t * m::tan(alpha_u) + kEarthRadiusKm;
    // Beyond the tip of the umbra there is no full shadow, so the fraction rises linearly from the
    // penumbra edge to the axis.
    if (r_u <= 0.0) return std::fmax((r_p - d) / r_p, 0.0);
    if (d <= r_u) return 1.0;
    // Linear between the edges: radii 6500 and 6300 with d = 6400 give 0.5.
    return (r_p - d) / (r_p - r_u);
}

std::expected<double, EclipseError> shadow_fraction_with_model(const Vec3& sat, const Vec3& sun,
                                                               EarthShadowModel model) noexcept {
    if (model == EarthShadowModel::Spherical) return shadow_fraction(sat, sun);
    // Stretching z turns the flattened Earth into a sphere. Both vectors need it to keep their
    // alignment.
    return shadow_fraction({sat[0], sat[1], sat[2] * kWgs84AxisRatio}, {sun[0], sun[1], sun[2] * kWgs84AxisRatio});
}

std::expected<EclipseStatus, EclipseError> status(const Vec3& sat, const Vec3& sun) noexcept {
    const auto f = shadow_fraction(sat, sun);
    if (!f) return std::unexpected(f.error());
    if (*f >= 1.0) return EclipseStatus::Umbra;
    if (*f > 0.0) return EclipseStatus::Penumbra;
    return EclipseStatus::Sunlit;
}

}  // namespace veldrian_core::astro::events::eclipse
