// IAU 2006 precession, the IAU 2006 mean obliquity and the frame bias
// between the GCRS and the mean J2000 frame.
#pragma once

#include <array>
#include <expected>

#include "astro/frames/errors.hpp"

namespace veldrian_core::astro::frames {

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Shared constants of the frame models.
inline constexpr double kJ2000Jd = 2451545.0;
inline constexpr double kDaysPerCentury = 36525.0;
inline constexpr double kArcsecondRad = 4.84813681109536e-6;
inline constexpr double kTenthMicroarcsecondRad = 4.848136811095359e-13;
inline constexpr double kTurnArcsec = 1296000.0;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;

// Remainder with the sign of x (C fmod); fraction with the sign of x; the
// value brought into [0, y).
double rem(double x, double y) noexcept;
double frac(double x) noexcept;
double wrap(double x, double y) noexcept;

}  // namespace veldrian_core::astro::frames

namespace veldrian_core::astro::frames::precession {

// GCRS to mean J2000.
inline constexpr Mat3 kFrameBias = {{
    {0.9999999999999942, -7.078279744199226e-08, 8.056148938997159e-08},
    {7.078279744199226e-08, 0.999999999999997, 3.3060414542221477e-08},
    {-8.056148938997159e-08, -3.3060414542221477e-08, 0.9999999999999962},
}};

Mat3 compute_skyfield_precession_matrix_unchecked(double jd_tdb) noexcept;
std::expected<Mat3, PrecessionError> compute_skyfield_precession_matrix(double jd_tdb) noexcept;

// IAU 2006 mean obliquity of the ecliptic at a TDB Julian date, radians.
// Every caller evaluates it through this one function so that the matrix
// builders and the Python property agree bit for bit.
double mean_obliquity_radians(double jd_tdb) noexcept;

}  // namespace veldrian_core::astro::frames::precession
