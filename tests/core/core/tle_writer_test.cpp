/*
 * Exercises tle::encode and its helpers from one known pair of lines. The two parameterised suites
 * share a path: parse the pair afresh, let the case edit the elements, encode, then compare either
 * the error text or a slice of the written columns. The parsed elements also carry the original
 * text of the two assumed-decimal fields, so several cases clear that text first to have the
 * number alone encoded. The last tests call the rounding, checksum and padding helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "astro/tle/tle.hpp"

namespace tle = veldrian_core::astro::tle;
using tle::TleElements;

namespace {

// The last digit of a line is its checksum: the digits of the first 68 columns are added up, a
// minus sign counts as 1, and the sum is taken modulo 10. Here that sum is 145, which gives 5.
// Strict parsing needs it to stay right, so a changed digit here means a new checksum too.
const char* kLine1 = "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985";
const char* kLine2 = "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774";

// Parses anew on every call, so a case can edit its copy without touching the next one.
TleElements elements() {
    auto parsed = tle::parse_with_policy(kLine1, kLine2, tle::TlePolicy::Strict);
    EXPECT_TRUE(parsed.has_value());
    return parsed->elements;
}

// On success the two lines are joined with a bar, so a refusal case that encodes after all fails
// with the written lines in its message.
std::string encoded_or_error(const TleElements& e) {
    auto lines = tle::encode(e);
    return lines ? lines->first + "|" + lines->second : lines.error().display();
}

}  // namespace

// Guards the whole layout at once: spacing, padding, rounding and checksum of both lines have to
// come out byte for byte.
TEST(TleWriter, ReadLinesWriteBackUnchanged) {
    const auto lines = tle::encode(elements());
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->first, kLine1);
    EXPECT_EQ(lines->second, kLine2);
}

// The edit is a plain function pointer, so the lambdas in the table cannot capture anything.
struct RefusalCase {
    // Becomes part of the generated test name, so it may hold only letters, digits and underscores
    // and has to be unique within the suite.
    const char* name;
    void (*edit)(TleElements&);
    // The full display text, compared exactly; a reworded error has to be changed here as well.
    const char* message;
};

class TleWriterRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TleWriterRefusals, NameTheField) {
    TleElements e = elements();
    GetParam().edit(e);
    EXPECT_EQ(encoded_or_error(e), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TleWriterRefusals,
    ::testing::Values(
        RefusalCase{"catalog_340000", [](TleElements& e) { e.catalog_number = "340000"; },
                    "TLE catalog number 340000 cannot be encoded in a five-character field"},
        RefusalCase{"catalog_overflow", [](TleElements& e) { e.catalog_number = "99999999999"; },
                    "TLE invalid catalog number \"99999999999\": invalid numeric field"},
        RefusalCase{"catalog_empty", [](TleElements& e) { e.catalog_number = "  "; },
                    "TLE invalid catalog number \"\": invalid numeric field"},
        RefusalCase{"catalog_letter", [](TleElements& e) { e.catalog_number = "O1234"; },
                    "TLE invalid catalog number \"O1234\": invalid Alpha-5 leading letter"},
        RefusalCase{"classification", [](TleElements& e) { e.classification = "UU"; },
                    "TLE invalid field classification: must be exactly one printable ASCII character"},
        RefusalCase{"designator", [](TleElements& e) { e.international_designator = "123456789"; },
                    "TLE invalid field international_designator: must be at most eight printable ASCII characters"},
        RefusalCase{"year", [](TleElements& e) { e.epoch_year = 2057; },
                    "TLE invalid field epoch_year: outside 1957-2056, the years a two-digit TLE epoch year can name"},
        RefusalCase{"day_nan", [](TleElements& e) { e.epoch_day_of_year = NAN; },
                    "TLE invalid field epoch_day_of_year: not finite"},
        RefusalCase{"day_1000", [](TleElements& e) { e.epoch_day_of_year = 999.999999999; },
                    "TLE invalid field epoch_day_of_year: must round into [0, 1000) with eight decimals"},
        RefusalCase{"ndot_one", [](TleElements& e) { e.mean_motion_dot = 1.0; },
                    "TLE invalid field mean_motion_dot: magnitude must round below 1 with eight decimals"},
        RefusalCase{"bstar_1e9", [](TleElements& e) {
                        // 1e9 is 0.1 times ten to the 10th, and the field has room for one
                        // exponent digit only.
                        e.bstar = 1e9;
                        e.bstar_text.reset();
                    },
                    "TLE invalid field bstar: magnitude must be below 1e9, the largest single-digit exponent"},
        RefusalCase{"nddot_inf", [](TleElements& e) { e.mean_motion_double_dot = INFINITY; },
                    "TLE invalid field mean_motion_double_dot: not finite"},
        RefusalCase{"elset", [](TleElements& e) { e.elset_number = 10000; },
                    "TLE invalid field elset_number: wider than its fixed-width TLE field"},
        RefusalCase{"inclination", [](TleElements& e) { e.inclination_deg = 1000.0; },
                    "TLE invalid field inclination_deg: wider than its fixed-width TLE field"},
        RefusalCase{"eccentricity", [](TleElements& e) { e.eccentricity = 0.99999999; },
                    "TLE invalid field eccentricity: must round into [0, 1) with seven decimals"},
        RefusalCase{"eccentricity_negative", [](TleElements& e) { e.eccentricity = -0.1; },
                    "TLE invalid field eccentricity: must round into [0, 1) with seven decimals"},
        RefusalCase{"mean_motion", [](TleElements& e) { e.mean_motion = 100.0; },
                    "TLE invalid field mean_motion: wider than its fixed-width TLE field"},
        RefusalCase{"rev", [](TleElements& e) { e.rev_number = 123456; },
                    "TLE invalid field rev_number: wider than its fixed-width TLE field"},
        // The first refusal in field order wins.
        RefusalCase{"first_wins", [](TleElements& e) {
                        // The year is edited before the catalog number, yet the catalog error is
                        // expected: the order of the fields decides, not the order of the edits.
                        e.epoch_year = 2057;
                        e.catalog_number = "340000";
                    },
                    "TLE catalog number 340000 cannot be encoded in a five-character field"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FieldCase {
    const char* name;
    void (*edit)(TleElements&);
    // 1 picks the first line; any other value picks the second.
    int line;
    // Counted from 1, as TLE columns usually are; the test subtracts 1 to get a string offset.
    std::size_t first_column;
    // Its length also sets how many columns are compared, so leading and trailing blanks matter.
    const char* text;
};

class TleWriterFields : public ::testing::TestWithParam<FieldCase> {};

// Compares a slice of one line, then checks that the pair as a whole is still valid.
TEST_P(TleWriterFields, WriteTheColumns) {
    TleElements e = elements();
    GetParam().edit(e);
    const auto lines = tle::encode(e);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(lines) << lines.error().display();
    const std::string& line = GetParam().line == 1 ? lines->first : lines->second;
    // For the epoch case, column 19 becomes offset 18 and the 14 characters of the text are
    // compared.
    EXPECT_EQ(line.substr(GetParam().first_column - 1, std::string(GetParam().text).size()), GetParam().text);
    // 68 columns of data plus the checksum digit.
    EXPECT_EQ(line.size(), 69u);
    // What was written reads back.
    EXPECT_TRUE(tle::parse_with_policy(lines->first, lines->second, tle::TlePolicy::Strict));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TleWriterFields,
    ::testing::Values(
        FieldCase{"catalog_z9999", [](TleElements& e) { e.catalog_number = "339999"; }, 1, 3, "Z9999"},
        FieldCase{"catalog_a0000", [](TleElements& e) { e.catalog_number = "100000"; }, 2, 3, "A0000"},
        FieldCase{"catalog_c3456", [](TleElements& e) { e.catalog_number = "123456"; }, 1, 3, "C3456"},
        FieldCase{"catalog_padded", [](TleElements& e) { e.catalog_number = "5"; }, 1, 3, "00005"},
        FieldCase{"bstar_zero", [](TleElements& e) {
                      // A zero bstar gets the exponent +0, whereas the zero case of
                      // mean_motion_double_dot below expects -0; the two fields do not share one
                      // zero text.
                      e.bstar = 0.0;
                      e.bstar_text.reset();
                  },
                  1, 54, " 00000+0"},
        FieldCase{"bstar_negative_zero", [](TleElements& e) {
                      // Negative zero compares equal to zero, so the minus in the expected text
                      // only appears if the sign itself is looked at.
                      e.bstar = -0.0;
                      e.bstar_text.reset();
                  },
                  1, 54, "-00000+0"},
        FieldCase{"nddot_zero", [](TleElements& e) { e.mean_motion_double_dot_text.reset(); }, 1, 45, " 00000-0"},
        FieldCase{"bstar_value", [](TleElements& e) {
                      e.bstar = 3.4123e-4;
                      e.bstar_text.reset();
                  },
                  1, 54, " 34123-3"},
        // A kept text is written while it still decodes to the value.
        FieldCase{"bstar_kept_plus_sign", [](TleElements& e) { e.bstar_text = "+12808-3"; }, 1, 54, "+12808-3"},
        FieldCase{"nddot_kept_blank_exponent", [](TleElements& e) { e.mean_motion_double_dot_text = " 00000  "; }, 1,
                  45, " 00000  "},
        FieldCase{"bstar_stale_text", [](TleElements& e) { e.bstar = 3.4123e-4; }, 1, 54, " 34123-3"},
        FieldCase{"ndot_negative", [](TleElements& e) { e.mean_motion_dot = -0.00012345; }, 1, 34, "-.00012345"},
        FieldCase{"eccentricity", [](TleElements& e) { e.eccentricity = 0.0006703; }, 2, 27, "0006703"},
        FieldCase{"epoch", [](TleElements& e) {
                      // The year keeps its last two digits and the day is padded to three, giving
                      // 24 followed by 001.50000000.
                      e.epoch_year = 2024;
                      e.epoch_day_of_year = 1.5;
                  },
                  1, 19, "24001.50000000"},
        FieldCase{"inclination_negative", [](TleElements& e) { e.inclination_deg = -1.5; }, 2, 9, " -1.5000"},
        FieldCase{"designator_empty", [](TleElements& e) { e.international_designator.clear(); }, 1, 9,
                  "          "}),
    [](const auto& info) { return std::string(info.param.name); });

// 1e-11 would normally be 0.1 times ten to the -10, which needs two exponent digits. The exponent
// stops at -9 and the mantissa loses a digit instead, giving 01000-9.
TEST(TleWriter, RoundingOfAssumedDecimals) {
    const auto tiny = tle::round_assumed_decimal(tle::kBstarSpec, 1e-11);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->first, " 01000-9");
    EXPECT_EQ(tiny->second, -9);
    // Far too small for five digits even at exponent -9, so the mantissa becomes zero while the
    // sign stays.
    const auto vanishing = tle::round_assumed_decimal(tle::kBstarSpec, -1e-20);
    ASSERT_TRUE(vanishing);
    EXPECT_EQ(vanishing->first, "-00000+0");
    // 0.1234567 times ten to the -4 rounds up to the digits 12346; the result is the number a
    // reader of that text would get.
    const auto q = tle::quantize_bstar(1.234567e-5);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, tle::decode_assumed_decimal_text(" 12346-4", tle::kBstarSpec).value());
    EXPECT_EQ(tle::quantize_mean_motion_double_dot(NAN).error().display(),
              "TLE invalid field mean_motion_double_dot: not finite");
}

// Values that no rounded text reads back exactly still get the nearest
// five-digit text; those that some text reads back exactly get that text.
TEST(TleWriter, AssumedDecimalValuesRoundTripWhereATextExists) {
    // Starting at 0.10001 keeps the rounded mantissa at five digits, from 10001 to 97721, so the
    // text built below has the right width.
    for (double mantissa = 0.10001; mantissa < 1.0; mantissa += 0.0731) {
        for (int exponent = -9; exponent <= 8; exponent += 3) {
            const auto exact = tle::decode_assumed_decimal_text(
                " " + std::to_string(static_cast<int>(std::round(mantissa * 1e5))) +
                    (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent)),
                tle::kBstarSpec);
            ASSERT_TRUE(exact);
            // No kept text is passed, so the encoder has to find a fitting text from the number
            // alone.
            const auto text = tle::encode_assumed_decimal(std::nullopt, tle::kBstarSpec, *exact);
            ASSERT_TRUE(text);
            // Compares the decoded numbers exactly, with no tolerance.
            EXPECT_EQ(tle::decode_assumed_decimal_text(*text, tle::kBstarSpec).value(), *exact) << *text;
        }
    }
}

TEST(TleWriter, ChecksummedLineNeedsSixtyEightColumns) {
    EXPECT_EQ(tle::checksummed_line(std::string(67, ' ')).error().display(),
              "TLE format error: line does not match the Two-Line Element fixed-width format");
    // Each of the 68 minus signs counts as 1, and 68 modulo 10 is 8.
    EXPECT_EQ(tle::checksummed_line(std::string(68, '-')).value().back(), '8');
    // Padding never cuts: a text already longer than the width comes back whole.
    EXPECT_EQ(tle::pad_leading_with("123", 2, '0'), "123");
    EXPECT_EQ(tle::pad_leading_with("7", 3, '0'), "007");
}
