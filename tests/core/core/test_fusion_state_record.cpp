/*
 * Checks the time-sync history validator and the versioned binary record of a complete fusion
 * state. A filter that has been propagated and updated supplies valid data, which is turned into a
 * history snapshot or a serialisable state, copied, and then spoiled to provoke a given refusal.
 * Good records must restore an equal filter; refused ones must report the expected error and leave
 * the receiving filter as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fusion/filter.hpp"
#include "fusion/serial.hpp"
#include "inertial_filter_support.hpp"

using namespace filter_test;
namespace serial = veldrian_core::fusion::serial;
namespace timesync = veldrian_core::fusion::timesync;
using serial::FusionStateCodecError;

namespace {

// A filter with two rate samples, a loose fix and two checkpoints.
loose::InertialFilter measured_filter() {
    auto f = make_filter();
    // EXPECT is used because ASSERT does not compile in a function that returns a value. The order
    // matters: the fix has the epoch of the second sample, so the filter is propagated there
    // first.
    EXPECT_TRUE(f.propagate(rest_sample(kT0 + 0.01)));
    EXPECT_TRUE(f.propagate(rest_sample(kT0 + 0.02)));
    EXPECT_TRUE(f.update_loose(fix_at(kT0 + 0.02, kSlac)));
    return f;
}

// Copies the filter's history, so edits to the snapshot do not reach the filter. The aggregate is
// filled by position: swapping the two capacities at the end would go unnoticed by the compiler.
timesync::TimeSyncHistorySnapshot history_of(const loose::InertialFilter& f) {
    const auto& h = f.time_sync_history();
    return timesync::TimeSyncHistorySnapshot{{h.imu_samples.begin(), h.imu_samples.end()},
                                             {h.checkpoints.begin(), h.checkpoints.end()},
                                             {h.measurements.begin(), h.measurements.end()},
                                             h.config.imu_capacity,
                                             h.config.checkpoint_capacity};
}

}  // namespace

TEST(FusionHistoryValidation, FirstRefusalInOrder) {
    const auto base = history_of(measured_filter());
    // The unedited history has to pass, or the cases below could be refused for a reason other
    // than their edit.
    ASSERT_TRUE(timesync::validate_history_snapshot(base));
    using Edit = std::function<void(timesync::TimeSyncHistorySnapshot&)>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs each edit with the first refusal it must cause. Some break two rules to fix the order
    // of the checks: with no checkpoints and a zero checkpoint capacity, the capacity is named.
    // Setting a previous epoch to kT0 + 0.02, the second sample's own endpoint, shows that
    // equality is already refused.
    const std::vector<std::pair<Edit, FusionError>> cases = {
        {[](auto& h) { h.imu_capacity = 0; h.checkpoint_capacity = 0; }, invalid("imu_capacity", "must be positive")},
        {[](auto& h) { h.imu_capacity = 1; }, invalid("imu_samples", "exceeds retained capacity")},
        {[](auto& h) { h.checkpoints.clear(); h.checkpoint_capacity = 0; },
         invalid("checkpoint_capacity", "must be positive")},
        {[](auto& h) { h.checkpoints.clear(); }, invalid("checkpoints", "must not be empty")},
        {[](auto& h) { h.checkpoint_capacity = 1; }, invalid("checkpoints", "exceeds retained capacity")},
        {[](auto& h) {
             h.gnss_measurements.assign(3, h.gnss_measurements[0]);
             // Measurements share the checkpoint capacity. A limit of 2 admits the two checkpoints
             // but not three measurements, and it is reported before their equal epochs are.
             h.checkpoint_capacity = 2;
         },
         invalid("gnss_measurements", "exceeds retained capacity")},
        {[=](auto& h) { h.imu_samples[1].previous_t_j2000_s = nan; }, invalid("previous_t_j2000_s", "must be finite")},
        {[](auto& h) { h.imu_samples[1].previous_t_j2000_s = kT0 + 0.02; },
         invalid("imu_samples", "sample interval must be positive")},
        {[](auto& h) { h.imu_samples[1].previous_rate->rate_endpoint_t_j2000_s = kT0 + 0.02; },
         invalid("previous_rate", "must be older than the sample endpoint")},
        {[](auto& h) { std::swap(h.imu_samples[0], h.imu_samples[1]); },
         invalid("imu_samples", "must be strictly ordered by epoch")},
        {[](auto& h) { h.checkpoints[1].t_j2000_s += 1e-6; }, invalid("checkpoints", "epoch must match snapshot")},
        {[=](auto& h) { h.checkpoints[0].snapshot.last_body_rate_wrt_ecef_rps[2] = nan; },
         invalid("last_body_rate_wrt_ecef_rps", "must be finite")},
        {[](auto& h) { std::swap(h.checkpoints[0], h.checkpoints[1]); },
         invalid("checkpoints", "must be strictly ordered by epoch")},
        {[](auto& h) {
             h.gnss_measurements.insert(h.gnss_measurements.begin(), h.gnss_measurements[0]);
             // Raised so that the capacity check passes and the repeated epoch is what gets
             // refused.
             h.checkpoint_capacity = 64;
         },
         invalid("gnss_measurements", "must be strictly ordered by epoch")},
    };
    for (const auto& [edit, expected] : cases) {
        // Each case edits a new copy of base, so faults do not add up.
        auto h = base;
        edit(h);
        const auto verdict = timesync::validate_history_snapshot(h);
        ASSERT_FALSE(verdict) << expected.display();
        EXPECT_EQ(verdict.error(), expected) << verdict.error().display();
    }
}

TEST(FusionStateRecord, RoundTripKeepsEveryBit) {
    auto f = measured_filter();
    auto record = f.encode_state();
    ASSERT_TRUE(record);
    const auto decoded = serial::SerializableFusionState::decode_versioned(*record);
    ASSERT_TRUE(decoded) << decoded.error().display();
    // Comparing the decoded state first separates a loss in the byte record from one in restoring
    // the filter, which the last check would show.
    EXPECT_EQ(*decoded, *serial::SerializableFusionState::from_filter(f));
    // This filter has seen no samples or fixes, so equality with f means the record carried all
    // that sets the two apart.
    auto g = make_filter();
    ASSERT_TRUE(g.restore_encoded_state(*record));
    EXPECT_EQ(g, f);
}

TEST(FusionStateRecord, RefusedStatesLeaveTheFilter) {
    const auto f = measured_filter();
    auto state = *serial::SerializableFusionState::from_filter(f);
    auto g = make_filter();
    // Kept unchanged to the end, where one comparison covers all the refused restores on g.
    const auto before = g;

    auto other = state;
    // The version is checked on restoring and on encoding, so a state with an unsupported one is
    // not written either.
    other.version = 5;
    EXPECT_EQ(g.restore_serializable_state(other).error(), FusionStateCodecError::unsupported_version(5));
    EXPECT_EQ(other.encode_versioned().error(), FusionStateCodecError::unsupported_version(5));

    other = state;
    // The smallest possible step away from kT0 shows that a checkpoint and its snapshot must agree
    // exactly, without a tolerance.
    other.time_sync_history.checkpoints[0].t_j2000_s = std::nextafter(kT0, 0.0);
    EXPECT_EQ(g.restore_serializable_state(other).error(),
              FusionStateCodecError::invalid_state("checkpoint epoch must match snapshot"));

    other = state;
    auto& fix = std::get<serial::SerializableLooseMeasurement>(other.time_sync_history.gnss_measurements[0].value);
    // One below the minimum of 4. The reference points into other, so the edit lands in the state
    // that is restored next.
    fix.satellites_used = 3;
    EXPECT_EQ(g.restore_serializable_state(other).error().text,
              invalid("satellites_used", "at least 4 satellites required").display());

    other = state;
    other.time_sync_history.config.imu_capacity = 0;
    EXPECT_EQ(g.restore_serializable_state(other).error().text, invalid("imu_capacity", "must be positive").display());

    other = state;
    // Appends a copy of the first row and then shortens it by one, so the row lengths differ.
    // Encoding refuses this before any bytes could reach a filter.
    other.snapshot.state.covariance.push_back(other.snapshot.state.covariance[0]);
    other.snapshot.state.covariance.back().pop_back();
    EXPECT_EQ(other.encode_versioned().error(), FusionStateCodecError::invalid_state("ragged matrix cannot be encoded"));
    EXPECT_EQ(g, before);
}

TEST(FusionStateRecord, TightEpochsTravelAndAreChecked) {
    auto f = measured_filter();
    auto state = *serial::SerializableFusionState::from_filter(f);
    serial::SerializableTightGnssObservation o;
    o.satellite_id = {0, 1};
    o.pseudorange_m = 2.2e7;
    o.pseudorange_sigma_m = 3.0;
    o.carrier_phase = veldrian_core::fusion::tight::TightCarrierPhaseObservation{2.2e7, 0.01, 1.5};
    serial::SerializableTightGnssEpoch epoch{kT0 + 0.01, {o, o}};
    epoch.observations[1].satellite_id = {2, 99};
    // Goes in front of the loose fix at kT0 + 0.02, because measurement epochs must rise strictly.
    state.time_sync_history.gnss_measurements.insert(state.time_sync_history.gnss_measurements.begin(), {epoch});
    const auto record = state.encode_versioned();
    ASSERT_TRUE(record);
    const auto decoded = serial::SerializableFusionState::decode_versioned(*record);
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, state);

    // Prn 0 and 100 are the values just outside the range. A zero sigma is refused as not
    // positive, while an infinite one is reported as a nominal-state error.
    const std::vector<std::pair<std::function<void(serial::SerializableTightGnssObservation&)>, std::string>> cases = {
        {[](auto& x) { x.satellite_id.prn = 0; },
         "invalid GNSS satellite prn: outside the 1..=99 satellite-token range"},
        {[](auto& x) { x.satellite_id.prn = 100; },
         "invalid GNSS satellite prn: outside the 1..=99 satellite-token range"},
        {[](auto& x) { x.pseudorange_sigma_m = 0.0; }, invalid("pseudorange_sigma_m", "must be positive").display()},
        {[](auto& x) { x.pseudorange_sigma_m = INFINITY; }, FusionError::nominal_state().display()},
        {[](auto& x) { x.carrier_phase->sigma_m = 0.0; }, invalid("carrier_sigma_m", "must be positive").display()},
    };
    for (const auto& [edit, reason] : cases) {
        // Index 0 is the tight epoch inserted above; std::get throws if the variant there holds a
        // loose fix instead.
        auto bad = state;
        edit(std::get<serial::SerializableTightGnssEpoch>(bad.time_sync_history.gnss_measurements[0].value)
                 .observations[0]);
        // Encoding has to succeed with the bad value in place, since its result is dereferenced at
        // once; the refusal comes from decoding.
        const auto read = serial::SerializableFusionState::decode_versioned(*bad.encode_versioned());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), FusionStateCodecError::invalid_state(reason));
    }
}
