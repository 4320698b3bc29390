// The force models that need no Earth orientation beyond the analytic Sun
// and Moon: their point-mass attraction relative to the Earth, the
// Schwarzschild term of general relativity, cannonball solar radiation
// pressure with Earth shadow, and Earth radiation pressure (albedo and
// thermal emission). All return GCRS accelerations in km/s^2.
#pragma once

#include <expected>

#include "astro/forces/force_model.hpp"

namespace veldrian_core::astro::forces {

inline constexpr double kSpeedOfLightKmS = 299792.458;
inline constexpr double kSolarPressureNM2 = 4.56e-6;
inline constexpr double kAstronomicalUnitKm = 149597870.7;

// gm (d/|d|^3 - s/|s|^3) with d = body - satellite: direct minus indirect term.
std::expected<Vec3, PropagationError> third_body_acceleration(const Vec3& satellite_km, const Vec3& body_km,
                                                              double gm_km3_s2);

class ThirdBodyGravity final : public ForceModel {
public:
    ThirdBodyGravity(double gm_sun_km3_s2, double gm_moon_km3_s2, bool include_sun, bool include_moon) noexcept
        : gm_sun_km3_s2(gm_sun_km3_s2), gm_moon_km3_s2(gm_moon_km3_s2), include_sun(include_sun),
          include_moon(include_moon) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double gm_sun_km3_s2;
    double gm_moon_km3_s2;
    bool include_sun;
    bool include_moon;
};

// Post-Newtonian beta = gamma = 1; c = +infinity switches the term off.
class SchwarzschildRelativity final : public ForceModel {
public:
    SchwarzschildRelativity(double gm_km3_s2, double c_km_s) noexcept : gm_km3_s2(gm_km3_s2), c_km_s(c_km_s) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double gm_km3_s2;
    double c_km_s;
};

class SolarRadiationPressure final : public ForceModel {
public:
    // Each value finite and greater than zero, checked in argument order.
    static std::expected<SolarRadiationPressure, PropagationError> with_pressure(double cr, double area_to_mass_m2_kg,
                                                                                 double pressure_n_m2, double au_km);
    static std::expected<SolarRadiationPressure, PropagationError> make(double cr, double area_to_mass_m2_kg) {
        return with_pressure(cr, area_to_mass_m2_kg, kSolarPressureNM2, kAstronomicalUnitKm);
    }
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;

    double cr = 0.0;
    double area_to_mass_m2_kg = 0.0;
    double pressure_n_m2 = 0.0;
    double au_km = 0.0;

private:
    SolarRadiationPressure() = default;
};

// Knocke albedo and emissivity over a 19-element grid of the visible cap.
class EarthRadiationPressure final : public ForceModel {
public:
    EarthRadiationPressure(double cr, double area_to_mass_m2_kg) noexcept
        : cr(cr), area_to_mass_m2_kg(area_to_mass_m2_kg) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double cr;
    double area_to_mass_m2_kg;
};

struct EarthElement {
    Vec3 normal{};     // unit surface normal
    Vec3 direction{};  // unit direction from the element to the satellite
};

// One surface element's contribution in m/s^2 (the caller sums and scales).
Vec3 element_acceleration(const EarthElement& element, const Vec3& sun_unit, double epoch_tdb_seconds, double flux,
                          double weight, double cr, double area_to_mass_m2_kg) noexcept;

}  // namespace veldrian_core::astro::forces
