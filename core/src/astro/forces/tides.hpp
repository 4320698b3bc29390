// Time-varying gravity of the solid Earth: the body tides raised by the Sun
// and the Moon (IERS Conventions (2010) 6.2.1, step 1 and optionally step 2)
// and the pole tide (6.4), as corrections to a few normalized coefficients
// evaluated at the satellite's Earth-fixed position.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

#include "astro/forces/spherical_harmonics.hpp"
#include "astro/frames/orientation.hpp"

namespace veldrian_core::astro::forces {

// (2,0) (2,1) (2,2) (3,0) (3,1) (3,2) (3,3) (4,0) (4,1) (4,2).
using TideCorrections = std::array<SphericalHarmonicCoefficient, 10>;
// Step-2 (C, S) pairs for (2,0), (2,1), (2,2).
using Step2Pairs = std::array<std::pair<double, double>, 3>;

inline constexpr double kTideMuEarthKm3S2 = 398600.4415;
inline constexpr double kTideRadiusKm = 6378.1363;
inline constexpr double kGmSunKm3S2 = 132712440041.93938;
inline constexpr double kGmMoonKm3S2 = 4902.800066;

// The ten rows, all zero.
TideCorrections zero_tide_corrections() noexcept;

// The orientation step both tide models share.
std::expected<frames::orientation::EarthOrientation, PropagationError> tide_orientation_at_state(
    const PropagationContext& context, double epoch_tdb_seconds);

// 2^exponent * base^power * numerator / denominator * the factors, formed
// from mantissas and binary exponents so that no intermediate overflows or
// underflows; a zero factor gives a zero with the sign of the product.
double scaled_body_product(int exponent, int power, const double* factors, std::size_t count, double numerator,
                           double denominator, double base) noexcept;

// Adds one body's step-1 terms.
std::expected<void, PropagationError> add_body_tide_coefficients(TideCorrections& rows, const Vec3& body_itrs_km,
                                                                 double mu_earth_km3_s2, double reference_radius_km,
                                                                 double gm_body_km3_s2);

class SolidEarthTideGravity final : public ForceModel {
public:
    SolidEarthTideGravity(double mu_earth_km3_s2, double reference_radius_km, double gm_sun_km3_s2,
                          double gm_moon_km3_s2, TideSystem tide_system, bool frequency_dependent) noexcept
        : mu_earth_km3_s2(mu_earth_km3_s2), reference_radius_km(reference_radius_km), gm_sun_km3_s2(gm_sun_km3_s2),
          gm_moon_km3_s2(gm_moon_km3_s2), tide_system(tide_system), frequency_dependent(frequency_dependent) {}

    std::expected<TideCorrections, PropagationError> corrections(const Vec3& sun_itrs_km, const Vec3& moon_itrs_km,
                                                                 const std::optional<Step2Pairs>& step2) const;
    std::expected<TideCorrections, PropagationError> corrections_for_orientation(
        const frames::orientation::EarthOrientation& orientation) const;
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;

    double mu_earth_km3_s2;
    double reference_radius_km;
    double gm_sun_km3_s2;
    double gm_moon_km3_s2;
    TideSystem tide_system;
    bool frequency_dependent;
};

class SolidEarthPoleTideGravity final : public ForceModel {
public:
    SolidEarthPoleTideGravity(double mu_earth_km3_s2, double reference_radius_km) noexcept
        : mu_earth_km3_s2(mu_earth_km3_s2), reference_radius_km(reference_radius_km) {}

    // The (2,1) correction.
    std::expected<SphericalHarmonicCoefficient, PropagationError> coefficient_correction(
        const time::scales::TimeScales& time_scales, double xp_rad, double yp_rad) const;
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;

    double mu_earth_km3_s2;
    double reference_radius_km;
};

}  // namespace veldrian_core::astro::forces
