// Carrier bookkeeping of RINEX arc builds: frequency segments, arc numbers
// of changed carrier identities and carried loss-of-lock flags.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rtk_filter/rinex_arc/carriers.hpp"
#include "rtk_filter/rinex_arc/records.hpp"

namespace ra = veldrian_core::rtk_filter::rinex_arc;

TEST(RtkRinexCarriers, SegmentsFollowTheFrequencyChanges) {
    ra::CarrierHistories h;
    // The first entry doesn't open a new segment: epoch 0, before any change, is in segment 1 just
    // like epoch 6. The second entry takes effect at its own epoch, so 7 is already segment 2.
    h[{"R09", "L1C"}].frequency_changes = {{2, 1.602e9}, {7, 1.6025625e9}};
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(ra::carrier_identity(h, "R09", "L1C", 0), (ra::CarrierIdentity{"L1C", 1}));
    EXPECT_EQ(ra::carrier_identity(h, "R09", "L1C", 6), (ra::CarrierIdentity{"L1C", 1}));
    EXPECT_EQ(ra::carrier_identity(h, "R09", "L1C", 7), (ra::CarrierIdentity{"L1C", 2}));
    // A carrier with no history entry stays in segment 1.
    EXPECT_EQ(ra::carrier_identity(h, "G05", "L1C", 7), (ra::CarrierIdentity{"L1C", 1}));

    ra::CarrierArcs arcs;
    // The calls depend on their order, because arcs remembers the last identity pair of each
    // satellite.
    EXPECT_EQ(arcs.ambiguity_id("R09", {{"L1C", 1}, {"L1C", 1}}), "R09");
    EXPECT_EQ(arcs.ambiguity_id("R09", {{"L1C", 1}, {"L1C", 1}}), "R09");
    // The suffix counts the satellite's arcs and is not the segment number, so going back to
    // segment 1 below gives 3.
    EXPECT_EQ(arcs.ambiguity_id("R09", {{"L1C", 2}, {"L1C", 1}}), "R09~freq2");
    // A return to an earlier identity is a change too.
    EXPECT_EQ(arcs.ambiguity_id("R09", {{"L1C", 1}, {"L1C", 1}}), "R09~freq3");
    EXPECT_EQ(arcs.ambiguity_id("G05", {{"L1C", 1}, {"L1W", 1}}), "G05");
}

TEST(RtkRinexCarriers, LossOfLockCarriesToTheNextUse) {
    ra::CarrierHistories h;
    h[{"G05", "L1C"}].loss_of_lock_epochs = {1, 4};
    ra::LastUse last;
    std::optional<std::int64_t> lli;
    // This call still records epoch 0 as the last use, which the next call needs to find the flag
    // at epoch 1.
    ra::carry_loss_of_lock(lli, h, last, "G05", "L1C", 0);  // before the first use nothing is carried
    EXPECT_FALSE(lli);
    ra::carry_loss_of_lock(lli, h, last, "G05", "L1C", 3);
    EXPECT_EQ(lli, 1);
    std::optional<std::int64_t> four = 4;
    ra::carry_loss_of_lock(four, h, last, "G05", "L1C", 4);  // the flag at the used epoch is its own
    EXPECT_EQ(four, 4);
    std::optional<std::int64_t> later = 4;
    h[{"G05", "L1C"}].loss_of_lock_epochs.push_back(6);
    ra::carry_loss_of_lock(later, h, last, "G05", "L1C", 8);
    // The flag at 6 lies between the uses at 4 and 8. It sets bit 0 and keeps the rest, so 4
    // becomes 5.
    EXPECT_EQ(later, 5);
}

TEST(RtkRinexRecords, MessagesAndReports) {
    namespace e = ra::rinex_arc_error;
    EXPECT_EQ((ra::RtkRinexArcError{e::InvalidInput{"min_common_satellites", "must be positive"}}).message(),
              "invalid RINEX RTK arc input min_common_satellites: must be positive");
    EXPECT_EQ((ra::RtkRinexArcError{e::Ephemeris{"G05", 86400.0, "no ephemeris"}}).message(),
              "RTK arc ephemeris lookup failed for G05 at 86400 s: no ephemeris");
    EXPECT_EQ(ra::RtkRinexArcOptions{}, ra::RtkRinexArcOptions::gps_l1_c());
    std::vector<ra::RtkRinexUnresolvedCarrier> list;
    // The sink writes through a pointer, so the list must outlive it.
    const ra::UnresolvedSink sink{&list, 12, ra::RtkRinexReceiver::Rover};
    sink.report(veldrian_core::id::GnssSystem::Glonass, 9, "L1C");
    sink.report(veldrian_core::id::GnssSystem::Glonass, 9, "L1C");
    // Repeated reports are not merged.
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0], (ra::RtkRinexUnresolvedCarrier{"R09", "L1C", 12, ra::RtkRinexReceiver::Rover}));
}
