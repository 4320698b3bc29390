// Signal identities and the SSR correction store.
#include "ssr/signal.hpp"
#include "ssr/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace veldrian_core::ssr;
using namespace veldrian_core::ssr::signal;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::rtcm::SsrKind;
using veldrian_core::rtcm::ssr::SsrMessage;

// Callers must pass a number that make accepts, since the result is dereferenced without a check.
GnssSatelliteId sat(GnssSystem s, unsigned n) { return *GnssSatelliteId::make(s, n); }
GnssSignal sig(GnssSystem s, const char* code) { return GnssSignal{s, *SignalCode::parse(code)}; }

TEST(SsrSignal, ParsesCodesWithAndWithoutTypeLetter) {
    // The leading type letter is dropped on parsing, so a pseudorange code and the bare code
    // compare equal, and text() gives back the two-character form.
    EXPECT_EQ(SignalCode::parse("C1C"), SignalCode::parse("1C"));
    EXPECT_EQ(SignalCode::parse("L5Q")->text(), "5Q");
    // Near misses: an empty string, a missing attribute, lower-case letters, band 0, a type letter
    // other than those accepted, and surplus characters. A trailing blank is not trimmed.
    for (const char* bad : {"", "C1", "C1c", "L0A", "C1CX", "c1C", "C0X", "X1C", "1c", "C1C "}) {
        EXPECT_FALSE(SignalCode::parse(bad).has_value()) << bad;
    }
}

TEST(SsrSignal, TablesDependOnFamilyAndSystem) {
    struct Case {
        SsrSource source;
        GnssSystem system;
        std::uint8_t index;
        const char* expected;  // "" = unassigned
    };
    // The same index means different things by family and system. GPS index 9 is 2X in the RTCM
    // table but unassigned in the IGS one, and GPS index 1 is a gap in the Galileo HAS table.
    const Case cases[] = {
        {SsrSource::RtcmSsr, GnssSystem::Gps, 9, "2X"},     {SsrSource::IgsSsr, GnssSystem::Gps, 9, ""},
        {SsrSource::RtcmSsr, GnssSystem::Gps, 10, "2P"},    {SsrSource::RtcmSsr, GnssSystem::Gps, 16, ""},
        {SsrSource::RtcmSsr, GnssSystem::Galileo, 11, "8I"}, {SsrSource::IgsSsr, GnssSystem::Galileo, 12, ""},
        {SsrSource::RtcmSsr, GnssSystem::Galileo, 17, ""},  {SsrSource::GalileoHas, GnssSystem::Gps, 1, ""},
        {SsrSource::GalileoHas, GnssSystem::Galileo, 14, "6X"}, {SsrSource::GalileoHas, GnssSystem::Glonass, 0, ""},
        {SsrSource::RtcmSsr, GnssSystem::Navic, 0, ""},     {SsrSource::IgsSsr, GnssSystem::Navic, 1, ""},
        {SsrSource::RtcmSsr, GnssSystem::BeiDou, 18, "6A"}, {SsrSource::RtcmSsr, GnssSystem::Qzss, 17, "6E"},
        {SsrSource::RtcmSsr, GnssSystem::Sbas, 2, "5Q"},
    };
    for (const auto& c : cases) {
        const SsrRawSignal raw{c.source, c.system, c.index};
        const auto p = raw.physical();
        // An empty expected string starts with the terminating zero, which selects the branch
        // where physical() must return nothing.
        if (*c.expected) {
            ASSERT_TRUE(p) << raw.text();
            EXPECT_EQ(p->code.text(), c.expected);
            EXPECT_EQ(p->system, c.system);
        } else {
            EXPECT_FALSE(p) << raw.text();
        }
    }
}

TEST(SsrSignal, KeysPrintCanonicaliseAndSort) {
    // No code is assigned to this index, so from() has to keep the raw identity as an unknown key,
    // and its text says so.
    const SsrRawSignal igs9{SsrSource::IgsSsr, GnssSystem::Gps, 9};
    EXPECT_EQ(SsrSignalKey::from(igs9).text(), "IGS SSR GPS signal 9 (unassigned)");
    EXPECT_EQ(SsrSignalKey::physical(sig(GnssSystem::Galileo, "5Q")).text(), "Galileo 5Q");
    const SsrRawSignal rtcm9{SsrSource::RtcmSsr, GnssSystem::Gps, 9};
    // Index 9 has a code in the RTCM table, so canonical() turns the unknown key into the physical
    // one that from() builds. The IGS key on the next line has no code to turn into and stays as
    // it is.
    EXPECT_EQ(SsrSignalKey::unknown(rtcm9).canonical(), SsrSignalKey::from(rtcm9));
    EXPECT_EQ(SsrSignalKey::unknown(igs9).canonical(), SsrSignalKey::unknown(igs9));
    EXPECT_EQ(SsrSignalKey::unknown(rtcm9).debug(),
              "Unknown(SsrRawSignal { source: RtcmSsr, system: Gps, index: 9 })");
    // The keys start in reverse of the expected order: physical keys sort before unknown ones, and
    // GPS sorts before Galileo.
    std::vector<SsrSignalKey> keys{SsrSignalKey::unknown(igs9), SsrSignalKey::physical(sig(GnssSystem::Galileo, "1B")),
                                   SsrSignalKey::physical(sig(GnssSystem::Gps, "1C"))};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys[0].text(), "GPS 1C");
    EXPECT_EQ(keys[1].text(), "Galileo 1B");
    EXPECT_TRUE(keys[2].as_unknown());
}

// Builds a message that has a header but no records; the tests append those. Number, system and
// kind are set independently, so the caller must keep them consistent. Leaving out the last
// argument makes a plain RTCM message, not an IGS one.
SsrMessage message(std::uint16_t number, GnssSystem system, SsrKind kind, std::uint32_t epoch,
                   std::optional<std::uint8_t> igs = std::nullopt) {
    SsrMessage m;
    m.message_number = number;
    m.igs_ssr_version = igs;
    m.system = system;
    m.kind = kind;
    m.header.epoch_time = epoch;
    m.header.provider_id = 1;
    m.header.solution_id = 2;
    // The high-rate clock test depends on this value: it sets 4 to make a mismatch and goes back
    // to 3 to make a match.
    m.header.iod_ssr = 3;
    return m;
}

// Seconds from the start of GPS time to J2000, which is 7300.5 days of 86400 s. Subtracting it
// turns a count of GPS seconds into J2000 seconds.
constexpr double kJ2000 = 630763200.0;
const SsrWeekTow kWeek{100.0, 2200, TimeScale::Gpst};

TEST(SsrStore, ResolvesEpochsAcrossWeekAndDayBoundaries) {
    SsrCorrectionStore store(OrbitReferencePoint::CenterOfMass);
    auto m = message(1057, GnssSystem::Gps, SsrKind::Orbit, 604790);
    m.orbit.push_back({.satellite_id = 1, .iode = 99, .radial = 10403});
    // The message epoch is 10 s before the end of a week and the receiver is 5 s into the next.
    // The nearest reading is 15 s ago in week 2200; taking the receiver's own week would put the
    // epoch almost a week ahead.
    ASSERT_TRUE(store.ingest_ssr(m, SsrWeekTow{5.0, 2201, TimeScale::Gpst}));
    const auto* o = store.orbit(sat(GnssSystem::Gps, 1));
    ASSERT_TRUE(o);
    EXPECT_DOUBLE_EQ(o->transmitted_epoch_j2000_s, 2201 * 604800.0 + 5.0 - 15.0 - kJ2000);
    // The raw radial value counts units of 0.1 mm and changes sign on ingestion, so 10403 becomes
    // -1.0403 m.
    EXPECT_DOUBLE_EQ(o->radial_m, -1.0403);
    // The reference point comes from the store's constructor, not from the message.
    EXPECT_EQ(o->reference_point, OrbitReferencePoint::CenterOfMass);

    // A GLONASS day epoch of 86390 s received at Moscow 00:00:05 (UTC
    // 21:00:05; GPS runs 18 s ahead of UTC in 2022).
    const double utc_midnight = 2200 * 604800.0;  // on the UTC count
    auto g = message(1063, GnssSystem::Glonass, SsrKind::Orbit, 86390);
    g.orbit.push_back({.satellite_id = 1, .iode = 45});
    // 21 hours, 5 s and the 18 s lead of GPS give 75623 s into week 2200. The day epoch 86390 is
    // 23:59:50 in Moscow, 15 s earlier, so it belongs to the day that has just ended there.
    const double receiver = utc_midnight + 21 * 3600.0 + 5.0 + 18.0;
    ASSERT_TRUE(store.ingest_ssr(g, SsrWeekTow{receiver - 2200 * 604800.0, 2200, TimeScale::Gpst}));
    EXPECT_DOUBLE_EQ(store.orbit(sat(GnssSystem::Glonass, 1))->transmitted_epoch_j2000_s,
                     receiver - 15.0 - kJ2000);
}

TEST(SsrStore, UpdateIntervalPlacesReferenceEpoch) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    auto m = message(1058, GnssSystem::Gps, SsrKind::Clock, 100);
    // The header holds an index, not seconds. Index 5 stands for 30 s, and half of that is the 15
    // s expected between the transmitted and reference epochs.
    m.header.update_interval = 5;
    m.clock.push_back({.satellite_id = 2, .c0 = -1775});
    ASSERT_TRUE(store.ingest_ssr(m, kWeek));
    const auto* c = store.clock(sat(GnssSystem::Gps, 2));
    EXPECT_DOUBLE_EQ(c->ref_epoch_j2000_s - c->transmitted_epoch_j2000_s, 15.0);
    EXPECT_DOUBLE_EQ(c->c0_m, -0.1775);
    // The index field is four bits wide, so 15 is its largest value. A message built by hand with
    // 16 must be refused.
    m.header.update_interval = 16;
    EXPECT_FALSE(store.ingest_ssr(m, kWeek));
}

TEST(SsrStore, ReceiverScales) {
    // Week 1 plus 1 s is 604801 s of BeiDou time. That count starts 1356 weeks, or 820108800 s,
    // into GPS time and runs 14 s behind it, which gives 820713615 GPS seconds.
    EXPECT_DOUBLE_EQ(*ssr_receiver_gps_seconds({1.0, 1, TimeScale::Bdt}), 604801.0 + 820108800.0 + 14.0);
    const auto tt = ssr_receiver_gps_seconds({1.0, 1, TimeScale::Tt});
    ASSERT_FALSE(tt);
    EXPECT_EQ(tt.error().display(),
              "parse error: an SSR epoch is placed against a GNSS, UTC or GLONASS receiver week, not a TT one");
    EXPECT_FALSE(ssr_receiver_gps_seconds({std::nan(""), 1, TimeScale::Gpst}));
    EXPECT_TRUE(ssr_receiver_gps_seconds({1e300, 0xffffffffu, TimeScale::Gpst}));
}

TEST(SsrStore, HighRateClockAttachesOnlyToItsSolution) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    auto hr = message(1062, GnssSystem::Gps, SsrKind::HighRateClock, 100);
    hr.header.iod_ssr = 4;
    hr.clock.push_back({.satellite_id = 3, .c0 = 50});
    // A high-rate clock that arrives before its base clock is accepted without an error.
    ASSERT_TRUE(store.ingest_ssr(hr, kWeek));
    auto clk = message(1058, GnssSystem::Gps, SsrKind::Clock, 100);
    clk.clock.push_back({.satellite_id = 3, .c0 = 1});
    ASSERT_TRUE(store.ingest_ssr(clk, kWeek));
    // The base clock has IOD 3 and the earlier high-rate clock had 4, so they belong to different
    // solutions and must not be combined.
    EXPECT_FALSE(store.clock(sat(GnssSystem::Gps, 3))->high_rate);
    hr.header.iod_ssr = 3;
    ASSERT_TRUE(store.ingest_ssr(hr, kWeek));
    ASSERT_TRUE(store.clock(sat(GnssSystem::Gps, 3))->high_rate);
    // The raw value 50 in units of 0.1 mm is 0.005 m.
    EXPECT_DOUBLE_EQ(store.clock(sat(GnssSystem::Gps, 3))->high_rate->c0_m, 0.005);
}

TEST(SsrStore, RefusedMessagesLeaveTheStoreUnchanged) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    auto good = message(1058, GnssSystem::Gps, SsrKind::Clock, 100);
    good.clock.push_back({.satellite_id = 7, .c0 = 9});
    ASSERT_TRUE(store.ingest_ssr(good, kWeek));
    // The store holds one good clock before the copy is taken, so the comparisons below would
    // notice both lost and added entries.
    const auto before = store;

    auto combined = message(1060, GnssSystem::Gps, SsrKind::CombinedOrbitClock, 100);
    // Orbit and clock records are paired by position. Pairs 0 and 1 agree and pair 2 names
    // satellites 5 and 6, so the refusal comes after two usable pairs, and neither of those may
    // reach the store.
    for (std::uint8_t i : {1, 2, 5}) combined.orbit.push_back({.satellite_id = i});
    for (std::uint8_t i : {1, 2, 6}) combined.clock.push_back({.satellite_id = i});
    // Id 0 is refused for Galileo, although the IGS form of a GPS message reads it as satellite
    // 64.
    auto igs_gal = message(4076, GnssSystem::Galileo, SsrKind::Ura, 100, 1);
    igs_gal.ura.push_back({.satellite_id = 0, .ura = 3});
    auto sbas = message(1250, GnssSystem::Sbas, SsrKind::Ura, 100);
    sbas.ura.push_back({.satellite_id = 40});
    // The valid record comes first on purpose: satellite 1 must not stay in the store when the
    // second record is refused. Without an IGS version, GPS id 0 has no meaning as number 64.
    auto gps0 = message(1061, GnssSystem::Gps, SsrKind::Ura, 100);
    gps0.ura.push_back({.satellite_id = 1, .ura = 1});
    gps0.ura.push_back({.satellite_id = 0, .ura = 1});
    const std::pair<SsrMessage, const char*> cases[] = {
        {combined,
         "invalid input: RTCM SSR 1060 combined orbit/clock record 2 names satellite id 5 for its orbit and 6 for its "
         "clock"},
        {igs_gal, "parse error: invalid IGS SSR Galileo satellite id 0: "},
        {sbas, "parse error: RTCM SSR SBAS satellite id 40 is outside the defined 1..=39 range"},
        {gps0, "parse error: invalid SSR satellite id 0: "},
    };
    for (const auto& [m, text] : cases) {
        const auto r = store.ingest_ssr(m, kWeek);
        ASSERT_FALSE(r) << text;
        // Two of the expected texts stop before the detail that follows the colon, so only the
        // beginning of the message is compared.
        EXPECT_TRUE(r.error().display().starts_with(text)) << r.error().display();
        EXPECT_EQ(store, before);
    }
    // The message was accepted earlier, so the failure here comes from the receiver's TT scale
    // alone.
    EXPECT_FALSE(store.ingest_ssr(good, SsrWeekTow{1.0, 2200, TimeScale::Tt}));
    EXPECT_EQ(store, before);
}

TEST(SsrStore, IgsSatelliteZeroIsNumber64ForGps) {
    auto m = message(4076, GnssSystem::Gps, SsrKind::Ura, 100, 1);
    EXPECT_EQ(*ssr_satellite(m, 0), sat(GnssSystem::Gps, 64));
    m.system = GnssSystem::Sbas;
    // IGS numbering for SBAS is offset too: id 1 comes out as satellite number 20.
    EXPECT_EQ(*ssr_satellite(m, 1), sat(GnssSystem::Sbas, 20));
}

TEST(SsrStore, CodeBiasesKeyByFamilyTable) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    auto rtcm = message(1059, GnssSystem::Gps, SsrKind::CodeBias, 100);
    // Signal 10 appears twice, first with 1 and then with 62. The last value wins, so 2P must read
    // 0.62 m and not 0.01 m.
    rtcm.code_bias.push_back({.satellite_id = 1, .signals = {{9, 62}, {10, 1}, {10, 62}}});
    ASSERT_TRUE(store.ingest_ssr(rtcm, kWeek));
    const auto g1 = sat(GnssSystem::Gps, 1);
    EXPECT_DOUBLE_EQ(*store.code_bias(g1, SsrSignalKey::physical(sig(GnssSystem::Gps, "2P"))), 0.62);
    EXPECT_DOUBLE_EQ(*store.code_bias(g1, SsrSignalKey::physical(sig(GnssSystem::Gps, "2X"))), 0.62);
    auto igs = message(4076, GnssSystem::Gps, SsrKind::CodeBias, 100, 1);
    // In the IGS table index 9 has no code. The bias must therefore be found under the unknown key
    // and not under 2X, which is where the RTCM index 9 went.
    igs.code_bias.push_back({.satellite_id = 2, .signals = {{9, -5}}});
    ASSERT_TRUE(store.ingest_ssr(igs, kWeek));
    const auto g2 = sat(GnssSystem::Gps, 2);
    EXPECT_FALSE(store.code_bias(g2, SsrSignalKey::physical(sig(GnssSystem::Gps, "2X"))));
    EXPECT_DOUBLE_EQ(*store.code_bias(g2, SsrSignalKey::unknown({SsrSource::IgsSsr, GnssSystem::Gps, 9})), -0.05);
}

TEST(SsrStore, PhaseBiasContinuityAndGenerationOverflow) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    auto pb = message(1265, GnssSystem::Gps, SsrKind::PhaseBias, 100);
    pb.phase_bias.push_back({.satellite_id = 1, .signals = {{.signal_id = 0, .discontinuity_counter = 3, .bias = 25}}});
    const auto g1 = sat(GnssSystem::Gps, 1);
    const auto key = SsrSignalKey::physical(sig(GnssSystem::Gps, "1C"));
    ASSERT_TRUE(store.ingest_ssr(pb, kWeek));
    // Returns a copy of the current entry, so a fresh call is needed after each ingestion to see
    // its effect.
    const auto entry = [&] { return store.satellite(g1)->phase_biases.at(key); };
    EXPECT_EQ(entry().token.generation, 0u);
    EXPECT_FALSE(entry().last_discontinuity);
    // Kept to show that a later epoch with an unchanged counter continues the same arc: the token
    // must still refer to the first epoch.
    const auto first_ref = entry().token.continuity_ref_epoch_bits;
    pb.header.epoch_time = 110;
    ASSERT_TRUE(store.ingest_ssr(pb, SsrWeekTow{110.0, 2200, TimeScale::Gpst}));
    EXPECT_EQ(entry().token.continuity_ref_epoch_bits, first_ref);
    // Going from 3 to 4 signals a break in the phase. The generation rises from 0 to 1, and the
    // entry records both counter values.
    pb.phase_bias[0].signals[0].discontinuity_counter = 4;
    ASSERT_TRUE(store.ingest_ssr(pb, SsrWeekTow{110.0, 2200, TimeScale::Gpst}));
    EXPECT_EQ(entry().token.generation, 1u);
    const SsrDiscontinuityDetails changed = discontinuity::RtcmDiscontinuityCounterChanged{3, 4};
    EXPECT_EQ(entry().last_discontinuity, changed);
    EXPECT_DOUBLE_EQ(*store.phase_bias(g1, key), 0.0025);

    // A generation at its maximum refuses the next discontinuity, whole.
    auto sats = store.satellites();
    // The satellite map is copied, edited and used to build a second store, which reaches the
    // limit without four billion discontinuities.
    sats.at(g1).phase_biases.at(key).token.generation = std::numeric_limits<std::uint32_t>::max();
    SsrCorrectionStore saturated(OrbitReferencePoint::AntennaPhaseCenter, sats);
    const auto before = saturated;
    pb.phase_bias[0].signals[0].discontinuity_counter = 5;
    // Satellite 2 is valid on its own. It makes the comparison below also show whether part of the
    // refused message was stored.
    pb.phase_bias.push_back({.satellite_id = 2, .signals = {{.signal_id = 0, .bias = 1}}});
    const auto r = saturated.ingest_ssr(pb, kWeek);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "invalid input: phase continuity generation overflow");
    EXPECT_EQ(saturated, before);
    // With the counter back at 4 there is no discontinuity to count, so the saturated generation
    // does not stand in the way.
    pb.phase_bias[0].signals[0].discontinuity_counter = 4;
    EXPECT_TRUE(saturated.ingest_ssr(pb, kWeek));
}

TEST(SsrStore, OtherMessagesAndOlderVtecChangeNothing) {
    SsrCorrectionStore store(OrbitReferencePoint::AntennaPhaseCenter);
    veldrian_core::rtcm::vtec::SsrVtecMessage v;
    v.epoch_time_s = 200;
    ASSERT_TRUE(store.ingest_vtec(v, kWeek));
    v.epoch_time_s = 150;
    v.quality_indicator = 7;
    // A model older than the stored one is no error. The call succeeds, and the epoch stays at 200
    // instead of going back to 150.
    ASSERT_TRUE(store.ingest_vtec(v, kWeek));
    EXPECT_EQ(store.vtec()->message.epoch_time_s, 200u);
    v.igs_ssr_version = 1;
    // The same message is refused once it carries this version, even though its epoch is older
    // than the stored one.
    EXPECT_FALSE(store.ingest_vtec(v, kWeek));
}

}  // namespace
