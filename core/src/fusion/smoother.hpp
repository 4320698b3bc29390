// A recorded forward pass of the inertial filter, kept for fixed-interval
// smoothing: one epoch per update with the filter snapshots before and
// after it and the error-state transition from the previous epoch.
#pragma once

#include <optional>
#include <vector>

#include "fusion/state.hpp"
#include "fusion/timesync.hpp"

namespace veldrian_core::fusion::loose {
class InertialFilter;
}

namespace veldrian_core::fusion::smoother {

using state::FusionResult;
using state::Matrix;
using timesync::InertialFilterSnapshot;

// The filter state, the clock part (its base block equal to the state's
// covariance bit for bit) and the body rate of a snapshot.
FusionResult<void> validate_snapshot(const InertialFilterSnapshot& snapshot);
// n x n (base) or (n + 2) x (n + 2) (augmented), square and finite.
FusionResult<void> validate_transition_dimension(const Matrix& transition, std::size_t n);

struct FusionRtsEpoch {
    double t_j2000_s = 0.0;
    InertialFilterSnapshot predicted;
    InertialFilterSnapshot updated;
    std::optional<Matrix> transition_from_previous;  // absent on the first epoch only

    FusionResult<void> validate() const;
    friend bool operator==(const FusionRtsEpoch&, const FusionRtsEpoch&) = default;
};

class FusionRtsHistory {
public:
    static FusionResult<FusionRtsHistory> make(std::vector<FusionRtsEpoch> epochs);
    static FusionResult<void> validate(const std::vector<FusionRtsEpoch>& epochs);
    const std::vector<FusionRtsEpoch>& epochs() const { return epochs_; }
    friend bool operator==(const FusionRtsHistory&, const FusionRtsHistory&) = default;

private:
    std::vector<FusionRtsEpoch> epochs_;
};

class FusionRtsHistoryBuilder {
public:
    static FusionResult<FusionRtsHistoryBuilder> from_filter(const loose::InertialFilter& filter);

    // The newest step multiplies the pending transition from the left.
    FusionResult<void> record_prediction_step(Matrix transition);
    // Closes the pending interval into a new epoch; the builder is unchanged
    // on refusal.
    FusionResult<void> record_update(InertialFilterSnapshot predicted, InertialFilterSnapshot updated);
    // The two halves of `record_update`: the epoch it would append, checked
    // against the builder, and its appending, which cannot fail.
    FusionResult<FusionRtsEpoch> prepare_update(InertialFilterSnapshot predicted, InertialFilterSnapshot updated);
    void commit_update(FusionRtsEpoch epoch);
    FusionResult<FusionRtsHistory> finish() &&;

    const std::vector<FusionRtsEpoch>& epochs() const { return epochs_; }
    const std::optional<Matrix>& pending_transition() const { return pending_; }
    friend bool operator==(const FusionRtsHistoryBuilder&, const FusionRtsHistoryBuilder&) = default;

private:
    std::vector<FusionRtsEpoch> epochs_;
    std::optional<Matrix> pending_;
};

struct SmoothedFusionEpoch {
    double t_j2000_s = 0.0;
    InertialFilterSnapshot snapshot;
    state::Vector error_state_correction;  // n + 2 entries, zero at the last epoch
    Matrix covariance;                      // (n + 2) x (n + 2)
    std::optional<Matrix> rts_gain_to_next;  // absent at the last epoch
    friend bool operator==(const SmoothedFusionEpoch&, const SmoothedFusionEpoch&) = default;
};

struct SmoothedFusionTrajectory {
    std::vector<SmoothedFusionEpoch> epochs;  // in the history's order
    friend bool operator==(const SmoothedFusionTrajectory&, const SmoothedFusionTrajectory&) = default;
};

// The Rauch-Tung-Striebel recursion backwards over a recorded forward pass,
// on the clock-augmented error state; the history is only read.
FusionResult<SmoothedFusionTrajectory> smooth_fusion_rts(const FusionRtsHistory& history);

}  // namespace veldrian_core::fusion::smoother
