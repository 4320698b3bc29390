// BLQ reading and writing: the real ocean-loading table read, written and
// read back; refusals with their kinds, lines and texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures.hpp"
#include "tides/ocean_blq.hpp"

namespace {

namespace oc = veldrian_core::tides::ocean;
using veldrian_core::tides::BlqParseReason;
using veldrian_core::tides::BlqWriteReason;
using veldrian_core::tides::TideError;
using Placement = oc::OceanLoadingBlqCommentPlacement;

// Opens the file in binary so that line ends reach the parser as stored. A file that can't be
// opened records a failure and yields an empty text; the check is an `EXPECT` because `ASSERT`
// can't be used in a function that returns a value.
std::string read_fixture(const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "blq" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Eleven different values, one per column, so a value that lands under the wrong constituent
// shows: column 0 holds 0.1 and column 10 holds 1.1.
const std::string kRow = " .1 .2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n";

// A station line followed by `rows` copies of `kRow`. Six rows make a complete block;
// `block("ONSA", 4)` gives a text of five lines that stops two rows short.
std::string block(const std::string& station, int rows = 6) {
    std::string out = "  " + station + "\n";
    for (int r = 0; r < rows; ++r) out += kRow;
    return out;
}

TEST(OceanBlq, WholeTableReadsWritesAndReadsBackEqual) {
    const std::string text = read_fixture("oceanload");
    auto blocks = oc::parse_ocean_loading_blq_blocks(text);
    ASSERT_TRUE(blocks) << blocks.error().display();
    EXPECT_EQ(blocks->size(), 3247u);
    const auto& first = blocks->front();
    EXPECT_EQ(first.station, "0256");
    EXPECT_EQ(first.comments.front().line, "$$ Ocean loading displacement");
    // The header is searched for among the first block's comments, since lines above the first
    // station are kept with that station.
    bool has_header = false;
    for (const auto& c : first.comments) has_header = has_header || c.line.starts_with("$$ COLUMN ORDER:");
    EXPECT_TRUE(has_header);
    // The last comment of this block stands between its station line and its first row, hence row
    // 0 and not `before_station()`.
    EXPECT_EQ(first.comments.back().placement, Placement::before_row(0));
    EXPECT_EQ(first.coefficients.amplitude_m[0][0], 0.00542);
    // The six rows of a block are three of amplitudes and then three of phases, so
    // `phase_deg[2][10]` is the last value of the sixth row.
    EXPECT_EQ(first.coefficients.phase_deg[2][10], -160.9);

    auto written = oc::write_ocean_loading_blq_blocks(*blocks);
    ASSERT_TRUE(written) << written.error().display();
    auto again = oc::parse_ocean_loading_blq_blocks(*written);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(*again == *blocks);

    // One station cut out of the table reads with the single-block reader.
    const auto at = text.find("  0256\n");
    auto next = at;
    // Each turn moves `next` to the start of the following line. The ten line ends must exist: a
    // failed `find` returns `npos`, and adding 1 would wrap it to 0.
    for (int line = 0; line < 10; ++line) next = text.find('\n', next) + 1;  // station, 3 comments, 6 rows
    auto single = oc::parse_ocean_loading_blq_block(std::string_view(text).substr(at, next - at));
    ASSERT_TRUE(single) << single.error().display();
    // Only the coefficients are compared with the table's first block, because the slice starts at
    // the station line and so lacks whatever stood above it.
    EXPECT_EQ(single->coefficients, first.coefficients);
    auto via_coefficients = oc::OceanLoadingBlq::from_blq_block(std::string_view(text).substr(at, next - at));
    ASSERT_TRUE(via_coefficients);
    EXPECT_EQ(*via_coefficients, *single);
}

// One unsupported name in the header refuses the whole text, and no blocks are returned. The
// refusal is checked through its fields, which callers can branch on, and through its displayed
// text.
TEST(OceanBlq, AtmosphericTableRefusedAtItsColumnOrderHeader) {
    const std::string text = read_fixture("testatm.atl");
    auto blocks = oc::parse_ocean_loading_blq_blocks(text);
    ASSERT_FALSE(blocks);
    EXPECT_EQ(blocks.error().variant, TideError::Variant::BlqParse);
    EXPECT_EQ(blocks.error().blq_parse.reason, BlqParseReason::UnsupportedConstituent);
    EXPECT_EQ(blocks.error().blq_parse.text, "COSS1");
    EXPECT_EQ(blocks.error().display(), "invalid BLQ block at line 16: unsupported constituent COSS1");
}

TEST(OceanBlq, SwappedHeaderHoldsAcrossBlocksAndIsRestated) {
    // Eleven names, so the column count is right and the repeat is what gets refused: `mf` and
    // `Mf` count as the same constituent. The header is refused at its own line although no
    // station follows it.
    const std::string header = "$$ COLUMN ORDER: S2 M2 N2 K2 K1 O1 P1 Q1 mf Mf SSA\n";
    auto dup = oc::parse_ocean_loading_blq_blocks(header);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().display(), "invalid BLQ block at line 1: duplicate constituent Mf");

    const std::string text = "$$ COLUMN ORDER: S2 M2 N2 K2 K1 O1 P1 Q1 mf MM SSA\n" + block("ONSA") +
                             " $$ between\n" + block("WTZR");
    auto blocks = oc::parse_ocean_loading_blq_blocks(text);
    ASSERT_TRUE(blocks) << blocks.error().display();
    ASSERT_EQ(blocks->size(), 2u);
    // The header stands only above ONSA, yet WTZR must be read by it too. With S2 in the first
    // column, .1 goes to index 1 and .2 to index 0, while SSA stays last and keeps 1.1.
    for (const auto& b : *blocks) {
        EXPECT_EQ(b.coefficients.amplitude_m[0][0], 0.2);
        EXPECT_EQ(b.coefficients.amplitude_m[0][1], 0.1);
        EXPECT_EQ(b.coefficients.phase_deg[2][10], 1.1);
    }
    // A comment after the sixth row of ONSA belongs to the next station when there is one. Its
    // leading space is kept.
    EXPECT_EQ((*blocks)[1].comments.at(0).placement, Placement::before_station());
    EXPECT_EQ((*blocks)[1].comments.at(0).line, " $$ between");
    auto written = oc::write_ocean_loading_blq_blocks(*blocks);
    ASSERT_TRUE(written);
    // The rows go back in the file's order: .1 first.
    EXPECT_NE(written->find("\n              0.1              0.2"), std::string::npos) << *written;
    // Equality after reading back also shows that the written text carries the swapped order:
    // without it, 0.1 would return under M2 instead of S2.
    EXPECT_TRUE(*oc::parse_ocean_loading_blq_blocks(*written) == *blocks);
}

// A column-order line needs no comment marker. It is kept as a comment with its place among the
// rows, because rows above and below it are read differently.
TEST(OceanBlq, HeaderBetweenRowsAppliesFromTheNextRow) {
    std::string text = "  ONSA\n" + kRow + kRow + "M2 K1 S2 N2 K2 O1 P1 Q1 MF MM SSA\n" + kRow + kRow + kRow + kRow;
    auto b = oc::parse_ocean_loading_blq_block(text);
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(b->comments.at(0).placement, Placement::before_row(2));
    // Row 1 is still in the default order, where the second column is S2.
    EXPECT_EQ(b->coefficients.amplitude_m[1][1], 0.2);
    EXPECT_EQ(b->coefficients.amplitude_m[2][4], 0.2);  // K1 second from row 2 on
    // From row 2 on S2 is the third column, so its value is .3.
    EXPECT_EQ(b->coefficients.amplitude_m[2][1], 0.3);
}

// Rows of plain decimals are read in one pass; the same values spelled with
// an exponent take the general reader. Both must give the same coefficients,
// bit for bit.
TEST(OceanBlq, PlainRowsReadAsTheGeneralReaderReadsThem) {
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937_64 rng(65);
    for (int trial = 0; trial < 50; ++trial) {
        std::string plain = "  ONSA\n";
        std::string spelled = "  ONSA\n";
        for (int r = 0; r < 6; ++r) {
            for (int k = 0; k < 11; ++k) {
                const int digits = 1 + static_cast<int>(rng() % 15);
                // At most 15 digits are kept, so the digits taken as one integer stay below 2^53
                // and are exact in a double. Small draws give shorter tokens.
                std::string token = std::to_string(rng() % 1000000000000000ull).substr(0, static_cast<std::size_t>(digits));
                // The point may fall at either end as well as inside: 42 can become `.42`, `4.2`
                // or `42.`.
                token.insert(rng() % (token.size() + 1), ".");
                if (rng() % 3 == 0) token.insert(0, rng() % 2 ? "-" : "+");
                plain += " " + token;
                // The exponent `e0` multiplies by one, so only the spelling differs.
                spelled += " " + token + "e0";
            }
            plain += "\n";
            spelled += "\n";
        }
        auto a = oc::parse_ocean_loading_blq_block(plain);
        auto b = oc::parse_ocean_loading_blq_block(spelled);
        ASSERT_TRUE(a && b) << plain;
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t k = 0; k < 11; ++k) {
                // Bits are compared because `==` would let -0.0 pass for 0.0, and a token such as
                // `-0.` can occur.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a->coefficients.amplitude_m[r][k]),
                          std::bit_cast<std::uint64_t>(b->coefficients.amplitude_m[r][k]))
                    << plain;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a->coefficients.phase_deg[r][k]),
                          std::bit_cast<std::uint64_t>(b->coefficients.phase_deg[r][k]))
                    << plain;
            }
        }
    }
}

TEST(OceanBlq, ValuesAndLines) {
    std::string rows;
    // Both letter cases of the `D` exponent, and a negative zero in the last column, which ends up
    // in `phase_deg[2][10]` through the sixth row.
    for (int r = 0; r < 6; ++r) rows += " 1.5D-3 1.5d-3 .3 .4 .5 .6 .7 .8 .9 1.0 -0\r\n";
    auto b = oc::parse_ocean_loading_blq_block("$$ c\r\n\r\n  Station With Spaces \u3000\r\n" + rows +
                                               "\u00a0$$ tail\r\n");
    ASSERT_TRUE(b) << b.error().display();
    // The inner spaces of the name stay; the trailing space and the ideographic space U+3000 are
    // trimmed.
    EXPECT_EQ(b->station, "Station With Spaces");
    EXPECT_EQ(b->coefficients.amplitude_m[0][0], 0.0015);
    EXPECT_EQ(b->coefficients.amplitude_m[0][1], 0.0015);
    // -0.0 equals 0.0, so only the sign bit can show that the sign was read.
    EXPECT_TRUE(std::signbit(b->coefficients.phase_deg[2][10]));
    // The blank line between the first comment and the station is not kept as a comment.
    ASSERT_EQ(b->comments.size(), 2u);
    EXPECT_EQ(b->comments[0].line, "$$ c");
    // A no-break space may precede the marker. It stays in the stored line, while the carriage
    // return is dropped.
    EXPECT_EQ(b->comments[1].line, "\u00a0$$ tail");
    EXPECT_EQ(b->comments[1].placement, Placement::after_rows());
    auto text = b->to_blq_block();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\n           0.0015           0.0015"), std::string::npos);
    EXPECT_NE(text->find("               -0\n"), std::string::npos);
    EXPECT_EQ(*oc::parse_ocean_loading_blq_block(*text), *b);
}

// `line` is 0 where the refusal concerns the text as a whole, such as an empty one or one with two
// blocks. `name` becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct ParseCase {
    const char* name;
    std::string text;
    std::size_t line;
    std::string message;
};

class OceanBlqParseRefusals : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OceanBlqParseRefusals, FirstFailureWithItsLineAndText) {
    const auto& c = GetParam();
    auto r = oc::parse_ocean_loading_blq_block(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line, c.line);
    EXPECT_EQ(r.error().display(), "invalid BLQ block at line " + std::to_string(c.line) + ": " + c.message);
}

// Several cases pin which fault wins. In `twelve` the column count is reported before the
// unreadable `x`. In `comma` and `overlong_space` the row still has eleven tokens, so the joined
// token is the fault; the bytes C0 A0 are not valid UTF-8 and don't separate columns. `cut_short`
// names the station's line and gives the end of the text in the message. `nan` in the first column
// quotes the whole row, while further on it is refused by itself as non-finite.
INSTANTIATE_TEST_SUITE_P(
    Cases, OceanBlqParseRefusals,
    ::testing::Values(
        ParseCase{"empty", "", 0, "empty BLQ block"},
        ParseCase{"blank", " \n\t\r\n", 0, "empty BLQ block"},
        ParseCase{"comments_only", "$$ a\n! b\n", 0, "empty BLQ block"},
        ParseCase{"two_blocks", block("A") + block("B"), 0, "expected one BLQ station block, found 2"},
        ParseCase{"short_header", "$$ column order M2 S2 N2\n", 1, "coefficient row has 3 columns, expected 11"},
        ParseCase{"unsupported", "# Column Order: XX S2\n", 1, "unsupported constituent XX"},
        ParseCase{"bare_header", "M2 K1\n", 1, "coefficient row has 2 columns, expected 11"},
        ParseCase{"order_word", "$$ row ORDER: (M2 S2 N2)\n", 1, "coefficient row has 3 columns, expected 11"},
        ParseCase{"row_first", kRow, 1, "missing station identifier"},
        ParseCase{"overlong_space", "  A\n .1\xC0\xA0.2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1 1.2\n", 2,
                  "invalid number \".1\xC0\xA0.2\""},
        ParseCase{"second_station", "  A\n" + kRow + "  B\n", 3,
                  "invalid number \"B\"; in the block of station A, lines 1-3, after 1 of 6 coefficient rows"},
        ParseCase{"cut_short", block("ONSA", 4), 1,
                  "station ONSA has 4 coefficient rows, expected 6; the text ends at line 5"},
        ParseCase{"twelve", "  A\n .1 .2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1 x\n", 2, "coefficient row has 12 columns, expected 11"},
        ParseCase{"nan_later", "  A\n .1 nan .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n", 2, "non-finite number \"nan\""},
        ParseCase{"overflow_later", "  A\n .1 1D400 .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n", 2, "non-finite number \"1D400\""},
        ParseCase{"nan_first", "  A\n nan .2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n", 2,
                  "invalid number \"nan .2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1\""},
        ParseCase{"comma", "  A\n .1,.2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1 1.2\n", 2, "invalid number \".1,.2\""},
        ParseCase{"quoted", "  A\n .1 \"\\\t .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n", 2, "invalid number \"\\\"\\\\\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A single number where a station is due is a name, not a short coefficient row. The writer
// accepts it too; it refuses a name that would read as a full row of eleven numbers.
TEST(OceanBlq, NumericStationNamesOpenBlocks) {
    auto b = oc::parse_ocean_loading_blq_block(block("-12.5"));
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(b->station, "-12.5");
    EXPECT_TRUE(b->to_blq_block());
}

// `bad_value` is stored as one phase of the block; 0.0 there means that the fault lies in the
// station or the comments.
struct WriteCase {
    const char* name;
    std::string station;
    std::vector<oc::OceanLoadingBlqComment> comments;
    double bad_value;
    std::string message;
};

class OceanBlqWriteRefusals : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OceanBlqWriteRefusals, FirstFailureWithItsText) {
    const auto& c = GetParam();
    oc::OceanLoadingBlqBlock b;
    b.station = c.station;
    b.comments = c.comments;
    // Phase row 1 comes after the three amplitude rows, so the message calls it coefficient row 4,
    // counting from 0. Index 8 is Mf.
    b.coefficients.phase_deg[1][8] = c.bad_value;
    // The faulty block stands between two others. The valid one ahead shows that the message
    // counts blocks from 0, and the one behind makes it not the last, which the `after_rows` case
    // needs.
    std::vector<oc::OceanLoadingBlqBlock> blocks = {*oc::parse_ocean_loading_blq_block(block("FIRST")), b, b};
    blocks[2].comments.clear();
    blocks[2].coefficients = {};
    auto r = oc::write_ocean_loading_blq_blocks(blocks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().variant, TideError::Variant::BlqWrite);
    EXPECT_EQ(r.error().display(), "cannot write BLQ block 1: " + c.message);
}

const auto kBefore = Placement::before_station();
const auto kAfter = Placement::after_rows();

// The station and comment cases are texts that would not read back as what they were: a name like
// `M2 S2` would be taken for a header, and a comment `hello` for something other than a comment.
// `1e308 * 10` overflows to infinity. In `bad_header` the lone `$$` is accepted, so the message
// names comment 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OceanBlqWriteRefusals,
    ::testing::Values(
        WriteCase{"empty", "", {}, 0.0, "empty station identifier"},
        WriteCase{"line_break", "A\nB", {}, 0.0, "station identifier contains a line break"},
        WriteCase{"space", " A", {}, 0.0, "station identifier has leading or trailing whitespace"},
        WriteCase{"dollar", "$A", {}, 0.0, "station identifier starts with a comment marker"},
        WriteCase{"header", "M2 S2", {}, 0.0, "station identifier reads as a column-order header"},
        WriteCase{"row", "1 2 3 4 5 6 7 8 9 10 -11", {}, 0.0, "station identifier reads as a coefficient row"},
        WriteCase{"non_finite", "A", {}, 1e308 * 10, "coefficient row 4 constituent Mf is not finite"},
        WriteCase{"comment_cr", "A", {{kBefore, "$$ x\r"}}, 0.0, "comment 0 contains a line break"},
        WriteCase{"row_nine", "A", {{Placement::before_row(9), "$$ x"}}, 0.0,
                  "comment 0 is placed after the sixth coefficient row"},
        WriteCase{"blank", "A", {{kBefore, " "}}, 0.0, "comment 0 would not be read as a comment"},
        WriteCase{"bad_header", "A", {{kBefore, "$$"}, {kBefore, "$$ column order: M2 S2"}}, 0.0,
                  "comment 1 is a column-order header the parser refuses: coefficient row has 2 columns, expected 11"},
        WriteCase{"plain_text", "A", {{kBefore, "hello"}}, 0.0, "comment 0 would not be read as a comment"},
        WriteCase{"order", "A", {{Placement::before_row(1), "$$"}, {Placement::before_row(0), "$$"}}, 0.0,
                  "comment 1 is placed before the comment preceding it"},
        WriteCase{"after_rows", "A", {{kAfter, "$$"}}, 0.0,
                  "comment 0 follows the coefficient rows of a block that is not the last"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OceanBlq, WritesShortestValuesInSixteenColumns) {
    oc::OceanLoadingBlqBlock b;
    b.station = "ONSA";
    b.coefficients.amplitude_m[0][0] = 0.00352;
    // Doubles of this size are 16 apart, and the nearest one is 123456789012345680. Its 18 digits
    // overflow the 16 columns, so only the space written ahead of each value keeps it apart from
    // its neighbour.
    b.coefficients.amplitude_m[0][1] = 123456789012345678.0;
    // No block is no text: the reader refuses a text without a station.
    const auto none = oc::write_ocean_loading_blq_blocks({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().blq_write.reason, BlqWriteReason::NoBlocks);
    auto text = b.to_blq_block();
    ASSERT_TRUE(text);
    // Each value takes a space and then 16 columns, aligned right: 0.00352 has ten spaces before
    // it. Coefficients left unset are written as 0.
    EXPECT_TRUE(text->starts_with("  ONSA\n          0.00352 123456789012345680                0"));
    EXPECT_EQ(*oc::parse_ocean_loading_blq_block(*text), b);
}

}  // namespace
