// Why a writer refuses a text: the reasons every CCSDS message writer
// reports, with the texts their errors print.
#pragma once

#include <cstdint>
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

}  // namespace veldrian_core::astro::ndm::text
