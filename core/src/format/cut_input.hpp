// A download cut short: the reader refused a record and nothing but blank
// lines follows it, so the file ends inside that record. The lossy readers
// keep what came before the record and list the cut at its line, in the
// same skip the other forgiving readers use for a record cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // Eight bytes at a time: a byte loop over a day's file costs a sixth of
    // the read itself. A byte of `x` is zero where the text holds a line
    // feed; the sum sets each nonzero byte's top bit, carrying into none,
    // and the product adds up the line feeds' bits in its top byte.
    constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL, kLow = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::uint64_t lines = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t x = word ^ kFeeds;
        const std::uint64_t nonzero = (((x & kLow) + kLow) | x) & ~kLow;
        lines += (((~nonzero & ~kLow) >> 7) * kOnes) >> 56;
    }
    for (; i < text.size(); ++i) lines += text[i] == '\n' ? 1 : 0;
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
