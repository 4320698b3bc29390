/*
 * Runs the validation helpers, from text parsing to range and finiteness guards, mostly through
 * tables whose rows pair an input with the exact value or FieldError expected. Helpers that can
 * refuse return a value or an error, so the tests establish which one is present before reading
 * it. The refusal tables compare whole errors, kind, field and payload together, and therefore
 * lean on the equality rules that the FieldError tests settle first. White space handling is seen
 * both through the number parsers and directly at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace v = veldrian_core::validate;
using v::FieldError;
using v::FieldErrorKind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// ---------------------------------------------------------------- FieldError

TEST(FieldError, KindNumbersAndTexts) {
    struct Row {
        FieldErrorKind kind;
        int number;
        const char* kind_text;
        const char* reason;
    };
    const Row rows[] = {
        {FieldErrorKind::Missing, 0, "missing", "missing"},
        {FieldErrorKind::NonFinite, 1, "non_finite", "not finite"},
        {FieldErrorKind::NotPositive, 2, "not_positive", "not positive"},
        {FieldErrorKind::Negative, 3, "negative", "negative"},
        {FieldErrorKind::OutOfRange, 4, "out_of_range", "out of range"},
        {FieldErrorKind::FloatParse, 5, "float_parse", "invalid float"},
        {FieldErrorKind::IntParse, 6, "int_parse", "invalid integer"},
        {FieldErrorKind::InvalidCivilDate, 7, "invalid_civil_date", "invalid civil date"},
        {FieldErrorKind::InvalidCivilTime, 8, "invalid_civil_time", "invalid civil time"},
    };
    // The number is checked in both directions, so renumbering a kind breaks the cast as well as
    // the lookup from an integer.
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<int>(r.kind), r.number);
        EXPECT_EQ(v::field_error_kind_text(r.kind), r.kind_text);
        EXPECT_EQ(v::field_error_reason_phrase(r.kind), r.reason);
        EXPECT_EQ(v::field_error_kind_from_int(r.number), r.kind);
    }
    // 9 and -1 lie just outside the numbers 0 to 8 in the table; an unknown number gives an empty
    // optional rather than some default kind.
    EXPECT_EQ(v::field_error_kind_from_int(9), std::nullopt);
    EXPECT_EQ(v::field_error_kind_from_int(-1), std::nullopt);
}

TEST(FieldError, Messages) {
    struct Row {
        FieldError error;
        const char* message;
    };
    // Quoted input is escaped so that a message stays on one readable line: control and invisible
    // characters become escapes, a byte that is not valid UTF-8 becomes \xff, and a printable
    // letter such as U+00E9 passes unchanged. The explicit length 13 keeps the embedded NUL, where
    // a plain literal would end. Years are padded to four places counting the sign, so -5 prints
    // as -005, while seconds are neither padded nor written with an exponent.
    const Row rows[] = {
        {FieldError::missing("x"), "x is missing"},
        {FieldError::non_finite("x"), "x is not a finite number"},
        {FieldError::not_positive("x"), "x must be positive"},
        {FieldError::negative("x"), "x must be non-negative"},
        {FieldError::out_of_range("x", 0, 9999, true), "x is out of range"},
        {FieldError::float_parse("lat", "1.2.3"), "lat is not a valid float: \"1.2.3\""},
        {FieldError::int_parse("n", "1 2"), "n is not a valid integer: \"1 2\""},
        {FieldError::float_parse("f", std::string("a\"b\\c\td\re\nf\0g", 13)),
         "f is not a valid float: \"a\\\"b\\\\c\\td\\re\\nf\\x00g\""},
        {FieldError::float_parse("f", "\x1b\xc2\x85|\xc3\xa9"), "f is not a valid float: \"\\u{1b}\\u{85}|\xc3\xa9\""},
        {FieldError::float_parse("f", "1\xc2\xa0" "5\xe2\x80\x8b\xff"), "f is not a valid float: \"1\\u{a0}5\\u{200b}\\xff\""},
        {FieldError::invalid_civil_date("civil datetime", 2023, 2, 30),
         "civil datetime is not a valid civil date: 2023-02-30"},
        {FieldError::invalid_civil_date("d", -5, 1, 1), "d is not a valid civil date: -005-01-01"},
        {FieldError::invalid_civil_time("t", 23, 59, 60.5), "t is not a valid civil time: 23:59:60.5"},
        {FieldError::invalid_civil_time("t", 1, 2, 61.0), "t is not a valid civil time: 01:02:61"},
        {FieldError::invalid_civil_time("t", 0, 0, 0.000001), "t is not a valid civil time: 00:00:0.000001"},
        {FieldError::invalid_civil_time("t", 24, 0, 1e21), "t is not a valid civil time: 24:00:1000000000000000000000"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.error.message(), r.message);
}

TEST(FieldError, Equality) {
    EXPECT_EQ(FieldError::float_parse("a", "x"), FieldError::float_parse("a", "x"));
    // Field names compare by content, not by address.
    std::string other_field = "a";
    // c_str() points into the string object, so its address surely differs from the literal's and
    // a pointer comparison would fail here.
    EXPECT_EQ(FieldError::missing("a"), FieldError::missing(other_field.c_str()));
    EXPECT_NE(FieldError::missing("a"), FieldError::missing("b"));
    EXPECT_NE(FieldError::missing("a"), FieldError::non_finite("a"));
    // Field and text are identical; the kind alone has to separate these two errors.
    EXPECT_NE(FieldError::float_parse("a", "x"), FieldError::int_parse("a", "x"));
    EXPECT_NE(FieldError::float_parse("a", "x"), FieldError::float_parse("a", "y"));
    // Bounds compare as doubles do: 0.0 equals -0.0, while a NaN bound makes two errors built
    // alike unequal. An expected error holding NaN would therefore never match in the tables
    // below.
    EXPECT_EQ(FieldError::out_of_range("a", 0.0, 1.0, true), FieldError::out_of_range("a", -0.0, 1.0, true));
    EXPECT_NE(FieldError::out_of_range("a", 0.0, 1.0, true), FieldError::out_of_range("a", 0.0, 1.0, false));
    EXPECT_NE(FieldError::out_of_range("a", kNaN, 1.0, true), FieldError::out_of_range("a", kNaN, 1.0, true));
    EXPECT_NE(FieldError::invalid_civil_time("a", 1, 2, kNaN), FieldError::invalid_civil_time("a", 1, 2, kNaN));
    EXPECT_NE(FieldError::invalid_civil_date("a", 2020, 2, 30), FieldError::invalid_civil_date("a", 2020, 2, 31));
}

TEST(ArithmeticError, Message) {
    EXPECT_EQ((v::ArithmeticError{"crinex numeric difference"}).message(),
              "crinex numeric difference integer arithmetic overflow");
}

// ---------------------------------------------------------------- strict_f64

TEST(StrictF64, Accepted) {
    struct Row {
        const char* text;
        double value;
    };
    // Fortran style D exponents are read like E, and a bare point on either side of the digits is
    // allowed. Surrounding Unicode white space is dropped, including the multi-byte forms in the
    // last rows.
    const Row rows[] = {
        {"  12.5  ", 12.5},
        {"1.0D-3", 0.001},
        {"1.0d-3", 0.001},
        {"1.5D+03", 1500.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"-5", -5.0},
        {"1E2", 100.0},
        {"007.25", 7.25},
        // Correctly rounded: the halfway case between 1 and the next double
        // rounds to even.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"0.1", 0.1},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        // Too small for a double: reads as zero rather than failing.
        {"1e-400", 0.0},
        {"\xc2\xa0\xe3\x80\x80" "3\xe2\x80\xa9", 3.0},  // no-break space, ideographic space, paragraph separator
        {"\t\v\f\r\n2\xc2\x85", 2.0},
    };
    for (const auto& r : rows) {
        auto got = v::strict_f64(r.text, "f");
        // The streamed text is evaluated only when the assertion fails, so error() is read only
        // when an error is present.
        ASSERT_TRUE(got.has_value()) << r.text << ": " << got.error().message();
        EXPECT_EQ(*got, r.value) << r.text;
    }
    // Kept out of the table because 0.0 == -0.0: an equality check could not notice that the
    // underflowed value lost its sign, so signbit is asked separately.
    auto negative_zero = v::strict_f64("-1e-400", "f");
    ASSERT_TRUE(negative_zero.has_value());
    EXPECT_EQ(*negative_zero, 0.0);
    EXPECT_TRUE(std::signbit(*negative_zero));
}

TEST(StrictF64, Refused) {
    struct Row {
        const char* text;
        FieldError error;
    };
    // Three outcomes are kept apart: nothing left after trimming is missing, a spelled-out or
    // overflowing non-finite number is non-finite, and anything else is a parse error. The parse
    // error carries the trimmed text as the user wrote it, so " 1.2.3 " is reported as "1.2.3" and
    // "dd" keeps its letters although d can mark an exponent.
    const Row rows[] = {
        {"", FieldError::missing("f")},
        {" \t \xe3\x80\x80 ", FieldError::missing("f")},
        {"nan", FieldError::non_finite("f")},
        {"Inf", FieldError::non_finite("f")},
        {"-infinity", FieldError::non_finite("f")},
        {"+NaN", FieldError::non_finite("f")},
        {"1e400", FieldError::non_finite("f")},
        {"-1D400", FieldError::non_finite("f")},
        {"1,5", FieldError::float_parse("f", "1,5")},
        {"0x10", FieldError::float_parse("f", "0x10")},
        {".", FieldError::float_parse("f", ".")},
        {"dd", FieldError::float_parse("f", "dd")},
        {" 1.2.3 ", FieldError::float_parse("f", "1.2.3")},
        {"1 2", FieldError::float_parse("f", "1 2")},
        {"1e", FieldError::float_parse("f", "1e")},
        {"1e+", FieldError::float_parse("f", "1e+")},
        {"+-1", FieldError::float_parse("f", "+-1")},
        {"-", FieldError::float_parse("f", "-")},
        {"1_000", FieldError::float_parse("f", "1_000")},
        {"infin", FieldError::float_parse("f", "infin")},
        {"1.5x", FieldError::float_parse("f", "1.5x")},
        // A zero-width space is not White_Space and is kept in the value.
        {"\xe2\x80\x8b" "1", FieldError::float_parse("f", "\xe2\x80\x8b" "1")},
    };
    for (const auto& r : rows) {
        auto got = v::strict_f64(r.text, "f");
        ASSERT_FALSE(got.has_value()) << r.text;
        EXPECT_EQ(got.error(), r.error) << r.text << " -> " << got.error().message();
    }
}

// ---------------------------------------------------------------- strict_int

TEST(StrictInt, SmallTypes) {
    EXPECT_EQ(v::strict_int<std::uint8_t>("255", "n"), std::uint8_t{255});
    EXPECT_EQ(v::strict_int<std::uint8_t>(" +07 ", "n"), std::uint8_t{7});
    EXPECT_EQ(v::strict_int<std::int8_t>("-128", "n"), std::int8_t{-128});
    EXPECT_EQ(v::strict_int<std::int8_t>("127", "n"), std::int8_t{127});
    // A signed type takes "-0" as zero, whereas the unsigned rows below refuse the same text
    // because of its minus sign.
    EXPECT_EQ(v::strict_int<std::int8_t>("-0", "n"), std::int8_t{0});
    // Leading zeros do not count towards the range, so a check on text length alone would wrongly
    // refuse this.
    EXPECT_EQ(v::strict_int<std::int8_t>("0000000000000000000000000042", "n"), std::int8_t{42});

    struct Row {
        const char* text;
        bool is_signed;
        FieldError error;
    };
    // The range rows sit one step outside: 256 for uint8_t, 128 and -129 for int8_t. Forms that
    // strict_f64 would accept, such as "1.0" and "1e2", are refused here, and so are digits
    // outside ASCII.
    const Row rows[] = {
        {"256", false, FieldError::int_parse("n", "256")},
        {"-1", false, FieldError::int_parse("n", "-1")},
        {"-0", false, FieldError::int_parse("n", "-0")},
        {"+", false, FieldError::int_parse("n", "+")},
        {"", false, FieldError::missing("n")},
        {"  ", false, FieldError::missing("n")},
        {"1 2", true, FieldError::int_parse("n", "1 2")},
        {"128", true, FieldError::int_parse("n", "128")},
        {"-129", true, FieldError::int_parse("n", "-129")},
        {"-", true, FieldError::int_parse("n", "-")},
        {"1.0", true, FieldError::int_parse("n", "1.0")},
        {"1e2", true, FieldError::int_parse("n", "1e2")},
        {"0x1", true, FieldError::int_parse("n", "0x1")},
        {"--1", true, FieldError::int_parse("n", "--1")},
        {"\xef\xbc\x91", true, FieldError::int_parse("n", "\xef\xbc\x91")},  // fullwidth digit one
    };
    for (const auto& r : rows) {
        // The target type is a template argument and cannot come from the row, so the flag picks
        // between two instantiations.
        if (r.is_signed) {
            auto got = v::strict_int<std::int8_t>(r.text, "n");
            ASSERT_FALSE(got.has_value()) << r.text;
            EXPECT_EQ(got.error(), r.error) << r.text;
        } else {
            auto got = v::strict_int<std::uint8_t>(r.text, "n");
            ASSERT_FALSE(got.has_value()) << r.text;
            EXPECT_EQ(got.error(), r.error) << r.text;
        }
    }
}

TEST(StrictInt, RangeLimitsOfEveryWidth) {
    EXPECT_EQ(v::strict_int<std::int16_t>("-32768", "n"), std::int16_t{-32768});
    EXPECT_FALSE(v::strict_int<std::int16_t>("32768", "n"));
    EXPECT_EQ(v::strict_int<std::uint16_t>("65535", "n"), std::uint16_t{65535});
    EXPECT_FALSE(v::strict_int<std::uint16_t>("65536", "n"));
    EXPECT_EQ(v::strict_int<std::int32_t>("-2147483648", "n"), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(v::strict_int<std::int32_t>("2147483648", "n"));
    EXPECT_EQ(v::strict_int<std::uint32_t>("4294967295", "n"), std::numeric_limits<std::uint32_t>::max());
    EXPECT_FALSE(v::strict_int<std::uint32_t>("4294967296", "n"));
    EXPECT_EQ(v::strict_int<std::int64_t>("-9223372036854775808", "n"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(v::strict_int<std::int64_t>("9223372036854775807", "n"), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(v::strict_int<std::int64_t>("9223372036854775808", "n"));
    EXPECT_FALSE(v::strict_int<std::int64_t>("-9223372036854775809", "n"));
    EXPECT_EQ(v::strict_int<std::uint64_t>("18446744073709551615", "n"), std::numeric_limits<std::uint64_t>::max());
    // This is 2^64, which would wrap to 0 in a 64-bit accumulator, so the overflow must be caught
    // while digits are added. The next line goes several digits further, where a wrapped total
    // could look plausible.
    EXPECT_FALSE(v::strict_int<std::uint64_t>("18446744073709551616", "n"));
    EXPECT_FALSE(v::strict_int<std::uint64_t>("99999999999999999999999", "n"));
    EXPECT_EQ(v::strict_int<std::size_t>("12", "n"), std::size_t{12});
}

// ---------------------------------------------------------------- guards

TEST(FiniteVec3, PassesFiniteRefusesOthers) {
    std::array<double, 3> ok{1.0, -2.0, 0.0};
    EXPECT_EQ(v::finite_vec3(ok, "r"), ok);
    for (double bad : {kNaN, kInf, -kInf}) {
        // Each bad value visits each position in turn, so a guard that skipped one component would
        // be caught.
        for (int i = 0; i < 3; ++i) {
            std::array<double, 3> vec{1.0, 2.0, 3.0};
            vec[i] = bad;
            EXPECT_EQ(v::finite_vec3(vec, "r").error(), FieldError::non_finite("r"));
        }
    }
}

TEST(Overflowed, OnlyAFiniteComputationThatLeftTheDoubles) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // A derived value alone: any non-finite one overflowed.
    EXPECT_FALSE(v::overflowed(kMax));
    EXPECT_TRUE(v::overflowed(kMax * 2.0));
    EXPECT_TRUE(v::overflowed(kNaN));
    // 5e-324 reads as the smallest subnormal double; its reciprocal is about 2e323, beyond the
    // largest double near 1.8e308, so the quotient is infinite.
    EXPECT_TRUE(v::overflowed(1.0 / 5e-324));
    // With operands the caller let through unchecked: their own NaN or
    // infinity is not an overflow.
    EXPECT_TRUE(v::overflowed(1.0 + 1e308 * 2.0, {1.0, 2.0}));
    EXPECT_FALSE(v::overflowed(kNaN + 1.0, {kNaN, 2.0}));
    EXPECT_FALSE(v::overflowed(kInf * 2.0, {1.0, kInf}));
    EXPECT_FALSE(v::overflowed(3.0, {kNaN}));
    // A whole result, its operands all checked.
    const std::array<double, 3> finite{1.0, -kMax, 0.0};
    // Doubling kMax gives minus infinity in the middle element, which must be found although its
    // neighbours are finite.
    const std::array<double, 3> past{1.0, -kMax * 2.0, 0.0};
    EXPECT_FALSE(v::overflowed(finite));
    EXPECT_TRUE(v::overflowed(past));
    // With no elements there is nothing non-finite, so an empty result has not overflowed.
    EXPECT_FALSE(v::overflowed(std::span<const double>()));
}

TEST(ClampMagnitude, ClampsAndRefusesMeaninglessLimits) {
    EXPECT_EQ(v::clamp_magnitude(-7, 5), -5.0);
    EXPECT_EQ(v::clamp_magnitude(7, 5), 5.0);
    EXPECT_EQ(v::clamp_magnitude(3, 5), 3.0);
    // An infinite value is pulled back to the limit like any other, and an infinite limit is legal
    // and simply never binds. Only a negative or NaN limit is refused.
    EXPECT_EQ(v::clamp_magnitude(kInf, 5), 5.0);
    EXPECT_EQ(v::clamp_magnitude(3, kInf), 3.0);
    EXPECT_EQ(v::clamp_magnitude(3, 0), 0.0);
    auto nan = v::clamp_magnitude(kNaN, 5);
    // NaN passes through as a value and not as an error. It is unequal to itself, so presence and
    // NaN are tested separately instead of with EXPECT_EQ.
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    // A bound that cannot be a magnitude is refused, never asserted on.
    EXPECT_EQ(v::clamp_magnitude(3, -1).error(), FieldError::negative("limit"));
    EXPECT_EQ(v::clamp_magnitude(3, kNaN).error(), FieldError::non_finite("limit"));
}

TEST(RepresentableInFixedField, Table) {
    struct Row {
        // When false the width is ignored, which is why those rows can carry a width of 0 and
        // still expect true.
        bool enforce;
        unsigned width;
        unsigned decimals;
        double value;
        bool expected;
    };
    // A value fits when its text at the given number of decimals reads back as the same double
    // and, if enforced, is no longer than width. 1.25 needs four bytes, so width 3 refuses it;
    // 1.005 is stored slightly low and prints as "1.00", which reads back as another number. NaN
    // and infinities are accepted whatever the width. For 0.5 with 4000000000 decimals the text
    // would take 4000000002 bytes, over the enforced 3000000000 but exact when width is ignored.
    const Row rows[] = {
        {true, 5, 2, 1.25, true},
        {true, 3, 2, 1.25, false},
        {false, 0, 1, 0.1, true},
        {false, 0, 2, 1.005, false},
        {true, 1, 3, kNaN, true},
        {true, 1, 3, -kInf, true},
        {true, 5, 2, -1.25, true},   // "-1.25" is exactly five bytes
        {true, 4, 2, -1.25, false},
        {false, 0, 0, 2.5, false},   // "2" (ties to even) does not read back
        {false, 0, 0, 3.0, true},
        {false, 0, 60, 0.1, true},
        {false, 0, 1100, 5e-324, true},   // beyond the exact expansion: trailing zeros only
        {false, 0, 323, 5e-324, false},   // rounds to zero
        {false, 0, 324, 5e-324, true},    // a single 5 in the last place reads back
        {true, 70000, 65535, 0.1, true},
        {true, 65536, 65535, 0.1, false},  // "0." plus 65535 decimals is 65537 bytes
        {true, 3000000000u, 4000000000u, 0.5, false},
        {false, 0, 4000000000u, 0.5, true},
        {true, 5, 2, 1e300, false},
        {false, 0, 2, 1e300, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(v::representable_in_fixed_field(r.enforce, r.width, r.decimals, r.value), r.expected)
            << r.enforce << " " << r.width << " " << r.decimals << " " << r.value;
    }
}

// ---------------------------------------------------------------- decimal seconds

TEST(DecimalSecondToSubseconds, Splits) {
    struct Row {
        const char* text;
        unsigned digits;
        std::int64_t whole;
        // Up to 38 digits are allowed, and a count near 10^38 is far beyond 64 bits but below the
        // signed 128-bit limit of about 1.7 * 10^38.
        __int128 count;
    };
    // C++ has no integer literal of this size, so the power is built by multiplication. Rows use
    // e37 * 10, which is 10^38 and still fits.
    const __int128 e37 = [] {
        __int128 x = 1;
        for (int i = 0; i < 37; ++i) x *= 10;
        return x;
    }();
    // The fraction is cut to the asked digits and rounded up when the first dropped digit is 5 or
    // more: 12.3456789 at 6 digits keeps 345678, drops a 9 and gives 345679. Rounding never
    // carries into the whole seconds, so 59.9999995 gives 59 and a count of 1000000. The sign sits
    // on the whole part when that is nonzero, as in -1.5; an integer 0 cannot hold it, so -0.5
    // gives 0 and -500000.
    const Row rows[] = {
        {"12.3456789", 6, 12, 345679},
        {"12.3456784", 6, 12, 345678},
        {"12.34567849", 6, 12, 345678},  // only the first dropped digit decides
        {"59.9999995", 6, 59, 1000000},
        {"7", 6, 7, 0},
        {"+7.5", 6, 7, 500000},
        {"-0.5", 6, 0, -500000},
        {"-0.25", 6, 0, -250000},
        {"-0.0", 6, 0, -1},
        {"-0.000", 6, 0, -1},
        {"-0", 6, 0, 0},
        {"-1.5", 6, -1, 500000},
        {"0.5", 1, 0, 5},
        {"0.96", 1, 0, 10},
        {"1.000000000000001", 15, 1, 1},
        {"0.99999999999999999999999999999999999999", 38, 0, e37 * 10 - 1},
        {"0.999999999999999999999999999999999999995", 38, 0, e37 * 10},
        {"9223372036854775807.1", 6, 9223372036854775807LL, 100000},
    };
    for (const auto& r : rows) {
        auto got = v::decimal_second_to_subseconds(r.text, r.digits);
        ASSERT_TRUE(got.has_value()) << r.text << ": " << got.error().message();
        EXPECT_EQ(got->whole_s, r.whole) << r.text;
        // Standard streams define no output for __int128, so equality is tested inside
        // EXPECT_TRUE. The printed cast keeps only 64 bits and does not show the largest counts in
        // full.
        EXPECT_TRUE(got->subseconds == r.count) << r.text << " got " << static_cast<long long>(got->subseconds);
    }
}

TEST(DecimalSecondToSubseconds, Refusals) {
    // This parser is stricter than strict_f64: it does not trim, takes no exponent and wants
    // digits on both sides of a point. 9223372036854775808 is one more than the 64-bit whole
    // seconds can hold.
    const char* texts[] = {"7.", ".5", "1.2e3", " 1.5", "1.5 ", "", "-", "-.5", "+", "1.-5",
                           "1.5.5", "a.5", "9223372036854775808.0", "1..5", "1.+5"};
    for (const char* text : texts) {
        auto got = v::decimal_second_to_subseconds(text, 6);
        ASSERT_FALSE(got.has_value()) << text;
        // The call takes no field name, so the error has a fixed one, and it returns the text
        // untouched, outer spaces included.
        EXPECT_EQ(got.error(), FieldError::float_parse("civil datetime", text)) << text;
    }
}

TEST(DecimalSecondToSubseconds, DigitsOutsideWhatFitsAreRefused) {
    // Zero digits has no meaning and more than 38 overflow the 128-bit count:
    // both are refused instead of trusting the caller.
    for (unsigned digits : {0u, 39u, 1000u}) {
        // The text itself is valid, so only the digit count can cause the refusal.
        auto got = v::decimal_second_to_subseconds("1.5", digits);
        ASSERT_FALSE(got.has_value()) << digits;
        EXPECT_EQ(got.error(), FieldError::out_of_range("digits", 1, 38, true));
    }
}

// ---------------------------------------------------------------- increasing

TEST(RequireStrictlyIncreasing, Table) {
    struct Row {
        std::vector<double> values;
        std::optional<FieldError> error;
    };
    // An order failure carries the previous value and the offending one as its bounds, so 1, 2, 2
    // reports 2.0 and 2.0; equal neighbours already fail. Finiteness is tested as well, even for a
    // lone value, and 1, NaN is reported as non-finite rather than as out of order.
    const Row rows[] = {
        {{}, std::nullopt},
        {{5.0}, std::nullopt},
        {{-1.0, 0.0, 1e-300, 2.0}, std::nullopt},
        {{1.0, 2.0, 2.0}, FieldError::out_of_range("t", 2.0, 2.0, false)},
        {{3.0, 1.0, kNaN}, FieldError::out_of_range("t", 3.0, 1.0, false)},  // stops at the first failure
        {{1.0, kNaN}, FieldError::non_finite("t")},
        {{kInf}, FieldError::non_finite("t")},
        {{kNaN}, FieldError::non_finite("t")},
    };
    for (const auto& r : rows) {
        auto got = v::require_strictly_increasing(std::span<const double>(r.values), "t");
        if (r.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *r.error);
        } else {
            EXPECT_TRUE(got.has_value());
        }
    }
}

TEST(RequireStrictlyIncreasing, MapsRecordsOnTheFly) {
    struct Segment {
        double start_s;
    };
    std::vector<Segment> segments{{0.0}, {10.0}, {5.0}};
    // The callable yields the number to compare for each record, and the error reports those
    // numbers: 10.0 followed by 5.0, the second pair.
    auto got = v::require_strictly_increasing(segments, [](const Segment& s) { return s.start_s; }, "segment start");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), FieldError::out_of_range("segment start", 10.0, 5.0, false));
}

// ---------------------------------------------------------------- white space

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnly) {
    // Both ends carry white space of several encodings, three-byte characters next to a plain
    // space, while the space between a and b must survive.
    EXPECT_EQ(v::trim_white_space("\xe1\x9a\x80 a b\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f"), "a b");
    // Zero-width space and BOM are not White_Space; a stray continuation
    // byte is not either.
    EXPECT_EQ(v::trim_white_space("\xef\xbb\xbf" "a"), "\xef\xbb\xbf" "a");
    EXPECT_EQ(v::trim_white_space(" a\xe2\x80\x8b "), "a\xe2\x80\x8b");
    // A lone 0x85 byte is not U+0085, which UTF-8 writes as C2 85 and which strict_f64 does strip
    // above. Trimming therefore has to decode whole characters instead of matching single bytes.
    EXPECT_EQ(v::trim_white_space(" \x85 "), "\x85");
    EXPECT_EQ(v::trim_white_space("a\xc2"), "a\xc2");  // truncated sequence kept whole
}
