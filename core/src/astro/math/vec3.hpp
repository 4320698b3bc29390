#pragma once

// Three-vector arithmetic of the two-body modules, written out so the order
// of every sum is fixed: x, then y, then z.

#include <array>
#include <cmath>

namespace veldrian_core::astro::math::vec3 {

using Vec3 = std::array<double, 3>;

inline double dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double norm(const Vec3& a) noexcept { return std::sqrt(dot(a, a)); }

inline bool all_finite(const Vec3& a) noexcept {
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// x clamped to [-1, 1] before an arccosine or arcsine; NaN passes through.
inline double clamp_unit(double x) noexcept { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace veldrian_core::astro::math::vec3
