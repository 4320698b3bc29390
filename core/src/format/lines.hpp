// Cutting a text into lines: a line ends at '\n', and a '\r' just before
// that '\n' goes with it; a last line without '\n' is taken as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace veldrian_core::format {

// The line of `text` starting at `pos` into `line`, with `pos` moved past
// its end; false, `line` untouched, once `pos` has reached the end.
inline bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
    if (pos >= text.size()) return false;
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size();
    } else {
        line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return true;
}

}  // namespace veldrian_core::format
