/*
 * Splits a line into tokens at Unicode white space without copying it. Each next_str call skips
 * leading separators, cuts a view up to the next separator and leaves the remainder in rest_ for
 * the following call, so tokens stay usable only while the underlying text lives.
 */
#include "format/tokens.hpp"

#include <cstddef>

#include "validate/numbers.hpp"

namespace veldrian_core::format::tokens {
namespace {

// Byte length of the white-space character at `pos`, or 0 when the
// character there is not white space (malformed UTF-8 never is).
std::size_t white_space_length(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else {
        // Every White_Space character lies below U+10000.
        return 0;
    }
    // A character cut off by the end of the text counts as token bytes; this test also keeps the
    // reads below in bounds.
    if (pos + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 83 goes 0x2, 0x80, 0x2003.
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    return validate::is_unicode_white_space(cp) ? length : 0;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only a to z are folded, so bytes from 0x80 up must match exactly.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> Tokenizer::next_str() {
    std::size_t pos = 0;
    while (pos < rest_.size()) {
        std::size_t n = white_space_length(rest_, pos);
        if (n == 0) break;
        pos += n;
    }
    if (pos == rest_.size()) {
        rest_ = {};
        return std::nullopt;
    }
    // Stepping by single bytes is enough: a continuation byte matches no lead pattern and gives
    // length 0.
    std::size_t end = pos;
    while (end < rest_.size() && white_space_length(rest_, end) == 0) ++end;
    std::string_view token = rest_.substr(pos, end - pos);
    rest_ = rest_.substr(end);
    return token;
}

}  // namespace veldrian_core::format::tokens
