/*
 * Decides whether a text can be written in KVN or XML and read back unchanged, and words the
 * reason when it cannot. The kvn_ and xml_ checks are built from the white-space tests here and
 * the XML character scan; each returns the first issue it meets, so the order of its tests decides
 * which one is reported. escape_attribute then prepares an attribute value for output. The
 * functions share no state.
 */
#include "astro/ndm/text.hpp"

#include "astro/xml/escape.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::text {

// Each phrase starts with a verb because unplaced_display prints it straight after the refused
// value.
std::string_view text_issue_text(TextIssue issue) {
    switch (issue) {
        case TextIssue::LineBreak: return "contains a line break";
        case TextIssue::SurroundingWhitespace: return "has whitespace the reader would remove";
        case TextIssue::InteriorWhitespace: return "contains whitespace that separates items";
        case TextIssue::KeywordSeparator: return "contains the keyword separator '='";
        case TextIssue::XmlIllegalCharacter: return "contains a character XML 1.0 cannot carry";
        case TextIssue::Empty: return "is empty and would not read back";
        case TextIssue::DetachedComment: return "has no keyword of its block to precede";
        case TextIssue::RepeatedParameter: return "names a user-defined parameter given more than once";
        case TextIssue::CommentNotCarried: return "is a comment, which the encoding cannot carry";
    }
    return "";
}

// The strings repeat the enumerators' spelling, so a renamed enumerator needs its string changed
// too.
std::string_view text_issue_name(TextIssue issue) {
    switch (issue) {
        case TextIssue::LineBreak: return "LineBreak";
        case TextIssue::SurroundingWhitespace: return "SurroundingWhitespace";
        case TextIssue::InteriorWhitespace: return "InteriorWhitespace";
        case TextIssue::KeywordSeparator: return "KeywordSeparator";
        case TextIssue::XmlIllegalCharacter: return "XmlIllegalCharacter";
        case TextIssue::Empty: return "Empty";
        case TextIssue::DetachedComment: return "DetachedComment";
        case TextIssue::RepeatedParameter: return "RepeatedParameter";
        case TextIssue::CommentNotCarried: return "CommentNotCarried";
    }
    return "";
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Trimming shortens an all-blank text to nothing, so that counts as surrounded, while an empty
// text does not.
bool has_surrounding_white_space(std::string_view text) {
    return validate::trim_white_space(text).size() != text.size();
}

bool ends_in_white_space(std::string_view text) {
    const std::string_view trimmed = validate::trim_white_space(text);
    // With nothing left after trimming there is no last character to compare, so any non-empty
    // text counts as ending in white space.
    if (trimmed.empty()) return !text.empty();
    // Compares end positions, which needs the trimmed view to point into text: "  a" ends at 3 in
    // both and gives false, "a " ends at 1 against 2 and gives true.
    return trimmed.data() + trimmed.size() != text.data() + text.size();
}

std::optional<TextIssue> kvn_required_issue(std::string_view value) {
    if (value.empty()) return TextIssue::Empty;
    // Tested before the trim because a break at either end is white space too: "a\n" reports
    // LineBreak. A single space is not empty and reports SurroundingWhitespace.
    if (has_line_break(value)) return TextIssue::LineBreak;
    if (has_surrounding_white_space(value)) return TextIssue::SurroundingWhitespace;
    return std::nullopt;
}

std::optional<TextIssue> kvn_optional_issue(std::string_view value) {
    if (has_line_break(value)) return TextIssue::LineBreak;
    if (has_surrounding_white_space(value)) return TextIssue::SurroundingWhitespace;
    return std::nullopt;
}

std::optional<TextIssue> kvn_comment_issue(std::string_view text) {
    if (has_line_break(text)) return TextIssue::LineBreak;
    if (ends_in_white_space(text)) return TextIssue::SurroundingWhitespace;
    return std::nullopt;
}

std::optional<TextIssue> kvn_parameter_issue(std::string_view name) {
    if (has_line_break(name)) return TextIssue::LineBreak;
    // Comes before the white-space test, so "A= " reports KeywordSeparator.
    if (name.find('=') != std::string_view::npos) return TextIssue::KeywordSeparator;
    if (ends_in_white_space(name)) return TextIssue::SurroundingWhitespace;
    return std::nullopt;
}

std::optional<TextIssue> xml_value_issue(std::string_view value) {
    if (has_surrounding_white_space(value)) return TextIssue::SurroundingWhitespace;
    // Interior line feeds pass, since XML 1.0 allows the character; the KVN checks refuse them.
    return xml_attribute_issue(value);
}

std::optional<TextIssue> xml_comment_issue(std::string_view text) {
    if (ends_in_white_space(text)) return TextIssue::SurroundingWhitespace;
    return xml_attribute_issue(text);
}

std::optional<TextIssue> xml_attribute_issue(std::string_view value) {
    if (xml::first_illegal_xml_1_0_char(value)) return TextIssue::XmlIllegalCharacter;
    return std::nullopt;
}

std::string escape_attribute(std::string_view value) {
    // Escaping has to come first: run afterwards, it would turn the '&' of "&#x9;" into "&amp;".
    const std::string escaped = xml::escape(value);
    std::string out;
    // A lower bound, as each tab or line feed grows from one character to five.
    out.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\t') {
            out += "&#x9;";
        } else if (c == '\n') {
            out += "&#xA;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace veldrian_core::astro::ndm::text
