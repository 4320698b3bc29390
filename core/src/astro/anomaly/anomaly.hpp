// Kepler's equation and the conversions between mean, eccentric and true
// anomaly in the elliptic, parabolic and hyperbolic bands, with one
// two-body step of a set of classical elements.
//
// "Eccentric" anomaly here is the band's own generalised value: E for an
// ellipse, D = tan(nu/2) for a parabola, H for a hyperbola. Elliptic
// anomalies come back in [0, 2*pi); parabolic and hyperbolic ones are never
// wrapped (they are not periodic).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "astro/elements/elements.hpp"

namespace veldrian_core::astro::anomaly {

using elements::ClassicalElements;

// Band edges of the eccentricity: elliptic up to and including the first,
// hyperbolic from and including the second, parabolic in between.
inline constexpr double kEllipticMax = 0.99999999;
inline constexpr double kHyperbolicMin = 1.00000001;
inline constexpr std::uint32_t kMaxIterations = 50;

struct KeplerSolution {
    double anomaly = 0.0;
    std::uint32_t iterations = 0;  // residual evaluations; 0 for the closed-form parabola
};

struct AnomalyError {
    enum class Kind : std::uint8_t {
        NonFinite,
        NegativeEccentricity,
        NonPositiveMu,
        NonPositiveSemiLatusRectum,
        BeyondAsymptote,
        InconsistentElement,
        NotConverged,
    };
    Kind kind = Kind::NonFinite;
    const char* field = "";    // NonFinite, InconsistentElement
    double true_anomaly = 0.0;  // BeyondAsymptote: as given
    double limit = 0.0;         // BeyondAsymptote
    std::uint32_t iterations = 0;  // NotConverged
    double residual = 0.0;         // NotConverged: signed, of the last evaluation

    static AnomalyError non_finite(const char* field) noexcept;
    static AnomalyError inconsistent(const char* field) noexcept;
    static AnomalyError of(Kind kind) noexcept;

    std::string display() const;
};

std::expected<KeplerSolution, AnomalyError> solve_kepler(double mean_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> mean_to_eccentric(double mean_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> eccentric_to_mean(double eccentric_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> eccentric_to_true(double eccentric_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> true_to_eccentric(double true_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> mean_to_true(double mean_anomaly, double ecc) noexcept;
std::expected<double, AnomalyError> true_to_mean(double true_anomaly, double ecc) noexcept;

// The elements advanced by dt seconds on their two-body orbit; only the
// angle that places the body on the orbit changes.
std::expected<ClassicalElements, AnomalyError> propagate_kepler(const ClassicalElements& elements, double mu_km3_s2,
                                                                double dt_s) noexcept;

// The per-orbit-type field and shape checks of `propagate_kepler`.
std::expected<void, AnomalyError> validate_orbit_type_fields(const ClassicalElements& elements) noexcept;

}  // namespace veldrian_core::astro::anomaly
