// The geoid grids compiled into the module and the module-level geoid
// functions bound to them. Each grid is built on the first call that needs
// it, under a one-time guard, and then shared read-only for the life of the
// process; loading the module builds neither.
#pragma once

#include <span>
#include <vector>

#include "geoid/grid.hpp"

namespace veldrian_core::geoid {

// EGM96 at whole-degree nodes: 181 x 360 from (-90, 0) at 1 degree,
// closing on itself in longitude.
const GeoidGrid& egm96_grid();
// A coarse 7 x 13 grid from (-90, -180) at 30 degrees, for sanity checks
// only; its last column repeats the first meridian.
const GeoidGrid& builtin_grid();

// On the EGM96 one-degree grid; the scalar forms take radians.
double egm96_undulation(double lat_rad, double lon_rad);
std::vector<double> egm96_undulations_deg(std::span<const LatLon> points_deg);
std::vector<double> egm96_undulations_rad(std::span<const LatLon> points_rad);
double egm96_ellipsoidal_height_m(double orthometric_height_m, double lat_rad, double lon_rad);
double egm96_orthometric_height_m(double ellipsoidal_height_m, double lat_rad, double lon_rad);

// On the coarse grid.
double geoid_undulation(double lat_rad, double lon_rad);
std::vector<double> geoid_undulations_deg(std::span<const LatLon> points_deg);
std::vector<double> geoid_undulations_rad(std::span<const LatLon> points_rad);
double ellipsoidal_height_m(double orthometric_height_m, double lat_rad, double lon_rad);
double orthometric_height_m(double ellipsoidal_height_m, double lat_rad, double lon_rad);

}  // namespace veldrian_core::geoid
