/*
 * Turns numeric text into doubles, integers and split seconds, and holds the finiteness, range and
 * ordering checks that go with them. Floating-point text passes through two steps: classify
 * settles the grammar and notes sign and magnitude, then parse_number lets std::from_chars do the
 * rounding and uses those notes to tell overflow from underflow. strict_f64 trims first and
 * refuses words and overflow, while decimal_token takes the text as it stands and answers NaN or
 * infinity. representable_in_fixed_field sends its own output back through the same two steps.
 * Integer text goes through parse_integer, which decimal_second_to_subseconds shares for its whole
 * part.
 */
#include "validate/numbers.hpp"
#include "validate/decimal_token.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace veldrian_core::validate {

namespace {

// Length of the UTF-8 white-space character starting at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // The cast matters where char is signed: a lead byte such as 0xC2 would otherwise be negative
    // and pass the ASCII test below.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
    // Every non-ASCII White_Space character is two or three bytes long.
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
        auto b1 = static_cast<unsigned char>(s[i + 1]);
        if ((b1 & 0xC0) != 0x80) return 0;
        char32_t cp = (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
        // The lower bound refuses overlong forms. C2 A0 decodes to (2 << 6) | 0x20 = 0xA0 and
        // gives 2, while C0 A0 decodes to 0x20 and gives 0 although a space is white space.
        return cp >= 0x80 && is_unicode_white_space(cp) ? 2 : 0;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        auto b1 = static_cast<unsigned char>(s[i + 1]);
        auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        // Same rule for three bytes: E3 80 80 decodes to 0x3000 and gives 3, but E0 82 A0 is an
        // overlong 0xA0 and gives 0.
        return cp >= 0x800 && is_unicode_white_space(cp) ? 3 : 0;
    }
    // Reached by stray continuation bytes, four-byte leads and sequences cut off by the end of the
    // text, which therefore count as ordinary content.
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds just the first argument, so the word must be passed in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view word) {
    if (a.size() != word.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != word[i]) return false;
    }
    return true;
}

enum class Grammar { Number, Word, Invalid };

// The shape of a decimal number after the sign: where the digits and the
// exponent stand, so that an out-of-range parse can be told apart as
// overflow or underflow.
struct NumberShape {
    // Starts as Invalid so that each early return in classify is a refusal without saying so.
    Grammar grammar = Grammar::Invalid;
    bool negative = false;
    std::size_t body = 0;  // index after the sign
    // Decimal order of magnitude of the leading non-zero digit, or nothing
    // when every digit is zero.
    bool all_zero = true;
    std::int64_t order = 0;
};

// Scans left to right once and accepts the text when the scan ends exactly at its end. Neither
// blanks nor a D exponent are in this grammar; strict_f64 removes both beforehand.
NumberShape classify(std::string_view s) {
    NumberShape shape;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        shape.negative = s[i] == '-';
        ++i;
    }
    shape.body = i;
    std::string_view rest = s.substr(i);
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") ||
        equals_ignoring_case(rest, "nan")) {
        shape.grammar = Grammar::Word;
        return shape;
    }
    std::size_t digits = 0;
    std::int64_t int_digits = 0;
    // Counts integer and fraction digits in one sequence with the point left out; -1 means that no
    // non-zero digit has been seen.
    std::int64_t first_nonzero = -1;  // index among all mantissa digits
    std::int64_t index = 0;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0' && first_nonzero < 0) first_nonzero = index;
        ++i, ++digits, ++int_digits, ++index;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (s[i] != '0' && first_nonzero < 0) first_nonzero = index;
            ++i, ++digits, ++index;
        }
    }
    // Digits are needed on at least one side of the point: "5." and ".5" pass, while ".", "+" and
    // empty text stay Invalid.
    if (digits == 0) return shape;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            // Saturate: beyond this any value over- or underflows anyway.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i, ++exp_digits;
        }
        // An exponent mark without digits, as in "1e" or "1e+", is refused instead of being read
        // as 1.
        if (exp_digits == 0) return shape;
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return shape;
    shape.grammar = Grammar::Number;
    if (first_nonzero >= 0) {
        shape.all_zero = false;
        // "123.4" has 3 integer digits and its first non-zero digit at index 0, giving 3 - 0 - 1 =
        // 2. "0.0012" has 1 and index 3, giving 1 - 3 - 1 = -3, the power in 1.2e-3.
        shape.order = int_digits - first_nonzero - 1 + exponent;
    }
    return shape;
}

// Parses text already known to be in the number grammar. The standard
// parser refuses a leading '+', so the body after the sign is handed over
// with the minus sign put back when there was one.
std::expected<double, bool> parse_number(std::string_view s, const NumberShape& shape) {
    // In the result's error, false means the value overflowed and true means from_chars did not
    // take the whole text. Both callers branch on this.
    std::string_view body = s.substr(shape.body);
    // Declared outside the if because body is made to point into it and from_chars reads it
    // afterwards.
    std::string buffer;
    if (shape.negative) {
        buffer.reserve(body.size() + 1);
        buffer.push_back('-');
        buffer.append(body);
        body = buffer;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // The sign of the order is enough here: an out-of-range double lies either far above 1 or
        // far below it. "1e400" has order 400 and overflows; "1e-400" has order -400 and falls
        // through to a signed zero.
        if (!shape.all_zero && shape.order >= 0) {
            return std::unexpected(false);  // overflow: not finite
        }
        // Underflow: the correctly rounded result is a zero.
        return shape.negative ? -0.0 : 0.0;
    }
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::unexpected(true);
    return value;
}

// The strict integer grammar without trimming: optional sign, digits only.
template <class T>
bool parse_integer(std::string_view s, T& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // An unsigned type refuses the minus sign itself, so "-0" fails as well.
    if (negative && !std::is_signed_v<T>) return false;
    if (i == s.size()) return false;
    using U = std::make_unsigned_t<T>;
    // Largest magnitude allowed for this sign.
    const U limit = negative ? static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + 1U)
                             : static_cast<U>(std::numeric_limits<T>::max());
    // For int8_t the limit is 127 without a minus sign and 128 with one, which is what lets "-128"
    // through.
    U magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
        U d = static_cast<U>(s[i] - '0');
        // Tests magnitude * 10 + d <= limit without computing it, since that could wrap. For
        // int8_t "128" the last step has magnitude 12 and d 8: (127 - 8) / 10 = 11, so it is
        // refused. For "-128" it is (128 - 8) / 10 = 12 and passes.
        if (magnitude > static_cast<U>((limit - d) / 10U)) return false;
        magnitude = static_cast<U>(magnitude * 10U + d);
    }
    // The magnitude may be one more than T's maximum, so it cannot be converted to T first and
    // negated there. The output is written on success alone.
    if (negative) {
        // Two's complement negation of the magnitude, in the unsigned type.
        out = static_cast<T>(static_cast<U>(U(0) - magnitude));
    } else {
        out = static_cast<T>(magnitude);
    }
    return true;
}

}  // namespace

// Zero-width characters such as U+200B and the byte order mark U+FEFF are not in the set, so
// trimming leaves them in place.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // ASCII white space goes byte by byte first (an ASCII byte is always a
    // whole character, never part of another); only a non-ASCII byte left at
    // either end needs the walk over whole characters.
    std::size_t first = 0;
    std::size_t last = text.size();
    auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (first < last && ascii_space(text[first])) ++first;
    while (last > first && ascii_space(text[last - 1])) --last;
    text = text.substr(first, last - first);
    // Multi-byte white space begins and ends with bytes of 0x80 or above, so ASCII at both ends
    // means nothing is left to trim.
    if (text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 &&
                         static_cast<unsigned char>(text.back()) < 0x80)) {
        return text;
    }
    std::size_t begin = 0;
    // ASCII spaces are tested again here because they may stand behind a wider one. For C2 A0 20
    // 35 20 E3 80 80 this loop stops at begin = 3, the walk below sets end = 4, and the result is
    // "5".
    while (begin < text.size()) {
        std::size_t n = white_space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    // Walk forward to find where the last non-white-space character ends, so
    // that multi-byte characters are judged whole.
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < text.size()) {
        std::size_t n = white_space_at(text, i);
        // Content advances by a single byte. That is enough, because the continuation bytes that
        // follow also give 0 and cannot start a white-space match. Text made of white space alone
        // keeps end equal to begin and yields an empty view.
        if (n == 0) {
            ++i;
            end = i;
        } else {
            i += n;
        }
    }
    return text.substr(begin, end - begin);
}

std::optional<double> decimal_token(std::string_view text) {
    const NumberShape shape = classify(text);
    if (shape.grammar == Grammar::Invalid) return std::nullopt;
    if (shape.grammar == Grammar::Word) {
        // The Word grammar guarantees a letter at shape.body, and its first letter separates nan
        // from the two infinity spellings.
        const double magnitude = lower(text[shape.body]) == 'n' ? std::numeric_limits<double>::quiet_NaN()
                                                               : std::numeric_limits<double>::infinity();
        return shape.negative ? -magnitude : magnitude;
    }
    auto value = parse_number(text, shape);
    if (value) return *value;
    // A true error is a refusal; a false one is overflow, which becomes an infinity of the text's
    // sign below.
    if (value.error()) return std::nullopt;
    return shape.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

std::expected<double, FieldError> strict_f64(std::string_view text, const char* field) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(FieldError::missing(field));
    // The exponent letters are rewritten in a copy, so the errors below still quote the caller's
    // own spelling. "1.5D3" is parsed as "1.5e3". None of inf, infinity and nan contains a d, so
    // the words are unaffected.
    std::string copy(trimmed);
    for (char& c : copy) {
        if (c == 'D' || c == 'd') c = 'e';
    }
    NumberShape shape = classify(copy);
    if (shape.grammar == Grammar::Word) return std::unexpected(FieldError::non_finite(field));
    if (shape.grammar == Grammar::Invalid) return std::unexpected(FieldError::float_parse(field, trimmed));
    auto value = parse_number(copy, shape);
    if (!value) {
        if (value.error()) return std::unexpected(FieldError::float_parse(field, trimmed));
        return std::unexpected(FieldError::non_finite(field));
    }
    if (!std::isfinite(*value)) return std::unexpected(FieldError::non_finite(field));
    return *value;
}

template <class T>
std::expected<T, FieldError> strict_int(std::string_view text, const char* field) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(FieldError::missing(field));
    T value{};
    if (!parse_integer<T>(trimmed, value)) return std::unexpected(FieldError::int_parse(field, trimmed));
    return value;
}

// The template body is visible in this translation unit alone, so these instantiations are what
// other units link against. A further integer type needs a line here and a matching extern line in
// the header.
template std::expected<std::int8_t, FieldError> strict_int<std::int8_t>(std::string_view, const char*);
template std::expected<std::uint8_t, FieldError> strict_int<std::uint8_t>(std::string_view, const char*);
template std::expected<std::int16_t, FieldError> strict_int<std::int16_t>(std::string_view, const char*);
template std::expected<std::uint16_t, FieldError> strict_int<std::uint16_t>(std::string_view, const char*);
template std::expected<std::int32_t, FieldError> strict_int<std::int32_t>(std::string_view, const char*);
template std::expected<std::uint32_t, FieldError> strict_int<std::uint32_t>(std::string_view, const char*);
template std::expected<std::int64_t, FieldError> strict_int<std::int64_t>(std::string_view, const char*);
template std::expected<std::uint64_t, FieldError> strict_int<std::uint64_t>(std::string_view, const char*);

std::expected<std::array<double, 3>, FieldError> finite_vec3(const std::array<double, 3>& v, const char* field) {
    for (double x : v) {
        if (!std::isfinite(x)) return std::unexpected(FieldError::non_finite(field));
    }
    return v;
}

bool overflowed(double derived, std::initializer_list<double> operands) noexcept {
    if (std::isfinite(derived)) return false;
    // With no operands given the loop is empty, and a non-finite derived value counts as overflow
    // by itself.
    for (double x : operands) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

bool overflowed(std::span<const double> derived) noexcept {
    for (double x : derived) {
        if (!std::isfinite(x)) return true;
    }
    return false;
}

std::expected<double, FieldError> clamp_magnitude(double value, double limit) {
    // NaN must be caught first, since NaN < 0.0 is false and would let it pass the sign check. The
    // comparisons further down are likewise false for a NaN value, which is how it comes back
    // unchanged.
    if (std::isnan(limit)) return std::unexpected(FieldError::non_finite("limit"));
    if (limit < 0.0) return std::unexpected(FieldError::negative("limit"));
    if (value < -limit) return -limit;
    if (value > limit) return limit;
    return value;
}

bool representable_in_fixed_field(bool enforce_width, unsigned width, unsigned decimals, double value) {
    if (!std::isfinite(value)) return true;
    // A double's exact decimal expansion never has more than 1074 fractional
    // digits; further decimals are zeros that change neither the value read
    // back nor anything but the length, which is counted instead of written.
    constexpr unsigned kExactDecimals = 1074;
    const unsigned written = decimals < kExactDecimals ? decimals : kExactDecimals;
    // The largest double has 309 integer digits; with a sign and a point that is 311, so 330
    // leaves room to spare before the decimals.
    std::string text(std::size_t{330} + written, '\0');
    auto r = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                           static_cast<int>(written));
    if (r.ec != std::errc()) return false;
    text.resize(static_cast<std::size_t>(r.ptr - text.data()));
    // Adds back the zeros that were not written: with 1100 decimals, 1074 are written and 26 are
    // counted.
    const std::uint64_t length = text.size() + (decimals - written);
    if (enforce_width && length > width) return false;
    NumberShape shape = classify(text);
    if (shape.grammar != Grammar::Number) return false;
    auto back = parse_number(text, shape);
    // 0.125 with two decimals reads back as a different number and fails; with three it is
    // "0.125", which passes if the width allows 5 bytes.
    return back && *back == value;
}

std::expected<DecimalSeconds, FieldError> decimal_second_to_subseconds(std::string_view text, unsigned digits) {
    // The upper bound keeps the count, at most 10^38 after rounding, below the __int128 maximum of
    // about 1.7 * 10^38.
    if (digits < 1 || digits > 38) return std::unexpected(FieldError::out_of_range("digits", 1.0, 38.0, true));
    auto refuse = [&] { return std::unexpected(FieldError::float_parse("civil datetime", text)); };
    std::size_t point = text.find('.');
    std::string_view whole_text = text.substr(0, point);
    // A digit is required on both sides of a point, so ".5" and "5." are refused, unlike in
    // classify.
    if (whole_text.empty()) return refuse();
    std::int64_t whole = 0;
    if (!parse_integer<std::int64_t>(whole_text, whole)) return refuse();
    if (point == std::string_view::npos) return DecimalSeconds{whole, 0};
    std::string_view fraction = text.substr(point + 1);
    if (fraction.empty()) return refuse();
    for (char c : fraction) {
        if (!is_digit(c)) return refuse();
    }
    __int128 count = 0;
    for (unsigned k = 0; k < digits; ++k) {
        // Missing digits count as zeros: "1.5" with digits = 3 goes 5, 50, 500.
        count = count * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
    }
    // Just the first dropped digit decides. "59.9999995" with digits = 6 gives 999999 + 1 =
    // 1000000 beside a whole part of 59.
    if (fraction.size() > digits && fraction[digits] >= '5') count += 1;
    // An integer zero cannot hold the minus sign, so the count carries it: "-0.25" with digits = 2
    // gives 0 and -25. A zero count becomes -1 to keep the sign visible. "-1.25" gives -1 and +25.
    if (text.front() == '-' && whole == 0) count = -(count > 1 ? count : __int128{1});
    return DecimalSeconds{whole, count};
}

std::expected<void, FieldError> StrictlyIncreasing::push(double value) {
    if (!std::isfinite(value)) return std::unexpected(FieldError::non_finite(field_));
    // The separate flag is needed because 0.0, the initial previous_, is itself a legal value.
    // Equal neighbours are refused, and a refused value leaves previous_ as it was.
    if (have_previous_ && previous_ >= value) {
        return std::unexpected(FieldError::out_of_range(field_, previous_, value, false));
    }
    previous_ = value;
    have_previous_ = true;
    return {};
}

// An empty or single-element span passes, provided the single value is finite.
std::expected<void, FieldError> require_strictly_increasing(std::span<const double> values, const char* field) {
    StrictlyIncreasing walk(field);
    for (double v : values) {
        if (auto r = walk.push(v); !r) return r;
    }
    return {};
}

}  // namespace veldrian_core::validate
