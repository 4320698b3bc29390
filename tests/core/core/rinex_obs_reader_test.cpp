// The observation reader: line preparation, header records, epoch lines,
// both body layouts, events and product assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rinex_obs/codes_v2.hpp"
#include "rinex_obs/epoch_line.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs_text.hpp"

namespace {

using namespace veldrian_core::rinex_obs;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_test::header_line;
using veldrian_test::rinex2_text;
using veldrian_test::rinex3_text;
using veldrian_test::value_field;

// When the text parses after all, the expectation fails and the empty string returned makes the
// caller's search for a message fail as well.
std::string parse_error(const std::string& text) {
    auto r = RinexObs::parse(text);
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : r.error().display();
}

// Moves the product out on success; on failure it records the message and returns an empty
// product, so the calling test runs on.
RinexObs parse_ok(const std::string& text) {
    auto r = RinexObs::parse(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? std::move(*r) : RinexObs{};
}

// The number must be one that make accepts, since its result is dereferenced unchecked.
GnssSatelliteId sat(GnssSystem s, unsigned n) { return *GnssSatelliteId::make(s, n); }

// ------------------------------------------------------------ field helpers

TEST(RinexObsFields, StrictTokensNameTheFieldAndQuoteTheLine) {
    // The last two arguments serve the error message: the field's name and the line to quote.
    // Blanks around a number and a leading plus sign are accepted.
    EXPECT_EQ(*strict_size_token("  12 ", "n", "L"), 12u);
    EXPECT_EQ(*strict_i64_token("+7", "n", "L"), 7);
    // A blank token is an error in the strict readers, not a zero.
    EXPECT_EQ(strict_size_token("", "n_satellites", "L").error().display(),
              "parse error: RINEX OBS invalid n_satellites: n_satellites is missing in \"L\"");
    EXPECT_FALSE(strict_size_token("1.5", "n", "L").has_value());
    // The value must be one its field could have held: 123.456 has the three decimals of F14.3,
    // and 123.4567 would need a fourth.
    EXPECT_TRUE(exact_in_field(14, 3, "f", "L", 123.456).has_value());
    EXPECT_EQ(exact_in_field(14, 3, "f", "L", 123.4567).error().display(),
              "parse error: RINEX OBS invalid f: 123.4567 is not representable in its F14.3 field in \"L\"");
}

// The header is read by column, so cleaning a line must not shift its text, and a label out of
// place is moved to column 61.
TEST(RinexObsFields, HeaderLinesKeepTheirColumns) {
    // Each byte that is not printable ASCII becomes one blank: one for the tab, two for the
    // two-byte letter. The literal is split before "c" because a hex escape would otherwise take
    // that letter in as a digit.
    EXPECT_EQ(printable_ascii_header_columns("a\tb\xc3\xa9" "c"), "a b  c");
    struct Case {
        std::string in;
        std::string out;
    };
    // Here the label comes too early. The text before it is kept and padded to 60 columns.
    const std::string text70 = "some text    COMMENT";
    // Here 65 characters precede the label. The text is cut to 60, so the label again begins in
    // column 61.
    const std::string long_text = std::string(65, 'y') + " COMMENT";
    const Case cases[] = {
        {text70, header_line("some text", "COMMENT")},
        {long_text, std::string(60, 'y') + "COMMENT"},
        {header_line("", "END OF HEADER") + "   ", header_line("", "END OF HEADER") + "   "},
        {"STATION MARKER NAME extra", "STATION MARKER NAME extra"},
    };
    // A line already in its columns keeps even its trailing blanks, and one whose label is
    // followed by other text is left as it stands, since no label ends it.
    for (const auto& c : cases) EXPECT_EQ(normalize_header_line(c.in), c.out) << c.in;
}

// ------------------------------------------------------------ code maps

TEST(RinexObsCodes, Rinex2NamesReadAsTheVersionSays) {
    using V = std::vector<std::string>;
    // names and codes run in parallel: each name gives one code at the same index, so the values
    // read later keep their places.
    struct Case {
        GnssSystem system;
        double version;
        V names;
        V codes;
    };
    // The version changes the meaning of a name. GPS C1 becomes C1C at 2.11 and stays C1 at 2.12;
    // GLONASS L1 becomes L1C at 2.11 and L1P at 2.12. A name with no counterpart, such as Galileo
    // P1, is kept. Trailing blanks are trimmed, but a leading blank keeps " L1" from matching.
    const Case cases[] = {
        {GnssSystem::Gps, 2.11, {"C1", "P1", "L1", "L2", "P2", "D1", "D2", "S1", "S2"},
         {"C1C", "C1W", "L1C", "L2W", "C2W", "D1C", "D2W", "S1C", "S2W"}},
        {GnssSystem::Gps, 2.12, {"C1", "C2", "P2"}, {"C1", "C2W", "P2"}},
        {GnssSystem::BeiDou, 2.11, {"C1", "C2", "C7", "C6"}, {"C2I", "C2", "C7I", "C6I"}},
        {GnssSystem::Glonass, 2.11, {"L1"}, {"L1C"}},
        {GnssSystem::Glonass, 2.12, {"L1", "LA"}, {"L1P", "L1C"}},
        {GnssSystem::Gps, 2.11, {"LA", " L1", "L1 "}, {"LAX", " L1", "L1C"}},
        {GnssSystem::Galileo, 2.11, {"P1"}, {"P1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rinex2_system_obs_codes(c.system, c.names, c.version), c.codes);
    // A blank name gives an empty code, while an unknown letter or a lowercase name passes through
    // unchanged.
    EXPECT_EQ(canonical_rinex2_obs_code(GnssSystem::Gps, "  ", 2.11), "");
    EXPECT_EQ(canonical_rinex2_obs_code(GnssSystem::Gps, "X1", 2.11), "X1");
    EXPECT_EQ(canonical_rinex2_obs_code(GnssSystem::Gps, "c1", 2.11), "c1");
    EXPECT_FALSE(rinex2_name_allowed(GnssSystem::Navic, "L5", 2.11));
}

// The union holds each code as often as the list that repeats it most, and existing entries keep
// their indexes, so positions worked out earlier remain valid.
TEST(RinexObsCodes, UnionGrowsByMissingOccurrences) {
    std::vector<std::string> u = {"C1C", "L1C"};
    // The first L1C is matched by the one already there. L2W is missing and is appended, and the
    // second L1C finds no partner left and is appended too, giving four codes.
    extend_code_union(u, {"L1C", "L2W", "L1C"});
    EXPECT_EQ(u, (std::vector<std::string>{"C1C", "L1C", "L2W", "L1C"}));
    std::vector<std::string> same = {"C1C", "L1C"};
    extend_code_union(same, {"L1C"});
    EXPECT_EQ(same.size(), 2u);
}

// ------------------------------------------------------------ epoch lines

TEST(RinexObsEpochLines, Rinex3LayoutsAndFreeForm) {
    const auto policy = LeapPolicy::Strict;
    auto a = read_epoch_line_v3("> 2020 01 01 00 00 30.0000000  0 12", policy);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(a->count, 12u);
    EXPECT_FALSE(a->clock_offset);
    // A number after the satellite count is the clock offset.
    auto clock = read_epoch_line_v3("> 2020 01 01 00 00 30.0000000  0 12      -0.000123456789", policy);
    ASSERT_TRUE(clock);
    EXPECT_EQ(*clock->clock_offset, -0.000123456789);
    // Picoseconds may follow the clock offset at the end of the line.
    auto b = read_epoch_line_v3("> 2020 01 01 00 00 30.0000000  0 12      -0.000123456789 12345", policy);
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(*b->picoseconds, 12345u);
    // In the other layout the picoseconds stand between the seconds and the flag: 54321, then flag
    // 4, then count 2. Reading 54321 as the flag would shift the fields after it.
    auto c = read_epoch_line_v3("> 2020 01 01 00 00 30.0000000 54321  4  2", policy);
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(*c->picoseconds, 54321u);
    EXPECT_EQ(c->flag, 4);
    // A one-digit flag and a full three-digit count touch, so "0123" is split into flag 0 and
    // count 123.
    auto merged = read_epoch_line_v3("> 2020 01 01 00 00 30.0000000 0123", policy);
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(merged->count, 123u);
    // The same split of "0012" would leave a count padded with zeros. It is not made, the token
    // stays whole, and the line is short of a field.
    EXPECT_EQ(read_epoch_line_v3("> 2020 01 01 00 00 30.0000000 0012", policy).error().display(),
              "parse error: RINEX OBS epoch line has too few fields in \"> 2020 01 01 00 00 30.0000000 0012\"");
}

TEST(RinexObsEpochLines, Refusals) {
    // An empty message marks a line that must be read, with no time.
    struct Case {
        std::string line;
        std::string message;
    };
    // The first two lines differ in their flag alone: an event with flag 4 may leave its time
    // blank, an observation epoch with flag 0 may not. The others break the width of the count,
    // the seven decimals of the seconds, and the strict rule against second 60.
    const Case cases[] = {
        {">                              4  2", ""},
        {">                              0  2",
         "RINEX OBS epoch record with flag 0 leaves its epoch fields blank, which only an event may"},
        {"> 2020 01 01 00 00 30.0000000  0 0012", "RINEX OBS epoch satellite count exceeds the I3 field maximum of 999"},
        {"> 2020 01 01 00 00 30.12345678  0 12", "is not representable in its F11.7 field"},
        {"> 2016 12 31 23 59 60.0000000  0 12", "civil datetime is not a valid civil time"},
    };
    for (const auto& c : cases) {
        auto r = read_epoch_line_v3(c.line, LeapPolicy::Strict);
        if (c.message.empty()) {
            EXPECT_TRUE(r.has_value()) << c.line;
            // A blank time stays unset instead of turning into zeros.
            EXPECT_FALSE(r->time);
        } else {
            ASSERT_FALSE(r.has_value()) << c.line;
            EXPECT_NE(r.error().display().find(c.message), std::string::npos) << r.error().display();
        }
    }
    // Only the fixed layouts leave time fields empty, and their errors give way
    // to the free reading, so the picoseconds refusal shows in the tokens.
    const std::vector<std::string_view> untimed = {"", "", "", "", "", "", "12345", "4", "2"};
    EXPECT_NE(interpret_epoch_tokens(untimed, "L", LeapPolicy::Strict)
                  .error()
                  .display()
                  .find("RINEX OBS epoch record carries picoseconds with blank epoch fields"),
              std::string::npos);
    // The lenient policy accepts second 60 in the last minute of the day and nowhere else:
    // 23:59:60 passes, 23:58:60 does not.
    EXPECT_TRUE(read_epoch_line_v3("> 2016 12 31 23 59 60.0000000  0 12", LeapPolicy::AllowUtcLeap));
    EXPECT_FALSE(read_epoch_line_v3("> 2016 12 31 23 58 60.0000000  0 12", LeapPolicy::AllowUtcLeap));
}

// Version 2 lines have two-digit years and satellite lists that may run over several lines.
TEST(RinexObsEpochLines, Rinex2YearsAndSatelliteLists) {
    // Two-digit years turn at 80: 79 is read as 2079 and 80 as 1980. A year written with four
    // digits in the free form is taken as it is.
    auto y79 = read_epoch_line_v2(" 79  1  1  0  0  0.0000000  0  1G01", LeapPolicy::Strict);
    auto y80 = read_epoch_line_v2(" 80  1  1  0  0  0.0000000  0  1G01", LeapPolicy::Strict);
    auto free = read_epoch_line_v2("2005 1 1 0 0 0.0 0 1", LeapPolicy::Strict);
    ASSERT_TRUE(y79 && y80 && free);
    EXPECT_EQ(y79->time->year, 2079);
    EXPECT_EQ(y80->time->year, 1980);
    EXPECT_EQ(free->time->year, 2005);
    std::vector<std::string_view> tokens;
    const std::string line = " 05  3 24 13 10 36.0000000  0 14G01G02G03G04G05G06G07G08G09G10G11G12";
    // The line has room for twelve satellites of three columns each, so the list is still two
    // short of the declared 14.
    append_epoch_sv_tokens_v2(line, 14, tokens);
    EXPECT_EQ(tokens.size(), 12u);
    // A continuation has 32 blank columns before its list. It carries three satellites but the
    // tokens stop at 14, so G15 is not taken.
    append_epoch_sv_tokens_v2(std::string(32, ' ') + "G13G14G15", 14, tokens);
    EXPECT_EQ(tokens.size(), 14u);
    // A number without a letter belongs to the file's system, or to GPS when the file names none.
    EXPECT_EQ(parse_sv_token_v2(GnssSystem::Glonass, " 5"), sat(GnssSystem::Glonass, 5));
    EXPECT_EQ(parse_sv_token_v2(std::nullopt, " 5"), sat(GnssSystem::Gps, 5));
    // The token has the right form, but no satellite has number zero, so the result is empty.
    EXPECT_FALSE(parse_sv_token_v2(std::nullopt, "G00"));
}

// ------------------------------------------------------------ header records

TEST(RinexObsHeader, Refusals) {
    const std::string end = header_line("", "END OF HEADER");
    struct Case {
        std::string text;
        std::string message;
    };
    // The texts with a bad version or file type end after their first line and still get that
    // refusal, not the one about END OF HEADER, so the first line is judged as soon as it is read.
    // BDS in LEAP SECONDS is refused here at 3.05, while a later test reads the same record at
    // 3.04.
    const Case cases[] = {
        {"", "RINEX OBS header has no END OF HEADER"},
        {header_line("     3.101          OBSERVATION DATA    M", "RINEX VERSION / TYPE") + "\n",
         "RINEX OBS invalid version: 3.101 is not representable in its F20.2 field"},
        {header_line("     5.00           OBSERVATION DATA    M", "RINEX VERSION / TYPE") + "\n",
         "RINEX OBS parser requires major version 2, 3, or 4, got 5"},
        {header_line("     3.04           NAVIGATION DATA     M", "RINEX VERSION / TYPE") + "\n",
         "RINEX file is not observation data"},
        {end + "\n", "RINEX OBS missing RINEX VERSION / TYPE"},
        {rinex3_text({"C1C"}, {}, {header_line("    18    18  2185     7BDS", "LEAP SECONDS")}, "3.05"),
         "RINEX OBS leap_seconds.time_system \"BDS\" not supported in version 3.05 in"},
        {rinex3_text({"C1C"}, {}, {header_line("    18    18  2185     7GAL", "LEAP SECONDS")}),
         "RINEX OBS unknown leap_seconds.time_system \"GAL\""},
        {rinex3_text({"C1C"}, {}, {header_line("A", "MARKER NAME"), header_line("B", "MARKER NAME")}),
         "RINEX OBS MARKER NAME records in one header block contradict: Text(Some(\"A\")) and Text(Some(\"B\"))"},
        {rinex3_text({"C1C"}, {}, {header_line("  2020     1     1     0     0    0.0000000     XYZ", "TIME OF LAST OBS")}),
         "RINEX OBS TIME OF LAST OBS unknown time scale \"XYZ\""},
        {rinex3_text({"C1C"}, {}, {header_line("G    3", "PRN / # OF OBS") + "\n" +
                                   header_line("   G01   1.5", "PRN / # OF OBS")}),
         ": invalid prn_obs_count: prn_obs_count is not a valid integer: \"1.5\""},
        {rinex3_text({"C1C"}, {}, {header_line("  4000000.0  3000000.0", "APPROX POSITION XYZ")}),
         "RINEX OBS invalid approx_position.z_m: approx_position.z_m is missing"},
        {rinex3_text({"C1C"}, {}, {header_line("  4000000.12345  3000000.0 5000000.0", "APPROX POSITION XYZ")}),
         "is not representable in its F14.4 field"},
        {rinex2_text({"C1", "L1C"}, {}), "RINEX OBS # / TYPES OF OBSERV code \"L1C\" exceeds the A3 field width it is written in"},
        {rinex2_text({"C1", "L1CX"}, {}), "RINEX OBS # / TYPES OF OBSERV code \"L1CX\" exceeds the A3 field width in"},
    };
    // The search accepts a part of the message, as many of them go on to quote the offending line.
    for (const auto& c : cases) {
        const std::string message = parse_error(c.text);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// The lines of the user's file before the text (the two Compact RINEX
// lines before a decoded stream's header) number the header's refusals and
// listings; the body's lines are the text's own, whatever comes before.
TEST(RinexObsHeader, LinesBeforeTheTextNumberTheHeaderOnly) {
    const std::string prn = rinex3_text(
        {"C1C"}, {}, {header_line("G    3", "PRN / # OF OBS"), header_line("   G01   1.5", "PRN / # OF OBS")});
    const std::string refusal = ": invalid prn_obs_count: prn_obs_count is not a valid integer: \"1.5\" in \"" +
                                header_line("   G01   1.5", "PRN / # OF OBS") + "\"";
    EXPECT_EQ(parse_error(prn), "parse error: RINEX OBS line 4" + refusal);
    auto shifted = RinexObs::parse(prn, 2);
    ASSERT_FALSE(shifted.has_value());
    EXPECT_EQ(shifted.error().display(), "parse error: RINEX OBS line 6" + refusal);

    const std::string epoch = "> 2020 01 01 00 00 30.0000000  0  1";
    // "0.0005" has four decimals, so its point is off the column the field demands, and the
    // refusal comes from the body.
    const std::string off_point = rinex3_text({"C1C"}, {epoch, "G01" + value_field("0.0005")});
    auto body_refusal = RinexObs::parse(off_point, 2);
    ASSERT_FALSE(body_refusal.has_value());
    EXPECT_EQ(body_refusal.error().display(), parse_error(off_point));
    EXPECT_NE(parse_error(off_point).find("line 5 observation field 1"), std::string::npos);

    // A leap-second count off its columns is listed at its header line, a
    // stretch no epoch reads and a cut inside the last epoch at their body
    // lines.
    const std::string leap = header_line("  18     1", "LEAP SECONDS");
    const std::string listed = rinex3_text({"C1C"}, {epoch, "G01" + value_field("1.000"), "comment between",
                                                     "> 2020 01 01 00 01  0.0000000  0  1", "G01" + value_field("1.000")},
                                           {leap});
    const std::string cut = rinex3_text({"C1C"}, {epoch, "G01" + value_field("1.000"),
                                                  "> 2020 01 01 00 01  0.0000000  0  2", "G01" + value_field("1.000")},
                                        {leap});
    for (const std::uint64_t before : {0u, 2u}) {
        auto read = RinexObs::parse(listed, before);
        ASSERT_TRUE(read.has_value()) << read.error().display();
        ASSERT_EQ(read->diagnostics.warnings.size(), 1u);
        EXPECT_EQ(read->diagnostics.warnings[0].at.line, 3 + before);
        ASSERT_EQ(read->diagnostics.skips.size(), 1u);
        EXPECT_EQ(read->diagnostics.skips[0].at.line, 7u);
        // The lossy reading drops the incomplete last epoch and lists it as a skip, where the
        // ordinary reading refuses such a text. The first epoch is kept.
        auto kept = RinexObs::parse_lossy(cut, before);
        ASSERT_TRUE(kept.has_value()) << kept.error().display();
        ASSERT_EQ(kept->diagnostics.warnings.size(), 1u);
        EXPECT_EQ(kept->diagnostics.warnings[0].at.line, 3 + before);
        ASSERT_EQ(kept->diagnostics.skips.size(), 1u);
        EXPECT_EQ(kept->diagnostics.skips[0].at.line, 8u);
        EXPECT_EQ(kept->epochs.size(), 1u);
    }
}

// One header holds repeated, blank, unknown and overlong records, each of which must be read
// without refusing the file.
TEST(RinexObsHeader, RecordsAreRead) {
    const std::string text = rinex3_text(
        {"C1C", "L1C", "S1C"}, {},
        {header_line("A", "MARKER NAME"), header_line("A", "MARKER NAME"), header_line("", "MARKER NAME"),
         header_line("p1                  r1                  d1", "PGM / RUN BY / DATE"),
         header_line("p2                  r2                  d2", "PGM / RUN BY / DATE"),
         std::string(60, ' ') + "WEIRD LABEL X", header_line("    18    18  2185     7", "LEAP SECONDS"),
         header_line("   G01    10    11    12    13    14    15    16    17    18", "PRN / # OF OBS"),
         header_line("   R02     1", "PRN / # OF OBS"),
         header_line("  \tnote", "COMMENT")},
        "3.04");
    RinexObs obs = parse_ok(text);
    const ObsHeader& h = obs.header;
    // Two equal names agree and the blank third adds nothing, so "A" stands. Two different names
    // in one header would be refused.
    EXPECT_EQ(h.marker_name, "A");
    // For the program record a repetition is no contradiction, and the last one counts.
    EXPECT_EQ(h.program_run_by_date->program, "p2");
    // A record with an unknown label is not read, but its label is kept so that the loss can be
    // seen.
    EXPECT_EQ(h.unretained_header_labels, std::vector<std::string>{"WEIRD LABEL X"});
    EXPECT_EQ(h.comments, std::vector<std::string>{"note"});
    EXPECT_FALSE(h.interval_s);
    // The blank time system stays unset; reading it as GPS is left to the comparison.
    EXPECT_FALSE(h.leap_seconds->time_system);
    const auto& counts = h.prn_obs_counts.at(sat(GnssSystem::Gps, 1));
    // Nine counts are written, but GPS declares three codes, so the first three are kept, in the
    // order of the codes.
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(*counts[2], 12u);
    // R02's system declares no codes: no counts, but the satellite is listed.
    EXPECT_TRUE(h.prn_obs_counts.at(sat(GnssSystem::Glonass, 2)).empty());
    // END OF HEADER with its label starting in column 55.
    std::string shifted = text;
    // The line replaced is 73 characters: 60 blank columns and the 13 of the label. Its
    // replacement has 54 blanks, so the label starts six columns early and must still end the
    // header.
    shifted.replace(shifted.find(header_line("", "END OF HEADER")), 73, std::string(54, ' ') + "END OF HEADER");
    EXPECT_TRUE(RinexObs::parse(shifted).has_value());
}

// A version 2 file takes its codes from its own record type, so the version 3 lists are named as
// unretained, once for each occurrence.
TEST(RinexObsHeader, Rinex2SystemCodeListsAreDisclosedNotRead) {
    const std::string sys = header_line("G    2 C1C L1C", "SYS / # / OBS TYPES");
    const std::string after = rinex2_text({"C1", "L1"}, {}, 'G', {sys, sys});
    EXPECT_EQ(parse_ok(after).header.unretained_header_labels,
              (std::vector<std::string>{"SYS / # / OBS TYPES", "SYS / # / OBS TYPES"}));
    // Moves the case to a place where the version is not yet known: both records are cut out, each
    // with its newline, and one is put before the version line. It must be listed there as well.
    std::string before = after;
    before.erase(before.find(sys + "\n" + sys + "\n"), 2 * (sys.size() + 1));
    before.insert(0, sys + "\n");
    EXPECT_EQ(parse_ok(before).header.unretained_header_labels, (std::vector<std::string>{"SYS / # / OBS TYPES"}));
}

// A blank time system means GPS, so the two records agree, and the product keeps the label that
// was spelled out.
TEST(RinexObsHeader, LeapSecondTimeSystemsCompareByMeaning) {
    const std::string blank = header_line("    18    18  2185     7", "LEAP SECONDS");
    const std::string gps = header_line("    18    18  2185     7GPS", "LEAP SECONDS");
    RinexObs obs = parse_ok(rinex3_text({"C1C"}, {}, {blank, gps}));
    EXPECT_EQ(obs.header.leap_seconds->time_system, "GPS");
    const std::string bds = header_line("    18    18  2185     7BDS", "LEAP SECONDS");
    // Version 3.04 accepts the BDS label that the refusals above show failing at 3.05.
    EXPECT_TRUE(RinexObs::parse(rinex3_text({"C1C"}, {}, {bds}, "3.04")).has_value());
}

// ------------------------------------------------------------ table records

TEST(RinexObsTables, PhaseShiftRecords) {
    // Puts each text under the record's label and parses a whole file, so continuation, counting
    // and skips are tested together.
    auto shifts = [](const std::vector<std::string>& lines) {
        std::vector<std::string> header;
        for (const auto& l : lines) header.push_back(header_line(l, "SYS / PHASE SHIFT"));
        auto r = RinexObs::parse(rinex3_text({"C1C", "L1C"}, {}, header));
        return r;
    };
    // A lone system letter is a valid record: one entry with no code, which the queries read as
    // unknown shifts.
    auto only_system = shifts({"G"});
    ASSERT_TRUE(only_system);
    ASSERT_EQ(only_system->header.phase_shifts.size(), 1u);
    EXPECT_FALSE(only_system->header.phase_shifts[0].code);
    EXPECT_NE(shifts({"GX"}).error().display().find("RINEX OBS phase-shift header has too few fields"), std::string::npos);
    // In the fixed columns the correction comes first, then the count, then as many satellites as
    // it declares.
    auto fixed = shifts({"G L1C  0.00000  02 G01 G02"});
    ASSERT_TRUE(fixed) << fixed.error().display();
    EXPECT_EQ(fixed->header.phase_shifts[0].satellites.size(), 2u);
    EXPECT_EQ(*fixed->header.phase_shifts[0].correction_cycles, 0.0);
    const std::string ten = "G L1C  0.00000  12 G01 G02 G03 G04 G05 G06 G07 G08 G09 G10";
    // The second line is blank up to its satellites, so it continues the record above; ten and two
    // make the twelve declared.
    auto continued = shifts({ten, "                   G11 G12"});
    ASSERT_TRUE(continued) << continued.error().display();
    EXPECT_EQ(continued->header.phase_shifts[0].satellite_count(), 12u);
    // The declared count binds both ways: thirteen satellites are too many, and ten without a
    // continuation are too few.
    EXPECT_NE(shifts({ten, "                   G11 G12 G13"}).error().display().find("lists more satellites"),
              std::string::npos);
    EXPECT_NE(shifts({ten}).error().display().find("declares 12 satellites but supplies 10"), std::string::npos);
    // Off its columns, a bare "0" could be a correction or a count of satellites, so it is
    // refused.
    EXPECT_NE(shifts({"G  L1C   0"}).error().display().find("is ambiguous: \"0\""), std::string::npos);
    // The decimal point settles the question: "0.0" is a correction, and the entry has no
    // satellite list.
    auto loose = shifts({"G  L1C   0.0"});
    ASSERT_TRUE(loose);
    EXPECT_TRUE(loose->header.phase_shifts[0].satellites.empty());
    // A whole number followed by just as many satellites is their count, and the correction
    // remains unset instead of becoming 2.
    auto count_first = shifts({"G  L1C  2  G01  G02"});
    ASSERT_TRUE(count_first) << count_first.error().display();
    EXPECT_FALSE(count_first->header.phase_shifts[0].correction_cycles);
    // G00 names a known system but no possible satellite. The record stays, the token is kept as
    // text, and one skip is counted.
    auto g00 = shifts({"G L1C  0.00000  01 G00"});
    ASSERT_TRUE(g00);
    EXPECT_EQ(g00->header.phase_shifts[0].unrepresentable_satellites, std::vector<std::string>{"G00"});
    EXPECT_EQ(g00->skipped_records, 1u);
    // X is no known system, so here the whole file is refused.
    EXPECT_NE(shifts({"G L1C  0.00000  01 X01"}).error().display().find("satellite token \"X01\" unparsable"),
              std::string::npos);
    // Two corrections for one key in one block: one skip, however many more.
    auto contradict = shifts({"G L1C  0.25000  01 G01", "G L1C  0.50000  01 G01", "G L1C  0.75000  01 G01"});
    ASSERT_TRUE(contradict);
    EXPECT_EQ(contradict->skipped_records, 1u);
    // A blank correction equals 0.0, so these two records agree and nothing is skipped.
    auto blank_and_zero = shifts({"G L1C           01 G01", "G L1C  0.00000  01 G01"});
    ASSERT_TRUE(blank_and_zero);
    EXPECT_EQ(blank_and_zero->skipped_records, 0u);
}

// These tables treat contradictions differently: scale factors and slots refuse the file, while
// biases keep both values and may count a skip.
TEST(RinexObsTables, ScaleSlotAndBiasRecords) {
    auto read = [](const std::vector<std::string>& extra, std::string_view version = "3.04") {
        return RinexObs::parse(rinex3_text({"C1C", "L1C"}, {}, extra, version));
    };
    EXPECT_NE(read({header_line("G    5", "SYS / SCALE FACTOR")}).error().display().find("expected 1, 10, 100, or 1000, got 5"),
              std::string::npos);
    // The count is blank, so the factor applies to every code, and the C1C written after it does
    // not narrow the entry.
    auto every = read({header_line("G   10      C1C", "SYS / SCALE FACTOR")});
    ASSERT_TRUE(every);
    EXPECT_TRUE(every->header.scale_factors[0].codes.empty());
    EXPECT_NE(read({header_line("G   10  1 L1C", "SYS / SCALE FACTOR"), header_line("G  100  1 L1C", "SYS / SCALE FACTOR")})
                  .error()
                  .display()
                  .find("contradict: GPS L1C is given two factors"),
              std::string::npos);
    // The declared count of two is met, so the refusal comes from R05 having two different
    // channels.
    EXPECT_NE(read({header_line("  2 R05  1 R05 -4", "GLONASS SLOT / FRQ #")}).error().display().find(
                  "R05 is given channels 1 and -4"),
              std::string::npos);
    // Giving the same channel twice is accepted and leaves one slot entry.
    auto slots = read({header_line("  2 R05  1 R05  1", "GLONASS SLOT / FRQ #")});
    ASSERT_TRUE(slots);
    EXPECT_EQ(slots->header.glonass_slots.at(5), 1);
    // Three entries are declared and two supplied, so a lost entry is noticed instead of leaving a
    // satellite without its channel.
    EXPECT_NE(read({header_line("  3 R05  1 R06  2", "GLONASS SLOT / FRQ #")}).error().display().find(
                  "missing 1 declared entries"),
              std::string::npos);
    const std::string b1 = header_line(" C1C  -10.000", "GLONASS COD/PHS/BIS");
    const std::string b2 = header_line(" C1C  -11.000", "GLONASS COD/PHS/BIS");
    // At 3.04 both values for C1C are kept and the conflict counts as one skip; at 4.00 the same
    // records count none.
    auto v304 = read({b1, b2});
    ASSERT_TRUE(v304) << v304.error().display();
    EXPECT_EQ(v304->skipped_records, 1u);
    EXPECT_EQ(v304->header.glonass_cod_phs_bis->size(), 2u);
    auto v400 = read({b1, b2}, "4.00");
    ASSERT_TRUE(v400);
    EXPECT_EQ(v400->skipped_records, 0u);
    // A blank record says the biases are unknown, which cannot stand beside a record that gives a
    // value.
    EXPECT_NE(read({b1, header_line("", "GLONASS COD/PHS/BIS")}).error().display().find("a blank record declares"),
              std::string::npos);
}

// ------------------------------------------------------------ bodies

TEST(RinexObsBody, Rinex3RecordsWrapsSkipsAndScaleFactors) {
    const std::vector<std::string> codes = {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W", "S2W"};
    std::string five;
    // The two characters after the number are the loss-of-lock digit, 1, and the signal-strength
    // digit, 7.
    for (int i = 0; i < 5; ++i) five += value_field("1.000", '1', '7');
    std::string three;
    for (int i = 0; i < 3; ++i) three += value_field("2.000");
    // Eight codes are declared and the first line holds five fields. The next line starts with
    // three blanks where a satellite would stand, so its three fields become values 6 to 8 of G01.
    RinexObs wrapped = parse_ok(rinex3_text(codes, {"> 2020 01 01 00 00 30.0000000  0  1", "G01" + five, "   " + three}));
    const auto& values = wrapped.epochs[0].sats.at(sat(GnssSystem::Gps, 1));
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(*values[7].value, 2.0);
    EXPECT_EQ(*values[0].lli, 1);
    // The same fields under the name G02 form a record of their own. G01 then ends after five
    // values and its list is filled with blanks up to eight.
    RinexObs split = parse_ok(rinex3_text(codes, {"> 2020 01 01 00 00 30.0000000  0  2", "G01" + five, "G02" + three}));
    EXPECT_FALSE(split.epochs[0].sats.at(sat(GnssSystem::Gps, 1))[7].value);
    // The epoch declares two satellites, and G00 counts as one of them although it cannot be
    // represented. Its continuation must go with it, or those fields would be taken for another
    // record.
    RinexObs skipped = parse_ok(rinex3_text({"C1C"}, {"> 2020 01 01 00 00 30.0000000  0  2", "G00" + value_field("1.000"),
                                                      "   continued", "G02" + value_field("3.000"), "comment between",
                                                      "> 2020 01 01 00 01  0.0000000  0  0"}));
    // G00 is skipped with its continuation; the comment between epochs is
    // listed at its line as a block no epoch reads.
    ASSERT_EQ(skipped.skipped_records, 2u);
    EXPECT_EQ(skipped.diagnostics.skips[0].reason.kind(), veldrian_core::format::SkipReasonKind::UnrepresentableSatellite);
    EXPECT_EQ(skipped.diagnostics.skips[1].reason, veldrian_core::format::SkipReason::unknown_block("comment between"));
    // From G00's line the continuation is one further, G02 two and the comment three, so the
    // second skip lies three lines below the first.
    EXPECT_EQ(skipped.diagnostics.skips[1].at.line, skipped.diagnostics.skips[0].at.line.value_or(0) + 3);
    // An epoch declaring no satellites still counts as an epoch.
    EXPECT_EQ(skipped.epochs.size(), 2u);
    EXPECT_EQ(skipped.epochs[0].sats.size(), 1u);
    const std::string scale = header_line("G   10  1 C1C", "SYS / SCALE FACTOR");
    RinexObs scaled = parse_ok(rinex3_text({"C1C"}, {"> 2020 01 01 00 00 30.0000000  0  1", "G01" + value_field("12345.678")}, {scale}));
    // Stored values are divided by the factor: 12345.678 with factor 10 becomes 1234.5678.
    EXPECT_EQ(*scaled.epochs[0].sats.begin()->second[0].value, 1234.5678);
    struct Refusal {
        std::vector<std::string> body;
        std::string message;
    };
    // The first two cases both miss satellites, and the message tells whether another epoch line
    // or the end of the text cut the epoch short. Right-aligned in 14 columns, "0.0005" has its
    // point in column 10, where three decimals would put it in column 11.
    const Refusal refusals[] = {
        {{"> 2020 01 01 00 00 30.0000000  0  3", "G01" + value_field("1.000"), "G02" + value_field("1.000"),
          "> 2020 01 01 00 01  0.0000000  0  0"},
         "RINEX OBS epoch truncated: expected satellite record"},
        {{"> 2020 01 01 00 00 30.0000000  0  3", "G01" + value_field("1.000")}, "RINEX OBS epoch truncated: missing satellite line"},
        {{"> 2020 01 01 00 00 30.0000000  0  1", "R01" + value_field("1.000")},
         "RINEX OBS satellite R01 uses undeclared observation system"},
        {{"> 2020 01 01 00 00 30.0000000  0  1", "G01" + value_field("0.0005")},
         "holds \"0.0005\" with its point in column 10 of its F14.3 field, not 11"},
        {{"> 2020 01 01 00 00 30.0000000  4  2", header_line("A", "MARKER NAME")}, "RINEX OBS event record truncated"},
        {{"> 2020 01 01 00 00 30.0000000  4  1", "x"}, "is an event's header record without its label in columns 61-80"},
    };
    for (const auto& r : refusals) {
        const std::string message = parse_error(rinex3_text({"C1C"}, r.body));
        EXPECT_NE(message.find(r.message), std::string::npos) << message;
    }
    // A wrapped record's continuation names no satellite, and its fields are
    // cut short or run past the record's last code as any record's are.
    const std::string epoch = "> 2020 01 01 00 00 30.0000000  0  1";
    // Two codes are declared and the first line holds one, so the continuation has room for one
    // field of 16 columns after its three blanks, which ends at column 19. In the last case field
    // 1 is itself cut at 11 of its 14 columns, and the continuation does not complete it.
    const Refusal wrapped_refusals[] = {
        {{epoch, "G01" + value_field("1.000"), "G0x" + value_field("2.000")}, "does not read as a satellite record"},
        {{epoch, "G01" + value_field("1.000"), "   " + value_field("2.000").substr(0, 10)},
         "ends inside observation field 2 (L1C)"},
        {{epoch, "G01" + value_field("1.000"), "   " + value_field("2.000") + value_field("3.000")},
         "holds text past column 19"},
        {{epoch, "G01" + value_field("1.000").substr(0, 11), "   " + value_field("2.000")},
         "ends inside observation field 1 (C1C)"},
    };
    for (const auto& r : wrapped_refusals) {
        const std::string message = parse_error(rinex3_text({"C1C", "L1C"}, r.body));
        EXPECT_NE(message.find(r.message), std::string::npos) << message;
    }
}

// Events inside the body change the header from their own place on. Values from before and after
// must still line up in one code list for the whole product.
TEST(RinexObsBody, EventsChangeTheCodeListsAndOpenSegments) {
    const std::string types = header_line("G    2 C1C L1C", "SYS / # / OBS TYPES");
    // Four epochs: an observation, a flag 4 event with a new marker name and a second code, an
    // observation under the new list, and a flag 7 record.
    RinexObs obs = parse_ok(rinex3_text(
        {"C1C"}, {"> 2020 01 01 00 00 30.0000000  0  1", "G01" + value_field("1.000"),
                  ">                              4  2", header_line("NEW", "MARKER NAME"), types,
                  "> 2020 01 01 00 01  0.0000000  0  1", "G01" + value_field("2.000") + value_field("3.000"),
                  "> 2020 01 01 00 01 30.0000000  7  1", header_line("IGNORED", "MARKER NAME")}));
    ASSERT_EQ(obs.epochs.size(), 4u);
    // The product's list is the union of both segments, while the file header's declared list
    // stays as the file began.
    EXPECT_EQ(*obs.obs_codes(GnssSystem::Gps), (std::vector<std::string>{"C1C", "L1C"}));
    EXPECT_EQ(obs.header.declared_obs_codes.at(GnssSystem::Gps), std::vector<std::string>{"C1C"});
    const auto& before = obs.epochs[0].sats.at(sat(GnssSystem::Gps, 1));
    // Epoch 0 was read with one code and is widened to the union afterwards, with a blank for L1C.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_FALSE(before[1].value);
    EXPECT_EQ(*obs.epochs[2].sats.at(sat(GnssSystem::Gps, 1))[1].value, 3.0);
    // The flag 7 epoch keeps its record as text, but it does not change the header and so opens no
    // third segment.
    EXPECT_EQ(obs.epochs[3].special_records.size(), 1u);
    auto timeline = obs.header_timeline();
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->segment_count(), 2u);
    EXPECT_EQ(timeline->segment_index(0), 0u);
    // The event epoch itself belongs to the new segment.
    EXPECT_EQ(timeline->segment_index(1), 1u);
    // An index past the end falls into the last segment here, while header_at below refuses one.
    EXPECT_EQ(timeline->at(10000).marker_name, "NEW");
    EXPECT_FALSE(timeline->at(0).marker_name);
    auto at1 = obs.header_at(1);
    ASSERT_TRUE(at1);
    EXPECT_EQ(at1->marker_name, "NEW");
    EXPECT_EQ(at1->declared_obs_codes.at(GnssSystem::Gps).size(), 2u);
    // Index 4 is the first one past four epochs.
    EXPECT_EQ(obs.header_at(4).error().display(), "invalid input: RINEX OBS epoch index 4 is past the product's 4 epochs");
    const std::string failing = parse_error(rinex3_text(
        {"C1C"}, {">                              4  1", header_line("G   20 C1C L1C", "SYS / # / OBS TYPES")}));
    EXPECT_EQ(failing,
              "parse error: RINEX OBS epoch 0 event records: RINEX OBS GPS SYS / # / OBS TYPES declares 20 codes but "
              "supplies 2 before \"the end of the event's records\" (line 5, in the epoch of lines 4-5)");
}

// Version 2 records carry no satellite name, so the order in the epoch line assigns them, and
// seven codes take two lines of at most five fields.
TEST(RinexObsBody, Rinex2Epochs) {
    const std::vector<std::string> types = {"C1", "L1", "L2", "P2", "S1", "S2", "D1"};
    std::string line1, line2;
    for (int i = 0; i < 5; ++i) line1 += value_field(std::to_string(i + 1) + ".000");
    // The seventh field has no number but both digits, which must survive a missing value.
    line2 = value_field("6.000") + value_field("", '1', '5');
    // The second satellite, " 02", has no letter and takes the file's system. An empty line after
    // a complete epoch is passed over. The flag 6 epoch has the same layout as an observation, and
    // the last one is an event with a blank time.
    RinexObs obs = parse_ok(rinex2_text(types, {" 20  1  1  0  0  0.0000000  0  2G01 02", line1, line2, line1, line2, "",
                                                " 20  1  1  0  0 30.0000000  6  1G01", line1, line2,
                                                "                            4  1", header_line("X", "COMMENT")}));
    ASSERT_EQ(obs.epochs.size(), 3u);
    const auto& v = obs.epochs[0].sats.at(sat(GnssSystem::Gps, 1));
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(*v[5].value, 6.0);
    EXPECT_FALSE(v[6].value);
    EXPECT_EQ(*v[6].lli, 1);
    EXPECT_EQ(*v[6].ssi, 5);
    EXPECT_TRUE(obs.epochs[0].sats.contains(sat(GnssSystem::Gps, 2)));
    EXPECT_TRUE(obs.epochs[1].sats.empty());
    // The records of a flag 6 epoch describe cycle slips, so they are stored apart and sats stays
    // empty.
    EXPECT_EQ(obs.epochs[1].cycle_slips.size(), 1u);
    EXPECT_FALSE(obs.epochs[2].epoch);
    // The codes keep the order of the seven names in the header; sorting them would detach the
    // values from their codes.
    EXPECT_EQ(*obs.obs_codes(GnssSystem::Gps),
              (std::vector<std::string>{"C1C", "L1C", "L2W", "C2W", "S1C", "S2W", "D1C"}));
    // A line of blanks is not an empty line: it is taken for the next epoch line and lacks its
    // fields.
    const std::string spaces_line = parse_error(rinex2_text({"C1"}, {" 20  1  1  0  0  0.0000000  0  1G01", value_field("1.000"), "   "}));
    EXPECT_NE(spaces_line.find("RINEX OBS v2 epoch line has too few fields"), std::string::npos);
    EXPECT_NE(parse_error(rinex2_text({"C1"}, {" 20  1  1  0  0  0.0000000  0  1G01"})).find("missing observation line"),
              std::string::npos);
    // Fourteen satellites are declared and twelve fit on the line, so the reader needs a second
    // list line and finds the end of the text.
    EXPECT_NE(parse_error(rinex2_text({"C1"}, {" 20  1  1  0  0  0.0000000  0 14G01G02G03G04G05G06G07G08G09G10G11G12"}))
                  .find("RINEX OBS v2 epoch truncated: missing satellite-list line"),
              std::string::npos);
    EXPECT_NE(parse_error(rinex2_text({"C1"}, {" 20  1  1  0  0  0.0000000  0  1G01", value_field("1.2345")}))
                  .find("of its F14.3 field, not 11"),
              std::string::npos);
}

// A version 2 header has one list of names without systems, so the systems in the product's lists
// come from the satellites in the body.
TEST(RinexObsBody, Rinex2UnionListsFollowTheSatellitesMet) {
    const std::vector<std::string> types = {"C1", "L1"};
    const std::string values = value_field("1.000") + value_field("2.000");
    // The file is marked GPS but holds just R05, and so GLONASS alone gets a list.
    RinexObs glonass = parse_ok(rinex2_text(types, {" 20  1  1  0  0  0.0000000  0  1R05", values}, 'G'));
    EXPECT_EQ(glonass.header.obs_codes.size(), 1u);
    EXPECT_TRUE(glonass.header.obs_codes.contains(GnssSystem::Glonass));
    // With no satellites to go by, a mixed file still gets a GPS list.
    RinexObs none = parse_ok(rinex2_text(types, {}, 'M'));
    EXPECT_TRUE(none.header.obs_codes.contains(GnssSystem::Gps));
    // G00 is skipped, and the file is still read although no other satellite remains.
    RinexObs unreadable = parse_ok(rinex2_text(types, {" 20  1  1  0  0  0.0000000  0  1G00", values}));
    EXPECT_EQ(unreadable.skipped_records, 1u);
    EXPECT_EQ(parse_error(rinex2_text({}, {}, 'G')), "parse error: RINEX OBS header has no SYS / # / OBS TYPES records");
}

// The epoch line's own form selects the body layout, not the version in the header. The two names
// are translated for the system of the satellite met, so R05's values are filed under C1C and L1C.
TEST(RinexObsBody, Rinex2HeaderWithRinex3Body) {
    RinexObs obs = parse_ok(rinex2_text({"C1", "L1"}, {"> 2020 01 01 00 00 30.0000000  0  1",
                                                      "R05" + value_field("1.000") + value_field("2.000")}));
    EXPECT_EQ(*obs.obs_codes(GnssSystem::Glonass), (std::vector<std::string>{"C1C", "L1C"}));
    EXPECT_EQ(*obs.epochs[0].sats.at(sat(GnssSystem::Glonass, 5))[1].value, 2.0);
}

}  // namespace
