/*
 * Wraps a satellite source in SourceTranscript, which passes answers through unchanged and folds
 * the questions and answers into one running 64-bit value. Fold recomputes that value
 * independently, so the tests spell out the record layout word by word: a tag, the satellite, the
 * time, then flags and the bits of the answer. The fold depends on order, so a record that is
 * missing, extra or misplaced changes the final value. The last tests cover the failure codes, the
 * product identity check and the fingerprint of an ionosphere grid.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "ionex/grid.hpp"
#include "scenario/kepler_source.hpp"
#include "scenario/transcript.hpp"

namespace sc = veldrian_core::scenario;
namespace obs = veldrian_core::observables;
using veldrian_core::astro::time::exact::ExactEpoch;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

constexpr GnssSatelliteId kG07{GnssSystem::Gps, 7};
constexpr GnssSatelliteId kG08{GnssSystem::Gps, 8};

// An independent running value, folded word by word as the records read.
struct Fold {
    // The FNV 64-bit starting value. A transcript that has recorded nothing shows this same number
    // in its label.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // XOR first and multiply second, as in FNV-1a, but on a whole 64-bit word at a time and not on
    // bytes. The product wraps modulo 2^64, and the returned reference lets a record be chained in
    // order.
    Fold& w(std::uint64_t word) {
        h = (h ^ word) * 0x100000001b3ULL;
        return *this;
    }
    // Folding the bit pattern gives NaN a place in the record too and keeps 0.0 apart from -0.0.
    Fold& f(double x) { return w(std::bit_cast<std::uint64_t>(x)); }
    Fold& q(const ExactEpochQuery& query) {
        for (const auto word : query.exact_hash_words()) w(word);
        return *this;
    }
};

// Holds G08 alone, so a question about G07 is the way to get an absent answer in these tests.
sc::SyntheticKeplerSource g08_source() {
    sc::SyntheticKeplerOrbit o;
    o.satellite_id = kG08;
    o.semi_major_axis_m = 26560000.0;
    o.inclination_rad = 0.9;
    o.epoch_j2000_s = 0.0;
    o.clock_bias_s = 1e-4;
    return *sc::SyntheticKeplerSource::make({o});
}

// A source that refuses velocities with a core error and answers no state.
struct Refusing final : veldrian_core::spp::source::EphemerisSource, obs::ObservableEphemerisSource {
    std::optional<veldrian_core::spp::source::PositionClock> position_clock_at_j2000_s(GnssSatelliteId,
                                                                                      double) const override {
        return std::nullopt;
    }
    obs::ObservableStateResult observable_state_at_j2000_s(GnssSatelliteId, double) const override {
        return std::unexpected(obs::ObservablesError{obs::observables_error::NoEphemeris{}});
    }
    bool clock_includes_relativity() const override { return true; }
    veldrian_core::sp3::interp::ClockRelativity clock_relativity_s(GnssSatelliteId, double) const override {
        return veldrian_core::sp3::interp::ClockRelativity::term(2.5e-9);
    }
    obs::VelocityResult velocity_at_j2000_s(GnssSatelliteId, double) const override {
        // A core error wrapped as Media. The failure test below expects its code in the velocity
        // record.
        return std::unexpected(obs::ObservablesError{obs::observables_error::Media{veldrian_core::error::Error{veldrian_core::error::EpochOutOfRange{}}}});
    }
};

}  // namespace

TEST(ScenarioTranscript, EmptyAndSingleAbsentAnswer) {
    const auto source = g08_source();
    sc::SourceTranscript transcript(source);
    EXPECT_EQ(transcript.label(), "veldrian-fnv64:cbf29ce484222325");
    // An absent answer is recorded too. The literal label after it pins the layout without the
    // help of Fold.
    EXPECT_FALSE(transcript.position_clock_at_j2000_s(kG07, 0.0));
    EXPECT_EQ(transcript.label(), "veldrian-fnv64:b2f853b880fd5081");
}

TEST(ScenarioTranscript, AnswersPassUnchangedAndAreFolded) {
    const auto source = g08_source();
    sc::SourceTranscript transcript(source);
    Fold expected;
    const auto direct = source.position_clock_at_j2000_s(kG08, 30.0);
    const auto through = transcript.position_clock_at_j2000_s(kG08, 30.0);
    ASSERT_TRUE(through);
    EXPECT_EQ(*through, *direct);
    // The word after the time tells whether there is an answer. Position and clock follow only
    // when it is 1.
    expected.w(0x455048454d455249ULL).w(0x4708).f(30.0).w(1);
    for (const double v : direct->position_ecef_m) expected.f(v);
    expected.f(direct->clock_s);

    const auto state = transcript.observable_state_at_j2000_s(kG08, 60.0);
    ASSERT_TRUE(state);
    expected.w(0x4f42534552564552ULL).w(0x4708).f(60.0).w(1);
    for (const double v : state->position_ecef_m) expected.f(v);
    // The clock of an observable state is optional, so it has a presence word of its own before
    // its bits.
    expected.w(1).f(*state->clock_s);

    // No velocity from this source: nothing recorded.
    EXPECT_TRUE(transcript.velocity_at_j2000_s(kG08, 60.0).value() == std::nullopt);
    EXPECT_EQ(transcript.velocity_selected_at_j2000_s(kG08, 60.0, 0.0).value(), std::nullopt);

    EXPECT_EQ(transcript.ephemeris_variance_m2(kG08, 5.0), 0.0);
    // A plain time is stored as its bits and a 0, for no exact query. The selection time follows
    // in the same style, as a 0 and its bits, and this call uses 5.0 for both. Then come a 1 and
    // the variance, and a closing 0.
    expected.w(0x4550485641524941ULL).w(0x4708).f(5.0).w(0).w(0).f(5.0).w(1).f(0.0).w(0);

    EXPECT_EQ(transcript.clock_relativity_s(kG08, 5.0).kind,
              veldrian_core::sp3::interp::ClockRelativity::Kind::NotApplicable);
    // A relativity term that does not apply folds as a single 0. One that exists folds as 1 and
    // its value, as the failure test shows.
    expected.w(0x52454c4154495654ULL).w(0x4708).f(5.0).w(0);

    const auto clock = transcript.try_transmit_epoch_clock_s(kG08, 7.0, 8.0);
    ASSERT_TRUE(clock && *clock);
    expected.w(0x5458434c4f434b53ULL).w(0x4708).f(7.0).w(0).w(0).f(8.0).w(1).f((*clock)->clock_s).w(0);
    // Compared once after all the calls, which also checks that the records follow one another in
    // call order.
    EXPECT_EQ(transcript.value(), expected.h);
}

TEST(ScenarioTranscript, BatchesFoldOneStatePerElement) {
    const auto source = g08_source();
    sc::SourceTranscript transcript(source);
    const std::vector<GnssSatelliteId> satellites = {kG08, kG07};
    const std::vector<double> one = {1.0};
    EXPECT_FALSE(transcript.observable_states_at_j2000_s(satellites, one));
    // Two satellites against one epoch are refused before any lookup is recorded, so the value is
    // still the starting one.
    EXPECT_EQ(transcript.value(), 0xcbf29ce484222325ULL);
    const auto batch = transcript.observable_states_at_shared_j2000_s(satellites, 2.0);
    EXPECT_TRUE(batch.ok(0));
    EXPECT_FALSE(batch.ok(1));
    sc::SourceTranscript single(source);
    static_cast<void>(single.observable_state_at_j2000_s(kG08, 2.0));
    static_cast<void>(single.observable_state_at_j2000_s(kG07, 2.0));
    // The shared-epoch batch has to leave the same trace as separate calls in the same order,
    // including the satellite that has no state.
    EXPECT_EQ(transcript.value(), single.value());
}

TEST(ScenarioTranscript, ExactEpochFormsRecordQueriesOrPlainSeconds) {
    const auto source = g08_source();
    const auto epoch = *ExactEpoch::from_parts(100, 250'000'000'000'000'000ULL);
    const ExactEpochQuery first = epoch.query();
    {
        sc::SourceTranscript transcript(source);
        const auto out = transcript.try_transmit_epoch_clock_at_exact_epoch(kG08, epoch, 99.5);
        ASSERT_TRUE(out && *out);
        Fold expected;
        expected.w(0x5458434c4f434b53ULL).w(0x4708).f(first.j2000_seconds()).w(1).q(first).w(1);
        // The selection time 99.5 was given in plain seconds but converts to an exact epoch, so it
        // is recorded as a 1 and the words of its query.
        expected.q(*ExactEpoch::from_binary_j2000_seconds(99.5)).w(1).f((*out)->clock_s).w(0);
        EXPECT_EQ(transcript.value(), expected.h);
    }
    {
        sc::SourceTranscript transcript(source);
        // NaN has no exact epoch, so the selection falls back to a 0 and the raw bits of the
        // number.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const auto out = transcript.try_position_clock_group_delay_selected_at_exact_epoch(kG07, epoch, nan);
        // The call itself succeeds and the answer inside is empty, because this source does not
        // hold G07. The record ends with a 0 for that.
        ASSERT_TRUE(out);
        EXPECT_FALSE(*out);
        Fold expected;
        expected.w(0x53454c5354415445ULL).w(0x4707).f(first.j2000_seconds()).w(1).q(first).w(0).f(nan).w(0);
        EXPECT_EQ(transcript.value(), expected.h);
    }
}

TEST(ScenarioTranscript, FailuresAndRelativityTerms) {
    const Refusing source;
    sc::SourceTranscript transcript(source);
    EXPECT_FALSE(transcript.velocity_at_j2000_s(kG07, 1.0));
    EXPECT_EQ(transcript.clock_relativity_s(kG07, 1.0).value(), 2.5e-9);
    const auto selected = transcript.try_observable_state_group_delay_selected_at_j2000_s(kG07, 1.0, 2.0);
    EXPECT_FALSE(selected);
    Fold expected;
    // A failed velocity is recorded, unlike an empty one. It ends in 4, one more than the 3 that
    // velocity_failure_code gives for a Media error.
    expected.w(0x56454c4f43495459ULL).w(0x4707).f(1.0).w(0).w(4);
    expected.w(0x52454c4154495654ULL).w(0x4707).f(1.0).w(1).f(2.5e-9);
    // The refused state ends in a plain 0, just as an absent one does, so the kind of error leaves
    // no trace in this record.
    expected.w(0x53454c5354415445ULL).w(0x4707).f(1.0).w(0).w(0).f(2.0).w(0);
    EXPECT_EQ(transcript.value(), expected.h);
}

TEST(ScenarioTranscript, VelocityFailureCodesAreFixed) {
    const veldrian_core::error::Error core{veldrian_core::error::EpochOutOfRange{}};
    // Failure codes reach the transcript, so renumbering them would change the value of any
    // recording that holds a failed velocity.
    const std::pair<obs::ObservablesError, std::uint64_t> table[] = {
        {obs::ObservablesError{obs::observables_error::InvalidInput{}}, 0},
        {obs::ObservablesError{obs::observables_error::NoEphemeris{}}, 1},
        {obs::ObservablesError{obs::observables_error::Ephemeris{core}}, 2},
        {obs::ObservablesError{obs::observables_error::Media{core}}, 3},
    };
    for (const auto& [error, code] : table) EXPECT_EQ(sc::velocity_failure_code(error), code);
}

TEST(ScenarioTranscript, IdentityCheck) {
    const sc::ScenarioExternalProduct declared{sc::ScenarioExternalProductKind::Sp3, "ABC", "d1"};
    EXPECT_TRUE(sc::validate_identity("constellation.source", declared, declared));
    auto other = declared;
    // Kind and name still match, so the digest alone has to be enough for a refusal.
    other.content_digest = "d2";
    const auto refused = sc::validate_identity("constellation.source", declared, other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "external source identity mismatch for constellation.source: expected Sp3:ABC:d1, got Sp3:ABC:d2");
}

TEST(ScenarioTranscript, IonexContentFingerprintFoldsTheLengthFirst) {
    // Binary mode keeps the bytes as stored, without translating line ends.
    std::ifstream in(veldrian_test::fixtures_dir() / "ionex" / "igrg2680.20i", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const auto grid = veldrian_core::ionex::grid::Ionex::parse_str(bytes);
    ASSERT_TRUE(grid);
    // The fingerprint covers the text written back from the parsed grid, not the bytes of the
    // file, so the expected value starts from that text.
    const auto text = grid->to_ionex_string();
    ASSERT_TRUE(text);
    Fold expected;
    expected.w(text->size());
    // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into
    // large words.
    for (const char c : *text) expected.w(static_cast<unsigned char>(c));
    EXPECT_EQ(sc::ionex_content_fingerprint(*grid).value(), sc::fingerprint_label(expected.h));
    Fold plain;
    for (const char c : *text) plain.w(static_cast<unsigned char>(c));
    // The same characters without the length must give another value, which proves that the length
    // is part of the fold.
    EXPECT_NE(sc::ionex_content_fingerprint(*grid).value(), sc::fingerprint_label(plain.h));
}
