/*
 * Turns a choice of forces into a model and integrates states through it. build_force assembles a
 * fresh model from the force kind, drag and space weather, and run does the checked integration of
 * one leg from a given state; the ephemeris and the transition matrix come from repeated calls of
 * run with one shared model. context_for supplies an orientation provider when a force depends on
 * the Earth's orientation and the caller gave none. The StatePropagator methods are const, so a
 * propagator can be used again after a run.
 */
#include "astro/propagator/state_propagator.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "astro/frames/orientation.hpp"
#include "astro/integrators/integrators.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::propagator {

namespace {

using forces::ForceModelHandle;
using forces::TideSystem;
using validate::FieldError;

PropagationError not_finite(const char* field) { return map_field_error(FieldError::non_finite(field)); }

// Elements of an initializer list can only be copied, so the handles are moved in one by one.
std::vector<ForceModelHandle> pair_of(ForceModelHandle a, ForceModelHandle b) {
    std::vector<ForceModelHandle> out;
    out.push_back(std::move(a));
    out.push_back(std::move(b));
    return out;
}

// The tide convention the static field's C20 is given in.
std::optional<TideSystem> geopotential_tide_system(const ForceModelComponents& c) {
    // Spherical harmonics are taken as tide-free. A zonal field states its own system, but with
    // its first degree disabled it has no C20 to which a convention could apply and counts as
    // tide-free. No field gives nullopt, which skips the check in build_composite.
    if (c.spherical_harmonics) return TideSystem::TideFree;
    if (c.zonal) return c.zonal->degrees.enabled[0] ? c.zonal->tide_system : TideSystem::TideFree;
    return std::nullopt;
}

std::expected<ForceModelHandle, PropagationError> build_composite(const ForceModelComponents& c) {
    // Both describe the same non-spherical part of the Earth's gravity, so together they would
    // count its zonal terms twice.
    if (c.zonal && c.spherical_harmonics) {
        return std::unexpected(
            PropagationError::invalid_input("zonal and spherical harmonic gravity cannot both be selected"));
    }
    if (c.solid_earth_tide) {
        const auto field = geopotential_tide_system(c);
        // The tide systems differ in whether C20 already holds the permanent tide; a mismatch
        // would count that part twice or drop it.
        if (field && *field != c.solid_earth_tide->tide_system) {
            return std::unexpected(PropagationError::invalid_input(
                std::string("solid Earth tide is set for a ") +
                forces::tide_system_debug_name(c.solid_earth_tide->tide_system) +
                " geopotential but the selected field is " + forces::tide_system_debug_name(*field)));
        }
    }
    std::vector<ForceModelHandle> models;
    if (c.two_body_mu_km3_s2) models.push_back(std::make_unique<forces::TwoBodyGravity>(*c.two_body_mu_km3_s2));
    if (c.zonal) models.push_back(std::make_unique<forces::ZonalGravity>(*c.zonal));
    if (c.spherical_harmonics) {
        auto field = forces::SphericalHarmonicGravity::earth(*c.spherical_harmonics);
        if (!field) return std::unexpected(std::move(field.error()));
        models.push_back(std::make_unique<forces::SphericalHarmonicGravity>(std::move(*field)));
    }
    if (c.third_body) models.push_back(std::make_unique<forces::ThirdBodyGravity>(*c.third_body));
    if (c.solid_earth_tide) models.push_back(std::make_unique<forces::SolidEarthTideGravity>(*c.solid_earth_tide));
    if (c.pole_tide) models.push_back(std::make_unique<forces::SolidEarthPoleTideGravity>(*c.pole_tide));
    if (c.solar_radiation_pressure) {
        models.push_back(std::make_unique<forces::SolarRadiationPressure>(*c.solar_radiation_pressure));
    }
    if (c.earth_radiation_pressure) {
        models.push_back(std::make_unique<forces::EarthRadiationPressure>(*c.earth_radiation_pressure));
    }
    if (c.relativity) models.push_back(std::make_unique<forces::SchwarzschildRelativity>(*c.relativity));
    return std::make_unique<forces::CompositeForceModel>(std::move(models));
}

}  // namespace

std::expected<void, PropagationError> check_finite(double v, const char* field) {
    if (!std::isfinite(v)) return std::unexpected(not_finite(field));
    return {};
}

std::expected<void, PropagationError> check_finite3(const std::array<double, 3>& v, const char* field) {
    for (double x : v)
        if (!std::isfinite(x)) return std::unexpected(not_finite(field));
    return {};
}

forces::ZonalGravity ForceModelComponents::earth_zonal(forces::ZonalDegrees degrees, TideSystem tide_system) noexcept {
    return forces::ZonalGravity(forces::kEarthJ2, forces::kEarthJ3, forces::kEarthJ4, forces::kEarthJ5,
                                forces::kEarthJ6, tide_system, forces::kEarthMuKm3S2, forces::kEarthRadiusKm, degrees);
}

forces::ThirdBodyGravity ForceModelComponents::earth_third_body() noexcept {
    return forces::ThirdBodyGravity(forces::kGmSunKm3S2, forces::kGmMoonKm3S2, true, true);
}

forces::SchwarzschildRelativity ForceModelComponents::earth_relativity() noexcept {
    return forces::SchwarzschildRelativity(forces::kEarthMuKm3S2, forces::kSpeedOfLightKmS);
}

forces::SolidEarthTideGravity ForceModelComponents::earth_solid_tide(TideSystem tide_system) noexcept {
    return forces::SolidEarthTideGravity(forces::kTideMuEarthKm3S2, forces::kTideRadiusKm, forces::kGmSunKm3S2,
                                         forces::kGmMoonKm3S2, tide_system, true);
}

forces::SolidEarthPoleTideGravity ForceModelComponents::earth_pole_tide() noexcept {
    return forces::SolidEarthPoleTideGravity(forces::kTideMuEarthKm3S2, forces::kTideRadiusKm);
}

// Central gravity, zonal terms with all degrees on, third bodies and relativity; radiation
// pressure joins only if `srp` has a value. None of these makes needs_earth_orientation true.
ForceModelKind ForceModelKind::earth_phase_a(const std::optional<forces::SolarRadiationPressure>& srp) noexcept {
    ForceModelComponents c;
    c.two_body_mu_km3_s2 = forces::kEarthMuKm3S2;
    c.zonal = ForceModelComponents::earth_zonal(forces::ZonalDegrees{{true, true, true, true, true}},
                                                TideSystem::TideFree);
    c.third_body = ForceModelComponents::earth_third_body();
    c.relativity = ForceModelComponents::earth_relativity();
    c.solar_radiation_pressure = srp;
    return composite(std::move(c));
}

std::expected<ForceModelKind, PropagationError> ForceModelKind::earth_phase_b(
    std::uint16_t max_degree, std::uint16_t max_order, const std::optional<forces::SolarRadiationPressure>& srp) {
    auto config = forces::SphericalHarmonicGravityConfig::earth(max_degree, max_order);
    if (!config) return std::unexpected(std::move(config.error()));
    ForceModelKind kind = earth_phase_a(srp);
    // Must be cleared, as build_composite refuses zonal and spherical harmonic gravity together.
    kind.components.zonal.reset();
    kind.components.spherical_harmonics = *config;
    return kind;
}

const char* ForceModelKind::label() const noexcept {
    switch (variant) {
        case Variant::TwoBody: return "two_body";
        case Variant::TwoBodyJ2: return "two_body_j2";
        case Variant::Composite: return "composite";
    }
    return "composite";
}

bool ForceModelKind::needs_earth_orientation() const noexcept {
    if (variant != Variant::Composite) return false;
    const auto& c = components;
    // Terms of order 0 are symmetric about the Earth's axis and do not depend on its rotation
    // angle, so a field of degree 8 and order 0 needs no provider, while order 1 does.
    return (c.spherical_harmonics && c.spherical_harmonics->max_order > 0) || c.solid_earth_tide.has_value() ||
           c.pole_tide.has_value();
}

PropagationContext context_for(const ForceModelKind& force, const PropagationContext& context) {
    // The caller's provider wins, and a force that needs none gets the context back with its
    // departure record shared. Otherwise the result is a new context built from the provider
    // alone, with a record apart from the caller's.
    if (context.orientation_provider() != nullptr || !force.needs_earth_orientation()) return context;
    // Created on first use and shared by later calls; C++ makes the initialisation of a
    // function-local static thread-safe.
    static const std::shared_ptr<const frames::orientation::EarthOrientationProvider> provider =
        std::make_shared<const frames::orientation::TdbEarthOrientationProvider>(
            0.0, 0.0, frames::orientation::ValidityMode::Strict);
    return PropagationContext(provider);
}

// Each call returns a model of its own. Code with several legs builds it once and passes it to
// `run`, as ephemeris_with_context does.
std::expected<ForceModelHandle, PropagationError> StatePropagator::build_force() const {
    std::expected<ForceModelHandle, PropagationError> base;
    switch (force.variant) {
        case ForceModelKind::Variant::TwoBody: base = std::make_unique<forces::TwoBodyGravity>(force.mu_km3_s2); break;
        case ForceModelKind::Variant::TwoBodyJ2:
            base = std::make_unique<forces::CompositeForceModel>(
                pair_of(std::make_unique<forces::TwoBodyGravity>(force.mu_km3_s2),
                        std::make_unique<forces::J2Gravity>(force.mu_km3_s2, forces::kEarthRadiusKm, forces::kEarthJ2)));
            break;
        case ForceModelKind::Variant::Composite: base = build_composite(force.components); break;
    }
    if (!base) return base;
    if (drag && !space_weather) {
        return std::make_unique<forces::CompositeForceModel>(
            pair_of(std::move(*base), std::make_unique<forces::DragForce>(*drag)));
    }
    // With a source, only bc_factor_m2_kg and the cutoff altitude of `drag` are used; the rest of
    // it has no effect.
    if (drag && space_weather) {
        return std::make_unique<forces::CompositeForceModel>(
            pair_of(std::move(*base), std::make_unique<forces::SourcedDragForce>(
                                          *space_weather, drag->bc_factor_m2_kg, drag->cutoff_altitude_km)));
    }
    // Only reachable without drag. A source would have nothing to act on, so the setup is refused
    // instead of the source being ignored.
    if (space_weather) return std::unexpected(PropagationError::invalid_input("space weather source without drag"));
    return base;
}

// Returns a changed copy; `drag` has to be set on it as well, or build_force fails.
StatePropagator StatePropagator::with_space_weather(SpaceWeatherSource source) const {
    StatePropagator out = *this;
    out.space_weather = std::move(source);
    return out;
}

// `from` replaces `initial` as the start, which lets callers chain legs or perturb a state;
// messages still say "initial." for its fields. The model is only borrowed and must outlive the
// call.
std::expected<PropagationResult, PropagationError> StatePropagator::run(const CartesianState& from,
                                                                        const forces::ForceModel& model,
                                                                        const PropagationContext& context,
                                                                        double t_end_tdb_seconds) const {
    if (auto r = check_finite(from.epoch_tdb_seconds, "initial.epoch_tdb_seconds"); !r) return std::unexpected(r.error());
    if (auto r = check_finite(t_end_tdb_seconds, "t_end_tdb_seconds"); !r) return std::unexpected(r.error());
    if (auto r = check_finite3(from.position_km, "initial.position_km"); !r) return std::unexpected(r.error());
    if (auto r = check_finite3(from.velocity_km_s, "initial.velocity_km_s"); !r) return std::unexpected(r.error());
    const integrators::OrbitalDynamics dynamics(model);
    // The integration uses `ctx`, the context handed in by the wrapper, rather than the outer
    // `context`. An integrator kind other than DP54 runs RK4.
    return integrators::with_ut1_departure_record(context, [&](const PropagationContext& ctx) {
        return integrator == IntegratorKind::DP54
                   ? integrators::DP54::integrate(from, dynamics, ctx, options, t_end_tdb_seconds)
                   : integrators::RK4::integrate(from, dynamics, ctx, options, t_end_tdb_seconds);
    });
}

// Passes the context on as given; ephemeris_with_context puts it through context_for first.
std::expected<PropagationResult, PropagationError> StatePropagator::propagate_to_with_context(
    const PropagationContext& context, double t_end_tdb_seconds) const {
    auto model = build_force();
    if (!model) return std::unexpected(std::move(model.error()));
    return run(initial, **model, context, t_end_tdb_seconds);
}

std::expected<std::vector<CartesianState>, PropagationError> StatePropagator::ephemeris(
    std::span<const double> epochs_tdb_seconds) const {
    return ephemeris_with_context(epochs_tdb_seconds, PropagationContext());
}

// All epochs are checked before the first leg. They may repeat or turn back, as each leg starts
// from the last state: from an initial epoch of 0, {0, 60, 60, 30} takes two runs, 0 to 60 and 60
// to 30, and returns four states.
std::expected<std::vector<CartesianState>, PropagationError> StatePropagator::ephemeris_with_context(
    std::span<const double> epochs_tdb_seconds, const PropagationContext& context) const {
    if (auto r = check_finite3(initial.position_km, "initial.position_km"); !r) return std::unexpected(r.error());
    if (auto r = check_finite3(initial.velocity_km_s, "initial.velocity_km_s"); !r) return std::unexpected(r.error());
    if (auto r = check_finite(initial.epoch_tdb_seconds, "initial.epoch_tdb_seconds"); !r) return std::unexpected(r.error());
    for (double t : epochs_tdb_seconds)
        if (auto r = check_finite(t, "epochs_tdb_seconds"); !r) return std::unexpected(r.error());
    auto model = build_force();
    if (!model) return std::unexpected(std::move(model.error()));
    const PropagationContext ctx = context_for(force, context);
    std::vector<CartesianState> out;
    out.reserve(epochs_tdb_seconds.size());
    CartesianState current = initial;
    for (double t : epochs_tdb_seconds) {
        if (t != current.epoch_tdb_seconds) {
            auto leg = run(current, **model, ctx, t);
            if (!leg) return std::unexpected(std::move(leg.error()));
            const auto& f = leg->final_state;
            current = CartesianState{f.epoch_tdb_seconds, f.position_km, f.velocity_km_s};
        }
        out.push_back(current);
    }
    return out;
}

// Estimates the matrix by central differences: each of the six start components is moved up and
// down, both states are propagated, and the difference of the end states gives one column. That
// costs 12 runs per call, with the same model and context for each.
std::expected<Matrix6, PropagationError> StatePropagator::state_transition_matrix_between(
    const CartesianState& from, const forces::ForceModel& model, const PropagationContext& context,
    double t_end_tdb_seconds) const {
    if (auto r = check_finite(t_end_tdb_seconds, "t_end_tdb_seconds"); !r) return std::unexpected(r.error());
    Matrix6 phi{};
    if (t_end_tdb_seconds == from.epoch_tdb_seconds) {
        for (int i = 0; i < 6; ++i) phi[i][i] = 1.0;
        return phi;
    }
    // Indexes 0 to 2 are position and 3 to 5 velocity, the order final_vector and the covariance
    // code use for rows and columns.
    auto component = [](CartesianState& s, int j) -> double& {
        return j < 3 ? s.position_km[j] : s.velocity_km_s[j - 3];
    };
    auto final_vector = [](const PropagationResult& r) {
        const auto& f = r.final_state;
        return std::array<double, 6>{f.position_km[0],   f.position_km[1],   f.position_km[2],
                                     f.velocity_km_s[0], f.velocity_km_s[1], f.velocity_km_s[2]};
    };
    for (int j = 0; j < 6; ++j) {
        CartesianState plus = from;
        CartesianState minus = from;
        // The step follows the size of the component, and the floor of 1.0 keeps it from vanishing
        // at zero: 7000 km gives 0.007 km, 7.5 km/s gives 7.5e-6 km/s and 0 gives 1e-6.
        const double delta = 1e-6 * std::max(std::abs(component(plus, j)), 1.0);
        component(plus, j) += delta;
        component(minus, j) -= delta;
        auto rp = run(plus, model, context, t_end_tdb_seconds);
        if (!rp) return std::unexpected(std::move(rp.error()));
        auto rm = run(minus, model, context, t_end_tdb_seconds);
        if (!rm) return std::unexpected(std::move(rm.error()));
        const auto fp = final_vector(*rp);
        const auto fm = final_vector(*rm);
        // The two starts lie 2 * delta apart, and second-order terms cancel in the difference.
        for (int i = 0; i < 6; ++i) phi[i][j] = (fp[i] - fm[i]) / (2.0 * delta);
    }
    for (const auto& row : phi)
        for (double x : row)
            if (!std::isfinite(x)) {
                return std::unexpected(PropagationError::numerical_failure("state_transition_matrix not finite"));
            }
    return phi;
}

// The other settings keep their defaults and can be changed on the returned object.
PropagationConfig PropagationConfig::make(const std::array<double, 3>& position_km,
                                          const std::array<double, 3>& velocity_km_s,
                                          double epoch_tdb_seconds) noexcept {
    PropagationConfig c;
    c.position_km = position_km;
    c.velocity_km_s = velocity_km_s;
    c.epoch_tdb_seconds = epoch_tdb_seconds;
    return c;
}

// Without mu_km3_s2 the Earth's value applies. No space weather source is set here;
// with_space_weather adds one to the result.
StatePropagator PropagationConfig::propagator() const {
    StatePropagator p;
    const double mu = mu_km3_s2.value_or(forces::kEarthMuKm3S2);
    p.force = j2 ? ForceModelKind::two_body_j2(mu) : ForceModelKind::two_body(mu);
    p.drag = drag;
    p.options = options;
    p.integrator = integrator;
    p.initial = CartesianState{epoch_tdb_seconds, position_km, velocity_km_s};
    return p;
}

}  // namespace veldrian_core::astro::propagator
