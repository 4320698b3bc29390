/*
 * Checks format_e19_12, which turns a double into a 19-character clock field or refuses it, by
 * sending each written field back through the strict number reader. Fixed tables pin the spellings
 * and the refusals, and a seeded random sweep then covers values nobody listed by hand. Results
 * are compared as bit patterns, so a field that loses the last bit or the sign of zero fails.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "rinex_clock/numeric.hpp"
#include "validate/numbers.hpp"

namespace rc = veldrian_core::rinex_clock;
using rc::numeric::format_e19_12;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The field read back as the clock reader reads it.
std::optional<double> read_back(const std::string& text) {
    auto value = veldrian_core::validate::strict_f64(text, "value");
    return value ? std::optional<double>(*value) : std::nullopt;
}

}  // namespace

TEST(RinexClockNumeric, SpellingsInStepOrder) {
    struct Row {
        double value;
        const char* text;
    };
    // Every text is 19 characters, and the exponent decides how they are shared out. 1.5e-5 has
    // room for sign, "0.", twelve digits and "E-04". 1e100 needs a five-character exponent, so the
    // leading zero goes. 1.234567890123e100 also gives up the blank sign column.
    const Row rows[] = {
        {1.5e-5, " 0.150000000000E-04"},
        {-0.0, "-0.000000000000E+00"},
        {0.0, " 0.000000000000E+00"},
        {-0.123456789012, "-0.123456789012E+00"},
        {123456789012.0, " 0.123456789012E+12"},
        {1e-100, " 0.100000000000E-99"},
        // Thirteen digits.
        {1.234567890123e-5, " 1.234567890123E-05"},
        {1234567890123.0, " 1.234567890123E+12"},
        {1e99, " 1.000000000000E+99"},
        // Three-digit exponents.
        {1e100, " .100000000000E+101"},
        {1e-101, " .100000000000E-100"},
        {std::numeric_limits<double>::denorm_min(), " .494065645841E-323"},
        {1.234567890123e100, "1.234567890123E+100"},
        // Fallback spellings: more digits, or a shorter exponent.
        {1.2345678901234, "1.23456789012340E00"},
        {12345678901234.0, "1.23456789012340E13"},
        {-1.234567890123e100, "-12.345678901230E99"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto text = format_e19_12("bias", row.value);
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, row.text);
        const auto back = read_back(*text);
        ASSERT_TRUE(back.has_value());
        // Comparing the doubles with == would let -0.0 pass for 0.0, and the table holds both.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(row.value));
    }
}

TEST(RinexClockNumeric, RefusalsNameTheCallersField) {
    const std::string_view loss = rc::numeric::kLossReason;
    struct Row {
        const char* field;
        double value;
        std::string_view reason;
    };
    // 0.1 + 0.2 is 0.30000000000000004, which takes 17 significant digits to pin down. No
    // 19-character field holds that many beside the exponent, so the value is refused and not
    // rounded.
    const Row rows[] = {
        {"bias", kNaN, "must be finite"},
        {"rate", kInf, "must be finite"},
        {"sigma", -kInf, "must be finite"},
        {"acceleration", 0.1 + 0.2, loss},
        {"rate_sigma", std::numeric_limits<double>::max(), loss},
        {"additional_values", std::numeric_limits<double>::min(), loss},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        const auto text = format_e19_12(row.field, row.value);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), rc::RinexClockError::invalid_input(row.field, row.reason));
    }
}

TEST(RinexClockNumeric, EveryWrittenValueReadsBackAndTwelveDigitsAreCanonical) {
    std::mt19937_64 rng(20240601);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int k = 0; k < 20000; ++k) {
        // Random bits reach subnormals, infinities and NaNs as well as ordinary numbers. Most
        // finite ones need more digits than the field has, so the refusal branch below gets the
        // bulk of the work.
        const double value = std::bit_cast<double>(bits(rng));
        const auto text = format_e19_12("bias", value);
        if (!std::isfinite(value)) {
            EXPECT_FALSE(text.has_value());
            continue;
        }
        if (!text) {
            // A refused value with a two-digit exponent has no spelling of
            // 13 digits or fewer (three-digit exponents leave less room).
            if (std::fabs(value) < 1e-98 || std::fabs(value) > 1e98) continue;
            // "%.12e" prints 13 significant digits, correctly rounded. If those read back to the
            // same bits, a fitting spelling existed and the refusal was wrong.
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.12e", value);
            EXPECT_NE(std::bit_cast<std::uint64_t>(std::strtod(buf, nullptr)), std::bit_cast<std::uint64_t>(value));
            continue;
        }
        ASSERT_EQ(text->size(), 19u);
        const auto back = read_back(*text);
        ASSERT_TRUE(back.has_value()) << *text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << *text;
    }
    // Decimals of at most 12 significant digits within the two-digit
    // exponents always take the canonical form with their own digits.
    std::uniform_int_distribution<std::int64_t> mantissa(1, 999999999999);
    // The canonical exponent is this one plus the number of mantissa digits: at lowest 1 - 95 =
    // -94, at highest 12 + 86 = 98, so it keeps to two digits.
    std::uniform_int_distribution<int> exponent(-95, 86);
    for (int k = 0; k < 20000; ++k) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%lldE%d", static_cast<long long>(mantissa(rng)), exponent(rng));
        const double value = std::strtod(buf, nullptr);
        const auto text = format_e19_12("bias", (k % 2) ? -value : value);
        ASSERT_TRUE(text.has_value()) << buf;
        EXPECT_EQ(text->substr(1, 2), "0.") << *text;
        char expected[64];
        // Printed from the unsigned value, because the sign sits alone at index 0 of the field. In
        // the field the digits start at index 3, after "0."; in this buffer the point is at index
        // 1, hence the + 2 below.
        std::snprintf(expected, sizeof expected, "%.11e", value);
        // The same twelve digits as the correctly rounded decimal.
        EXPECT_EQ(text->substr(3, 1), std::string(1, expected[0])) << *text;
        EXPECT_EQ(text->substr(4, 11), std::string(expected + 2, 11)) << *text;
    }
}
