/*
 * Reads a two-line element set into numeric fields and checksum warnings, and builds and words the
 * errors of that reading. parse_with_policy drives it: ASCII check, line trimming, fixed-column
 * check and catalog number first, then the value columns. Those go through the fast lanes as one
 * group, and if a single column is declined, the full readers take all of them in column order.
 * Checksums come last, and only the strict policy turns a wrong or non-digit checksum into an
 * error. Columns are numbered from 1 throughout, while string indexes start at 0.
 */
#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "astro/tle/tle.hpp"
#include "astro/tle/text.hpp"
#include "error/text_forms.hpp"
#include "format/utf8.hpp"
#include "validate/field_error.hpp"
#include "validate/short_decimal.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veldrian_core::astro::tle {

namespace {

using detail::is_digit;
using detail::trim;
using detail::trim_end;

TleError invalid_float(std::string_view text) {
    return TleError::parse("invalid float " + error::debug_str(text));
}

TleError invalid_integer(std::string_view text) {
    return TleError::parse("invalid integer " + error::debug_str(text));
}

// Letter values of the Alpha-5 leading character: A = 10 ... Z = 33 with I
// and O skipped; 0 for anything else.
std::uint32_t alpha5_value(char c) {
    if (c < 'A' || c > 'Z' || c == 'I' || c == 'O') return 0;
    std::uint32_t v = 10 + static_cast<std::uint32_t>(c - 'A');
    if (c > 'I') --v;
    if (c > 'O') --v;
    return v;
}

// The fast lane of the column readers below. Each takes only the plain
// forms element sets nearly always hold, where the digits and the power of
// ten are exact doubles so one division gives the correctly rounded value
// the full readers give; anything else answers none and goes to them.
constexpr double kTlePow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// [blanks][+|-][digits].digits[blanks], at most 15 digits.
std::optional<double> plain_column_float(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && *p == ' ') ++p;
    while (end != p && end[-1] == ' ') --end;
    // A blank column is declined here, not read as zero, so that the full reader produces the
    // error for it.
    if (p == end) return std::nullopt;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    while (p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++digits;
        ++p;
    }
    if (p == end || *p != '.') return std::nullopt;
    ++p;
    int decimals = 0;
    while (p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++decimals;
        ++p;
    }
    // The digit count is checked only after the loops. A longer run may wrap the unsigned
    // mantissa, which is well defined, and the result is then thrown away. The check also keeps
    // decimals within the table of powers, whose last index is 15.
    if (p != end || decimals == 0 || digits + decimals > 15) return std::nullopt;
    // "-.00002182" has mantissa 2182 and 8 decimals, giving -(2182 / 10^8). Up to 15 digits stay
    // below 2^53, so both operands are exact and the division rounds once.
    const double v = static_cast<double>(mantissa) / kTlePow10[decimals];
    return negative ? -v : v;
}

// Exactly `text.size()` digits or blanks read as digits after an implied
// "0." (the eccentricity column, the assumed-decimal mantissa).
std::optional<double> plain_implied_fraction(std::string_view text, bool blanks_as_zero) {
    // At most 14 digits keeps the mantissa exact and the index into the powers in range. Empty
    // text passes and yields 0.0, so a caller that must refuse an empty column has to test for it.
    if (text.size() > 14) return std::nullopt;
    std::uint64_t mantissa = 0;
    for (const char c : text) {
        if (is_digit(c)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        else if (c == ' ' && blanks_as_zero) mantissa *= 10;
        else return std::nullopt;
    }
    // "0006703" gives 6703 / 10^7 = 0.0006703. A tolerated blank counts as a zero digit in its
    // place, so "67 3" reads as 0.6703.
    return static_cast<double>(mantissa) / kTlePow10[text.size()];
}

// Sign column, five mantissa digits, then a signed (or blank-signed)
// exponent digit: the layout every assumed-decimal field is written in.
std::optional<double> plain_assumed_decimal(std::string_view text, const AssumedDecimalSpec& spec) {
    if (text.size() != 8) return std::nullopt;
    const char s = text[0];
    if (s != ' ' && s != '+' && s != '-') return std::nullopt;
    const auto m = plain_implied_fraction(text.substr(1, 5), spec.blanks_tolerated);
    if (!m) return std::nullopt;
    const char es = text[6];
    const char ed = text[7];
    // A blank exponent sign counts as plus, but a blank exponent digit is declined even where
    // blanks are tolerated; the full decoder fills that one in.
    if (!is_digit(ed) || (es != '-' && es != '+' && es != ' ')) return std::nullopt;
    const int e = es == '-' ? -(ed - '0') : (ed - '0');
    const double sign = s == '-' ? -1.0 : 1.0;
    // " 28098-4" gives 0.28098 times 10^-4. The expression has the same order of operations as the
    // one in decode_assumed_decimal_text, so both paths round alike; change them together.
    return (sign * *m) * detail::power_of_ten(e);
}

// Column float: the fast lane, else the full reader.
std::expected<double, TleError> column_float(std::string_view text) {
    if (const auto quick = plain_column_float(text)) return *quick;
    return parse_float(text);
}

// An optional integer column: blank gives none.
std::expected<std::optional<std::int32_t>, TleError> optional_int(std::string_view text) {
    // Nine digits reach at most 999999999, which fits 32 bits, so this loop needs no overflow
    // check. Longer, signed or blank-padded text goes on to parse_int, which checks the range.
    if (!text.empty() && text.size() <= 9) {
        std::int32_t v = 0;
        bool plain = true;
        for (const char c : text) {
            if (!is_digit(c)) {
                plain = false;
                break;
            }
            v = v * 10 + (c - '0');
        }
        if (plain) return std::optional<std::int32_t>{v};
    }
    const std::string_view t = trim(text);
    if (t.empty()) return std::optional<std::int32_t>{};
    auto v = parse_int(t);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int32_t>{*v};
}

}  // namespace

std::string_view checksum_warning_kind_label(ChecksumWarningKind kind) {
    switch (kind) {
        case ChecksumWarningKind::Mismatch: return "mismatch";
        case ChecksumWarningKind::NotDigit: return "not_digit";
        case ChecksumWarningKind::Missing: return "missing";
    }
    return "missing";
}

// Only the member that belongs to the kind is compared, so leftovers in the others do not matter.
// Labels are compared as text because equal literals may have different addresses.
bool operator==(const ChecksumWarning& a, const ChecksumWarning& b) {
    if (a.kind != b.kind || a.computed != b.computed || std::string_view(a.line_label) != b.line_label) return false;
    switch (a.kind) {
        case ChecksumWarningKind::Mismatch: return a.expected == b.expected;
        case ChecksumWarningKind::NotDigit: return a.found == b.found;
        case ChecksumWarningKind::Missing: return true;
    }
    return true;
}

// Sums the first 68 columns modulo 10 and leaves out column 69, which holds the stated digit. A
// shorter line is summed as far as it goes. Letters, blanks, points and plus signs add nothing, so
// "1 2-A" sums to 1 + 2 + 1 = 4.
std::uint8_t checksum_digit(std::string_view line) {
    // What each character adds: its value for a digit, 1 for a minus sign.
    static constexpr auto kWeight = [] {
        std::array<std::uint8_t, 256> w{};
        for (int c = '0'; c <= '9'; ++c) w[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
        w['-'] = 1;
        return w;
    }();
    const std::string_view counted = line.substr(0, 68);
    unsigned sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen columns at a time: a digit adds its value, a minus sign one.
    const __m128i zero16 = _mm_set1_epi8('0');
    const __m128i nine16 = _mm_set1_epi8(9);
    const __m128i minus16 = _mm_set1_epi8('-');
    const __m128i one16 = _mm_set1_epi8(1);
    __m128i total = _mm_setzero_si128();
    for (; i + 16 <= counted.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counted.data() + i));
        const __m128i value = _mm_sub_epi8(v, zero16);
        // SSE2 has no unsigned byte comparison, so a byte is a digit when min(value, 9) leaves it
        // unchanged. Characters below '0' wrap to large values in the subtraction: '-' becomes 253
        // and fails the test, as it should.
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(value, nine16), value);
        const __m128i weight = _mm_or_si128(_mm_and_si128(value, is_digit),
                                            _mm_and_si128(_mm_cmpeq_epi8(v, minus16), one16));
        // The sum of absolute differences against zero adds eight bytes into each 64-bit half.
        // Accumulating there instead of per byte means the total cannot overflow a byte.
        total = _mm_add_epi64(total, _mm_sad_epu8(weight, _mm_setzero_si128()));
    }
    // Word 4 is the low end of the upper half. At most four blocks are summed, so a half holds no
    // more than 4 * 8 * 9 = 288 and 16 bits are enough.
    sum = static_cast<unsigned>(_mm_cvtsi128_si32(total)) + static_cast<unsigned>(_mm_extract_epi16(total, 4));
#endif
    // Takes the columns left after the blocks, four of them for a full line, or every column when
    // SSE2 is not available. The cast to unsigned char keeps bytes above 127 from becoming
    // negative indexes.
    for (; i < counted.size(); ++i) sum += kWeight[static_cast<unsigned char>(counted[i])];
    return static_cast<std::uint8_t>(sum % 10);
}

std::optional<ChecksumWarning> checksum_warning(const char* line_label, std::string_view line) {
    ChecksumWarning w;
    w.line_label = line_label;
    w.computed = checksum_digit(line);
    // The computed digit is already set, so a warning of this kind carries it too.
    if (line.size() < 69) {
        w.kind = ChecksumWarningKind::Missing;
        return w;
    }
    const char c = line[68];
    if (is_digit(c)) {
        if (static_cast<std::uint8_t>(c - '0') == w.computed) return std::nullopt;
        w.kind = ChecksumWarningKind::Mismatch;
        // Here expected is the digit the line states, not the one the sum calls for, which is in
        // computed. The strict policy passes it on as the stated digit.
        w.expected = static_cast<std::uint8_t>(c - '0');
        return w;
    }
    w.kind = ChecksumWarningKind::NotDigit;
    w.found = c;
    return w;
}

std::vector<ChecksumWarning> checksum_warnings(std::string_view line1, std::string_view line2) {
    std::vector<ChecksumWarning> out;
    if (auto w = checksum_warning("line 1", line1)) out.push_back(*w);
    if (auto w = checksum_warning("line 2", line2)) out.push_back(*w);
    return out;
}

// Drops whatever follows column 69. The end is trimmed first, so a line whose checksum column is
// blank with nothing after it becomes shorter than 69 and is later reported as missing, not as a
// non-digit.
std::string_view clean_line(std::string_view line) {
    line = trim_end(line);
    return line.size() >= 70 ? line.substr(0, 69) : line;
}

std::expected<void, TleError> validate_line(std::string_view line, char digit, std::size_t length,
                                            std::initializer_list<std::pair<std::size_t, char>> fixed) {
    // The length is a minimum, not an exact size. The separate test against 2 protects the two
    // index reads if a caller asks for a smaller minimum.
    if (line.size() < length || line.size() < 2 || line[0] != digit || line[1] != ' ') {
        return std::unexpected(TleError::format());
    }
    for (const auto& [column, c] : fixed) {
        if (column == 0 || column > line.size() || line[column - 1] != c) return std::unexpected(TleError::format());
    }
    return {};
}

std::string_view slice_inclusive(std::string_view line, std::size_t first, std::size_t last) {
    // A range that starts past the end gives an empty view and one that only ends past it is cut
    // short. Columns 65 to 68 of a 64-column line are therefore empty, which the integer readers
    // take as no value.
    if (first == 0 || first > line.size() || last < first) return {};
    return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

std::expected<std::int32_t, TleError> parse_int(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::unexpected(invalid_integer(text));
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::unexpected(invalid_integer(text));
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit value far from overflow however long the text
        // is. The bound is one above the largest positive result so that -2147483648 can be read;
        // the test after negation refuses the positive 2147483648.
        if (value > 2147483648LL) return std::unexpected(invalid_integer(text));
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::unexpected(invalid_integer(text));
    return static_cast<std::int32_t>(value);
}

std::expected<double, TleError> parse_float_raw(std::string_view text) {
    // One pass finds the first point and refuses characters no decimal
    // number holds.
    std::size_t point = std::string_view::npos;
    // from_chars also accepts words such as "inf" and "nan", so letters other than the exponent
    // mark must be refused before it is reached.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point == std::string_view::npos) point = i;
        } else if (!is_digit(c) && c != '-' && c != '+' && c != 'e' && c != 'E') {
            return std::unexpected(invalid_float(text));
        }
    }
    const std::size_t body = (!text.empty() && text[0] == '-') ? 1 : 0;
    // A point is required, with something on both sides of it: "5", "5." and "-.5" are all
    // refused, which is why parse_float inserts a zero first. Empty text is refused here as well,
    // and the index read below relies on that.
    if (point == std::string_view::npos || point == body || point + 1 == text.size()) {
        return std::unexpected(invalid_float(text));
    }
    // One sign is part of the number syntax; the reader below takes only a
    // minus sign, so a plus sign is stepped over.
    std::string_view number = text;
    if (number[0] == '+') number.remove_prefix(1);
    if (number.empty() || number[0] == '+') return std::unexpected(invalid_float(text));
    if (auto quick = validate::short_decimal(number)) return *quick;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    // from_chars stops at the first character it cannot use and still reports success. Without
    // this test "1.5-3" would read as 1.5.
    if (end != number.data() + number.size()) return std::unexpected(invalid_float(text));
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity and underflow as zero (or the
        // nearest subnormal), as the decimal value rounds.
        const std::string copy(number);
        // On a range error from_chars leaves value untouched, so returning it would turn an
        // overflow into zero. strtod needs a terminated string, hence the copy.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::unexpected(invalid_float(text));
    return value;
}

// Brings the short forms into the shape parse_float_raw accepts: "+.5" becomes "0.5" and "-.5"
// becomes "-0.5". An error quotes this adjusted text, so ".x5" is reported as "0.x5".
std::expected<double, TleError> parse_float(std::string_view text) {
    std::string t(trim(text));
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.size() >= 2 && t[0] == '-' && t[1] == '.') t.insert(1, "0");
    else if (!t.empty() && t[0] == '.') t.insert(0, "0");
    return parse_float_raw(t);
}

std::expected<double, TleError> parse_eccentricity(std::string_view text) {
    // Empty text must not take the fast lane, which would give 0.0. On the long path it becomes
    // "0." and is refused for having nothing after the point.
    if (const auto quick = plain_implied_fraction(text, true); quick && !text.empty()) return *quick;
    std::string t = "0.";
    for (const char c : text) t.push_back(c == ' ' ? '0' : c);
    return parse_float_raw(t);
}

std::expected<double, TleError> decode_assumed_decimal_text(std::string_view text, const AssumedDecimalSpec& spec) {
    if (const auto quick = plain_assumed_decimal(text, spec)) return *quick;
    const std::size_t n = text.size();
    double sign = 1.0;
    if (n > 0) {
        if (text[0] == '-') sign = -1.0;
        else if (text[0] != ' ' && text[0] != '+') {
            return std::unexpected(TleError::invalid_field(spec.field, "sign column must be blank, '+' or '-'"));
        }
    }
    // Mantissa columns 2 to 6 and exponent columns 7 and 8 are cut to what the text holds, so
    // short input yields empty parts instead of an out-of-range substr.
    std::string mantissa(n >= 2 ? text.substr(1, std::min<std::size_t>(n, 6) - 1) : std::string_view());
    std::string exponent(n >= 7 ? text.substr(6, std::min<std::size_t>(n, 8) - 6) : std::string_view());
    if (spec.blanks_tolerated) {
        for (char& c : mantissa) {
            if (c == ' ') c = '0';
        }
        // An exponent without its digit gets a zero: "- " becomes "-0". With the mantissa blanks
        // turned to zeros as well, an eight-column field of blanks decodes to 0.
        if (exponent.empty() || exponent.back() == ' ' || n == 7) {
            exponent = std::string(trim_end(exponent)) + "0";
        }
    }
    const std::string mantissa_text = "0." + mantissa;
    // When blanks are not tolerated they are still in the mantissa at this point. Trailing ones
    // are trimmed, so "123  " gives 0.123, while an inner blank is refused and an all-blank
    // mantissa leaves only "0.", also refused.
    auto m = parse_float_raw(trim(mantissa_text));
    if (!m) return std::unexpected(m.error());
    auto e = parse_int(trim(exponent));
    if (!e) return std::unexpected(e.error());
    return (sign * *m) * detail::power_of_ten(*e);
}

std::expected<std::uint32_t, TleError> decode_catalog_number(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::unexpected(TleError::invalid_catalog_number(std::string(t), "empty field"));
    bool all_digits = true;
    for (const char c : t) all_digits = all_digits && is_digit(c);
    if (all_digits) {
        // Tested before the digits are accumulated, so the value is at most 99999 and cannot
        // overflow.
        if (t.size() > 5) {
            return std::unexpected(
                TleError::invalid_catalog_number(std::string(t), "numeric TLE field is wider than five digits"));
        }
        std::uint32_t v = 0;
        for (const char c : t) v = v * 10 + static_cast<std::uint32_t>(c - '0');
        return v;
    }
    if (t.size() != 5) {
        return std::unexpected(
            TleError::invalid_catalog_number(std::string(t), "Alpha-5 field must be one letter followed by four digits"));
    }
    const std::uint32_t letter = alpha5_value(t[0]);
    if (letter == 0) {
        return std::unexpected(TleError::invalid_catalog_number(std::string(t), "invalid Alpha-5 leading letter"));
    }
    std::uint32_t suffix = 0;
    for (const char c : t.substr(1)) {
        if (!is_digit(c)) {
            return std::unexpected(TleError::invalid_catalog_number(std::string(t), "Alpha-5 suffix must be four digits"));
        }
        suffix = suffix * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // "A0001" gives 10 * 10000 + 1 = 100001, and the largest result is 339999 for "Z9999". Letter
    // values start at 10, so these numbers never collide with the all-digit ones.
    return letter * 10000 + suffix;
}

namespace {

// Columns first..last of a line checked to reach `last`.
constexpr std::string_view held(std::string_view line, std::size_t first, std::size_t last) {
    return std::string_view(line.data() + (first - 1), last - first + 1);
}

// An optional integer column of digits after blanks (or blanks alone)
// into `out`; false for any other text.
bool plain_optional_int(std::string_view text, std::optional<std::int32_t>& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Unlike optional_int, blanks are stripped before the size test, so " 292" stays on the fast
    // path. The limit of nine digits again rules out overflow of the 32-bit sum.
    if (text.size() > 9) return false;
    std::int32_t v = 0;
    for (const char c : text) {
        if (!is_digit(c)) return false;
        v = v * 10 + (c - '0');
    }
    out = text.empty() ? std::nullopt : std::optional<std::int32_t>(v);
    return true;
}

// Every value column of two validated lines through the fast lanes, which
// give what the full readers give; false (fields partly written) as soon as
// one column needs a full reader, which then reads them all again in order
// so that the first fault is the one reported.
bool read_plain_fields(std::string_view l1, std::string_view l2, TleElements& e) {
    const auto epoch_day = plain_column_float(held(l1, 21, 32));
    const auto ndot = plain_column_float(held(l1, 34, 43));
    const auto nddot = plain_assumed_decimal(held(l1, 45, 52), kMeanMotionDoubleDotSpec);
    const auto bstar = plain_assumed_decimal(held(l1, 54, 61), kBstarSpec);
    if (!epoch_day || !ndot || !nddot || !bstar) return false;
    std::optional<std::int32_t> ephemeris_type;
    std::optional<std::int32_t> elset_number;
    if (!plain_optional_int(held(l1, 63, 63), ephemeris_type) ||
        !plain_optional_int(slice_inclusive(l1, 65, 68), elset_number)) {
        return false;
    }
    const auto inclination = plain_column_float(held(l2, 9, 16));
    const auto raan = plain_column_float(held(l2, 18, 25));
    const auto eccentricity = plain_implied_fraction(held(l2, 27, 33), true);
    const auto arg_perigee = plain_column_float(held(l2, 35, 42));
    const auto mean_anomaly = plain_column_float(held(l2, 44, 51));
    const auto mean_motion = plain_column_float(held(l2, 53, 63));
    std::optional<std::int32_t> rev_number;
    if (!inclination || !raan || !eccentricity || !arg_perigee || !mean_anomaly || !mean_motion ||
        !plain_optional_int(held(l2, 64, 68), rev_number)) {
        return false;
    }
    // The assignments start only after the last column has passed, so a refusal above leaves the
    // elements as they were.
    e.epoch_day_of_year = *epoch_day;
    e.mean_motion_dot = *ndot;
    e.mean_motion_double_dot = *nddot;
    e.bstar = *bstar;
    e.ephemeris_type = ephemeris_type;
    e.elset_number = elset_number;
    e.inclination_deg = *inclination;
    e.raan_deg = *raan;
    e.eccentricity = *eccentricity;
    e.arg_perigee_deg = *arg_perigee;
    e.mean_anomaly_deg = *mean_anomaly;
    e.mean_motion = *mean_motion;
    e.rev_number = rev_number;
    return true;
}

}  // namespace

std::expected<ParsedTle, TleError> parse_with_policy(std::string_view raw1, std::string_view raw2, TlePolicy policy) {
    // Comes first because everything after it treats one byte as one column.
    if (!format::all_ascii(raw1) || !format::all_ascii(raw2)) return std::unexpected(TleError::non_ascii());
    const std::string_view l1 = clean_line(raw1);
    const std::string_view l2 = clean_line(raw2);
    // The pairs are the blank separators and the decimal points at fixed places. The slices taken
    // later with held depend on the minimum lengths given here, so lowering one would let them
    // read past the end.
    if (auto ok = validate_line(l1, '1', 64,
                                {{9, ' '}, {33, ' '}, {44, ' '}, {53, ' '}, {62, ' '}, {64, ' '}, {24, '.'}, {35, '.'}});
        !ok) {
        return std::unexpected(ok.error());
    }
    // The point of the mean motion is not among the fixed columns. A value without one passes this
    // check and is refused later by the number reader.
    if (auto ok = validate_line(l2, '2', 68,
                                {{8, ' '}, {17, ' '}, {26, ' '}, {34, ' '}, {43, ' '}, {52, ' '},
                                 {12, '.'}, {21, '.'}, {38, '.'}, {47, '.'}});
        !ok) {
        return std::unexpected(ok.error());
    }
    // Validated, line 1 reaches column 64 and line 2 column 68.
    if (held(l1, 3, 7) != held(l2, 3, 7)) {
        // The raw columns are compared, not the decoded numbers, so " 5544" on one line and
        // "05544" on the other count as a mismatch.
        return std::unexpected(TleError::satellite_number_mismatch());
    }

    ParsedTle out;
    TleElements& e = out.elements;
    e.catalog_number = std::string(trim(held(l1, 3, 7)));
    // Decoding serves only as a check here. The number is dropped and the elements keep the
    // trimmed text, with its letter or leading zeros.
    if (auto n = decode_catalog_number(e.catalog_number); !n) return std::unexpected(n.error());

    const std::string_view year = held(l1, 19, 20);
    if (year.size() != 2 || !is_digit(year[0]) || !is_digit(year[1])) {
        return std::unexpected(TleError::invalid_field("epoch_year", "must be two digits"));
    }
    const int yy = (year[0] - '0') * 10 + (year[1] - '0');
    // Two-digit years split at 57: 56 becomes 2056 and 57 becomes 1957.
    e.epoch_year = yy < 57 ? 2000 + yy : 1900 + yy;
    e.classification = std::string(held(l1, 8, 8));
    e.international_designator = std::string(trim_end(held(l1, 10, 17)));

    const std::string_view nddot = held(l1, 45, 52);
    const std::string_view bstar = held(l1, 54, 61);
    if (!read_plain_fields(l1, l2, e)) {
        // Each reading either fills its field or ends the read with its error.
        auto take = [](auto result, auto& field) -> std::optional<TleError> {
            if (!result) return result.error();
            field = *result;
            return std::nullopt;
        };
        // Each step returns at once on failure, so moving a line changes which fault is reported
        // when several columns are bad.
        if (auto err = take(column_float(held(l1, 21, 32)), e.epoch_day_of_year)) return std::unexpected(*err);
        if (auto err = take(column_float(held(l1, 34, 43)), e.mean_motion_dot)) return std::unexpected(*err);
        if (auto err = take(decode_assumed_decimal_text(nddot, kMeanMotionDoubleDotSpec), e.mean_motion_double_dot)) {
            return std::unexpected(*err);
        }
        if (auto err = take(decode_assumed_decimal_text(bstar, kBstarSpec), e.bstar)) return std::unexpected(*err);
        if (auto err = take(optional_int(held(l1, 63, 63)), e.ephemeris_type)) return std::unexpected(*err);
        if (auto err = take(optional_int(slice_inclusive(l1, 65, 68)), e.elset_number)) return std::unexpected(*err);

        if (auto err = take(column_float(held(l2, 9, 16)), e.inclination_deg)) return std::unexpected(*err);
        if (auto err = take(column_float(held(l2, 18, 25)), e.raan_deg)) return std::unexpected(*err);
        if (auto err = take(parse_eccentricity(held(l2, 27, 33)), e.eccentricity)) return std::unexpected(*err);
        if (auto err = take(column_float(held(l2, 35, 42)), e.arg_perigee_deg)) return std::unexpected(*err);
        if (auto err = take(column_float(held(l2, 44, 51)), e.mean_anomaly_deg)) return std::unexpected(*err);
        if (auto err = take(column_float(held(l2, 53, 63)), e.mean_motion)) return std::unexpected(*err);
        if (auto err = take(optional_int(held(l2, 64, 68)), e.rev_number)) return std::unexpected(*err);
    }
    // Both texts keep all eight columns, blanks included. They are copied because the views point
    // into the caller's lines.
    e.mean_motion_double_dot_text = std::string(nddot);
    e.bstar_text = std::string(bstar);

    out.checksum_warnings = checksum_warnings(l1, l2);
    // A missing checksum is no error even under the strict policy and stays in the warnings. Under
    // another policy the warnings are the only trace of a wrong digit.
    if (policy == TlePolicy::Strict) {
        for (const ChecksumWarning& w : out.checksum_warnings) {
            if (w.kind == ChecksumWarningKind::Mismatch) {
                return std::unexpected(TleError::checksum_mismatch(w.line_label, w.expected, w.computed));
            }
            if (w.kind == ChecksumWarningKind::NotDigit) {
                return std::unexpected(TleError::checksum_not_digit(w.line_label, w.found, w.computed));
            }
        }
    }
    return out;
}

// ---- errors

TleError TleError::non_ascii() { return TleError{Kind::NonAscii}; }
TleError TleError::format() { return TleError{Kind::Format}; }
TleError TleError::satellite_number_mismatch() { return TleError{Kind::SatelliteNumberMismatch}; }
TleError TleError::invalid_catalog_number(std::string text, const char* reason) {
    TleError e{Kind::InvalidCatalogNumber};
    e.text = std::move(text);
    e.reason = reason;
    return e;
}
TleError TleError::catalog_number_unencodable(std::uint32_t number) {
    TleError e{Kind::CatalogNumberUnencodable};
    e.number = number;
    return e;
}
TleError TleError::invalid_field(const char* field, const char* reason) {
    TleError e{Kind::InvalidField};
    e.field = field;
    e.reason = reason;
    return e;
}
// The text member holds the whole message for this kind but the refused column text for an invalid
// catalog number; display treats the two differently.
TleError TleError::parse(std::string message) {
    TleError e{Kind::Parse};
    e.text = std::move(message);
    return e;
}
TleError TleError::checksum_mismatch(const char* line_label, std::uint8_t stated, std::uint8_t computed) {
    TleError e{Kind::ChecksumMismatch};
    e.line_label = line_label;
    e.stated = stated;
    e.computed = computed;
    return e;
}
TleError TleError::checksum_not_digit(const char* line_label, char found, std::uint8_t computed) {
    TleError e{Kind::ChecksumNotDigit};
    e.line_label = line_label;
    e.computed = computed;
    e.found = found;
    return e;
}

// Each branch uses only the members its own kind sets. The empty result after the switch is for a
// value outside the enumeration.
std::string TleError::display() const {
    switch (kind) {
        case Kind::NonAscii: return "TLE lines contain non-ASCII characters";
        case Kind::Format: return "TLE format error: line does not match the Two-Line Element fixed-width format";
        case Kind::SatelliteNumberMismatch: return "Satellite numbers in lines 1 and 2 do not match";
        case Kind::InvalidCatalogNumber:
            return fmt::format("TLE invalid catalog number {}: {}", error::debug_str(text), reason);
        case Kind::CatalogNumberUnencodable:
            return fmt::format("TLE catalog number {} cannot be encoded in a five-character field", number);
        case Kind::InvalidField: return fmt::format("TLE invalid field {}: {}", field, reason);
        case Kind::Parse: return "TLE parse error: " + text;
        case Kind::ChecksumMismatch:
            return fmt::format("TLE {} checksum digit {} does not match the computed checksum {}", line_label, stated,
                               computed);
        case Kind::ChecksumNotDigit:
            return fmt::format("TLE {} column 69 holds {}, not the checksum digit {}", line_label,
                               error::debug_char(static_cast<unsigned char>(found)), computed);
    }
    return {};
}

// Comparing the displayed text covers just the members that matter for the kind. A member that
// display leaves out would therefore not take part in equality.
bool operator==(const TleError& a, const TleError& b) { return a.kind == b.kind && a.display() == b.display(); }

TleError map_tle_field(const validate::FieldError& error) {
    return TleError::invalid_field(error.field, error.reason_phrase().data());
}

}  // namespace veldrian_core::astro::tle
