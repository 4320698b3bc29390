// How every CCSDS message reader takes its text: a leading byte-order mark
// is read past (format/text_intake.hpp) and noted in the product's
// `diagnostics`, so the reader itself never sees it.
#pragma once

#include <string_view>
#include <utility>

#include "format/text_intake.hpp"

namespace veldrian_core::astro::ndm {

// `read(text)` on the text past any mark; a product it returns notes the
// mark as a TextEncoding warning at line 1.
template <class Read>
auto read_past_byte_order_mark(std::string_view text, Read&& read) {
    const bool marked = format::skip_byte_order_mark(text);
    auto product = std::forward<Read>(read)(text);
    if (product) format::note_text_intake(format::TextNotes{marked, {}}, product->diagnostics);
    return product;
}

}  // namespace veldrian_core::astro::ndm
