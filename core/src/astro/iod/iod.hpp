// Initial orbit determination without a prior estimate: the velocity at the
// middle of three geocentric positions (Gibbs for widely spaced positions,
// Herrick-Gibbs for closely spaced ones with their epochs), and a state from
// three angles-only sightings (Gauss, finishing with Gibbs).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian_core::astro::iod {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

inline constexpr double kMu = 398600.4415;  // km^3/s^2

struct IodError {
    enum class Kind : std::uint8_t {
        DeterminantTooSmall,
        OrbitNotPossible,
        ZeroVector,
        CollinearVectors,
        NotCoplanar,
        InvalidTimeGeometry,
        NoPositiveRoot,
        RootSolveFailed,
        NonFiniteValue,
    };
    Kind kind = Kind::NonFiniteValue;

    std::string display() const;
    // Stable snake-case name of the kind.
    std::string_view kind_text() const noexcept;
    friend bool operator==(const IodError&, const IodError&) = default;
};

struct ThreePositionVelocity {
    Vec3 v2_km_s{};
    double theta12_rad = 0.0;
    double theta23_rad = 0.0;
    double copa_rad = 0.0;  // signed angle between r1 and the plane of r2 and r3
};

struct StateAtMiddle {
    Vec3 r2_km{};
    Vec3 v2_km_s{};
};

std::expected<ThreePositionVelocity, IodError> gibbs(const Vec3& r1_km, const Vec3& r2_km, const Vec3& r3_km) noexcept;

// Epochs as Julian dates (days).
std::expected<ThreePositionVelocity, IodError> hgibbs(const Vec3& r1_km, const Vec3& r2_km, const Vec3& r3_km,
                                                      double jd1, double jd2, double jd3) noexcept;

// Sightings in array order (the middle one is the reference): declinations
// and right ascensions in radians, epochs as whole Julian dates and day
// fractions, and one observer inertial position (km) per row of `rseci`.
std::expected<StateAtMiddle, IodError> gauss_angles(const Vec3& decl_rad, const Vec3& rtasc_rad, const Vec3& jd,
                                                    const Vec3& jdf, const Mat3& rseci_km) noexcept;

// Unit line of sight of a right ascension and declination.
Vec3 los(double rtasc_rad, double decl_rad) noexcept;

Mat3 mat3_mat3(const Mat3& a, const Mat3& b) noexcept;

// A root of x^8 + a x^6 + b x^3 + c by Halley's method from 20000 km (in
// Earth radii), or nothing.
std::optional<double> halley_iteration(double a, double b, double c) noexcept;

}  // namespace veldrian_core::astro::iod
