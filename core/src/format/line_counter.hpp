// The line of a byte offset in a text, for readers that find their records
// by offset (an XML element, a JSON object) and name them by line. Offsets
// asked in increasing order are counted from the last one, so naming every
// record of a large text stays one pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace veldrian_core::format {

class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    // The 1-based line holding byte `offset` (the text's end past it).
    std::size_t line_at(std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset < offset_) {
            offset_ = 0;
            line_ = 1;
        }
        line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        offset_ = offset;
        return line_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
};

}  // namespace veldrian_core::format
