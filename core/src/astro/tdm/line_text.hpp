// Characters of one TDM line: its length in characters, its first
// character outside printable ASCII, and its first word. Bytes that are not
// well-formed UTF-8 count as one U+FFFD each, so no input is refused here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veldrian_core::astro::tdm {

struct LineScan {
    std::uint64_t length = 0;  // characters
    // The first character outside U+0020..U+007E and its 1-based column.
    std::optional<std::pair<std::uint64_t, char32_t>> non_printable;
};

LineScan scan_line(std::string_view line);

// The first run of non-white-space characters (Unicode White_Space).
std::string_view first_word(std::string_view line);

// The text cut at runs of white space, up to `max` + 1 pieces; the count
// tells whether there were exactly `max`.
std::size_t split_white_space(std::string_view text, std::string_view* pieces, std::size_t max);

}  // namespace veldrian_core::astro::tdm
