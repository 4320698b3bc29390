// The Earth's shadow on a satellite: the fraction of the solar disc hidden
// by the Earth (0 sunlit, 1 umbra, between in the penumbra) under a conical
// umbra and penumbra, with a spherical or a WGS84-flattened Earth.
//
// Positions are Earth-centred Cartesian kilometres, the satellite and the
// Sun in the same frame (inertial or Earth-fixed).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace veldrian_core::astro::events::eclipse {

using Vec3 = std::array<double, 3>;

enum class EclipseStatus : std::uint8_t { Sunlit = 0, Penumbra = 1, Umbra = 2 };
enum class EarthShadowModel : std::uint8_t { Spherical = 0, Wgs84Oblate = 1 };

inline constexpr double kEarthRadiusKm = 6371.0;
inline constexpr double kSunMinusEarthRadiusKm = 689969.0;
inline constexpr double kSunPlusEarthRadiusKm = 702711.0;
inline constexpr double kWgs84AxisRatio = 1.0033640898209764;  // a / b

// `input` is "sat_pos" or "sun_pos"; `reason` "not finite", "zero vector"
// or "out of range".
struct EclipseError {
    const char* input = "";
    const char* reason = "";

    // "invalid eclipse input {input}: {reason}"
    std::string display() const;
    friend bool operator==(const EclipseError& a, const EclipseError& b) noexcept;
};

std::expected<double, EclipseError> shadow_fraction(const Vec3& sat_pos, const Vec3& sun_pos) noexcept;
std::expected<double, EclipseError> shadow_fraction_with_model(const Vec3& sat_pos, const Vec3& sun_pos,
                                                               EarthShadowModel model) noexcept;
// From the spherical fraction: Umbra at 1, Penumbra strictly between.
std::expected<EclipseStatus, EclipseError> status(const Vec3& sat_pos, const Vec3& sun_pos) noexcept;

}  // namespace veldrian_core::astro::events::eclipse
