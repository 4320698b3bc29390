/*
 * Checks the recording side of the filter and the backward smoother that consumes it. A builder
 * starts from a filter's current snapshot, multiplies up the transitions of recorded propagations,
 * and closes the interval into an epoch when an update is applied; finish() then turns the epochs
 * into a validated history for smooth_fusion_rts. Filter and builder must advance together, so a
 * refused step has to leave both as they were. Epoch transitions are recorded for the 15 base
 * states, while smoothing runs on 17 with the two clock states included.
 */
#include <gtest/gtest.h>

#include "fusion/smoother.hpp"
#include "inertial_filter_support.hpp"

using namespace filter_test;
namespace sm = veldrian_core::fusion::smoother;
using Vector = std::vector<double>;

namespace {

loose::InertialFilterConfig stationary_config() {
    auto c = default_config();
    c.loose.stationary_updates = loose::StationaryUpdateConfig{{2, 0.05, 1e-3}, 0.01, 1e-4};
    return c;
}

}  // namespace

TEST(FusionRtsHistoryBuilder, FinishAndIntervals) {
    auto f = make_filter();
    auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
    // finish() is called on an rvalue throughout, so a copy is finished here and b stays open for
    // more steps.
    const auto h = sm::FusionRtsHistoryBuilder(b).finish();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->epochs().size(), 1u);
    EXPECT_FALSE(h->epochs()[0].transition_from_previous);

    ASSERT_TRUE(f.propagate_recorded(rest_sample(kT0 + 0.01), b));
    // A propagation with no update after it leaves a pending transition that belongs to no epoch,
    // so the history cannot be finished until an update closes the interval.
    EXPECT_EQ(sm::FusionRtsHistoryBuilder(b).finish().error(), invalid("transition", "unclosed propagated interval"));
    ASSERT_TRUE(f.update_loose_recorded(fix_at(kT0 + 0.01, kSlac), b));
    ASSERT_EQ(b.epochs().size(), 2u);
    EXPECT_FALSE(b.pending_transition());
    const auto& e = b.epochs()[1];
    EXPECT_EQ(e.t_j2000_s, kT0 + 0.01);
    EXPECT_EQ(e.updated, f.snapshot());
    // An epoch stores the snapshot on both sides of its update. The smoother needs the pair,
    // because it compares the smoothed state with the prediction, not with the updated state.
    EXPECT_NE(e.predicted.state.covariance, e.updated.state.covariance);
    ASSERT_TRUE(e.transition_from_previous);
    EXPECT_EQ(e.transition_from_previous->size(), 15u);
    // A second update at the same epoch is joined by the identity.
    ASSERT_TRUE(f.update_non_holonomic_recorded(b));  // not configured: nothing
    EXPECT_EQ(b.epochs().size(), 2u);
    auto c = default_config();
    c.loose.non_holonomic = loose::NonHolonomicConstraintConfig{0.1, 0.1, 0.0, 1.0};
    auto g = make_filter(c);
    auto gb = *sm::FusionRtsHistoryBuilder::from_filter(g);
    ASSERT_TRUE(g.update_loose_recorded(fix_at(kT0, kSlac), gb));
    ASSERT_TRUE(*g.update_non_holonomic_recorded(gb));
    // One starting epoch plus two updates, all at kT0. No time passes between them, so no
    // propagation is needed and the connecting transition is the identity.
    ASSERT_EQ(gb.epochs().size(), 3u);
    EXPECT_EQ(*gb.epochs()[2].transition_from_previous, fs::identity(15));
    ASSERT_TRUE(std::move(gb).finish());
}

TEST(FusionRtsHistoryBuilder, TransitionsMultiplyNewestFirst) {
    auto f = make_filter();
    auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
    Matrix phi1 = fs::identity(15);
    Matrix phi2 = fs::identity(15);
    phi1[0][3] = 2.0;
    phi2[3][6] = 5.0;
    ASSERT_TRUE(b.record_prediction_step(phi1));
    ASSERT_TRUE(b.record_prediction_step(phi2));
    // phi2 phi1: row 0 keeps 2 at column 3, and gains nothing at column 6.
    const Matrix& p = *b.pending_transition();
    EXPECT_EQ(p[0][3], 2.0);
    // The order decides this entry. In phi2 * phi1 row 0 is just row 0 of phi1, so column 6 stays
    // 0; the reverse product would give 2 * 5 = 10.
    EXPECT_EQ(p[0][6], 0.0);
    EXPECT_EQ(p[3][6], 5.0);
    // validate_transition_dimension accepts 17 for a 15-state layout, but here a 15 by 15 product
    // is already pending and a 17 by 17 step cannot be multiplied into it.
    EXPECT_EQ(b.record_prediction_step(fs::identity(17)).error(), FusionError::dimension_mismatch(17, 15, "transition"));
    Matrix ragged = fs::identity(15);
    ragged[2].pop_back();
    EXPECT_EQ(b.record_prediction_step(ragged).error(), FusionError::dimension_mismatch(15, 14, "transition"));
}

TEST(FusionRtsHistoryBuilder, RefusedStepsChangeNothing) {
    auto f = make_filter();
    auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
    // An update at a new epoch without a recorded propagation.
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01)));
    auto f_before = f;
    auto b_before = b;
    EXPECT_EQ(f.update_loose_recorded(fix_at(kT0 + 0.01, kSlac), b).error(),
              invalid("transition", "missing propagated interval"));
    EXPECT_EQ(f, f_before);
    EXPECT_EQ(b, b_before);
    EXPECT_EQ(f.propagate_recorded(rest_sample(kT0 + 0.01), b).error(),
              invalid("imu_samples", "must be strictly ordered by epoch"));
    EXPECT_EQ(f.update_loose_recorded(fix_at(kT0 + 0.02, kSlac), b).error(),
              invalid("t_j2000_s", "must equal nominal state epoch"));
    EXPECT_EQ(f, f_before);
    EXPECT_EQ(b, b_before);
}

TEST(FusionRtsHistoryBuilder, StationaryUpdateThatDoesNotApply) {
    auto f = make_filter(stationary_config());
    auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
    ASSERT_TRUE(f.propagate_recorded(rest_sample(kT0 + 0.01), b));
    const auto f_before = f;
    const auto b_before = b;
    // One sample does not fill the window of two, so nothing is applied and the pending transition
    // stays open. The next propagation is multiplied into it, and the update after that closes one
    // epoch covering both 0.01 s steps, giving two epochs in total.
    const auto r = f.update_stationary_recorded(b);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(f, f_before);
    EXPECT_EQ(b, b_before);
    ASSERT_TRUE(f.propagate_recorded(rest_sample(kT0 + 0.02), b));
    const auto applied = f.update_stationary_recorded(b);
    ASSERT_TRUE(applied && applied->has_value());
    EXPECT_EQ(b.epochs().size(), 2u);
    EXPECT_EQ(f.time_sync_history().imu_samples.size(), 2u);
}

TEST(FusionRtsValidation, SnapshotsTransitionsAndHistories) {
    auto f = make_filter();
    const auto s = f.snapshot();
    EXPECT_TRUE(sm::validate_snapshot(s));
    auto negative_zero = s;
    // -0.0 equals 0.0 under ==, so this refusal means that the base block is compared by bit
    // pattern. Both mirrored entries are changed to keep the matrix symmetric and leave the
    // mismatch as the only reason.
    negative_zero.tight.augmented_covariance[0][1] = -0.0;
    negative_zero.tight.augmented_covariance[1][0] = -0.0;
    EXPECT_EQ(sm::validate_snapshot(negative_zero).error(),
              invalid("tight_augmented_covariance", "base block must match state covariance"));
    // For 15 states a transition may be 15 or 17 wide, the latter with the clock states. A size of
    // 16 fits neither, and the error names 17 as the expected size.
    EXPECT_EQ(sm::validate_transition_dimension(fs::identity(16), 15).error(),
              FusionError::dimension_mismatch(17, 16, "transition"));
    EXPECT_TRUE(sm::validate_transition_dimension(fs::identity(17), 15));

    EXPECT_EQ(sm::FusionRtsHistory::make({}).error(), invalid("history", "must not be empty"));
    const sm::FusionRtsEpoch first{kT0, s, s, std::nullopt};
    EXPECT_EQ(sm::FusionRtsHistory::make({sm::FusionRtsEpoch{kT0, s, s, fs::identity(15)}}).error(),
              invalid("transition_from_previous", "first epoch must not have a transition"));
    EXPECT_EQ(sm::FusionRtsHistory::make({first, first}).error(),
              invalid("transition_from_previous", "missing transition"));
    // Mixed layouts.
    auto g = make_filter(default_config(), rest_state(fs::ErrorStateLayout::TWENTY_ONE));
    const auto s21 = g.snapshot();
    EXPECT_EQ(sm::FusionRtsHistory::make({first, sm::FusionRtsEpoch{kT0, s21, s21, fs::identity(21)}}).error(),
              invalid("layout", "history layouts differ"));
    EXPECT_EQ(sm::FusionRtsEpoch(kT0, s, s21, std::nullopt).validate().error(),
              invalid("layout", "predicted and updated layouts differ"));
    EXPECT_EQ(sm::FusionRtsEpoch(kT0 + 1, s, s, std::nullopt).validate().error(),
              invalid("t_j2000_s", "snapshot epochs must match"));
    // Epochs may repeat but never regress.
    auto later = s;
    later.state.nominal.t_j2000_s = kT0 - 1;
    EXPECT_EQ(sm::FusionRtsHistory::make({first, sm::FusionRtsEpoch{kT0 - 1, later, later, fs::identity(15)}}).error(),
              invalid("history", "epochs must not regress"));
    EXPECT_TRUE(sm::FusionRtsHistory::make({first, sm::FusionRtsEpoch{kT0, s, s, fs::identity(17)}}));
}

namespace {

// A forward pass: propagation at rest with loose fixes pulling east.
sm::FusionRtsHistory forward_pass(std::size_t fixes, loose::InertialFilter& f) {
    auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
    double t = kT0;
    for (std::size_t k = 0; k < fixes; ++k) {
        for (int i = 0; i < 10; ++i) {
            // The same t goes to the last propagation and to the loose update. Recomputing it as
            // kT0 + k * 0.1 could differ in the last bits, and the update demands an epoch equal
            // to the nominal one.
            t += 0.01;
            // EXPECT is needed here, since the fatal ASSERT macros return without a value and do
            // not compile in a function that returns a history.
            EXPECT_TRUE(f.propagate_recorded(rest_sample(t), b));
        }
        Vec3 p = kSlac;
        p[0] += 1.0 + static_cast<double>(k);
        EXPECT_TRUE(f.update_loose_recorded(fix_at(t, p), b));
    }
    return *std::move(b).finish();
}

}  // namespace

TEST(SmoothFusionRts, OneEpochIsItsUpdatedSnapshot) {
    auto f = make_filter();
    const auto h = *sm::FusionRtsHistoryBuilder(*sm::FusionRtsHistoryBuilder::from_filter(f)).finish();
    const auto s = sm::smooth_fusion_rts(h);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->epochs.size(), 1u);
    EXPECT_EQ(s->epochs[0].snapshot, h.epochs()[0].updated);
    EXPECT_EQ(s->epochs[0].error_state_correction, Vector(17, 0.0));
    EXPECT_FALSE(s->epochs[0].rts_gain_to_next);
    EXPECT_EQ(s->epochs[0].covariance, h.epochs()[0].updated.tight.augmented_covariance);
}

TEST(SmoothFusionRts, BackwardPassShrinksCovariancesAndPullsEarlierStates) {
    auto f = make_filter();
    const auto h = forward_pass(4, f);
    const auto s = sm::smooth_fusion_rts(h);
    ASSERT_TRUE(s) << s.error().display();
    // Four fixes give four epochs on top of the starting one. The last has no later data, so it is
    // the filtered result, and the backward pass runs from there.
    ASSERT_EQ(s->epochs.size(), 5u);
    EXPECT_EQ(s->epochs.back().snapshot, h.epochs().back().updated);
    EXPECT_EQ(s->epochs.back().error_state_correction, Vector(17, 0.0));
    for (std::size_t k = 0; k + 1 < s->epochs.size(); ++k) {
        const auto& e = s->epochs[k];
        const auto& filtered = h.epochs()[k].updated;
        ASSERT_TRUE(e.rts_gain_to_next);
        EXPECT_EQ(e.rts_gain_to_next->size(), 17u);
        EXPECT_EQ(e.t_j2000_s, h.epochs()[k].t_j2000_s);
        for (std::size_t i = 0; i < 17; ++i) {
            // Later data can only reduce the variance. The relative margin of 1e-12 absorbs
            // rounding, which matters for clock variances as large as 1e12.
            EXPECT_LE(e.covariance[i][i], filtered.tight.augmented_covariance[i][i] * (1.0 + 1e-12));
            for (std::size_t j = 0; j < 15 && i < 15; ++j) EXPECT_EQ(e.snapshot.state.covariance[i][j], e.covariance[i][j]);
        }
        // The later fixes lie further east: every smoothed state moves east
        // of its filtered one.
        EXPECT_GT(e.snapshot.state.nominal.position_ecef_m[0], filtered.state.nominal.position_ecef_m[0]);
        EXPECT_TRUE(sm::validate_snapshot(e.snapshot));
    }
    // The position error entries are nominal minus true: the correction that
    // moved the state east is negative.
    EXPECT_LT(s->epochs[0].error_state_correction[0], 0.0);
}

TEST(SmoothFusionRts, UnchangedLastUpdateLeavesTheEpochBeforeAsFiltered) {
    auto f = make_filter();
    auto h = forward_pass(2, f);
    auto epochs = h.epochs();
    // With updated equal to predicted, the last epoch brings no new information. The difference
    // that the gain multiplies is zero for both state and covariance, so the epoch before keeps
    // its filtered values exactly.
    epochs.back().updated = epochs.back().predicted;
    const auto s = sm::smooth_fusion_rts(*sm::FusionRtsHistory::make(epochs));
    ASSERT_TRUE(s) << s.error().display();
    const auto& before = s->epochs[epochs.size() - 2];
    EXPECT_EQ(before.error_state_correction, Vector(17, 0.0));
    EXPECT_EQ(before.covariance, epochs[epochs.size() - 2].updated.tight.augmented_covariance);
}

TEST(SmoothFusionRts, HistoryRefusals) {
    auto f = make_filter();
    const auto h = forward_pass(2, f);
    auto wrong = h.epochs();
    // Dropping one row and then one entry from each remaining row leaves a square 14 by 14 matrix,
    // so it is the size that is refused and not a ragged shape. Index 1 is the first epoch that
    // has a transition.
    wrong[1].transition_from_previous->pop_back();
    for (auto& row : *wrong[1].transition_from_previous) row.pop_back();
    EXPECT_EQ(sm::FusionRtsHistory::make(wrong).error(), FusionError::dimension_mismatch(17, 14, "transition"));
    auto mixed = h.epochs();
    auto g = make_filter(default_config(), rest_state(fs::ErrorStateLayout::TWENTY_ONE));
    mixed[2].updated = g.snapshot();
    mixed[2].predicted = g.snapshot();
    // The replacement epoch is consistent in itself but lies at kT0, before epoch 1. The layout
    // error is still the one reported, so layouts are compared before the epoch order.
    mixed[2].t_j2000_s = mixed[2].updated.t_j2000_s();
    mixed[2].transition_from_previous = fs::identity(21);
    EXPECT_EQ(sm::FusionRtsHistory::make(mixed).error(), invalid("layout", "history layouts differ"));
    auto signed_zero = h.epochs();
    // The first epoch's covariance is still diagonal.
    auto& cov = signed_zero[0].updated.tight.augmented_covariance;
    ASSERT_EQ(cov[0][1], 0.0);
    // Only the augmented copy changes sign, while the state covariance keeps its +0.0. The
    // predicted snapshot is untouched, which shows that the updated one is validated too.
    cov[0][1] = -0.0;
    cov[1][0] = -0.0;
    EXPECT_EQ(sm::FusionRtsHistory::make(signed_zero).error(),
              invalid("tight_augmented_covariance", "base block must match state covariance"));
}
