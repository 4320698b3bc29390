/*
 * Tests exact time arithmetic counted in seconds from noon on 2000-01-01. Doubles enter in two
 * ways: as their shortest decimal, so that 0.1 means one tenth, or as their exact binary value,
 * which for 0.1 lies slightly higher. The first half covers epochs held as whole seconds,
 * attoseconds and a finer decimal residue; the second covers queries, which add an exact offset to
 * an epoch. Small helpers build the operands, either by filling the fields directly or through the
 * conversions under test. Results that become doubles are compared without tolerance, because an
 * exact value rounded once has one right answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "astro/time/exact.hpp"

namespace veldrian_core::astro::time::exact {
// Readable failures.
void PrintTo(const ExactEpoch& e, std::ostream* os) { *os << describe(e); }
}  // namespace veldrian_core::astro::time::exact

namespace {

using namespace veldrian_core::astro::time::exact;
using Ord = std::strong_ordering;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A tenth of a second in attoseconds, since a second holds 10^18 of them.
constexpr std::uint64_t kE17 = 100000000000000000ULL;

ExactEpoch epoch(std::int64_t s, std::uint64_t a, std::int64_t digits = 0, std::uint16_t places = 0) {
    ExactEpoch e;
    e.seconds = s;
    e.attoseconds = a;
    e.residue = Residue{digits, places};
    return e;
}

// A refused conversion is a non-fatal failure here: the test is marked failed and goes on with a
// default epoch, so later mismatches in the same test may only follow from the first.
ExactEpoch j2000s(double x) {
    const auto e = ExactEpoch::from_j2000_seconds(x);
    EXPECT_TRUE(e) << x;
    return e.value_or(ExactEpoch{});
}

// Takes the double's binary value as it stands. binary(0.1) is 3602879701896397 / 2^55, about
// 5.55e-18 s above the tenth that j2000s(0.1) gives, and several query tests rest on that gap.
ExactEpochQuery binary(double x) {
    const auto q = ExactEpoch::from_binary_j2000_seconds(x);
    EXPECT_TRUE(q) << x;
    return q.value_or(ExactEpochQuery{});
}

// ----------------------------------------------------------- ExactEpoch

TEST(ExactEpochCivil, UniformCountOfDays) {
    struct Case {
        std::int32_t y;
        std::uint32_t mo, d;
        std::int32_t h, mi;
        double s;
        ExactEpoch expected;
    };
    // Every day has 86400 s, with no leap seconds: 1970 starts 10957 days and 12 hours before the
    // origin. Hour 24, second 60 and minute -1 are accepted and carried, so minute -1 with 60.5 s
    // is -60 + 60.5 = 0.5 s after noon. The last row is day zero of the Julian date, 2451545 days
    // back.
    const std::vector<Case> cases = {
        {2000, 1, 1, 12, 0, 0.0, epoch(0, 0)},
        {2000, 1, 1, 0, 0, 0.0, epoch(-43200, 0)},
        {1999, 12, 31, 23, 59, 60.0, epoch(-43200, 0)},
        {2000, 1, 1, 24, 0, 0.0, *ExactEpoch::from_civil(2000, 1, 2, 0, 0, 0.0)},
        {2000, 1, 1, 12, 0, 0.1, epoch(0, kE17)},
        {1970, 1, 1, 0, 0, 0.0, epoch(-10957LL * 86400 - 43200, 0)},
        {2000, 2, 29, 12, 0, 0.0, epoch(59LL * 86400, 0)},
        {2000, 1, 1, 12, -1, 60.5, epoch(0, 5 * kE17)},
        {2000, 1, 1, 12, 0, 1e-20, epoch(0, 0, 1, 2)},
        {-4713, 11, 24, 12, 0, 0.0, epoch(-211813488000LL, 0)},
    };
    for (const auto& c : cases) {
        const auto e = ExactEpoch::from_civil(c.y, c.mo, c.d, c.h, c.mi, c.s);
        // A fatal check, because the next line dereferences the result.
        ASSERT_TRUE(e) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(*e, c.expected) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(ExactEpochCivil, RefusesDatesThatDoNotExist) {
    struct Case {
        std::int32_t y;
        std::uint32_t mo, d;
        double s;
    };
    // The date is refused rather than rolled over: 1900 is divisible by 100 but not by 400, so it
    // has no 29 February. The rows dated 1 January 2000 have a valid day and fail on their seconds
    // alone; 1e21 s is beyond a 64-bit count.
    const std::vector<Case> cases = {
        {1900, 2, 29, 0.0}, {2023, 2, 29, 0.0}, {2000, 0, 1, 0.0},  {2000, 13, 1, 0.0},
        {2000, 1, 0, 0.0},  {2000, 4, 31, 0.0}, {2000, 1, 1, kNaN},  {2000, 1, 1, HUGE_VAL},
        {2000, 1, 1, 1e21},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ExactEpoch::from_civil(c.y, c.mo, c.d, 0, 0, c.s)) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(ExactEpochJ2000Seconds, ShortestDecimalValue) {
    // Seconds round down and attoseconds count upwards from there, so -0.5 is -1 s plus half a
    // second.
    EXPECT_EQ(j2000s(-0.5), epoch(-1, 5 * kE17));
    EXPECT_EQ(j2000s(1e-20), epoch(0, 0, 1, 2));
    // A value finer than an attosecond keeps its sign in the residue and borrows nothing from the
    // seconds.
    EXPECT_EQ(j2000s(-1e-20), epoch(0, 0, -1, 2));
    EXPECT_EQ(j2000s(0.1), epoch(0, kE17));
    EXPECT_EQ(j2000s(-9.2e18).seconds, -9200000000000000000LL);
    // 64-bit seconds end near 9.22e18, so -9.2e18 above still fits and 1e19 does not.
    for (const double bad : {1e19, -1e19, kNaN, HUGE_VAL, -HUGE_VAL}) {
        EXPECT_FALSE(ExactEpoch::from_j2000_seconds(bad)) << bad;
    }
    // 10^18 attoseconds make a whole second, which from_parts refuses instead of carrying. One
    // less is the largest count it takes.
    EXPECT_FALSE(ExactEpoch::from_parts(0, 1000000000000000000ULL));
    EXPECT_EQ(ExactEpoch::from_parts(-3, 999999999999999999ULL), epoch(-3, 999999999999999999ULL));
}

TEST(ExactEpochOrder, ValuesOrderIncludingResidues) {
    // Strictly ascending, which the index comparison below depends on; a duplicate or misplaced
    // entry would fail it. epoch(0, 1, -5, 1) is one attosecond less a half, so it sorts below
    // epoch(0, 1) although its attosecond field is the same.
    const std::vector<ExactEpoch> ascending = {
        epoch(-1, 999999999999999999ULL), epoch(0, 0, -1, 2), epoch(0, 0), epoch(0, 0, 1, 12),
        epoch(0, 0, 1, 2), epoch(0, 1, -5, 1), epoch(0, 1), epoch(1, 0),
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            // The order of the indices is the expected order of the values, so each pair is
            // checked in both directions and each value against itself.
            EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << " vs " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j);
        }
    }
}

TEST(ExactEpochOffset, MovesByTheDecimalExactly) {
    const ExactEpoch j2000 = ExactEpoch::j2000();
    EXPECT_EQ(j2000.checked_add_seconds(0.1)->checked_add_seconds(0.1), epoch(0, 2 * kE17));
    // 0 - 0.1 borrows a second: -1 s plus nine tenths.
    EXPECT_EQ(j2000.checked_sub_seconds(0.1), epoch(-1, 9 * kE17));
    EXPECT_EQ(j2000s(1e-20).checked_add_seconds(1e-20), epoch(0, 0, 2, 2));
    // 0.3 + 0.3 attosecond is 0.6, held as one whole attosecond with a residue of -0.4.
    EXPECT_EQ(j2000s(3e-19).checked_add_seconds(3e-19), epoch(0, 1, -4, 1));
    // Residues carrying into whole attoseconds and cancelling to zero.
    EXPECT_EQ(j2000s(4e-19).checked_add_seconds(4e-19), epoch(0, 1, -2, 1));
    EXPECT_EQ(j2000s(1e-20).checked_sub_seconds(1e-20), epoch(0, 0));
    // 1.5e-18 has a whole attosecond as well as a residue, so both must cancel here.
    EXPECT_EQ(j2000s(1.5e-18).checked_add_seconds(-1.5e-18), epoch(0, 0));
    // 5 - 5.25 = -0.25, which is -1 s plus 7.5 * 10^17 attoseconds.
    EXPECT_EQ(epoch(5, 0).checked_offset_seconds(-5.25), epoch(-1, 75 * kE17 / 10));
}

// In the first case, 0.1 attosecond written to the 22 places that 1e-40 s needs would be 10^21
// digits, while 64 bits end near 9.2 * 10^18.
TEST(ExactEpochOffset, RefusesWhatCannotBeRepresented) {
    // A coarse residue cannot absorb a much finer one within 64-bit digits.
    EXPECT_FALSE(j2000s(1e-19).checked_add_seconds(1e-40));
    EXPECT_FALSE(epoch(INT64_MAX, 999999999999999999ULL).checked_add_seconds(1.0));
    // One attosecond below the lowest epoch would need a whole second less than INT64_MIN.
    EXPECT_FALSE(epoch(INT64_MIN, 0).checked_sub_seconds(1e-18));
    EXPECT_FALSE(ExactEpoch::j2000().checked_add_seconds(kNaN));
    EXPECT_FALSE(ExactEpoch::j2000().checked_sub_seconds(-HUGE_VAL));
    EXPECT_FALSE(ExactEpoch::j2000().checked_add_seconds(2e20));
}

TEST(ExactEpochDifference, RoundedOnce) {
    const ExactEpoch j2000 = ExactEpoch::j2000();
    const double d = j2000s(0.1).seconds_since(j2000);
    EXPECT_EQ(d, 0.1);
    EXPECT_EQ(j2000.seconds_since(j2000s(0.1)), -0.1);
    const double zero = j2000s(0.1).seconds_since(j2000s(0.1));
    EXPECT_EQ(zero, 0.0);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of an exact zero has to be checked
    // separately.
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_EQ(j2000s(1e-20).seconds_since(j2000), 1e-20);
    EXPECT_EQ(j2000s(-1e-20).j2000_seconds(), -1e-20);
    // 86400.1 - 0.2 is 86399.9 exactly; double subtraction gives 86399.90000000001.
    EXPECT_EQ(j2000s(86400.1).seconds_since(j2000s(0.2)), 86399.9);
    // The exact difference is 2^64 s less one attosecond. It does not fit 64-bit seconds, and it
    // rounds to 2^64.
    EXPECT_EQ(epoch(INT64_MAX, 999999999999999999ULL).seconds_since(epoch(INT64_MIN, 0)),
              18446744073709551616.0);
}

TEST(ExactEpochModulo, WrapsIntoThePeriod) {
    EXPECT_EQ(ExactEpoch::j2000().seconds_modulo(86400), 0.0);
    EXPECT_EQ(ExactEpoch::from_civil(2000, 1, 1, 0, 0, 0.0)->seconds_modulo(86400), 43200.0);
    // The wrapped value is 86400 - 1e-20, and the nearest double is 86400 itself. A caller must
    // therefore expect a result equal to the period, not just below it.
    EXPECT_EQ(j2000s(-1e-20).seconds_modulo(86400), 86400.0);
    EXPECT_EQ(j2000s(-0.25).seconds_modulo(10), 9.75);
    EXPECT_EQ(j2000s(7.5).seconds_modulo(1), 0.5);
    // -2^63 leaves a remainder of -1 for this period, which wraps to INT64_MAX - 1.
    EXPECT_EQ(epoch(INT64_MIN, 0).seconds_modulo(INT64_MAX), static_cast<double>(INT64_MAX - 1));
    EXPECT_FALSE(ExactEpoch::j2000().seconds_modulo(0));
    EXPECT_FALSE(ExactEpoch::j2000().seconds_modulo(-5));
}

TEST(ExactEpochInterval, ComparesWithTheDecimalSpan) {
    const ExactEpoch j2000 = ExactEpoch::j2000();
    const ExactEpoch tenth = j2000s(0.1);
    EXPECT_EQ(tenth.compare_interval(j2000, 0.1), Ord::equal);
    // This span and the next are the doubles adjacent to 0.1, so a single step either way must
    // already change the order.
    EXPECT_EQ(tenth.compare_interval(j2000, 0.10000000000000002), Ord::less);
    EXPECT_EQ(tenth.compare_interval(j2000, 0.09999999999999999), Ord::greater);
    // An infinite span still has an order against a finite difference; only NaN gives no result.
    EXPECT_EQ(tenth.compare_interval(j2000, HUGE_VAL), Ord::less);
    EXPECT_EQ(tenth.compare_interval(j2000, -HUGE_VAL), Ord::greater);
    EXPECT_FALSE(tenth.compare_interval(j2000, kNaN));
    EXPECT_EQ(j2000s(1e-20).compare_interval(j2000, 1e-20), Ord::equal);
}

TEST(ExactEpochJulianDate, WholeAndFraction) {
    struct Case {
        ExactEpoch e;
        double whole, fraction;
    };
    // The whole part is the Julian date of the midnight before, hence the .5, and the fraction is
    // the part of the day since then. A fraction that rounds up to 1.0 does not move the whole
    // part on.
    const std::vector<Case> cases = {
        {ExactEpoch::j2000(), 2451544.5, 0.5},
        {*ExactEpoch::from_civil(2000, 1, 1, 0, 0, 0.0), 2451544.5, 0.0},
        {*ExactEpoch::from_civil(1999, 12, 31, 18, 0, 0.0), 2451543.5, 0.75},
        // Just before midnight: the fraction rounds to one.
        {epoch(-43200, 0, -1, 2), 2451543.5, 1.0},
        {j2000s(1e-20), 2451544.5, 0.5},
        {*ExactEpoch::from_civil(2000, 1, 1, 0, 0, 8640.0), 2451544.5, 0.1},
    };
    for (const auto& c : cases) {
        const auto [whole, fraction] = c.e.split_julian_date();
        EXPECT_EQ(whole, c.whole) << describe(c.e);
        EXPECT_EQ(fraction, c.fraction) << describe(c.e);
    }
}

TEST(ExactEpochExactSeconds, ValueOfEveryPart) {
    EXPECT_EQ(compare_exact(epoch(-3, 0).exact_seconds(), ExactSeconds::from_i128(-3)), 0);
    EXPECT_EQ(compare_exact(epoch(-1, 5 * kE17).exact_seconds(), *ExactSeconds::from_f64(-0.5)), 0);
    EXPECT_EQ(compare_exact(j2000s(1e-20).exact_seconds(), *ExactSeconds::from_shortest_decimal(1e-20)), 0);
    // -1.7 attoseconds needs a borrowed second, whole attoseconds and a residue, so this sum
    // involves all three fields.
    EXPECT_EQ(compare_exact(j2000s(-1.7e-18).exact_seconds(),
                            *ExactSeconds::from_shortest_decimal(-1.7e-18)), 0);
}

// ------------------------------------------------------ ExactEpochQuery

TEST(ExactEpochQuery, EqualityGoesByValue) {
    // 0.5 is a power of two, so both readings are the same number. 0.1 is not, and its readings
    // differ although both round to the same double.
    EXPECT_EQ(binary(0.5), j2000s(0.5).query());
    EXPECT_NE(binary(0.1), j2000s(0.1).query());
    EXPECT_EQ(binary(0.1).j2000_seconds(), 0.1);
    EXPECT_EQ(j2000s(0.1).query().j2000_seconds(), 0.1);
    EXPECT_EQ(binary(0.0), binary(-0.0));
    EXPECT_EQ(binary(0.0), ExactEpoch::j2000().query());
    EXPECT_EQ(binary(1.0).checked_sub_binary_seconds(1.0), ExactEpoch::j2000().query());
    // Same base epoch, offsets over different denominators.
    const ExactEpochQuery half_binary = ExactEpochQuery(epoch(3, 0), *ExactSeconds::from_f64(0.5));
    const ExactEpochQuery half_decimal =
        ExactEpochQuery(epoch(3, 0), *ExactSeconds::from_shortest_decimal(0.5));
    EXPECT_EQ(half_binary, half_decimal);
    // The general comparison must agree where the two sides split the value differently: 3 s plus
    // an offset of 0.5 against 3.5 s with none.
    EXPECT_TRUE(half_binary.equals_with_wide_arithmetic(j2000s(3.5).query()));
    EXPECT_NE(half_binary, ExactEpochQuery(epoch(3, 0), *ExactSeconds::from_f64(-0.5)));
    EXPECT_FALSE(binary(1.0).checked_add_binary_seconds(kNaN));
    EXPECT_FALSE(binary(1.0).checked_sub_binary_seconds(HUGE_VAL));
    EXPECT_FALSE(ExactEpoch::from_binary_j2000_seconds(-HUGE_VAL));
}

TEST(ExactEpochQuery, OffsetsAccumulateExactly) {
    ExactEpochQuery q = ExactEpoch::j2000().query();
    // Nothing is rounded between steps, so the small excess of the binary 0.1 builds up tenfold.
    for (int i = 0; i < 10; ++i) q = *q.checked_add_binary_seconds(0.1);
    EXPECT_NE(q, j2000s(1.0).query());
    std::vector<std::uint64_t> words = q.exact_hash_words();
    // Ten times the binary 0.1 is (2^54 + 1) / 2^54, which rounds to 1.0.
    EXPECT_EQ(words, (std::vector<std::uint64_t>{0, 54, 0, 1, (std::uint64_t{1} << 54) + 1}));
    EXPECT_EQ(q.j2000_seconds(), 1.0);

    // Huge and tiny binary offsets cancel exactly.
    const ExactEpochQuery wide =
        *binary(1e300).checked_add_binary_seconds(5e-324)->checked_sub_binary_seconds(1e300);
    // 1e300 + 5e-324 in doubles is just 1e300, and subtracting would leave zero.
    EXPECT_EQ(wide.j2000_seconds(), 5e-324);
    EXPECT_EQ(wide, binary(5e-324));
}

TEST(ExactEpochQuery, HashWordsAreCanonical) {
    struct Case {
        ExactEpochQuery q;
        std::vector<std::uint64_t> words;
    };
    // The words are the sign, the powers of two and of five in the denominator, the number of
    // limbs, then the limbs, in lowest terms. One tenth is 1 / (2 * 5), giving {0, 1, 1, 1, 1}; 3
    // + 0.5 is 7 / 2, giving {0, 1, 0, 1, 7}. Zero has no limbs and no sign.
    const std::vector<Case> cases = {
        {binary(0.5), {0, 1, 0, 1, 1}},
        {j2000s(0.5).query(), {0, 1, 0, 1, 1}},
        {binary(3.0), {0, 0, 0, 1, 3}},
        {binary(-0.5), {1, 1, 0, 1, 1}},
        {ExactEpoch::j2000().query(), {0, 0, 0, 0}},
        {binary(0.0), {0, 0, 0, 0}},
        {binary(-0.0), {0, 0, 0, 0}},
        {epoch(10, 0).query(), {0, 0, 0, 1, 10}},
        {j2000s(0.1).query(), {0, 1, 1, 1, 1}},
        {j2000s(-1e-20).query(), {1, 20, 20, 1, 1}},
        {binary(5e-324), {0, 1074, 0, 1, 1}},
        {ExactEpochQuery(epoch(3, 0), *ExactSeconds::from_f64(0.5)), {0, 1, 0, 1, 7}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.q.exact_hash_words(), c.words);
}

TEST(ExactEpochQuery, IntervalsAndDistances) {
    const ExactEpochQuery dec = j2000s(0.1).query();
    const ExactEpochQuery bin = binary(0.1);
    EXPECT_EQ(dec.compare_interval_binary_j2000_seconds(0.0, 0.1), Ord::equal);
    EXPECT_EQ(bin.compare_interval_binary_j2000_seconds(0.0, 0.1), Ord::greater);
    EXPECT_FALSE(dec.compare_interval_binary_j2000_seconds(kNaN, 0.1));
    // The start must be finite, whereas the span may be infinite.
    EXPECT_FALSE(dec.compare_interval_binary_j2000_seconds(HUGE_VAL, 0.1));
    EXPECT_FALSE(dec.compare_interval_binary_j2000_seconds(0.0, kNaN));
    EXPECT_EQ(dec.compare_interval_binary_j2000_seconds(0.0, HUGE_VAL), Ord::less);
    EXPECT_EQ(dec.compare_interval_binary_j2000_seconds(0.0, -HUGE_VAL), Ord::greater);
    // 30.1 less the binary 0.1 is 30 - 5.55e-18, so it falls just short of the span.
    EXPECT_EQ(j2000s(30.1).query().compare_interval_query(binary(0.1), 30.0), Ord::less);
    EXPECT_EQ(j2000s(30.1).query().compare_interval_query(dec, 30.0), Ord::equal);
    EXPECT_EQ(dec.compare_interval_seconds(*ExactSeconds::from_shortest_decimal(0.05), 0.05),
              Ord::equal);

    const ExactEpochQuery mid = j2000s(10.0).query();
    EXPECT_EQ(mid.compare_distance_to(j2000s(9.9).query(), j2000s(10.1).query()), Ord::equal);
    // The binary values of 9.9 and 10.1 err towards 10 by the same amount, so the distances stay
    // equal. Against the decimal 9.9 in the next line, the binary 10.1 is the nearer.
    EXPECT_EQ(mid.compare_distance_to(binary(9.9), binary(10.1)), Ord::equal);
    EXPECT_EQ(mid.compare_distance_to(j2000s(9.9).query(), binary(10.1)), Ord::greater);
    EXPECT_EQ(mid.compare_distance_to(j2000s(10.0).query(), binary(10.0)), Ord::equal);
    EXPECT_EQ(mid.compare_distance_to(j2000s(12.0).query(), j2000s(7.0).query()), Ord::less);
}

TEST(ExactEpochQuery, DifferencesRoundOnce) {
    const ExactEpochQuery q = binary(0.1);
    const double zero = q.seconds_since_query(q);
    EXPECT_EQ(zero, 0.0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_EQ(q.seconds_since(ExactEpoch::j2000()), 0.1);
    // The whole gap between the two readings of 0.1, which subtracting two doubles would give as
    // zero.
    EXPECT_EQ(q.seconds_since(j2000s(0.1)), 5.551115123125783e-18);
    EXPECT_EQ(j2000s(0.1).query().seconds_since_query(q), -5.551115123125783e-18);
    // The sum of 2e308 is held exactly; only the conversion overflows to infinity.
    EXPECT_EQ(binary(1e308).checked_add_binary_seconds(1e308)->j2000_seconds(), HUGE_VAL);
    // Copies share their offset and never see later changes.
    const ExactEpochQuery copy = q;
    const ExactEpochQuery moved = *q.checked_add_binary_seconds(1.0);
    EXPECT_EQ(copy, q);
    EXPECT_NE(moved, q);
    // Comparing addresses proves the sharing; equal values alone would also pass with separate
    // offsets.
    EXPECT_EQ(&copy.offset(), &q.offset());
}

}  // namespace
