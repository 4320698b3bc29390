// The SP3 reader over real products of every version and agency, and over
// generated texts for the refusals and the document-level rules.
#include "error.hpp"
#include "compression.hpp"
#include "sp3.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sp3/reader.hpp"
#include "sp3/sp3.hpp"
#include "sp3_text.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::Sp3TimeSystem;
using veldrian_core::sp3::Sp3Version;
using namespace sp3_text;

fs::path fixtures() { return veldrian_test::sp3_fixtures(); }

// Reads a fixture whole, plain or gzipped. A read that fails gives an empty string instead of
// stopping the test, so callers have to check for it; the parser would answer empty text with its
// message about the first header line.
std::string read_fixture(const std::string& name) {
    auto bytes = veldrian::read_maybe_gzip(fixtures() / name);
    if (!bytes) return {};
    return std::string(bytes->begin(), bytes->end());
}

// Lines of the text that begin with `prefix` (counted independently of the
// reader).
std::size_t count_lines(const std::string& text, std::string_view prefix,
                        const std::function<bool(std::string_view)>& also = {}) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // A last line without a newline is still counted: nl becomes the text size, pos then lands
        // one past it and the loop ends. Empty text gives 0.
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        // An empty function object tests as false, so without `also` the prefix alone decides.
        if (line.starts_with(prefix) && (!also || also(line))) ++n;
        pos = nl + 1;
    }
    return n;
}

// Reduces a parse to one comparable string. Accepted text yields "(parsed)", which none of the
// expected messages equals, so a text that wrongly parses fails the comparison and shows why.
std::string refusal(const std::string& text) {
    auto p = Sp3::parse(text);
    if (p) return "(parsed)";
    return p.error().display();
}

// ---------------------------------------------------------------- real files

struct RealFile {
    // File name below the fixture directory. The test name is derived from it, so two entries must
    // still differ once their punctuation has become underscores.
    const char* name;
    char version;
    Sp3TimeSystem time_system;
};

class RealProducts : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealProducts, ParseWithEveryEpochAndRecord) {
    const RealFile& f = GetParam();
    const std::string text = read_fixture(f.name);
    // Stops here when the file could not be read, so that the failure is not mistaken for a parser
    // refusal.
    ASSERT_FALSE(text.empty());
    auto p = Sp3::parse(text);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(veldrian_core::sp3::sp3_version_letter(p->header().version), f.version);
    EXPECT_EQ(p->header().time_system, f.time_system);
    // The parsed header's epoch number is the count of epoch lines in the body, not the number
    // declared on the first line, which may differ.
    EXPECT_EQ(p->header().num_epochs, count_lines(text, "*"));
    EXPECT_EQ(p->epoch_count(), p->header().num_epochs);
    EXPECT_TRUE(p->eof_seen());
    // Codes and satellites are parallel lists, so a consumer can index both with the same position
    // whatever the "++" lines held.
    EXPECT_EQ(p->header().satellite_accuracy_codes.size(), p->header().satellites.size());
    // Correlation records are passed over and counted.
    const std::size_t correlations = count_lines(text, "EP") + count_lines(text, "EV");
    // With correlation records present, the skip count must equal theirs exactly, so nothing else
    // in such a file may have been skipped. A file without them may still have skips, which is why
    // this is not checked for every file.
    if (correlations > 0) {
        EXPECT_EQ(p->skipped_records(), correlations);
    }
    // Every P record of a listed satellite with an orbit is a state.
    std::size_t states = 0;
    for (const auto& m : p->states()) states += m.size();
    std::size_t raw = 0;
    // The raw nodes are a second per-epoch view of the same records, so both views must hold the
    // same number of entries.
    for (const auto& m : p->raw_nodes()) raw += m.size();
    EXPECT_EQ(states, raw);
    // Counts the P records that carry an orbit straight from the text. The three 14-character
    // coordinates fill the 42 characters from index 4, hence the minimum length of 46. If they
    // hold nothing but blanks, zeros, points and minus signs, as in three times "0.000000", the
    // position is missing and the record is no state.
    const std::size_t p_records = count_lines(text, "P", [](std::string_view l) {
        return l.size() >= 46 && l.substr(4, 42).find_first_not_of(" 0.-") != std::string_view::npos;
    });
    // When the parser skipped more than the correlation records, some P lines may be among the
    // skips and the plain text count would be too high, so the two are compared only if the skips
    // are fully explained.
    if (p->skipped_records() == correlations) {
        EXPECT_EQ(states, p_records);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealProducts,
    ::testing::Values(RealFile{"COD0MGXFIN_20181260000_01D_05M_ORB.SP3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"COD0MGXFIN_20211180000_01D_05M_ORB.SP3", 'd', Sp3TimeSystem::Gps},
                      RealFile{"COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz", 'd', Sp3TimeSystem::Gps},
                      RealFile{"COD0OPSRAP_20230730000_01D_05M_ORB.SP3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"ESA0OPSRAP_20232390000_01D_15M_ORB.SP3.gz", 'c', Sp3TimeSystem::Gps},
                      RealFile{"ESA0OPSULT_20232320600_02D_15M_ORB.SP3.gz", 'c', Sp3TimeSystem::Gps},
                      RealFile{"GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3", 'd', Sp3TimeSystem::Gps},
                      RealFile{"anavsp315.200a", 'a', Sp3TimeSystem::Gps},
                      RealFile{"asi.orb.etalon2.171209.v70.sp3", 'c', Sp3TimeSystem::Utc},
                      RealFile{"co108870.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"com19402.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"em108871.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"esa11802.eph", 'a', Sp3TimeSystem::Gps},
                      RealFile{"grg21553.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"igr16295.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"igs15904.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"igs15905.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"igu16295_00.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"minimal.sp3d", 'd', Sp3TimeSystem::Gps},
                      RealFile{"sp3d.txt", 'd', Sp3TimeSystem::Gps},
                      RealFile{"test_input_SP3a.sp3", 'a', Sp3TimeSystem::Gps},
                      RealFile{"test_input_SP3ae.sp3", 'a', Sp3TimeSystem::Gps},
                      RealFile{"test_input_SP3b.sp3", 'b', Sp3TimeSystem::Gps},
                      RealFile{"test_input_SP3c.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"test_input_SP3c_mgex1.sp3", 'c', Sp3TimeSystem::Tai},
                      RealFile{"test_input_SP3c_mgex2.sp3", 'c', Sp3TimeSystem::Utc},
                      RealFile{"test_input_SP3c_pos.sp3", 'c', Sp3TimeSystem::Gps},
                      RealFile{"test_input_sp3_nav_2015_200.sp3", 'a', Sp3TimeSystem::Gps}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& c : n) {
            // Parameterized test names may hold only letters, digits and underscores, so
            // "igs15904.sp3" becomes "igs15904_sp3". The cast is needed because isalnum has
            // undefined behaviour for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return n;
    });

struct RealRefusal {
    const char* name;
    // Compared as a whole, including the quoted text and the position in the file, so editing a
    // fixture above the refused line changes the expected message.
    const char* message;
};

class RealRefusals : public ::testing::TestWithParam<RealRefusal> {};

TEST_P(RealRefusals, RefusedWithTheReadersMessage) {
    const std::string text = read_fixture(GetParam().name);
    // Needed for more than a clear failure: an unreadable file comes back empty, and empty text is
    // refused with the very message expected of grg21553_nodata.sp3, so that case would pass
    // without its file.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(refusal(text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealRefusals,
    ::testing::Values(
        // A stray indented "*" after the last epoch is no SP3 line.
        RealRefusal{"example1.sp3a", "parse error: unrecognized SP3 line at line 28: \"   *\""},
        RealRefusal{"example2.sp3a", "parse error: unrecognized SP3 line at line 30: \"   *\""},
        // Header lines 1 and 2 were cut away.
        RealRefusal{"grg21553_nodata.sp3", "parse error: SP3 missing header line 1"},
        // Records for C07 and others the "+" lines do not list.
        RealRefusal{"test_input_SP3c_mgex3.sp3",
                    "parse error: SP3 position record for satellite \"C07\" not in the header satellite list at line 25"},
        // The descriptor lines were cut out of this version-c header.
        RealRefusal{"truncated.sp3",
                    "parse error: SP3 epoch encountered with no time system (missing %c descriptor) at line 5"}));

TEST(Sp3RealValues, BadClocksFlagsAndDeclaredCounts) {
    // igs15904 marks missing clocks with 999999.999999.
    const std::string igs = read_fixture("igs15904.sp3");
    auto p = Sp3::parse(igs);
    ASSERT_TRUE(p);
    std::size_t without_clock = 0;
    for (const auto& m : p->states()) {
        // An absent clock is an empty optional, never a sentinel number, so testing the optional
        // is enough to count the missing ones.
        for (const auto& e : m) without_clock += e.value.clock_s ? 0 : 1;
    }
    EXPECT_EQ(without_clock, count_lines(igs, "P", [](std::string_view l) {
                  return l.find("999999.999999") != std::string_view::npos;
              }));
    // Keeps the comparison above from passing as zero against zero, should the fixture lose its
    // bad clocks.
    EXPECT_GT(without_clock, 0u);
    const auto g01 = *veldrian_core::id::GnssSatelliteId::parse("G01");
    auto s = p->state(g01, 0);
    ASSERT_TRUE(s);
    // "PG01  18392.619117   7490.690408 -17846.346485 999999.999999" opens
    // the body: km to m, and the bad clock is absent.
    EXPECT_EQ(s->position_m, (std::array<double, 3>{18392.619117 * 1000.0, 7490.690408 * 1000.0,
                                                     -17846.346485 * 1000.0}));
    EXPECT_FALSE(s->clock_s);

    // Records flagged "E" in column 75 are clock events.
    const std::string ae = read_fixture("test_input_SP3ae.sp3");
    auto q = Sp3::parse(ae);
    ASSERT_TRUE(q);
    std::size_t events = 0;
    for (const auto& m : q->states()) {
        for (const auto& e : m) events += e.value.flags.clock_event ? 1 : 0;
    }
    // Column 75 is index 74. The length test comes first because shorter records without flags are
    // valid and must not be indexed there.
    EXPECT_EQ(events, count_lines(ae, "P", [](std::string_view l) { return l.size() >= 75 && l[74] == 'E'; }));
    EXPECT_GT(events, 0u);

    // A header that declares 97 epochs over a body of one is kept as read.
    auto c = Sp3::parse(read_fixture("com19402.sp3"));
    ASSERT_TRUE(c);
    // The declared number and the counted number are kept apart: 97 is what the first line says, 1
    // is what the body holds.
    EXPECT_EQ(c->declared_epoch_count(), 97u);
    EXPECT_EQ(c->header().num_epochs, 1u);
}

TEST(Sp3RealValues, DailyMultiGnssProductIsHeldCompactly) {
    const std::string text = read_fixture("COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz");
    ASSERT_FALSE(text.empty());
    // Taken after the text is loaded, so the text itself does not count. Nothing else that
    // allocates may be placed between the two readings.
    const auto before = mallinfo2().uordblks;
    auto p = Sp3::parse(text);
    // Read while the parsed product is still alive. The difference is what the product keeps;
    // buffers that parsing has already freed are not in it, so this bounds the held size and not
    // the peak.
    const auto after = mallinfo2().uordblks;
    ASSERT_TRUE(p);
    // The bound scales with the input: at most three heap bytes held for each byte of uncompressed
    // text.
    EXPECT_LE(static_cast<double>(after - before), 3.0 * static_cast<double>(text.size()));
}

// ---------------------------------------------------------------- refusals

struct Refusal {
    const char* name;
    // A function instead of a string, so the text is built when its test runs and not when the
    // list of cases is made.
    std::function<std::string()> text;
    std::string message;
};

std::string with_body(std::vector<std::string> body, Doc d = {}) {
    d.body = std::move(body);
    return d.text();
}

std::string replace_header_line(std::size_t index, std::string line, Doc d = {}) {
    auto lines = d.header_lines();
    lines[index] = std::move(line);
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    // A good body follows, so the replaced header line is the one thing in the text that can cause
    // the refusal.
    for (const auto& l : simple_body()) t += l + "\n";
    return t + "EOF\n";
}

// `s` with `text` written over it from 0-based position `pos`.
std::string splice(std::string s, std::size_t pos, const std::string& text) {
    // Padding with blanks lets a short line be written past its end, since replace would throw for
    // a start beyond the string. Overwriting in place leaves the columns of the other fields where
    // they were.
    if (s.size() < pos + text.size()) s.resize(pos + text.size(), ' ');
    s.replace(pos, text.size(), text);
    return s;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A valid record for a satellite the default header lists. The cases below cut it, extend it or
// overwrite one field, so each is refused for that field. Being at namespace scope, it can be used
// by lambdas that capture nothing.
const std::string kP1 = record('P', "G01", 1.0, 2.0, 3.0, 4.0);

// Builds the table of broken texts with their messages. Faulty lines are made first as named
// strings because the expected message usually quotes them, and using one string for both keeps
// text and message in step.
std::vector<Refusal> refusals() {
    const std::string short1 = line1().substr(0, 54);
    const std::string bad_week = splice(line2(), 3, "22x5");
    // Fifteen characters, so the field keeps its width, but nine decimals where F15.8 holds eight.
    // The value is refused rather than rounded.
    const std::string bad_sow = splice(line2(), 8, "    0.123456789");
    const std::string bad_interval = splice(line2(), 24, "             x");
    const std::string bad_mjd = splice(line2(), 39, "6031x");
    const std::string no_fraction = "## 2295      0.00000000   900.00000000 60310";
    // Fourteen decimals against the thirteen the field can hold. The line without any fraction,
    // just above, gets a different message.
    const std::string fine_fraction = "## 2295      0.00000000   900.00000000 60310 0.12345678901234";
    const std::string bad_count = splice(line1(), 32, "    12x3");
    // The time system sits at indices 9 to 11. This line is 11 characters long and ends at index
    // 10, so the label is cut off. The next two lines are long enough: one is blank there, the
    // other holds " GP", which is trimmed to "GP" and not recognized.
    const std::string short_pc = "%c M  cc GP";
    const std::string blank_pc = "%c M  cc     ccc cccc";
    const std::string gp_pc = "%c M  cc  GP ccc cccc";
    const std::string feb30 = epoch(2024, 2, 30, 0, 0, 0.0);
    // Epoch lines can be read by column or by token. This line is spaced like the fixed layout, so
    // its seconds column is found empty; the next is spaced by single blanks and runs out of
    // tokens. Each way has its own message.
    const std::string no_seconds_fixed = "*  2024  1  1  0  0";
    const std::string no_seconds_tokens = "* 2024 1 1 0 0";
    const std::string fine_seconds = "*  2024  1  1  0  0 59.999999999";
    // A leap second that did occur in UTC. The default header says GPS, a scale without leap
    // seconds, so the label 23:59:60 is no valid time there; the epoch form test accepts it under
    // UTC.
    const std::string leap = epoch(2016, 12, 31, 23, 59, 60.0);
    // The vector fields end at 4 + 3 * 14 = 46 characters, so 45 is the longest cut that must
    // still be refused.
    const std::string trunc = kP1.substr(0, 45);
    const std::string unlisted = record('P', "G03", 1.0, 2.0, 3.0, 4.0);
    // The X field starts at index 4 and is 14 characters wide. "1234.5678901" fits the width but
    // has seven decimals where F14.6 holds six.
    const std::string fine_coord = splice(kP1, 4, "  1234.5678901");
    const std::string bad_coord = splice(kP1, 4, "         1.2.3");
    // The accuracy exponents follow the clock field; the first of them is unreadable while the
    // others are valid.
    const std::string bad_exp = kP1 + "  x  1  1   1";
    const std::string bad_clock = splice(kP1, 46, "        12.3.4");
    // Codes are three characters wide from index 9. The first slot reads 7, so the refusal comes
    // from the second.
    const std::string bad_code = "++         7  x";
    const std::string bad_base = "%f  1.2.3";
    Doc b;
    b.version = 'b';
    // Version b has no implied time system. With no "%c" line and no epoch either, the lack is
    // noticed only when the text ends, so the message names no line; an epoch in the same
    // situation is refused at its own line.
    b.with_pc = false;
    Doc line1_only;

    // The lambdas run after this function has returned, so those that need a local string or Doc
    // capture it by value. A reference would dangle.
    return {
        {"EmptyText", [] { return std::string(); }, "parse error: SP3 missing header line 1"},
        {"Line1Only", [] { return line1() + "\n"; }, "parse error: SP3 missing header line 2"},
        {"VersionBWithoutTimeSystem", [=] { return b.text(); },
         "parse error: SP3 time system not determined (missing/short/blank %c descriptor)"},
        {"Line1TooShort", [=] { return replace_header_line(0, short1); },
         "parse error: SP3 header line 1 too short: " + quoted(short1) + " at line 1"},
        {"UnknownVersion", [] { return replace_header_line(0, line1('e')); }, "parse error: unknown SP3 version 'e' at line 1"},
        {"LowerCaseDataType", [] { return replace_header_line(0, line1('c', 'p')); },
         "parse error: unknown SP3 data type 'p' at line 1"},
        {"EpochCount", [=] { return replace_header_line(0, bad_count); },
         "parse error: SP3 num_epochs unparsable in " + quoted(bad_count) + " at line 1"},
        {"GnssWeek", [=] { return replace_header_line(1, bad_week); },
         "parse error: SP3 GNSS week unparsable in " + quoted(bad_week) + " at line 2"},
        {"SecondsOfWeekTooFine", [=] { return replace_header_line(1, bad_sow); },
         "parse error: SP3 seconds-of-week 0.123456789 is not representable in its F15.8 field in " +
             quoted(bad_sow) + " at line 2"},
        {"EpochInterval", [=] { return replace_header_line(1, bad_interval); },
         "parse error: SP3 epoch interval unparsable in " + quoted(bad_interval) + " at line 2"},
        {"Mjd", [=] { return replace_header_line(1, bad_mjd); }, "parse error: SP3 MJD unparsable in " + quoted(bad_mjd) + " at line 2"},
        {"MjdFractionMissing", [=] { return replace_header_line(1, no_fraction); },
         "parse error: SP3 mjd_fraction is missing in " + quoted(no_fraction) + " at line 2"},
        {"MjdFractionTooFine", [=] { return replace_header_line(1, fine_fraction); },
         "parse error: SP3 MJD fraction 0.12345678901234 is not representable in its F.13 field in " +
             quoted(fine_fraction) + " at line 2"},
        {"AccuracyCode", [=] { return replace_header_line(3, bad_code); },
         "parse error: SP3 satellite_accuracy_code is not a valid integer: \"x\" in " + quoted(bad_code) + " at line 4"},
        {"ShortTimeDescriptor", [=] { return replace_header_line(4, short_pc); },
         "parse error: SP3 %c descriptor too short to carry a time system: " + quoted(short_pc) + " at line 5"},
        {"BlankTimeSystem", [=] { return replace_header_line(4, blank_pc); },
         "parse error: SP3 %c time system is blank in " + quoted(blank_pc) + " at line 5"},
        {"UnknownTimeSystem", [=] { return replace_header_line(4, gp_pc); },
         "parse error: unsupported SP3 time system 'GP' at line 5"},
        {"Base", [=] { return replace_header_line(6, bad_base); },
         "parse error: SP3 pos_vel_base is not a valid float: \"1.2.3\" in " + quoted(bad_base) + " at line 7"},
        {"UnrecognizedLine", [] { return with_body({"%s something"}); },
         "parse error: unrecognized SP3 line at line 11: \"%s something\""},
        {"EpochWithoutTimeSystem",
         [] {
             Doc d;
             d.with_pc = false;
             d.body = simple_body();
             return d.text();
         },
         "parse error: SP3 epoch encountered with no time system (missing %c descriptor) at line 9"},
        {"FixedEpochWithoutSeconds", [=] { return with_body({no_seconds_fixed}); },
         "parse error: SP3 epoch seconds \"\" unparsable at line 11"},
        {"TokenEpochWithoutSeconds", [=] { return with_body({no_seconds_tokens}); },
         "parse error: SP3 missing epoch seconds at line 11"},
        {"EpochMonth", [] { return with_body({"*  2024  x  1  0  0  0.00000000"}); },
         "parse error: SP3 epoch month \"x\" unparsable at line 11"},
        {"ThirtiethOfFebruary", [=] { return with_body({feb30}); },
         "parse error: SP3 civil datetime is not a valid civil date: 2024-02-30 in " + quoted(feb30) + " at line 11"},
        {"EpochSecondsTooFine", [=] { return with_body({fine_seconds}); },
         "parse error: SP3 epoch seconds 59.999999999 is not representable in its F11.8 field in " +
             quoted(fine_seconds) + " at line 11"},
        {"LeapSecondInGps", [=] { return with_body({leap}); },
         "parse error: SP3 civil datetime is not a valid civil time: 23:59:60 in " + quoted(leap) + " at line 11"},
        {"PositionBeforeEpoch", [] { return with_body({kP1}); },
         "parse error: SP3 position record before any epoch line at line 11"},
        {"VelocityBeforeEpoch", [] { return with_body({record('V', "G01", 1.0, 2.0, 3.0, 4.0)}); },
         "parse error: SP3 velocity record before any epoch line at line 11"},
        {"TruncatedPosition", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), trunc}); },
         "parse error: SP3 position record truncated before vector fields in " + quoted(trunc) + " at line 12"},
        {"TruncatedVelocity", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), "V" + trunc.substr(1)}); },
         "parse error: SP3 velocity record truncated before vector fields in " + quoted("V" + trunc.substr(1)) + " at line 12"},
        {"UnlistedSatellite", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), unlisted}); },
         "parse error: SP3 position record for satellite \"G03\" not in the header satellite list at line 12"},
        {"CoordinateTooFine", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), fine_coord}); },
         "parse error: SP3 coordinate 1234.5678901 is not representable in its F14.6 field in " +
             quoted(fine_coord) + " at line 12"},
        {"CoordinateNotANumber", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), bad_coord}); },
         "parse error: SP3 coordinate is not a valid float: \"1.2.3\" in " + quoted(bad_coord) + " at line 12"},
        {"Clock", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), bad_clock}); },
         "parse error: SP3 clock is not a valid float: \"12.3.4\" in " + quoted(bad_clock) + " at line 12"},
        {"Exponent", [=] { return with_body({epoch(2024, 1, 1, 0, 0, 0.0), bad_exp}); },
         "parse error: SP3 record_accuracy_exponent is not a valid integer: \"x\" in " + quoted(bad_exp) + " at line 12"},
    };
}

class Sp3Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Sp3Refusals, CarryTheExactMessage) { EXPECT_EQ(refusal(GetParam().text()), GetParam().message); }

// The name of each case becomes part of its test name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Generated, Sp3Refusals, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sp3Text, DataMustBeAsciiAndFreeTextUtf8OrLatin1) {
    const std::string good = with_body(simple_body());
    // The good text ends in a newline, so bytes appended to it form a new line, whose number is
    // the newline count plus one.
    const std::string last_line = std::to_string(std::count(good.begin(), good.end(), '\n') + 1);
    std::string lone = good;
    // 0xFF can never occur in UTF-8, so the bad sequence is one byte long. Offset 20 lies within
    // the first line, which makes the offset in the text and the index in the message the same.
    lone[20] = static_cast<char>(0xFF);
    EXPECT_EQ(refusal(lone), "parse error: SP3 line 1 is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 20");
    // 0xE2 opens a three-byte sequence. Here the text ends after two bytes, which is reported as
    // incomplete; below, an "x" takes the place of the third byte, which is reported as invalid.
    EXPECT_EQ(refusal(good + "\xE2\x82"),
              "parse error: SP3 line " + last_line + " is not UTF-8 text: incomplete utf-8 byte sequence from index 0");
    EXPECT_EQ(refusal(good + "\xE2\x82x"), "parse error: SP3 line " + last_line +
                                               " is not UTF-8 text: invalid utf-8 sequence of 2 bytes from index 0");
    // Valid UTF-8 outside free text: data columns are ASCII.
    EXPECT_EQ(refusal(good + "\xC3\xA9\n"), "parse error: SP3 product text must be ASCII at line " + last_line);
    // A comment keeps its words, in UTF-8 or in Latin-1, and the Latin-1 line is noted.
    for (const std::string word : {"Z\xC3\x9CRICH", "Z\xDCRICH"}) {
        Doc d;
        d.extra_header = {"/* " + word};
        const auto p = Sp3::parse(with_body(simple_body(), d));
        ASSERT_TRUE(p) << p.error().display();
        EXPECT_EQ(p->comments(), (std::vector<std::string>{"Z\xC3\x9CRICH"}));
        const auto& warnings = p->diagnostics().warnings;
        // The length tells the two spellings apart: the umlaut is two bytes in UTF-8, giving 7,
        // and one byte in Latin-1, giving 6. Just the Latin-1 line is converted and earns a
        // warning.
        EXPECT_EQ(warnings.size(), word.size() == 6 ? 1u : 0u);
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0].kind, veldrian_core::format::WarningKind::TextEncoding);
        }
    }
}

// ---------------------------------------------------------------- document

TEST(Sp3Document, EofRecordAndWhatFollowsIt) {
    Doc d;
    d.body = simple_body();
    // The shared text is left without its EOF record so that each case below can append its own
    // ending.
    d.eof = false;
    const std::string base = d.text();

    auto no_newline = Sp3::parse(base + "EOF");
    ASSERT_TRUE(no_newline);
    EXPECT_TRUE(no_newline->eof_seen());
    EXPECT_FALSE(no_newline->content_after_eof());

    // Trailing blanks and a carriage return do not spoil the EOF record, and a line of blanks
    // after it is not content.
    auto blank_after = Sp3::parse(base + "EOF   \r\n   \n");
    ASSERT_TRUE(blank_after);
    EXPECT_TRUE(blank_after->eof_seen());
    EXPECT_FALSE(blank_after->content_after_eof());

    auto tab_after = Sp3::parse(base + "EOF\n\t\n");
    ASSERT_TRUE(tab_after);
    // A tab, unlike a blank, counts as content after the end.
    EXPECT_TRUE(tab_after->content_after_eof());

    // After EOF nothing is read, not even a line that would be refused.
    auto junk_after = Sp3::parse(base + "EOF\nnonsense\n");
    ASSERT_TRUE(junk_after);
    EXPECT_TRUE(junk_after->content_after_eof());

    auto missing = Sp3::parse(base);
    ASSERT_TRUE(missing);
    // A missing EOF record is no refusal; the caller learns of it from this flag.
    EXPECT_FALSE(missing->eof_seen());
}

TEST(Sp3Document, MalformedEofRecordsAreRecordedAndPassedOver) {
    Doc d;
    d.eof = false;
    // Three near misses between two good records: a trailing letter, a record padded to 81
    // characters, and a leading blank. None of them may end the reading, or the G02 record would
    // be lost.
    d.body = {epoch(2024, 1, 1, 0, 0, 0.0), record('P', "G01", 1.0, 2.0, 3.0, 4.0), "EOFx",
              "EOF" + std::string(78, ' '), " EOF", record('P', "G02", 1.0, 2.0, 3.0, 4.0)};
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_FALSE(p->eof_seen());
    ASSERT_TRUE(p->malformed_eof());
    const std::size_t first_line = d.header_lines().size() + 3;  // the "EOFx" line
    EXPECT_EQ(p->malformed_eof()->line_number, first_line);
    EXPECT_EQ(p->malformed_eof()->record_length, 4u);
    // Reading went on past all three.
    EXPECT_EQ(p->states()[0].size(), 2u);
}

TEST(Sp3Document, EmptyBodyKeepsTheDeclaredCount) {
    Doc d;
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p);
    // The default header declares two epochs, but none follows, so the counted number is 0 while
    // the declared 2 remains available separately.
    EXPECT_EQ(p->header().num_epochs, 0u);
    EXPECT_EQ(p->declared_epoch_count(), 2u);
    EXPECT_TRUE(p->states().empty());
    EXPECT_TRUE(p->epochs_j2000_seconds().empty());
}

TEST(Sp3Document, VersionAReadsGpsWithoutATimeSystem) {
    Doc d;
    d.version = 'a';
    d.with_pc = false;
    d.body = simple_body();
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->header().time_system, Sp3TimeSystem::Gps);
    EXPECT_EQ(p->header().time_scale, veldrian_core::astro::time::TimeScale::Gpst);

    // A blank "%c" line is not judged for version a either.
    Doc blank;
    blank.version = 'a';
    // A bare "%c" is too short to carry a time system and would be refused in version c. Version a
    // takes GPS without consulting it, yet the line is still counted as a descriptor.
    blank.extra_header = {"%c"};
    blank.with_pc = false;
    auto q = Sp3::parse(blank.text());
    ASSERT_TRUE(q) << q.error().display();
    EXPECT_EQ(q->time_descriptor_count(), 1u);
}

TEST(Sp3Document, TimeSystemLabels) {
    struct Case {
        const char* label;
        Sp3TimeSystem system;
        veldrian_core::astro::time::TimeScale scale;
    };
    using veldrian_core::astro::time::TimeScale;
    // System and scale are not one to one. BDT and BDS are two labels for one system, and IRN
    // stays its own system while its epochs are carried on the GPST scale.
    for (const Case& c : {Case{"GPS", Sp3TimeSystem::Gps, TimeScale::Gpst},
                          Case{"GLO", Sp3TimeSystem::Glonass, TimeScale::Glonasst},
                          Case{"GAL", Sp3TimeSystem::Galileo, TimeScale::Gst},
                          Case{"TAI", Sp3TimeSystem::Tai, TimeScale::Tai},
                          Case{"UTC", Sp3TimeSystem::Utc, TimeScale::Utc},
                          Case{"QZS", Sp3TimeSystem::Qzss, TimeScale::Qzsst},
                          Case{"BDT", Sp3TimeSystem::Beidou, TimeScale::Bdt},
                          Case{"BDS", Sp3TimeSystem::Beidou, TimeScale::Bdt},
                          Case{"IRN", Sp3TimeSystem::Irnss, TimeScale::Gpst}}) {
        Doc d;
        d.time_system = c.label;
        d.body = simple_body();
        auto p = Sp3::parse(d.text());
        ASSERT_TRUE(p) << c.label;
        EXPECT_EQ(p->header().time_system, c.system) << c.label;
        EXPECT_EQ(p->header().time_scale, c.scale) << c.label;
        // The epochs themselves must carry the scale too, so that an epoch taken out of the
        // product is still unambiguous.
        EXPECT_EQ(p->epochs()[0].scale, c.scale) << c.label;
    }
}

TEST(Sp3Document, HeaderFieldsAsRead) {
    Doc d;
    d.body = simple_body();
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p);
    const auto& h = p->header();
    EXPECT_EQ(h.version, Sp3Version::C);
    // The expectations from here on mirror the defaults of Doc, so a change to those defaults has
    // to be repeated here.
    EXPECT_EQ(h.data_used, std::optional<std::string>("ORBIT"));
    EXPECT_EQ(h.coordinate_system, "IGS14");
    EXPECT_EQ(h.orbit_type, "FIT");
    EXPECT_EQ(h.agency, "IGS");
    EXPECT_EQ(h.gnss_week, 2295u);
    // The header fields are not reconciled with each other. Second 0 of week 2295 is 31 December
    // 2023, whereas MJD 60310 and the first line mean 1 January 2024, and the text is still
    // accepted.
    EXPECT_EQ(h.seconds_of_week, 0.0);
    EXPECT_EQ(h.epoch_interval_s, 900.0);
    EXPECT_EQ(h.mjd, 60310u);
    EXPECT_EQ(h.pos_vel_base(), std::optional<double>(1.25));
    EXPECT_EQ(h.clock_rate_base(), std::optional<double>(1.025));
    EXPECT_EQ(h.file_type, std::optional<std::string>("M"));
    EXPECT_EQ(p->declared_satellite_count(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(p->satellite_line_count(), 1u);
    EXPECT_EQ(p->accuracy_line_count(), 1u);
    EXPECT_EQ(p->time_descriptor_count(), 2u);
    EXPECT_EQ(p->float_descriptor_count(), 2u);
    EXPECT_EQ(p->int_descriptor_count(), 2u);
    // Two "%f" lines are counted, but one pair of bases is kept, and it is the pair the header
    // reports.
    ASSERT_EQ(p->accuracy_bases().size(), 1u);
    EXPECT_EQ(p->accuracy_bases()[0], h.bases);
    EXPECT_EQ(p->gap_threshold_factor(), 1.5);
    // 2024-01-01 00:00:00: 8766 days after 2000-01-01, less half a day.
    EXPECT_EQ(p->declared_start_j2000_s(), std::optional<double>(757339200.0));
    // One tick is 10 ns, the last of the eight decimals in the seconds field, so a start time read
    // from the text is a whole number of ticks.
    EXPECT_EQ(p->declared_start_ticks(), std::optional<__int128>(static_cast<__int128>(757339200) * 100000000));
    // The free function needs nothing but the first header line and must agree with the full
    // parse.
    EXPECT_EQ(veldrian_core::sp3::parse_declared_start_j2000_s(line1()), std::optional<double>(757339200.0));
}

TEST(Sp3Document, SatelliteListsAndAccuracyCodes) {
    using veldrian_core::id::GnssSatelliteId;
    auto id = [](const char* t) { return *GnssSatelliteId::parse(t); };
    // A repeated satellite, a padding zero and an unreadable token.
    Doc d;
    // Satellites and codes are matched by slot, so the position of each odd token matters: the
    // unreadable one stands between two good ones and would shift the later codes if it were
    // simply removed.
    d.satellites = {"G01", "L05", "G02", "G01", "  0"};
    d.codes = {7, 8, 9, 10, 11};
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->header().satellites, (std::vector<GnssSatelliteId>{id("G01"), id("G02")}));
    // The token list stays closer to the text than the satellite list: it keeps the unreadable
    // token and the repeat, and leaves out just the padding zero.
    EXPECT_EQ(p->header_satellite_tokens(), (std::vector<std::string>{"G01", "L05", "G02", "G01"}));
    // L05's code is dropped and G02 keeps its own; the list is cut to the
    // satellites' length.
    EXPECT_EQ(p->header().satellite_accuracy_codes, (std::vector<std::uint16_t>{7, 9}));
    EXPECT_EQ(p->skipped_records(), 1u);

    // Five slots and seventeen codes keep five; fewer codes pad with 0.
    Doc many;
    many.satellites = {"G01", "G02", "G03", "G04", "G05"};
    many.extra_header = {};
    auto lines = many.header_lines();
    lines[3] = "++         1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17";
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    auto q = Sp3::parse(t);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->header().satellite_accuracy_codes, (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    lines[3] = "++         1  2";
    t.clear();
    for (const auto& l : lines) t += l + "\n";
    auto r = Sp3::parse(t);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header().satellite_accuracy_codes, (std::vector<std::uint16_t>{1, 2, 0, 0, 0}));

    // An 18-character "+" line: two counted slots, three declared.
    Doc pad;
    auto pl = pad.header_lines();
    // Slots are three characters wide from index 9: "G01", "G02" and "  0". The zero is padding
    // and no token, while the declared 3 is kept as read.
    pl[2] = "+    3   G01G02  0";
    t.clear();
    for (const auto& l : pl) t += l + "\n";
    auto s = Sp3::parse(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->declared_satellite_count(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(s->header_satellite_tokens().size(), 2u);
}

TEST(Sp3Document, CommentsAndIgnoredLines) {
    Doc d;
    d.extra_header = {"/*", "/* ", "/*  x  ", "/* PCV:IGS20", "%/ ignored", "EP anything", "   "};
    d.body = simple_body();
    d.body.push_back("/* after the first epoch");
    auto p = Sp3::parse(d.text());
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->comments(), (std::vector<std::string>{" x", "PCV:IGS20", "after the first epoch"}));
    // Counts the comment lines before the first epoch, the two empty ones included, so it is not
    // the size of the list above.
    EXPECT_EQ(p->header_comment_count(), 4u);
    EXPECT_EQ(p->skipped_records(), 1u);  // the "EP" line
}

TEST(Sp3Document, EpochLineForms) {
    const auto fixed = Sp3::parse(with_body({"*  2024  1  1  0  0  0.00000000"}));
    const auto tokens = Sp3::parse(with_body({"* 2024 1 1 0 0 0.0"}));
    ASSERT_TRUE(fixed);
    ASSERT_TRUE(tokens);
    // The same instant written in the fixed columns and with single blanks must come out
    // identical, with an exact comparison of the doubles.
    EXPECT_EQ(fixed->epochs(), tokens->epochs());
    EXPECT_EQ(fixed->stored_epochs_j2000_seconds(), tokens->stored_epochs_j2000_seconds());
    EXPECT_EQ(fixed->stored_epochs_j2000_seconds()[0], 757339200.0);

    // A leap second is a label of UTC (and GLONASS) products only.
    Doc utc;
    utc.time_system = "UTC";
    utc.body = {epoch(2016, 12, 31, 23, 59, 60.0)};
    auto leap = Sp3::parse(utc.text());
    ASSERT_TRUE(leap) << leap.error().display();
    // std::get throws if the epoch holds another representation, so this line also checks that the
    // epoch is a split Julian date.
    const auto& jd = std::get<veldrian_core::astro::time::model::JulianDateSplit>(leap->epochs()[0].repr);
    EXPECT_EQ(jd.jd_whole, 2457754.5);
    // The leap second is held as the following midnight, 2457754.5, less one second. The negative
    // fraction keeps it distinct from 00:00:00 on 1 January 2017, which would have a fraction of
    // zero.
    EXPECT_EQ(jd.fraction, -1.0 / 86400.0);
    // Seconds since J2000 count the labelled second on the uniform axis.
    const double stored = leap->stored_epochs_j2000_seconds()[0];
    EXPECT_EQ(leap->epochs_j2000_seconds()[0], stored);
    // On the uniform axis, second 60 of the last minute falls on the next midnight: 6209.5 days *
    // 86400 = 536500800. These seconds alone cannot tell the two labels apart; the split Julian
    // date above can.
    EXPECT_EQ(stored, (2457754.5 - 2451545.0) * 86400.0);
}

}  // namespace
