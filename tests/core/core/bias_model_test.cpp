/*
 * Checks the bias model layer by layer: epoch and decimal parsing, key normalisation, line
 * splitting and printed texts, then the indexing and overlap search of BiasSet::make, and last the
 * fixed-column parse of a solution row. The set tests build records with the osb helper, while the
 * row tests edit a default Row, render it with line() and pass that text to parse_solution_line. A
 * slow pair-by-pair scan over the index of a finished set is the reference for the overlap
 * notices. Tests share no state; the random one seeds its own generator.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

#include "bias/model.hpp"
#include "bias/sinex_reader.hpp"
#include "bias_sinex_text.hpp"

namespace {

using namespace veldrian_core::bias;
using veldrian_core::format::SkipReason;
using veldrian_core::format::SkipReasonKind;
using veldrian_test::Row;

TEST(BiasEpoch, ParsesOpenValidAndRefusedTexts) {
    // Success with an empty optional means an open bound, which is not an error; blank text reads
    // the same way.
    EXPECT_EQ(BiasEpoch::parse_sinex("0000:000:00000").value(), std::nullopt);
    EXPECT_EQ(BiasEpoch::parse_sinex("   ").value(), std::nullopt);
    // Outer blanks are trimmed. Day 366 passes because 2020 is a leap year, and second 86400
    // passes as the end of the day, so the seconds range includes its upper limit.
    EXPECT_EQ(BiasEpoch::parse_sinex(" 2020:366:86400 ").value(), (BiasEpoch{2020, 366, 86400}));
    EXPECT_EQ(BiasEpoch::parse_sinex("2021:366:00000").error(), BiasError::invalid_epoch());
    EXPECT_EQ(BiasEpoch::parse_sinex("2020:000:00000").error(), BiasError::invalid_epoch());
    EXPECT_EQ(BiasEpoch::parse_sinex("2020:001:86401").error(), BiasError::invalid_epoch());
    EXPECT_EQ(BiasEpoch::parse_sinex("2020:001").error(), BiasError::invalid_input("bias epoch second", "missing"));
    EXPECT_EQ(BiasEpoch::parse_sinex("2020").error(), BiasError::invalid_input("bias epoch day", "missing"));
    EXPECT_EQ(BiasEpoch::parse_sinex("2020:001:00000:1").error(), BiasError::invalid_epoch());
    // Trimming applies to the whole text and not to its fields, so a blank inside the day spoils
    // the integer.
    EXPECT_EQ(BiasEpoch::parse_sinex("2020: 01:00000").error(), BiasError::invalid_input("bias epoch day", "invalid integer"));
    EXPECT_EQ(BiasEpoch::parse_sinex("20x0:001:00000").error(), BiasError::invalid_input("bias epoch year", "invalid integer"));
    // The number exceeds 32 bits (largest value 4294967295), so it fails as an integer before the
    // range is looked at; 86401 fits and fails the range instead.
    EXPECT_EQ(BiasEpoch::parse_sinex("2020:001:99999999999").error(),
              BiasError::invalid_input("bias epoch second", "invalid integer"));
    EXPECT_EQ(BiasError::invalid_epoch().message(), "invalid bias epoch");
}

TEST(BiasEpoch, DayAfterAndOrdering) {
    EXPECT_EQ(BiasEpoch::next_midnight(2020, 366).value(), (BiasEpoch{2021, 1, 0}));
    EXPECT_EQ(BiasEpoch::next_midnight(2021, 365).value(), (BiasEpoch{2022, 1, 0}));
    EXPECT_EQ(BiasEpoch::next_midnight(2020, 59).value(), (BiasEpoch{2020, 60, 0}));
    EXPECT_EQ(BiasEpoch::next_midnight(-1, 365).value(), (BiasEpoch{0, 1, 0}));  // year -1 is common
    EXPECT_EQ(BiasEpoch::next_midnight(0, 365).value(), (BiasEpoch{0, 366, 0}));  // year 0 is leap
    // Second 86400 of day 1 and second 0 of day 2 spell one instant, so times are compared through
    // absolute_seconds.
    EXPECT_EQ((BiasEpoch{2020, 1, 86400}).absolute_seconds(), (BiasEpoch{2020, 2, 0}).absolute_seconds());
    EXPECT_EQ(julian_day_number_of_day(2000, 1), 2451545);
    EXPECT_EQ((BiasEpoch{2016, 296, 5}).text(), "2016:296:00005");
}

TEST(BiasEpoch, InstantIsSplitJulianDate) {
    using veldrian_core::astro::time::model::JulianDateSplit;
    auto at_end = bias_epoch_instant(BiasEpoch{2000, 1, 86400}, TimeScale::Gpst).value();
    auto next = bias_epoch_instant(BiasEpoch{2000, 2, 0}, TimeScale::Gpst).value();
    EXPECT_EQ(at_end, next);
    const auto noon = bias_epoch_instant(BiasEpoch{2000, 1, 43200}, TimeScale::Utc).value();
    // The first part is the midnight that starts 2000-01-01; the second is the fraction of the
    // day, 43200 / 86400 = 0.5.
    EXPECT_EQ(std::get<JulianDateSplit>(noon.repr), (JulianDateSplit{2451544.5, 0.5}));
    EXPECT_EQ(noon.scale, TimeScale::Utc);
}

TEST(ExactDecimal, ReadsAsWrittenOrNothing) {
    // The fields are digits, power of ten and sign. The digits 0001 give 1, three decimals give -3
    // and D+02 adds 2, so the power is -1.
    EXPECT_EQ(ExactDecimal::parse("-0.001D+02"), (ExactDecimal{1, -1, true}));
    EXPECT_EQ(ExactDecimal::parse("1.50"), (ExactDecimal{150, -2, false}));
    EXPECT_EQ(ExactDecimal::parse("+.5"), (ExactDecimal{5, -1, false}));
    EXPECT_EQ(ExactDecimal::parse("-0"), (ExactDecimal{0, 0, true}));
    EXPECT_EQ(ExactDecimal::parse(" 12e3 "), (ExactDecimal{12, 3, false}));
    for (const char* bad : {".", "e5", "1e", "1e+", "1.2.3", "1,5", "", "1 2", "--1"}) {
        EXPECT_EQ(ExactDecimal::parse(bad), std::nullopt) << bad;
    }
    // 39 nines overflow 128 bits and have no exact form; 38 fit.
    EXPECT_EQ(ExactDecimal::parse(std::string(39, '9')), std::nullopt);
    EXPECT_TRUE(ExactDecimal::parse(std::string(38, '9')).has_value());
}

TEST(BiasModel, UnitAndKeyNormalisation) {
    EXPECT_EQ(parse_bias_unit("ns"), BiasUnit::Ns);
    EXPECT_EQ(parse_bias_unit("cyc"), BiasUnit::Cyc);
    EXPECT_EQ(parse_bias_unit("NS"), std::nullopt);
    const auto g07 = veldrian_core::id::GnssSatelliteId::parse("G07").value();
    // The station is trimmed and put in upper case when the key is made, so records that spell it
    // differently share one index entry.
    const BiasTargetKey a = BiasTargetKey::from(BiasTarget{BiasTarget::SatelliteStation{g07, " algo"}});
    const BiasTargetKey b = BiasTargetKey::from(BiasTarget{BiasTarget::SatelliteStation{g07, "ALGO"}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.station, "ALGO");
    const BiasTargetKey system = BiasTargetKey::from(BiasTarget{BiasTarget::System{GnssSystem::Gps}});
    EXPECT_LT(system, a);  // an absent satellite sorts first
}

TEST(BiasModel, SplitSourceLinesKeepsEndingsAndBytes) {
    const std::string input = "a\r\nb\n\xff\xfe z";
    const auto lines = split_source_lines(veldrian_test::as_bytes(input));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].ending, LineEnding::CrLf);
    EXPECT_EQ(lines[1].ending, LineEnding::Lf);
    EXPECT_EQ(lines[2].ending, LineEnding::None);
    // raw holds the exact bytes, while text has one U+FFFD (bytes EF BF BD) for each of the two
    // bad bytes. A byte-exact rewrite cannot be made from text.
    EXPECT_EQ(lines[2].raw, std::optional<std::string>("\xff\xfe z"));
    EXPECT_EQ(lines[2].text, "\xEF\xBF\xBD\xEF\xBF\xBD z");
    EXPECT_EQ(lines[2].number, 3u);
    EXPECT_TRUE(split_source_lines({}).empty());
    EXPECT_EQ(split_source_lines(veldrian_test::as_bytes("x\n")).size(), 1u);
}

TEST(BiasModel, ByteFieldClampsAndTrims) {
    // The range is zero-based and half-open. The end 100 is cut to the length 8, which leaves two
    // blanks and def, and the blanks are trimmed.
    EXPECT_EQ(byte_field("abc  def", 3, 100), std::optional<std::string>("def"));
    EXPECT_EQ(byte_field("abc", 10, 20), std::nullopt);
    EXPECT_EQ(byte_field("abc", 2, 1), std::nullopt);
    EXPECT_EQ(byte_field("a\xff", 0, 2), std::optional<std::string>("a\xEF\xBF\xBD"));
}

TEST(BiasModel, TextForms) {
    EXPECT_EQ((BiasDeparture{BiasDeparture::UnclosedBlock{"BIAS/SOLUTION", 12}}).text(),
              "UnclosedBlock { name: \"BIAS/SOLUTION\", line: 12 }");
    EXPECT_EQ((BiasDeparture{BiasDeparture::MissingFooter{40}}).text(), "MissingFooter { line: 40 }");
    EXPECT_EQ((BiasNotice{BiasNotice::Overlap{3, 7}}).text(), "Overlap { first: 3, second: 7 }");
    EXPECT_EQ((BiasNotice{BiasNotice::Departure{{BiasDeparture::HeaderModeMismatch{"A", BiasMode::Relative, 6}}}}).text(),
              "Departure(HeaderModeMismatch { header: \"A\", description: Relative, line: 6 })");
    EXPECT_EQ((BiasDeparture{BiasDeparture::OtherVersion{"1\t\"x", 1}}).text(),
              "OtherVersion { version: \"1\\t\\\"x\", line: 1 }");
    EXPECT_EQ((BiasError{BiasError::UnsupportedVersion{"1.01", 1}}).message(), "unsupported Bias-SINEX version 1.01 at line 1");
    EXPECT_EQ((BiasError{BiasError::UnsupportedVersion{"1.01", std::nullopt}}).message(),
              "unsupported Bias-SINEX version 1.01");
    EXPECT_EQ((BiasError{BiasError::UnsupportedTimeSystem{TimeScale::Tt}}).message(),
              "time scale Some(Tt) cannot be written in this format or under this metadata");
    EXPECT_EQ((BiasError{BiasError::UnsupportedTimeSystem{std::nullopt}}).message(),
              "time scale None cannot be written in this format or under this metadata");
    EXPECT_EQ((BiasError{BiasError::InvalidUtf8Line{4}}).message(), "line 4 is not UTF-8; write the product as bytes");
    EXPECT_EQ((BiasError{BiasError::Departure{{BiasDeparture::MissingFooter{40}}}}).message(),
              "Bias-SINEX departure: MissingFooter { line: 40 }");
}

// Builds a satellite record whose bounds are open where nullopt is passed. kind stays at its
// default, which the index key "OSB C1C" in the test below relies on. The PRN must parse, since
// value() is taken unchecked.
BiasRecord osb(const char* prn, const char* obs, std::optional<BiasEpoch> from, std::optional<BiasEpoch> until) {
    BiasRecord r;
    r.target = BiasTarget{BiasTarget::Satellite{veldrian_core::id::GnssSatelliteId::parse(prn).value()}};
    r.obs1 = obs;
    r.valid_from = from;
    r.valid_until = until;
    return r;
}

TEST(BiasSetMake, IndexesAndFindsOverlaps) {
    const BiasEpoch d1{2020, 1, 0}, noon{2020, 1, 43200}, d2{2020, 2, 0};
    std::vector<BiasRecord> records = {
        osb("G01", "C1C", noon, d2),          // 0
        osb("G01", "C1C", d1, noon),          // 1: ends where 0 starts
        osb("G02", "C1C", std::nullopt, std::nullopt),  // 2
        osb("G02", "C1C", d2, std::nullopt),  // 3: overlaps 2 (open)
        osb("G01", "C1W", d1, d2),            // 4: other key
    };
    const BiasSet set = BiasSet::make(records, BiasMode::Absolute, TimeScale::Gpst, {}, {}, {});
    EXPECT_EQ(set.index.size(), 3u);
    const BiasTargetKey g01 = BiasTargetKey::from(records[0].target);
    // A key's list is ordered by start time, not by record number, hence 1 before 0. Their shared
    // bound at noon is no overlap, because an interval excludes its end.
    EXPECT_EQ(set.index.at({g01, "OSB C1C"}), (std::vector<std::size_t>{1, 0}));
    ASSERT_EQ(set.notices.size(), 1u);
    EXPECT_EQ(set.notices[0], (BiasNotice{BiasNotice::Overlap{2, 3}}));
    ASSERT_EQ(set.diagnostics.warnings.size(), 1u);
    EXPECT_EQ(set.diagnostics.warnings[0].at.record_index, 3u);
    EXPECT_EQ(set.source_format, std::nullopt);
    EXPECT_EQ(set.skipped_records, 0u);
}

// The pair-by-pair scan: every overlapping pair of each key's sorted list,
// (p, q) in order, with the count of all of them.
std::pair<std::vector<BiasNotice>, std::uint64_t> overlaps_pair_by_pair(const BiasSet& set) {
    const auto& recs = set.records;
    // Both lambdas dereference an optional bound unchecked, so the conditions below must test the
    // bound first.
    const auto start = [&](std::size_t i) { return recs[i].valid_from->absolute_seconds(); };
    const auto end = [&](std::size_t i) { return recs[i].valid_until->absolute_seconds(); };
    std::vector<BiasNotice> listed;
    std::uint64_t count = 0;
    for (const auto& [key, list] : set.index) {
        for (std::size_t p = 0; p < list.size(); ++p) {
            for (std::size_t q = p + 1; q < list.size(); ++q) {
                const std::size_t a = list[p], b = list[q];
                // With >=, intervals that touch are disjoint: an end at second 43200 and a start
                // at 43200 do not overlap. An open bound makes the condition false.
                const bool b_after_a_ends = recs[a].valid_until && recs[b].valid_from && start(b) >= end(a);
                // The reverse order needs its own test although the list is sorted by start. A
                // record from day 2 to day 1 ends before it starts, so a day 1 to day 3 record
                // sorted ahead of it begins at its end.
                const bool a_after_b_ends = recs[b].valid_until && recs[a].valid_from && start(a) >= end(b);
                if (b_after_a_ends || a_after_b_ends) continue;
                if (++count <= kMaxOverlapNotices) listed.push_back(BiasNotice{BiasNotice::Overlap{a, b}});
            }
        }
    }
    return {listed, count};
}

std::uint64_t overlaps_not_listed(const BiasSet& set) {
    // back() on an empty vector is undefined, so that case returns first. The summary notice, when
    // present, comes last and holds the number of pairs left out, not the total.
    if (set.notices.empty()) return 0;
    const auto* rest = std::get_if<BiasNotice::OverlapsNotListed>(&set.notices.back().value);
    return rest ? rest->count : 0;
}

TEST(BiasSetMake, OverlapsMatchThePairByPairScan) {
    std::mt19937_64 rng(65);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<BiasRecord> records;
        for (int i = 0; i < n; ++i) {
            // Few distinct days and seconds, so ties, open bounds and ends
            // before starts all occur.
            const auto epoch = [&]() -> std::optional<BiasEpoch> {
                // One bound in five is open; the others fall on one of 4 x 2 = 8 instants. Start
                // and end are drawn separately, so either may come first.
                if (rng() % 5 == 0) return std::nullopt;
                return BiasEpoch{2020, static_cast<std::uint16_t>(1 + rng() % 4),
                                 static_cast<std::uint32_t>(43200 * (rng() % 2))};
            };
            const auto from = epoch();
            records.push_back(osb(rng() % 3 ? "G01" : "G02", rng() % 4 ? "C1C" : "C1W", from, epoch()));
        }
        const BiasSet set = BiasSet::make(records, BiasMode::Absolute, TimeScale::Gpst, {}, {}, {});
        const auto [listed, count] = overlaps_pair_by_pair(set);
        std::vector<BiasNotice> notices = set.notices;
        // Past the limit the set ends with a summary notice that the reference list does not hold,
        // so it is removed before comparing.
        if (count > kMaxOverlapNotices) notices.pop_back();
        ASSERT_EQ(notices, listed) << "trial " << trial;
        ASSERT_EQ(set.diagnostics.warnings.size(), listed.size());
    }
}

TEST(BiasSetMake, OverlapsOfManyRecordsListTheFirstAndCountTheRest) {
    // This gives 4,999,950,000 pairs, more than 32 bits can hold. The pair-by-pair scan would
    // visit them one by one, so the expected totals are formulas.
    constexpr std::uint64_t n = 100'000;
    const BiasEpoch day1{2020, 1, 0}, day2{2020, 2, 0}, day3{2020, 3, 0};
    // All open-ended: every pair overlaps, n(n-1)/2 of them.
    std::vector<BiasRecord> open(n, osb("G01", "C1C", std::nullopt, std::nullopt));
    const BiasSet all = BiasSet::make(open, BiasMode::Absolute, TimeScale::Gpst, {}, {}, {});
    ASSERT_EQ(all.notices.size(), kMaxOverlapNotices + 1);
    EXPECT_EQ(all.notices[0], (BiasNotice{BiasNotice::Overlap{0, 1}}));
    // Equal starts keep record order, so the pairs run (0, 1), (0, 2) and so on, and the last
    // listed one still has record 0 first.
    EXPECT_EQ(all.notices[kMaxOverlapNotices - 1], (BiasNotice{BiasNotice::Overlap{0, kMaxOverlapNotices}}));
    EXPECT_EQ(overlaps_not_listed(all), n * (n - 1) / 2 - kMaxOverlapNotices);
    // Half span days 1-3; the other half start on day 2 but end on day 1, so
    // every one of them is a candidate for each of the first half and none
    // overlaps: only the first half's n/2 (n/2-1)/2 pairs count.
    std::vector<BiasRecord> mixed;
    for (std::uint64_t i = 0; i < n; ++i) {
        mixed.push_back(i % 2 ? osb("G01", "C1C", day2, day1) : osb("G01", "C1C", day1, day3));
    }
    const BiasSet some = BiasSet::make(mixed, BiasMode::Absolute, TimeScale::Gpst, {}, {}, {});
    EXPECT_EQ(some.notices[0], (BiasNotice{BiasNotice::Overlap{0, 2}}));
    // 50,000 x 49,999 / 2 = 1,249,975,000 pairs; the division is exact, since one of two
    // neighbouring numbers is even.
    EXPECT_EQ(overlaps_not_listed(some), n / 2 * (n / 2 - 1) / 2 - kMaxOverlapNotices);
}

// ---------------------------------------------------------------- solution rows

SkipReason skip_of(const std::string& line) {
    auto r = parse_solution_line(line);
    EXPECT_FALSE(r.has_value()) << line;
    // If the row parsed after all, the failure is already recorded and truncated() merely fills
    // the return value.
    return r ? SkipReason::truncated() : r.error();
}

TEST(SolutionLine, ReadsColumnsAndScales) {
    Row row;
    row.value = "0.123D-01";
    row.slope = "1.5";
    const BiasRecord r = parse_solution_line(row.line()).value();
    EXPECT_EQ(r.kind, BiasKind::Osb);
    EXPECT_EQ(r.svn, "G063");
    EXPECT_EQ(r.obs1, "C1C");
    EXPECT_EQ(r.obs2, std::nullopt);
    EXPECT_DOUBLE_EQ(r.value, 0.0123 * 1e-9);
    // Exact equality needs the text rounded to a double first and then multiplied once by 1e-9.
    // Scaling the decimal before rounding could differ in the last bit.
    EXPECT_EQ(r.value, 0.0123 * 1e-9);
    EXPECT_EQ(r.sigma, 0.0062 * 1e-9);
    EXPECT_EQ(r.slope, 1.5 * 1e-9);
    EXPECT_EQ(r.slope_sigma, std::nullopt);
    EXPECT_EQ(r.start_text, "2016:296:00000");
    EXPECT_EQ(r.valid_from, (BiasEpoch{2016, 296, 0}));
    EXPECT_EQ(r.family, BiasFamily::Code);
    EXPECT_EQ(r.line, std::nullopt);

    Row bare;
    // Without a sigma the row ends with the value column at 91 characters, which is accepted; one
    // character less is truncated.
    bare.sigma.clear();
    const std::string line = bare.line();
    EXPECT_EQ(line.size(), 91u);
    EXPECT_EQ(parse_solution_line(line).value().sigma, std::nullopt);
    EXPECT_EQ(skip_of(line.substr(0, 90)), SkipReason::truncated());
}

TEST(SolutionLine, TargetsUnitsAndFamilies) {
    Row phase;
    phase.obs1 = "L1C";
    phase.unit = "cyc";
    phase.value = "0.25";
    EXPECT_EQ(parse_solution_line(phase.line()).value().value, 0.25);

    Row mixed;
    mixed.kind = "DSB";
    mixed.obs2 = "L1C";
    mixed.unit = "cyc";
    // A code and a phase observable make the family Mixed. Cycles pass here, although a pure code
    // bias in cycles is refused.
    EXPECT_EQ(parse_solution_line(mixed.line()).value().family, BiasFamily::Mixed);

    Row station;
    station.prn = "G";
    station.station = "ABCD";
    EXPECT_EQ(parse_solution_line(station.line()).value().target,
              (BiasTarget{BiasTarget::SystemStation{GnssSystem::Gps, "ABCD"}}));

    Row end_of_day;
    // An end at second 86399 is taken as the end of the day and moved to the next midnight, here
    // across the year end. That closes the one-second gap to a record starting at midnight.
    end_of_day.end = "2020:366:86399";
    EXPECT_EQ(parse_solution_line(end_of_day.line()).value().valid_until, (BiasEpoch{2021, 1, 0}));
    // 86400 is already the end of the day and stays as written, so valid_until can hold either
    // spelling of a midnight.
    end_of_day.end = "2020:001:86400";
    EXPECT_EQ(parse_solution_line(end_of_day.line()).value().valid_until, (BiasEpoch{2020, 1, 86400}));
}

struct SkipCase {
    const char* name;
    void (*edit)(Row&);
    SkipReason expected;
};

// Apart from the blank value and unit cases, an edit touches one column. The unit case also clears
// the PRN and still expects the unit reason, which fixes that the unit is checked before the
// target. Bad epochs come back as int_parse errors with the column text.
const SkipCase kSkipCases[] = {
    {"bias kind", [](Row& r) { r.kind = "xSB"; }, SkipReason::unsupported_record_type("BIAS")},
    {"blank value", [](Row& r) { r.value = ""; r.sigma = "1"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::float_parse("bias value", ""))},
    {"nan value", [](Row& r) { r.value = "NaN"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::float_parse("bias value", "NaN"))},
    {"bad sigma", [](Row& r) { r.sigma = "x"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::float_parse("bias sigma", "x"))},
    {"unit", [](Row& r) { r.unit = "NS"; r.prn = ""; }, SkipReason::unsupported_unit("NS")},
    {"osb obs2", [](Row& r) { r.obs2 = "C1W"; }, SkipReason::inconsistent_record("OSB must not carry OBS2")},
    {"isb without obs2", [](Row& r) { r.kind = "ISB"; }, SkipReason::inconsistent_record("DSB or ISB requires OBS2")},
    {"observable", [](Row& r) { r.obs1 = "D1C"; }, SkipReason::unsupported_record_type("OBSERVABLE")},
    {"code in cycles", [](Row& r) { r.unit = "cyc"; }, SkipReason::inconsistent_record("code bias is not stated in ns")},
    {"start", [](Row& r) { r.start = "2016:400:00000"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::int_parse("bias start", "2016:400:00000"))},
    {"end", [](Row& r) { r.end = "2016:1:2:3"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::int_parse("bias end", "2016:1:2:3"))},
    {"no prn", [](Row& r) { r.prn = ""; }, SkipReason::inconsistent_record("missing PRN")},
    {"lower system", [](Row& r) { r.prn = "g"; },
     SkipReason::malformed_field(veldrian_core::validate::FieldError::int_parse("system", "g"))},
    {"satellite", [](Row& r) { r.prn = "G7X"; }, SkipReason::unrepresentable_satellite()},
};

TEST(SolutionLine, SkipReasonsInRuleOrder) {
    for (const SkipCase& c : kSkipCases) {
        Row row;
        c.edit(row);
        EXPECT_EQ(skip_of(row.line()), c.expected) << c.name;
    }
}

}  // namespace
