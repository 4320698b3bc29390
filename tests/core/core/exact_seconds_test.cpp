/*
 * Checks unbounded natural numbers and the exact rational seconds built on them, where a value is
 * a signed magnitude over 2^twos * 10^tens. The tests first pin down limb arithmetic, then
 * conversion from doubles, addition, comparison, and division back to a correctly rounded double.
 * The last group reads a double through its shortest decimal form instead of its binary value and
 * splits it into whole attoseconds plus a decimal residue. Many checks compare magnitude, twos and
 * tens separately, so they fix the representation as well as the value. The small builders at the
 * top supply operands for the tests, which share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "astro/time/exact_seconds.hpp"

namespace {

using namespace veldrian_core::astro::time::exact;

// The denominator is stored as given and never reduced, so make(5, 0, 1) and make(1, 1, 0) are
// both one half in different forms. A zero magnitude drops the requested sign, which keeps zero
// non-negative.
ExactSeconds make(u128 magnitude, std::uint32_t twos, std::uint32_t tens, bool negative = false) {
    ExactSeconds v;
    v.magnitude = Natural::from_u128(magnitude);
    v.twos = twos;
    v.tens = tens;
    v.negative = negative && magnitude != 0;
    return v;
}

ExactSeconds with_magnitude(Natural magnitude, std::uint32_t twos, std::uint32_t tens,
                            bool negative = false) {
    ExactSeconds v;
    v.magnitude = std::move(magnitude);
    v.twos = twos;
    v.tens = tens;
    // The zero test must read v.magnitude, because the parameter has already been moved from.
    v.negative = negative && !v.magnitude.is_zero();
    return v;
}

// Built from repeated mul_small alone, so n = 0 gives 1.
Natural pow10(std::uint32_t n) {
    Natural r = Natural::from_u64(1);
    for (std::uint32_t i = 0; i < n; ++i) r.mul_small(10);
    return r;
}

// Limbs come out least significant first: 2^64 reads as {0, 1}.
std::vector<std::uint64_t> limbs_of(const Natural& n) { return {n.limbs().begin(), n.limbs().end()}; }

// Comparing bytes tells 0.0 from -0.0, which == treats as equal.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ------------------------------------------------------------- Natural

TEST(Natural, ShiftCarriesAcrossLimbsAndGrowsBeyondInlineStorage) {
    const Natural one = Natural::from_u64(1);
    EXPECT_EQ(limbs_of(one.shl(0)), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(limbs_of(one.shl(64)), (std::vector<std::uint64_t>{0, 1}));
    // The top bit moves into a new limb: 2^63 + 1 doubled is 2^64 + 2, hence {2, 1}.
    EXPECT_EQ(limbs_of(Natural::from_u64(0x8000000000000001ULL).shl(1)),
              (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(limbs_of(one.shl(320)), (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(Natural{}.shl(100).is_zero());

    Natural big = one.shl(300);
    EXPECT_EQ(big.bit_length(), 301u);
    // Bit 300 moves down to bit 1, leaving 2. The expected single limb also shows that the emptied
    // high limbs are dropped.
    big.shr_in_place(299);
    EXPECT_EQ(limbs_of(big), (std::vector<std::uint64_t>{2}));
}

TEST(Natural, MultiplyBySmallCarriesAndTrims) {
    Natural n = Natural::from_u64(UINT64_MAX);
    n.mul_small(UINT64_MAX);
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1, so the low limb is 1 and the high limb is 2^64 - 2.
    EXPECT_EQ(limbs_of(n), (std::vector<std::uint64_t>{1, UINT64_MAX - 1}));
    n.mul_small(0);
    EXPECT_TRUE(n.is_zero());
    EXPECT_EQ(n.limb_count(), 0u);

    // Ten to the hundredth needs six limbs and reads back through division.
    Natural p = pow10(100);
    EXPECT_EQ(p.limb_count(), 6u);
    // div_small divides in place and returns the remainder. A zero remainder at each of the 100
    // steps, ending at 1, shows that no carry was lost while multiplying.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p.div_small(10), 0u);
    EXPECT_EQ(limbs_of(p), (std::vector<std::uint64_t>{1}));
}

TEST(Natural, AddSubtractAndCompare) {
    Natural a = Natural::from_u128(~u128{0});
    a.add_assign(Natural::from_u64(1));
    EXPECT_EQ(limbs_of(a), (std::vector<std::uint64_t>{0, 0, 1}));
    // The borrow has to run through both zero limbs and remove the top one, undoing the carry from
    // the addition above.
    a.sub_assign(Natural::from_u64(1));
    EXPECT_EQ(a.to_u128(), ~u128{0});
    EXPECT_EQ(Natural::compare(a, Natural::from_u64(5)), 1);
    EXPECT_EQ(Natural::compare(Natural{}, Natural::from_u64(5)), -1);
    // The operand is the object being changed, so subtraction has to tolerate aliasing.
    a.sub_assign(a);
    EXPECT_TRUE(a.is_zero());
}

// ------------------------------------------------------------ from_f64

TEST(ExactSecondsFromF64, ExactBinaryValues) {
    const auto neg_zero = ExactSeconds::from_f64(-0.0);
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(neg_zero->is_zero());
    EXPECT_FALSE(neg_zero->negative);

    const auto tiny = ExactSeconds::from_f64(std::numeric_limits<double>::denorm_min());
    ASSERT_TRUE(tiny);
    EXPECT_EQ(limbs_of(tiny->magnitude), (std::vector<std::uint64_t>{1}));
    // The smallest subnormal is 2^-1074, so its magnitude is 1 with twos at 1074.
    EXPECT_EQ(tiny->twos, 1074u);

    const auto big = ExactSeconds::from_f64(1e300);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->magnitude.bit_length(), 997u);
    EXPECT_EQ(big->twos, 0u);

    const auto three = ExactSeconds::from_f64(3.0);
    // The 53-bit significand is kept whole rather than reduced: 3 is stored as (3 * 2^51) / 2^51.
    EXPECT_EQ(three->magnitude.to_u128(), u128{3} << 51);
    EXPECT_EQ(three->twos, 51u);

    const auto tenth = ExactSeconds::from_f64(-0.1);
    EXPECT_EQ(tenth->magnitude.to_u128(), u128{0x1999999999999a});
    EXPECT_EQ(tenth->twos, 56u);
    EXPECT_TRUE(tenth->negative);

    // NaN and the infinities have no exact value, so the result is empty.
    EXPECT_FALSE(ExactSeconds::from_f64(std::nan("")));
    EXPECT_FALSE(ExactSeconds::from_f64(HUGE_VAL));
    EXPECT_FALSE(ExactSeconds::from_f64(-HUGE_VAL));
}

// ------------------------------------------------------------ add / sub

TEST(ExactSecondsAdd, SumsKeepTheCommonDenominator) {
    // One half as 5/10 plus one half as 1/2: 20 over 2 * 10.
    const ExactSeconds sum = ExactSeconds::add(make(5, 0, 1), make(1, 1, 0));
    // Each operand is scaled by the factors it lacks: 5 * 2 plus 1 * 10 gives 20 over 20. The sum
    // is not reduced to 1 over 1.
    EXPECT_EQ(sum.magnitude.to_u128(), u128{20});
    EXPECT_EQ(sum.twos, 1u);
    EXPECT_EQ(sum.tens, 1u);
    EXPECT_EQ(ExactSeconds::div_to_f64(sum, 1), 1.0);

    // A zero operand yields the other one unchanged, representation included.
    const ExactSeconds other = ExactSeconds::add(make(0, 9, 9), make(7, 3, 2, true));
    // Rescaling to a common denominator would have raised these to the zero operand's 9 and 9.
    EXPECT_EQ(other.twos, 3u);
    EXPECT_EQ(other.tens, 2u);
    EXPECT_TRUE(other.negative);

    // Equal values in different representations cancel to a non-negative zero.
    const ExactSeconds zero = ExactSeconds::sub(make(5, 0, 1, true), make(1, 1, 0, true));
    EXPECT_TRUE(zero.is_zero());
    EXPECT_FALSE(zero.negative);

    const ExactSeconds diff = ExactSeconds::sub(make(1, 0, 0), make(3, 0, 0));
    EXPECT_EQ(diff.magnitude.to_u128(), u128{2});
    EXPECT_TRUE(diff.negative);
}

TEST(ExactSecondsAdd, WidePathGivesTheSameRepresentationAsTheFastPath) {
    struct Case {
        ExactSeconds a, b;
    };
    const std::vector<Case> cases = {
        {make(3, 0, 1), make(7, 2, 0, true)},
        {make(123456789, 5, 3, true), make(987654321, 1, 7, true)},
        {make(1, 0, 0), make(1, 0, 0, true)},
        {make(u128{1} << 100, 0, 0), make(u128{1} << 100, 0, 0)},
    };
    for (const auto& c : cases) {
        // add_wide takes the common denominator from its caller: the larger exponent of each kind.
        // For 3/10 - 7/4 that is 2^2 * 10, giving 12 - 70 = -58 over 40.
        const std::uint32_t twos = std::max(c.a.twos, c.b.twos);
        const std::uint32_t tens = std::max(c.a.tens, c.b.tens);
        const ExactSeconds fast = ExactSeconds::add(c.a, c.b);
        const ExactSeconds wide = ExactSeconds::add_wide(c.a, c.b, twos, tens);
        EXPECT_EQ(fast.magnitude, wide.magnitude);
        EXPECT_EQ(fast.twos, wide.twos);
        EXPECT_EQ(fast.tens, wide.tens);
        EXPECT_EQ(fast.negative, wide.negative);
    }
    // A sum that overflows 128 bits takes the unbounded path and stays exact.
    const ExactSeconds big = ExactSeconds::add(make(~u128{0}, 0, 0), make(~u128{0}, 0, 0));
    // The sum is 2^129 - 2, which needs a third limb for its top bit.
    EXPECT_EQ(limbs_of(big.magnitude), (std::vector<std::uint64_t>{UINT64_MAX - 1, UINT64_MAX, 1}));
    // A tens difference beyond 10^38 goes wide as well: 1 + 10^-50.
    const ExactSeconds fine = ExactSeconds::add(make(1, 0, 0), make(1, 0, 50));
    Natural expected = pow10(50);
    expected.add_assign(Natural::from_u64(1));
    EXPECT_EQ(fine.magnitude, expected);
    EXPECT_EQ(fine.tens, 50u);
}

TEST(ExactSecondsCompare, ByValueWhateverTheRepresentation) {
    EXPECT_EQ(compare_exact(make(5, 0, 1), make(1, 1, 0)), 0);
    // The double nearest 0.1 lies slightly above one tenth, so the exact 1/10 compares as smaller.
    EXPECT_EQ(compare_exact(make(1, 0, 1), *ExactSeconds::from_f64(0.1)), -1);
    EXPECT_EQ(compare_exact(make(1, 0, 0, true), make(0, 0, 0)), -1);
    EXPECT_EQ(compare_exact(make(0, 4, 4), make(0, 0, 0)), 0);
}

// ----------------------------------------------------------- div_to_f64

TEST(ExactSecondsDivide, CorrectlyRoundedTiesToEven) {
    const double two53 = 9007199254740992.0;
    struct Case {
        const char* name;
        ExactSeconds value;
        std::uint64_t divisor;
        double expected;
    };
    // Above 2^53 doubles are 2 apart, so 2^53 + 1 ties down to 2^53 and 2^53 + 3 ties up to 2^53 +
    // 4. At the bottom of the range, 2^-1075 is a tie that goes to zero, while 3 * 2^-1076 is
    // three quarters of the smallest subnormal and rounds up to it.
    const std::vector<Case> cases = {
        {"tie to even down", make((u128{1} << 53) + 1, 0, 0), 1, two53},
        {"tie to even up", make((u128{1} << 53) + 3, 0, 0), 1, two53 + 4},
        {"one third", make(1, 0, 0), 3, 1.0 / 3.0},
        {"half of smallest subnormal", make(1, 1075, 0), 1, 0.0},
        {"three halves of it", make(3, 1076, 0), 1, std::numeric_limits<double>::denorm_min()},
        {"zero", make(0, 0, 0), 7, 0.0},
        {"tenth", make(1, 0, 1), 1, 0.1},
        {"days", make(43200, 0, 0), 86400, 0.5},
        {"negative third", make(1, 0, 0, true), 3, -1.0 / 3.0},
        {"53-bit integer", make((u128{1} << 53) - 1, 0, 0), 1, two53 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_bits(ExactSeconds::div_to_f64(c.value, c.divisor), c.expected)) << c.name;
    }
}

TEST(ExactSecondsDivide, OverflowAndUnderflowKeepTheSign) {
    const ExactSeconds two1024 = with_magnitude(Natural::from_u64(1).shl(1024), 0, 0);
    EXPECT_EQ(ExactSeconds::div_to_f64(two1024, 1), HUGE_VAL);
    EXPECT_EQ(ExactSeconds::div_to_f64(two1024.negated(), 1), -HUGE_VAL);
    // Rounds up to 2^1024: (2^53 - 1/2) * 2^971 and a little more.
    Natural near = Natural::from_u64((std::uint64_t{1} << 54) - 1).shl(970);
    // The magnitude is 2^1024 - 2^970, exactly halfway between the largest finite double, 2^1024 -
    // 2^971, and 2^1024. Ties to even picks the upper side, which is out of range and becomes
    // infinity.
    EXPECT_EQ(ExactSeconds::div_to_f64(with_magnitude(near, 0, 0), 1), HUGE_VAL);
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(ExactSeconds::div_to_f64(*ExactSeconds::from_f64(max), 1), max);

    const double r = ExactSeconds::div_to_f64(with_magnitude(Natural::from_u64(1), 0, 400, true), 1);
    EXPECT_EQ(r, 0.0);
    // The previous check also passes for positive zero, so the sign of the underflowed result is
    // tested separately.
    EXPECT_TRUE(std::signbit(r));
}

TEST(ExactSecondsDivide, GeneralPathsAgreeWithSmallValues) {
    // The same values written with five limbs, tens above 38 and twos above
    // 127 must round identically.
    struct Case {
        u128 numerator;
        std::uint32_t twos, tens;
        std::uint64_t divisor;
    };
    const std::vector<Case> cases = {
        {1, 0, 0, 3},       {2, 0, 1, 86400},  {12345678901234567ULL, 3, 17, 1},
        {7, 0, 0, 1},       {1, 60, 0, 1},     {999999999999999999ULL, 0, 18, 86400},
        {(u128{1} << 53) + 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        const double small = ExactSeconds::div_to_f64(make(c.numerator, c.twos, c.tens), c.divisor);
        // magnitude_over restates the numerator over a larger denominator. With tens raised by 40
        // the numerator gains a factor of 10^40, so the value stays the same.
        Natural scaled_tens = ExactSeconds::magnitude_over(make(c.numerator, c.twos, c.tens), c.twos,
                                                           c.tens + 40);
        EXPECT_EQ(small, ExactSeconds::div_to_f64(with_magnitude(scaled_tens, c.twos, c.tens + 40),
                                                  c.divisor));
        Natural scaled_twos = Natural::from_u128(c.numerator).shl(300);
        EXPECT_EQ(small, ExactSeconds::div_to_f64(with_magnitude(scaled_twos, c.twos + 300, c.tens),
                                                  c.divisor));
        // Even a numerator of 1 shifted by 300 has 301 bits, which guarantees the five limbs this
        // case is meant to exercise.
        EXPECT_GE(scaled_twos.limb_count(), 5u);
    }
}

// ---------------------------------------------------- shortest decimals

TEST(ShortestDecimal, PositionalText) {
    struct Case {
        double x;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {100.0, "100"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {0.30000000000000004, "0.30000000000000004"},
        {123.456, "123.456"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_decimal_text(c.x), c.text) << c.text;
    // The 5 sits at decimal place 324, after 323 zeros; no exponent form is used.
    EXPECT_EQ(shortest_decimal_text(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(ShortestDecimal, ExactSecondsReading) {
    struct Case {
        double x;
        u128 magnitude;
        std::uint32_t tens;
        bool negative;
    };
    // The denominator holds only powers of ten, and whole numbers keep tens at 0: 100.0 is 100
    // over 1, not 1 with a negative exponent. Negative zero loses its sign here, although the text
    // form prints "-0".
    const std::vector<Case> cases = {
        {0.1, 1, 1, false},
        {100.0, 100, 0, false},
        {-2.5, 25, 1, true},
        {5e-324, 5, 324, false},
        {1e21, static_cast<u128>(1000000000000000000ULL) * 1000, 0, false},
        {0.30000000000000004, 30000000000000004ULL, 17, false},
        {-0.0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto v = ExactSeconds::from_shortest_decimal(c.x);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->magnitude.to_u128(), c.magnitude) << c.x;
        EXPECT_EQ(v->tens, c.tens) << c.x;
        EXPECT_EQ(v->twos, 0u) << c.x;
        EXPECT_EQ(v->negative, c.negative) << c.x;
    }
    EXPECT_FALSE(ExactSeconds::from_shortest_decimal(std::nan("")));
    EXPECT_FALSE(ExactSeconds::from_shortest_decimal(-HUGE_VAL));
}

TEST(ShortestDecimal, AttosecondSplit) {
    struct Case {
        double x;
        i128 attoseconds;
        std::int64_t digits;
        std::uint16_t places;
    };
    const i128 e18 = 1000000000000000000LL;
    // The value in attoseconds equals attoseconds + digits / 10^places, with the whole part
    // rounded to nearest and ties going upward. So 1.5 becomes 2 - 0.5, while -1.5 becomes -1 -
    // 0.5. Away from ties, -1.7 becomes -2 + 0.3. A value with no remainder has residue {0, 0}.
    const std::vector<Case> cases = {
        {0.1, e18 / 10, 0, 0},
        {1e-20, 0, 1, 2},
        {1e-30, 0, 1, 12},
        {1.5e-18, 2, -5, 1},
        {2.5e-18, 3, -5, 1},
        {-1.5e-18, -1, -5, 1},
        {-2.5e-18, -2, -5, 1},
        {1.7e-18, 2, -3, 1},
        {-1.7e-18, -2, 3, 1},
        {5e-324, 0, 5, 306},
        {0.0, 0, 0, 0},
        {-0.0, 0, 0, 0},
        {1e20, e18 * e18 * 100, 0, 0},
        {-12.25, -12 * e18 - e18 / 4, 0, 0},
        {1.23456789012345e-10, 123456789, 12345, 6},
    };
    for (const auto& c : cases) {
        const auto split = attoseconds_of_shortest_decimal(c.x);
        ASSERT_TRUE(split) << c.x;
        EXPECT_TRUE(split->attoseconds == c.attoseconds) << c.x;
        EXPECT_EQ(split->residue, (Residue{c.digits, c.places})) << c.x;
    }
    // 2e20 seconds is 2 * 10^38 attoseconds, beyond the signed 128-bit limit of about 1.7 * 10^38,
    // while 1e20 above still fits.
    for (const double bad : {2e20, -2e20, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_FALSE(attoseconds_of_shortest_decimal(bad)) << bad;
    }
}

TEST(ShortestDecimal, U128ConversionRoundsToEven) {
    // From 2^64 up to 2^65 doubles are 4096 apart, so adding 2^11 lands exactly on a tie. One unit
    // more breaks the tie upward.
    const u128 two64 = u128{1} << 64;
    EXPECT_EQ(u128_to_f64(two64 + (u128{1} << 11)), 18446744073709551616.0);  // tie, even below
    EXPECT_EQ(u128_to_f64(two64 + (u128{3} << 11)), 18446744073709559808.0);  // tie, even above
    EXPECT_EQ(u128_to_f64(two64 + (u128{1} << 11) + 1), 18446744073709555712.0);
    // 2^128 - 1 has more bits than a double can hold and rounds up to 2^128.
    EXPECT_EQ(u128_to_f64(~u128{0}), 340282366920938463463374607431768211456.0);
}

}  // namespace
