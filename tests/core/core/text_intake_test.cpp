/*
 * Feeds header and body lines in ASCII, UTF-8 and Latin-1 to the text intake and checks the text,
 * the notes or the refusal that results. A Latin-1 byte is converted where the RINEX header rules
 * allow free text and refused with its line elsewhere. The parameterized test runs each case
 * through the copying form and, if it was read, through the in-place form, which must agree.
 * Further tests cover the order of the notes among warnings and the search for non-ASCII bytes
 * outside free text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/text_intake.hpp"
#include "rinex_common/free_text.hpp"

namespace {

namespace format = veldrian_core::format;

// Pads or cuts the content to 60 bytes, not characters, so the label begins at byte index 60.
std::string header_line(std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label;
}

// One input with its expected outcome. Lines are counted from 1, which leaves 0 free to mean that
// the text is read.
struct Case {
    const char* name;
    std::string input;
    std::string text;  // as read; empty with a refusal
    bool mark = false;
    std::vector<std::uint64_t> latin1_lines;
    std::uint64_t refused_line = 0;  // 0: read
    std::string reason;
};

Case read(const char* name, std::string input, std::string text, bool mark = false,
          std::vector<std::uint64_t> latin1_lines = {}) {
    return Case{name, std::move(input), std::move(text), mark, std::move(latin1_lines), 0, ""};
}

Case refused(const char* name, std::string input, std::uint64_t line, std::string reason) {
    return Case{name, std::move(input), "", false, {}, line, std::move(reason)};
}

std::vector<Case> cases() {
    const std::string version = header_line("     2.10           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    // 0xDC is Ü in Latin-1; alone before an ASCII letter it is not valid UTF-8.
    const std::string agency_latin1 = header_line("GSI, JAPAN          Z\xDCRICH", "OBSERVER / AGENCY");
    // Ü takes two bytes in UTF-8; one blank of the padding gives way, so
    // the label stays in column 61.
    const std::string agency_utf8 = header_line("GSI, JAPAN          Z\xC3\x9CRICH", "OBSERVER / AGENCY");
    // 59 letters and 0xE9 fill all 60 bytes, so no blank can absorb the second byte of the
    // converted é. The literal is split because C is a hex digit and would be taken into the
    // escape.
    const std::string full_comment = std::string(59, 'x') + "\xE9" + "COMMENT";
    // Indexes in the refusals count bytes of the line from 0: "  -3976219.5" is 12 bytes long, so
    // 0xB0 is at 12, and the 60 bytes of field plus the 11 of MARKER NAME put 0xE9 at 71.
    return {
        read("ascii", version + "\n", version + "\n"),
        read("utf8 kept", agency_utf8 + "\n", agency_utf8 + "\n"),
        read("mark read past", "\xEF\xBB\xBF" + version + "\n", version + "\n", true),
        read("latin1 in free text", version + "\n" + agency_latin1 + "\n", version + "\n" + agency_utf8 + "\n", false, {2}),
        read("latin1 with the mark", "\xEF\xBB\xBF" + agency_latin1, agency_utf8, true, {1}),
        // A field with no padding left grows: the label moves one column.
        read("full field", full_comment, std::string(59, 'x') + "\xC3\xA9" + "COMMENT", false, {1}),
        refused("latin1 in data", version + "\n" + header_line("  -3976219.5\xB0", "APPROX POSITION XYZ"), 2,
                "invalid utf-8 sequence of 1 bytes from index 12"),
        refused("latin1 past the free text", version + "\n" + header_line("0759", "MARKER NAME") + "\xE9x", 2,
                "invalid utf-8 sequence of 1 bytes from index 71"),
        refused("cut sequence in a body line", version + "\n" + "12 \xE2\x82", 2,
                "incomplete utf-8 byte sequence from index 3"),
    };
}

class TextIntake : public ::testing::TestWithParam<Case> {};

TEST_P(TextIntake, ReadsFreeTextAsLatin1AndRefusesDataAtItsLine) {
    const Case& c = GetParam();
    // Handed to the intake and kept alive while the returned text is compared.
    std::string storage;
    const auto taken = format::take_text(c.input, &veldrian_core::rinex_common::header_free_text, storage);
    if (c.refused_line != 0) {
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error(), (format::TextRefusal{c.refused_line, c.reason}));
        // The caller supplies the name of the format; the refusal adds line and reason.
        EXPECT_EQ(taken.error().message("RINEX OBS"),
                  "RINEX OBS line " + std::to_string(c.refused_line) + " is not UTF-8 text: " + c.reason);
        return;
    }
    ASSERT_TRUE(taken) << taken.error().reason;
    EXPECT_EQ(taken->text, c.text);
    EXPECT_EQ(taken->notes, (format::TextNotes{c.mark, c.latin1_lines}));
    // The same intake of a text the reader owns.
    std::string owned = c.input;
    const auto in_place = format::take_text_in_place(owned, &veldrian_core::rinex_common::header_free_text);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(owned, c.text);
    EXPECT_EQ(*in_place, taken->notes);
}

// GoogleTest does not accept blanks in parameter names, so "full field" becomes "full_field".
// Names must also be unique.
INSTANTIATE_TEST_SUITE_P(Cases, TextIntake, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (ch == ' ') ch = '_';
    }
    return name;
});

TEST(TextIntake, NotesComeAheadOfTheReadersWarnings) {
    format::Diagnostics diagnostics;
    diagnostics.push_warning(format::Warning{format::RecordRef{9, std::nullopt, std::nullopt}, format::WarningKind::Overlap});
    format::note_text_intake(format::TextNotes{true, {4}}, diagnostics);
    std::vector<std::pair<std::uint64_t, format::WarningKind>> seen;
    for (const auto& w : diagnostics.warnings) seen.emplace_back(*w.at.line, w.kind);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, format::WarningKind>>{
                        {1, format::WarningKind::TextEncoding},
                        {4, format::WarningKind::TextEncoding},
                        {9, format::WarningKind::Overlap}}));
}

TEST(TextIntake, AsciiOnlyOutsideFreeText) {
    const auto fields = &veldrian_core::rinex_common::header_free_text;
    const std::string comment = header_line("Z\xC3\x9CRICH", "COMMENT");
    // Valid UTF-8 in a comment is allowed; the degree sign after a number is not, and its line, 2,
    // is returned.
    EXPECT_EQ(format::non_ascii_outside_free_text(comment + "\n" + comment, fields), std::nullopt);
    EXPECT_EQ(format::non_ascii_outside_free_text(comment + "\n1.0\xC2\xB0\n", fields), std::optional<std::uint64_t>(2));
}

}  // namespace
