// Text primitives of the XML message writers: escaping element content and
// finding characters that XML 1.0 does not allow at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian_core::astro::xml {

// Replaces &, <, >, ", ' and carriage return by references. Tab and line
// feed stay as they are. Not idempotent: an existing "&amp;" is escaped again.
std::string escape(std::string_view text);
// Appends `escape(text)` to `out` in one pass, without a temporary.
void append_escaped(std::string& out, std::string_view text);

// The first character of the UTF-8 text outside the XML 1.0 Char production,
// or none. A byte that does not start a well-formed UTF-8 sequence is no
// character at all; it is reported as U+DC80 plus the byte (a lone surrogate,
// which XML never allows), so such text is never passed as clean.
std::optional<char32_t> first_illegal_xml_1_0_char(std::string_view text);

// The same character with the byte offset where it starts, so that a reader
// can say where its text breaks the rule.
struct IllegalXmlChar {
    char32_t character = 0;
    std::size_t offset = 0;
};
std::optional<IllegalXmlChar> find_illegal_xml_1_0_char(std::string_view text);

// Whether the XML 1.0 Char production holds the character.
bool is_xml_1_0_char(char32_t c) noexcept;

}  // namespace veldrian_core::astro::xml
