// IAU 2000A nutation, the nutation matrix, the complementary terms of the
// equation of the equinoxes and the Delaunay arguments of the solid-tide
// model.
#pragma once

#include <array>
#include <expected>

#include "astro/frames/errors.hpp"
#include "astro/frames/precession.hpp"

namespace veldrian_core::astro::frames::nutation {

// Nutation in longitude and in obliquity, radians.
struct NutationAngles {
    double dpsi_rad = 0.0;
    double deps_rad = 0.0;
    friend bool operator==(const NutationAngles&, const NutationAngles&) = default;
};

// The full series (678 luni-solar and 687 planetary terms) at a TT Julian date.
NutationAngles skyfield_iau2000a_radians_unchecked(double jd_tt) noexcept;
std::expected<NutationAngles, NutationError> skyfield_iau2000a_radians(double jd_tt) noexcept;

Mat3 nutation_matrix_unchecked(double mean_obliquity_radians, double true_obliquity_radians,
                               double psi_radians) noexcept;
std::expected<Mat3, NutationError> build_skyfield_nutation_matrix(double mean_obliquity_radians,
                                                                  double true_obliquity_radians,
                                                                  double psi_radians) noexcept;

// Complementary terms of the equation of the equinoxes at a TT Julian date,
// radians.
double skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(double jd_tt) noexcept;

// [l, l', F, D, Omega] in radians at t Julian centuries (caller's scale).
std::expected<std::array<double, 5>, NutationError> iers_2010_solid_tide_arguments(double t) noexcept;

}  // namespace veldrian_core::astro::frames::nutation
