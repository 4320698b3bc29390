/*
 * Finds when an orbit under drag comes down to a re-entry altitude. estimate_decay_driver checks
 * the config, moves the state forward in scan segments and compares the altitude at the end of
 * each with the threshold; the first segment that ends at or below it goes to refine_reentry with
 * its start state. Both stages move the state through propagate_segment, which sets up a new
 * propagator on each call. Scan and bisection times are offsets from the initial epoch t0, which
 * is added for propagate_segment.
 */
#include "astro/propagator/decay.hpp"

#include <algorithm>
#include <cmath>

#include "astro/events/root.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::astro::propagator {

namespace {

using veldrian_core::error::display_f64;

DecayError propagation_error(PropagationError e) {
    DecayError out;
    out.propagation = std::move(e);
    return out;
}

// `field` is stored as a pointer, so callers must pass a string literal or other text that
// outlives the error.
DecayError invalid_config(const char* field) {
    DecayError out;
    out.kind = DecayError::Kind::InvalidConfig;
    out.field = field;
    return out;
}

std::expected<double, PropagationError> altitude_km(const CartesianState& state) {
    if (auto ok = forces::validate_drag_state(state); !ok) return std::unexpected(ok.error());
    auto g = forces::geodetic_from_validated_state(state);
    if (!g) return std::unexpected(g.error());
    return g->height_km;
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

std::expected<void, DecayError> check_config(const DecayConfig& c) {
    if (!positive_finite(c.scan_step_s)) return std::unexpected(invalid_config("scan_step_s"));
    if (!positive_finite(c.crossing_tolerance_s)) return std::unexpected(invalid_config("crossing_tolerance_s"));
    if (!positive_finite(c.max_duration_s)) return std::unexpected(invalid_config("max_duration_s"));
    if (c.max_scan_samples == 0) return std::unexpected(invalid_config("max_scan_samples"));
    const double h = c.reentry_altitude_km;
    // The threshold may not lie below the drag cutoff or above the drag model's upper limit. The
    // negated conjunction also refuses a NaN cutoff, for which >= is false.
    if (!(std::isfinite(h) && h >= 0.0 && h <= forces::kDragUpperLimitKm && h >= c.drag.cutoff_altitude_km)) {
        return std::unexpected(invalid_config("reentry_altitude_km"));
    }
    return {};
}

// `bracket_start` is the state at t0 + low, still above the threshold; at t0 + high the altitude
// is at or below it. Every trial time is propagated anew from bracket_start, so trials do not
// build on each other.
std::expected<DecayEstimate, DecayError> refine_reentry(const CartesianState& bracket_start, const DecayConfig& config,
                                                        const std::optional<SpaceWeatherSource>& source, double t0,
                                                        double low, double high) {
    auto h = [&](double x) -> std::expected<double, PropagationError> {
        auto s = propagate_segment(bracket_start, config, source, t0 + x);
        if (!s) return std::unexpected(std::move(s.error()));
        auto alt = altitude_km(*s);
        if (!alt) return std::unexpected(std::move(alt.error()));
        return *alt - config.reentry_altitude_km;
    };
    const double tolerance = config.crossing_tolerance_s;
    // With the default config, a 60 s bracket is halved six times, to 60 / 64 = 0.94 s, before it
    // is within the 1 s tolerance.
    auto crossing = events::try_bisect_crossing_until(
        low, high, h, events::midpoint_seconds, [&](double a, double b) { return b - a <= tolerance; },
        [](const char* name) {
            return PropagationError::numerical_failure(std::string("drag decay bisection ") + name + " not finite");
        });
    if (!crossing) return std::unexpected(propagation_error(std::move(crossing.error())));
    // The bisection yields only a time, so the state is computed once more there. Its altitude is
    // reported as found and can differ slightly from the threshold.
    auto state = propagate_segment(bracket_start, config, source, t0 + *crossing);
    if (!state) return std::unexpected(propagation_error(std::move(state.error())));
    auto alt = altitude_km(*state);
    if (!alt) return std::unexpected(propagation_error(std::move(alt.error())));
    return DecayEstimate{state->epoch_tdb_seconds - t0, state->epoch_tdb_seconds, state->position_km,
                         state->velocity_km_s, *alt};
}

}  // namespace

std::string DecayError::display() const {
    switch (kind) {
        case Kind::Propagation: return "propagation failed: " + propagation.display();
        case Kind::InvalidConfig: return std::string("invalid decay config field: ") + field;
        case Kind::NoDecay: return "no decay within horizon " + display_f64(seconds) + " s";
        case Kind::ScanBudgetExhausted:
            return "scan budget exhausted after " + std::to_string(samples) + " samples and " + display_f64(seconds) +
                   " s";
    }
    return {};
}

// Starts from `state`, which is the start of a segment and not always the initial state of the
// estimate. Drag is set in every case, so build_force never sees a space weather source without
// it.
std::expected<CartesianState, PropagationError> propagate_segment(const CartesianState& state,
                                                                  const DecayConfig& config,
                                                                  const std::optional<SpaceWeatherSource>& source,
                                                                  double t_end_tdb_seconds) {
    StatePropagator p;
    p.initial = state;
    const double mu = config.mu_km3_s2.value_or(forces::kEarthMuKm3S2);
    p.force = config.j2 ? ForceModelKind::two_body_j2(mu) : ForceModelKind::two_body(mu);
    p.drag = config.drag;
    p.space_weather = source;
    p.options = config.options;
    p.integrator = config.integrator;
    auto r = p.propagate_to_with_context(PropagationContext(), t_end_tdb_seconds);
    if (!r) return std::unexpected(std::move(r.error()));
    return CartesianState{r->final_state.epoch_tdb_seconds, r->final_state.position_km, r->final_state.velocity_km_s};
}

std::expected<DecayEstimate, DecayError> estimate_decay_driver(const CartesianState& initial, const DecayConfig& config,
                                                               const std::optional<SpaceWeatherSource>& source) {
    if (auto ok = check_config(config); !ok) return std::unexpected(ok.error());
    auto start_alt = altitude_km(initial);
    if (!start_alt) return std::unexpected(propagation_error(std::move(start_alt.error())));
    // Already at or below the threshold: the answer is time 0 with the initial state, and no
    // propagation is run.
    if (config.reentry_altitude_km >= *start_alt) {
        return DecayEstimate{0.0, initial.epoch_tdb_seconds, initial.position_km, initial.velocity_km_s, *start_alt};
    }
    const double t0 = initial.epoch_tdb_seconds;
    double a = 0.0;
    CartesianState current = initial;
    for (std::uint32_t sample = 0; sample < config.max_scan_samples; ++sample) {
        // The last segment is cut short at the horizon: with a step of 60 s and a horizon of 100
        // s, b is 60 and then 100.
        const double b = std::min(a + config.scan_step_s, config.max_duration_s);
        auto next = propagate_segment(current, config, source, t0 + b);
        if (!next) return std::unexpected(propagation_error(std::move(next.error())));
        auto alt = altitude_km(*next);
        if (!alt) return std::unexpected(propagation_error(std::move(alt.error())));
        // Tested before the horizon, so a crossing in the last segment still counts. `current` and
        // `a` must still describe the segment's start here, as they form the lower end of the
        // bracket.
        if (config.reentry_altitude_km >= *alt) return refine_reentry(current, config, source, t0, a, b);
        current = *next;
        a = b;
        if (config.max_duration_s <= b) {
            DecayError e;
            e.kind = DecayError::Kind::NoDecay;
            e.seconds = config.max_duration_s;
            return std::unexpected(e);
        }
    }
    // Reached when the samples run out before the horizon: 10 samples of 60 s report 600 s, the
    // time actually covered.
    DecayError e;
    e.kind = DecayError::Kind::ScanBudgetExhausted;
    e.samples = config.max_scan_samples;
    e.seconds = a;
    return std::unexpected(e);
}

std::expected<DecayEstimate, DecayError> estimate_decay(const CartesianState& initial, const DecayConfig& config) {
    return estimate_decay_driver(initial, config, std::nullopt);
}

std::expected<DecayEstimate, DecayError> estimate_decay_with_source(const CartesianState& initial,
                                                                    const DecayConfig& config,
                                                                    const SpaceWeatherSource& source) {
    return estimate_decay_driver(initial, config, source);
}

}  // namespace veldrian_core::astro::propagator
