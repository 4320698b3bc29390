/*
 * Checks escape and first_illegal_xml_1_0_char against tables of inputs and expected results,
 * printing the input when a row differs. Escaping must be a single pass that leaves its own output
 * alone, so "&amp;" becomes "&amp;amp;".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "astro/xml/escape.hpp"

namespace {

using veldrian_core::astro::xml::escape;
using veldrian_core::astro::xml::first_illegal_xml_1_0_char;

TEST(XmlEscape, ReplacesMarkupOnce) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"a&b<c>\"'\r", "a&amp;b&lt;c&gt;&quot;&apos;&#xD;"},
        {"&amp;", "&amp;amp;"},
        {"\t\n\xC3\xA9\xE2\x82\xAC", "\t\n\xC3\xA9\xE2\x82\xAC"},
        {"", ""},
        {"<<>>", "&lt;&lt;&gt;&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape(c.in), c.out) << c.in;
}

TEST(XmlEscape, FirstIllegalCharacter) {
    struct Case {
        std::string text;
        std::optional<char32_t> expected;
    };
    // Bytes that do not decode are reported as 0xDC80 plus the byte: 0xFF gives 0xDD7F and 0xC3
    // gives 0xDD43. The row with an embedded null passes its length, since a plain literal would
    // end at the null.
    const std::vector<Case> cases = {
        {"ok\x1F", U'\x1F'},
        {"\xEF\xBF\xBE", U'\xFFFE'},
        {"\xEF\xBF\xBF", U'\xFFFF'},
        {std::string("a\x00", 2), U'\0'},
        {"\t\n\r", std::nullopt},
        {"\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80", std::nullopt},  // U+E000, U+FFFD, U+10000
        {"", std::nullopt},
        {"\x01\xEF\xBF\xBF", U'\x01'},
        {"\xED\xA0\x80", U'\xDD6D'},  // an encoded surrogate is not a character
        {"ab\xFF", U'\xDD7F'},        // neither is a stray byte
        {"\xC3", U'\xDD43'},          // nor a truncated sequence
    };
    for (const auto& c : cases) EXPECT_EQ(first_illegal_xml_1_0_char(c.text), c.expected) << c.text;
}

}  // namespace
