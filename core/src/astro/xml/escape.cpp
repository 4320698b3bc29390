#include "astro/xml/escape.hpp"

#include <cstdint>
#include <cstring>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::xml {

namespace {

std::string replace_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from) {
            out.append(to);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool legal_ascii(std::uint8_t b) { return b < 0x80 && (b >= 0x20 || b == 0x9 || b == 0xA || b == 0xD); }

}  // namespace

bool is_xml_1_0_char(char32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string escape(std::string_view text) {
    // The ampersand goes first so the references added later are left alone.
    std::string out = replace_all(text, '&', "&amp;");
    out = replace_all(out, '<', "&lt;");
    out = replace_all(out, '>', "&gt;");
    out = replace_all(out, '"', "&quot;");
    out = replace_all(out, '\'', "&apos;");
    out = replace_all(out, '\r', "&#xD;");
    return out;
}

void append_escaped(std::string& out, std::string_view text) {
    // No reference written here holds a character a later pass of `escape`
    // replaces, so one pass over the text gives the same result.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference;
        switch (text[i]) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '"': reference = "&quot;"; break;
            case '\'': reference = "&apos;"; break;
            case '\r': reference = "&#xD;"; break;
            default: continue;
        }
        out.append(text.substr(run, i - run));
        out.append(reference);
        run = i + 1;
    }
    out.append(text.substr(run));
}

std::optional<char32_t> first_illegal_xml_1_0_char(std::string_view text) {
    const auto found = find_illegal_xml_1_0_char(text);
    if (!found) return std::nullopt;
    return found->character;
}

std::optional<IllegalXmlChar> find_illegal_xml_1_0_char(std::string_view text) {
    // Printable ASCII, the whole of nearly every field, needs no decoding.
    std::size_t i = 0;
    while (i < text.size() && static_cast<std::uint8_t>(text[i]) - 0x20u < 0x60u) ++i;
    if (i == text.size()) return std::nullopt;
    // A document of hundreds of megabytes takes a second to scan.
    constexpr std::size_t kBytesPerPoll = std::size_t{1} << 20;
    std::size_t next_poll = i;
    while (i < text.size()) {
        if (i >= next_poll) {
            interrupt::poll();
            next_poll = i + kBytesPerPoll;
        }
        // The ASCII characters XML allows (printable ones and the three line
        // and tab controls) stand for themselves: only the rest is decoded.
        // Eight bytes at a time while none is a control or above 0x7F.
        const std::size_t stop = text.size() < next_poll ? text.size() : next_poll;
        while (i < stop) {
            if (stop - i >= 8) {
                std::uint64_t w = 0;
                std::memcpy(&w, text.data() + i, sizeof w);
                if ((((w - 0x2020202020202020ull) | w) & 0x8080808080808080ull) == 0) {
                    i += 8;
                    continue;
                }
            }
            if (!legal_ascii(static_cast<std::uint8_t>(text[i]))) break;
            ++i;
        }
        if (i >= stop) continue;
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b0 < 0x80) {
            length = 1;
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            length = 2;
            c = b0 & 0x1F;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3;
            c = b0 & 0x0F;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4;
            c = b0 & 0x07;
            minimum = 0x10000;
        } else {
            return IllegalXmlChar{char32_t{0xDC80} + b0, i};
        }
        if (i + length > text.size()) return IllegalXmlChar{char32_t{0xDC80} + b0, i};
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return IllegalXmlChar{char32_t{0xDC80} + b0, i};
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are not
        // characters either.
        if (c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return IllegalXmlChar{char32_t{0xDC80} + b0, i};
        }
        if (!is_xml_1_0_char(c)) return IllegalXmlChar{c, i};
        i += length;
    }
    return std::nullopt;
}

}  // namespace veldrian_core::astro::xml
