// The canonical SP3 writer: byte-exact restatement of canonical text, value
// round trips of real products, every reachable refusal with its exact text,
// the epoch statements, and the writing speed.
#include "compression.hpp"
#include "error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "astro/time/civil.hpp"
#include "sp3/restate.hpp"
#include "sp3/sp3.hpp"
#include "sp3/write_error.hpp"
#include "sp3/writer.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrian_core::sp3;
using namespace veldrian_core::sp3::write;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

fs::path fixtures() { return veldrian_test::sp3_fixtures(); }

// An unreadable file yields an empty string rather than an error, so the caller has to check for
// emptiness before parsing, as the real-product test does.
std::string read_fixture(const std::string& name) {
    auto bytes = veldrian::read_maybe_gzip(fixtures() / name);
    if (!bytes) return {};
    return std::string(bytes->begin(), bytes->end());
}

// The values a product holds (what the writer promises to restate), apart
// from the reader's textual facts.
void expect_same_values(const Sp3& a, const Sp3& b, const std::string& what) {
    // Each expectation is non-fatal, so one run reports every group of values that differs, and
    // the label tells which product it belongs to. Facts about the text itself, such as the
    // skipped record count and the declared epoch count, are not compared here; the real-product
    // test checks those two on its own.
    EXPECT_EQ(a.header(), b.header()) << what;
    EXPECT_EQ(a.comments(), b.comments()) << what;
    EXPECT_EQ(a.epochs(), b.epochs()) << what;
    EXPECT_EQ(a.stored_epochs_j2000_seconds(), b.stored_epochs_j2000_seconds()) << what;
    EXPECT_EQ(a.states(), b.states()) << what;
    EXPECT_EQ(a.clock_records(), b.clock_records()) << what;
    EXPECT_EQ(a.record_accuracy_code_maps(), b.record_accuracy_code_maps()) << what;
    EXPECT_EQ(a.raw_nodes(), b.raw_nodes()) << what;
    EXPECT_EQ(a.accuracy_bases(), b.accuracy_bases()) << what;
}

// 1-based number of the first line where the texts differ, 0 when equal.
std::size_t first_difference(const std::string& a, const std::string& b) {
    // Only the common length is scanned. When one text is a prefix of the other, the result is the
    // line on which the shorter one ends: "a\nb" against "a\nb\nc" gives 2. Returning 0 for equal
    // texts cannot be confused with a line because numbering starts at 1.
    std::size_t line = 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return line;
        if (a[i] == '\n') ++line;
    }
    return a.size() == b.size() ? 0 : line;
}

// Line numbers are 1-based and the newline is not part of the result. A number past the end gives
// an empty view. The result points into the argument, so a temporary text may be used only within
// the same full expression, as the callers that pass written(...) directly do.
std::string_view line_at(const std::string& text, std::size_t number) {
    std::size_t pos = 0;
    for (std::size_t k = 1; k < number; ++k) {
        pos = text.find('\n', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    const std::size_t end = text.find('\n', pos);
    return std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Strips blanks only; a tab or any other whitespace stays and makes a comparison fail.
std::string_view trim(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

// Both bounds are 1-based and inclusive, the way column formats are usually stated: columns 5 to
// 18 give the 14 characters of the first record value. The size check comes first because substr
// throws when its start lies beyond the end; a line ending inside the range is merely cut short.
std::string_view cols(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first) return {};
    return line.substr(first - 1, last - first + 1);
}

// The prefix decides how finely lines are told apart: "+ " picks the satellite list without the
// accuracy lines, which start with "++". A last line without a newline is still examined, and the
// lines are copied, so the result outlives the text.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        if (line.starts_with(prefix)) out.emplace_back(line);
        pos = nl + 1;
    }
    return out;
}

GnssSatelliteId sat(GnssSystem system, std::uint8_t prn) { return GnssSatelliteId{system, prn}; }
const GnssSatelliteId kG01 = sat(GnssSystem::Gps, 1);
const GnssSatelliteId kG02 = sat(GnssSystem::Gps, 2);
const GnssSatelliteId kR05 = sat(GnssSystem::Glonass, 5);

// A velocity product in the canonical layout: a state with accuracy and
// every flag, a clock-only record with a native rate, a satellite without a
// record, a state without clock carrying only the clock-event flag, and a
// record with only the clock exponent.
const std::string kCanonical =
    "#cV2024  1  1  0  0  0.00000000       2 ORBIT IGS20 FIT  IGS\n"
    "## 2295      0.00000000   900.00000000 60310 0.0000000000000\n"
    "+    3   G01G02R05  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         2  3  4  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "/* first comment\n"
    "/*   indented comment\n"
    "/*\n"
    "/*\n"
    "*  2024  1  1  0  0  0.00000000\n"
    "PG01  15000.000000 -20000.500000   5000.250000     12.500000  7  8  9 120 EP  MP\n"
    "VG01  -1234.567890   2345.678900  -3456.789010     -1.234567 -1  2  3 -40 \n"
    "PG02      0.000000      0.000000      0.000000     -3.250000\n"
    "VG02      0.000000      0.000000      0.000000      0.500000\n"
    "PR05      0.000000      0.000000      0.000000 999999.999999\n"
    "VR05      0.000000      0.000000      0.000000 999999.999999\n"
    "*  2024  1  1  0 15  0.00000000\n"
    "PG01  15001.000000 -20001.500000   5001.250000 999999.999999              E\n"
    "VG01      0.000000      0.000000      0.000000 999999.999999\n"
    "PG02      0.000000      0.000000      0.000000 999999.999999\n"
    "VG02      0.000000      0.000000      0.000000 999999.999999\n"
    "PR05  -7000.000001   8000.000000  99999.999999      0.000001          120 \n"
    "VR05     10.000000      0.000000      0.000000 999999.999999\n"
    "EOF\n";

// A value-returning function cannot use the ASSERT macros, which return void, so the parse is
// checked with EXPECT. Each call parses afresh, so tests share no product.
Sp3 canonical() {
    auto p = Sp3::parse(kCanonical);
    EXPECT_TRUE(p) << p.error().display();
    return *p;
}

template <class Edit>
Sp3 edited(const Sp3& base, Edit edit) {
    // The edit works on a local copy, which leaves the base product untouched for the next case.
    // Rebuilding from parts instead of from text lets a test hold combinations that no SP3 text
    // would produce, such as counts that disagree, and hand them to the writer.
    Sp3Parts parts = base.parts();
    edit(parts);
    return Sp3::from_parts(std::move(parts));
}

// A refusal is recorded as a test failure with its message and then turned into an empty string,
// so the calling test goes on and its own comparison fails as well.
std::string written(const Sp3& product) {
    auto w = to_sp3_string(product);
    EXPECT_TRUE(w) << w.error().message();
    return w ? *w : std::string();
}

// The marker "(written)" stands in for a message when the writer accepts the product, so a
// comparison with an expected refusal fails and shows why.
std::string refusal_text(const Sp3& product) {
    auto w = to_sp3_string(product);
    return w ? std::string("(written)") : w.error().message();
}

// ---------------------------------------------------------------- canonical

TEST(Sp3Writer, CanonicalTextIsRestatedByteForByte) {
    const Sp3 p = canonical();
    EXPECT_EQ(written(p), kCanonical);
    // The model holds what the text says: the second record is clock-only
    // with its native rate, the third satellite has no record.
    ASSERT_NE(p.clock_records()[0].find(kG02), nullptr);
    // The 0.5 is the fourth number of the VG02 line. Its three velocity components are zero and
    // the PG02 position is zero too, so the satellite has a clock record but no state.
    EXPECT_EQ(p.clock_records()[0].find(kG02)->clock_rate_raw, std::optional<double>(0.5));
    // Both R05 lines of the first epoch hold zeros and 999999.999999, the absent marker for
    // clocks. The writer still has to emit those lines, because the satellite is declared in the
    // header.
    EXPECT_FALSE(p.states()[0].contains(kR05));
    EXPECT_FALSE(p.clock_records()[0].contains(kR05));
    // Pure: the same product gives the same text again.
    EXPECT_EQ(written(p), written(p));
}

TEST(Sp3Writer, SatelliteAndCommentLinesFollowTheCounts) {
    const Sp3 base = canonical();
    struct Case {
        std::size_t satellites;
        std::size_t lines;
    };
    // One line holds 17 satellites and at least five lines are written, so 5 * 17 = 85 is the last
    // count that fits the minimum. 17 and 18 test the step from the first line to the second
    // within that minimum, and 86 needs a sixth line.
    for (const Case c : {Case{3, 5}, Case{17, 5}, Case{18, 5}, Case{85, 5}, Case{86, 6}}) {
        SCOPED_TRACE(c.satellites);
        const Sp3 p = edited(base, [&](Sp3Parts& d) {
            d.header.satellites = {kG01, kG02, kR05};
            // The three named satellites are followed by Galileo numbers from 1 until the count is
            // reached. With 85 satellites the last one is therefore E82, since 3 + 82 = 85, which
            // the check on the end of the list relies on.
            for (std::uint8_t prn = 1; d.header.satellites.size() < c.satellites; ++prn) {
                d.header.satellites.push_back(sat(GnssSystem::Galileo, prn));
            }
            // The code list has to be as long as the satellite list, otherwise the writer refuses
            // with AccuracyCodeCountMismatch before there is any text to look at.
            d.header.satellite_accuracy_codes.assign(c.satellites, 5);
        });
        const std::string text = written(p);
        const auto list = lines_starting(text, "+ ");
        const auto codes = lines_starting(text, "++");
        EXPECT_EQ(list.size(), c.lines);
        EXPECT_EQ(codes.size(), c.lines);
        EXPECT_EQ(trim(cols(list[0], 4, 6)), std::to_string(c.satellites));
        // Nine leading columns and 17 slots of three columns make 60, whether the slots hold
        // tokens or the zero filler.
        EXPECT_EQ(list.back().size(), 60u);
        // The last slot holds a satellite only when the lines are exactly full, as with 85 = 17 *
        // 5. With 86 the sixth line carries one satellite and sixteen fillers, so it ends in "
        // 0".
        EXPECT_EQ(list.back().substr(list.back().size() - 3), c.satellites == 17 * c.lines ? "E82" : "  0");
        auto back = Sp3::parse(text);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(back->header().satellites, p.header().satellites);
        EXPECT_EQ(back->header().satellite_accuracy_codes, p.header().satellite_accuracy_codes);
    }

    // Fewer than four comments are padded to four lines; more are not.
    for (std::size_t n : {0u, 3u, 4u, 5u}) {
        // assign replaces the comments of the base product, so n is the whole number of comments
        // and not an addition to the two already there.
        const Sp3 p = edited(base, [&](Sp3Parts& d) { d.comments.assign(n, "note"); });
        const auto comments = lines_starting(written(p), "/*");
        EXPECT_EQ(comments.size(), std::max<std::size_t>(n, 4)) << n;
        EXPECT_EQ(std::count(comments.begin(), comments.end(), "/* note"), static_cast<long>(n));
    }
}

TEST(Sp3Writer, HeaderTextsAndCommentsAtTheirLimits) {
    const Sp3 base = canonical();
    // An empty agency, absent data-used and file type write blanks.
    const Sp3 blank = edited(base, [](Sp3Parts& d) {
        d.header.agency.clear();
        d.header.data_used.reset();
        d.header.file_type.reset();
    });
    const std::string text = written(blank);
    // The blanks at the end belong to the expectation: the agency takes columns 57 to 60, so the
    // line keeps its full 60 characters even when that field is empty.
    EXPECT_EQ(line_at(text, 1), "#cV2024  1  1  0  0  0.00000000       2       IGS20 FIT     ");
    EXPECT_EQ(line_at(text, 13).substr(0, 12), "%c    cc GPS");
    // A 77-character comment and one with leading blanks are kept whole.
    const std::string longest(77, 'x');
    const Sp3 commented = edited(base, [&](Sp3Parts& d) { d.comments = {longest, "  leading"}; });
    auto back = Sp3::parse(written(commented));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comments(), commented.comments());
    // Time system IRN is carried by GPS time.
    const Sp3 irn = edited(base, [](Sp3Parts& d) { d.header.time_system = Sp3TimeSystem::Irnss; });
    // Only the time system was edited; the time scale of the header and of the epochs is still GPS
    // time. The line being written at all shows that the writer accepts this pairing and does not
    // report HeaderTimeScaleMismatch.
    EXPECT_EQ(line_at(written(irn), 13).substr(0, 12), "%c M  cc IRN");
}

TEST(Sp3Writer, FlagsAndAccuracyColumns) {
    const Sp3 base = canonical();
    // The four flags are initialised in column order: E in column 75, P in 76, M in 79 and P in
    // 80. The tail begins at column 61, so a flag without exponents follows 14, 15, 18 or 19
    // blanks.
    struct Case {
        Sp3Flags flags;
        bool with_accuracy;
        std::string_view tail;  // columns 61 onwards
    };
    const Case cases[] = {
        {Sp3Flags{true, false, false, false}, false, "              E"},
        {Sp3Flags{false, false, true, false}, false, "                  M"},
        {Sp3Flags{false, true, false, false}, false, "               P"},
        {Sp3Flags{false, false, false, true}, false, "                   P"},
        {Sp3Flags{}, false, ""},
        {Sp3Flags{}, true, "  7  8  9 120 "},
        {Sp3Flags{true, false, false, false}, true, "  7  8  9 120 E"},
    };
    // A record with neither exponents nor flags ends after column 60, while one with exponents but
    // no flags keeps the blank of column 74. The two cases with default flags pin down this
    // difference, which a byte-exact restatement depends on.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail));
        const Sp3 p = edited(base, [&](Sp3Parts& d) {
            d.states[0].find_mut(kG01)->flags = c.flags;
            // Only the exponents of the P line are dropped. Those of the V line stay in the same
            // entry, so the entry itself must not be removed.
            if (!c.with_accuracy) d.record_accuracy_codes[0].find_mut(kG01)->p.reset();
        });
        const std::string text = written(p);
        const std::string_view line = line_at(text, 24);
        ASSERT_TRUE(line.starts_with("PG01"));
        EXPECT_EQ(line.substr(60), c.tail);
        auto back = Sp3::parse(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->states()[0].find(kG01)->flags, c.flags);
    }
}

TEST(Sp3Writer, AccuracyExponentsAreReexpressedExactlyInTheOutputBases) {
    const Sp3 base = canonical();
    // Source bases 1.25 / 1.025 (from the text), output bases changed.
    struct Case {
        // These two values become the bases stated in the written header. The exponents of the
        // case are still counted in the source bases taken from the parsed text, so the writer has
        // to find an exponent in the new base that gives exactly the same number.
        std::optional<double> output_pos_vel;
        std::optional<double> output_clock;
        std::array<std::optional<std::int16_t>, 4> exponents;  // x y z clock at G01 epoch 0
        std::string_view tail;                                  // columns 61-74 when written
        std::string_view refusal;                               // the message when refused
    };
    using E = std::optional<std::int16_t>;
    // In the first row, 1.25^4 = 2.44140625 = 1.5625^2, so exponent 4 becomes 2; likewise 2
    // becomes 1 and -2 becomes -1. An absent exponent is left blank, and a row with a refusal text
    // gives the first component that has no exact counterpart.
    const Case cases[] = {
        // 1.25^2 = 1.5625^1 exactly; the clock base is unchanged.
        {1.5625, 1.025, {E{2}, E{4}, E{-2}, E{2}}, "  1  2 -1   2 ", ""},
        // Zero and the too-large codes pass whatever the bases.
        {1.5, 1.5, {E{0}, E{99}, std::nullopt, E{999}}, "  0 99    999 ", ""},
        // The doubles 1.025 and 1.050625 are not an exact square pair.
        {1.25, 1.050625, {std::nullopt, std::nullopt, std::nullopt, E{2}}, "",
         "SP3 clock accuracy for G01 at epoch 0 with exponent Some(2) cannot be represented by the output bases"},
        // 1.5 shares no exact power with 1.25.
        {1.5, 1.025, {E{1}, std::nullopt, std::nullopt, std::nullopt}, "",
         "SP3 position x accuracy for G01 at epoch 0 with exponent Some(1) cannot be represented by the output bases"},
        // Output base 1 states nothing but exponent 0.
        {1.0, 1.025, {E{0}, E{3}, std::nullopt, std::nullopt}, "",
         "SP3 position y accuracy for G01 at epoch 0 with exponent Some(3) cannot be represented by the output bases"},
        // A missing output base cannot restate a present source base.
        {std::nullopt, 1.025, {std::nullopt, std::nullopt, E{3}, std::nullopt}, "",
         "SP3 position z accuracy for G01 at epoch 0 with exponent Some(3) cannot be represented by the output bases"},
        // 1.5625^e' = 1.25^1 has no integer e'; 1.25^-20 would need
        // 1.5625^-10, and 1.25^20 = 1.5625^10 but 1.25^-198 is out of range.
        {1.5625, 1.025, {E{1}, std::nullopt, std::nullopt, std::nullopt}, "",
         "SP3 position x accuracy for G01 at epoch 0 with exponent Some(1) cannot be represented by the output bases"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail) + std::string(c.refusal));
        const Sp3 p = edited(base, [&](Sp3Parts& d) {
            d.header.bases = Sp3AccuracyBase{c.output_pos_vel, c.output_clock};
            // The last argument selects the source base by index. 0 names the base read from the
            // text, so the exponents keep their meaning although the header now states other
            // bases.
            d.record_accuracy_codes[0].find_mut(kG01)->p =
                Sp3AccuracyCodeGroup({c.exponents[0], c.exponents[1], c.exponents[2]}, c.exponents[3], 0);
            // The velocity exponents of G01 and the clock exponent of R05 in the second epoch
            // would have to be re-expressed too. Dropping them leaves the exponents of the case as
            // the only ones that can cause a refusal.
            d.record_accuracy_codes[0].find_mut(kG01)->v.reset();
            d.record_accuracy_codes[1].find_mut(kR05)->p.reset();
        });
        auto w = to_sp3_string(p);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(w);
            EXPECT_EQ(w.error().kind(), "AccuracyNotRepresentable");
            EXPECT_EQ(w.error().message(), c.refusal);
            continue;
        }
        ASSERT_TRUE(w) << w.error().message();
        // The fourteen characters cover three exponents of two columns, the clock exponent of
        // three, and the blanks around them, up to the column before the first flag.
        EXPECT_EQ(line_at(*w, 24).substr(60, 14), c.tail);
        // Decoded against the output bases, the accuracies are unchanged.
        auto back = Sp3::parse(*w);
        ASSERT_TRUE(back);
        // The exponents themselves may differ between the two products, so the comparison is made
        // on decoded accuracies: the first product decodes with its source base, the second with
        // the base its own header states.
        auto before = p.record_accuracy(kG01, 0);
        auto after = back->record_accuracy(kG01, 0);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->p, before->p);
    }
}

TEST(Sp3Writer, ExactReencodedExponent) {
    struct Case {
        double source;
        std::int32_t exponent;
        double output;
        std::optional<std::int32_t> expected;
    };
    // The method looks for a whole exponent e' with output^e' equal to source^exponent. 8^2 = 64 =
    // 4^3 gives 3, and 0.5^2 = 2^-2 gives -2. 2^3 = 8 lies between 4 and 16, so base 4 has no
    // answer.
    const Case cases[] = {
        {2.0, 6, 4.0, 3},        {4.0, 3, 2.0, 6},     {2.0, 3, 4.0, std::nullopt}, {2.0, -4, 4.0, -2},
        {0.5, 2, 2.0, -2},       {8.0, 2, 4.0, 3},     {1.25, 4, 1.5625, 2},        {1.5, 1, 1.25, std::nullopt},
        {3.0, 10, 9.0, 5},       {9.0, 5, 3.0, std::nullopt},  // 10 is outside -9..9
    };
    for (const Case& c : cases) {
        // The last two arguments limit the result: an exact exponent outside them counts as not
        // found. 9^5 = 3^10 is exact, but 10 exceeds the limit of 9.
        EXPECT_EQ(exact_reencoded_exponent(c.source, c.exponent, c.output, -9, 9), c.expected)
            << c.source << "^" << c.exponent << " in base " << c.output;
    }
    // All three parts must yield to the root: 27 and 8 have cube roots 3 and 2, and the third
    // field is divided, 6 / 3 = 2. The next two lines spoil one part each, with 5 not divisible by
    // 3 and 26 not a cube, and there is then no root.
    EXPECT_EQ(exact_root(ExactPositiveRational{27, 8, 6}, 3), (ExactPositiveRational{3, 2, 2}));
    EXPECT_EQ(exact_root(ExactPositiveRational{27, 8, 5}, 3), std::nullopt);
    EXPECT_EQ(exact_root(ExactPositiveRational{26, 1, 0}, 3), std::nullopt);
}

// ------------------------------------------------------------- record values

TEST(Sp3Writer, RecordValuesAreWrittenOnlyWhenTheyReadBackBitForBit) {
    const Sp3 base = canonical();
    // A position that came from an F14.6 column restates that column.
    const Sp3 from_column = edited(base, [](Sp3Parts& d) {
        // The product is formed the same way the stored metres follow from a column in kilometres,
        // by one multiplication with 1000. Writing the metres as a single literal could give a
        // neighbouring double that no column states.
        d.states[0].find_mut(kG01)->position_m[0] = 12345.678901 * 1000.0;
    });
    EXPECT_EQ(cols(line_at(written(from_column), 24), 5, 18), "  12345.678901");

    // A clock whose division by the unit does not give back the column
    // value still restates it: the check is on the value read back.
    double column = 0.0;
    // The search steps through column values from 123.000001 upwards, one millionth at a time, and
    // takes the first that does not survive multiplying and dividing by 1e-6. Starting above 123
    // keeps 0.0 free as the sign that nothing was found, which the assertion after the loop
    // checks.
    for (int n = 1; n < 1000000; ++n) {
        const double c = static_cast<double>(n) / 1e6 + 123.0;
        if ((c * 1e-6) / 1e-6 != c) {
            column = c;
            break;
        }
    }
    ASSERT_NE(column, 0.0);
    const Sp3 divided = edited(base, [&](Sp3Parts& d) { d.states[0].find_mut(kG01)->clock_s = column * 1e-6; });
    const std::string text = written(divided);
    auto back = Sp3::parse(text);
    ASSERT_TRUE(back);
    // The comparison is exact. A writer that judged the value by dividing the seconds and
    // comparing with the column would refuse it, although the printed column leads back to the
    // same seconds.
    EXPECT_EQ(back->states()[0].find(kG01)->clock_s, std::optional<double>(column * 1e-6));

    // A negative zero component survives as "-0.000000".
    const Sp3 negative_zero = edited(base, [](Sp3Parts& d) { d.states[0].find_mut(kG01)->position_m[2] = -0.0; });
    const std::string nz = written(negative_zero);
    EXPECT_EQ(cols(line_at(nz, 24), 33, 46), "     -0.000000");
    auto nz_back = Sp3::parse(nz);
    ASSERT_TRUE(nz_back);
    // The sign bit has to be looked at directly, because -0.0 == 0.0 holds and an ordinary
    // comparison would pass even if the sign were lost.
    EXPECT_TRUE(std::signbit(nz_back->states()[0].find(kG01)->position_m[2]));

    // A clock record's native microseconds are preferred when they restate
    // the stored seconds; otherwise the seconds decide.
    const Sp3 native_off = edited(base, [](Sp3Parts& d) {
        Sp3ClockRecord* r = d.clock_records[0].find_mut(kG02);
        r->clock_us = 7.0;  // disagrees with clock_s: ignored
    });
    EXPECT_EQ(cols(line_at(written(native_off), 26), 47, 60), "     -3.250000");

    // The result is the number a reader would get from the six-decimal column. 1e9 would need 17
    // characters where 14 are available, NaN has no column form, and 0.0000004 is printed as
    // 0.000000 and so comes back as 0.
    EXPECT_EQ(column_read_back(-3.25), std::optional<double>(-3.25));
    EXPECT_EQ(column_read_back(1e9), std::nullopt);
    EXPECT_EQ(column_read_back(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(column_read_back(0.0000004), std::optional<double>(0.0));
}

TEST(Sp3Writer, ValuesStatedInAColumnAreWrittenAndReadBackUnchanged) {
    // A value a column holds is kept bit for bit, one it does not hold moves
    // by at most half a column unit to one it does: the writer takes it and
    // the reader gives it back.
    const double on_grid = 18392.619117 * 1000.0;
    const auto kept = state_in_column(on_grid, 1000.0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kept->value), std::bit_cast<std::uint64_t>(on_grid));

    // The value is in the stored unit, metres or seconds, and the factor turns the column unit,
    // kilometres or microseconds, into it. The widest case rounds down to 9999999.999999, which is
    // 14 characters; rounding up would give 10000000.000000, one too many.
    const struct {
        double value;
        double factor;
    } cases[] = {
        {18392619.1185, 1000.0},            // the mean of two positions 3 mm apart
        {-14889160.728999997, 1000.0},      // the mean of three copies, one ulp off
        {-0.0004, 1000.0},                  // rounds to a negative zero column
        {269.1084295e-6, 1e-6},             // a clock midway between two columns
        {-10.679384123e-6, 1e-6},
        {9999999.9999994 * 1000.0, 1000.0}, // the widest column
    };
    for (const auto& c : cases) {
        const auto s = state_in_column(c.value, c.factor);
        ASSERT_TRUE(s) << c.value;
        // Half a unit of the sixth decimal is the most that rounding to the column may move a
        // value. The extra 1e-9 allows for the floating-point error of the two divisions and is
        // far below one column unit.
        EXPECT_LE(std::fabs(s->value / c.factor - c.value / c.factor), 0.5e-6 + 1e-9) << c.value;
        EXPECT_EQ(column_read_back(s->value / c.factor), std::optional<double>(s->column)) << c.value;
        // The column and the returned value must be tied by a single multiplication with the
        // factor, bit for bit, because the writer accepts a value only if the column reproduces it
        // exactly.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s->column * c.factor), std::bit_cast<std::uint64_t>(s->value));
        // -0.0004 m is -0.0000004 km and rounds to a zero column. The sign has to be kept on that
        // zero as well.
        EXPECT_EQ(std::signbit(s->value), std::signbit(c.value)) << c.value;
        // Again it is kept as it stands.
        EXPECT_EQ(state_in_column(s->value, c.factor)->value, s->value);
    }
    // 1e10 km needs 18 characters in the column. A value that cannot be stated gives no result
    // instead of a clipped one, and so does infinity.
    EXPECT_EQ(state_in_column(1e10 * 1000.0, 1000.0), std::nullopt);
    EXPECT_EQ(state_in_column(-1000000.0 * 1e-6, 1e-6), std::nullopt);  // "-1000000.000000" is 15 characters
    EXPECT_EQ(state_in_column(std::numeric_limits<double>::infinity(), 1000.0), std::nullopt);

    // Neither starting value can be written as it is: 18392.6191185 km and 269.1084295
    // microseconds both have a seventh decimal. After state_in_column both pass the strict check
    // of the writer and come back from the reader unchanged.
    const auto position = state_in_column(18392619.1185, 1000.0)->value;
    const auto clock = state_in_column(269.1084295e-6, 1e-6)->value;
    const Sp3 stated = edited(canonical(), [&](Sp3Parts& d) {
        d.states[0].find_mut(kG01)->position_m[0] = position;
        d.states[0].find_mut(kG01)->clock_s = clock;
    });
    auto back = Sp3::parse(written(stated));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->states()[0].find(kG01)->position_m[0], position);
    EXPECT_EQ(back->states()[0].find(kG01)->clock_s, std::optional<double>(clock));
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    std::string_view kind;
    // A plain function pointer is enough because the edits capture nothing; they reach satellites
    // and helper functions at namespace scope.
    void (*edit)(Sp3Parts&);
    std::string_view message;
};

// The two numbers are the whole and the fractional part of a Julian date, kept apart for
// precision: a single double near 2451545 has steps of about 40 microseconds, far coarser than the
// 10 ns an epoch record states.
Instant gpst_split(double whole, double fraction) { return Instant{JulianDateSplit{whole, fraction}, TimeScale::Gpst}; }

// There is a row for each error variant, and the test below counts them, so a new variant needs a
// new row. The values sit close behind a limit where possible: 10000 needs five digits in four
// columns, and 15 ns is one and a half of the 10 ns ticks, leaving 5 ns unstated.
const RefusalCase kRefusals[] = {
    {"TextNotColumnSafe", [](Sp3Parts& d) { d.header.agency = "IG\tS"; },
     R"(SP3 agency "IG\tS" carries a byte fixed-column SP3 text cannot hold)"},
    {"TextNotColumnStable", [](Sp3Parts& d) { d.header.agency = "IGS "; },
     R"(SP3 agency "IGS " carries whitespace its column loses when read back)"},
    {"BlankDescriptor", [](Sp3Parts& d) { d.header.data_used = ""; },
     R"(SP3 data used "" is blank, which its column reads back as an absent field)"},
    {"EmptyComment", [](Sp3Parts& d) { d.comments = {"kept", ""}; },
     R"(SP3 comment 1 "" carries no text, which its record reads back as padding)"},
    {"TextTooWide", [](Sp3Parts& d) { d.header.agency = "AGENC"; },
     R"(SP3 agency "AGENC" is wider than its 4 columns)"},
    {"IntegerTooWide", [](Sp3Parts& d) { d.header.gnss_week = 10000; }, "SP3 GNSS week 10000 exceeds its 4 columns"},
    {"NonFinite", [](Sp3Parts& d) { d.header.epoch_interval_s = std::numeric_limits<double>::infinity(); },
     "SP3 epoch interval is not finite"},
    {"NumberTooWide", [](Sp3Parts& d) { d.header.seconds_of_week = 1e9; },
     "SP3 seconds-of-week 1000000000 is wider than its F15.8 field"},
    {"PrecisionNotRepresentable", [](Sp3Parts& d) { d.header.seconds_of_week = 604800.123456789; },
     "SP3 seconds-of-week 604800.123456789 is finer than its F15.8 field states"},
    {"AccuracyNotRepresentable", [](Sp3Parts& d) { d.header.bases.pos_vel_base = 1.5; },
     "SP3 position x accuracy for G01 at epoch 0 with exponent Some(7) cannot be represented by the output bases"},
    {"AccuracyRecordMismatch",
     [](Sp3Parts& d) { d.record_accuracy_codes[0].insert_or_assign(kR05, Sp3RecordAccuracyCodes{}); },
     "SP3 accuracy record for R05 at epoch 0 has no matching output record"},
    {"AccuracyBasisMissing",
     [](Sp3Parts& d) {
         // The group names source base 2, which this product does not hold. The clock exponent 1
         // then has no base to be counted in, which is a different refusal from one the output
         // bases cannot express.
         d.record_accuracy_codes[1].find_mut(kR05)->p = Sp3AccuracyCodeGroup({}, std::int16_t{1}, 2);
     },
     "SP3 accuracy record for R05 at epoch 1 refers to a missing source base"},
    {"YearNotRepresentable",
     [](Sp3Parts& d) {
         // day_number counts to noon of the date, so subtracting 0.5 gives its midnight. This is
         // the first instant whose year needs five digits.
         d.epochs[1] = gpst_split(static_cast<double>(veldrian_core::astro::time::civil::day_number(10000, 1, 1)) - 0.5,
                                  0.0);
     },
     "SP3 epoch 1 falls in year 10000, outside the 4-digit year field"},
    {"EpochNotRestatable", [](Sp3Parts& d) { d.epochs[1] = Instant{Nanos{15}, TimeScale::Gpst}; },
     "SP3 epoch 1 sits 0.000000005 s from the instant its record would state at 0.00000001 s"},
    {"EpochTimeScaleMismatch", [](Sp3Parts& d) { d.epochs[1].scale = TimeScale::Gst; },
     "SP3 epoch 1 is in Gst but the header states Gpst"},
    {"HeaderTimeScaleMismatch", [](Sp3Parts& d) { d.header.time_scale = TimeScale::Utc; },
     "SP3 header time system GPS does not carry time scale Utc"},
    {"EpochCountMismatch", [](Sp3Parts& d) { d.header.num_epochs = 3; },
     "SP3 header declares 3 epochs but the product holds 2"},
    {"AccuracyCodeCountMismatch", [](Sp3Parts& d) { d.header.satellite_accuracy_codes.pop_back(); },
     "SP3 header declares 3 satellites but holds 2 accuracy codes"},
    {"DuplicateSatellite",
     [](Sp3Parts& d) {
         // The satellite and its code are added together, so the two counts agree and the repeated
         // satellite is the only thing wrong with the header.
         d.header.satellites.push_back(kG02);
         d.header.satellite_accuracy_codes.push_back(0);
     },
     "SP3 header satellite list names G02 more than once"},
    {"SatelliteNotRepresentable",
     [](Sp3Parts& d) {
         // Number 100 has three digits and a token has room for two. The message therefore names
         // the system and the number instead of printing a token.
         d.header.satellites.push_back(GnssSatelliteId{GnssSystem::Gps, 100});
         d.header.satellite_accuracy_codes.push_back(0);
     },
     "SP3 header satellite Gps 100 has no 01..99 token that reads back as itself"},
    {"EpochArrayLengthMismatch", [](Sp3Parts& d) { d.raw_nodes.pop_back(); },
     "SP3 interpolation nodes holds 1 entries for 2 epochs"},
    {"UndeclaredSatelliteRecord",
     [](Sp3Parts& d) { d.clock_records[1].insert_or_assign(sat(GnssSystem::Galileo, 11), Sp3ClockRecord{}); },
     "SP3 epoch 1 holds a record for undeclared satellite E11"},
    {"ConflictingRecords", [](Sp3Parts& d) { d.clock_records[0].insert_or_assign(kG01, Sp3ClockRecord{}); },
     "SP3 epoch 0 holds both a state and a clock record for G01"},
    {"VelocityStateInPositionProduct",
     [](Sp3Parts& d) {
         // Changing the type alone would also leave velocity exponents in a position product. They
         // are cleared first, so that the velocity of the state is what gets reported. The null
         // check is needed because not every satellite has an accuracy entry at each epoch.
         d.header.data_type = Sp3DataType::Position;
         for (auto& m : d.record_accuracy_codes) {
             for (const auto s : {kG01, kG02, kR05}) {
                 if (auto* c = m.find_mut(s)) c->v.reset();
             }
         }
     },
     "SP3 position product holds a velocity for G01 at epoch 0"},
    {"RecordValueNonFinite",
     [](Sp3Parts& d) { d.states[1].find_mut(kR05)->position_m[1] = std::numeric_limits<double>::quiet_NaN(); },
     "SP3 position y for R05 at epoch 1 is not finite"},
    {"RecordValueTooWide", [](Sp3Parts& d) { d.states[0].find_mut(kG01)->position_m[2] = -1.5e10; },
     "SP3 position z for G01 at epoch 0 is -15000000, wider than its F14.6 field"},
    {"RecordValueNotRepresentable", [](Sp3Parts& d) { d.states[0].find_mut(kG01)->position_m[0] = 12345678.9012; },
     "SP3 position x 12345678.9012 for G01 at epoch 0 is finer than the 12345.6789012 its F14.6 field states"},
    {"RecordReadsAsAbsent", [](Sp3Parts& d) { d.states[0].find_mut(kG01)->position_m = {0.0, 0.0, 0.0}; },
     "SP3 position for G01 at epoch 0 is 0, which the format reads back as an absent value"},
    {"RecordFieldsDisagree", [](Sp3Parts& d) { d.clock_records[0].find_mut(kG02)->clock_rate_s_s.reset(); },
     "SP3 clock rate for G02 at epoch 0 holds None beside native Some(0.5)"},
};

TEST(Sp3WriteRefusals, EveryVariantWithItsExactText) {
    const Sp3 base = canonical();
    std::vector<bool> seen(kSp3WriteErrorVariantCount, false);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(std::string(c.kind));
        // Each row edits its own copy of the base product, so the rows do not influence each other
        // and their order in the table does not matter.
        auto w = to_sp3_string(edited(base, c.edit));
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind(), c.kind);
        EXPECT_EQ(w.error().message(), c.message);
        // The name is also looked up by variant index, which ties the name table to the order of
        // the variants: inserting one without updating the table fails here.
        EXPECT_EQ(sp3_write_error_kind_name(w.error().index()), c.kind);
        seen[w.error().index()] = true;
    }
    // Checking the rows alone would not notice a variant without a row. The count closes that gap,
    // since it reaches the total only if each variant was produced at least once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(kSp3WriteErrorVariantCount));
}

TEST(Sp3WriteRefusals, FieldChecksAndTheirOrder) {
    const Sp3 base = canonical();
    struct Case {
        void (*edit)(Sp3Parts&);
        std::string message;
    };
    // These rows repeat some kinds of the table above on other fields, and combine faults to fix
    // which one is reported first. An empty message marks the row that is judged by kind and field
    // instead of by text.
    const Case cases[] = {
        // A comment of 78 characters, one with a tab, one with a trailing blank.
        {[](Sp3Parts& d) { d.comments = {std::string(78, 'c')}; },
         "SP3 comment \"" + std::string(78, 'c') + "\" is wider than its 77 columns"},
        {[](Sp3Parts& d) { d.comments = {"a\tb"}; },
         R"(SP3 comment "a\tb" carries a byte fixed-column SP3 text cannot hold)"},
        {[](Sp3Parts& d) { d.comments = {"x "}; }, R"(SP3 comment "x " carries whitespace its column loses when read back)"},
        // A stored clock of exactly the absent marker.
        {[](Sp3Parts& d) { d.states[0].find_mut(kG01)->clock_s = 999999.999999 * 1e-6; }, ""},
        // Header text beyond its columns is refused by width before stability.
        {[](Sp3Parts& d) { d.header.coordinate_system = " IGS20"; }, R"(SP3 coordinate system " IGS20" is wider than its 5 columns)"},
        {[](Sp3Parts& d) { d.header.mjd_fraction = 0.12345678901234567; },
         "SP3 MJD fraction 0.12345678901234566 is finer than its F15.13 field states"},
        {[](Sp3Parts& d) { d.header.bases.clock_rate_base = 1.0000000001; },
         "SP3 clock/rate base 1.0000000001 is finer than its F12.9 field states"},
        {[](Sp3Parts& d) { d.header.satellite_accuracy_codes[1] = 1000; },
         "SP3 satellite accuracy code 1000 exceeds its 3 columns"},
        // An accuracy entry without a record is found before an undeclared
        // record and a conflict at the same epoch.
        {[](Sp3Parts& d) {
             // Three faults are planted in epoch 0: an accuracy entry for R05 without a record, a
             // clock record beside the state of G01, and a state for the undeclared E01 copied
             // from an existing one. Changing the order of the checks would change the message.
             d.record_accuracy_codes[0].insert_or_assign(kR05, Sp3RecordAccuracyCodes{});
             d.clock_records[0].insert_or_assign(kG01, Sp3ClockRecord{});
             d.states[0].insert_or_assign(sat(GnssSystem::Galileo, 1), d.states[0].value_at(0));
         },
         "SP3 accuracy record for R05 at epoch 0 has no matching output record"},
        // A clock-only record with a rate in a position product.
        {[](Sp3Parts& d) {
             d.header.data_type = Sp3DataType::Position;
             for (auto& m : d.record_accuracy_codes) {
                 for (const auto s : {kG01, kG02, kR05}) {
                     if (auto* c = m.find_mut(s)) c->v.reset();
                 }
             }
             // The states of G01 and R05 lose velocity and clock rate, and the velocity exponents
             // are already gone. What is left is the rate in the clock-only record of G02, which
             // has no state and would otherwise be masked by the velocity of G01.
             for (auto& m : d.states) {
                 for (const auto s : {kG01, kR05}) {
                     if (auto* st = m.find_mut(s)) {
                         st->velocity_m_s.reset();
                         st->clock_rate_s_s.reset();
                     }
                 }
             }
         },
         "SP3 position product holds a clock rate for G02 at epoch 0"},
        // A velocity that reads back as zero on every axis.
        {[](Sp3Parts& d) { d.states[0].find_mut(kG01)->velocity_m_s = std::array<double, 3>{1e-8, 0.0, -0.0}; },
         "SP3 velocity x 0.00000001 for G01 at epoch 0 is finer than the 0.0000001 its F14.6 field states"},
    };
    for (const Case& c : cases) {
        auto w = to_sp3_string(edited(base, c.edit));
        ASSERT_FALSE(w);
        // The stored clock equals 999999.999999 microseconds, the column value the format uses for
        // a missing clock. Written out it would read back as no clock at all, so it is refused
        // although it fits the column.
        if (c.message.empty()) {
            EXPECT_EQ(w.error().kind(), "RecordReadsAsAbsent");
            EXPECT_EQ(w.error().field(), std::optional<std::string_view>("clock"));
            continue;
        }
        EXPECT_EQ(w.error().message(), c.message);
    }
}

TEST(Sp3WriteRefusals, ErrorAccessorsAndEquality) {
    const Sp3WriteError week = IntegerTooWide{"GNSS week", 4, 10000};
    EXPECT_EQ(week.kind(), "IntegerTooWide");
    EXPECT_EQ(week.field(), std::optional<std::string_view>("GNSS week"));
    EXPECT_EQ(week.columns(), std::optional<std::size_t>(4));
    // An accessor returns no value when the variant lacks that detail, so a caller can ask any
    // error for any detail without first finding out its kind.
    EXPECT_EQ(week.decimals(), std::nullopt);
    EXPECT_EQ(week.epoch_index(), std::nullopt);
    EXPECT_EQ(week.satellite(), std::nullopt);

    const Sp3WriteError accuracy = AccuracyNotRepresentable{kG01, 3, "clock", std::nullopt};
    EXPECT_EQ(accuracy.field(), std::nullopt);  // the component is not a field
    EXPECT_EQ(accuracy.satellite(), std::optional<GnssSatelliteId>(kG01));
    EXPECT_EQ(accuracy.epoch_index(), std::optional<std::size_t>(3));
    EXPECT_EQ(accuracy.message(),
              "SP3 clock accuracy for G01 at epoch 3 with exponent None cannot be represented by the output bases");

    const Sp3WriteError wide = SatelliteNotRepresentable{GnssSystem::Gps, 100};
    // The helper prints the number as it is, even with three digits. "G100" is thus usable for
    // display but is not a token that a product can hold.
    EXPECT_EQ(satellite_token_text(wide.satellite()->system, wide.satellite()->prn), "G100");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Sp3WriteError unread = EpochNotRestatable{2, 1.5, nan};
    EXPECT_EQ(unread.message(), "SP3 epoch 2 sits NaN s from the instant its record would state at 1.5 s");
    // Equality compares the fields as numbers, so an error carrying a NaN is unequal even to
    // itself. Code that compares errors has to look at the kind or the message in that case.
    EXPECT_NE(unread, unread);  // NaN fields never compare equal
    EXPECT_EQ(week, (Sp3WriteError(IntegerTooWide{"GNSS week", 4, 10000})));
    EXPECT_NE(week, (Sp3WriteError(IntegerTooWide{"MJD", 4, 10000})));

    // Two writes of one refused product give equal errors; the error owns
    // its texts.
    const Sp3 refused = edited(canonical(), [](Sp3Parts& d) { d.header.agency = "\"QQQ\""; });
    auto a = to_sp3_string(refused);
    auto b = to_sp3_string(refused);
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error(), b.error());
    // The quotes belong to the agency text, which makes it five characters wide. The message shows
    // them escaped, so the text can be told from the quotes that enclose it.
    EXPECT_EQ(a.error().message(), R"(SP3 agency "\"QQQ\"" is wider than its 4 columns)");
    EXPECT_EQ(Sp3WriteError(RecordFieldsDisagree{"clock rate", kG01, 0, 1e-7, 1.0}).message(),
              "SP3 clock rate for G01 at epoch 0 holds Some(1e-7) beside native Some(1.0)");
}

// ------------------------------------------------------ epoch restatement

using Statement = std::expected<std::string, Sp3WriteError>;

// Gives the Julian date of midnight at the start of the day: Julian days begin at noon, hence the
// half day. 2000-01-01 has day number 2451545 and gives 2451544.5.
double jd0(std::int64_t y, std::int64_t m, std::int64_t d) {
    return static_cast<double>(veldrian_core::astro::time::civil::day_number(y, m, d)) - 0.5;
}

TEST(Sp3EpochRestatement, StatementsOfSplitDatesAndIntegers) {
    const auto gps = Sp3TimeSystem::Gps;
    EXPECT_EQ(format_calendar(gps, TimeScale::Gpst, gpst_split(2451544.5, 0.0), 0),
              Statement("2000  1  1  0  0  0.00000000"));
    // Nanoseconds and ticks are both counted from 2000-01-01 12:00, and a tick is 10 ns, the last
    // decimal of the seconds field. 20 ns are two ticks and appear as 0.00000002.
    EXPECT_EQ(nanos_calendar(20, 0, gps), Statement("2000  1  1 12  0  0.00000002"));
    // 15 ns lie between two ticks. The error carries the epoch index 4, the seconds the field
    // would show, 1e-8, and the 5e-9 that would be lost.
    EXPECT_EQ(nanos_calendar(15, 4, gps), (std::unexpected(Sp3WriteError(EpochNotRestatable{4, 1e-8, 5e-9}))));
    // A negative tick has to borrow through seconds, minutes and hours: one tick before noon is
    // 11:59:59.99999999, not a negative seconds field.
    EXPECT_EQ(tick_calendar(-1, 0, gps), Statement("2000  1  1 11 59 59.99999999"));
    EXPECT_EQ(epoch_tick(gpst_split(2451545.0, 0.0), gps), std::optional<__int128>(0));
    EXPECT_EQ(epoch_tick(Instant{Nanos{-30}, TimeScale::Gpst}, gps), std::optional<__int128>(-3));
    // A value that is not a whole number of ticks gives no tick. -30 ns divides evenly into -3,
    // whereas 31 ns does not.
    EXPECT_EQ(epoch_tick(Instant{Nanos{31}, TimeScale::Gpst}, gps), std::nullopt);

    // A fraction 3 ns past a tick is refused with that residual.
    auto off = format_calendar(gps, TimeScale::Gpst, gpst_split(2451545.0, 3e-9 / 86400.0), 7);
    ASSERT_FALSE(off);
    const auto* miss = off.error().get_if<EpochNotRestatable>();
    ASSERT_NE(miss, nullptr);
    EXPECT_EQ(miss->epoch_index, 7u);
    EXPECT_EQ(miss->field_seconds, 0.0);
    // A tolerance is needed because the 3 ns pass through a fraction of a day and back. The stated
    // seconds above are compared exactly, since the field shows a plain zero.
    EXPECT_NEAR(miss->residual_s, 3e-9, 1e-15);
    EXPECT_EQ(epoch_tick(gpst_split(2451545.0, 3e-9 / 86400.0), gps), std::nullopt);

    // Years outside the 4-digit field, both ways.
    for (std::int64_t year : {10000, -1}) {
        // June is used so that the date lies well inside the year on both sides of the range. The
        // error reports the year itself, including the negative one.
        EXPECT_EQ(format_calendar(gps, TimeScale::Gpst, gpst_split(jd0(year, 6, 1), 0.0), 2),
                  (std::unexpected(Sp3WriteError(YearNotRepresentable{2, year}))));
    }
    EXPECT_EQ(format_calendar(gps, TimeScale::Gpst, gpst_split(std::numeric_limits<double>::infinity(), 0.0), 0),
              (std::unexpected(Sp3WriteError(NonFinite{"epoch Julian date"}))));
}

TEST(Sp3EpochRestatement, LeapSecondCandidates) {
    // Whole part at the next midnight, sum half a second before it.
    const double w = jd0(2017, 7, 1);
    // The instant is stored as the next midnight minus half a second. For scales with leap seconds
    // this form is ambiguous: it may mean 60.5 s of an inserted second or 59.5 s of an ordinary
    // last minute.
    const double f = -0.5 / 86400.0;
    const EpochFields leap{2017, 6, 30, 23, 59, 60.5};
    const EpochFields ordinary{2017, 6, 30, 23, 59, 59.5};
    // The leap reading comes first and the ordinary one second, so the writer can try both in
    // turn. GPS time has no leap seconds, which leaves it a single candidate.
    EXPECT_EQ(epoch_candidates(Sp3TimeSystem::Utc, w, f), (EpochCandidates{leap, ordinary}));
    EXPECT_EQ(epoch_candidates(Sp3TimeSystem::Glonass, w, f), (EpochCandidates{leap, ordinary}));
    EXPECT_EQ(epoch_candidates(Sp3TimeSystem::Gps, w, f), (EpochCandidates{ordinary, std::nullopt}));
    // 2017-06-30 has no leap second: the restated reading refuses 60.5.
    EXPECT_FALSE(restated_civil(civil_statement(leap), Sp3TimeSystem::Utc));
    EXPECT_TRUE(restated_civil(civil_statement(ordinary), Sp3TimeSystem::Utc));
    // On a leap-second day the statement names the leap second.
    EXPECT_TRUE(restated_civil("2016 12 31 23 59 60.50000000", Sp3TimeSystem::Utc));
    // The same text is valid or not depending on the time system. The two lines after it show that
    // a missing seconds field and a minute that is no number are refused as well.
    EXPECT_FALSE(restated_civil("2016 12 31 23 59 60.50000000", Sp3TimeSystem::Gps));
    EXPECT_FALSE(restated_civil("2016 12 31 23 59", Sp3TimeSystem::Utc));
    EXPECT_FALSE(restated_civil("2016 12 31 23 - 1.0", Sp3TimeSystem::Utc));

    // A UTC product with an epoch inside the leap second writes it back.
    std::string text = kCanonical;
    // All replacements keep the length of the text they replace, 6 and 28 characters, so no column
    // moves and the result is still canonical.
    text.replace(text.find("cc GPS"), 6, "cc UTC");
    text.replace(text.find("2024  1  1  0 15  0.00000000"), 28, "2016 12 31 23 59 60.50000000");
    text.replace(text.find("2024  1  1  0  0  0.00000000"), 28, "2016 12 31 23 59 59.50000000");
    text.replace(text.find("2024  1  1  0  0  0.00000000"), 28, "2016 12 31 23 59 59.50000000");
    auto p = Sp3::parse(text);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(written(*p), text);
}

TEST(Sp3EpochRestatement, StartOfAProductWithoutEpochs) {
    const Sp3 base = canonical();
    auto without_epochs = [&](auto extra) {
        return edited(base, [&](Sp3Parts& d) {
            // These lists run parallel to the epochs and must be emptied together, otherwise the
            // writer refuses with EpochArrayLengthMismatch. The declared count is set to 0 for the
            // same reason.
            d.epochs.clear();
            d.epochs_j2000_seconds.clear();
            d.states.clear();
            d.clock_records.clear();
            d.record_accuracy_codes.clear();
            d.raw_nodes.clear();
            d.header.num_epochs = 0;
            // Both declared starts are removed so that the MJD of the header is all that remains
            // to derive the start from. 51544 plus 0.5 is 2000-01-01 12:00.
            d.declared_start_ticks.reset();
            d.declared_start_j2000_s.reset();
            d.header.mjd = 51544;
            d.header.mjd_fraction = 0.5;
            // The extra edit runs last, so it can put back a declared start or alter the MJD that
            // was just set.
            extra(d);
        });
    };
    // From the header's MJD.
    const std::string from_mjd = written(without_epochs([](Sp3Parts&) {}));
    EXPECT_EQ(line_at(from_mjd, 1).substr(0, 39), "#cV2000  1  1 12  0  0.00000000       0");
    // With no epochs the comment padding is followed directly by the end mark; no empty epoch line
    // is written.
    EXPECT_TRUE(from_mjd.ends_with("/*\nEOF\n"));
    // The declared tick wins over everything else; then the declared seconds.
    EXPECT_EQ(line_at(written(without_epochs([](Sp3Parts& d) {
                          // 150 ticks of 10 ns are 1.5 microseconds. The 99 seconds set beside
                          // them would give 12:01:39, so the result shows which of the two was
                          // used.
                          d.declared_start_ticks = 150;
                          d.declared_start_j2000_s = 99.0;
                      })),
                      1)
                  .substr(3, 28),
              "2000  1  1 12  0  0.00000150");
    // Half a day is 43200 seconds, so -43199.25 seconds from noon is 0.75 seconds after midnight
    // of the same day.
    EXPECT_EQ(line_at(written(without_epochs([](Sp3Parts& d) { d.declared_start_j2000_s = -43199.25; })), 1)
                  .substr(3, 28),
              "2000  1  1  0  0  0.75000000");
    // The value has nine decimals where the field has eight. The refusal uses epoch index 0
    // although the product has no epochs, and the residual is given as NaN.
    EXPECT_EQ(refusal_text(without_epochs([](Sp3Parts& d) { d.declared_start_j2000_s = 0.123456789; })),
              "SP3 epoch 0 sits NaN s from the instant its record would state at 0.12345679 s");
    EXPECT_EQ(refusal_text(without_epochs(
                  [](Sp3Parts& d) { d.declared_start_j2000_s = std::numeric_limits<double>::quiet_NaN(); })),
              "SP3 declared start epoch is not finite");
    // Thirteen decimals leave room for one digit before the point in 15 columns: 10.5 would need
    // 16. The header field is refused although no epoch record exists.
    EXPECT_EQ(refusal_text(without_epochs([](Sp3Parts& d) { d.header.mjd_fraction = 10.5; })),
              "SP3 MJD fraction 10.5 is wider than its F15.13 field");
    // An epochless product read back keeps its start.
    auto back = Sp3::parse(from_mjd);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->epoch_count(), 0u);
    EXPECT_EQ(back->declared_start_ticks(), std::optional<__int128>(0));
}

// ------------------------------------------------------------- real files

// Why a real product's canonical text differs from the file, checked on the
// first line where the two part.
enum class Why {
    // Also entered for files the reader refuses, where nothing is written and there is no
    // difference to explain.
    Identical,
    CommentPadding,      // comment lines padded with blanks, which the reader drops
    LinePadding,         // header line 1 padded with blanks to 80 columns
    DeclaredEpochCount,  // header declares more epochs than the excerpt holds
    ExcerptStart,        // the excerpt starts later than the header says
    DataUsedAlignment,   // data-used right-aligned in the file, left in canonical text
    SecondsForm,         // seconds written ".00000000" without the leading zero
    ZeroPaddedDate,      // month and day written "01 06"
    BareGpsNumbers,      // version a satellites as bare numbers, canonical tokens "G01"
    UnidentifiedSatellites,  // satellites with no identity (LEO "L" tokens) are not kept
    CorrelationRecords,  // EP / EV records are not written
};

// Given the first differing line from the file and from the canonical text, this tests whether the
// stated reason really accounts for it. A wrong entry in the table fails here even when its line
// number is right.
bool explains(Why why, std::string_view in, std::string_view out) {
    switch (why) {
        case Why::Identical: return false;
        // The prefix comparison has to come first: it fails when the file line is shorter than the
        // canonical one, and so keeps the following substr from starting beyond the end, which
        // would throw.
        case Why::CommentPadding: return in.starts_with("/*") && out == in.substr(0, out.size()) && trim(in.substr(out.size())).empty();
        case Why::LinePadding: return out == in.substr(0, out.size()) && trim(in.substr(out.size())).empty();
        case Why::DeclaredEpochCount: return trim(cols(in, 33, 39)) != trim(cols(out, 33, 39));
        case Why::ExcerptStart: return cols(in, 4, 31) != cols(out, 4, 31);
        // Both parts are needed: the trimmed texts must agree, so the content is the same, and the
        // untrimmed columns must differ, so that alignment is indeed what separates the lines.
        case Why::DataUsedAlignment: return trim(cols(in, 41, 45)) == trim(cols(out, 41, 45)) && cols(in, 41, 45) != cols(out, 41, 45);
        case Why::SecondsForm: return cols(in, 21, 31) == "  .00000000" && cols(out, 21, 31) == " 0.00000000";
        case Why::ZeroPaddedDate: return cols(in, 9, 13) == "01 06" && cols(out, 9, 13) == " 1  6";
        case Why::BareGpsNumbers: return in.starts_with("+") && cols(in, 10, 12) == "  1" && cols(out, 10, 12) == "G01";
        case Why::UnidentifiedSatellites: return in.starts_with("+ ") && trim(cols(in, 4, 6)) != trim(cols(out, 4, 6));
        case Why::CorrelationRecords: return in.starts_with("EP") || in.starts_with("EV");
    }
    return false;
}

struct RealFile {
    const char* name;
    // When this is false the test stops after the failed parse, and the remaining two fields of
    // the row are not looked at.
    bool read;               // the reader accepts it
    std::size_t first_diff;  // first differing line, 0 when byte-identical
    Why why;
};

const RealFile kRealFiles[] = {
    {"COD0MGXFIN_20181260000_01D_05M_ORB.SP3", true, 19, Why::CommentPadding},
    {"COD0MGXFIN_20211180000_01D_05M_ORB.SP3", true, 1, Why::ExcerptStart},
    {"COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz", true, 23, Why::CommentPadding},
    {"COD0OPSRAP_20230730000_01D_05M_ORB.SP3", true, 1, Why::DeclaredEpochCount},
    {"ESA0OPSRAP_20232390000_01D_15M_ORB.SP3.gz", true, 1, Why::LinePadding},
    {"ESA0OPSULT_20232320600_02D_15M_ORB.SP3.gz", true, 1, Why::LinePadding},
    {"GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3", true, 1, Why::DeclaredEpochCount},
    {"anavsp315.200a", true, 1, Why::DataUsedAlignment},
    {"asi.orb.etalon2.171209.v70.sp3", true, 1, Why::DataUsedAlignment},
    {"co108870.sp3", true, 19, Why::CommentPadding},
    {"com19402.sp3", true, 1, Why::DeclaredEpochCount},
    {"em108871.sp3", true, 1, Why::ZeroPaddedDate},
    {"esa11802.eph", true, 3, Why::BareGpsNumbers},
    {"example1.sp3a", false, 0, Why::Identical},
    {"example2.sp3a", false, 0, Why::Identical},
    {"grg21553.sp3", true, 1, Why::ExcerptStart},
    {"grg21553_nodata.sp3", false, 0, Why::Identical},
    {"igr16295.sp3", true, 19, Why::CommentPadding},
    {"igs15904.sp3", true, 19, Why::CommentPadding},
    {"igs15905.sp3", true, 19, Why::CommentPadding},
    {"igu16295_00.sp3", true, 19, Why::CommentPadding},
    {"minimal.sp3d", true, 1, Why::DeclaredEpochCount},
    {"sp3d.txt", true, 1, Why::DataUsedAlignment},
    {"test_input_SP3a.sp3", true, 1, Why::SecondsForm},
    {"test_input_SP3ae.sp3", true, 1, Why::SecondsForm},
    {"test_input_SP3b.sp3", true, 1, Why::SecondsForm},
    {"test_input_SP3c.sp3", true, 25, Why::CorrelationRecords},
    {"test_input_SP3c_mgex1.sp3", true, 3, Why::UnidentifiedSatellites},
    {"test_input_SP3c_mgex2.sp3", true, 3, Why::UnidentifiedSatellites},
    {"test_input_SP3c_mgex3.sp3", false, 0, Why::Identical},
    {"test_input_SP3c_pos.sp3", true, 25, Why::CorrelationRecords},
    {"test_input_sp3_nav_2015_200.sp3", true, 3, Why::BareGpsNumbers},
    {"truncated.sp3", false, 0, Why::Identical},
};

TEST(Sp3WriterRealProducts, WriteAndReadBackEqualValues) {
    std::size_t listed = 0;
    for (const auto& entry : fs::directory_iterator(fixtures())) {
        const std::string name = entry.path().filename().string();
        ++listed;
        // Each file in the directory must have a row, and the equal counts checked after the loop
        // then show that no row is left without its file. A fixture added without a row is noticed
        // instead of silently going untested.
        EXPECT_TRUE(std::any_of(std::begin(kRealFiles), std::end(kRealFiles),
                                [&](const RealFile& f) { return name == f.name; }))
            << name << " is not in the table";
    }
    EXPECT_EQ(listed, std::size(kRealFiles));

    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.name);
        const std::string text = read_fixture(f.name);
        ASSERT_FALSE(text.empty());
        auto p = Sp3::parse(text);
        // The outcome of the parse is compared with the table in both directions, so a file that
        // should be refused and is suddenly accepted fails too. Refused files end here.
        ASSERT_EQ(static_cast<bool>(p), f.read);
        if (!p) continue;
        auto w = to_sp3_string(*p);
        ASSERT_TRUE(w) << w.error().message();
        auto q = Sp3::parse(*w);
        ASSERT_TRUE(q) << q.error().display();
        expect_same_values(*p, *q, f.name);
        // The file may contain records the reader skips, but the canonical text contains only what
        // the product holds, so nothing may be skipped the second time.
        EXPECT_EQ(q->skipped_records(), 0u);
        // The comparison is with the epochs held, not with the count the file declared. An excerpt
        // that declares more epochs than it holds is therefore written with the corrected count.
        EXPECT_EQ(q->declared_epoch_count(), p->epoch_count());

        const std::size_t diff = first_difference(text, *w);
        EXPECT_EQ(diff, f.first_diff);
        if (diff != 0) {
            // Only the first differing line is examined, because one changed header line or
            // dropped record can shift the lines after it. The equality of the values themselves
            // is already covered by the comparison of the two products.
            EXPECT_TRUE(explains(f.why, line_at(text, diff), line_at(*w, diff)))
                << "in:  " << line_at(text, diff) << "\nout: " << line_at(*w, diff);
        }
        // The canonical text of the product read back is restated byte for
        // byte.
        auto again = to_sp3_string(*q);
        // Writing is expected to settle after one pass: the first text may differ from the file,
        // but writing the product read from it must give that same text again.
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *w);
    }
}



}  // namespace
