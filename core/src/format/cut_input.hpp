// A download cut short: the reader refused a record and nothing but blank
// lines follows it, so the file ends inside that record. The lossy readers
// keep what came before the record and list the cut at its line, in the
// same skip the other forgiving readers use for a record cut short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "format/diagnostics.hpp"

namespace veldrian_core::format {

// Whether the text from `offset` on holds only white space and line breaks.
inline bool only_blank_from(std::string_view text, std::size_t offset) {
    for (std::size_t i = offset; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f') return false;
    }
    return true;
}

// Offset of the first byte after the line holding `offset`, or the text's
// end when it is the last line.
inline std::size_t end_of_line_at(std::string_view text, std::size_t offset) {
    const std::size_t nl = text.find('\n', offset);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// The number of the text's last line, counted from 1 as the line readers
// count them: a final line feed ends the last line and opens none; 0 for an
// empty text.
inline std::uint64_t last_line_number(std::string_view text) {
    const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The record the file ends inside, at its line; `record_index` is the
// number of records kept before it, the index the cut one would have had.
inline Skip file_ends_inside(std::uint64_t line, std::size_t record_index) {
    RecordRef at;
    at.line = line;
    at.record_index = record_index;
    return Skip{std::move(at), SkipReason::truncated()};
}

// The same cut where the reader knows the lines of the record it drops,
// `first_line` on to `line`: the skip names them all, so that a line lost
// inside the record, which reads as the same cut, is placed too.
inline Skip file_ends_inside(std::uint64_t first_line, std::uint64_t line, std::size_t record_index) {
    Skip skip = file_ends_inside(line, record_index);
    if (first_line > 0 && first_line < line) skip.at.first_line = first_line;
    return skip;
}

}  // namespace veldrian_core::format
