/*
 * Builds refusal values for bad input fields and turns them into text. The named factories go
 * through one helper that sets the field and the kind, then fill in the payload that kind uses.
 * Message building and equality later switch on the same kind, so a new kind needs matching work
 * in the text table, a factory and both switches. Offending input is decoded as UTF-8 and escaped
 * before it enters a message, so a stray control character or broken byte stays visible.
 */
#include "validate/field_error.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace veldrian_core::validate {

namespace {

// Both views point at string literals, so callers may keep them for the life of the program.
struct KindTexts {
    std::string_view kind_text;
    std::string_view reason;
};

// Indexed by the numeric value of FieldErrorKind, so the row order must follow the enumeration.
// The row count is also the upper limit for integer conversion; a kind added without its row would
// be refused there and get the texts of the first row.
constexpr KindTexts kKindTexts[] = {
    {"missing", "missing"},
    {"non_finite", "not finite"},
    {"not_positive", "not positive"},
    {"negative", "negative"},
    {"out_of_range", "out of range"},
    {"float_parse", "invalid float"},
    {"int_parse", "invalid integer"},
    {"invalid_civil_date", "invalid civil date"},
    {"invalid_civil_time", "invalid civil time"},
};

const KindTexts& texts_of(FieldErrorKind kind) {
    auto i = static_cast<std::size_t>(kind);
    // A value outside the enumeration can only come from a bad cast; give it
    // the first entry's texts rather than read past the table.
    return i < std::size(kKindTexts) ? kKindTexts[i] : kKindTexts[0];
}

// Two null pointers compare equal through the first test, and one null differs from every text,
// even an empty one. Both checks must come before strcmp, which may not be given null.
bool same_text(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}

// Shortest decimal that reads back to the same double, never in exponent
// form, no fractional part for whole values (61.0 -> "61").
std::string plain_decimal(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation of a double can be long: the smallest subnormal needs 323 zeros after the
    // point before its digit, and the largest values have 309 integer digits. 400 bytes hold
    // either with a sign, which is why the error code of to_chars is not looked at.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes
// do not form a valid (shortest, non-surrogate) sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
    // The caller guarantees i < s.size(). On a return of 0, cp may hold a partial value and must
    // not be used.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    // Smallest code point that needs this length; anything below it is an overlong form. For
    // example C0 80 decodes to 0, which is under 0x80, so it is rejected.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to len - 1 bytes past i; a sequence cut off by the end
    // of the text counts as invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts with cp = 3, then (3 << 6) | 0x29
        // gives 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Code points shown escaped in a quoted literal: controls, spaces other than
// the ASCII blank (so that a no-break space cannot pass for one), invisible
// format characters, line/paragraph separators, private use and
// non-characters.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xA0 || c == 0xAD || c == 0x1680 || c == 0x180E || c == 0x3000) return false;
    if (c >= 0x2000 && c <= 0x200A) return false;
    if (c >= 0x0600 && c <= 0x0605) return false;
    if (c == 0x061C || c == 0x06DD || c == 0x070F) return false;
    if (c >= 0xFFF9 && c <= 0xFFFB) return false;
    if (c >= 0xE0000 && c <= 0xE007F) return false;
    if (c >= 0x200B && c <= 0x200F) return false;
    if (c >= 0x2028 && c <= 0x202E) return false;
    if (c >= 0x2060 && c <= 0x206F) return false;
    if (c == 0xFEFF) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xF0000) return false;
    // Catches the last two code points of each plane at once: 0x1FFFF & 0xFFFE is 0xFFFE, just as
    // for 0xFFFF.
    if ((c & 0xFFFE) == 0xFFFE) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    return true;
}

// Stores the pointer and not the characters, so the field text must outlive the error. Payload
// members keep their defaults until a factory sets them.
FieldError with_kind(const char* field, FieldErrorKind kind) {
    FieldError e;
    e.field = field;
    e.kind = kind;
    return e;
}

}  // namespace

std::string_view field_error_kind_text(FieldErrorKind kind) { return texts_of(kind).kind_text; }

std::string_view field_error_reason_phrase(FieldErrorKind kind) { return texts_of(kind).reason; }

std::optional<FieldErrorKind> field_error_kind_from_int(std::int64_t value) {
    // The range is tested on the 64-bit value before the cast; narrowing first would let 256 wrap
    // to 0 and pass as Missing.
    if (value < 0 || value >= static_cast<std::int64_t>(std::size(kKindTexts))) return std::nullopt;
    return static_cast<FieldErrorKind>(value);
}

std::string quoted_text(std::string_view text) {
    std::string out;
    // A lower bound, the text plus two quotes; escapes make the result grow beyond it.
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            // Not UTF-8: show the raw byte rather than lose it.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            // Steps a single byte, so decoding resumes at the next one and a valid character after
            // a broken byte is still shown as itself.
            ++i;
            continue;
        }
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\x00"; break;
            default:
                if (printable(cp)) {
                    out.append(text.substr(i, len));
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

FieldError FieldError::missing(const char* field) { return with_kind(field, FieldErrorKind::Missing); }

FieldError FieldError::non_finite(const char* field) {
    return with_kind(field, FieldErrorKind::NonFinite);
}

FieldError FieldError::not_positive(const char* field) {
    return with_kind(field, FieldErrorKind::NotPositive);
}

FieldError FieldError::negative(const char* field) { return with_kind(field, FieldErrorKind::Negative); }

// The bounds are kept as given, with no check of their order. They count in equality but do not
// appear in the message.
FieldError FieldError::out_of_range(const char* field, double min, double max, bool upper_inclusive) {
    FieldError e = with_kind(field, FieldErrorKind::OutOfRange);
    e.min = min;
    e.max = max;
    e.upper_inclusive = upper_inclusive;
    return e;
}

FieldError FieldError::float_parse(const char* field, std::string_view value) {
    FieldError e = with_kind(field, FieldErrorKind::FloatParse);
    // Copies the characters, so the error stays valid after the caller's input buffer is gone.
    e.value.assign(value);
    return e;
}

FieldError FieldError::int_parse(const char* field, std::string_view value) {
    FieldError e = with_kind(field, FieldErrorKind::IntParse);
    e.value.assign(value);
    return e;
}

FieldError FieldError::invalid_civil_date(const char* field, std::int64_t year, std::int64_t month, std::int64_t day) {
    FieldError e = with_kind(field, FieldErrorKind::InvalidCivilDate);
    e.year = year;
    e.month = month;
    e.day = day;
    return e;
}

FieldError FieldError::invalid_civil_time(const char* field, std::int64_t hour, std::int64_t minute, double second) {
    FieldError e = with_kind(field, FieldErrorKind::InvalidCivilTime);
    e.hour = hour;
    e.minute = minute;
    e.second = second;
    return e;
}

std::string FieldError::message() const {
    std::string_view f = field_name();
    switch (kind) {
        case FieldErrorKind::Missing: return fmt::format("{} is missing", f);
        case FieldErrorKind::NonFinite: return fmt::format("{} is not a finite number", f);
        case FieldErrorKind::NotPositive: return fmt::format("{} must be positive", f);
        case FieldErrorKind::Negative: return fmt::format("{} must be non-negative", f);
        case FieldErrorKind::OutOfRange: return fmt::format("{} is out of range", f);
        case FieldErrorKind::FloatParse: return fmt::format("{} is not a valid float: {}", f, quoted_text(value));
        case FieldErrorKind::IntParse: return fmt::format("{} is not a valid integer: {}", f, quoted_text(value));
        case FieldErrorKind::InvalidCivilDate:
            return fmt::format("{} is not a valid civil date: {:04}-{:02}-{:02}", f, year, month, day);
        case FieldErrorKind::InvalidCivilTime:
            // Hour and minute are padded to two digits but the second is not: 12, 3 and 61.5 give
            // 12:03:61.5.
            return fmt::format("{} is not a valid civil time: {:02}:{:02}:{}", f, hour, minute, plain_decimal(second));
    }
    // Reached just for a kind outside the enumeration, and in line with texts_of, which also falls
    // back to Missing.
    return fmt::format("{} is missing", f);
}

bool operator==(const FieldError& a, const FieldError& b) {
    // Equal kinds are established first, so switching on a.kind alone picks the right payload for
    // both sides.
    if (a.kind != b.kind || !same_text(a.field, b.field)) return false;
    switch (a.kind) {
        case FieldErrorKind::Missing:
        case FieldErrorKind::NonFinite:
        case FieldErrorKind::NotPositive:
        case FieldErrorKind::Negative: return true;
        case FieldErrorKind::OutOfRange:
            return a.min == b.min && a.max == b.max && a.upper_inclusive == b.upper_inclusive;
        case FieldErrorKind::FloatParse:
        case FieldErrorKind::IntParse: return a.value == b.value;
        case FieldErrorKind::InvalidCivilDate: return a.year == b.year && a.month == b.month && a.day == b.day;
        case FieldErrorKind::InvalidCivilTime:
            return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
    }
    return false;
}

std::string ArithmeticError::message() const {
    // A null context is replaced by an empty view, because building a string_view from a null
    // pointer is undefined.
    return fmt::format("{} integer arithmetic overflow", context ? std::string_view(context) : std::string_view());
}

bool operator==(const ArithmeticError& a, const ArithmeticError& b) { return same_text(a.context, b.context); }

}  // namespace veldrian_core::validate
