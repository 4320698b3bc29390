/*
 * Text helpers for reading RINEX observation files: trimming and splitting, strict number tokens
 * whose failures become parse errors quoting the line, and the repair of header lines. A header
 * line goes through header_line_as_read, which blanks what is not printable ASCII, moves a
 * misplaced label to its column, and goes back to the raw bytes where free text may need them. The
 * two blanking functions differ in what they preserve: one keeps byte positions, the other counts
 * a column per character.
 */
#include "rinex_obs/fields.hpp"

#include <array>
#include <cmath>
#include <string>

#include "error/text_forms.hpp"
#include "format/tokens.hpp"
#include "format/utf8.hpp"
#include "rinex_common/free_text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_obs {

namespace {

// The size must match the entries. With too few, the array would end in empty labels, and
// normalize_header_line would find such a label at the end of any line.
constexpr std::array<std::string_view, 25> kKnownLabels = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT",           "APPROX POSITION XYZ",
    "ANTENNA: DELTA H/E/N", "SYS / # / OBS TYPES", "# / TYPES OF OBSERV", "SYS / SCALE FACTOR",
    "SYS / PHASE SHIFT",    "TIME OF FIRST OBS",   "TIME OF LAST OBS",  "INTERVAL",
    "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS", "SIGNAL STRENGTH UNIT", "LEAP SECONDS",
    "# OF SATELLITES",      "PRN / # OF OBS",      "MARKER NAME",       "MARKER NUMBER",
    "MARKER TYPE",          "OBSERVER / AGENCY",   "REC # / TYPE / VERS", "ANT # / TYPE",
    "END OF HEADER",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Encoded length of the UTF-8 character starting with byte b (1 for a byte
// that cannot start one, so every byte is accounted for once).
std::size_t utf8_length(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string_view trim(std::string_view text) {
    // The common case is plain ASCII; the validator's trim handles the rest.
    std::size_t b = 0, e = text.size();
    while (b < e && is_ascii_space(text[b])) ++b;
    while (e > b && is_ascii_space(text[e - 1])) --e;
    text = text.substr(b, e - b);
    if (text.empty()) return text;
    // With ASCII at both ends nothing is left to trim; only a non-ASCII byte there could belong to
    // wider white space.
    if (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80) {
        return text;
    }
    return validate::trim_white_space(text);
}

bool is_ascii(std::string_view text) { return format::all_ascii(text); }

// Replaces the contents of out, so one vector can serve many lines. The tokens are views, so the
// text must outlive them.
void split_tokens(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    if (is_ascii(text)) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_ascii_space(text[i])) ++i;
            std::size_t start = i;
            while (i < text.size() && !is_ascii_space(text[i])) ++i;
            if (i > start) out.push_back(text.substr(start, i - start));
        }
        return;
    }
    format::tokens::Tokenizer tokens(text);
    while (auto t = tokens.next_str()) out.push_back(*t);
}

std::string quoted(std::string_view text) { return error::debug_str(text); }
std::string num(double value) { return error::display_f64(value); }

Error field_error(const validate::FieldError& e, std::string_view line) {
    return Error::parse("RINEX OBS invalid " + std::string(e.field_name()) + ": " + e.message() + " in " +
                        quoted(line));
}

// Width and decimals are spelled as a Fortran format: 14 and 4 give "F14.4".
Error fixed_field_error(std::string_view field, double value, unsigned width, unsigned decimals,
                        std::string_view line) {
    return Error::parse("RINEX OBS invalid " + std::string(field) + ": " + num(value) +
                        " is not representable in its F" + std::to_string(width) + "." +
                        std::to_string(decimals) + " field in " + quoted(line));
}

namespace {
template <class T>
std::expected<T, Error> strict_int_token(std::string_view token, const char* field, std::string_view line) {
    auto r = validate::strict_int<T>(token, field);
    if (!r) return std::unexpected(field_error(r.error(), line));
    return *r;
}
}  // namespace

// Reads the number only; whether such an epoch flag exists is not checked here.
std::expected<std::uint8_t, Error> strict_flag_token(std::string_view token, std::string_view line) {
    return strict_int_token<std::uint8_t>(token, "epoch.flag", line);
}
std::expected<std::size_t, Error> strict_size_token(std::string_view token, const char* field, std::string_view line) {
    auto r = strict_int_token<std::uint64_t>(token, field, line);
    if (!r) return std::unexpected(r.error());
    return static_cast<std::size_t>(*r);
}
std::expected<std::int32_t, Error> strict_i32_token(std::string_view token, const char* field, std::string_view line) {
    return strict_int_token<std::int32_t>(token, field, line);
}
std::expected<std::uint32_t, Error> strict_u32_token(std::string_view token, const char* field, std::string_view line) {
    return strict_int_token<std::uint32_t>(token, field, line);
}
std::expected<std::int64_t, Error> strict_i64_token(std::string_view token, const char* field, std::string_view line) {
    return strict_int_token<std::int64_t>(token, field, line);
}
std::expected<double, Error> strict_f64_token(std::string_view token, const char* field, std::string_view line) {
    auto r = validate::strict_f64(token, field);
    if (!r) return std::unexpected(field_error(r.error(), line));
    return *r;
}

// Hands the value back unrounded or fails, so a number that would not survive its fixed field is
// never silently altered.
std::expected<double, Error> exact_in_field(unsigned width, unsigned decimals, std::string_view field,
                                            std::string_view line, double value) {
    if (validate::representable_in_fixed_field(true, width, decimals, value)) return value;
    return std::unexpected(fixed_field_error(field, value, width, decimals, line));
}

// Keeps the byte length: a two-byte character becomes two blanks, so a label starting at byte 60
// is still found there. Tabs and other control bytes become blanks too.
std::string printable_ascii_header_columns(std::string_view line) {
    bool clean = true;
    for (char c : line) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) {
            clean = false;
            break;
        }
    }
    if (clean) return std::string(line);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        auto b = static_cast<unsigned char>(line[i]);
        if (b >= 0x20 && b <= 0x7E) {
            out.push_back(line[i]);
            ++i;
            continue;
        }
        // The first byte announces a length, but only continuation bytes that really follow are
        // taken. A three-byte start followed by one continuation byte and a letter gives two
        // blanks, and the letter is kept.
        std::size_t n = utf8_length(b);
        // A truncated or malformed sequence counts only the bytes it has.
        std::size_t k = 1;
        while (k < n && i + k < line.size() && (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80) ++k;
        out.append(k, ' ');
        i += k;
    }
    return out;
}

// Prefers the ASCII form. The raw bytes are used only if the line differs from that form, has no
// control byte and holds free text, so that names with accents survive while numeric records stay
// plain.
std::string header_line_as_read(std::string_view raw) {
    std::string line = normalize_header_line(printable_ascii_header_columns(raw));
    if (line.size() == raw.size() && std::string_view(line) == raw) return line;
    if (format::control_byte_at(raw) != std::string_view::npos) return line;
    if (rinex_common::header_free_text(line, 0).empty()) return line;
    return normalize_header_line(std::string(raw));
}

// A line whose label is already recognized, or that ends in no known label, comes back unchanged.
// Otherwise the content is padded to 60 columns and the label put behind it: "    30.000 INTERVAL"
// gets its label at column 60, counted from 0.
std::string normalize_header_line(std::string line) {
    const std::string_view label = header_label(line);
    for (auto known : kKnownLabels) {
        if (label == known) return line;
    }
    for (auto known : kKnownLabels) {
        const std::size_t at = line.rfind(known);
        if (at == std::string::npos) continue;
        // Only blanks may follow, so a label's words in the middle of other text do not count as
        // the label.
        if (!is_blank(std::string_view(line).substr(at + known.size()))) continue;
        std::string_view content = std::string_view(line).substr(0, at);
        while (!content.empty() && is_ascii_space(content.back())) content.remove_suffix(1);
        // When the label stood too far right, content past column 60 is dropped so that the label
        // can start there.
        if (content.size() > 60) content = content.substr(0, 60);
        std::string out(content);
        out.resize(60, ' ');
        out.append(known);
        return out;
    }
    return line;
}

// Here columns count characters, not bytes: a two-byte letter followed by "1" gives a blank and
// "1". The result can be shorter than the text, so its positions do not map back to the original
// bytes.
std::string ascii_fixed_columns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(text[i]);
        } else if ((b & 0xC0) != 0x80) {
            // One blank per character: continuation bytes add nothing.
            out.push_back(' ');
        }
    }
    return out;
}

}  // namespace veldrian_core::rinex_obs
