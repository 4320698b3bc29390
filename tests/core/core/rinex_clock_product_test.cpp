/*
 * Reads whole clock files both ways, strictly with parse and tolerantly with parse_lossy, and
 * compares the two results. The recurring rule is that to_rinex_string gives back the input byte
 * for byte, however damaged the input was. Around that, the tests pin how lines are grouped into
 * header and body entries, which failures become diagnostics or notices, and which samples end up
 * in the derived series. Real fixtures supply the volume, and short inline texts supply the edge
 * cases.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fixtures.hpp"
#include "rinex_clock/product.hpp"

namespace rc = veldrian_core::rinex_clock;
using rc::RinexClock;
using rc::RinexClockError;
using rc::RinexClockNotice;
using veldrian_core::astro::time::TimeScale;

namespace {

std::string read_fixture(const std::string& name) {
    // Binary mode keeps "\r\n" as two bytes on platforms that translate line ends. Without it the
    // byte-for-byte restatement would be compared with altered text.
    std::ifstream in(veldrian_test::fixtures_dir() / "clock" / name, std::ios::binary);
    // EXPECT and not ASSERT, since ASSERT returns void and cannot be used in a function with a
    // result. A missing file is reported and then read on as an empty string.
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the points in the series, not the records read: two records of one satellite at the same
// instant leave a single point.
std::size_t sample_count(const RinexClock& clock) {
    std::size_t n = 0;
    for (const auto& [name, points] : clock.derived().series) n += points.size();
    return n;
}

const std::string kHeader =
    "     3.00           C                   G                   RINEX VERSION / TYPE\n"
    "   UTC                                                      TIME SYSTEM ID\n"
    "                                                            END OF HEADER\n";

}  // namespace

TEST(RinexClockProduct, EveryRealFileRestatesAndReads) {
    for (const auto& entry : std::filesystem::directory_iterator(veldrian_test::fixtures_dir() / "clock")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = read_fixture(name);
        const RinexClock lossy = RinexClock::parse_lossy(text);
        EXPECT_EQ(lossy.to_rinex_string().value(), text);
        const auto strict = RinexClock::parse(text);
        if (name == "USNO1.txt") {
            // Line 37 holds two continuation values under a DR record that
            // declares only two: it is no record of its own.
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error(), RinexClockError::bad_field(37, "record_type", "-0.123456789012E-03"));
            // The tolerant read goes past the same line and keeps, as its single diagnostic, the
            // error that stopped the strict read, together with the line number.
            EXPECT_EQ(lossy.diagnostics(),
                      (std::vector<rc::RinexClockDiagnostic>{{RinexClockError::bad_field(37, "record_type",
                                                                                         "-0.123456789012E-03"),
                                                              37}}));
            continue;
        }
        ASSERT_TRUE(strict.has_value()) << strict.error().message();
        EXPECT_EQ(*strict, lossy);
        EXPECT_TRUE(lossy.diagnostics().empty());
    }
}

TEST(RinexClockProduct, CountsAndNoticesOfRealFiles) {
    struct Row {
        std::string file;
        std::size_t records;
        std::size_t satellites;
        std::size_t samples;
        std::size_t skips;
        std::vector<RinexClockNotice> record_notices;
    };
    // In each row the records are the samples plus the skips, for instance 360 + 2056 = 2416 and
    // 14036 + 1863 = 15899. A change that moves one figure should move another with it.
    const Row rows[] = {
        {"igs15904.clk", 2416, 30, 360, 2056, {}},
        {"USNO1.txt", 4, 1, 1, 3, {RinexClockNotice{RinexClockNotice::WhitespaceRecords{1, 32, {32}}}}},
        {"com19402.clk", 207, 75, 75, 132, {RinexClockNotice{RinexClockNotice::TrailingTextRecords{1, 331, {331}}}}},
        {"grg21553_nodata.clk", 0, 0, 0, 0, {}},
        {"COD0MGXFIN_20211180000_01D_30S_CLK.CLK", 15899, 116, 14036, 1863, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const RinexClock clock = RinexClock::parse_lossy(read_fixture(row.file));
        EXPECT_EQ(clock.record_positions().size(), row.records);
        EXPECT_EQ(clock.derived().series.size(), row.satellites);
        EXPECT_EQ(sample_count(clock), row.samples);
        EXPECT_EQ(clock.derived().lines.skips.size(), row.skips);
        // notices() puts the header's notices before those of the records, so the table needs to
        // state just the record part.
        std::vector<RinexClockNotice> expected = clock.header_notices();
        expected.insert(expected.end(), row.record_notices.begin(), row.record_notices.end());
        EXPECT_EQ(clock.notices(), expected);
    }
    const RinexClock igs = RinexClock::parse_lossy(read_fixture("igs15904.clk"));
    EXPECT_EQ(igs.derived().lines.skips.front().record_type, "AR");
    EXPECT_EQ(igs.time_scale(), TimeScale::Gpst);
    // 360 samples shared by 30 satellites make the 12 points expected of the first one.
    const auto& g01 = igs.derived().series.begin()->second;
    EXPECT_EQ(g01.size(), 12u);
    EXPECT_EQ(g01.front().gps_seconds().has_value(), true);

    const RinexClock nodata = RinexClock::parse_lossy(read_fixture("grg21553_nodata.clk"));
    EXPECT_TRUE(nodata.body_entries().empty());
    // This fixture ends without a line feed, which the restatement has to preserve and not
    // complete.
    EXPECT_NE(nodata.source().back(), '\n');
}

TEST(RinexClockProduct, LinesEndingsAndSourceLines) {
    // Three kinds of line end in six bytes: the lines start at offsets 0, 3 and 5. source_line
    // counts from 1 and leaves the line end off, so 0 and 4 are both outside the text.
    const std::string crlf = "a\r\nb\nc";
    const RinexClock clock = RinexClock::parse_lossy(crlf);
    EXPECT_EQ(clock.line_starts().size(), 3u);
    EXPECT_EQ(clock.source_line(0), std::nullopt);
    EXPECT_EQ(clock.source_line(1), "a");
    EXPECT_EQ(clock.source_line(3), "c");
    EXPECT_EQ(clock.source_line(4), std::nullopt);
    EXPECT_EQ(clock.to_rinex_string().value(), crlf);
    EXPECT_EQ(clock.diagnostics().size(), 3u);  // no header: every line is a failed record
    // A final line feed closes its line and does not open an empty one after it.
    EXPECT_EQ(RinexClock::parse_lossy("x\n").line_starts().size(), 1u);

    // The separator goes in once after a line without its own line feed.
    std::string out;
    bool pending = false;
    // push_source counts lines from 0, unlike source_line, so 2 is "c" and 0 is "a\r\n". The flag
    // carries the missing line end from one call to the next, so the same variable must be passed
    // each time.
    clock.push_source(out, pending, 2, "\n");
    EXPECT_TRUE(pending);
    clock.push_source(out, pending, 0, "\n");
    EXPECT_EQ(out, "c\na\r\n");
    EXPECT_FALSE(pending);

    const RinexClock empty = RinexClock::parse_lossy("");
    EXPECT_TRUE(empty.line_starts().empty());
    EXPECT_TRUE(empty.header_entries().empty());
    EXPECT_TRUE(empty.body_entries().empty());
    EXPECT_EQ(RinexClock::parse(""), empty);
}

TEST(RinexClockProduct, HeaderEndBlankLinesAndLeapSeconds) {
    const std::string text = kHeader +
                             "AS G01  2016 12 31 23 59 59.500000  1    0.100000000000E-03\n"
                             "\n"
                             "AS G01  2016 12 31 23 59 60.500000  4    0.200000000000E-03 0.100000000000E-10\n"
                             "  \n"
                             "0.100000000000E-12 0.200000000000E-13\n"
                             "AS G01  2017 01 01 00 00 00.500000  1    0.300000000000E-03 0.500000000000E-10\n"
                             "AS G01  2017 01 01 00 00 00.500000  1    0.400000000000E-03\n";
    const auto clock = RinexClock::parse(text);
    ASSERT_TRUE(clock.has_value()) << clock.error().message();
    EXPECT_EQ(clock->time_scale(), TimeScale::Utc);
    EXPECT_EQ(clock->to_rinex_string().value(), text);
    ASSERT_EQ(clock->body_entries().size(), 5u);
    EXPECT_EQ(clock->body_entries()[1].kind, rc::BodyEntry::Kind::Blank);
    EXPECT_EQ(clock->body_entries()[2].line_count, 3u);
    // Surplus before whitespace, whatever the lines; the record of line 10
    // restates the instant of line 9 with other values.
    EXPECT_EQ(clock->notices(),
              (std::vector<RinexClockNotice>{RinexClockNotice{RinexClockNotice::SurplusValues{1, 9, {9}}},
                                             RinexClockNotice{RinexClockNotice::WhitespaceRecords{1, 6, {6}}},
                                             RinexClockNotice{RinexClockNotice::ReplacedRecords{1, 10, {10}, {9}}}}));
    // The leap-second sample sits between its neighbours; of two samples at
    // one instant the later in the file shows.
    const auto& points = clock->derived().series.at("G01");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].bias_s, 2e-4);
    // The first value is the parent's second one, and the other two come from the continuation, in
    // file order.
    EXPECT_EQ(points[1].additional_values, (std::vector<double>{1e-11, 1e-13, 2e-14}));
    EXPECT_EQ(points[2].bias_s, 4e-4);
    EXPECT_EQ(clock->order_keys()[1], 2u << 20);
    const auto record = clock->record_at_entry(2);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->line, 6u);
    EXPECT_EQ(record->continuation_reading, rc::ClockRecordReading::whitespace());

    // The same leap label in a GPS product does not read.
    std::string gps = text;
    // The replacement is as long as the text it replaces, so the header label stays in its
    // columns.
    gps.replace(gps.find("   UTC"), 6, "   GPS");
    const auto refused = RinexClock::parse(gps);
    ASSERT_FALSE(refused.has_value());
    // The error quotes the epoch as read numbers, which is why the seconds appear as 60.5 and not
    // as 60.500000.
    EXPECT_EQ(refused.error(), RinexClockError::bad_field(6, "epoch", "2016 12 31 23 59 60.5"));
    const RinexClock kept = RinexClock::parse_lossy(gps);
    EXPECT_EQ(kept.to_rinex_string().value(), gps);
    // The failed parent takes one line; its continuation, blank and stray
    // value lines follow as their own entries.
    EXPECT_EQ(kept.body_entries()[2].kind, rc::BodyEntry::Kind::Skipped);
    EXPECT_EQ(kept.body_entries()[2].line_count, 1u);

    // A comment ending in the label ends the header there; conflicting
    // time systems refuse a strict read before any record.
    const std::string conflicting = "   GPS                                                      TIME SYSTEM ID\n"
                                    "   GAL                                                      TIME SYSTEM ID\n"
                                    "A COMMENT THAT SAYS END OF HEADER                           END OF HEADER  \r\n"
                                    "AS G01  2020 01 01 00 00  0.000000  1    0.100000000000E-03\n";
    EXPECT_EQ(RinexClock::parse(conflicting).error(), RinexClockError::bad_field(2, "time_system", "GAL"));
    const RinexClock lossy_conflict = RinexClock::parse_lossy(conflicting);
    // The third header line says END OF HEADER twice, first inside the comment and then as the
    // label, here followed by blanks and a carriage return. It still counts as the end, which
    // leaves the AS line as the one record.
    EXPECT_EQ(lossy_conflict.header_entries().size(), 3u);
    EXPECT_EQ(lossy_conflict.record_positions().size(), 1u);
    EXPECT_EQ(lossy_conflict.header_records().size(), 3u);
}

TEST(RinexClockProduct, DamagedFilesStillRestateLosslessly) {
    const std::string original = read_fixture("igs15904.clk").substr(0, 40000);
    std::mt19937_64 rng(99);
    for (int k = 0; k < 40; ++k) {
        std::string text = original;
        // The new byte can have any value, including a line feed or a zero byte, so the damage may
        // split or join lines as well as spoil fields.
        for (int flips = 0; flips < 4; ++flips) text[rng() % text.size()] = static_cast<char>(rng());
        // The new length is from 0 to one less than the old, so at least one byte is always lost
        // and the cut can fall in the middle of a line or of the header.
        text.resize(rng() % text.size());
        const RinexClock lossy = RinexClock::parse_lossy(text);
        ASSERT_EQ(lossy.to_rinex_string().value(), text);
        const auto strict = RinexClock::parse(text);
        // Damage usually makes the strict read fail, and that is accepted. When it does succeed,
        // it must agree with the tolerant read in full.
        if (strict) {
            EXPECT_EQ(*strict, lossy);
        }
    }
}
