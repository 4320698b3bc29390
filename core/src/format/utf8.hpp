// The UTF-8 test every reader of outside bytes applies before it treats them
// as text, with the decoder's own description of the first bad sequence:
// "invalid utf-8 sequence of {n} bytes from index {i}" (n from 1 to 3) or
// "incomplete utf-8 byte sequence from index {i}" when the input ends inside
// a sequence. Readers and the Python faces quote these texts unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veldrian_core::format {

// Whether every byte is ASCII (and the bytes so UTF-8 without further
// test). No early exit: the bytes are folded into one word, which keeps a
// block already in cache a few cycles per 32 bytes.
bool all_ascii(std::string_view bytes);

// Where the first control byte (below 0x20, or 0x7F) of a line sits, or
// npos: fixed-column writers have no place for one, so readers whose text
// is written back refuse it.
std::size_t control_byte_at(std::string_view line);

// None when `bytes` is valid UTF-8, else the description above.
std::optional<std::string> utf8_error(std::string_view bytes);

// Bytes as Python decodes them with errors="replace": every maximal
// ill-formed subpart becomes U+FFFD. Appends to `out`.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// The code point at text[i] and its length in bytes; length 0 when the
// bytes there do not start a well-formed sequence (overlong forms and
// values past U+10FFFF included). `i` must be inside the text.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i);

// `code_point` (at most U+10FFFF; callers check) appended as its UTF-8 bytes.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace veldrian_core::format
