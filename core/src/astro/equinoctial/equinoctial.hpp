// Equinoctial and modified equinoctial elements: element sets without the
// circular and equatorial singularities of the classical set. The
// retrograde factor moves the one remaining singularity (the inclination
// pole) to whichever pole the caller does not need. The equinoctial set uses
// the mean longitude and cannot hold a parabola; the modified set uses the
// true longitude and can.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "astro/anomaly/anomaly.hpp"
#include "astro/elements/elements.hpp"

namespace veldrian_core::astro::equinoctial {

using elements::ClassicalElements;
using elements::StateVectors;
using elements::Vec3;

enum class RetrogradeFactor : std::uint8_t { Prograde = 0, Retrograde = 1 };

std::string_view retrograde_label(RetrogradeFactor factor) noexcept;

struct EquinoctialElements {
    double a = 0.0;       // km
    double h = 0.0;       // ecc sin(w)
    double k = 0.0;       // ecc cos(w)
    double p = 0.0;       // s sin(raan)
    double q = 0.0;       // s cos(raan)
    double lambda = 0.0;  // mean longitude, rad
    RetrogradeFactor retrograde = RetrogradeFactor::Prograde;
};

struct ModifiedEquinoctialElements {
    double p = 0.0;  // semi-latus rectum, km
    double f = 0.0;  // ecc cos(w)
    double g = 0.0;  // ecc sin(w)
    double h = 0.0;  // s cos(raan)
    double k = 0.0;  // s sin(raan)
    double l = 0.0;  // true longitude, rad
    RetrogradeFactor retrograde = RetrogradeFactor::Prograde;
};

struct EquinoctialError {
    enum class Kind : std::uint8_t { Elements, Anomaly, SingularInclination, ParabolicNotRepresentable };
    Kind kind = Kind::Elements;
    elements::ElementsError elements{};
    anomaly::AnomalyError anomaly{};

    static EquinoctialError of(Kind kind) noexcept;
    static EquinoctialError from(elements::ElementsError e) noexcept;
    static EquinoctialError from(anomaly::AnomalyError e) noexcept;

    std::string display() const;
};

std::expected<EquinoctialElements, EquinoctialError> coe2eq(const ClassicalElements& elements,
                                                            RetrogradeFactor retrograde) noexcept;
std::expected<ClassicalElements, EquinoctialError> eq2coe(const EquinoctialElements& elements) noexcept;
std::expected<ModifiedEquinoctialElements, EquinoctialError> coe2mee(const ClassicalElements& elements,
                                                                     RetrogradeFactor retrograde) noexcept;
std::expected<ClassicalElements, EquinoctialError> mee2coe(const ModifiedEquinoctialElements& elements) noexcept;

std::expected<EquinoctialElements, EquinoctialError> rv2eq(const Vec3& r_km, const Vec3& v_km_s,
                                                           RetrogradeFactor retrograde, double mu_km3_s2) noexcept;
std::expected<StateVectors, EquinoctialError> eq2rv(const EquinoctialElements& elements, double mu_km3_s2) noexcept;
std::expected<ModifiedEquinoctialElements, EquinoctialError> rv2mee(const Vec3& r_km, const Vec3& v_km_s,
                                                                    RetrogradeFactor retrograde,
                                                                    double mu_km3_s2) noexcept;
std::expected<StateVectors, EquinoctialError> mee2rv(const ModifiedEquinoctialElements& elements,
                                                     double mu_km3_s2) noexcept;

}  // namespace veldrian_core::astro::equinoctial
