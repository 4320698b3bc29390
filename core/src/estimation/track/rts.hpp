// Recording a forward pass of the track filter and smoothing it with a
// fixed-interval Rauch-Tung-Striebel smoother. Each recorded epoch holds
// the predicted and updated states and the transition from the previous
// epoch; the predictions made between two recorded epochs are folded into
// one transition, the latest on the left.
#pragma once

#include <optional>
#include <vector>

#include "estimation/track/filter.hpp"

namespace veldrian_core::estimation::track {

struct TrackRtsEpoch {
    TrackState predicted;
    TrackState updated;  // equal to `predicted` when no measurement was applied
    std::optional<Matrix> transition_from_previous;  // absent on the first epoch
    double t_s = 0.0;

    // Same frame and dimension for both states, both at `t_s` bit for bit,
    // and a 2n by 2n finite transition when present.
    TrackResult<void> validate() const;
};

// A non-empty, consistent sequence of epochs; never changes once made.
class TrackRtsHistory {
public:
    static TrackResult<TrackRtsHistory> create(std::vector<TrackRtsEpoch> epochs);
    // The rules every history obeys: one reference frame and dimension,
    // a transition on every epoch but the first, strictly increasing epochs.
    static TrackResult<void> validate(const std::vector<TrackRtsEpoch>& epochs);

    const std::vector<TrackRtsEpoch>& epochs() const { return epochs_; }
    std::size_t size() const { return epochs_.size(); }

private:
    explicit TrackRtsHistory(std::vector<TrackRtsEpoch> epochs) : epochs_(std::move(epochs)) {}
    std::vector<TrackRtsEpoch> epochs_;
};

// The recorder fed by the recorded filter operations. Between two epochs it
// is idle or holds an open interval (a pending transition and prediction).
// A refused call changes nothing.
class TrackRtsHistoryBuilder {
public:
    TrackRtsHistoryBuilder() = default;

    // A builder whose only epoch is the filter's current state.
    static TrackResult<TrackRtsHistoryBuilder> from_filter(const TrackFilter& filter);

    TrackResult<void> record_prediction(const TrackState& predicted, const Matrix& transition);
    TrackResult<void> record_update(const TrackState& predicted, const TrackState& updated);
    // Refuses an open interval; consumes the builder either way.
    TrackResult<TrackRtsHistory> finish() &&;

    const std::vector<TrackRtsEpoch>& epochs() const { return epochs_; }
    bool has_pending_transition() const { return pending_transition_.has_value(); }

private:
    std::vector<TrackRtsEpoch> epochs_;
    std::optional<Matrix> pending_transition_;
    std::optional<TrackState> pending_prediction_;
};

struct SmoothedTrackEpoch {
    TrackState state;
    std::optional<Matrix> rts_gain_to_next;  // absent on the last epoch
    double t_s = 0.0;
};

// One smoothed epoch per recorded epoch, in time order. The history is only
// read.
TrackResult<std::vector<SmoothedTrackEpoch>> rts_smooth(const TrackRtsHistory& history);
TrackResult<std::vector<SmoothedTrackEpoch>> smooth_track_rts(const TrackRtsHistory& history);

}  // namespace veldrian_core::estimation::track
