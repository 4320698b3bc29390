/*
 * Checks the CRINEX code from its smallest parts up to whole files: reset tokens, numeric and text
 * differences, fixed-width number writing and scaled decimal reading come first, then header
 * bookkeeping, decoding and encoding. The decode tests build a small compressed text with the
 * local helpers, pass it through `decode` or `decode_to`, and compare the resulting RINEX lines by
 * index, so they depend on the fixed number of header lines those helpers emit. The encode tests
 * start from plain RINEX and close the loop by decoding the result again. Refusals are compared by
 * their full message text, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crinex/decode.hpp"
#include "crinex/decoder.hpp"
#include "crinex/diff.hpp"
#include "crinex/encode.hpp"
#include "crinex/rinex_reader.hpp"
#include "fixtures.hpp"

namespace cx = veldrian_core::crinex;

namespace {

// Brings the text to exactly 60 columns so that a header label appended to it starts in column 61,
// where RINEX places labels. Longer text is cut at 60, not rejected.
std::string label(std::string_view text) {
    std::string out(text);
    out.resize(60, ' ');
    return out;
}

// Ends every line with a newline, the last one included, so joined pieces can be concatenated
// directly and compared byte for byte with decoder output.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string parse_message(const veldrian_core::error::Error& error) { return error.display(); }

// Opens in binary mode so line endings reach the comparison unchanged. A file that can't be opened
// yields an empty string, not an error, so callers have to check for that themselves.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Yields three header lines. The literal before the system letter is 40 characters long, which
// puts the letter in column 41, and `types` has to carry its own count and column spacing.
std::string rinex2_header(std::string_view system, std::string_view types) {
    return join({label(std::string("     2.11           OBSERVATION DATA    ") + std::string(system)) +
                     "RINEX VERSION / TYPE",
                 label(types) + "# / TYPES OF OBSERV", label("") + "END OF HEADER"});
}

std::string crx1(const std::string& header, const std::vector<std::string>& body) {
    return label("1.0") + "CRINEX VERS   / TYPE\n" + label("prog") + "CRINEX PROG   / DATE\n" + header + join(body);
}

}  // namespace

TEST(CrinexReset, Tokens) {
    struct Row {
        std::string field;
        std::optional<cx::Reset> reset;
        std::string error;  // empty: accepted
    };
    // A field without an ampersand is an accepted plain difference and gives no reset. With one,
    // the text is split at the first ampersand, so "1&2&3" fails on the value "2&3", not on the
    // order. The value may use the full 64-bit range, hence the row one past `INT64_MAX`.
    const std::vector<Row> rows = {
        {"15", std::nullopt, ""},
        {"1&0", cx::Reset{1, 0}, ""},
        {" +2&-17 ", cx::Reset{2, -17}, ""},
        {"6&9223372036854775807", cx::Reset{6, INT64_MAX}, ""},
        {"1&-9223372036854775808", cx::Reset{1, INT64_MIN}, ""},
        {"0&5", std::nullopt, "parse error: CRINEX reset order 0 out of range 1..=6"},
        {"7&5", std::nullopt, "parse error: CRINEX reset order 7 out of range 1..=6"},
        {"&5", std::nullopt, "parse error: CRINEX reset order in \"&5\" invalid"},
        {"+&5", std::nullopt, "parse error: CRINEX reset order in \"+&5\" invalid"},
        {"3&", std::nullopt, "parse error: CRINEX reset value in \"3&\" invalid"},
        {"3&-", std::nullopt, "parse error: CRINEX reset value in \"3&-\" invalid"},
        {"1&9223372036854775808", std::nullopt, "parse error: CRINEX reset value in \"1&9223372036854775808\" invalid"},
        {"1&2&3", std::nullopt, "parse error: CRINEX reset value in \"1&2&3\" invalid"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        auto parsed = cx::parse_reset(row.field);
        if (row.error.empty()) {
            ASSERT_TRUE(parsed.has_value());
            // Compares optionals, so for a row like "15" this demands an empty result and not
            // merely a successful parse.
            EXPECT_EQ(*parsed, row.reset);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parse_message(parsed.error()), row.error);
        }
    }
}

TEST(CrinexNumDiff, OrdersRiseToTheResetOrder) {
    // At order 1 each step adds its delta to the previous value, so from 0 three deltas of 5 give
    // 5, 10 and 15.
    cx::NumDiff first = cx::NumDiff::start({1, 0});
    for (std::int64_t expected : {5, 10, 15}) EXPECT_EQ(first.decompress(5).value(), expected);

    // The order climbs by one per step until it reaches 3. From 100 with a delta of 10: 100+10 =
    // 110, then 10+2*110-100 = 130, then 10+3*130-3*110+100 = 170, and from there it stays third
    // order: 10+3*170-3*130+110 = 240.
    cx::NumDiff third = cx::NumDiff::start({3, 100});
    std::vector<std::int64_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(third.decompress(10).value());
    EXPECT_EQ(got, (std::vector<std::int64_t>{110, 130, 170, 240}));

    // A restart keeps stale history but never reads it.
    third.restart({1, 7});
    EXPECT_EQ(third.decompress(1).value(), 8);
}

TEST(CrinexNumDiff, OverflowRefusesAndKeepsTheArc) {
    // The arc starts 10 below the maximum, so a delta of 20 can't be represented while a delta of
    // 5 can.
    cx::NumDiff arc = cx::NumDiff::start({3, INT64_MAX - 10});
    const cx::NumDiff before = arc;
    auto failed = arc.decompress(20);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(parse_message(failed.error()), "parse error: CRINEX crinex numeric difference integer arithmetic overflow");
    EXPECT_EQ(arc.count, before.count);
    EXPECT_EQ(arc.history[0], before.history[0]);
    // The next step starts from the old history, at the first order.
    EXPECT_EQ(arc.decompress(5).value(), INT64_MAX - 5);
    // An intermediate product that leaves the range refuses too: 2*h1.
    auto doubled = arc.decompress(0);
    // The exact second-order result would be 2*(MAX-5)-(MAX-10) = MAX, which fits. It is refused
    // because the doubling alone overflows, and the count stays at the one step that succeeded.
    ASSERT_FALSE(doubled.has_value());
    EXPECT_EQ(arc.count, 1u);
}

TEST(CrinexTextDiff, BlankKeepsAmpersandBlanks) {
    struct Row {
        std::string diff;
        std::string result;
    };
    // Starting from "ABC", a blank in the difference keeps the old character, an ampersand turns
    // it into a blank, and anything else replaces it. Positions past the old end extend the text,
    // and a blank there adds a blank: "  &  " gives "AB" and three blanks. An empty difference
    // leaves the text as it was.
    const std::vector<Row> rows = {
        {" &D", "A D"}, {"", "ABC"}, {"   XY", "ABCXY"}, {"  &  ", "AB   "}, {"   &X", "ABC X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.diff);
        cx::TextDiff text;
        text.force_init("ABC");
        EXPECT_EQ(text.decompress(row.diff), row.result);
    }
    // Invalid UTF-8 in the state reads with replacement characters.
    cx::TextDiff broken;
    // The lone lead byte before the parenthesis becomes one replacement character, and the cut-off
    // two-byte tail becomes a single one as well, not one per byte.
    broken.force_init("a\xC3(b\xE2\x82");
    EXPECT_EQ(broken.decompress(""), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
}

TEST(CrinexWriters, ValuesAndClocks) {
    EXPECT_EQ(cx::format_value(0).value(), "         0.000");
    // Values are integer thousandths written right-aligned in 14 columns. A negative value below
    // one in size drops its leading zero, whereas zero itself keeps it.
    EXPECT_EQ(cx::format_value(-5).value(), "         -.005");
    EXPECT_EQ(cx::format_value(123456).value(), "       123.456");
    EXPECT_EQ(cx::format_value(-1500).value(), "        -1.500");
    // The largest value that fills all 14 columns; one more thousandth needs 15 and is refused,
    // not widened. The minus sign takes a column, so the negative limit is a factor of ten
    // smaller.
    EXPECT_EQ(cx::format_value(9999999999999).value(), "9999999999.999");
    EXPECT_FALSE(cx::format_value(10000000000000).has_value());
    EXPECT_EQ(cx::format_value(-999999999999).value(), "-999999999.999");
    EXPECT_FALSE(cx::format_value(-1000000000000).has_value());
    // This value has no positive counterpart in 64 bits, so a writer that negates before
    // formatting must handle it separately.
    EXPECT_FALSE(cx::format_value(INT64_MIN).has_value());
    // The arguments are the scaled value, the number of decimals and the field width. Unlike an
    // observation value, a positive clock below one second also loses its leading zero.
    EXPECT_EQ(cx::format_clock(123456789, 9, 12).value(), "  .123456789");
    EXPECT_EQ(cx::format_clock(-1, 9, 12).value(), " -.000000001");
    EXPECT_EQ(cx::format_clock(-1234567890, 9, 12).value(), "-1.234567890");
    EXPECT_FALSE(cx::format_clock(-12345678901, 9, 12).has_value());
    EXPECT_EQ(cx::pad_to("ab", 4), "ab  ");
    // Padding never shortens: text already wider than the target comes back whole.
    EXPECT_EQ(cx::pad_to("abcdef", 4), "abcdef");
    EXPECT_EQ(cx::trim_end("a b  "), "a b");
}

TEST(CrinexScaledDecimal, ReadsExactlyOrRefuses) {
    struct Row {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // Scaled to three decimals. Extra digits are accepted when they are zeros, so "1.23400000"
    // reads as 1234, but "1.23456" is refused because it would have to be rounded. Either side of
    // the point may be empty, though not both.
    const std::vector<Row> rows = {
        {"0.5", 500},       {".5", 500},        {"2.25", 2250},       {"-0.25", -250},     {"  12  ", 12000},
        {"+3.", 3000},      {"1.2340", 1234},   {"1.23400000", 1234}, {"1.23456", std::nullopt},
        {"1.234x", std::nullopt}, {"--1.5", std::nullopt}, {"1.-5", std::nullopt}, {"-", std::nullopt},
        {".", std::nullopt}, {"1e3", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto value = cx::parse_scaled_decimal(row.text, 3, "observation");
        if (row.value) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, *row.value);
        } else {
            ASSERT_FALSE(value.has_value());
            EXPECT_EQ(parse_message(value.error()), "parse error: CRINEX invalid observation: \"" + row.text + "\"");
        }
    }
    // The digits fit in 64 bits and only scaling them by 10^12 overflows, which is reported as an
    // arithmetic error and not as invalid text.
    auto overflow = cx::parse_scaled_decimal("9223372036854775", 12, "v3.epoch.clock");
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(parse_message(overflow.error()), "parse error: CRINEX v3.epoch.clock integer arithmetic overflow");
}

TEST(CrinexHeader, TypeListsAndCounts) {
    struct Row {
        std::vector<std::string> lines;  // each given with its label
        std::string error;
    };
    const std::string sys = "SYS / # / OBS TYPES";
    const std::string rx2 = "# / TYPES OF OBSERV";
    // Declares 15 codes but lists 13, leaving two that a continuation record must supply. The rows
    // below vary what follows it.
    const std::string fifteen = "G   15 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1L";
    const std::vector<Row> rows = {
        {{label(fifteen) + sys, label("       L1L D1L") + sys, label("") + "END OF HEADER"}, ""},
        {{label(fifteen) + sys, label("       L1L D1L S1L") + sys},
         "parse error: CRINEX SYS / # / OBS TYPES continuation record names 3 codes where 2 remain: \"" +
             label("       L1L D1L S1L") + sys + "\""},
        {{label(fifteen) + sys, label("") + "END OF HEADER"},
         "parse error: CRINEX observation type list is 2 codes short of its count before END OF HEADER"},
        {{label(fifteen) + sys, label("R    1 C1C") + sys},
         "parse error: CRINEX observation type list is 2 codes short of its count before SYS / # / OBS TYPES"},
        {{label("       L1L") + sys},
         "parse error: CRINEX SYS / # / OBS TYPES continuation record continues no declared list: \"" +
             label("       L1L") + sys + "\""},
        {{label("G    1 C1C L1C") + sys},
         "parse error: CRINEX SYS / # / OBS TYPES record names 2 codes for a count of 1: \"" + label("G    1 C1C L1C") +
             sys + "\""},
        {{label("G    0") + sys},
         "parse error: CRINEX invalid rinex3.obs_type_count: observation count must be positive in \"" +
             label("G    0") + sys + "\""},
        {{label("     x    C1") + rx2},
         "parse error: CRINEX invalid rinex2.obs_type_count: rinex2.obs_type_count is not a valid integer: \"x\" in \"" +
             label("     x    C1") + rx2 + "\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines.front());
        // A fresh decoder per row, because an unfinished type list is state that would carry over
        // into the next row.
        cx::Decoder decoder;
        std::string error;
        for (const std::string& line : row.lines) {
            auto r = decoder.classify_header_label(line, cx::header_label(line));
            if (!r) {
                error = parse_message(r.error());
                break;
            }
        }
        EXPECT_EQ(error, row.error);
    }
}

TEST(CrinexHeader, CountsBySystemLetterWithABlankFallback) {
    const std::string rx2 = "# / TYPES OF OBSERV";
    // The system letter M marks a mixed file; its single type list then has to serve satellites of
    // any system as well as an empty satellite name.
    cx::Decoder mixed;
    ASSERT_TRUE(mixed.classify_header_label(label("     2.11           OBSERVATION DATA    M") + "RINEX VERSION / TYPE",
                                            "RINEX VERSION / TYPE"));
    ASSERT_TRUE(mixed.classify_header_label(label("     2    C1    L1") + rx2, rx2));
    EXPECT_EQ(mixed.obs_count_for("R05").value(), 2u);
    EXPECT_EQ(mixed.obs_count_for("").value(), 2u);

    cx::Decoder gps;
    ASSERT_TRUE(gps.classify_header_label(label("     2.11           OBSERVATION DATA    G") + "RINEX VERSION / TYPE",
                                          "RINEX VERSION / TYPE"));
    ASSERT_TRUE(gps.classify_header_label(label("     3    C1    L1    L2") + rx2, rx2));
    EXPECT_EQ(gps.obs_count_for("G05").value(), 3u);
    // The list was declared in a file for system G, yet a satellite of another system still gets
    // its count of 3 and no error.
    EXPECT_EQ(gps.obs_count_for("E05").value(), 3u);

    cx::Decoder none;
    auto missing = none.obs_count_for("C05");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(parse_message(missing.error()), "parse error: CRINEX satellite \"C05\" has no declared observation count");
}

TEST(CrinexDecode, Version1EpochLayout) {
    // 14 satellites, 7 observations each: an epoch continuation line, two
    // data lines per satellite, the clock in columns 69-80.
    std::string sats;
    // Builds G01 to G14: the tens digit comes from the prefix and the units from i % 10, so 10
    // becomes "G1" plus "0". The result is 42 characters.
    for (int i = 1; i <= 14; ++i) sats += (i < 10 ? "G0" : "G1") + std::to_string(i % 10);
    const std::string header = rinex2_header("G", "     7    C1    L1    L2    P1    P2    S1    S2");
    // The leading ampersand makes the epoch line a full restatement and decodes to a blank. The
    // second body line is the clock, started as a first-order arc.
    std::vector<std::string> body = {"&22  1  1  0  0  0.0000000  0 14" + sats, "1&123456789"};
    // Seven arc starts separated by blanks, then the flag text, whose first character is the first
    // flag of the first observation.
    for (int i = 0; i < 14; ++i) body.push_back("1&1 1&2 1&3 1&4 1&5 1&6 1&7 1");
    auto decoded = cx::decode(crx1(header, body));
    ASSERT_TRUE(decoded.has_value()) << parse_message(decoded.error());
    std::vector<std::string> lines;
    std::istringstream in(*decoded);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three header lines, two epoch lines and 14 satellites with two data lines each.
    ASSERT_EQ(lines.size(), 3u + 2 + 28);
    // The epoch fields take 32 columns and twelve satellites take 36, so the clock's 12 columns
    // end at column 80. The last two satellites move to the next line, indented by 32.
    EXPECT_EQ(lines[3], " 22  1  1  0  0  0.0000000  0 14" + sats.substr(0, 36) + "  .123456789");
    EXPECT_EQ(lines[3].size(), 80u);
    EXPECT_EQ(lines[4], std::string(32, ' ') + sats.substr(36));
    // Each observation occupies 16 columns, 14 for the value and two for flags, with five per
    // line. The flag "1" therefore touches the first value, and trailing blanks are trimmed.
    EXPECT_EQ(lines[5], "         0.0011          0.002           0.003           0.004           0.005");
    EXPECT_EQ(lines[6], "         0.006           0.007");
}

TEST(CrinexDecode, Version1BlanksTheFlagsOfMissingObservations) {
    const std::string header = rinex2_header("G", "     2    C1    L1");
    // The flag text "1 1" sets the first flag of both observations. In the next epoch "1000 " adds
    // 1000 to the first arc and leaves the second field empty; the last epoch starts both arcs
    // afresh.
    const std::vector<std::string> body = {"&22  1  1  0  0  0.0000000  0  1G01", "", "1&1000 1&2000 1 1",
                                           std::string(17, ' ') + "1", "", "1000 ",
                                           std::string(17, ' ') + "2", "", "1&5 1&6 "};
    std::vector<std::string> lines;
    auto done = cx::decode_to(crx1(header, body), [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(done.has_value()) << parse_message(done.error());
    // Three header lines, then one epoch line and one data line for each of the three epochs.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "         1.0001          2.0001");
    // The second observation is missing: its flags go with it, the first keeps its own.
    EXPECT_EQ(lines[6], "         2.0001");
    // The blanked flags stay blank until the difference restates them.
    EXPECT_EQ(lines[8], "         0.0051          0.006");
}

TEST(CrinexDecode, LinesBeforeAFailingRecordAreHandedOver) {
    const std::string header = rinex2_header("G", "     1    C1");
    const std::vector<std::string> body = {"&22  1  1  0  0  0.0000000  0  1G01", "", "1&1000 ",
                                           std::string(17, ' ') + "1", "", "5 ",
                                           std::string(17, ' ') + "2", "", "x "};
    std::vector<std::string> lines;
    auto done = cx::decode_to(crx1(header, body), [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_FALSE(done.has_value());
    // Past the first epoch the span of the two epochs read last is named too.
    EXPECT_EQ(parse_message(done.error()),
              "parse error: CRINEX line 14: observation delta \"x\" is not an integer (in the epochs of lines 9-14)");
    // Two complete epochs arrive. The epoch line of the third had already been read but is not
    // handed over, since its data failed.
    ASSERT_EQ(lines.size(), 3u + 4);
    EXPECT_EQ(lines[5], " 22  1  1  0  0  1.0000000  0  1G01");
    EXPECT_EQ(lines[6], "         1.005");
    // The string form gives no partial text: the same input yields just the error.
    EXPECT_FALSE(cx::decode(crx1(header, body)).has_value());
}

TEST(CrinexDecode, EventsCopyTheirLinesAndEmptyTheSatelliteList) {
    const std::string header = rinex2_header("G", "     1    C1");
    const std::vector<std::string> body = {
        "&22  1  1  0  0  0.0000000  0  1G01", "", "1&1000 ",
        "&22  1  1  0  0  0.5000000  6  0",  // a cycle-slip flag with no record lines
        std::string(28, ' ') + "0  1G01", "", "5 ",  // a difference from the event's line
    };
    auto decoded = cx::decode(crx1(header, body));
    ASSERT_FALSE(decoded.has_value());
    // The text difference may still build on the event line, but the arcs are gone: G01 reappears
    // and its delta of 5 has no start value, although G01 had an arc before the event.
    EXPECT_EQ(parse_message(decoded.error()),
              "parse error: CRINEX line 12: observation G01[0] has a delta before any arc init (in the epochs of "
              "lines 9-12)");
}

TEST(CrinexEncode, Rinex2CycleSlipEpochsTravelOnlyWhenTheirLineCountsAgree) {
    const auto text = [](std::string_view types, const std::vector<std::string>& records) {
        std::vector<std::string> lines = {" 22  1  1  0  0  0.0000000  6  2G01G02"};
        lines.insert(lines.end(), records.begin(), records.end());
        return rinex2_header("G", types) + join(lines);
    };
    // Four types fit on one line per satellite, so two satellites occupy the two lines that the
    // epoch's count announces.
    auto four = cx::encode_crinex(text("     4    C1    L1    L2    P2", {"  1", "  2"}));
    ASSERT_TRUE(four.has_value()) << parse_message(four.error());
    auto back = cx::decode(*four);
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(back->find(" 22  1  1  0  0  0.0000000  6  2G01G02\n  1\n  2\n"), std::string::npos);

    // Six types need two lines per satellite, as five fit on a line, giving four lines against a
    // count of two.
    auto six = cx::encode_crinex(text("     6    C1    L1    L2    P2    S1    S2", {"1", "2", "3", "4"}));
    ASSERT_FALSE(six.has_value());
    EXPECT_EQ(parse_message(six.error()),
              "parse error: RINEX-2 cycle slip epoch for 2 satellites occupies 4 lines after its epoch line (0 "
              "satellite list continuation lines and 4 record lines), but CRINEX 1 copies exactly 2 lines after an "
              "event epoch, so this flag 6 epoch cannot be carried: \" 22  1  1  0  0  0.0000000  6  2G01G02\"");
}

TEST(CrinexEncode, Rinex2SatelliteContinuationLines) {
    std::string sats;
    for (int i = 1; i <= 25; ++i) sats += "G" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Twelve satellites fit on a line, so 25 split into 12, 12 and 1, with continuation lines
    // indented to column 33.
    std::vector<std::string> lines = {" 22  1  1  0  0  0.0000000  0 25" + sats.substr(0, 36),
                                      std::string(32, ' ') + sats.substr(36, 36),
                                      std::string(32, ' ') + sats.substr(72)};
    for (int i = 0; i < 25; ++i) {
        char value[32];
        // Fills a 14-column value, then a blank first flag and a second flag of 1, so the round
        // trip also covers flag positions.
        std::snprintf(value, sizeof value, "  2%02d00000.123 1", i);
        lines.emplace_back(value);
    }
    const std::string text = rinex2_header("G", "     1    C1") + join(lines);
    auto stream = cx::parse_rinex_obs(text);
    ASSERT_TRUE(stream.has_value()) << parse_message(stream.error());
    ASSERT_EQ(stream->epochs.size(), 1u);
    // The reader joins the continuation lines into one epoch text with their indentation removed.
    EXPECT_EQ(stream->epochs[0].epoch_text, " 22  1  1  0  0  0.0000000  0 25" + sats);
    ASSERT_EQ(stream->epochs[0].satellites.size(), 25u);
    EXPECT_EQ(stream->epochs[0].satellites[24].satellite, "G25");
    auto encoded = cx::encode_crinex(text);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(cx::decode(*encoded).value(), text);
}

TEST(CrinexDecode, FixtureTwinsAreExact) {
    const auto dir = veldrian_test::fixtures_dir();
    for (const auto& [crx, rnx] : std::vector<std::pair<std::string, std::string>>{
             {"crinex/sample.crx", "crinex/sample.rnx"}, {"crinex/AJAC3550.21D", "rinex-obs/AJAC3550.21O"}}) {
        SCOPED_TRACE(crx);
        const std::string text = slurp(dir / crx);
        // Catches an unreadable fixture here, before an empty text is taken for a decoder problem.
        ASSERT_FALSE(text.empty());
        auto decoded = cx::decode(text);
        ASSERT_TRUE(decoded.has_value()) << parse_message(decoded.error());
        EXPECT_EQ(*decoded, slurp(dir / rnx));
    }
}
