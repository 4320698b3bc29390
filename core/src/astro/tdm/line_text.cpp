#include "astro/tdm/line_text.hpp"

#include <cstring>

#include "format/utf8.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::tdm {

namespace {

// The code point at text[i] and its length in bytes; an ill-formed byte
// reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
    const auto [c, length] = format::decode_utf8_at(text, i);
    return length == 0 ? std::pair<char32_t, std::size_t>{0xFFFD, 1} : std::pair{c, length};
}

bool ascii_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character at i, 0 when there is none.
inline std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return ascii_white(text[i]) ? 1 : 0;
    auto [c, n] = decode(text, i);
    return validate::is_unicode_white_space(c) ? n : 0;
}

// Whether eight bytes are all printable ASCII (0x20..0x7E).
inline bool printable_word(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    // Bytes with the high bit set, bytes below 0x20 and the byte 0x7F (the
    // only byte that 0x01 carries into the high bit) each light their bit.
    return (((x - 0x20 * ones) & ~x) | x | (x + ones)) & high ? false : true;
}

std::size_t char_length(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) < 0x80 ? 1 : decode(text, i).second;
}

}  // namespace

LineScan scan_line(std::string_view line) {
    LineScan scan;
    std::size_t i = 0;
    // Printable ASCII is the common case: eight bytes at a time, then byte
    // by byte from the first word that holds anything else.
    while (i + 8 <= line.size()) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + i, 8);
        if (!printable_word(word)) break;
        i += 8;
    }
    while (i < line.size()) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x20 || b > 0x7E) break;
        ++i;
    }
    scan.length = i;
    while (i < line.size()) {
        auto [c, n] = decode(line, i);
        ++scan.length;
        if ((c < 0x20 || c > 0x7E) && !scan.non_printable) scan.non_printable = {{scan.length, c}};
        i += n;
    }
    return scan;
}

std::string_view first_word(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t n = white_space_at(line, i);
        if (n == 0) break;
        i += n;
    }
    std::size_t end = i;
    while (end < line.size() && white_space_at(line, end) == 0) end += char_length(line, end);
    return line.substr(i, end - i);
}

std::size_t split_white_space(std::string_view text, std::string_view* pieces, std::size_t max) {
    std::size_t count = 0;
    std::size_t i = 0;
    const auto ascii = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) < 0x80; };
    while (i < text.size()) {
        // ASCII runs go byte by byte without decoding.
        if (ascii(i)) {
            if (ascii_white(text[i])) {
                ++i;
                // Column alignment pads with long runs of spaces.
                std::uint64_t word;
                while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), word == 0x2020202020202020ull)) {
                    i += 8;
                }
                continue;
            }
            const std::size_t start = i;
            while (i < text.size() && ascii(i) && !ascii_white(text[i])) ++i;
            if (i == text.size() || ascii(i)) {
                if (count == max) return max + 1;
                pieces[count++] = text.substr(start, i - start);
                continue;
            }
            i = start;
        }
        std::size_t n = white_space_at(text, i);
        if (n != 0) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && white_space_at(text, i) == 0) i += char_length(text, i);
        if (count == max) return max + 1;
        pieces[count++] = text.substr(start, i - start);
    }
    return count;
}

}  // namespace veldrian_core::astro::tdm
