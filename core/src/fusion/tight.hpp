// The raw per-satellite observations of a tight update and the tight
// coupling options, each with its validation.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "fusion/ekf.hpp"
#include "fusion/state.hpp"
#include "id/id.hpp"

namespace veldrian_core::fusion::tight {

using state::FusionResult;
using state::Vec3;

struct TightRangeRateObservation {
    double measured_range_rate_m_s = 0.0;
    double sigma_m_s = 0.0;
    double satellite_clock_drift_m_s = 0.0;
    friend bool operator==(const TightRangeRateObservation&, const TightRangeRateObservation&) = default;
};

struct TightCarrierPhaseObservation {
    double phase_range_m = 0.0;
    double sigma_m = 0.0;
    double float_ambiguity_m = 0.0;
    friend bool operator==(const TightCarrierPhaseObservation&, const TightCarrierPhaseObservation&) = default;
};

struct TightGnssObservation {
    id::GnssSatelliteId satellite_id{};
    double pseudorange_m = 0.0;
    double pseudorange_sigma_m = 0.0;
    std::optional<TightRangeRateObservation> range_rate;
    std::optional<TightCarrierPhaseObservation> carrier_phase;
    double ionosphere_delay_m = 0.0;   // already modelled by the caller
    double troposphere_delay_m = 0.0;  // already modelled by the caller

    FusionResult<void> validate() const;
    friend bool operator==(const TightGnssObservation&, const TightGnssObservation&) = default;
};

struct TightGnssEpoch {
    double t_j2000_s = 0.0;
    std::vector<TightGnssObservation> observations;

    static FusionResult<TightGnssEpoch> make(double t_j2000_s, std::vector<TightGnssObservation> observations);
    FusionResult<void> validate() const;
    friend bool operator==(const TightGnssEpoch&, const TightGnssEpoch&) = default;
};

struct TightCouplingConfig {
    Vec3 lever_arm_body_m{};
    bool light_time = true;
    bool sagnac = true;
    double initial_clock_bias_variance_m2 = 1.0e12;
    double initial_clock_drift_variance_m2_s2 = 1.0e6;
    double clock_bias_random_walk_m2_s = 1.0;
    double clock_drift_random_walk_m2_s3 = 1.0e-2;
    ekf::EkfUpdateOptions update_options;

    FusionResult<void> validate() const;
    friend bool operator==(const TightCouplingConfig&, const TightCouplingConfig&) = default;
};

// The clock part of a filter snapshot and of the fusion state record.
struct TightFilterSnapshot {
    state::Matrix augmented_covariance;
    double clock_bias_m = 0.0;
    double clock_drift_m_s = 0.0;
    friend bool operator==(const TightFilterSnapshot&, const TightFilterSnapshot&) = default;
};

// Bias and drift with their 2 x 2 covariance (bias first).
struct TightClockState {
    double bias_m = 0.0;
    double drift_m_s = 0.0;
    std::array<std::array<double, 2>, 2> covariance{};
    friend bool operator==(const TightClockState&, const TightClockState&) = default;
};

// The receiver clock appended to the base error state: index n is the clock
// bias (m), n + 1 its drift (m/s). The top-left n x n block of the augmented
// covariance mirrors the base covariance; whenever they part (a loose-style
// correction changed the base), the block is copied over and the clock
// cross-covariances are cleared.
struct TightFusionState {
    state::Matrix augmented_covariance;
    double clock_bias_m = 0.0;
    double clock_drift_m_s = 0.0;

    FusionResult<void> validate(std::size_t n) const;
    // Advances the clock and the augmented covariance over one propagation
    // step of base transition `phi` and noise `q_d`; unchanged on refusal.
    FusionResult<void> predict_covariance(const state::Matrix& phi, const state::Matrix& q_d,
                                          const TightCouplingConfig& config, double dt_s);
    // The propagation step for inputs the caller has just checked: `phi`
    // n x n and finite, `q_d` a reprojected noise, this state valid.
    FusionResult<void> predict_checked_inputs(const state::Matrix& phi, const state::Matrix& q_d,
                                              const TightCouplingConfig& config, double dt_s);
    FusionResult<void> align_with_filter_state(const state::InsFilterState& base);
    // The alignment for a base state the caller has just validated.
    FusionResult<void> align_with_valid_state(const state::InsFilterState& base);
    FusionResult<void> copy_base_covariance_to_state(state::InsFilterState& base) const;
    FusionResult<void> replace_base_covariance_and_clear_cross(const state::Matrix& base_covariance, std::size_t n);
    // The same for the covariance of a base state the caller has just
    // validated.
    FusionResult<void> replace_valid_base_covariance_and_clear_cross(const state::Matrix& base_covariance,
                                                                     std::size_t n);
    // Checks the snapshot before anything is taken over.
    FusionResult<void> restore(const TightFilterSnapshot& snapshot, std::size_t n);
    FusionResult<TightClockState> clock_state(std::size_t n) const;
    TightFilterSnapshot snapshot() const { return {augmented_covariance, clock_bias_m, clock_drift_m_s}; }

    friend bool operator==(const TightFusionState&, const TightFusionState&) = default;
};

}  // namespace veldrian_core::fusion::tight
