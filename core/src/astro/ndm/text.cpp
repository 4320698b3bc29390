#include "astro/ndm/text.hpp"

namespace veldrian_core::astro::ndm::text {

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

}  // namespace veldrian_core::astro::ndm::text
