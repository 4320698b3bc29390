/*
 * Exercises the RINEX clock header reader from the bottom up: label matching, column slicing,
 * single-line reading, then whole headers and the wording of its messages. Header text arrives by
 * two paths. Fixture files are read as raw bytes, indexed by line start and cut into header lines,
 * while synthetic headers are assembled from padded strings. Both paths meet in hd::read_header,
 * whose readout holds the records, the resolved time system, the diagnostics and the notices that
 * the tables compare. The tests share only constant strings and stateless helpers, so they do not
 * depend on running order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "fixtures.hpp"
#include "rinex_clock/error.hpp"
#include "rinex_clock/header.hpp"

namespace rc = veldrian_core::rinex_clock;
namespace hd = veldrian_core::rinex_clock::header;
using hd::ClockHeaderField;
using hd::ClockHeaderReading;
using hd::ClockLayout;
using hd::ClockTimeSystem;
using hd::ClockTimeSystemStatus;
using veldrian_core::astro::time::TimeScale;

namespace {

// Binary mode keeps "\r\n" as two bytes, so line offsets match the file on every platform. The
// check is EXPECT because gtest's ASSERT macros need a function returning void; a file that does
// not open is therefore reported by name and the test goes on with empty text.
std::string read_fixture(const std::string& name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "clock" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Byte offsets of the line starts, the index that header_entry_content takes. "ab\ncd\n" gives {0,
// 3}: the newline at 5 ends the source and opens no further line. An empty source still gives {0},
// one empty line.
std::vector<std::size_t> line_starts(const std::string& source) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '\n' && k + 1 < source.size()) starts.push_back(k + 1);
    }
    return starts;
}

// The header lines of a source, through END OF HEADER.
std::vector<hd::HeaderLine> header_lines(const std::string& source, const std::vector<std::size_t>& starts) {
    std::vector<hd::HeaderLine> lines;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::string_view text = hd::header_entry_content(source, starts, k);
        // Line numbers are 1-based while k counts from 0. The push comes before the label check so
        // that the closing line is itself part of the result.
        lines.push_back({k + 1, text});
        const auto label = hd::identify_label(text);
        // The first half of the pair is the label's index, and 19 is the one that ends the header.
        // If no line has it, the loop runs to the end of the source.
        if (label && label->first == 19) break;
    }
    return lines;
}

// Header text from lines each padded to the layout's label column.
std::string labelled(std::string content, std::string_view label, std::size_t column = 60) {
    // The max keeps content longer than the column whole, since a plain resize would cut it; the
    // label then follows the content directly, past the column. "   GPS" with the default column
    // gets 54 blanks and its label starts at offset 60.
    content.resize(std::max(content.size(), column), ' ');
    return content + std::string(label);
}

// Numbers the texts from 1, so the line numbers expected in diagnostics and notices are positions
// in the row's list plus one.
hd::ClockHeaderReadout read_texts(const std::vector<std::string>& texts) {
    std::vector<hd::HeaderLine> lines;
    for (std::size_t k = 0; k < texts.size(); ++k) lines.push_back({k + 1, texts[k]});
    return hd::read_header(lines);
}

// The last letter of the content is the satellite system that picks the default time system: G
// here, R in the 3.04 line below. The two also differ in label column, 60 against 65, as their
// layouts do.
const std::string kV300Version = labelled("     3.00           C                   G", "RINEX VERSION / TYPE");
const std::string kV304Version =
    labelled("3.04                 C                    R", "RINEX VERSION / TYPE", 65);
const std::string kEnd = labelled("", "END OF HEADER");

}  // namespace

// The rows pair labels that share words, such as LEAP SECONDS with LEAP SECONDS GNSS, and # OF CLK
// REF with ANALYSIS CLK REF, so a match on only part of a label would return the wrong index.
TEST(RinexClockHeaderLabels, IdentifyLabelByItsTextAtTheLineEnd) {
    struct Row {
        std::string line;
        // Label index, then the byte offset where the label begins. The offset is found, not
        // assumed: padding to 62 gives 62, and "some textXCOMMENT" gives 10. Blanks after the
        // label do not count.
        std::optional<std::pair<std::size_t, std::size_t>> expected;
    };
    const Row rows[] = {
        {labelled("   GPS", "TIME SYSTEM ID") + "      ", std::pair<std::size_t, std::size_t>{4, 60}},
        {labelled("   GPS", "TIME SYSTEM ID", 62), std::pair<std::size_t, std::size_t>{4, 62}},
        {labelled("    18", "LEAP SECONDS GNSS"), std::pair<std::size_t, std::size_t>{6, 60}},
        {labelled("    18", "LEAP SECONDS"), std::pair<std::size_t, std::size_t>{5, 60}},
        {labelled("     1", "# OF CLK REF"), std::pair<std::size_t, std::size_t>{13, 60}},
        {labelled("USNO", "ANALYSIS CLK REF"), std::pair<std::size_t, std::size_t>{14, 60}},
        // Only the end of the line counts: a letter glued before the label
        // keeps it, one glued after loses it.
        {"some textXCOMMENT", std::pair<std::size_t, std::size_t>{2, 10}},
        {labelled("", "END OF HEADERX"), std::nullopt},
        {"", std::nullopt},
        {"AS G01  2020 01 01 00 00  0.000000  1    0.123456789012E-03", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(hd::identify_label(row.line), row.expected);
    }
}

TEST(RinexClockHeaderLabels, TimeSystemsLayoutsAndTheTimeSystemLine) {
    // Blanks around the label are ignored and BDT and BDS both name the same system, but case
    // matters and a longer word such as GPST does not match on its first three letters.
    const std::pair<std::string, std::optional<ClockTimeSystem>> labels[] = {
        {" BDT ", ClockTimeSystem::Bds}, {"BDS", ClockTimeSystem::Bds}, {"GLO", ClockTimeSystem::Glo},
        {"IRN", ClockTimeSystem::Irn},   {"TAI", ClockTimeSystem::Tai}, {"bds", std::nullopt},
        {"GPST", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& [text, system] : labels) EXPECT_EQ(hd::time_system_from_label(text), system) << text;

    // The GLO label maps to UTC, not to the separate Glonasst scale. IRN is a known system without
    // a scale, so callers must be ready for an empty result even after the label has been
    // recognized.
    EXPECT_EQ(hd::time_system_scale(ClockTimeSystem::Glo), TimeScale::Utc);
    EXPECT_EQ(hd::time_system_scale(ClockTimeSystem::Qzs), TimeScale::Qzsst);
    EXPECT_EQ(hd::time_system_scale(ClockTimeSystem::Irn), std::nullopt);

    // The change of layout is exactly at 3.04, with no rounding: 3.0399999 stays with the older
    // one. NaN compares false with everything, so a test written as version >= 3.04 gives V300,
    // while its mirror image, version < 3.04, would send NaN to V304.
    EXPECT_EQ(hd::layout_for_version(3.04), ClockLayout::V304);
    EXPECT_EQ(hd::layout_for_version(3.0399999), ClockLayout::V300);
    EXPECT_EQ(hd::layout_for_version(std::numeric_limits<double>::quiet_NaN()), ClockLayout::V300);

    // Six bytes of content plus 59 blanks put the label at offset 65. Under V300 it starts at 60,
    // and the 14 bytes of the label make 74, which also shows that no line terminator is added.
    const std::string gal = hd::render_time_system_line(ClockTimeSystem::Gal, ClockLayout::V304);
    EXPECT_EQ(gal, "   GAL" + std::string(59, ' ') + "TIME SYSTEM ID");
    // Reading accepts BDT as well, but writing uses BDS.
    const std::string bds = hd::render_time_system_line(ClockTimeSystem::Bds, ClockLayout::V300);
    EXPECT_EQ(bds.size(), 74u);
    EXPECT_EQ(bds.substr(0, 6), "   BDS");
}

TEST(RinexClockHeaderColumns, SlicingRefusesStrayAndNonAsciiBytes) {
    // Spans are half-open byte ranges. In " ab  cde  " the first covers bytes 0 to 2 and the
    // second 5 to 7; each cut is trimmed, and a span wholly past the end of the line gives an
    // empty field instead of a failure.
    const hd::Span spans[] = {{0, 3}, {5, 8}, {20, 30}};
    const auto cut = hd::columns(" ab  cde  ", spans);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, (std::vector<std::string_view>{"ab", "cde", ""}));
    EXPECT_FALSE(hd::columns("abc X", spans).has_value());      // a byte outside every span
    EXPECT_FALSE(hd::columns("abc\t", spans).has_value());      // a tab is not a blank
    // All three bytes lie inside the first span, so it is the non-ASCII check that refuses this
    // one, not the stray-byte rule.
    EXPECT_FALSE(hd::columns("a\xc3\xa9", spans).has_value());  // never cuts a character

    // Two levels of optional keep two outcomes apart: an empty outer value means the fields do not
    // read, an empty inner one means they are all blank and there is no epoch. std::in_place
    // builds the second; std::nullopt would build the first.
    const std::array<std::string_view, 6> blank{"", "", "", "", "", ""};
    EXPECT_EQ(hd::epoch_fields(blank), std::optional<std::optional<rc::ClockEpoch>>(std::in_place));
    // Month 13 goes through because this step reads numbers and does not check the calendar. The
    // seconds also show that a D exponent is accepted: 1.5D0 is 1.5.
    const std::array<std::string_view, 6> odd{"2020", "13", "1", "0", "0", "1.5D0"};
    EXPECT_EQ(hd::epoch_fields(odd), std::optional<std::optional<rc::ClockEpoch>>(rc::ClockEpoch{2020, 13, 1, 0, 0, 1.5}));
    // One blank among filled fields is a failure, not a zero.
    const std::array<std::string_view, 6> bad{"2020", "1", "1", "0", "", "0"};
    EXPECT_EQ(hd::epoch_fields(bad), std::nullopt);
}

TEST(RinexClockHeaderColumns, EntryContentDropsOneTerminator) {
    // The offsets count both bytes of "\r\n": "cd" starts at 4, the empty line at 7 and "last",
    // which has no terminator, at 8.
    const std::string source = "ab\r\ncd\n\nlast";
    const std::vector<std::size_t> starts{0, 4, 7, 8};
    EXPECT_EQ(hd::header_entry_content(source, starts, 0), "ab");
    EXPECT_EQ(hd::header_entry_content(source, starts, 1), "cd");
    EXPECT_EQ(hd::header_entry_content(source, starts, 2), "");
    EXPECT_EQ(hd::header_entry_content(source, starts, 3), "last");
    // An index past the table gives empty text, the same result as a blank line, so callers cannot
    // tell the two apart from the text alone.
    EXPECT_EQ(hd::header_entry_content(source, starts, 4), "");
    const std::string utf8 = "\xc3\xa9x";
    // Offset 1 is the second byte of a two-byte character. The result is empty, not a view that
    // starts with half a character.
    const std::vector<std::size_t> inside{1};
    EXPECT_EQ(hd::header_entry_content(utf8, inside, 0), "");
}

TEST(RinexClockHeader, RealHeaders) {
    struct Row {
        std::string file;
        std::optional<double> version;
        std::optional<ClockLayout> layout;
        std::optional<char> letter;
        // Index of the alternative held by the time system status: 0 declared, 1 defaulted, 2
        // unrecognized, 3 conflicting. Reordering the variant would change these numbers.
        std::size_t status;
        std::optional<ClockTimeSystem> system;
        std::optional<TimeScale> scale;
        std::vector<std::size_t> nonconforming;  // lines read by the other layout or by whitespace
        // Set on the rows with status 1. They have no satellite letter either, and the default is
        // then GPS.
        bool defaulted;
    };
    const Row rows[] = {
        // Its DCBS/PCVS lines and the # OF CLK REF lines keep the 80-column
        // places.
        {"example1.txt", 3.04, ClockLayout::V304, 'G', 0, ClockTimeSystem::Gps, TimeScale::Gpst, {9, 10, 13, 15}, false},
        // STATION NAME / NUM is written with a 4-character name.
        {"example3.txt", 3.04, ClockLayout::V304, std::nullopt, 1, ClockTimeSystem::Gps, TimeScale::Gpst, {7}, true},
        {"USNO1.txt", 3.00, ClockLayout::V300, 'G', 0, ClockTimeSystem::Gps, TimeScale::Gpst, {}, false},
        {"test_input_rinex3_clock_RinexClockExample.96c", 3.00, ClockLayout::V300, 'G', 0, ClockTimeSystem::Gps,
         TimeScale::Gpst, {}, false},
        {"test_input_rinex2_clock_RinexClockExample.96c", 2.00, ClockLayout::V300, std::nullopt, 1,
         ClockTimeSystem::Gps, TimeScale::Gpst, {}, true},
        {"igs15904.clk", 3.00, ClockLayout::V300, std::nullopt, 1, ClockTimeSystem::Gps, TimeScale::Gpst, {}, true},
        {"COD0MGXFIN_20211180000_01D_30S_CLK.CLK", 3.04, ClockLayout::V304, 'M', 0, ClockTimeSystem::Gps,
         TimeScale::Gpst, {}, false},
        {"grg21553_nodata.clk", 3.00, ClockLayout::V300, 'G', 0, ClockTimeSystem::Gps, TimeScale::Gpst, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string source = read_fixture(row.file);
        const auto starts = line_starts(source);
        const auto lines = header_lines(source, starts);
        const auto readout = hd::read_header(lines);
        EXPECT_EQ(readout.version, row.version);
        EXPECT_EQ(readout.layout, row.layout);
        EXPECT_EQ(readout.satellite_system, row.letter);
        EXPECT_EQ(readout.time_system.value.index(), row.status);
        EXPECT_EQ(readout.system, row.system);
        EXPECT_EQ(readout.time_scale, row.scale);
        EXPECT_TRUE(readout.diagnostics.empty());
        // Fatal, since the loop below indexes records by position in lines. It also states the
        // rule that each line handed in gives one record, whatever its reading.
        ASSERT_EQ(readout.records.size(), lines.size());

        std::vector<std::size_t> nonconforming;
        // Built from the records themselves, so the comparison at the end checks that notices
        // agree with the readings and come in line order.
        std::vector<rc::RinexClockNotice> expected_notices;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const hd::ClockHeaderRecord& record = readout.records[k];
            EXPECT_EQ(record.line, k + 1);
            EXPECT_EQ(record.text, lines[k].text);
            // Every line of these headers carries a label that reads.
            EXPECT_TRUE(record.field.has_value()) << record.text;
            // Ties the field's type to the label on its line, as kind() is used as a label index.
            // The 99 is reached only when the expectation above has already failed.
            EXPECT_EQ(record.label, hd::label_text(record.field ? record.field->kind() : 99));
            if (record.reading != ClockHeaderReading::Columns) {
                nonconforming.push_back(k + 1);
                expected_notices.push_back({rc::RinexClockNotice::HeaderRecordNonconforming{k + 1}});
            }
        }
        // Compared with the fixed list from the table as well; without it, the derived notices
        // would agree with whatever readings came out.
        EXPECT_EQ(nonconforming, row.nonconforming);
        if (row.defaulted) {
            // Notices about the time system follow all the line notices. The one for a missing
            // record is added only under the 3.04 layout, which requires it; an older file that
            // leaves it out gets just the default.
            expected_notices.push_back({rc::RinexClockNotice::TimeSystemDefaulted{ClockTimeSystem::Gps}});
            if (row.layout == ClockLayout::V304) expected_notices.push_back({rc::RinexClockNotice::TimeSystemMissing{}});
        }
        EXPECT_EQ(readout.notices, expected_notices);
    }
}

TEST(RinexClockHeader, TypedFieldsOfARealHeader) {
    const std::string source = read_fixture("example1.txt");
    const auto starts = line_starts(source);
    const auto readout = hd::read_header(header_lines(source, starts));
    // Takes the 1-based line number and returns the field by value. Both at() and value() throw
    // when the line or its field is absent, which gtest reports as a failure of this test.
    const auto field_at = [&](std::size_t line) { return readout.records.at(line - 1).field.value(); };

    EXPECT_EQ(field_at(6), (ClockHeaderField{ClockHeaderField::ObservationTypes{'G', 4, {"C1W", "L1W", "C2W", "L2W"}}}));
    EXPECT_EQ(field_at(8), (ClockHeaderField{ClockHeaderField::LeapSeconds{10}}));
    EXPECT_EQ(field_at(11), (ClockHeaderField{ClockHeaderField::TypesOfData{2, {"AS", "AR"}}}));
    EXPECT_EQ(field_at(13), (ClockHeaderField{ClockHeaderField::ClockRefCount{
                                1, rc::ClockEpoch{1994, 7, 14, 0, 0, 0.0}, rc::ClockEpoch{1994, 7, 14, 20, 59, 0.0}}}));
    EXPECT_EQ(field_at(14),
              (ClockHeaderField{ClockHeaderField::AnalysisClockRef{"USNO", "40451S003", -0.123456789012}}));
    EXPECT_EQ(field_at(18), (ClockHeaderField{ClockHeaderField::SolutionStation{
                                "GOLD", "40405S031", {1234567890, -1234567890, -1234567890}}}));
    // The copy needs a name: prns below refers into it, and would dangle if std::get were applied
    // directly to the temporary that field_at returns.
    const ClockHeaderField prn_line = field_at(24);
    const auto& prns = std::get<ClockHeaderField::PrnList>(prn_line.value).prns;
    EXPECT_EQ(prns.size(), 16u);
    EXPECT_EQ(prns.front(), "G01");
    EXPECT_EQ(readout.records.at(9).payload(), readout.records.at(9).text.substr(0, 65));
}

TEST(RinexClockHeader, TimeSystemResolution) {
    using Notice = rc::RinexClockNotice;
    // The content is placed as given, blanks included, so a row can put the label in or out of its
    // proper column: "   BDT" fits, "  BDT " does not.
    const auto ts = [](std::string label, std::size_t column = 60) {
        return labelled(std::move(label), "TIME SYSTEM ID", column);
    };
    const std::string v304_galileo = labelled("3.04                 C                    E", "RINEX VERSION / TYPE", 65);
    struct Row {
        std::string name;
        std::vector<std::string> lines;
        std::size_t status;
        std::optional<ClockTimeSystem> system;
        std::optional<TimeScale> scale;
        std::vector<rc::RinexClockDiagnostic> diagnostics;
        std::vector<Notice> notices;
    };
    const Row rows[] = {
        {"declared UTC", {kV300Version, ts("   UTC"), kEnd}, 0, ClockTimeSystem::Utc, TimeScale::Utc, {}, {}},
        {"declared BDT twice", {kV300Version, ts("   BDT"), ts("  BDT "), kEnd}, 0, ClockTimeSystem::Bds,
         TimeScale::Bdt, {}, {Notice{Notice::HeaderRecordNonconforming{3}}}},
        {"declared IRN", {kV300Version, ts("   IRN"), kEnd}, 0, ClockTimeSystem::Irn, std::nullopt, {},
         {Notice{Notice::TimeSystemWithoutScale{ClockTimeSystem::Irn}}}},
        {"defaulted GLO at 3.04", {kV304Version, labelled("", "END OF HEADER", 65)}, 1, ClockTimeSystem::Glo,
         TimeScale::Utc, {},
         {Notice{Notice::TimeSystemDefaulted{ClockTimeSystem::Glo}}, Notice{Notice::TimeSystemMissing{}}}},
        {"defaulted GAL", {v304_galileo, ts("", 65)}, 1, ClockTimeSystem::Gal, TimeScale::Gst, {},
         {Notice{Notice::TimeSystemDefaulted{ClockTimeSystem::Gal}}, Notice{Notice::TimeSystemMissing{}}}},
        {"no version line", {ts(""), kEnd}, 1, ClockTimeSystem::Gps, TimeScale::Gpst, {},
         {Notice{Notice::TimeSystemDefaulted{ClockTimeSystem::Gps}}}},
        {"unrecognized", {kV300Version, ts("   XYZ"), kEnd}, 2, std::nullopt, std::nullopt,
         {rc::RinexClockDiagnostic{rc::RinexClockError::bad_field(2, "time_system", "XYZ"), 2}}, {}},
        {"lower case", {kV300Version, ts("   gps"), kEnd}, 2, std::nullopt, std::nullopt,
         {rc::RinexClockDiagnostic{rc::RinexClockError::bad_field(2, "time_system", "gps"), 2}}, {}},
        {"conflicting", {kV300Version, ts("   GPS"), ts("   GPS"), ts("   GAL"), kEnd}, 3, std::nullopt,
         std::nullopt, {rc::RinexClockDiagnostic{rc::RinexClockError::bad_field(4, "time_system", "GAL"), 4}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto readout = read_texts(row.lines);
        EXPECT_EQ(readout.time_system.value.index(), row.status);
        EXPECT_EQ(readout.system, row.system);
        EXPECT_EQ(readout.time_scale, row.scale);
        EXPECT_EQ(readout.diagnostics, row.diagnostics);
        EXPECT_EQ(readout.notices, row.notices);
    }
    // Index 8 is the "conflicting" row, so a row inserted above it would shift this. GPS stands on
    // two lines but is listed once, in order of first appearance.
    const auto conflict = read_texts(rows[8].lines);
    EXPECT_EQ(std::get<ClockTimeSystemStatus::Conflicting>(conflict.time_system.value).labels,
              (std::vector<std::string>{"GPS", "GAL"}));
}

TEST(RinexClockHeader, LineReadingsAndTheirNotices) {
    struct Row {
        std::string name;
        std::string line;
        // Empty stands for a line read before any layout is known, as the version line must be,
        // since the layout follows from the version.
        std::optional<ClockLayout> layout;
        ClockHeaderReading reading;
        std::optional<ClockHeaderField> field;
    };
    // The rows show the order of attempts: the line's own columns, then the other version's
    // columns, then whitespace. "USNO 40451S003" would also split at its blank, yet is reported as
    // the other layout. If nothing reads, the field is left out as a whole: one bad constraint
    // drops the clock name too. Splitting by whitespace still keeps the inner blanks of a center's
    // name.
    const Row rows[] = {
        {"85-column version line blank at 60-64 under no layout",
         labelled("3.04                 C                    M", "RINEX VERSION / TYPE", 65), std::nullopt,
         ClockHeaderReading::Columns, ClockHeaderField{ClockHeaderField::VersionType{3.04, "C", "M"}}},
        {"comment past column 60", std::string(60, ' ') + "TEXT" + std::string(20, ' ') + "COMMENT", ClockLayout::V300,
         ClockHeaderReading::Columns,
         ClockHeaderField{ClockHeaderField::Comment{std::string(60, ' ') + "TEXT"}}},
        {"types of data in place", labelled("     3    AS    AR    CR", "# / TYPES OF DATA"), ClockLayout::V300,
         ClockHeaderReading::Columns, ClockHeaderField{ClockHeaderField::TypesOfData{3, {"AS", "AR", "CR"}}}},
        {"types of data elsewhere", labelled("   3 AS AR CR", "# / TYPES OF DATA"), ClockLayout::V300,
         ClockHeaderReading::Whitespace, ClockHeaderField{ClockHeaderField::TypesOfData{3, {"AS", "AR", "CR"}}}},
        {"analysis clock reference constraint unreadable",
         labelled("USNO 40451S003                          not-a-number", "ANALYSIS CLK REF"), ClockLayout::V300,
         ClockHeaderReading::Uninterpreted, std::nullopt},
        {"observation types continuation", labelled("       C1W L1W", "SYS / # / OBS TYPES"), ClockLayout::V300,
         ClockHeaderReading::Columns,
         ClockHeaderField{ClockHeaderField::ObservationTypes{std::nullopt, std::nullopt, {"C1W", "L1W"}}}},
        {"analysis center by whitespace", labelled(" COD  Center   for Orbit", "ANALYSIS CENTER"), ClockLayout::V300,
         ClockHeaderReading::Whitespace,
         ClockHeaderField{ClockHeaderField::AnalysisCenter{"COD", "Center   for Orbit"}}},
        {"station name by the other layout", labelled("USNO 40451S003", "STATION NAME / NUM", 65),
         ClockLayout::V304, ClockHeaderReading::OtherVersionColumns,
         ClockHeaderField{ClockHeaderField::StationNameNum{"USNO", "40451S003"}}},
        {"non-ASCII byte in a column", labelled("    1\xc3\xa9", "LEAP SECONDS"), ClockLayout::V300,
         ClockHeaderReading::Uninterpreted, std::nullopt},
        {"clock reference count by whitespace",
         labelled(" 1 1994 7 14 0 0 0.0 1994 7 14 20 59 59.5", "# OF CLK REF"), ClockLayout::V300,
         ClockHeaderReading::Whitespace,
         ClockHeaderField{ClockHeaderField::ClockRefCount{1, rc::ClockEpoch{1994, 7, 14, 0, 0, 0.0},
                                                          rc::ClockEpoch{1994, 7, 14, 20, 59, 59.5}}}},
        {"prn list of three", labelled("G01 G02 R03", "PRN LIST"), ClockLayout::V300, ClockHeaderReading::Columns,
         ClockHeaderField{ClockHeaderField::PrnList{{"G01", "G02", "R03"}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The number 7 has no bearing on the reading; it only has to come back unchanged in the
        // record.
        const auto record = hd::read_header_line(7, row.line, row.layout);
        EXPECT_EQ(record.reading, row.reading);
        EXPECT_EQ(record.field, row.field);
        EXPECT_EQ(record.line, 7u);
        EXPECT_EQ(record.text, row.line);
    }

    // Without a label: the text past the label column is kept as the label.
    const auto unknown = hd::read_header_line(3, labelled("SOMETHING", "NOT A LABEL"), ClockLayout::V300);
    EXPECT_EQ(unknown.reading, ClockHeaderReading::UnknownLabel);
    EXPECT_EQ(unknown.label, "NOT A LABEL");
    EXPECT_EQ(unknown.label_column, 60u);
    EXPECT_FALSE(unknown.field.has_value());
    // The line ends before the label column, so the column is limited to the line's length, 5, and
    // the label is empty.
    const auto short_unknown = hd::read_header_line(3, "short", ClockLayout::V304);
    EXPECT_EQ(short_unknown.label_column, 5u);
    EXPECT_EQ(short_unknown.label, "");

    // Notices come from numbered lines only, in record order.
    const std::string spaced = labelled("   3 AS AR CR", "# / TYPES OF DATA");
    const std::vector<std::string> texts{kV300Version,
                                         labelled("X", "NO SUCH LABEL"),
                                         spaced,
                                         spaced,
                                         labelled("USNO 40451S003                          x", "ANALYSIS CLK REF"),
                                         labelled("   GPS", "TIME SYSTEM ID"),
                                         kEnd};
    std::vector<hd::HeaderLine> lines;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The unnumbered line still takes up a number: the line after it is 4, not 3.
        lines.push_back({k == 2 ? std::nullopt : std::optional<std::size_t>(k + 1), texts[k]});
    }
    const auto readout = hd::read_header(lines);
    using Notice = rc::RinexClockNotice;
    EXPECT_EQ(readout.notices, (std::vector<Notice>{Notice{Notice::HeaderRecordUnknownLabel{2}},
                                                    Notice{Notice::HeaderRecordNonconforming{4}},
                                                    Notice{Notice::HeaderRecordUninterpreted{5}}}));
    EXPECT_EQ(readout.records[2].reading, ClockHeaderReading::Whitespace);
    EXPECT_EQ(readout.records[2].line, std::nullopt);
}

TEST(RinexClockErrors, TextForms) {
    using E = rc::RinexClockError;
    using N = rc::RinexClockNotice;
    const std::pair<std::string, std::string> rows[] = {
        {E{E::MalformedAsRecord{3, "bad epoch", "AS G01 x"}}.message(),
         "malformed RINEX AS clock record at line 3: bad epoch: AS G01 x"},
        {E{E::MissingContinuation{7, "AS"}}.message(), "missing required continuation record for AS at line 7"},
        {E{E::MalformedContinuation{8, "too few values", "  1.0"}}.message(),
         "malformed RINEX clock continuation record at line 8: too few values:   1.0"},
        {E::bad_field(12, "time_system", "XYZ").message(), "bad RINEX clock field at line 12: time_system=XYZ"},
        {E::invalid_input("bias_s", "must be finite").message(), "invalid RINEX clock input bias_s: must be finite"},
        {E{E::UnsupportedTimeScale{TimeScale::Glonasst}}.message(), "unsupported RINEX clock time scale GLONASST"},
        {rc::RinexClockDiagnostic{E{E::MissingContinuation{7, "AS"}}, 7}.message(),
         "parse diagnostic at line 7: missing required continuation record for AS at line 7"},
        {rc::RinexClockSkip{"DR", 40}.message(), "DR record at line 40 is outside the satellite series"},
        {N{N::TimeSystemDefaulted{ClockTimeSystem::Bds}}.message(),
         "no TIME SYSTEM ID record; epochs read in the default BDS time system"},
        {N{N::TimeSystemMissing{}}.message(),
         "version 3.04 or later file without the TIME SYSTEM ID record its version requires"},
        {N{N::TimeSystemWithoutScale{ClockTimeSystem::Irn}}.message(),
         "time system IRN has no supported time scale; epochs have no instant"},
        {N{N::HeaderRecordNonconforming{9}}.message(), "header record at line 9 does not follow its version's columns"},
        {N{N::HeaderRecordUninterpreted{9}}.message(), "header record at line 9 has fields that do not read"},
        {N{N::HeaderRecordUnknownLabel{9}}.message(), "header line 9 has no RINEX clock header label"},
        {N{N::SurplusValues{2, 31, {31, 40}}}.message(),
         "2 records carry values beyond their declared count, at lines 31, 40"},
        {N{N::OtherLayoutRecords{1, 31, {31}}}.message(), "1 records follow the other version's columns, at line 31"},
        {N{N::WhitespaceRecords{4, 31, {31, 32, 33, 40}}}.message(),
         "4 records read as whitespace-separated values, at lines 31-33, 40"},
        {N{N::TrailingTextRecords{2, 31, {31, 35}}}.message(),
         "2 records carry text after their last column, at lines 31, 35"},
        {rc::policy::ClockWriteDeparture{{rc::policy::ClockWriteDeparture::EpochAtNearestMicrosecond{
             std::nullopt, "G01", "2020 1 1 0 0 0.000001", 4}}}
             .message(),
         "record 4 (G01) written at the nearest microsecond epoch 2020 1 1 0 0 0.000001"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    // A copy compares equal by content, static texts included.
    const E original = E::bad_field(3, "record_type", std::string("XX"));
    const E copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.line(), 3u);
    // Errors about caller input belong to no line of a file, so line() is empty for them.
    EXPECT_EQ(E::invalid_input("a", "b").line(), std::nullopt);
    // Same line and field, different value: the value takes part in equality too.
    EXPECT_NE(copy, E::bad_field(3, "record_type", "XY"));
}
