/*
 * Validates, decodes and writes UTF-8 and finds control bytes, with no state kept between calls.
 * The scans rest on one fact: only ASCII bytes have a clear high bit, so a mask of 0x80 in every
 * byte tests a whole word at once. Where a word fails the test, slower byte-wise code takes over
 * from that word's start. Words are loaded through memcpy, so the text needs no alignment.
 */
#include "format/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace veldrian_core::format {

bool all_ascii(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    // Sixty-four bytes a step in four 16-byte words, which the compiler
    // keeps in vector registers: every reader takes this pass over its
    // whole text first.
    using Word = std::uint64_t __attribute__((vector_size(16)));
    Word wide{};
    std::size_t i = 0;
    // There is no early exit: the high bits of all blocks gather in `wide` and are tested once at
    // the end. Empty text passes as ASCII.
    for (; i + 64 <= n; i += 64) {
        Word a;
        Word b;
        Word c;
        Word d;
        std::memcpy(&a, p + i, 16);
        std::memcpy(&b, p + i + 16, 16);
        std::memcpy(&c, p + i + 32, 16);
        std::memcpy(&d, p + i + 48, 16);
        wide |= (a | b) | (c | d);
    }
    std::uint64_t folded = wide[0] | wide[1];
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        folded |= w;
    }
    // The last bytes, at most seven, go into the lowest byte of `folded`, which the mask covers
    // too.
    for (; i < n; ++i) folded |= static_cast<unsigned char>(p[i]);
    return (folded & 0x8080808080808080ull) == 0;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip ASCII runs 32 bytes at a time, then eight: text files are
        // nearly all ASCII, and one test of four words keeps the scan a
        // small part of a read.
        while (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, v + i, 32);
            // Leaves `i` at the start of the block, so the eight-byte loop can still skip its
            // leading ASCII words.
            if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
            i += 32;
        }
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, v + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        // The word loops may end exactly at the end of the text, where v[i] would read past it.
        if (i >= n) break;
        const unsigned char first = v[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // Both messages end in a space and the index; reason_at in text_intake.cpp relies on this
        // when it swaps that last number for a column.
        auto invalid = [&](int len) {
            return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(start);
        };
        auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(start); };
        auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
        int width = 0;
        // C0 and C1 could only start overlong forms of ASCII, and F5 and up would pass U+10FFFF,
        // so they keep width 0, as does a stray continuation byte.
        if (first >= 0xC2 && first <= 0xDF) width = 2;
        else if (first >= 0xE0 && first <= 0xEF) width = 3;
        else if (first >= 0xF0 && first <= 0xF4) width = 4;
        if (width == 0) return invalid(1);
        // Text ending inside a so far valid sequence is incomplete; a wrong byte makes it invalid,
        // with the count of bytes that were good before it. E2 82 at the end is incomplete, E2 82
        // 28 is invalid with 2 bytes, E2 28 with 1.
        if (i + 1 >= n) return incomplete();
        const unsigned char second = v[i + 1];
        if (width == 2) {
            if (!cont(second)) return invalid(1);
            i += 2;
            continue;
        }
        if (width == 3) {
            // The second byte's range depends on the lead: after E0 it starts at A0 to shut out
            // overlong forms, and after ED it stops at 9F to shut out the surrogates U+D800 to
            // U+DFFF.
            const bool ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                            (first >= 0xE1 && first <= 0xEC && cont(second)) ||
                            (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                            (first >= 0xEE && first <= 0xEF && cont(second));
            if (!ok) return invalid(1);
            if (i + 2 >= n) return incomplete();
            if (!cont(v[i + 2])) return invalid(2);
            i += 3;
            continue;
        }
        // F0 needs at least 90, since less would be overlong, and F4 at most 8F, which ends the
        // range at U+10FFFF.
        const bool ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                        (first >= 0xF1 && first <= 0xF3 && cont(second)) ||
                        (first == 0xF4 && second >= 0x80 && second <= 0x8F);
        if (!ok) return invalid(1);
        if (i + 2 >= n) return incomplete();
        if (!cont(v[i + 2])) return invalid(2);
        if (i + 3 >= n) return incomplete();
        if (!cont(v[i + 3])) return invalid(3);
        i += 4;
    }
    return std::nullopt;
}

// `i` must lie inside the text. Length 0 is the only sign of failure, because U+0000 decodes to
// {0, 1}; a caller walking the text must then choose its own step, as append_as_latin1 does by
// moving one byte.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + length > text.size()) return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms: C0 AF decodes to 0x2F, below the two-byte minimum of 0x80.
    if (c < minimum || c > 0x10FFFF) return {0, 0};
    return {c, length};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // A Latin-1 byte equals its code point, so E9 becomes C3 A9, one byte longer;
        // append_as_latin1 counts that gain.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Appends to `out`, keeping well-formed sequences as they are and putting one U+FFFD for each
// ill-formed piece. E2 82 41 gives one replacement and then "A".
void append_utf8_lossy(std::string& out, std::string_view bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Most text is ASCII: eight bytes at a time until the first that is not.
    std::size_t ascii = 0;
    for (; ascii + 8 <= n; ascii += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + ascii, 8);
        if (w & 0x8080808080808080ull) break;
    }
    out.append(bytes.substr(0, ascii));
    std::size_t i = ascii;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // These bounds apply to the second byte alone; later ones take the full 80 to BF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // The explicit length 3 leaves out the array's terminating zero.
            out.append(kReplacement, 3);
            ++i;
            continue;
        }
        // The maximal subpart: the lead byte and the continuation bytes that
        // still fit a well-formed sequence.
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            const unsigned char c = p[j];
            const unsigned char l = got == 0 ? lo : 0x80;
            const unsigned char h = got == 0 ? hi : 0xBF;
            if (c < l || c > h) break;
            ++j;
            ++got;
        }
        if (got == need) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(kReplacement, 3);
        }
        // The byte that broke the sequence is not consumed, since it may be ASCII or a new lead.
        // `j` is at least i + 1, so the loop always advances.
        i = j;
    }
}

// Returns the index of the first control byte, tabs and carriage returns included, or npos.
std::size_t control_byte_at(std::string_view line) {
    // Eight bytes at a time for the usual clean line: a byte below 0x20 or
    // equal to 0x7F sets its word's high bit in one of the two tests (bytes
    // from 0x80 up never do); the position is looked for only then.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t del = w ^ (0x7F * ones);
        // Tab shows the first test: 0x09 - 0x20 wraps to 0xE9, whose high bit is set while that of
        // 0x09 is clear. A 0x7F byte becomes 0 in `del`, and subtracting one sets its high bit. A
        // borrow can mark a neighbouring byte falsely, but it starts only at a real hit, so the
        // word is still rightly singled out.
        if ((((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & highs) break;
    }
    // Finds the exact byte in the word that stopped the loop, or checks the short tail.
    for (; i < n; ++i) {
        if (p[i] < 0x20 || p[i] == 0x7F) return i;
    }
    return std::string_view::npos;
}

}  // namespace veldrian_core::format
