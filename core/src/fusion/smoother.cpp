/*
 * Records filter runs as a list of epochs for a smoother, each holding the snapshots before and
 * after an update and the transition matrix since the previous epoch. Recorded propagation
 * multiplies each step into a pending matrix in the builder; the next update that applies closes
 * that interval as an epoch and clears the matrix. New epochs are prepared and checked first and
 * committed last, so a refused one can be undone from an earlier snapshot. Finishing requires that
 * no interval is open and validates the whole list again.
 */
#include "fusion/smoother.hpp"

#include <cmath>
#include <cstring>

#include "fusion/filter.hpp"

namespace veldrian_core::fusion::smoother {

namespace {

using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;
using state::Vector;

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN matches an identical NaN.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The checks that tie epoch i to the epochs before it (the epoch itself
// already validated); a new epoch joining a valid list needs only these.
FusionResult<void> check_link(const std::vector<FusionRtsEpoch>& epochs, std::size_t i) {
    const FusionRtsEpoch& e = epochs[i];
    // The first epoch has nothing before it, so a transition there is an error, while every later
    // epoch must have one.
    if (i == 0) {
        if (e.transition_from_previous) {
            return fusion_invalid("transition_from_previous", "first epoch must not have a transition");
        }
        return {};
    }
    const auto layout = epochs.front().updated.state.layout();
    if (e.updated.state.layout() != layout) return fusion_invalid("layout", "history layouts differ");
    if (!e.transition_from_previous) return fusion_invalid("transition_from_previous", "missing transition");
    if (auto ok = validate_transition_dimension(*e.transition_from_previous, state::layout_dimension(layout)); !ok) {
        return ok;
    }
    // Equal times are allowed because several updates may follow each other without propagation.
    // Times 10.0, 10.0 pass; 10.0, 9.9 are refused.
    if (e.t_j2000_s < epochs[i - 1].t_j2000_s) return fusion_invalid("history", "epochs must not regress");
    return {};
}

}  // namespace

FusionResult<void> validate_snapshot(const InertialFilterSnapshot& s) {
    if (auto ok = s.state.validate(); !ok) return ok;
    if (!std::isfinite(s.tight.clock_bias_m) || !std::isfinite(s.tight.clock_drift_m_s) ||
        !inertial::all_finite(s.last_body_rate_wrt_ecef_rps)) {
        return fusion_nominal();
    }
    const std::size_t n = s.state.error_state.values.size();
    const Matrix& p = s.tight.augmented_covariance;
    // The augmented covariance is two rows and columns larger than the state's. With n = 15 it
    // must be 17 by 17, and the loop then compares its leading 15 by 15 block bit for bit, leaving
    // the last two rows and columns uncompared. The size check has to come before the indexing.
    if (auto ok = state::validate_covariance_matrix(p, n + 2, "tight_augmented_covariance"); !ok) return ok;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (!same_bits(p[i][j], s.state.covariance[i][j])) {
                return fusion_invalid("tight_augmented_covariance", "base block must match state covariance");
            }
        }
    }
    return {};
}

FusionResult<void> validate_transition_dimension(const Matrix& t, std::size_t n) {
    // A transition may cover the base state or the state with its two extra entries. For n = 15,
    // sizes 15 and 17 pass, while 16 is refused with 17 reported as expected. The rows are then
    // checked against the matrix's own size.
    if (t.size() != n && t.size() != n + 2) return fusion_dimension(n + 2, t.size(), "transition");
    return state::check_rows(t, t.size(), "transition");
}

FusionResult<void> FusionRtsEpoch::validate() const {
    if (!std::isfinite(t_j2000_s)) return fusion_nominal();
    if (auto ok = validate_snapshot(predicted); !ok) return ok;
    if (auto ok = validate_snapshot(updated); !ok) return ok;
    if (predicted.state.layout() != updated.state.layout()) {
        return fusion_invalid("layout", "predicted and updated layouts differ");
    }
    // Exact comparison: an update does not advance time, so both snapshots must carry the very
    // epoch time.
    if (predicted.t_j2000_s() != t_j2000_s || updated.t_j2000_s() != t_j2000_s) {
        return fusion_invalid("t_j2000_s", "snapshot epochs must match");
    }
    // A missing transition is no error here, since a lone epoch cannot tell whether it is the
    // first; check_link decides that from the position.
    if (transition_from_previous) return validate_transition_dimension(*transition_from_previous, updated.state.dimension());
    return {};
}

FusionResult<void> FusionRtsHistory::validate(const std::vector<FusionRtsEpoch>& epochs) {
    if (epochs.empty()) return fusion_invalid("history", "must not be empty");
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // Each epoch is validated before its link, so check_link compares layouts and times of
        // epochs that have already passed on their own.
        if (auto ok = epochs[i].validate(); !ok) return ok;
        if (auto ok = check_link(epochs, i); !ok) return ok;
    }
    return {};
}

FusionResult<FusionRtsHistory> FusionRtsHistory::make(std::vector<FusionRtsEpoch> epochs) {
    if (auto ok = validate(epochs); !ok) return std::unexpected(ok.error());
    FusionRtsHistory h;
    h.epochs_ = std::move(epochs);
    return h;
}

// Seeds the list with the filter's present state, used as both predicted and updated because no
// update has happened yet. It gives the first recorded update a predecessor to link to.
FusionResult<FusionRtsHistoryBuilder> FusionRtsHistoryBuilder::from_filter(const loose::InertialFilter& filter) {
    auto s = filter.snapshot();
    FusionRtsEpoch first{s.t_j2000_s(), s, s, std::nullopt};
    if (auto ok = first.validate(); !ok) return std::unexpected(ok.error());
    FusionRtsHistoryBuilder b;
    b.epochs_.push_back(std::move(first));
    return b;
}

// Accumulates the interval as step times pending, with the newest step on the left; matrix
// products do not commute, so the order matters. Pending [[1,1],[0,1]] followed by step
// [[1,0],[2,1]] gives [[1,1],[2,3]], while the reverse order would give [[3,1],[2,1]]. On an error
// the pending matrix is unchanged.
FusionResult<void> FusionRtsHistoryBuilder::record_prediction_step(Matrix step) {
    const std::size_t n = step.size();
    if (auto ok = state::check_rows(step, n, "transition"); !ok) return ok;
    if (!pending_) {
        pending_ = std::move(step);
        return {};
    }
    const Matrix& p = *pending_;
    // Steps within one interval must share a size; an n-sized step cannot follow one of size n +
    // 2.
    if (p.size() != n) return fusion_dimension(n, p.size(), "transition");
    if (auto ok = state::check_rows(p, n, "transition"); !ok) return ok;
    Matrix product(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            const double a = step[i][k];
            if (a == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) product[i][j] += a * p[k][j];
        }
    }
    // p refers to the pending matrix itself, so the product is built separately and moved in only
    // once complete.
    pending_ = std::move(product);
    return {};
}

// Builds and checks an epoch without a lasting change to the builder. The epoch is appended
// briefly so that check_link can see it in place, then removed whatever the verdict. The pending
// matrix is copied, not moved, so it survives a refusal.
FusionResult<FusionRtsEpoch> FusionRtsHistoryBuilder::prepare_update(InertialFilterSnapshot predicted,
                                                                    InertialFilterSnapshot updated) {
    std::optional<Matrix> transition;
    if (!epochs_.empty()) {
        if (pending_) {
            transition = *pending_;
        } else if (predicted.t_j2000_s() == epochs_.back().t_j2000_s) {
            // No propagation since the last epoch and the same time means the state did not move,
            // so the transition is the identity. A different time without a pending matrix is
            // refused.
            transition = state::identity(predicted.state.dimension());
        } else {
            return fusion_invalid("transition", "missing propagated interval");
        }
    }
    const double t = predicted.t_j2000_s();
    epochs_.push_back(FusionRtsEpoch{t, std::move(predicted), std::move(updated), std::move(transition)});
    auto ok = epochs_.back().validate();
    // The epochs before the new one were checked when they joined: only the
    // new one and its link can change the verdict on the whole list.
    if (ok) ok = check_link(epochs_, epochs_.size() - 1);
    FusionRtsEpoch epoch = std::move(epochs_.back());
    epochs_.pop_back();
    if (!ok) return std::unexpected(ok.error());
    return epoch;
}

// Does no checking: the epoch must come from prepare_update with no other builder call in between.
// Clearing the pending matrix starts the next interval.
void FusionRtsHistoryBuilder::commit_update(FusionRtsEpoch epoch) {
    epochs_.push_back(std::move(epoch));
    pending_.reset();
}

FusionResult<void> FusionRtsHistoryBuilder::record_update(InertialFilterSnapshot predicted,
                                                          InertialFilterSnapshot updated) {
    auto epoch = prepare_update(std::move(predicted), std::move(updated));
    if (!epoch) return std::unexpected(epoch.error());
    commit_update(std::move(*epoch));
    return {};
}

// Callable only on an rvalue, because it moves the epochs out and leaves the builder spent. Steps
// propagated after the last recorded update leave an open interval, which is refused before
// anything is moved.
FusionResult<FusionRtsHistory> FusionRtsHistoryBuilder::finish() && {
    if (pending_) return fusion_invalid("transition", "unclosed propagated interval");
    return FusionRtsHistory::make(std::move(epochs_));
}

}  // namespace veldrian_core::fusion::smoother

// ---- recorded filter steps ----------------------------------------------------

namespace veldrian_core::fusion::loose {

using smoother::FusionRtsHistoryBuilder;

// Assigns the parts directly, with no validation that could fail, and does not touch the retained
// history. Any further member that propagation or an update changes must be added here and to the
// snapshot, or undo will miss it.
void InertialFilter::undo_parts(const InertialFilterSnapshot& s) {
    last_stationary_t_ = s.last_stationary_update_t_j2000_s;
    last_non_holonomic_t_ = s.last_non_holonomic_update_t_j2000_s;
    state_ = s.state;
    window_ = s.stationarity_window;
    tight_ = tight::TightFusionState{s.tight.augmented_covariance, s.tight.clock_bias_m, s.tight.clock_drift_m_s};
    last_body_rate_wrt_ecef_rps_ = s.last_body_rate_wrt_ecef_rps;
}

FusionResult<inertial::state::NavState> InertialFilter::propagate_recorded(const inertial::imu::ImuSample& sample,
                                                                           FusionRtsHistoryBuilder& builder) {
    if (auto ok = check_sample_order(sample.t_j2000_s()); !ok) return std::unexpected(ok.error());
    // Read before propagate_core changes the state, because the history entry needs the time the
    // step started from.
    const double c = state_.nominal.t_j2000_s;
    // Propagation changes only the snapshot parts of the filter: keeping
    // those is enough to undo it, without copying the retained history.
    const InertialFilterSnapshot before = snapshot();
    auto phi = propagate_core(sample);
    if (!phi) return std::unexpected(phi.error());
    if (auto ok = builder.record_prediction_step(std::move(*phi)); !ok) {
        undo_parts(before);
        return std::unexpected(ok.error());
    }
    // Stored last, so a step refused by the builder leaves no sample in the history.
    history_.push_imu_sample(sample, c);
    return state_.nominal;
}

// Runs an update and records it: the update changes only the snapshot parts
// of the filter (and, when `measurement` is given, appends it with a
// checkpoint to the history once everything has succeeded), so undoing it
// needs the snapshot taken before, not a copy of the retained history; the
// builder takes the new epoch only when it has been checked. An update that
// did not apply records nothing and changes nothing.
struct RecordedSteps {
    template <typename Update>
    static auto update(InertialFilter& filter, FusionRtsHistoryBuilder& builder, Update update,
                       std::optional<timesync::StoredGnssMeasurement> measurement) -> decltype(update(filter)) {
        auto predicted = filter.snapshot();
        auto result = update(filter);
        if (!result) return result;
        // Some updates return an optional that is empty when they did not apply; the others return
        // a plain FusionUpdate, for which the inner test would not compile. On an empty result the
        // pending interval stays open: two steps, a skipped update, one more step and an applied
        // update yield one transition over three steps.
        if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, std::optional<FusionUpdate>>) {
            if (!result->has_value()) return result;
        }
        auto updated = filter.snapshot();
        // Passes copies, since predicted is still needed to undo a refusal and updated for the
        // checkpoint.
        auto epoch = builder.prepare_update(predicted, updated);
        if (!epoch) {
            filter.undo_parts(predicted);
            return std::unexpected(epoch.error());
        }
        if (measurement) filter.history_.push_stored_measurement_and_checkpoint(std::move(*measurement), updated);
        builder.commit_update(std::move(*epoch));
        return result;
    }
};

FusionResult<FusionUpdate> InertialFilter::update_loose_recorded(const GnssFixMeasurement& fix,
                                                                 FusionRtsHistoryBuilder& builder) {
    // Runs before any snapshot is taken, so a fix out of order changes neither the filter nor the
    // builder.
    if (auto ok = check_measurement_order(fix.t_j2000_s); !ok) return std::unexpected(ok.error());
    return RecordedSteps::update(
        *this, builder, [&fix](InertialFilter& f) { return f.update_loose_core(fix); },
        timesync::StoredGnssMeasurement{fix});
}

FusionResult<FusionUpdate> InertialFilter::update_tight_recorded(const observables::ObservableEphemerisSource& source,
                                                                 const tight::TightGnssEpoch& epoch,
                                                                 FusionRtsHistoryBuilder& builder) {
    if (auto ok = check_measurement_order(epoch.t_j2000_s); !ok) return std::unexpected(ok.error());
    return RecordedSteps::update(
        *this, builder, [&](InertialFilter& f) { return f.update_tight_core(source, epoch); },
        timesync::StoredGnssMeasurement{epoch});
}

// Passes no measurement, so an applied update adds an epoch to the builder but RecordedSteps
// appends no measurement or checkpoint to the history.
FusionResult<std::optional<FusionUpdate>> InertialFilter::update_stationary_recorded(
    FusionRtsHistoryBuilder& builder) {
    return RecordedSteps::update(*this, builder, [](InertialFilter& f) { return f.update_stationary(); }, std::nullopt);
}

FusionResult<std::optional<FusionUpdate>> InertialFilter::update_non_holonomic_recorded(
    FusionRtsHistoryBuilder& builder) {
    return RecordedSteps::update(*this, builder, [](InertialFilter& f) { return f.update_non_holonomic(); }, std::nullopt);
}

}  // namespace veldrian_core::fusion::loose
