// Why a writer refuses a text: the reasons every CCSDS message writer
// reports, with the texts their errors print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian_core::astro::ndm::text {

enum class TextIssue : std::uint8_t {
    LineBreak,
    SurroundingWhitespace,
    InteriorWhitespace,
    KeywordSeparator,
    XmlIllegalCharacter,
    Empty,
    DetachedComment,
    RepeatedParameter,
    CommentNotCarried,
};

// "contains a line break", "has whitespace the reader would remove", ...
std::string_view text_issue_text(TextIssue issue);
// The variant name ("LineBreak", ...), by which the bindings report it.
std::string_view text_issue_name(TextIssue issue);

// The checks a writer runs before it emits a text, so that the reader of
// the same encoding returns it unchanged. White space is Unicode white
// space; XML 1.0 characters are its Char production.

// A value after "KEY = ": Empty, else LineBreak, else SurroundingWhitespace.
std::optional<TextIssue> kvn_required_issue(std::string_view value);
// An optional value (empty is written as "KEY ="): LineBreak, else
// SurroundingWhitespace.
std::optional<TextIssue> kvn_optional_issue(std::string_view value);
// A COMMENT line's text, whose leading white space reads back: LineBreak,
// else SurroundingWhitespace when it ends in white space.
std::optional<TextIssue> kvn_comment_issue(std::string_view text);
// A text in the keyword position (a user-defined parameter name; empty is
// allowed): LineBreak, else KeywordSeparator, else SurroundingWhitespace
// when it ends in white space (leading white space is trimmed with the line).
std::optional<TextIssue> kvn_parameter_issue(std::string_view name);
// Element content: SurroundingWhitespace, else XmlIllegalCharacter.
std::optional<TextIssue> xml_value_issue(std::string_view value);
// COMMENT element content, whose leading white space reads back:
// SurroundingWhitespace when it ends in white space, else
// XmlIllegalCharacter.
std::optional<TextIssue> xml_comment_issue(std::string_view text);
// An attribute value: XmlIllegalCharacter or nothing.
std::optional<TextIssue> xml_attribute_issue(std::string_view value);

// The element-content escape plus tab and line feed as character
// references, which attribute-value normalisation would otherwise turn into
// spaces.
std::string escape_attribute(std::string_view value);

// Whether the text holds a line feed or carriage return.
bool has_line_break(std::string_view text);
// Whether Unicode white space starts or ends the text.
bool has_surrounding_white_space(std::string_view text);
// Whether Unicode white space ends the text.
bool ends_in_white_space(std::string_view text);

}  // namespace veldrian_core::astro::ndm::text
