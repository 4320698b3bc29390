// The record-number shortcut of the SP3 reader against the general decimal
// reader, bit for bit: every text the shortcut accepts must give the double
// the strict reader gives, and every text it declines must still be read by
// the general field path.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "sp3/fields.hpp"
#include "sp3/text.hpp"
#include "validate/numbers.hpp"

namespace {

namespace sp3 = veldrian_core::sp3;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// A position record whose four 14-column fields all hold `field`.
std::string record_with(const std::string& field) {
    std::string line = "PG01";
    for (int k = 0; k < 4; ++k) line += field;
    return line;
}

// The general reader's value of a field: the strict decimal reader on the
// trimmed text.
double general(const std::string& field) {
    auto v = veldrian_core::validate::strict_f64(sp3::trim_ascii(field), "coordinate");
    EXPECT_TRUE(v.has_value()) << field;
    return v ? *v : 0.0;
}

void expect_same_as_general(const std::string& field) {
    ASSERT_EQ(field.size(), 14u) << '"' << field << '"';
    const std::string line = record_with(field);
    std::array<double, 4> usual{};
    ASSERT_TRUE(sp3::read_usual_record_numbers(line, usual)) << '"' << field << '"';
    const double expected = general(field);
    for (double v : usual) EXPECT_EQ(bits(v), bits(expected)) << '"' << field << '"';
    // The field path (which the shortcut stands in for) agrees as well.
    auto coord = sp3::parse_coord(line, 4, 18);
    ASSERT_TRUE(coord.has_value()) << '"' << field << '"';
    EXPECT_EQ(bits(*coord), bits(expected)) << '"' << field << '"';
}

TEST(Sp3UsualRecordNumbers, EdgeTextsMatchTheGeneralReaderBitForBit) {
    for (const char* field : {"      0.000000", "     -0.000000", "     +0.000000", "      0.000001",
                              "     -0.000001", " 999999.999999", "-999999.999999", "1234567.123456",
                              "9999999.999999", "0000000.000000", "-000001.000000", "+999999.999999",
                              "  26000.123456", " -26000.654321", "      1.100000", "      0.300000",
                              "      9.007199", " 123456.789012"}) {
        expect_same_as_general(field);
    }
}

TEST(Sp3UsualRecordNumbers, NegativeZeroKeepsItsSign) {
    std::array<double, 4> usual{};
    ASSERT_TRUE(sp3::read_usual_record_numbers(record_with("     -0.000000"), usual));
    EXPECT_TRUE(std::signbit(usual[0]));
    ASSERT_TRUE(sp3::read_usual_record_numbers(record_with("      0.000000"), usual));
    EXPECT_FALSE(std::signbit(usual[0]));
}

TEST(Sp3UsualRecordNumbers, RandomFieldsMatchTheGeneralReaderBitForBit) {
    std::mt19937_64 rng(20230219);
    char buf[32];
    for (int n = 0; n < 200000; ++n) {
        const int int_digits = 1 + static_cast<int>(rng() % 7);
        std::uint64_t limit = 1;
        for (int k = 0; k < int_digits; ++k) limit *= 10;
        const std::uint64_t whole = rng() % limit;
        const std::uint64_t frac = rng() % 1000000;
        const bool negative = (rng() & 1) != 0 && int_digits < 7;
        std::snprintf(buf, sizeof buf, "%s%llu.%06llu", negative ? "-" : "", static_cast<unsigned long long>(whole),
                      static_cast<unsigned long long>(frac));
        std::string field(buf);
        field.insert(0, 14 - field.size(), ' ');
        expect_same_as_general(field);
        if (::testing::Test::HasFailure()) return;
    }
}

// Texts of another form are declined whole; the general path still reads
// them (or refuses them) on its own.
TEST(Sp3UsualRecordNumbers, OtherFormsAreDeclined) {
    for (const char* field : {"              ", "      0.00000 ", "     0.0000000", "   1.000000e+0",
                              "     1 .000000", "    - 1.000000", "     --1.00000", "      .1234567",
                              "     +-1.00000", "     1,000000 ", "  0x1.000000  ", "    nan.000000",
                              "    1-.000000 ", "     1.00000a0", "\t     1.000000"}) {
        std::array<double, 4> usual{};
        EXPECT_FALSE(sp3::read_usual_record_numbers(record_with(field), usual)) << '"' << field << '"';
    }
    std::array<double, 4> usual{};
    // A line too short for the clock field is declined as a whole.
    EXPECT_FALSE(sp3::read_usual_record_numbers("PG01      1.000000      2.000000      3.000000", usual));
}

// The clock field's bad-clock sentinel and blanks read as absent on both
// paths, and a usual clock reads as the general reader's value.
TEST(Sp3UsualRecordNumbers, ClockSentinelBlankAndValue) {
    const std::string coords = "PG01      1.000000      2.000000      3.000000";
    for (const char* clock : {" 999999.999999", "-999999.999999", "999999.9999990"}) {
        auto c = sp3::parse_clock_us(coords + clock);
        ASSERT_TRUE(c.has_value()) << clock;
        EXPECT_FALSE(c->has_value()) << clock;
    }
    auto blank = sp3::parse_clock_us(coords + "              ");
    ASSERT_TRUE(blank.has_value());
    EXPECT_FALSE(blank->has_value());
    auto value = sp3::parse_clock_us(coords + "    -12.345678");
    ASSERT_TRUE(value.has_value() && value->has_value());
    EXPECT_EQ(bits(**value), bits(general("    -12.345678")));
    auto near = sp3::parse_clock_us(coords + " 999999.999998");
    ASSERT_TRUE(near.has_value() && near->has_value());
    EXPECT_EQ(bits(**near), bits(general(" 999999.999998")));
}

}  // namespace
