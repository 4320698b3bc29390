// A Kalman filter for a point moving with nearly constant velocity in n
// Cartesian dimensions, driven by position fixes or full position-and-
// velocity fixes. The state is [position, velocity] with a 2n by 2n
// covariance; the process noise is white acceleration of a given power
// spectral density q. A fix can be gated by a chi-square test on its
// normalised innovation squared.
//
// Every operation returns its result or the first TrackError met; an
// operation that fails leaves the filter exactly as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "estimation/primitives/primitives.hpp"
#include "estimation/track/kernels.hpp"

namespace veldrian_core::estimation::track {

// The frame tag of a track. The filter converts nothing between frames;
// only the history checks compare them.
enum class TrackCoordinateFrame : std::uint8_t {
    Ecef = 0,
    Enu = 1,
    CallerDefinedCartesian = 2,
};

std::string_view track_frame_label(TrackCoordinateFrame frame);

// A validated state: finite epoch, n >= 1 finite positions and velocities,
// and a 2n by 2n positive-semidefinite covariance. The only way to make
// one is `create` (or an operation of this module that has checked the
// same), so every TrackState satisfies these invariants.
class TrackState {
public:
    static TrackResult<TrackState> create(TrackCoordinateFrame frame, double t_s, Vector position_m,
                                          Vector velocity_m_s, Matrix covariance);

    // The checks of `create`, in its order, on this state.
    TrackResult<void> validate() const;

    TrackCoordinateFrame frame() const { return frame_; }
    double t_s() const { return t_s_; }
    const Vector& position_m() const { return values_->position_m; }
    const Vector& velocity_m_s() const { return values_->velocity_m_s; }
    const Matrix& covariance() const { return values_->covariance; }
    std::size_t dimension() const { return values_->position_m.size(); }
    std::size_t state_dimension() const { return 2 * dimension(); }
    Vector state_vector() const;
    // The leading n by n block of the covariance.
    Matrix position_covariance_m2() const;

    // The checks of `create` except the covariance's, for a covariance the
    // caller has just validated at size 2n: the repeated test could only
    // agree. Module use only.
    static TrackResult<TrackState> assemble(TrackCoordinateFrame frame, double t_s, Vector position_m,
                                            Vector velocity_m_s, Matrix covariance);

private:
    // A state never changes once made, so its copies (in results, histories
    // and the filter) share one set of values.
    struct Values {
        Vector position_m;
        Vector velocity_m_s;
        Matrix covariance;
    };

    TrackState(TrackCoordinateFrame frame, double t_s, Vector position_m, Vector velocity_m_s, Matrix covariance)
        : values_(std::make_shared<const Values>(
              Values{std::move(position_m), std::move(velocity_m_s), std::move(covariance)})),
          t_s_(t_s),
          frame_(frame) {}

    std::shared_ptr<const Values> values_;
    double t_s_ = 0.0;
    TrackCoordinateFrame frame_ = TrackCoordinateFrame::Ecef;
};

// The starting point of a filter; checked when the filter is built.
struct TrackFilterConfig {
    TrackCoordinateFrame frame = TrackCoordinateFrame::Ecef;
    double initial_t_s = 0.0;
    Vector initial_position_m;
    Vector initial_velocity_m_s;
    Matrix initial_covariance;
    double acceleration_variance_spectral_density_m2_s3 = 0.0;

    std::size_t dimension() const { return initial_position_m.size(); }

    // A position fix with an unknown velocity: zero velocity with the given
    // variance per axis, uncorrelated with the position. The epoch and q
    // are checked only when the filter is built.
    static TrackResult<TrackFilterConfig> from_position(TrackCoordinateFrame frame, Vector initial_position_m,
                                                        const Matrix& position_covariance_m2, double initial_t_s,
                                                        double initial_velocity_variance_m2_s2,
                                                        double acceleration_variance_spectral_density_m2_s3);
    static TrackResult<TrackFilterConfig> from_position_velocity(
        TrackCoordinateFrame frame, Vector initial_position_m, Vector initial_velocity_m_s, Matrix initial_covariance,
        double initial_t_s, double acceleration_variance_spectral_density_m2_s3);
};

struct TrackPrediction {
    TrackState predicted;
    Matrix transition;
    Matrix process_noise;
    double dt_s = 0.0;
};

struct TrackInnovation {
    Vector innovation;  // observation minus predicted observation
    Matrix innovation_covariance;
    double nis = 0.0;

    // The chi-square test of this innovation with as many degrees of
    // freedom as it has components.
    TrackResult<primitives::NisGate> gate(double confidence) const;
};

struct TrackUpdate {
    TrackState predicted;  // before the update
    TrackState updated;
    TrackInnovation innovation;
    Matrix kalman_gain;  // 2n rows, one column per observed component
};

struct TrackGatedUpdate {
    TrackState state;                   // the filter's state after the call
    std::optional<TrackUpdate> update;  // present when the fix passed the gate
    primitives::NisGate gate;
};

class TrackRtsHistoryBuilder;

class TrackFilter {
public:
    static TrackResult<TrackFilter> create(const TrackFilterConfig& config);

    const TrackState& state() const { return state_; }
    double acceleration_variance_spectral_density_m2_s3() const { return q_; }
    std::size_t dimension() const { return state_.dimension(); }

    TrackResult<TrackPrediction> predict(double dt_s);
    TrackResult<TrackInnovation> state_innovation(const Vector& observation_state,
                                                  const Matrix& observation_covariance) const;
    TrackResult<TrackInnovation> position_innovation(const Vector& observation_position_m,
                                                     const Matrix& observation_covariance_m2) const;
    TrackResult<TrackUpdate> update_state(const Vector& observation_state, const Matrix& observation_covariance);
    TrackResult<TrackUpdate> update_position(const Vector& observation_position_m,
                                             const Matrix& observation_covariance_m2);
    TrackResult<TrackGatedUpdate> update_position_gated(const Vector& observation_position_m,
                                                        const Matrix& observation_covariance_m2, double confidence);

    // Recorded forms for fixed-interval smoothing: each changes both the
    // filter and the builder, or neither.
    TrackResult<TrackPrediction> predict_recorded(double dt_s, TrackRtsHistoryBuilder& history);
    TrackResult<void> record_prediction_only(TrackRtsHistoryBuilder& history) const;
    TrackResult<TrackUpdate> update_position_recorded(const Vector& observation_position_m,
                                                      const Matrix& observation_covariance_m2,
                                                      TrackRtsHistoryBuilder& history);
    TrackResult<TrackGatedUpdate> update_position_gated_recorded(const Vector& observation_position_m,
                                                                 const Matrix& observation_covariance_m2,
                                                                 double confidence, TrackRtsHistoryBuilder& history);

private:
    TrackFilter(TrackState state, double q) : state_(std::move(state)), q_(q) {}

    // The operations computed against the current state without changing
    // it; the public forms commit what they return.
    TrackResult<TrackPrediction> prediction(double dt_s) const;
    TrackResult<TrackUpdate> position_update(const Vector& z, const Matrix& r) const;
    TrackResult<TrackUpdate> update_from_innovation(TrackInnovation innovation, bool position_only) const;
    TrackResult<TrackGatedUpdate> gated_position_update(const Vector& z, const Matrix& r, double confidence) const;

    TrackState state_;
    double q_ = 0.0;
};

// The chi-square threshold of the gates: `confidence` quantile with `dof`
// degrees of freedom, with the refusals as TrackError values.
TrackResult<double> track_gate_threshold(std::uint64_t dof, double confidence);

}  // namespace veldrian_core::estimation::track
