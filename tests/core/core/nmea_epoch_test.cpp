/*
 * Checks how NMEA sentences are gathered into epochs, from parsed sentences and from raw byte
 * chunks. The helpers build bodies, parse them and feed them to one accumulator, which hands back
 * an epoch once a later sentence closes it; finishing releases the epoch still open. The order of
 * the bodies is therefore part of a case. The byte tests use push_bytes, where the line counter
 * and an unfinished fragment carry over from call to call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nmea/epoch.hpp"
#include "nmea_text.hpp"

namespace nf = veldrian_core::nmea::fields;
namespace ns = veldrian_core::nmea::sentence;
namespace ne = veldrian_core::nmea::epoch;
using ne::EpochSnapshot;
using ne::NmeaAccumulator;
using veldrian_core::format::SkipReason;
using veldrian_core::format::WarningKind;

namespace {

std::string line(std::string_view body) { return veldrian_test::nmea_line(body, "\r\n"); }

// Passes on just the sentence of the parsed pair. The parser's own diagnostics are dropped, so
// what mismatches() counts later was added by the accumulator.
ns::NmeaSentence read(std::string_view body) {
    auto r = ns::parse_sentence(line(body));
    EXPECT_TRUE(r) << body;
    return r->first;
}

std::string gga(std::string_view time) { return fmt::format("GPGGA,{},4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", time); }
std::string rmc(std::string_view time, std::string_view date) {
    return fmt::format("GPRMC,{},A,4807.038,N,01131.000,E,022.4,084.4,{},,", time, date);
}

// Files the bodies in order; the closed epochs, then the final one.
std::vector<EpochSnapshot> group(const std::vector<std::string>& bodies, std::size_t cap = 256) {
    NmeaAccumulator acc = NmeaAccumulator().with_max_sentences_per_epoch(cap);
    std::vector<EpochSnapshot> out;
    for (const auto& b : bodies) {
        // push returns the epoch that this sentence closed, if any; the sentence itself then
        // belongs to the next epoch.
        if (auto closed = acc.push(read(b))) out.push_back(std::move(*closed));
    }
    // The last epoch has no successor to close it, so a list that forms a single epoch would give
    // an empty result without this loop.
    for (auto& s : acc.finish_with_output().snapshots) out.push_back(std::move(s));
    return out;
}

std::size_t mismatches(const EpochSnapshot& s) {
    std::size_t n = 0;
    for (const auto& w : s.diagnostics.warnings) n += w.kind == WarningKind::Mismatch ? 1 : 0;
    return n;
}

}  // namespace

// 123519 and 123519.00 are the same instant, although they carry zero and two fraction digits. The
// RMC thus joins the GGA's epoch and supplies its date.
TEST(NmeaEpochs, TimesWithDifferentPrecisionShareAnEpoch) {
    const auto epochs = group({gga("123519"), rmc("123519.00", "230394"), gga("123520")});
    ASSERT_EQ(epochs.size(), 2u);
    EXPECT_EQ(epochs[0].sentence_count, 2u);
    EXPECT_EQ(epochs[0].date, (nf::NmeaDate{1994, 3, 23}));
    EXPECT_EQ(epochs[1].date, (nf::NmeaDate{1994, 3, 23}));  // the known date carries on
    EXPECT_EQ(epochs[0].time, (nf::NmeaTime{12, 35, 19, 0, 0}));
}

// The GGA at 000000 has no date of its own, so the second epoch's date must be worked out from the
// first. The rows cover a year end and 28 February in a leap year and a common year.
TEST(NmeaEpochs, MidnightAdvancesTheKnownDate) {
    struct Row {
        const char* date;
        nf::NmeaDate next;
    };
    const Row rows[] = {
        {"311223", {2024, 1, 1}},
        {"280224", {2024, 2, 29}},
        {"280223", {2023, 3, 1}},
    };
    for (const auto& row : rows) {
        const auto epochs = group({rmc("235959", row.date), gga("235959"), gga("000000")});
        ASSERT_EQ(epochs.size(), 2u) << row.date;
        EXPECT_EQ(epochs[1].date, row.next) << row.date;
        // 23:59:59 to 00:00:00 is almost a day backwards on the clock; it counts as a new day and
        // not as a conflict.
        EXPECT_EQ(mismatches(epochs[1]), 0u);
    }
}

// A clock step back of at most 12 hours is taken as a conflict and warns; a longer one is taken as
// the next day. One nanosecond more than an exact 12 hour step is enough to remove the warning.
TEST(NmeaEpochs, BackwardStepsWarnUpToHalfADay) {
    struct Row {
        const char* first;
        const char* second;
        std::size_t warnings;
    };
    const Row rows[] = {
        {"120000", "115959", 1},
        {"120000", "000000", 1},                    // exactly 12 h back
        {"120000.000000001", "000000", 0},          // 12 h and a nanosecond: a midnight crossing
        {"115959", "120000", 0},
    };
    for (const auto& row : rows) {
        const auto epochs = group({gga(row.first), gga(row.second)});
        ASSERT_EQ(epochs.size(), 2u);
        // The warning belongs to the epoch that the earlier time opens, not to the one it closes.
        EXPECT_EQ(mismatches(epochs[0]), 0u);
        EXPECT_EQ(mismatches(epochs[1]), row.warnings) << row.first << " -> " << row.second;
    }
}

// A GSA has no time field. The epoch it opens has no time until the GGA arrives, which sets it and
// does not start a second epoch.
TEST(NmeaEpochs, UntimedSentencesOpenAnEpochThatTheNextTimeJoins) {
    const auto epochs = group({"GPGSA,A,3,01,02,,,,,,,,,,,1.5,0.9,1.2", gga("123519")});
    ASSERT_EQ(epochs.size(), 1u);
    EXPECT_EQ(epochs[0].time, (nf::NmeaTime{12, 35, 19, 0, 0}));
    EXPECT_EQ(epochs[0].sentence_count, 2u);
    EXPECT_EQ(epochs[0].pdop(), 1.5);
}

// VTG carries no time, so nothing but the cap can split this run. A requested cap of 3 is raised
// to 16: of 17 sentences, 16 fill the first epoch and one is left for the second.
TEST(NmeaEpochs, CapClosesAFullEpoch) {
    for (std::size_t cap : {std::size_t{256}, std::size_t{3}}) {
        const std::size_t effective = cap < 16 ? 16 : cap;
        std::vector<std::string> bodies(effective + 1, "GPVTG,,T,,M,0.1,N,0.2,K,A");
        const auto epochs = group(bodies, cap);
        ASSERT_EQ(epochs.size(), 2u) << cap;
        EXPECT_EQ(epochs[0].sentence_count, effective);
        // One warning for the cap, one per repeated VTG.
        EXPECT_EQ(mismatches(epochs[0]), effective);
        EXPECT_EQ(epochs[1].sentence_count, 1u);
    }
    EXPECT_EQ(NmeaAccumulator().with_max_sentences_per_epoch(3).max_sentences_per_epoch(), 16u);
    EXPECT_EQ(NmeaAccumulator().max_sentences_per_epoch(), 256u);
}

TEST(NmeaEpochs, GsaConflictsAndRepeats) {
    // Two GP entries without system id file under GPS: the second differs and repeats.
    const auto repeat = group({gga("123519"), "GPGSA,A,3,01,,,,,,,,,,,,1.5,0.9,1.2", "GPGSA,A,3,02,,,,,,,,,,,,2.5,0.9,1.2"});
    ASSERT_EQ(repeat.size(), 1u);
    // The first entry wins: the second is not stored, and pdop() stays 1.5 instead of 2.5.
    EXPECT_EQ(repeat[0].gsa.size(), 1u);
    EXPECT_EQ(mismatches(repeat[0]), 2u);
    EXPECT_EQ(repeat[0].pdop(), 1.5);
    // An identical repeat still warns once.
    const auto same = group({"GPGSA,A,3,01,,,,,,,,,,,,1.5,0.9,1.2", "GPGSA,A,3,01,,,,,,,,,,,,1.5,0.9,1.2"});
    EXPECT_EQ(mismatches(same[0]), 1u);
    // Different systems are kept; a dilution that differs from the first entry warns.
    const auto systems = group({"GNGSA,A,3,01,,,,,,,,,,,,1.5,,1.2,1", "GNGSA,A,3,66,,,,,,,,,,,,1.5,0.8,1.3,2",
                                "GNGSA,A,3,,,,,,,,,,,,,1.5,0.7,1.2,3"});
    EXPECT_EQ(systems[0].gsa.size(), 3u);
    EXPECT_EQ(mismatches(systems[0]), 1u);
    // A dilution comes from the first entry that states it: HDOP from the second, VDOP from the
    // first.
    EXPECT_EQ(systems[0].hdop(), 0.8);
    EXPECT_EQ(systems[0].vdop(), 1.2);
    // Unknown systems are never matched.
    const auto unknown = group({"GNGSA,A,3,01,,,,,,,,,,,,1.5,0.9,1.2", "GNGSA,A,3,02,,,,,,,,,,,,1.5,0.9,1.2"});
    EXPECT_EQ(unknown[0].gsa.size(), 2u);
    EXPECT_EQ(mismatches(unknown[0]), 0u);
}

TEST(NmeaEpochs, GsvSequencesRestartsAndCounts) {
    const std::string s1 = "GPGSV,3,1,09,01,10,100,30,02,10,100,30,03,10,100,30,04,10,100,30";
    const std::string s2 = "GPGSV,3,2,09,05,10,100,30,06,10,100,30,07,10,100,30,08,10,100,30";
    const std::string s3 = "GPGSV,3,3,09,09,10,100,30";
    // The three parts hold 4 + 4 + 1 = 9 satellites, as stated. Once that group is complete,
    // another 1/3 starts a new epoch, though no sentence here has a time.
    const auto complete = group({s1, s2, s3, s1});
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(complete[0].satellites_in_view(), 9u);
    EXPECT_TRUE(complete[0].gsv[0].complete);
    EXPECT_EQ(mismatches(complete[0]), 0u);
    // 1/3 then 3/3: one warning for the break, one for the count of the restarted group.
    const auto broken = group({s1, s3});
    // A broken sequence does not close the epoch; the group starts over from 3/3 and loses the
    // four satellites of 1/3.
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].gsv[0].satellites.size(), 1u);
    EXPECT_EQ(mismatches(broken[0]), 2u);
    EXPECT_EQ(broken[0].satellites_in_view(), 1u);
    // The same numbers under another signal id are one satellite each.
    const auto signals = group({"GPGSV,1,1,01,01,10,100,30,1", "GPGSV,1,1,01,01,10,100,30,6"});
    ASSERT_EQ(signals.size(), 1u);
    // Groups are kept apart by signal id, but the count goes over distinct satellites.
    EXPECT_EQ(signals[0].gsv.size(), 2u);
    EXPECT_EQ(signals[0].satellites_in_view(), 1u);
}

TEST(NmeaEpochs, PositionComesFromGgaThenRmcThenGll) {
    // Angles are in radians, here from 48 + 7.038 / 60 = 48.1173 degrees. The height is altitude
    // plus geoid separation, 545.4 + 46.9 = 592.3.
    const auto g = group({gga("123519")})[0].position();
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ((*g)[0], 48.1173 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ((*g)[2], 545.4 + 46.9);
    // A GGA without geoid separation gives nothing, even beside an RMC.
    EXPECT_FALSE(group({"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,", rmc("123519", "230394")})[0]
                     .position());
    const auto r = group({rmc("123519", "230394")})[0].position();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[2], 0.0);
    const auto l = group({"GPGLL,4807.038,S,01131.000,W,123519,A,A"})[0].position();
    ASSERT_TRUE(l);
    EXPECT_LT((*l)[0], 0.0);
    EXPECT_LT((*l)[1], 0.0);
    EXPECT_FALSE(group({"GPVTG,,T,,M,0.1,N,0.2,K,A"})[0].position());
}

TEST(NmeaEpochs, DateConflictsAndDuplicatesWarn) {
    // The second GGA repeats the first and the ZDA contradicts the RMC's date, one warning each.
    // The ZDA's date replaces the RMC's, and the repeated GGA still counts as a sentence.
    const auto epochs = group({rmc("123519", "230394"), gga("123519"), gga("123519"),
                               "GPZDA,123519,24,03,1994,00,00"});
    ASSERT_EQ(epochs.size(), 1u);
    EXPECT_EQ(mismatches(epochs[0]), 2u);
    EXPECT_EQ(epochs[0].date, (nf::NmeaDate{1994, 3, 24}));
    EXPECT_EQ(epochs[0].sentence_count, 4u);
}

TEST(NmeaAccumulatorBytes, ChunksLinesAndCap) {
    const std::string text = line(gga("123519")) + "\n" + line(gga("123520")) + line("GPTXT,01");
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        NmeaAccumulator acc;
        auto a = acc.push_bytes(text.substr(0, cut));
        auto b = acc.push_bytes(text.substr(cut));
        auto c = acc.finish_with_output();
        EXPECT_EQ(a.sentences.size() + b.sentences.size() + c.sentences.size(), 2u) << cut;
        EXPECT_EQ(a.snapshots.size() + b.snapshots.size() + c.snapshots.size(), 2u) << cut;
        const auto& skips = !a.diagnostics.skips.empty() ? a.diagnostics.skips : b.diagnostics.skips;
        ASSERT_EQ(skips.size(), 1u) << cut;
        // A CR LF split across chunks counts an extra (empty) line.
        const std::uint64_t expected_line = (cut > 0 && cut + 1 < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') ? 5 : 4;
        // A cut inside the final CR LF adds no line to the number: GPTXT was already complete at
        // its CR, which is why the condition above stops short of the end.
        EXPECT_EQ(skips[0].at.line, expected_line) << cut;
        EXPECT_EQ(acc.retained_len(), 0u);
    }

    NmeaAccumulator acc;
    // 1024 bytes without a line end are held back silently; one more passes the cap, and the whole
    // fragment is discarded with one skip.
    auto kept = acc.push_bytes(std::string(1024, 'x'));
    EXPECT_TRUE(kept.diagnostics.is_empty());
    EXPECT_EQ(acc.retained_len(), 1024u);
    auto over = acc.push_bytes("y");
    ASSERT_EQ(over.diagnostics.skips.size(), 1u);
    EXPECT_EQ(over.diagnostics.skips[0].reason, SkipReason::inconsistent_record("sentence over length cap"));
    EXPECT_EQ(over.diagnostics.skips[0].at.line, 1u);
    EXPECT_EQ(acc.retained_len(), 0u);
    // The line counter carries on after the discarded fragment.
    auto next = acc.push_bytes("\xff\n");
    ASSERT_EQ(next.diagnostics.skips.size(), 1u);
    EXPECT_EQ(next.diagnostics.skips[0].at.line, 2u);
    EXPECT_EQ(next.diagnostics.skips[0].reason, SkipReason::inconsistent_record("non-ASCII byte"));
}

TEST(NmeaAccumulatorBytes, FinishKeepsOnlyTheLastSnapshot) {
    const std::string first = line(gga("123519"));
    std::string last = line(gga("123520"));
    last.resize(last.size() - 2);  // unterminated

    NmeaAccumulator full;
    full.push_bytes(first + last);
    EXPECT_EQ(full.retained_len(), last.size());
    const auto out = full.finish_with_output();
    // Finishing parses the unterminated second sentence, which closes the 123519 epoch and opens
    // its own; both are returned.
    EXPECT_EQ(out.snapshots.size(), 2u);
    EXPECT_EQ(out.sentences.size(), 1u);

    NmeaAccumulator lossy;
    lossy.push_bytes(first + last);
    // finish() returns just the last epoch, so the caller does not get the one for 123519. A
    // second call finds nothing.
    const auto only = lossy.finish();
    ASSERT_TRUE(only);
    EXPECT_EQ(only->time, (nf::NmeaTime{12, 35, 20, 0, 0}));
    EXPECT_FALSE(lossy.finish());
    NmeaAccumulator fresh;
    EXPECT_FALSE(fresh.finish());
    const auto empty = fresh.finish_with_output();
    EXPECT_TRUE(empty.snapshots.empty() && empty.sentences.empty() && empty.diagnostics.is_empty());
}

TEST(NmeaAccumulatorBytes, GroupEpochsOfAParsedLog) {
    const std::string text = line(gga("123519")) + line(rmc("123519", "230394")) + line(gga("123520"));
    const auto log = ns::parse_nmea(text).value();
    const auto epochs = veldrian_core::nmea::group_epochs(log);
    ASSERT_EQ(epochs.size(), 2u);
    EXPECT_EQ(epochs[0].sentence_count, 2u);
    EXPECT_TRUE(epochs[0].rmc.has_value());
}
