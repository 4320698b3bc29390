// Stateless scalar building blocks for tracking and detection: a robust
// spread, moving averages, the normalised innovation squared with its
// chi-square gate, cell-averaging CFAR relations, the scalar alpha-beta
// filter and steady-state gains. Every operation checks its inputs first, in
// a fixed order, and reports the first offending one.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace veldrian_core::estimation::primitives {

// A refused input: its name and why, both static texts. Shown as
// "invalid input {field}: {reason}".
struct PrimitiveError {
    const char* field;
    const char* reason;

    std::string display() const;
    friend bool operator==(const PrimitiveError& a, const PrimitiveError& b);
};

template <typename T>
using PrimitiveResult = std::expected<T, PrimitiveError>;

// The factor that makes the median absolute deviation of Gaussian samples
// an estimate of their standard deviation.
inline constexpr double kMadGaussianConsistency = 1.482602218505602;

struct AlphaBetaGains {
    double alpha = 0.0;
    double beta = 0.0;
};

struct AlphaBetaState {
    double level = 0.0;
    double rate = 0.0;
};

struct AlphaBetaStep {
    AlphaBetaState predicted;
    AlphaBetaState updated;
    double innovation = 0.0;
};

struct ScalarKalmanGains {
    double position_gain = 0.0;
    double rate_gain = 0.0;
};

struct NisGate {
    double nis = 0.0;
    double threshold = 0.0;
    std::uint64_t dof = 0;
    bool in_gate = false;  // nis <= threshold; a NaN nis is outside
};

// max(scale_floor, consistency x median |v - median(v)|). The medians are
// those of a full sort, found by selection.
PrimitiveResult<double> mad_spread(std::span<const double> values, double scale_floor);

// previous + alpha (sample - previous), alpha in [0, 1].
PrimitiveResult<double> ewma_update(double previous, double sample, double alpha);
// The same with alpha = 1 / 2^shift, shift at most 52; shift 0 gives the
// sample exactly.
PrimitiveResult<double> ewma_update_power_of_two(double previous, double sample, std::uint32_t shift);

// innovation / sqrt(variance), and its square.
PrimitiveResult<double> normalized_innovation(double innovation, double innovation_variance);
PrimitiveResult<double> nis_statistic(double innovation, double innovation_variance);
// The mean of a chi-square variable: dof itself, dof > 0.
PrimitiveResult<double> nis_expected_value(std::uint64_t dof);

// The chi-square quantile of `confidence` with `dof` degrees of freedom.
// Refusals in order: dof 0; confidence not finite; outside [0, 1); 0.
PrimitiveResult<double> nis_gate_threshold(std::uint64_t dof, double confidence);
PrimitiveResult<NisGate> nis_gate_test(double innovation, double innovation_variance, std::uint64_t dof,
                                       double confidence);

// Cell-averaging CFAR over N reference cells: the multiplier N (p^(-1/N) - 1)
// of a false-alarm probability p, and back.
PrimitiveResult<double> cfar_ca_multiplier_from_pfa(std::uint64_t searched_cells, double false_alarm_probability);
PrimitiveResult<double> cfar_ca_threshold(std::uint64_t searched_cells, double false_alarm_probability,
                                          double noise_level);
PrimitiveResult<double> cfar_ca_pfa_from_multiplier(std::uint64_t searched_cells, double multiplier);
PrimitiveResult<double> cfar_ca_false_alarm_probability(std::uint64_t searched_cells, double threshold,
                                                        double noise_level);

// The state carried over `dt` at its rate (the state itself is not checked;
// a finite one that dt carries past the doubles is refused as "dt").
PrimitiveResult<AlphaBetaState> alpha_beta_predict(AlphaBetaState state, double dt);
// Predict then correct; checks dt first. After the input checks, an
// innovation past the doubles is refused as "measurement" and a rate gain
// beta / dt past them as "dt", here and in the update below.
PrimitiveResult<AlphaBetaStep> alpha_beta_filter_step(double level, double rate, double measurement, double dt,
                                                      double alpha, double beta);
// Correct an already predicted state; checks dt last.
PrimitiveResult<AlphaBetaState> alpha_beta_apply_measurement(double level, double rate, double measurement,
                                                             double dt, double alpha, double beta);

// The steady-state (alpha, beta) of the tracking index L: the largest alpha
// in (0, 1] where (2 - a) sqrt(L (1 - a)) = a^2 + L (1 - a) / 6, with
// beta = sqrt(L (1 - a)).
PrimitiveResult<AlphaBetaGains> alpha_beta_steady_state_gains(double tracking_index);
// The converged gains of the scalar constant-velocity Kalman filter with
// process noise q = index x R / dt^3, by Riccati iteration.
PrimitiveResult<ScalarKalmanGains> kalman_cv_steady_state_gains(double tracking_index, double dt,
                                                                double measurement_variance);

}  // namespace veldrian_core::estimation::primitives
