// Classical (Keplerian) orbital elements of a two-body orbit and their
// conversion to and from an inertial Cartesian state.
//
// Circular and equatorial orbits have no node, no perigee or neither; the
// record then carries the special angle that still fixes the position on
// the orbit (argument of latitude, longitude of perigee, true longitude)
// and NaN in the angles that are undefined, so a caller can never mistake
// an arbitrary zero for a measured angle.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace veldrian_core::astro::elements {

using Vec3 = std::array<double, 3>;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// Absolute tolerance of every degeneracy and classification test.
inline constexpr double kSmall = 1e-8;

// x reduced into [0, 2*pi): the remainder keeps the sign of x and a
// negative remainder is lifted by one turn (0 when that rounds to 2*pi).
double wrap_two_pi(double x) noexcept;

enum class OrbitType : std::uint8_t {
    EllipticalInclined = 0,
    EllipticalEquatorial = 1,
    CircularInclined = 2,
    CircularEquatorial = 3,
};

std::string_view orbit_type_label(OrbitType type) noexcept;

// Lengths in km, angles in radians.
struct ClassicalElements {
    double p = 0.0;
    double a = 0.0;
    double ecc = 0.0;
    double incl = 0.0;
    double raan = 0.0;
    double argp = 0.0;
    double nu = 0.0;
    double arglat = 0.0;
    double truelon = 0.0;
    double lonper = 0.0;
    OrbitType orbit_type = OrbitType::EllipticalInclined;

    // An elliptical inclined set from the six usual values, unchecked: `a`
    // follows from p and ecc (+infinity near ecc = 1), the special angles
    // are NaN.
    static ClassicalElements from_six(double p, double ecc, double incl, double raan, double argp,
                                      double nu) noexcept;
};

struct ElementsError {
    enum class Kind : std::uint8_t {
        NonFinite,
        NonPositiveMu,
        DegeneratePosition,
        DegenerateAngularMomentum,
        NonPositiveSemiLatusRectum,
    };
    Kind kind = Kind::NonFinite;
    const char* field = "";  // NonFinite only

    static ElementsError non_finite(const char* field) noexcept { return {Kind::NonFinite, field}; }
    static ElementsError of(Kind kind) noexcept { return {kind, ""}; }

    std::string display() const;
    friend bool operator==(const ElementsError& a, const ElementsError& b) noexcept {
        return a.kind == b.kind && std::string_view(a.field) == b.field;
    }
};

struct StateVectors {
    Vec3 position_km{};
    Vec3 velocity_km_s{};
};

std::expected<ClassicalElements, ElementsError> rv2coe(const Vec3& r_km, const Vec3& v_km_s, double mu_km3_s2) noexcept;

std::expected<StateVectors, ElementsError> coe2rv(const ClassicalElements& elements, double mu_km3_s2) noexcept;

// acos(a.b / (|a| |b|)) with the cosine clamped to [-1, 1]; NaN when either
// vector is zero.
double angle_between(const Vec3& a, const Vec3& b) noexcept;

}  // namespace veldrian_core::astro::elements
