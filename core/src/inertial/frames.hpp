// WGS84 normal gravity: Somigliana on the ellipsoid with the second-order
// height expansion, and its vector along the inward ellipsoid normal.
#pragma once

#include "inertial/state.hpp"

namespace veldrian_core::inertial::frames {

inline constexpr double kEquatorialGravityMps2 = 9.7803253359;

InertialResult<double> normal_gravity_mps2(double lat_rad, double height_m);
InertialResult<Vec3> gravity_ecef_mps2(const Vec3& position_ecef_m);

}  // namespace veldrian_core::inertial::frames
