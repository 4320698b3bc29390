/*
 * Tests how one clock record is read from its parent line and any continuation line, and how a
 * record is built from parts. Lines are tried by fixed columns and by white space, and the record
 * keeps which way was used, for the parent and the continuation separately. read_parent and
 * read_continuation each take a single line, while read_record_at joins them over a source text
 * and a list of line starts. Two seeded sweeps compare the results with the texts they were
 * generated from or with the strict number reader. The last tests cover the lists derived from
 * records and the checks made by create.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "rinex_clock/record.hpp"
#include "validate/numbers.hpp"

namespace rc = veldrian_core::rinex_clock;
using rc::ClockLayout;
using rc::ClockRecordReading;
using rc::ClockRecordType;
using rc::RinexClockError;
using veldrian_core::astro::time::TimeScale;

namespace {

// Most rows read under GPS time. The UTC reading is there for the second label 60.5, which it
// accepts at the end of 2016 and which GPS refuses.
const rc::EpochReading kGps{TimeScale::Gpst, true};
const rc::EpochReading kUtc{TimeScale::Utc, false};

std::string read_fixture(const std::string& name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "clock" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Offsets of the line starts, as read_record_at expects them. A line feed opens a new line only if
// something follows it: "a\nb\n" gives 0 and 2, and an empty text gives none.
std::vector<std::size_t> line_starts(const std::string& source) {
    std::vector<std::size_t> starts;
    if (!source.empty()) starts.push_back(0);
    for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '\n' && k + 1 < source.size()) starts.push_back(k + 1);
    }
    return starts;
}

// The order of the members matters: they are initialised as declared, so starts is computed from
// source after the string has been moved in. With the two swapped, line_starts would read a string
// not yet constructed.
struct Text {
    std::string source;
    std::vector<std::size_t> starts;
    explicit Text(std::string s) : source(std::move(s)), starts(line_starts(source)) {}
};

}  // namespace

TEST(RinexClockRecord, RecordsOfRealFiles) {
    struct Row {
        std::string file;
        std::size_t line;  // 1-based parent line
        ClockLayout layout;
        ClockRecordType type;
        std::string name;
        std::size_t values;
        std::size_t lines;
        ClockRecordReading reading;
        std::optional<ClockRecordReading> continuation;
        double bias;
    };
    // In the first row the parent fits the V300 columns while its continuation reads only by white
    // space. The two readings are independent, so one uneven line does not change how the other is
    // recorded.
    const Row rows[] = {
        {"USNO1.txt", 32, ClockLayout::V300, ClockRecordType::AR, "AREQ", 6, 2, ClockRecordReading::columns(ClockLayout::V300),
         ClockRecordReading::whitespace(), -0.123456789012},
        {"USNO1.txt", 34, ClockLayout::V300, ClockRecordType::AS, "G16", 2, 1, ClockRecordReading::columns(ClockLayout::V300),
         std::nullopt, -0.123456789012},
        {"example1.txt", 27, ClockLayout::V304, ClockRecordType::AR, "AREQ00USA", 6, 2,
         ClockRecordReading::columns(ClockLayout::V304), ClockRecordReading::columns(ClockLayout::V304), -0.123456789012},
        {"example1.txt", 30, ClockLayout::V304, ClockRecordType::AR, "GOLD", 4, 2,
         ClockRecordReading::columns(ClockLayout::V304), ClockRecordReading::columns(ClockLayout::V304), -0.0123456789012},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + ":" + std::to_string(row.line));
        const Text text(read_fixture(row.file));
        // The index counts from 0, but the record states its line from 1, hence the - 1 here and
        // the plain row.line below.
        const auto read = rc::read_record_at(text.source, text.starts, row.line - 1, row.layout, kGps);
        ASSERT_TRUE(read.has_value()) << read.error().error.message();
        const rc::ClockRecord& r = read->record;
        EXPECT_EQ(read->lines, row.lines);
        EXPECT_EQ(r.line, row.line);
        EXPECT_EQ(r.line_count, row.lines);
        EXPECT_EQ(r.record_type, row.type);
        EXPECT_EQ(r.name, row.name);
        EXPECT_EQ(r.values.size(), row.values);
        // Exact equality is intended: the literal in the table and the field in the file spell the
        // same decimal, so both must round to the same double.
        EXPECT_EQ(r.values.front(), row.bias);
        EXPECT_EQ(r.reading, row.reading);
        EXPECT_EQ(r.continuation_reading, row.continuation);
        EXPECT_EQ(r.civil_epoch(), (rc::ClockEpoch{1994, 7, 14, 20, 59, 0.0}));
        ASSERT_TRUE(r.epoch.has_value());
        EXPECT_EQ(r.epoch->scale, TimeScale::Gpst);
    }
    // A continuation line with no parent to claim it fails as a record.
    const Text usno(read_fixture("USNO1.txt"));
    const auto stray = rc::read_record_at(usno.source, usno.starts, 36, ClockLayout::V300, kGps);
    ASSERT_FALSE(stray.has_value());
    EXPECT_EQ(stray.error().error, RinexClockError::bad_field(37, "record_type", "-0.123456789012E-03"));
    EXPECT_EQ(stray.error().lines, 1u);
    // The AS record's satellite and its sample.
    const auto as = rc::read_record_at(usno.source, usno.starts, 33, ClockLayout::V300, kGps);
    ASSERT_TRUE(as.has_value());
    EXPECT_EQ(as->record.satellite, "G16");
    // clock_point splits the flat list of values: the first becomes the bias and the rest, here
    // just the second, become the additional values.
    const auto point = as->record.clock_point();
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->bias_s, -0.123456789012);
    EXPECT_EQ(point->additional_values, std::vector<double>{-1.23456789012});
}

TEST(RinexClockRecord, ParentReadingOrderAndRefusals) {
    struct Row {
        const char* name;
        std::string line;
        std::optional<ClockLayout> layout;
        rc::EpochReading epoch;
        // Each row sets either this or error, never both, and the loop picks its branch by this
        // one.
        std::optional<ClockRecordReading> reading;  // none: refused
        std::optional<RinexClockError> error;
        std::size_t values = 0;
        std::size_t surplus = 0;
    };
    // The two layouts differ in where the epoch starts: index 8 here, index 13 in the V304 line,
    // whose name field is wider.
    const std::string v300 = "AS G01  2020 01 01 00 00  0.000000  1   -0.123456789012E-03";
    const std::string v304 = "AS G01       2020 01 01 00 00  0.000000  1    0.123456789012E-03";
    // A parent line has room for two values. With a count of 1, a second value is kept as surplus;
    // a third value is refused, as in "AS excess" and "excess after sigma". An AS line with too
    // few or too many fields is quoted whole in its error, while the CR rows name the field at
    // fault. Those CR rows are separated by tabs, so they are read by white space and not by
    // columns.
    const Row rows[] = {
        {"V300 in its columns", v300, ClockLayout::V300, kGps, ClockRecordReading::columns(ClockLayout::V300), std::nullopt, 1, 0},
        {"V304 under no layout", v304, std::nullopt, kGps, ClockRecordReading::columns(ClockLayout::V304), std::nullopt, 1, 0},
        {"count 1 with a sigma", v300 + " 0.500000000000E-10", ClockLayout::V300, kGps,
         ClockRecordReading::columns(ClockLayout::V300), std::nullopt, 1, 1},
        {"whitespace", "AR  ABCD 2020 1 1 0 0 0.0 2 1.5e-3 2.5D-9", ClockLayout::V300, kGps,
         ClockRecordReading::whitespace(), std::nullopt, 2, 0},
        {"lower-case code", "as G01  2020 01 01 00 00  0.000000  1   -0.123456789012E-03", ClockLayout::V300, kGps,
         std::nullopt, RinexClockError::bad_field(1, "record_type", "as")},
        {"leap second in UTC", "AS G01  2016 12 31 23 59 60.500000  1   -0.123456789012E-03", ClockLayout::V300, kUtc,
         ClockRecordReading::columns(ClockLayout::V300), std::nullopt, 1, 0},
        {"leap second in GPS", "AS G01  2016 12 31 23 59 60.500000  1   -0.123456789012E-03", ClockLayout::V300, kGps,
         std::nullopt, RinexClockError::bad_field(1, "epoch", "2016 12 31 23 59 60.5")},
        {"AS short of fields", "AS G01 2020 1 1 0 0 0.0 1", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError{RinexClockError::MalformedAsRecord{1, "expected at least 10 fields", "AS G01 2020 1 1 0 0 0.0 1"}}},
        {"AS excess", "AS G01 2020 1 1 0 0 0.0 1 1e-3 1 2", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError{RinexClockError::MalformedAsRecord{1, "excess values in parent record",
                                                            "AS G01 2020 1 1 0 0 0.0 1 1e-3 1 2"}}},
        {"bad satellite", "AS X99 2020 1 1 0 0 0.0 1 1e-3", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError::bad_field(1, "satellite", "X99")},
        {"count out of range", "CR\tUSNO\t2020\t1\t1\t0\t0\t0.0\t7\t1e-3\t1\t2", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError::bad_field(1, "count", "7")},
        {"missing sigma", "CR\tUSNO\t2020\t1\t1\t0\t0\t0.0\t2\t1e-3", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError::bad_field(1, "sigma", "")},
        {"excess after sigma", "CR\tUSNO\t2020\t1\t1\t0\t0\t0.0\t2\t1e-3\t1\t2", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError::bad_field(1, "sigma", "excess value in parent record")},
        {"empty line", "", ClockLayout::V300, kGps, std::nullopt, RinexClockError::bad_field(1, "record_type", "")},
        {"bad month", "CR\tUSNO\t2020\t13\t1\t0\t0\t0.0\t1\t1e-3", ClockLayout::V300, kGps, std::nullopt,
         RinexClockError::bad_field(1, "epoch", "2020 13 1 0 0 0")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = rc::read_parent(1, row.line, row.layout, row.epoch);
        // A refused read holds no record, so the row ends here, before the checks that look into
        // one.
        if (!row.reading) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), *row.error) << read.error().message();
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(read->record.reading, *row.reading);
        EXPECT_EQ(read->record.values.size(), row.values);
        EXPECT_EQ(read->record.surplus_values.size(), row.surplus);
    }
    // Trailing text past the last V304 column.
    const std::string trailing = "AS G01       2020 01 01 00 00  0.000000  1    0.123456789012E-03" +
                                 std::string(21, ' ') + "note this";
    const auto t = rc::read_parent(4, trailing, ClockLayout::V304, kGps);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->record.reading, ClockRecordReading::trailing_text(ClockLayout::V304));
    EXPECT_EQ(t->record.trailing_text, (std::pair<std::string, std::size_t>{"note this", 85}));
}

// A parent line in the V304 columns reads its fields trimmed of any ASCII
// white space that pads them inside their columns (tabs and the other
// controls included), whatever the line's length; white space other than a
// blank between the columns makes it a whitespace-separated record instead.
TEST(RinexClockRecord, ColumnFieldsTrimmedOfPaddingAtEveryLength) {
    // The seed is fixed, so a failing line comes back on the next run of the same build.
    std::mt19937_64 rng(136);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Blanks appear three times to keep them the most frequent padding. There is no line feed,
    // since read_parent is given a single line.
    const char kPadding[] = {' ', ' ', ' ', '\t', '\v', '\f', '\r'};
    // Columns count from 0 and end is one past the last, so {3, 12} is nine columns wide.
    struct Field {
        std::size_t start, end;
        std::string text;
    };
    std::size_t gap_lines = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool sigma = pick(2) != 0;
        // Each text must fit its columns and form a valid record, or the line would fail for
        // reasons not under test. Day 28 exists in every month, and a negative bias takes 1 + 14 +
        // 4 = 19 characters, the full width of its field.
        const std::vector<Field> fields = {
            {0, 2, "AS"},         {3, 12, "E" + std::to_string(10 + pick(26))},
            {13, 17, "2021"},     {18, 20, "0" + std::to_string(1 + pick(9))},
            {21, 23, "28"},       {24, 26, "1" + std::to_string(pick(10))},
            {27, 29, "3" + std::to_string(pick(10))},
            {30, 39, std::to_string(pick(6)) + ".000000"},
            {40, 42, sigma ? "2" : "1"},
            {45, 64, std::string(pick(2) != 0 ? "-" : "") + "0.1234567890" + std::to_string(10 + pick(90)) + "E-0" +
                         std::to_string(pick(10))},
            {65, 85, sigma ? "0.4580325682" + std::to_string(10 + pick(90)) + "E-10" : ""},
        };
        // The columns between the fields stay blank, because the loop below writes only inside the
        // field ranges.
        std::string line(85, ' ');
        for (const Field& f : fields) {
            const std::size_t width = f.end - f.start;
            // Any position that keeps the text inside its field may be drawn. A three-character
            // name in nine columns can start at 7 places, offsets 0 to 6.
            const std::size_t at = f.start + (f.text.size() < width ? pick(width - f.text.size() + 1) : 0);
            // The whole field is filled with padding first and the text laid over it, so white
            // space can stand on both sides. With a count of 1 the sigma text is empty and its
            // columns hold nothing but padding.
            for (std::size_t c = f.start; c < f.end; ++c) line[c] = kPadding[pick(sizeof kPadding)];
            line.replace(at, f.text.size(), f.text);
        }
        // Cut after the last visible column or pad on, across the 8- and
        // 16-column steps of a line.
        const std::size_t last = line.find_last_not_of(" \t\v\f\r") + 1;
        // The length ends up between last and 99. last is at most 85, so the argument of pick is
        // at least 15 and the modulo never meets a zero.
        line.resize(last + pick(100 - last), ' ');
        const bool gap = pick(8) == 0;
        // Index 12 is the separator between the name, which ends before it, and the year, which
        // starts at 13. One tab there is enough to turn the line away from the column reading.
        if (gap) line[12] = '\t';
        SCOPED_TRACE(line);
        const auto read = rc::read_parent(1, line, ClockLayout::V304, kGps);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        const rc::ClockRecord& r = read->record;
        if (gap) {
            ++gap_lines;
            EXPECT_EQ(r.reading, ClockRecordReading::whitespace());
        } else {
            EXPECT_EQ(r.reading, ClockRecordReading::columns(ClockLayout::V304));
        }
        // The fields are checked the same way for both readings: a stray tab may change how the
        // line is read but not what it says.
        EXPECT_EQ(r.name, fields[1].text);
        EXPECT_EQ(r.seconds_text, fields[7].text);
        ASSERT_EQ(r.values.size(), sigma ? 2u : 1u);
        EXPECT_EQ(r.values[0], *veldrian_core::validate::strict_f64(fields[9].text, "bias"));
        if (sigma) {
            EXPECT_EQ(r.values[1], *veldrian_core::validate::strict_f64(fields[10].text, "sigma"));
        }
    }
    // About one line in eight takes the tab, some 500 in all. The check keeps the white space
    // branch from silently dropping out if the draws change.
    EXPECT_GT(gap_lines, 0u);
}

// The record readers take short decimals by a quicker path than the strict
// reader; every spelling must still give the strict reader's double, bit for
// bit, or be refused where it refuses. Spellings vary the sign, the digit
// count (beyond the 16 digits and 2^53 the quick path takes), the point, the
// exponent letter, sign and width (beyond the powers of ten it takes), and
// include the fixed E19.12 shape.
TEST(RinexClockRecord, ValuesReadAsTheStrictReaderReadsThem) {
    std::mt19937_64 rng(4242);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto spelling = [&] {
        if (pick(3) == 0) {
            // The E19.12 shape files write, across the two-digit exponents.
            char buf[40];
            std::snprintf(buf, sizeof buf, "%s0.%012llu%c%c%02d", pick(2) != 0 ? "-" : "",
                          static_cast<unsigned long long>(rng() % 1000000000000ULL), "Ee"[pick(2)], "+-"[pick(2)],
                          static_cast<int>(pick(100)));
            return std::string(buf);
        }
        std::string text;
        if (pick(2) != 0) {
            text += '-';
        } else if (pick(8) == 0) {
            text += '+';
        }
        // Usually 1 to 13 digits, and in a quarter of the draws up to 22, which goes past what a
        // double can hold exactly.
        const std::size_t digits = 1 + pick(pick(4) == 0 ? 22 : 13);
        // The point goes in front of the digit with this index. With three digits, 0 gives ".ddd",
        // 3 gives "ddd." through the line after the loop, and 4 gives no point at all.
        const std::size_t point = pick(digits + 2);
        // Leading zeros add to the length but not to the significant digits, so a reader that
        // counts characters and one that counts digits would part ways here.
        const std::size_t zeros = pick(3) == 0 ? pick(4) : 0;
        for (std::size_t k = 0; k < zeros; ++k) text += '0';
        for (std::size_t k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + (k == 0 && pick(4) != 0 ? 1 + pick(9) : pick(10)));
        }
        if (point == digits) text += '.';
        if (pick(5) != 0) {
            // Three times out of four the index is 0 and the letter is E; otherwise all four
            // letters, the D forms included, are equally likely.
            text += "EeDd"[pick(pick(4) == 0 ? 4 : 1)];
            // A draw of 2 writes no sign, which makes exponents such as "E5" part of the sweep.
            const std::size_t sign = pick(3);
            if (sign < 2) text += "+-"[sign];
            const int width = 1 + static_cast<int>(pick(pick(6) == 0 ? 4 : 2));
            // The magnitude is padded with zeros to the width, so 7 in four places is written
            // 0007. Widths of three and four go up to 399, past the range of a double, where both
            // readers must still agree on reading or refusing.
            const int magnitude = static_cast<int>(pick(width == 1 ? 10 : width == 2 ? 40 : 400));
            char buf[16];
            std::snprintf(buf, sizeof buf, "%0*d", width, magnitude);
            text += buf;
        }
        return text;
    };
    std::size_t read = 0;
    for (int k = 0; k < 20000; ++k) {
        const std::string bias = spelling();
        const std::string sigma = spelling();
        const std::string line = "AR ABCD 2020 01 01 00 00  0.000000  2 " + bias + " " + sigma;
        const auto record = rc::read_parent(1, line, ClockLayout::V300, kGps);
        const auto strict_bias = veldrian_core::validate::strict_f64(bias, "bias");
        const auto strict_sigma = veldrian_core::validate::strict_f64(sigma, "sigma");
        // One unreadable value refuses the whole line, so the record is expected exactly when both
        // spellings pass the strict reader.
        ASSERT_EQ(record.has_value(), strict_bias.has_value() && strict_sigma.has_value()) << line;
        if (!record) continue;
        ++read;
        ASSERT_EQ(record->record.values.size(), 2u);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(record->record.values[0]), std::bit_cast<std::uint64_t>(*strict_bias))
            << bias;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(record->record.values[1]), std::bit_cast<std::uint64_t>(*strict_sigma))
            << sigma;
    }
    // If nearly everything were refused by both readers, the comparisons above would hardly run.
    // More than half of the lines have to be read for the sweep to count.
    EXPECT_GT(read, 10000u);
}

TEST(RinexClockRecord, ContinuationsAndRecordSpans) {
    // Continuation values, by columns, by whitespace, and refused.
    const auto cols = rc::read_continuation(5, "   1.0D0                2.0", 2, ClockLayout::V304);
    ASSERT_TRUE(cols.has_value()) << cols.error().message();
    EXPECT_EQ(cols->values, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(cols->reading, ClockRecordReading::columns(ClockLayout::V304));
    const auto surplus = rc::read_continuation(5, "1.0 2.0 3.0", 1, ClockLayout::V300);
    ASSERT_TRUE(surplus.has_value());
    EXPECT_EQ(surplus->values, std::vector<double>{1.0});
    // Positions count across the whole record from 0. The parent holds values 0 and 1, so 1.0 is
    // value 2, the one needed, and the extra values are 3 and 4.
    EXPECT_EQ(surplus->surplus_values, (std::vector<std::pair<std::size_t, double>>{{3, 2.0}, {4, 3.0}}));
    EXPECT_EQ(surplus->reading, ClockRecordReading::whitespace());
    using C = RinexClockError::MalformedContinuation;
    // A need of zero is refused although the text itself is a good number; asking for nothing
    // counts as a wrong call.
    EXPECT_EQ(rc::read_continuation(5, "1.0", 0, ClockLayout::V300).error(),
              (RinexClockError{C{5, "invalid needed value count", "1.0"}}));
    EXPECT_EQ(rc::read_continuation(5, "1.0 x", 2, ClockLayout::V300).error(),
              (RinexClockError{C{5, "invalid numeric field", "1.0 x"}}));
    // Extra values are tolerated up to a point: three for one needed were kept above, but five on
    // a line are refused. The error quotes the line without its outer blanks.
    EXPECT_EQ(rc::read_continuation(5, " 1 2 3 4 5 ", 2, ClockLayout::V300).error(),
              (RinexClockError{C{5, "excess values in continuation line", "1 2 3 4 5"}}));

    // Leading blanks do not matter, but the code must be a whole word in upper case.
    EXPECT_TRUE(rc::is_potential_parent_record("  AS G01"));
    EXPECT_FALSE(rc::is_potential_parent_record("ASX G01"));
    EXPECT_FALSE(rc::is_potential_parent_record("as G01"));

    const std::string parent4 = "AR GOLD 1994 07 14 20 59  0.000000  4   -0.123456789012E-01 -0.123456789012E-02";
    const std::string parent2 = "AR GOLD 1994 07 14 20 59  0.000000  2   -0.123456789012E-01 -0.123456789012E-02";
    const std::string cont = "-0.123456789012E-03 -0.123456789012E-04";
    // Two blank lines before the continuation: four lines.
    const Text spaced(parent4 + "\n\n  \n" + cont + "\n");
    const auto four = rc::read_record_at(spaced.source, spaced.starts, 0, ClockLayout::V300, kGps);
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->lines, 4u);
    EXPECT_EQ(four->record.values.size(), 4u);
    // Two values need no continuation, whatever follows.
    const Text two(parent2 + "\n" + cont + "\n");
    // The second line would read well as a continuation, yet it is not consumed. The declared
    // count decides, not what the next line looks like.
    EXPECT_EQ(rc::read_record_at(two.source, two.starts, 0, ClockLayout::V300, kGps)->lines, 1u);
    // The next record before any continuation.
    const Text missing(parent4 + "\nAS G01 2020 1 1 0 0 0.0 1 1e-3\n");
    // The failure covers just the parent, so a caller that steps on by lines arrives at the AS
    // record next and does not lose it.
    const auto lost = rc::read_record_at(missing.source, missing.starts, 0, ClockLayout::V300, kGps);
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().error, (RinexClockError{RinexClockError::MissingContinuation{1, "AR"}}));
    EXPECT_EQ(lost.error().lines, 1u);
    // Here the text stops right after the parent, with no line feed, and the span is again the
    // parent alone.
    const Text ended(parent4);
    EXPECT_EQ(rc::read_record_at(ended.source, ended.starts, 0, ClockLayout::V300, kGps).error().lines, 1u);
    // A broken continuation names its own line and spans through it.
    const Text broken(parent4 + "\n\nnot numbers\n");
    const auto bad = rc::read_record_at(broken.source, broken.starts, 0, ClockLayout::V300, kGps);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().line, 3u);
    EXPECT_EQ(bad.error().lines, 3u);
}

TEST(RinexClockRecord, DerivedListsClassifyReadRecords) {
    // Fills in just what the lists are sorted by and leaves the other fields at their defaults.
    // The surplus entry uses position 1, the place of a sigma.
    const auto record = [](std::size_t line, ClockRecordType type, ClockRecordReading parent,
                           std::optional<ClockRecordReading> continuation, bool surplus) {
        rc::ClockRecord r;
        r.line = line;
        r.record_type = type;
        r.reading = parent;
        r.continuation_reading = continuation;
        if (surplus) r.surplus_values.emplace_back(1, 0.5);
        return r;
    };
    rc::Derived derived;
    const auto V300 = ClockRecordReading::columns(ClockLayout::V300);
    const auto V304 = ClockRecordReading::columns(ClockLayout::V304);
    rc::Derived::note_lines(derived, record(10, ClockRecordType::AS, ClockRecordReading::whitespace(), V304, false),
                            ClockLayout::V300, true);
    rc::Derived::note_lines(derived, record(12, ClockRecordType::AS, V300, std::nullopt, true), ClockLayout::V300, true);
    rc::Derived::note_lines(derived, record(14, ClockRecordType::DR, V304, std::nullopt, false), ClockLayout::V300, true);
    rc::Derived::note_lines(derived,
                            record(16, ClockRecordType::AS, ClockRecordReading::trailing_text(ClockLayout::V300),
                                   std::nullopt, false),
                            ClockLayout::V300, true);
    // Inserted in line order after the others.
    rc::Derived::note_lines(derived, record(11, ClockRecordType::MS, V304, std::nullopt, false), ClockLayout::V300, false);
    rc::ClockRecord edited = record(9, ClockRecordType::AR, ClockRecordReading::edited(), std::nullopt, true);
    // Without a line there is nothing to list, so this record must leave no trace, although its
    // surplus value and its AR type would otherwise put it in two lists.
    edited.line.reset();
    rc::Derived::note_lines(derived, edited, ClockLayout::V300, true);

    EXPECT_EQ(derived.whitespace_lines, std::vector<std::size_t>{10});
    EXPECT_EQ(derived.surplus_lines, std::vector<std::size_t>{12});
    EXPECT_EQ(derived.other_layout_lines, (std::vector<std::size_t>{11, 14}));
    EXPECT_EQ(derived.trailing_text_lines, std::vector<std::size_t>{16});
    // Records that are not AS are skips whatever their reading, so 11 and 14 stand both here and
    // in the list above.
    EXPECT_EQ(derived.skips, (std::vector<rc::RinexClockSkip>{{"MS", 11}, {"DR", 14}}));

    // Without a known layout nothing is "the other" layout.
    rc::Derived none;
    rc::Derived::note_lines(none, record(3, ClockRecordType::AS, V304, std::nullopt, false), std::nullopt, true);
    EXPECT_TRUE(none.other_layout_lines.empty());
    EXPECT_EQ(ClockRecordReading::trailing_text(ClockLayout::V304).debug(), "ColumnsTrailingText(V304)");
}

TEST(RinexClockRecord, RecordsBuiltFromParts) {
    using E = RinexClockError;
    const rc::ClockEpoch epoch{2020, 1, 1, 0, 0, 30.25};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        ClockRecordType type;
        std::string record_name;
        std::vector<double> values;
        rc::ClockEpoch epoch;
        std::optional<E> error;
    };
    // Several rows carry two faults to pin the order of the checks. Seven values with a NaN at the
    // end report the count, so the count is checked before the numbers. With NaN as second and
    // third value, the error names sigma, the first one at fault. The ten-character name is one
    // wider than the nine columns of the V304 name field.
    const Row rows[] = {
        {"no values", ClockRecordType::AS, "G01", {}, epoch, E::invalid_input("bias_s", "a record states at least its bias")},
        {"bias", ClockRecordType::AS, "G01", {nan}, epoch, E::invalid_input("bias_s", "must be finite")},
        {"seven values", ClockRecordType::AS, "G01", {1, 2, 3, 4, 5, 6, nan}, epoch,
         E::invalid_input("additional_values", "cannot exceed 5 additional values (maximum count is 6)")},
        {"sigma", ClockRecordType::AS, "G01", {1, nan, nan}, epoch, E::invalid_input("sigma", "must be finite")},
        {"acceleration", ClockRecordType::AS, "G01", {1, 2, 3, 4, nan}, epoch, E::invalid_input("acceleration", "must be finite")},
        {"satellite", ClockRecordType::AS, "GPS", {1}, epoch, E::invalid_input("satellite", "not a RINEX satellite identifier")},
        {"long name", ClockRecordType::CR, "ABCDEFGHIJ", {1}, epoch,
         E::invalid_input("name", "wider than the name field of the layout")},
        {"spaced name", ClockRecordType::CR, "AB CD", {1}, epoch, E::invalid_input("name", "must be a non-empty ASCII token")},
        {"bad epoch", ClockRecordType::CR, "USNO", {1}, rc::ClockEpoch{2020, 2, 30, 0, 0, 0.0},
         E::invalid_input("epoch", "invalid civil clock epoch")},
        {"vertical tab passes", ClockRecordType::CR, "US\vNO", {1}, epoch, std::nullopt},
        {"satellite canonical", ClockRecordType::AS, "  G 5", {1, 2}, epoch, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto record = rc::ClockRecord::create(row.type, row.record_name, row.epoch, row.values);
        if (row.error) {
            ASSERT_FALSE(record.has_value());
            EXPECT_EQ(record.error(), *row.error);
            continue;
        }
        ASSERT_TRUE(record.has_value()) << record.error().message();
        // A built record comes from no line and has not been placed on a time scale, so line and
        // epoch stay empty. The civil epoch still answers with what was passed in.
        EXPECT_EQ(record->reading, ClockRecordReading::edited());
        EXPECT_EQ(record->line, std::nullopt);
        EXPECT_EQ(record->epoch, std::nullopt);
        EXPECT_EQ(record->civil_epoch(), row.epoch);
    }
    const auto g05 = rc::ClockRecord::create(ClockRecordType::AS, "  G 5", epoch, {1.0});
    // The identifier is brought to its standard form, outer blanks dropped and the inner one read
    // as a zero, and it is stored under both members.
    EXPECT_EQ(g05->name, "G05");
    EXPECT_EQ(g05->satellite, "G05");
    // The last argument settles the permitted width: five characters are too many with false and
    // pass with true.
    EXPECT_FALSE(rc::validate_name("ABCDE", "name", false).has_value());
    EXPECT_TRUE(rc::validate_name("ABCDE", "name", true).has_value());
}
