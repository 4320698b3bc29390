/*
 * Collects the predicted and updated states of a forward filter pass as epochs and then runs
 * backward over them to smooth each one. The recorded filter calls feed a builder, which folds
 * successive predictions into one pending transition and closes that interval when an update is
 * recorded. Finishing the builder passes the epochs through the history checks, and the smoother
 * relies on those checks instead of repeating them. The smoother starts from the last updated
 * state and works towards the first, each step using the smoothed result of the epoch after it.
 */
#include "estimation/track/rts.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::estimation::track {

namespace {

// Stricter than == on zeros, since 0.0 and -0.0 differ here, while two NaNs with the same bits
// compare equal. No tolerance is applied, so times must be copied between states, not recomputed.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A 2n by 2n transition of finite entries.
TrackResult<void> check_transition(const Matrix& f, std::size_t dim) {
    if (f.size() != dim) return dimension_mismatch("transition", dim, f.size());
    for (const auto& row : f) {
        if (row.size() != dim) return dimension_mismatch("transition", dim, row.size());
        for (double v : row) {
            if (!std::isfinite(v)) return invalid_input("transition", "not finite");
        }
    }
    return {};
}

// The history rules for `epoch` placed after `previous` (none for the first
// epoch) in a history whose first updated state is `reference`. Earlier
// epochs never change once accepted, so checking each new epoch against its
// predecessor gives the verdict of checking the whole sequence again.
TrackResult<void> check_in_history(const TrackRtsEpoch& epoch, const TrackRtsEpoch* previous,
                                   const TrackState& reference) {
    if (auto ok = epoch.validate(); !ok) return ok;
    // Only the updated state is compared with the reference, because validate has already tied the
    // predicted state to it.
    if (epoch.updated.frame() != reference.frame()) return invalid_input("frame", "history frames differ");
    const std::size_t n = reference.dimension();
    if (epoch.updated.dimension() != n) return dimension_mismatch("dimension", n, epoch.updated.dimension());
    if (previous == nullptr) {
        if (epoch.transition_from_previous) {
            return invalid_input("transition_from_previous", "first epoch must not have a transition");
        }
        return {};
    }
    if (!epoch.transition_from_previous) return invalid_input("transition_from_previous", "missing transition");
    // The epoch's own validate sized the transition by its predicted state. Here the size comes
    // from the reference, so n = 3 requires 6 by 6.
    if (auto ok = check_transition(*epoch.transition_from_previous, 2 * n); !ok) return ok;
    // Written as a negated comparison so that a NaN time is refused along with equal and
    // decreasing ones.
    if (!(epoch.t_s > previous->t_s)) return invalid_input("history", "epochs must be increasing");
    return {};
}

// Carries an error from a result of one value type into a function returning another, as
// smooth_step must do for void, matrix and vector results.
template <typename T>
std::unexpected<TrackError> failure(const TrackResult<T>& result) {
    return std::unexpected(result.error());
}

// One backward step: the smoothed epoch j from the filtered epoch j, the
// next recorded epoch k = j + 1 and its smoothed value.
TrackResult<SmoothedTrackEpoch> smooth_step(const TrackRtsEpoch& filtered_epoch, const TrackRtsEpoch& next_epoch,
                                            const TrackState& smoothed_next) {
    // The history's invariants already cover what the step would check
    // again: the filtered and the next predicted covariances are valid
    // state covariances, the transition is 2n by 2n and finite, and the
    // next smoothed covariance passed its own test when it was made.
    const TrackState& filtered = filtered_epoch.updated;
    const Matrix& p_f = filtered.covariance();
    const Matrix& p_p = next_epoch.predicted.covariance();
    const Matrix& f = *next_epoch.transition_from_previous;
    const std::size_t m = p_f.size();
    // Must come before the gain: gain_from_cross_validated skips its own check and counts on a
    // Cholesky factor of this matrix existing. A covariance that is only semidefinite passes the
    // state's test but is refused here.
    if (auto ok = validate_spd_of_covariance(p_p, m, "predicted_covariance_next"); !ok) return failure(ok);
    // The gain is G = P_f F' P_p^-1, built as the cross covariance P_f F' followed by a solve
    // against P_p. In scalar terms, P_f = 2, F = 1 and P_p = 4 give G = 0.5.
    const auto cross = matmul_transposed(p_f, f);
    if (!cross) return failure(cross);
    auto gain = gain_from_cross_validated(*cross, p_p);
    if (!gain) return failure(gain);

    const Vector x_next = smoothed_next.state_vector();
    const Vector x_pred = next_epoch.predicted.state_vector();
    if (x_next.size() != x_pred.size()) return dimension_mismatch("state_delta", x_next.size(), x_pred.size());
    Vector delta(x_next.size());
    for (std::size_t i = 0; i < delta.size(); ++i) {
        // How far smoothing moved the next state from its prediction. With G = 0.5, a smoothed 10
        // against a predicted 8 gives 2, so this epoch's state moves by 1.
        delta[i] = x_next[i] - x_pred[i];
        // Subtracting two large finite values can still overflow, so the difference is tested
        // before it reaches the gain.
        if (!std::isfinite(delta[i])) return invalid_input("state_delta", "not finite");
    }
    const auto correction = matvec(*gain, delta);
    if (!correction) return failure(correction);
    Vector x = filtered.state_vector();
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + (*correction)[i];

    const Matrix& g = *gain;
    // The gain must be m by m: its columns meet the spread and its rows the filtered covariance
    // added below. Once this test passes, g.size() equals m for the row test too.
    if (g.size() != m) return dimension_mismatch("rts_gain", m, g.size());
    for (const auto& row : g) {
        if (row.size() != g.size()) return dimension_mismatch("rts_gain", g.size(), row.size());
        if (!std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); })) {
            return invalid_input("rts_gain", "not finite");
        }
    }
    // The smoothed covariance is P_f + G (P_s_next - P_p) G'. The difference may well be negative,
    // so it is not tested as a covariance. With P_f = 2, G = 0.5, P_s_next = 3 and P_p = 4 it is
    // -1, and the result is 2 - 0.25 = 1.75.
    const auto spread = matrix_sub(smoothed_next.covariance(), p_p);
    if (!spread) return failure(spread);
    const auto g_spread = matmul(g, *spread);
    if (!g_spread) return failure(g_spread);
    auto p_s = matmul_transposed(*g_spread, g);
    if (!p_s) return failure(p_s);
    if (auto ok = matrix_add_into(p_f, *p_s); !ok) return failure(ok);
    // Rounding in the two products can leave mirrored entries slightly different, so the lower
    // triangle is copied over the upper to make the matrix exactly symmetric before it is
    // validated.
    copy_lower_to_upper(*p_s);
    const std::size_t n = filtered.dimension();
    if (auto ok = validate_covariance_matrix(*p_s, 2 * n, "smoothed_covariance"); !ok) return failure(ok);
    // The state vector holds n positions followed by n velocities, so it is split at n.
    Vector position(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    Vector velocity(x.begin() + static_cast<std::ptrdiff_t>(n), x.end());
    // The covariance has just passed the state's own test at 2n.
    auto state = TrackState::assemble(filtered.frame(), filtered_epoch.t_s, std::move(position), std::move(velocity),
                                      std::move(*p_s));
    if (!state) return failure(state);
    // g is a reference into *gain, so the gain can be moved out only here, after its last use. It
    // is stored on the earlier epoch of the pair.
    return SmoothedTrackEpoch{std::move(*state), std::move(*gain), filtered_epoch.t_s};
}

}  // namespace

// ---------------------------------------------------------------- epochs and histories

TrackResult<void> TrackRtsEpoch::validate() const {
    // Both states hold their own invariants (a TrackState cannot be made
    // otherwise), so only their agreement is checked here.
    if (predicted.frame() != updated.frame()) return invalid_input("frame", "predicted and updated frames differ");
    if (predicted.dimension() != updated.dimension()) {
        return dimension_mismatch("dimension", predicted.dimension(), updated.dimension());
    }
    if (!same_bits(predicted.t_s(), t_s) || !same_bits(updated.t_s(), t_s)) {
        return invalid_input("t_s", "state epochs must match");
    }
    if (transition_from_previous) return check_transition(*transition_from_previous, predicted.state_dimension());
    return {};
}

TrackResult<void> TrackRtsHistory::validate(const std::vector<TrackRtsEpoch>& epochs) {
    if (epochs.empty()) return invalid_input("history", "must not be empty");
    const TrackState& reference = epochs.front().updated;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // Every epoch is compared with the first one's frame and dimension, but its time only with
        // its direct predecessor. Strict increase between neighbours is enough to order the whole
        // sequence.
        if (auto ok = check_in_history(epochs[i], i == 0 ? nullptr : &epochs[i - 1], reference); !ok) return ok;
    }
    return {};
}

TrackResult<TrackRtsHistory> TrackRtsHistory::create(std::vector<TrackRtsEpoch> epochs) {
    if (auto ok = validate(epochs); !ok) return std::unexpected(ok.error());
    return TrackRtsHistory(std::move(epochs));
}

// ---------------------------------------------------------------- builder

TrackResult<TrackRtsHistoryBuilder> TrackRtsHistoryBuilder::from_filter(const TrackFilter& filter) {
    const TrackState& state = filter.state();
    // No prediction led to this state, so it stands as both predicted and updated and carries no
    // transition. The next epoch then needs a recorded prediction first.
    TrackRtsEpoch epoch{state, state, std::nullopt, state.t_s()};
    if (auto ok = check_in_history(epoch, nullptr, epoch.updated); !ok) return std::unexpected(ok.error());
    TrackRtsHistoryBuilder builder;
    builder.epochs_.push_back(std::move(epoch));
    return builder;
}

TrackResult<void> TrackRtsHistoryBuilder::record_prediction(const TrackState& predicted, const Matrix& transition) {
    if (auto ok = check_transition(transition, predicted.state_dimension()); !ok) return ok;
    Matrix folded;
    if (pending_transition_) {
        // The later transition multiplies from the left. For a position and velocity pair, a step
        // of 1 s and then one of 2 s gives [1 2; 0 1] [1 1; 0 1] = [1 3; 0 1], the transition of a
        // single 3 s step.
        auto product = matmul(transition, *pending_transition_);
        if (!product) return std::unexpected(product.error());
        folded = std::move(*product);
    } else {
        folded = transition;
    }
    // The pending members are assigned only after the check and the product have succeeded, so a
    // refused prediction leaves the open interval as it was.
    pending_transition_ = std::move(folded);
    pending_prediction_ = predicted;
    return {};
}

TrackResult<void> TrackRtsHistoryBuilder::record_update(const TrackState& predicted, const TrackState& updated) {
    if (!epochs_.empty() && !pending_transition_) return invalid_input("transition", "missing propagated interval");
    // The match covers time, dimension and frame, not the state values or the covariance.
    if (pending_prediction_) {
        if (!same_bits(pending_prediction_->t_s(), predicted.t_s())) {
            return invalid_input("predicted", "does not match pending prediction");
        }
        if (pending_prediction_->dimension() != predicted.dimension() ||
            pending_prediction_->frame() != predicted.frame()) {
            return invalid_input("predicted", "does not match pending state");
        }
    }
    // The epoch takes the pending transition, which goes back on a refusal.
    std::optional<Matrix> transition;
    // Moving the matrix out leaves the optional engaged but its content unspecified, so it must be
    // either restored or reset below. An empty builder leaves it alone, since a first epoch may
    // not have a transition; one that was pending is dropped on success.
    if (!epochs_.empty()) transition = std::move(*pending_transition_);
    TrackRtsEpoch epoch{predicted, updated, std::move(transition), predicted.t_s()};
    const TrackRtsEpoch* previous = epochs_.empty() ? nullptr : &epochs_.back();
    // The first epoch serves as its own reference, which fixes the frame and dimension for all
    // later ones.
    const TrackState& reference = epochs_.empty() ? epoch.updated : epochs_.front().updated;
    if (auto ok = check_in_history(epoch, previous, reference); !ok) {
        if (epoch.transition_from_previous) pending_transition_ = std::move(*epoch.transition_from_previous);
        return ok;
    }
    epochs_.push_back(std::move(epoch));
    pending_transition_.reset();
    pending_prediction_.reset();
    return {};
}

TrackResult<TrackRtsHistory> TrackRtsHistoryBuilder::finish() && {
    // A prediction after the last recorded update would have no epoch to belong to, so it must be
    // closed first, for instance through record_prediction_only.
    if (pending_transition_) return invalid_input("transition", "unclosed propagated interval");
    return TrackRtsHistory::create(std::move(epochs_));
}

// ---------------------------------------------------------------- recorded filter operations

TrackResult<TrackPrediction> TrackFilter::predict_recorded(double dt_s, TrackRtsHistoryBuilder& history) {
    auto result = prediction(dt_s);
    if (!result) return result;
    if (auto ok = history.record_prediction(result->predicted, result->transition); !ok) {
        return std::unexpected(ok.error());
    }
    // The filter advances only after the recorder has accepted the step, so a refusal leaves the
    // filter and the history in agreement.
    state_ = result->predicted;
    return result;
}

TrackResult<void> TrackFilter::record_prediction_only(TrackRtsHistoryBuilder& history) const {
    // Closes the open interval without a measurement by recording the current state on both sides.
    // The smoother can then still correct this epoch from later ones.
    return history.record_update(state_, state_);
}

TrackResult<TrackUpdate> TrackFilter::update_position_recorded(const Vector& observation_position_m,
                                                               const Matrix& observation_covariance_m2,
                                                               TrackRtsHistoryBuilder& history) {
    // The recorder would refuse this too, but testing here comes before the update is computed, so
    // a missing prediction is reported ahead of any fault in the measurement.
    if (!history.epochs().empty() && !history.has_pending_transition()) {
        return invalid_input("transition", "missing propagated interval");
    }
    auto result = position_update(observation_position_m, observation_covariance_m2);
    if (!result) return result;
    if (auto ok = history.record_update(result->predicted, result->updated); !ok) return std::unexpected(ok.error());
    state_ = result->updated;
    return result;
}

TrackResult<TrackGatedUpdate> TrackFilter::update_position_gated_recorded(const Vector& observation_position_m,
                                                                          const Matrix& observation_covariance_m2,
                                                                          double confidence,
                                                                          TrackRtsHistoryBuilder& history) {
    if (!history.epochs().empty() && !history.has_pending_transition()) {
        return invalid_input("transition", "missing propagated interval");
    }
    auto result = gated_position_update(observation_position_m, observation_covariance_m2, confidence);
    if (!result) return result;
    // state_ is still the state before the update here, so it is recorded as the predicted side.
    // It must not be overwritten until this call has succeeded.
    if (auto ok = history.record_update(state_, result->state); !ok) return std::unexpected(ok.error());
    state_ = result->state;
    return result;
}

// ---------------------------------------------------------------- smoother

TrackResult<std::vector<SmoothedTrackEpoch>> rts_smooth(const TrackRtsHistory& history) {
    // A history is checked when it is made and never changes afterwards, so
    // checking it again could only agree.
    const auto& epochs = history.epochs();
    const std::size_t count = epochs.size();
    std::vector<std::optional<SmoothedTrackEpoch>> smoothed(count);
    const TrackRtsEpoch& last = epochs.back();
    // Nothing follows the last epoch, so its filtered estimate is already the smoothed one and it
    // has no gain.
    smoothed[count - 1] = SmoothedTrackEpoch{last.updated, std::nullopt, last.t_s};
    // k is unsigned, so the loop stops at 1 and writes index k - 1. A history of one epoch skips
    // it entirely.
    for (std::size_t k = count - 1; k >= 1; --k) {
        interrupt::poll();
        auto step = smooth_step(epochs[k - 1], epochs[k], smoothed[k]->state);
        if (!step) return std::unexpected(step.error());
        smoothed[k - 1] = std::move(*step);
    }
    std::vector<SmoothedTrackEpoch> out;
    out.reserve(count);
    // Each slot is filled by now: the last before the loop and the others by it, since a failed
    // step returns at once.
    for (auto& epoch : smoothed) out.push_back(std::move(*epoch));
    return out;
}

TrackResult<std::vector<SmoothedTrackEpoch>> smooth_track_rts(const TrackRtsHistory& history) {
    return rts_smooth(history);
}

}  // namespace veldrian_core::estimation::track
