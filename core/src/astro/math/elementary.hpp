#pragma once

// The elementary functions every subsystem calls. Routing them through one
// header keeps the choice of implementation in a single place: results that
// must agree bit for bit across platforms depend on which library computes
// them, and swapping it later must not mean touching every caller.
//
// For now each function forwards to the C library. A fused multiply-add is
// deliberately not offered here: products and sums are rounded separately
// unless a caller explicitly asks for `std::fma`.

#include <cmath>

namespace veldrian_core::astro::math {

inline double sin(double x) noexcept { return ::sin(x); }
inline double cos(double x) noexcept { return ::cos(x); }
inline double tan(double x) noexcept { return ::tan(x); }
inline double asin(double x) noexcept { return ::asin(x); }
inline double acos(double x) noexcept { return ::acos(x); }
inline double atan(double x) noexcept { return ::atan(x); }
inline double atan2(double y, double x) noexcept { return ::atan2(y, x); }
inline double exp(double x) noexcept { return ::exp(x); }
inline double log(double x) noexcept { return ::log(x); }
inline double log1p(double x) noexcept { return ::log1p(x); }
inline double pow(double x, double y) noexcept { return ::pow(x, y); }
inline double hypot(double x, double y) noexcept { return ::hypot(x, y); }
inline double erf(double x) noexcept { return ::erf(x); }
inline double erfc(double x) noexcept { return ::erfc(x); }
inline double cbrt(double x) noexcept { return ::cbrt(x); }
inline double sinh(double x) noexcept { return ::sinh(x); }
inline double cosh(double x) noexcept { return ::cosh(x); }
inline double asinh(double x) noexcept { return ::asinh(x); }

}  // namespace veldrian_core::astro::math
