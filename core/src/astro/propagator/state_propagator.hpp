// The numerical state propagator: one composite force model built from a
// force selection, wrapped as orbital dynamics and integrated with RK4 or
// DP54 to one epoch, along a list of epochs, or twelve times for a
// central-difference state transition matrix.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/forces/drag.hpp"
#include "astro/forces/force_model.hpp"
#include "astro/forces/radiation.hpp"
#include "astro/forces/spherical_harmonics.hpp"
#include "astro/forces/tides.hpp"
#include "astro/integrators/records.hpp"
#include "astro/propagator/context.hpp"
#include "astro/state.hpp"

namespace veldrian_core::astro::propagator {

using forces::DragParameters;
using forces::SpaceWeatherSource;
using integrators::IntegratorOptions;
using integrators::PropagationResult;
using state::CartesianState;
using Matrix6 = std::array<std::array<double, 6>, 6>;

// Each item absent or a fully parameterised model.
struct ForceModelComponents {
    std::optional<double> two_body_mu_km3_s2;
    std::optional<forces::ZonalGravity> zonal;
    std::optional<forces::SphericalHarmonicGravityConfig> spherical_harmonics;
    std::optional<forces::ThirdBodyGravity> third_body;
    std::optional<forces::SolidEarthTideGravity> solid_earth_tide;
    std::optional<forces::SolidEarthPoleTideGravity> pole_tide;
    std::optional<forces::SolarRadiationPressure> solar_radiation_pressure;
    std::optional<forces::EarthRadiationPressure> earth_radiation_pressure;
    std::optional<forces::SchwarzschildRelativity> relativity;

    // The preset models of the Earth phases.
    static forces::ZonalGravity earth_zonal(forces::ZonalDegrees degrees, forces::TideSystem tide_system) noexcept;
    static forces::ThirdBodyGravity earth_third_body() noexcept;
    static forces::SchwarzschildRelativity earth_relativity() noexcept;
    static forces::SolidEarthTideGravity earth_solid_tide(forces::TideSystem tide_system) noexcept;
    static forces::SolidEarthPoleTideGravity earth_pole_tide() noexcept;
};

struct ForceModelKind {
    enum class Variant : std::uint8_t { TwoBody = 0, TwoBodyJ2 = 1, Composite = 2 };
    Variant variant = Variant::TwoBody;
    double mu_km3_s2 = forces::kEarthMuKm3S2;  // TwoBody, TwoBodyJ2
    ForceModelComponents components;           // Composite

    static ForceModelKind two_body(double mu_km3_s2) noexcept { return {Variant::TwoBody, mu_km3_s2, {}}; }
    static ForceModelKind two_body_j2(double mu_km3_s2) noexcept { return {Variant::TwoBodyJ2, mu_km3_s2, {}}; }
    static ForceModelKind composite(ForceModelComponents components) noexcept {
        return {Variant::Composite, forces::kEarthMuKm3S2, std::move(components)};
    }
    static ForceModelKind earth_phase_a(const std::optional<forces::SolarRadiationPressure>& srp) noexcept;
    static std::expected<ForceModelKind, PropagationError> earth_phase_b(
        std::uint16_t max_degree, std::uint16_t max_order, const std::optional<forces::SolarRadiationPressure>& srp);

    // "two_body", "two_body_j2" or "composite".
    const char* label() const noexcept;
    // Whether the built model reads the Earth orientation at every step.
    bool needs_earth_orientation() const noexcept;
};

enum class IntegratorKind : std::uint8_t { RK4 = 0, DP54 = 1 };

struct StatePropagator {
    CartesianState initial;
    ForceModelKind force;
    IntegratorOptions options;
    IntegratorKind integrator = IntegratorKind::DP54;
    std::optional<DragParameters> drag;
    std::optional<SpaceWeatherSource> space_weather;  // the table shared by reference count

    std::expected<forces::ForceModelHandle, PropagationError> build_force() const;
    StatePropagator with_space_weather(SpaceWeatherSource source) const;

    std::expected<PropagationResult, PropagationError> run(const CartesianState& from, const forces::ForceModel& model,
                                                           const PropagationContext& context,
                                                           double t_end_tdb_seconds) const;
    std::expected<PropagationResult, PropagationError> propagate_to_with_context(const PropagationContext& context,
                                                                                 double t_end_tdb_seconds) const;
    std::expected<std::vector<CartesianState>, PropagationError> ephemeris(
        std::span<const double> epochs_tdb_seconds) const;
    std::expected<std::vector<CartesianState>, PropagationError> ephemeris_with_context(
        std::span<const double> epochs_tdb_seconds, const PropagationContext& context) const;
    // Row-major d x_i(t_end) / d x_j(from.epoch) by central differences.
    std::expected<Matrix6, PropagationError> state_transition_matrix_between(const CartesianState& from,
                                                                            const forces::ForceModel& model,
                                                                            const PropagationContext& context,
                                                                            double t_end_tdb_seconds) const;
};

// The flat front door: two-body (optionally J2) gravity, optional drag.
struct PropagationConfig {
    std::optional<double> mu_km3_s2;
    std::optional<DragParameters> drag;
    IntegratorOptions options;
    double epoch_tdb_seconds = 0.0;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    bool j2 = false;
    IntegratorKind integrator = IntegratorKind::DP54;

    static PropagationConfig make(const std::array<double, 3>& position_km, const std::array<double, 3>& velocity_km_s,
                                  double epoch_tdb_seconds) noexcept;
    StatePropagator propagator() const;
};

// The caller's context, or, when the selection reads the Earth orientation
// and the caller gave no provider, a context with the shared TDB-driven
// provider (zero polar motion, strict UT1).
PropagationContext context_for(const ForceModelKind& force, const PropagationContext& context);

// invalid input "{field} not finite" unless all three components are finite.
std::expected<void, PropagationError> check_finite3(const std::array<double, 3>& v, const char* field);
std::expected<void, PropagationError> check_finite(double v, const char* field);

}  // namespace veldrian_core::astro::propagator
