/*
 * Checks bias lookups at an epoch and the exact decimal arithmetic that decides whether two biases
 * are the same as written. Test rows are rendered to SINEX or CODE DCB text and parsed, and the
 * resulting set is then queried by record index, or by satellite, code and instant. Record indices
 * follow the order of the rows, which many expectations rely on. Lookups work in floating point,
 * while the stated forms go back to the source line and therefore need the line and the format of
 * the set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bias/code_dcb.hpp"
#include "bias/lookup.hpp"
#include "bias/sinex_reader.hpp"
#include "bias_sinex_text.hpp"
#include "bias.hpp"

namespace {

using namespace veldrian_core::bias;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;

ExactDecimal dec(const char* text) { return ExactDecimal::parse(text).value(); }

// Flips the sign flag only, so the digits and exponent stay exactly as written.
ExactDecimal neg(const char* text) {
    ExactDecimal d = dec(text);
    d.negative = !d.negative;
    return d;
}

// An OSB row of G01 valid over the first two days of 2020.
std::string osb(const std::string& obs, const std::string& value, const std::string& start = "2020:001:00000",
                const std::string& end = "2020:003:00000", const std::string& slope = "") {
    // The validity interval is half open: with these defaults the last second of day 2 is covered
    // and the first of day 3 is not.
    veldrian_test::Row r;
    r.obs1 = obs;
    r.value = value;
    r.sigma = "";
    r.start = start;
    r.end = end;
    r.slope = slope;
    return r.line();
}

BiasSet sinex_set(const std::vector<std::string>& rows) {
    const std::string text = veldrian_test::sinex_file(rows);
    auto parsed = parse_bias_sinex_input(veldrian_test::as_bytes(text), BiasReadPolicy::Strict);
    EXPECT_TRUE(parsed.has_value());
    return std::move(parsed->first);
}

// Seconds of day `day` 2020 as integer nanoseconds from J2000 (GPST).
Instant at(int day, std::int64_t second) {
    // J2000 is noon, not midnight, hence the 43200 seconds taken off below. For day 1, second 0
    // the result is 7305 * 86400 - 43200 = 631108800 seconds.
    const std::int64_t days = 7305 + (day - 1);  // 2020-01-01 is 7305 days after 2000-01-01
    return Instant{Nanos{(static_cast<__int128>(days * 86400 + second) - 43200) * 1'000'000'000}, TimeScale::Gpst};
}

TEST(ExactDecimalSum, ZeroTestsOfWrittenNumbers) {
    struct Case {
        std::vector<ExactDecimal> terms;
        bool zero;
    };
    // Many of these would go wrong in binary floating point: 0.1 + 0.2 - 0.3 leaves a residue
    // there, and 1E-40 vanishes beside 1. An empty sum counts as zero, as does a negative zero.
    const Case cases[] = {
        {{}, true},
        {{dec("1.50"), neg("1.5")}, true},
        {{dec("0.1"), dec("0.2"), neg("0.3")}, true},
        {{dec("1"), dec("1E-40")}, false},
        {{dec("-0")}, true},
        {{dec("1E+30"), neg("1000000000000000000000000000000")}, true},
        {{dec("1E+30"), neg("999999999999999999999999999999")}, false},
        {{dec("12345678901234567890.123"), neg("12345678901234567890123E-3")}, true},
        {{dec("5E-1"), dec("5E-1"), neg("1")}, true},
        {{dec("1E+9"), neg("999999999.5"), neg("0.5")}, true},
        {{dec("1E+9"), neg("999999999.5")}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ExactDecimal::sum_is_zero(cases[i].terms), cases[i].zero) << "case " << i;
    }
}

TEST(StatedAffine, FormsAreReadFromTheSourceLine) {
    const BiasSet set = sinex_set({
        osb("C1C", "1.50"),
        osb("C1W", "1.5", "2020:001:00000", "2020:003:00000", "0.001"),
        osb("C2W", "1.5", "2020:002:00000", "2020:005:00000", "0.001"),
        osb("C5Q", "0E9999999999999999999"),
        osb("C2C", "1.5", "2020:001:00000", "2020:003:00000", "0.000"),
        osb("C1X", "1.5", "2020:002:00000", "2020:005:00000", "0"),
    });
    ASSERT_EQ(set.records.size(), 6u);
    const auto a = stated_affine(set, 0).value();
    EXPECT_EQ(a.value, dec("1.50"));
    EXPECT_FALSE(a.slope.has_value());
    const auto b = stated_affine(set, 1).value();
    ASSERT_TRUE(b.slope.has_value());
    // The slope refers to the middle of the interval, and the reference is stored doubled so that
    // it stays an integer for an odd number of seconds. Two days from the start give 2 * start +
    // 172800.
    EXPECT_EQ(b.slope->second, set.records[1].valid_from->absolute_seconds() * 2 + 2 * 86400);
    const auto c = stated_affine(set, 2).value();
    EXPECT_EQ(affine_sums_equal(std::span(&b, 1), std::span(&b, 1)), ExactAnswer::True);
    // Same value and slope over other intervals: different functions of time.
    EXPECT_EQ(affine_sums_equal(std::span(&b, 1), std::span(&c, 1)), ExactAnswer::False);
    // An exponent beyond 64 bits: the reader takes the zero, the exact form has none.
    EXPECT_EQ(set.records[3].value, 0.0);
    EXPECT_FALSE(stated_affine(set, 3).has_value());
    const auto d = stated_affine(set, 4).value();
    const auto e = stated_affine(set, 5).value();
    // With a slope of zero the reference no longer matters, so different intervals, "0.000"
    // against "0", and a row with no slope at all compare equal.
    EXPECT_EQ(affine_sums_equal(std::span(&d, 1), std::span(&e, 1)), ExactAnswer::True);
    EXPECT_EQ(affine_sums_equal(std::span(&a, 1), std::span(&d, 1)), ExactAnswer::True);
    // A slope whose product with the reference does not fit 128 bits.
    StatedAffine huge = b;
    huge.slope->first.digits = static_cast<unsigned __int128>(1) << 100;
    // An overflow must give a third answer, since neither True nor False would have been
    // established.
    EXPECT_EQ(affine_sums_equal(std::span(&huge, 1), std::span(&b, 1)), ExactAnswer::Undetermined);
    // A record built without a line never has a stated form.
    BiasSet edited = set;
    edited.records[0].line.reset();
    EXPECT_FALSE(stated_affine(edited, 0).has_value());
    // Record 1 still has its line; without the format of the set there is no way to tell which
    // columns to read.
    edited.source_format.reset();
    EXPECT_FALSE(stated_affine(edited, 1).has_value());
}

TEST(StatedAffine, CodeDcbValuesComeFromTheirColumns) {
    const std::string text = "# DCB P1-C1 2016-02 G\nG07                          -0.734       0.010\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The pair and month come from the header line, so no separate hint is passed.
    const BiasSet set = parse_code_dcb_input(bytes, std::nullopt, BiasReadPolicy::Strict)->first;
    ASSERT_EQ(set.records.size(), 1u);
    const auto form = stated_affine(set, 0).value();
    EXPECT_EQ(form.value, neg("0.734"));
    EXPECT_FALSE(form.slope.has_value());
}

TEST(BiasQueries, EpochFormsAndTheIonosphereFreeCombination) {
    const BiasSet set = sinex_set({osb("C1C", "1.5"), osb("C2W", "-2.25"),
                                   osb("C1W", "3", "2020:001:00000", "2020:003:00000", "0.001")});
    // Nanosecond instants and split dates name the same epochs.
    const auto nanos = set.code_osb_seconds(GnssSystem::Gps, 1, "C1C", at(1, 86399));
    ASSERT_TRUE(nanos.is_available());
    EXPECT_TRUE(set.code_osb_seconds(GnssSystem::Gps, 1, "C1C", at(3, 0)).is_absent());
    const auto split = bias_epoch_instant(BiasEpoch{2020, 1, 86399}, TimeScale::Gpst).value();
    // Equality covers the whole lookup result, not just the number.
    EXPECT_EQ(set.code_osb_seconds(GnssSystem::Gps, 1, "C1C", split), nanos);
    // A slope evaluated at a fractional second stays exact about its reference.
    Instant half = at(2, 0);
    // Half a second past the middle of the C1W interval, so only slope * 0.5 is added to the
    // value. Measuring from a distant origin first could lose the fraction to rounding.
    std::get<Nanos>(half.repr).count += 500'000'000;
    const auto sloped = std::get<BiasLookup::Available>(set.code_osb_seconds(GnssSystem::Gps, 1, "C1W", half).value);
    EXPECT_EQ(sloped.value, set.records[2].value + *set.records[2].slope * 0.5);
    const Instant broken{JulianDateSplit{std::numeric_limits<double>::infinity(), 0.0}, TimeScale::Gpst};
    EXPECT_EQ(set.code_osb_seconds(GnssSystem::Gps, 1, "C1C", broken).status(), "invalid_epoch");
    // A code differenced with itself is answered before the epoch is looked at, so even an
    // infinite date gives a result.
    EXPECT_EQ(set.code_dsb_seconds(GnssSystem::Gps, 1, "C1C", "C1C", broken).status(), "available");

    const double f1 = 1575.42e6;
    const double f2 = 1227.60e6;
    const auto iono = set.if_bias_seconds(GnssSystem::Gps, 1, {"C2W", "C1C"}, at(1, 0), f1, f2);
    const auto& value = std::get<BiasLookup::Available>(iono.value);
    // The weights are about 2.546 and -1.546 and add up to 1. The first goes with the first code
    // named, C2W, whatever band it belongs to. The comparison is exact, so these expressions must
    // keep their form.
    const double alpha = f1 * f1 / (f1 * f1 - f2 * f2);
    const double beta = -f2 * f2 / (f1 * f1 - f2 * f2);
    EXPECT_EQ(value.value, alpha * set.records[1].value + beta * set.records[0].value);
    // The records used are listed in ascending order, although C2W, record 1, was named first.
    EXPECT_EQ(value.records, (RecordIndexList{0, 1}));
    // Equal carriers make the denominator f1^2 - f2^2 zero.
    EXPECT_EQ(set.if_bias_seconds(GnssSystem::Gps, 1, {"C2W", "C1C"}, at(1, 0), f1, f1).status(),
              "invalid_carrier_frequency");
    // Carriers are judged only once both OSBs are there.
    EXPECT_TRUE(set.if_bias_seconds(GnssSystem::Gps, 1, {"C2W", "C5Q"}, at(1, 0), 0.0, f1).is_absent());
}

TEST(BiasFacade, CodeDcbParsesAgreeAndLoadsReportReadFailures) {
    const std::string text = "# DCB P1-C1 2016-02 G\nG07                           1.500\nG00                           1.000\n";
    const auto lossy = veldrian::parse_code_dcb_lossy_with_policy(veldrian_test::as_bytes(text), std::nullopt,
                                                                  BiasReadPolicy::Strict)
                           .value();
    // G00 names no valid satellite. Even under the strict policy that row is skipped and counted,
    // and the call without a skip report returns the same set.
    EXPECT_EQ(lossy.second.skip_count(), 1u);
    EXPECT_EQ(lossy.first,
              veldrian::parse_code_dcb_with_policy(veldrian_test::as_bytes(text), std::nullopt, BiasReadPolicy::Strict)
                  .value());
    // Empty input has no header and no hint is given, so neither the pair nor the month is known.
    const auto missing = veldrian::parse_code_dcb_with_policy({}, std::nullopt, BiasReadPolicy::Strict);
    EXPECT_EQ(missing.error().display(), "bias product parse failed: missing DCB pair or product month");
    const auto unread = veldrian::load_code_dcb_with_policy("/nonexistent/P1C1.DCB", std::nullopt, BiasReadPolicy::Strict);
    ASSERT_FALSE(unread.has_value());
    // Only the prefix is compared, which separates a read failure from a parse failure.
    EXPECT_TRUE(unread.error().display().starts_with("product file read failed: "));
}

TEST(RecordIndexList, GrowsPastItsInlineCapacityAndMerges) {
    // Six entries, one of them repeated, come out sorted with the duplicate gone. The second list
    // shrinks from six entries to two.
    RecordIndexList a{9, 3, 3, 7, 1, 12};
    a.sort_unique();
    EXPECT_EQ(a, (RecordIndexList{1, 3, 7, 9, 12}));
    RecordIndexList b{12, 2, 2, 2, 2, 2};
    b.sort_unique();
    EXPECT_EQ(b, (RecordIndexList{2, 12}));
    // Both lists are already sorted and unique here; 12 occurs in each and appears once in the
    // union.
    EXPECT_EQ(RecordIndexList::merged(a, b), (RecordIndexList{1, 2, 3, 7, 9, 12}));
}

}  // namespace
