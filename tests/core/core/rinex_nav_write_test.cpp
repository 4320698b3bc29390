/*
 * Checks the navigation writer from the bottom up: single number and epoch fields, then one record
 * or frame, then header lines and whole files. Most record tests take a parsed fixture record,
 * change a few members and compare fixed column slices of the formatted lines. Expected slices are
 * mostly built with the local `d19`, so they prove which value lands in which column, while the
 * digits themselves are pinned by literal strings in the field tests. The whole-file tests go full
 * circle, reading a fixture, encoding it and reading the result back. Some of them keep the stored
 * source text, which is then restated, and others drop it so that everything has to be formatted
 * from values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "rinex_nav/body.hpp"
#include "rinex_nav/write.hpp"

namespace {

namespace nav = veldrian_core::rinex_nav;
using nav::GnssSystem;
using nav::NavMessage;

// Returns the raw bytes without any decompression. Binary mode keeps CRLF line ends as they are on
// every platform. A file that cannot be opened gives an empty string, so the failure only shows up
// later in the caller's parse.
std::string read_fixture(const std::string& name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "rinex-nav" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Calls the writer's own field function, which appends to the string it is given. A value it
// refuses (NaN or infinity) fails the running test here, so this helper only suits finite expected
// values.
std::string d19(double v) {
    std::string s;
    EXPECT_TRUE(nav::push_d19_12(s, v));
    return s;
}

// ------------------------------------------------------------ fields

TEST(NavWriteFields, D19_12) {
    struct Row {
        double value;
        const char* text;
    };
    // Negative zero loses its sign. 9.9999999999999e-06 has 13 decimals, so rounding to 12 carries
    // it to 10.0 and the text must become 1.0 with exponent -05. A three-digit exponent, as in
    // 1e-100, makes the field 20 characters wide instead of 19.
    const Row rows[] = {
        {0.0, " 0.000000000000e+00"},
        {-0.0, " 0.000000000000e+00"},
        {1.5, " 1.500000000000e+00"},
        {-1.5, "-1.500000000000e+00"},
        {-987.654321, "-9.876543210000e+02"},
        {1e-100, " 1.000000000000e-100"},
        {9.9999999999999e-06, " 1.000000000000e-05"},
        {-1.1920928955078125e-07, "-1.192092895508e-07"},
        // Exact decimal ties of the binary value go to even.
        {1234567890123.5, " 1.234567890124e+12"},
        {1234567890122.5, " 1.234567890122e+12"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(d19(r.value), r.text) << r.value;
        // Column 16 is the exponent's sign, after the sign column, 14 mantissa characters and the
        // 'e', so "+02" gives 2. The exponent is that of the rounded text: the 9.9999999999999e-06
        // row must report -5, not -6.
        EXPECT_EQ(nav::d19_12_exponent(r.value), std::atoi(std::string(r.text).substr(16).c_str())) << r.value;
    }
    // A refused value must leave the output untouched, so one string serves both calls and is
    // still empty afterwards.
    std::string s;
    EXPECT_FALSE(nav::push_d19_12(s, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(nav::push_d19_12(s, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(s.empty());
}

// The first argument is the number of decimals and the second the total width, filled with blanks
// on the left. A negative number with 10 decimals takes up all 17 columns, leaving no separating
// blank. Infinity is not refused here, unlike in `push_d19_12`; it prints as "inf" with a zero
// exponent.
TEST(NavWriteFields, ExpField) {
    EXPECT_EQ(nav::exp_field(4, 12, 1.1176e-08), "  1.1176e-08");
    EXPECT_EQ(nav::exp_field(4, 12, -5.9605e-08), " -5.9605e-08");
    EXPECT_EQ(nav::exp_field(10, 17, -1.8626451492e-09), "-1.8626451492e-09");
    EXPECT_EQ(nav::exp_field(9, 16, 0.0), " 0.000000000e+00");
    EXPECT_EQ(nav::exp_field(4, 12, std::numeric_limits<double>::infinity()), "     infe+00");
}

// The flag selects the version 2 layout: a number instead of a satellite token, a two-digit
// zero-padded year (2000 becomes "00"), blank-padded month to minute, and seconds with one
// decimal. The other layout has whole seconds only and cuts the fraction, so 59.5 gives 59 and
// never 60.
TEST(NavWriteFields, EpochPrefix) {
    const nav::NavEpoch e{2019, 6, 6, 2, 0, 0.0};
    EXPECT_EQ(nav::epoch_prefix(false, 0, "G07", e), "G07 2019 06 06 02 00 00");
    EXPECT_EQ(nav::epoch_prefix(true, 7, "", e), " 7 19  6  6  2  0  0.0");
    const nav::NavEpoch f{2000, 12, 31, 23, 59, 59.5};
    EXPECT_EQ(nav::epoch_prefix(true, 93, "", f), "93 00 12 31 23 59 59.5");
    EXPECT_EQ(nav::epoch_prefix(false, 0, "R01", f), "R01 2000 12 31 23 59 59");
}

// ------------------------------------------------------------ records

nav::BroadcastRecord gps_record_from(const std::string& name, std::size_t index = 0) {
    // The strict parser has to accept the fixture. The record is returned by value, so each test
    // can edit its own copy.
    auto records = nav::parse_nav(read_fixture(name));
    EXPECT_TRUE(records);
    EXPECT_GT(records->size(), index);
    return (*records)[index];
}

// Wraps the record in a new entry and formats it for the given version. A refusal fails the test
// with the writer's message and yields an empty vector, so tests that expect a refusal call
// `format_entry` themselves.
std::vector<std::string> formatted(const nav::BroadcastRecord& r, std::uint8_t major, std::uint8_t minor,
                                   char file_type = 'N') {
    auto entries = nav::entries_from_items({nav::NavItem{r}});
    auto lines = nav::format_entry(entries[0], major, minor, file_type);
    EXPECT_TRUE(lines) << (lines ? "" : lines.error().display());
    return lines ? *lines : std::vector<std::string>{};
}

TEST(NavWriteRecords, EpochFromToc) {
    auto r = gps_record_from("brdc1180.21n");
    // 86399.5 s into week 2154 is 23:59:59.5 on Sunday 18 April 2021. The expected line shows
    // 00:00:00 on the 19th, so the epoch is rounded to a whole second with the carry running into
    // the date, before the prefix is printed.
    r.toc.tow_s = 86399.5;
    r.toc.week = 2154;
    EXPECT_EQ(formatted(r, 3, 4)[0].substr(0, 23), "G" + r.satellite.token().substr(1) + " 2021 04 19 00 00 00");
    nav::BroadcastRecord b = r;
    b.satellite = {GnssSystem::BeiDou, 6};
    b.message = NavMessage::BeidouD1;
    // BeiDou weeks count from 1 January 2006, so week 0, second 0 must give that date and not the
    // GPS origin of 1980.
    b.toc = {0.0, 0, nav::TimeScale::Bdt};
    EXPECT_EQ(formatted(b, 3, 4)[0].substr(0, 23), "C06 2006 01 01 00 00 00");
}

TEST(NavWriteRecords, FitInterval) {
    struct Row {
        std::uint8_t minor;
        std::optional<double> stated;
        std::optional<double> seconds;
        std::string field;
    };
    // With minor 4 the field holds hours taken from the interval in seconds: 14400 / 3600 = 4,
    // whether the record stated 4, 0 or a contradicting 6. With minor 2 the stated flag is written
    // back as it is, so 1 stays 1 although the interval is 21600 s. With neither value present the
    // field is 19 blanks, not a zero.
    const Row rows[] = {
        {4, 4.0, 14400.0, d19(4.0)},
        {4, 0.0, 14400.0, d19(4.0)},
        {2, 1.0, 21600.0, d19(1.0)},
        {2, 0.0, 14400.0, d19(0.0)},
        {4, std::nullopt, std::nullopt, std::string(19, ' ')},
        {4, 6.0, 14400.0, d19(4.0)},
    };
    auto r = gps_record_from("brdc1180.21n");
    for (const Row& row : rows) {
        r.stated_fields.orbit7_field2 = row.stated;
        r.fit_interval_s = row.seconds;
        // Index 7 is the seventh orbit line, since the epoch line is index 0. Its second field
        // starts at column 23, after the 4-column indent and one 19-column field.
        EXPECT_EQ(formatted(r, 3, row.minor)[7].substr(23, 19), row.field);
    }
}

TEST(NavWriteRecords, GalileoSourcesAndRefusals) {
    auto file = nav::read_nav_file(read_fixture("test_input_rinex3_nav_gal.20n"));
    ASSERT_TRUE(file);
    nav::BroadcastRecord g;
    // The last Galileo record in the file wins. The assertion after the loop catches a fixture
    // that has none, which would leave `g` default-constructed.
    for (const auto& r : file->records()) {
        if (r.satellite.system == GnssSystem::Galileo) g = r;
    }
    ASSERT_EQ(g.satellite.system, GnssSystem::Galileo);
    g.message = NavMessage::GalileoFnav;
    // With no stated data source value, the writer has to supply one from the message type, which
    // for F/NAV is 258.
    g.stated_fields.orbit5_field2.reset();
    EXPECT_EQ(formatted(g, 3, 4)[5].substr(23, 19), d19(258.0));

    g.message = NavMessage::GalileoUnclassified;
    auto entries = nav::entries_from_items({nav::NavItem{g}});
    auto refused = nav::format_entry(entries[0], 4, 2, 'N');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "navigation entry at line 0 cannot be written: an unclassified Galileo message has no RINEX 4 token");
    auto gps = gps_record_from("brdc1180.21n");
    entries = nav::entries_from_items({nav::NavItem{gps}});
    // File type 'G' at version 2 is the GLONASS file, so a GPS record is refused there although
    // version 2 can hold it under type 'N'.
    EXPECT_EQ(nav::format_entry(entries[0], 2, 11, 'G').error().reason, std::string_view(nav::kWriteWrongV2System));
    gps.message = NavMessage::GpsCnav;
    entries = nav::entries_from_items({nav::NavItem{gps}});
    // The same entry is refused for two different reasons. At 3.04 the version rules out CNAV; at
    // 4.02 the version is fine, but the record has no `cnav` parameters attached.
    EXPECT_EQ(nav::format_entry(entries[0], 3, 4, 'N').error().reason, std::string_view(nav::kWriteCnavNeedsV4));
    EXPECT_EQ(nav::format_entry(entries[0], 4, 2, 'N').error().reason,
              std::string_view(nav::kWriteCnavWithoutParameters));
    // Starts again from the fixture so that the CNAV refusal cannot hide the one for the NaN
    // eccentricity.
    gps = gps_record_from("brdc1180.21n");
    gps.elements.e = std::numeric_limits<double>::quiet_NaN();
    entries = nav::entries_from_items({nav::NavItem{gps}});
    EXPECT_EQ(nav::format_entry(entries[0], 3, 4, 'N').error().reason, std::string_view(nav::kWriteNotFinite));
}

TEST(NavWriteRecords, CnavTopRollsIntoNextWeek) {
    auto gps = gps_record_from("brdc1180.21n");
    gps.message = NavMessage::GpsCnav;
    gps.issue.reset();
    nav::CnavParameters c;
    c.top = {604799.9999999999, 2154, nav::TimeScale::Gpst};
    c.transmission_time_sow = 1000.0;
    gps.cnav = c;
    const auto lines = formatted(gps, 4, 2);
    ASSERT_EQ(lines.size(), 10U);  // marker, epoch, seven orbit lines, t_tm line
    EXPECT_EQ(lines[0], "> EPH G06 CNAV");
    EXPECT_EQ(lines[4].substr(4, 19), d19(0.0));
    EXPECT_EQ(lines[9].substr(23, 19), d19(2155.0));
    // CNAV2 takes one orbit line more than CNAV for the same parameters.
    gps.message = NavMessage::GpsCnav2;
    EXPECT_EQ(formatted(gps, 4, 2).size(), 11U);
}

nav::NavFile read_file(const std::string& name) {
    auto file = nav::read_nav_file(read_fixture(name));
    EXPECT_TRUE(file) << name;
    return *file;
}

TEST(NavWriteRecords, GlonassStatedChannelKept) {
    auto file = read_file("brdc3050.12g");
    auto g = file.glonass_records().at(0);
    // 249 is -7 written as an unsigned byte (256 - 7). Both mean the same channel, so the stated
    // form is kept. A stated 3 contradicts -7, and then the channel itself is written.
    g.freq_channel = -7;
    g.stated_freq_channel = 249;
    auto entries = nav::entries_from_items({nav::NavItem{g}});
    auto lines = nav::format_entry(entries[0], 2, 11, 'G');
    ASSERT_TRUE(lines);
    // Version 2 lines have a 3-column indent, so the fourth field starts at 3 + 3 * 19 = 60.
    EXPECT_EQ(lines->at(2).substr(60, 19), d19(249.0));
    g.stated_freq_channel = 3;
    entries = nav::entries_from_items({nav::NavItem{g}});
    EXPECT_EQ(nav::format_entry(entries[0], 2, 11, 'G')->at(2).substr(60, 19), d19(-7.0));
}

TEST(NavWriteRecords, FramesAndRinex4Only) {
    auto file = read_file("INS_1581.19P");
    const nav::NavEntry* ion = nullptr;
    const nav::NavEntry* sto = nullptr;
    for (const auto& e : file.entries) {
        if (std::holds_alternative<nav::IonosphereFrame>(e.item)) ion = &e;
        if (std::holds_alternative<nav::SystemTimeOffsetFrame>(e.item)) sto = &e;
    }
    ASSERT_TRUE(ion && sto);
    // Works on a copy, so the entry in `file` stays as read. Its source lines are dropped because
    // they no longer describe the values set below.
    nav::NavEntry five = *ion;
    five.lines.clear();
    auto& frame = std::get<nav::IonosphereFrame>(five.item);
    frame.values = {1.0, 2.0, 3.0, 4.0, 5.0};
    auto lines = nav::format_entry(five, 4, 2, 'N');
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3U);
    // The epoch line has room for three values after its 23-column prefix, 80 columns in all. The
    // fourth and fifth go to an indented line, which with the marker line makes three.
    EXPECT_EQ(lines->at(1).size(), 23U + 3 * 19);
    EXPECT_EQ(lines->at(2), "    " + d19(4.0) + d19(5.0));
    auto refused = nav::format_entry(*sto, 3, 4, 'N');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().line, sto->line);
    EXPECT_EQ(refused.error().reason, std::string_view(nav::kWriteFrameNeedsV4));
}

TEST(NavWriteFile, Rinex2IonoRows) {
    nav::NavHeader h;
    h.major = 2;
    h.minor = 1;
    // The same coefficients are laid out twice. Version 2 indents by two columns and names the row
    // in the label; version 3 puts "GPSA" and a blank in front and shares one label. -196610 shows
    // the loss at four decimals: it prints as -1.9661e+05.
    h.iono.gps = nav::KlobucharAlphaBeta{{1.1176e-08, 0.0, -5.9605e-08, 0.0}, {90112.0, 0.0, -196610.0, 0.0}};
    const auto lines = nav::header_lines(h);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[1], "    1.1176e-08  0.0000e+00 -5.9605e-08  0.0000e+00          ION ALPHA");
    EXPECT_EQ(lines[2], "    9.0112e+04  0.0000e+00 -1.9661e+05  0.0000e+00          ION BETA");
    h.major = 3;
    EXPECT_EQ(nav::header_lines(h)[1], "GPSA   1.1176e-08  0.0000e+00 -5.9605e-08  0.0000e+00       IONOSPHERIC CORR");
}

// ------------------------------------------------------------ files

TEST(NavWriteFile, EncodeNavHeaders) {
    auto empty = nav::encode_nav({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty,
              "     3.04           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"
              "veldrian                                                    PGM / RUN BY / DATE\n"
              "                                                            END OF HEADER\n");
    auto gps = gps_record_from("brdc1180.21n");
    auto one = nav::encode_nav({gps});
    ASSERT_TRUE(one);
    // Three header lines plus the epoch line and seven orbit lines of one GPS record.
    EXPECT_EQ(std::count(one->begin(), one->end(), '\n'), 11);
    auto back = nav::parse_nav(*one);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1U);
    EXPECT_EQ((*back)[0], gps);
}

TEST(NavWriteFile, HeaderSynthesis) {
    nav::NavHeader h;
    h.major = 2;
    h.minor = 11;
    h.file_type = 'N';
    // Overlong text is cut to its columns: the program name from 25 to 20 characters and the
    // comment from 70 to 60. Otherwise the label would leave column 60, where readers look for it.
    h.pgm_run_by_date = nav::PgmRunByDate{std::string(25, 'p'), "me", "today"};
    h.comments = {std::string(70, 'c')};
    h.time_corrections = {{"GPUT", 1.5e-9, 2.0e-15, 589824.0, 2154.0, std::nullopt, std::nullopt}};
    h.leap_seconds = nav::ObsLeapSeconds{18, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const auto lines = nav::header_lines(h);
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0], "     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE");
    EXPECT_EQ(lines[1].substr(0, 40), std::string(20, 'p') + "me                  ");
    EXPECT_EQ(lines[2], std::string(60, 'c') + "COMMENT");
    EXPECT_EQ(lines[3],
              "    1.500000000000e-09 2.000000000000e-15   589824     2154 DELTA-UTC: A0,A1,T,W");
    EXPECT_EQ(lines[4], "    18                                                      LEAP SECONDS");
    h.major = 3;
    h.minor = 4;
    // Version 3 prints fewer decimals for the two coefficients (10 and 9), and a fractional
    // reference time must survive as 12.5.
    h.time_corrections[0].t = 12.5;
    const auto v3 = nav::header_lines(h);
    EXPECT_EQ(v3[3], "GPUT  1.5000000000e-09 2.000000000e-15   12.5 2154          TIME SYSTEM CORR");
}

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& p : std::filesystem::directory_iterator(veldrian_test::fixtures_dir() / "rinex-nav")) {
        names.push_back(p.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting makes runs and failure reports repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Unlike `read_fixture`, this goes through `read_maybe_gzip`, so the loops over every fixture can
// take compressed files too.
std::string fixture_text(const std::string& name) {
    auto bytes = veldrian::read_maybe_gzip(veldrian_test::fixtures_dir() / "rinex-nav" / name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string{};
}

// Header text is left out of the comparison because one side may have had it cleared. The size
// check guards the indexing below, and its failure only leaves this helper, not the calling test.
// Pass the file that came from the fixture as `b`, since its line numbers are the ones reported.
void expect_same_values(const nav::NavFile& a, const nav::NavFile& b, const std::string& name) {
    EXPECT_EQ(a.header.without_text(), b.header.without_text()) << name;
    ASSERT_EQ(a.entries.size(), b.entries.size()) << name;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].item, b.entries[i].item) << name << " entry at line " << b.entries[i].line;
    }
    EXPECT_EQ(a.crlf, b.crlf) << name;
    EXPECT_EQ(a.final_newline, b.final_newline) << name;
}

// Every fixture is restated byte for byte: each header and entry still reads
// back from its own lines (CRLF files, files without a final line end and
// files with D exponents or odd spacing included). With the stored text
// dropped, the same file is formatted afresh and reads back value for value:
// the formatting path covers every record kind the fixtures hold.
TEST(NavWriteFile, RoundTripOfEveryFixture) {
    const auto names = fixture_names();
    // Keeps the loop from passing on an empty or mostly missing fixture directory.
    ASSERT_GT(names.size(), 40U);
    for (const std::string& name : names) {
        const std::string text = fixture_text(name);
        auto file = nav::read_nav_file(text);
        ASSERT_TRUE(file) << name;
        auto out = nav::encode_nav_file(*file);
        ASSERT_TRUE(out) << name << ": " << out.error().display();
        // Compared as a bool, so a mismatch does not print two whole files.
        EXPECT_TRUE(*out == text) << name;

        nav::NavFile bare = *file;
        bare.header.text.clear();
        for (nav::NavEntry& e : bare.entries) {
            // `OtherBlock` entries keep their lines and are still written from them; the rest must
            // be formatted from their values.
            if (!std::holds_alternative<nav::OtherBlock>(e.item)) e.lines.clear();
        }
        auto fresh = nav::encode_nav_file(bare);
        ASSERT_TRUE(fresh) << name << ": " << fresh.error().display();
        auto again = nav::read_nav_file(*fresh);
        ASSERT_TRUE(again) << name << ": " << again.error().display();
        expect_same_values(*again, bare, name);
    }
}

// The Keplerian records of every fixture, written as a new 3.04 or 4.02
// file, read back strictly as the same records. The fixtures hold no
// 3.00-3.02 GPS record with fit flag 1, which would come back restated in
// hours (6, 21600 s) with the same fit interval but another stated field.
TEST(NavWriteFile, EncodeNavOfEveryFixture) {
    for (const std::string& name : fixture_names()) {
        // Reads leniently but checks the output with the strict parser, so whatever the lenient
        // reader lets through must be written in a form the strict one accepts.
        auto parse = nav::parse_nav_lenient(fixture_text(name));
        ASSERT_TRUE(parse) << name;
        auto out = nav::encode_nav(parse->records);
        ASSERT_TRUE(out) << name << ": " << out.error().display();
        auto back = nav::parse_nav(*out);
        ASSERT_TRUE(back) << name << ": " << back.error().display();
        EXPECT_EQ(*back, parse->records) << name;
    }
}

TEST(NavWriteFile, OldFitFlagComesBackInHours) {
    auto r = gps_record_from("brdc1180.21n");
    r.stated_fields.orbit7_field2 = 1.0;
    // Flag 1 goes with 21600 s here. `encode_nav` writes 3.04, where the field is in hours, so
    // 21600 / 3600 = 6 comes back as the stated value while the interval is unchanged.
    r.fit_interval_s = 21600.0;
    auto out = nav::encode_nav({r});
    ASSERT_TRUE(out);
    auto back = nav::parse_nav(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].fit_interval_s, 21600.0);
    EXPECT_EQ((*back)[0].stated_fields.orbit7_field2, 6.0);
}

// An edited header is synthesised; unchanged entries keep their source
// text, line ends and the absent final line end.
TEST(NavWriteFile, EditedHeaderKeepsEntryText) {
    for (const char* name : {"LAMP00ITA_R_20223570000_01D_MN_2.rnx", "INS_1581.19N"}) {
        const std::string text = fixture_text(name);
        auto file = nav::read_nav_file(text);
        ASSERT_TRUE(file);
        file->header.comments.push_back("edited");
        auto out = nav::encode_nav_file(*file);
        ASSERT_TRUE(out);
        const std::string end = file->crlf ? "\r\n" : "\n";
        EXPECT_NE(out->find("edited" + std::string(54, ' ') + "COMMENT" + end), std::string::npos) << name;
        // The body is the source body unchanged.
        const std::size_t body = text.find("END OF HEADER");
        // Skips to just after the line feed that ends the header, which works for both LF and CRLF
        // files.
        const std::string source_body = text.substr(text.find('\n', body) + 1);
        // Without this check a short output would make the unsigned subtraction below wrap and
        // `substr` throw.
        ASSERT_GE(out->size(), source_body.size());
        EXPECT_EQ(out->substr(out->size() - source_body.size()), source_body) << name;
        EXPECT_EQ(out->ends_with('\n'), file->final_newline) << name;
    }
}

// An entry whose value was changed is formatted; its neighbours are restated.
TEST(NavWriteFile, ChangedEntryIsFormatted) {
    const std::string text = fixture_text("brdc1180.21n");
    auto file = nav::read_nav_file(text);
    ASSERT_TRUE(file);
    auto& r = std::get<nav::BroadcastRecord>(file->entries[0].item);
    // Only the value changes; the entry keeps its old source lines. The writer has to notice that
    // they no longer read back as this item and format it afresh.
    r.clock.af2 = 1e-20;
    auto out = nav::encode_nav_file(*file);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find(" 6 21  4 28 17 59 44.0 1.093372702600e-05 3.296918293930e-12 1.000000000000e-20\n"),
              std::string::npos);
    // The neighbour's stored first line must appear verbatim in the output.
    EXPECT_NE(out->find(file->entries[1].lines[0]), std::string::npos);
}

}  // namespace
