// When a decaying orbit falls through a given altitude: drag propagation in
// fixed scan segments watching the geodetic altitude, then a bisection in
// time inside the first segment that ends at or below the threshold.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "astro/propagator/state_propagator.hpp"

namespace veldrian_core::astro::propagator {

// Checked before any propagation: step, tolerance and duration must be finite and positive, and
// the sample limit non-zero. The defaults fit together, as 200000 samples of 60 s make exactly
// 12000000 s, so the horizon is reached on the last allowed sample.
struct DecayConfig {
    // Empty means the Earth's value.
    std::optional<double> mu_km3_s2;
    IntegratorOptions options;
    DragParameters drag;
    // At least 0 and drag.cutoff_altitude_km, at most the drag model's upper limit.
    double reentry_altitude_km = 100.0;
    double scan_step_s = 60.0;
    // Width in time at which the bisection stops, not an altitude error.
    double crossing_tolerance_s = 1.0;
    double max_duration_s = 12000000.0;
    std::uint32_t max_scan_samples = 200000;
    bool j2 = false;
    IntegratorKind integrator = IntegratorKind::DP54;
};

struct DecayEstimate {
    double time_to_decay_s = 0.0;
    double epoch_tdb_seconds = 0.0;
    std::array<double, 3> reentry_position_km{};
    std::array<double, 3> reentry_velocity_km_s{};
    // Computed from the returned state, not copied from the config; a start already below the
    // threshold reports its own altitude.
    double reentry_altitude_km = 0.0;
};

// `kind` tells which of the other members carry meaning; the rest keep their defaults.
struct DecayError {
    enum class Kind : std::uint8_t { Propagation, InvalidConfig, NoDecay, ScanBudgetExhausted };
    Kind kind = Kind::Propagation;
    PropagationError propagation;  // Propagation
    const char* field = "";        // InvalidConfig
    double seconds = 0.0;          // NoDecay: horizon; ScanBudgetExhausted: elapsed
    std::uint32_t samples = 0;     // ScanBudgetExhausted

    std::string display() const;
};

std::expected<DecayEstimate, DecayError> estimate_decay(const CartesianState& initial, const DecayConfig& config);
std::expected<DecayEstimate, DecayError> estimate_decay_with_source(const CartesianState& initial,
                                                                    const DecayConfig& config,
                                                                    const SpaceWeatherSource& source);
std::expected<DecayEstimate, DecayError> estimate_decay_driver(const CartesianState& initial, const DecayConfig& config,
                                                               const std::optional<SpaceWeatherSource>& source);
// Runs one leg from `state` to an absolute epoch; the scan and threshold fields of the config play
// no part.
std::expected<CartesianState, PropagationError> propagate_segment(const CartesianState& state,
                                                                  const DecayConfig& config,
                                                                  const std::optional<SpaceWeatherSource>& source,
                                                                  double t_end_tdb_seconds);

}  // namespace veldrian_core::astro::propagator
