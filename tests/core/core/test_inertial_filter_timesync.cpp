/*
 * Checks the filter's snapshots, its bounded history and the loose updates that arrive late.
 * Propagation stores IMU samples, and an accepted fix stores a measurement and a checkpoint. A
 * late fix goes back to a checkpoint at or before its epoch, replays samples up to the fix,
 * applies it and replays on to the current epoch. Samples that straddle the fix are split, so the
 * expected segment counts depend on where the fix falls between sample epochs. Refused calls must
 * leave the filter equal to a copy taken beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inertial_filter_support.hpp"

using namespace filter_test;
namespace ts = veldrian_core::fusion::timesync;

namespace {

// 2024-01-01 in J2000 seconds; steps of 1/128 s are exact there.
constexpr double kT2024 = 757339200.0;
// A power of two, so half a step, 1/256 s, is exact as well and a fix between two samples meets
// the segment boundary without rounding.
constexpr double kStep = 1.0 / 128.0;

// Integrates the rates at rest over dt; t is the end of the interval. Half the dt gives half the
// increments, which lets a test build by hand the two parts of a split sample.
ImuSample rest_increment(double t, double dt) {
    const auto rate = *rest_sample(t).as_rate();
    const auto scaled = [dt](const Vec3& v) { return Vec3{v[0] * dt, v[1] * dt, v[2] * dt}; };
    return ImuSample::increment(t, scaled(rate.specific_force_mps2), scaled(rate.angular_rate_rps), dt);
}

// Moves the epoch of the rest state alone; position, velocity and covariance stay as they are.
loose::InertialFilter filter_at(double t0) {
    auto state = rest_state();
    state.nominal.t_j2000_s = t0;
    return make_filter(default_config(), state);
}

}  // namespace

TEST(InertialFilterSnapshot, RestoreChecksEverythingBeforeWriting) {
    auto f = make_filter();
    // One sample is needed so that the stationarity window has an entry for the second case to
    // spoil.
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01)));
    const auto good = f.snapshot();
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(ts::InertialFilterSnapshot&);
        FusionError error;
    };
    const Case cases[] = {
        {[](ts::InertialFilterSnapshot& s) { s.last_body_rate_wrt_ecef_rps[1] = std::nan(""); },
         invalid("last_body_rate_wrt_ecef_rps", "must be finite")},
        {[](ts::InertialFilterSnapshot& s) { s.stationarity_window[0].body_rate_wrt_ecef_norm_rps = INFINITY; },
         invalid("body_rate_wrt_ecef_norm_rps", "must be finite")},
        {[](ts::InertialFilterSnapshot& s) { s.last_non_holonomic_update_t_j2000_s = std::nan(""); },
         invalid("last_non_holonomic_update_t_j2000_s", "must be finite")},
        {[](ts::InertialFilterSnapshot& s) { s.state.covariance[0][0] = -1.0; },
         FusionError::non_positive_semidefinite("covariance")},
        // The clock part is refused before the base state is written.
        {[](ts::InertialFilterSnapshot& s) { s.tight.augmented_covariance.pop_back(); },
         FusionError::dimension_mismatch(17, 16, "tight_augmented_covariance")},
        {[](ts::InertialFilterSnapshot& s) { s.tight.clock_bias_m = std::nan(""); }, FusionError::nominal_state()},
    };
    auto moved = good;
    // The base state differs from the filter's by 1 m, so a restore that wrote it before finding
    // the spoiled field would show up in the comparison with the copy.
    moved.state.nominal.position_ecef_m[0] += 1.0;
    for (const auto& c : cases) {
        auto bad = moved;
        c.spoil(bad);
        const auto before = f;
        const auto r = f.restore_snapshot(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().display();
        EXPECT_EQ(f, before);
    }
}

TEST(InertialFilterSnapshot, RestoreRewindsTheHistory) {
    auto f = make_filter();
    const auto initial = f.snapshot();
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
    ASSERT_TRUE(f.update_loose(fix_at(kT0 + 0.03, kSlac)));
    // One checkpoint from the start and one from the fix; the three propagations add none.
    EXPECT_EQ(f.time_sync_history().checkpoints.size(), 2u);
    // Samples and measurements later than the restored epoch belong to a future that no longer
    // holds, so they have to go too.
    ASSERT_TRUE(f.restore_snapshot(initial));
    EXPECT_EQ(f.snapshot(), initial);
    // The checkpoint at the restored epoch is replaced, not duplicated.
    EXPECT_EQ(f.time_sync_history().checkpoints.size(), 1u);
    EXPECT_TRUE(f.time_sync_history().imu_samples.empty());
    EXPECT_TRUE(f.time_sync_history().measurements.empty());
}

TEST(TimeSyncHistory, Capacities) {
    auto f = make_filter();
    EXPECT_EQ(f.configure_time_sync_history(0, 10).error(), invalid("imu_capacity", "must be positive"));
    // With both capacities zero the IMU capacity is the one reported.
    EXPECT_EQ(f.configure_time_sync_history(0, 0).error(), invalid("imu_capacity", "must be positive"));
    EXPECT_EQ(f.configure_time_sync_history(10, 0).error(), invalid("checkpoint_capacity", "must be positive"));
    for (int k = 1; k <= 4; ++k) {
        ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
        ASSERT_TRUE(f.update_loose(fix_at(kT0 + 0.01 * k, kSlac)));
    }
    // The initial checkpoint and one for each of the four fixes.
    EXPECT_EQ(f.time_sync_history_status().checkpoint_len, 5u);
    // Shrinking keeps the newest entries: samples at 0.02, 0.03 and 0.04 s after kT0 and
    // checkpoints at 0.03 and 0.04. The measurements drop to two as well.
    ASSERT_TRUE(f.configure_time_sync_history(3, 2));
    const auto s = f.time_sync_history_status();
    EXPECT_EQ(s.imu_len, 3u);
    EXPECT_EQ(s.checkpoint_len, 2u);
    EXPECT_EQ(f.time_sync_history().measurements.size(), 2u);
    EXPECT_EQ(s.oldest_checkpoint_epoch_j2000_s, kT0 + 0.03);
    EXPECT_EQ(s.oldest_imu_epoch_j2000_s, kT0 + 0.02);
    EXPECT_EQ(s.newest_imu_epoch_j2000_s, kT0 + 0.04);
    // Full rings drop their oldest entry.
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.05)));
    EXPECT_EQ(f.time_sync_history_status().oldest_imu_epoch_j2000_s, kT0 + 0.03);
}

TEST(TimeSyncHistory, MeasurementsAfterKeepQueuePositions) {
    auto f = make_filter();
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
        ASSERT_TRUE(f.update_loose(fix_at(kT0 + 0.01 * k, kSlac)));
    }
    // The bound is exclusive: the fix at exactly kT0 + 0.01, sequence 0, is left out. The others
    // keep the numbers they had in the queue and do not restart from zero.
    const auto after = f.time_sync_history().measurements_after(kT0 + 0.01);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].sequence, 1u);
    EXPECT_EQ(after[1].sequence, 2u);
    // These come from the retained history and not from a caller who hands in a late fix.
    EXPECT_FALSE(after[0].supplied);
}

TEST(TimeSyncLoose, LateFixReplaysFractionalSegments) {
    auto f = filter_at(kT2024);
    for (int k = 1; k <= 4; ++k) ASSERT_TRUE(f.propagate(rest_increment(kT2024 + k * kStep, kStep)));
    // Halfway through the third sample.
    const double t_fix = kT2024 + 2.5 * kStep;
    // An offset of 1 m along x makes the effect of the fix visible after the replay.
    const Vec3 z{kSlac[0] + 1.0, kSlac[1], kSlac[2]};
    const auto u = f.update_loose_time_sync(fix_at(t_fix, z));
    ASSERT_TRUE(u) << u.error().display();
    EXPECT_TRUE(u->late_measurement);
    // Samples one and two, the two halves of sample three, then sample four.
    EXPECT_EQ(u->replayed_imu_segments, 5u);
    // No fix came earlier, so the initial checkpoint is the one to go back to.
    EXPECT_EQ(u->restored_checkpoint_epoch_j2000_s, kT2024);
    EXPECT_EQ(u->current_epoch_j2000_s, kT2024 + 4 * kStep);
    EXPECT_TRUE(u->update.applied);
    EXPECT_EQ(f.state().nominal.t_j2000_s, kT2024 + 4 * kStep);
    // The fix outweighs the prior, so nearly the whole metre has to survive the replay.
    EXPECT_GT(f.state().nominal.position_ecef_m[0] - kSlac[0], 0.9);
    const auto s = f.time_sync_history_status();
    // The split exists in the replay alone; the history still holds the four samples as they came
    // in.
    EXPECT_EQ(s.imu_len, 4u);
    EXPECT_EQ(s.checkpoint_len, 2u);
    EXPECT_EQ(f.time_sync_history().checkpoints.back().t_j2000_s, t_fix);
    ASSERT_EQ(f.time_sync_history().measurements.size(), 1u);

    // The result matches the filter driven in order with the split sample.
    auto direct = filter_at(kT2024);
    for (int k = 1; k <= 2; ++k) ASSERT_TRUE(direct.propagate(rest_increment(kT2024 + k * kStep, kStep)));
    // The first half ends at the fix and the second starts there, with the update between them,
    // just as the replay must order them.
    ASSERT_TRUE(direct.propagate(rest_increment(t_fix, kStep / 2)));
    ASSERT_TRUE(direct.update_loose(fix_at(t_fix, z)));
    ASSERT_TRUE(direct.propagate(rest_increment(kT2024 + 3 * kStep, kStep / 2)));
    ASSERT_TRUE(direct.propagate(rest_increment(kT2024 + 4 * kStep, kStep)));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.state().nominal.position_ecef_m[i], direct.state().nominal.position_ecef_m[i], 1e-9);
    }
    // The covariance must agree too, which shows that the fix was applied once and at the same
    // point of the sequence.
    EXPECT_NEAR(f.state().covariance[0][0], direct.state().covariance[0][0], 1e-12);
}

TEST(TimeSyncLoose, RateSamplesAndOrdinaryUpdates) {
    auto f = make_filter();
    // A fix at the nominal epoch is an ordinary update.
    const auto now = f.update_loose_time_sync(fix_at(kT0, kSlac));
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->late_measurement);
    EXPECT_EQ(now->replayed_imu_segments, 0u);
    EXPECT_EQ(now->restored_checkpoint_epoch_j2000_s, kT0);
    EXPECT_EQ(f.time_sync_history().checkpoints.size(), 1u);  // replaced at the same epoch
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
    const auto late = f.update_loose_time_sync(fix_at(kT0 + 0.015, kSlac));
    ASSERT_TRUE(late) << late.error().display();
    // Sample 0.01, the part of the second up to 0.015, its remainder up to 0.02, then sample 0.03.
    // The first sample supplies the prior rate that the split needs.
    EXPECT_EQ(late->replayed_imu_segments, 4u);
    EXPECT_EQ(f.time_sync_history_status().checkpoint_len, 2u);
    // The replayed state is again at rest.
    const auto& v = f.state().nominal.velocity_ecef_mps;
    EXPECT_LT(std::hypot(v[0], v[1], v[2]), 1e-9);
}

TEST(TimeSyncLoose, RefusalsLeaveTheFilterUnchanged) {
    auto f = make_filter();
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
    // Leaves a retained fix at the current epoch, which the duplicate check further down runs
    // into.
    ASSERT_TRUE(f.update_loose(fix_at(kT0 + 0.03, kSlac)));
    const auto before = f;
    struct Case {
        double t;
        FusionError error;
    };
    const Case cases[] = {
        {kT0 + 0.04, invalid("t_j2000_s", "must not exceed current inertial epoch")},
        {kT0 - 1.0, invalid("t_j2000_s", "outside retained checkpoint history")},
        // The first sample has no rate before it to split against.
        {kT0 + 0.005, invalid("imu_samples", "fractional rate segment needs prior rate")},
    };
    for (const auto& c : cases) {
        // The cases are a fix ahead of the filter, one older than the first checkpoint, and one
        // that fails although a usable checkpoint exists at kT0.
        const auto r = f.update_loose_time_sync(fix_at(c.t, kSlac));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().display();
        EXPECT_EQ(f, before);
    }
    // A second fix at the epoch of a retained one, late or not.
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.04)));
    const auto again = f;
    EXPECT_EQ(f.update_loose_time_sync(fix_at(kT0 + 0.03, kSlac)).error(),
              invalid("t_j2000_s", "duplicate GNSS measurement epoch in late replay"));
    EXPECT_EQ(f, again);
}

TEST(TimeSyncLoose, SamplesOutsideTheRetainedHistory) {
    auto f = make_filter();
    // Room for one sample and four checkpoints: after three propagations just the sample at kT0 +
    // 0.03 is left.
    ASSERT_TRUE(f.configure_time_sync_history(1, 4));
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01 * k)));
    // The checkpoint at kT0 remains, its samples are gone.
    EXPECT_EQ(f.update_loose_time_sync(fix_at(kT0 + 0.025, kSlac)).error(),
              invalid("imu_samples", "target epoch outside retained IMU history"));
}

TEST(TimeSyncLoose, ReplayToEpochRefusals) {
    auto f = make_filter();
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.01)));
    // Held as a separate copy, so the history passed in is not the filter's own member.
    const auto history = f.time_sync_history();
    EXPECT_EQ(f.replay_imu_to_epoch(history, std::nan("")).error(), invalid("target_t_j2000_s", "must be finite"));
    // The filter stands at kT0 + 0.01, and its own epoch counts as the restored one; replay cannot
    // run backwards.
    EXPECT_EQ(f.replay_imu_to_epoch(history, kT0).error(),
              invalid("target_t_j2000_s", "must not be older than the restored epoch"));
    // A target equal to the current epoch is valid and replays nothing.
    EXPECT_EQ(*f.replay_imu_to_epoch(history, kT0 + 0.01), 0u);
}
