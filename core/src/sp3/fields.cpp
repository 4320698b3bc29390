#include "sp3/fields.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "astro/time/civil.hpp"
#include "format/columns.hpp"
#include "sp3/text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::sp3 {

namespace {

namespace fc = format::columns;
using astro::time::TimeModelError;
using astro::time::model::JulianDateSplit;

// Shortest text that reads back to the same double, without an exponent.
std::string shortest_plain(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::to_string(value);
    return std::string(buf, r.ptr);
}

// The fixed-field test on a stack buffer: written with `decimals` decimals
// (correctly rounded, ties to even), within `width` when asked, reading back
// to the same double.
bool fits_fixed(bool has_width, unsigned width, unsigned decimals, double value) {
    if (!std::isfinite(value)) return true;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, static_cast<int>(decimals));
    if (r.ec != std::errc()) return validate::representable_in_fixed_field(has_width, width, decimals, value);
    const auto length = static_cast<unsigned>(r.ptr - buf);
    if (has_width && length > width) return false;
    double back = 0.0;
    auto b = std::from_chars(buf, r.ptr, back);
    return b.ec == std::errc() && b.ptr == r.ptr && back == value;
}

// A fixed-column number in the common plain form: an optional sign, at most
// nine integer digits and at most `decimals` decimals. Such a decimal is the
// correctly rounded double's fixed-notation text padded with zeros (the
// double lies within 6e-8 of it), so it restates exactly and its written
// width is known from the text alone. Returns none for any other form; the
// caller then takes the general path.
struct FastFixed {
    double value = 0.0;
    unsigned written_width = 0;
};

// Powers of ten that doubles hold exactly, and the most digits whose integer
// stays below 2^53.
constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr std::size_t kMaxExactDigits = 15;

// Columns [start, end) of the line as fc::raw_field cuts them, without the
// call when neither cut lands on a byte that could continue a character.
std::string_view cut(std::string_view line, std::size_t start, std::size_t end) {
    const std::size_t n = line.size();
    const std::size_t s = start < n ? start : n;
    const std::size_t e = end < n ? end : n;
    if ((s < n && static_cast<unsigned char>(line[s]) >= 0x80) ||
        (e < n && static_cast<unsigned char>(line[e]) >= 0x80)) {
        return fc::raw_field(line, start, end);
    }
    if (s >= e) return {};
    return line.substr(s, e - s);
}

std::optional<FastFixed> fast_fixed(std::string_view t, unsigned decimals) {
    if (t.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    const std::size_t int_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::size_t int_end = i;
    if (int_end == int_start) return std::nullopt;
    std::size_t frac_digits = 0;
    if (i < t.size()) {
        if (t[i] != '.') return std::nullopt;
        ++i;
        const std::size_t frac_start = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i != t.size()) return std::nullopt;
        frac_digits = i - frac_start;
        if (frac_digits == 0) return std::nullopt;
    }
    if (frac_digits > decimals) return std::nullopt;
    std::size_t lead = int_start;
    while (lead + 1 < int_end && t[lead] == '0') ++lead;
    const std::size_t int_digits = int_end - lead;
    if (int_digits > 9) return std::nullopt;
    double value = 0.0;
    if (int_digits + frac_digits <= kMaxExactDigits) {
        // The digits as one integer below 2^53 and a power of ten that is
        // itself a double: their quotient is correctly rounded, the same
        // double the general decimal reader gives.
        std::uint64_t mantissa = 0;
        for (std::size_t k = lead; k < int_end; ++k) mantissa = mantissa * 10 + static_cast<unsigned>(t[k] - '0');
        for (std::size_t k = int_end + 1; k < t.size(); ++k) {
            mantissa = mantissa * 10 + static_cast<unsigned>(t[k] - '0');
        }
        value = static_cast<double>(mantissa) / kPowersOfTen[frac_digits];
    } else {
        auto r = std::from_chars(t.data() + int_start, t.data() + t.size(), value);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    }
    if (negative) value = -value;
    FastFixed out;
    out.value = value;
    out.written_width = static_cast<unsigned>((std::signbit(value) ? 1 : 0) + int_digits + 1 + decimals);
    return out;
}

// Eight bytes from p, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;

// A high bit in each byte of an ASCII word that is not a digit.
[[gnu::always_inline]] inline std::uint64_t non_digit_bytes(std::uint64_t w) {
    const std::uint64_t t = w ^ (0x30 * kEachByte);
    return ((t + 0x76 * kEachByte) | t) & (0x80 * kEachByte);
}

// The value of the eight ASCII digits held in w, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint64_t w) {
    w -= 0x30 * kEachByte;
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return w;
}

// The usual text of a 14-column record field with six decimals: blanks, an
// optional sign, one to seven digits, the point in the eighth place and six
// decimals (`f` points at the field's first byte, all 14 present). Such a
// text is one fast_fixed accepts; the value is the same correctly rounded
// quotient, and its written width never exceeds 14, so it restates exactly.
// False for any other text, which then takes the full path.
[[gnu::always_inline]] inline bool usual_f14_6(const char* f, double& out) {
    const std::uint64_t head = load8(f);      // places 1-8: the integer part and the point
    const std::uint64_t tail = load8(f + 6);  // places 7-14: the point and the decimals
    if (((head | tail) & (0x80 * kEachByte)) != 0) return false;
    if ((head >> 56) != '.') return false;
    // The decimals, read as eight digits behind two zeros.
    const std::uint64_t decimals = (tail & ~0xFFFFull) | 0x3030ull;
    if (non_digit_bytes(decimals) != 0) return false;
    // The digits that end at the seventh place, at least one.
    const std::uint64_t stops = non_digit_bytes(head) & 0x0080808080808080ull;
    if ((stops >> 48) != 0) return false;
    int first = 0;  // the first digit's place
    if (stops != 0) first = (63 - std::countl_zero(stops)) / 8 + 1;
    // Before them: blanks, then at most one sign next to the digits.
    bool negative = false;
    int blanks = first;
    if (first > 0) {
        const char sign = f[first - 1];
        if (sign == '-' || sign == '+') {
            negative = sign == '-';
            --blanks;
        }
    }
    if (blanks > 0) {
        const std::uint64_t mask = (1ull << (8 * blanks)) - 1;  // blanks <= 6
        if (((head ^ (0x20 * kEachByte)) & mask) != 0) return false;
    }
    // The integer digits moved to the top of a word filled with zeros below.
    const std::uint64_t low = (1ull << (8 * (first + 1))) - 1;
    const std::uint64_t whole = ((head << 8) & ~low) | ((0x30 * kEachByte) & low);
    const std::uint64_t mantissa = eight_digits(whole) * 1000000 + eight_digits(decimals);
    const double value = static_cast<double>(mantissa) / kPowersOfTen[6];
    out = negative ? -value : value;
    return true;
}

// A strict number that must restate exactly in an Fw.d field.
std::expected<double, error::Error> fixed_number(std::string_view line, std::string_view trimmed, const char* name,
                                                 unsigned width, unsigned decimals) {
    if (auto fast = fast_fixed(trimmed, decimals)) {
        if (fast->written_width <= width) return fast->value;
        return exact_in_field(true, width, decimals, name, line, fast->value);
    }
    auto value = validate::strict_f64(trimmed, name);
    if (!value) return std::unexpected(map_field_error(value.error(), line));
    return exact_in_field(true, width, decimals, name, line, *value);
}

// Binary exponentiation with the base's successive squares, lowest bit first.
double power(double base, std::uint32_t n) {
    double result = 1.0;
    while (n != 0) {
        if (n & 1u) result *= base;
        n >>= 1;
        if (n != 0) base *= base;
    }
    return result;
}

// m in [1, 2) and e with x = m * 2^e, for a positive finite x.
void normalise(double x, double& m, std::int64_t& e) {
    int k = 0;
    const double f = std::frexp(x, &k);  // [0.5, 1)
    m = f * 2.0;
    e = static_cast<std::int64_t>(k) - 1;
}

void renormalise(double& m, std::int64_t& e) {
    int k = 0;
    const double f = std::frexp(m, &k);
    m = f * 2.0;
    e += static_cast<std::int64_t>(k) - 1;
}

// base^n * scale with the binary exponents carried apart, for when the plain
// power overflowed or underflowed but the scaled value may still fit.
double carried_power(double base, std::int32_t exponent, double scale) {
    double bm = 1.0;
    std::int64_t be = 0;
    normalise(base, bm, be);
    if (exponent < 0) {
        // 1 / (bm 2^be) = (1/bm) 2^-be with 1/bm in (0.5, 1].
        double r = 1.0 / bm;
        std::int64_t re = -be;
        renormalise(r, re);
        bm = r;
        be = re;
    }
    std::uint32_t n = static_cast<std::uint32_t>(exponent < 0 ? -static_cast<std::int64_t>(exponent) : exponent);
    double rm = 1.0;
    std::int64_t re = 0;
    while (n != 0) {
        if (n & 1u) {
            rm *= bm;
            re += be;
            renormalise(rm, re);
        }
        n >>= 1;
        if (n != 0) {
            bm *= bm;
            be *= 2;
            renormalise(bm, be);
        }
    }
    double sm = 1.0;
    std::int64_t se = 0;
    normalise(scale, sm, se);
    rm *= sm;
    re += se;
    renormalise(rm, re);
    if (re > 4096) return std::numeric_limits<double>::infinity();
    if (re < -4096) return 0.0;
    // ldexp rounds once, to nearest even, when the result is subnormal.
    return std::ldexp(rm, static_cast<int>(re));
}

}  // namespace

std::string quote_line(std::string_view line) { return validate::quoted_text(line); }

std::string off_columns_refusal(std::string_view holds, std::string_view their, std::string_view read_as,
                                std::string_view line, std::size_t gap) {
    std::string out(holds);
    out += ' ';
    out += quote_line(line.substr(gap, 1));
    out += " in column " + std::to_string(gap + 1) + ", which stands between ";
    out += their;
    out += " fields: a value off its columns, read as ";
    out += read_as;
    out += ", in " + quote_line(line);
    return out;
}

error::Error map_field_error(const validate::FieldError& field_error, std::string_view line) {
    return error::Error::parse("SP3 " + field_error.message() + " in " + quote_line(line));
}

std::expected<double, error::Error> exact_in_field(bool has_width, unsigned width, unsigned decimals,
                                                   const char* name, std::string_view line, double value) {
    if (fits_fixed(has_width, width, decimals, value)) return value;
    std::string form = has_width ? "F" + std::to_string(width) + "." + std::to_string(decimals)
                                 : "F." + std::to_string(decimals);
    return std::unexpected(error::Error::parse("SP3 " + std::string(name) + " " + shortest_plain(value) +
                                               " is not representable in its " + form + " field in " +
                                               quote_line(line)));
}

std::expected<double, error::Error> parse_coord(std::string_view line, std::size_t start, std::size_t end) {
    double value = 0.0;
    if (end - start == 14 && end <= line.size() && usual_f14_6(line.data() + start, value)) return value;
    return fixed_number(line, trim_ascii(cut(line, start, end)), "coordinate", 14, 6);
}

std::expected<std::optional<double>, error::Error> parse_clock_us(std::string_view line) {
    if (line.size() < 47) return std::optional<double>();
    if (double usual = 0.0; line.size() >= 60 && usual_f14_6(line.data() + 46, usual)) {
        if (std::fabs(usual) >= kBadClockMagnitude) return std::optional<double>();
        return std::optional<double>(usual);
    }
    std::string_view t = trim_ascii(cut(line, 46, 60));
    if (t.empty()) return std::optional<double>();
    double value = 0.0;
    if (auto fast = fast_fixed(t, 6)) {
        value = fast->value;
        if (std::fabs(value) >= kBadClockMagnitude) return std::optional<double>();
        if (fast->written_width <= 14) return std::optional<double>(value);
    } else {
        auto parsed = validate::strict_f64(t, "clock");
        if (!parsed) return std::unexpected(map_field_error(parsed.error(), line));
        value = *parsed;
        if (std::fabs(value) >= kBadClockMagnitude) return std::optional<double>();
    }
    auto exact = exact_in_field(true, 14, 6, "clock", line, value);
    if (!exact) return std::unexpected(exact.error());
    return std::optional<double>(*exact);
}

bool read_usual_record_numbers(std::string_view line, std::array<double, 4>& out) {
    if (line.size() < 60) return false;
    const char* f = line.data();
    return usual_f14_6(f + 4, out[0]) && usual_f14_6(f + 18, out[1]) && usual_f14_6(f + 32, out[2]) &&
           usual_f14_6(f + 46, out[3]);
}

namespace {

// Where the point stands in a 14-column field whose text has the shape an
// F14.6 writer gives it: blanks, an optional sign, digits, the point and one
// to six decimals, with at most seven places before the point (a usual
// value moved one column to either side keeps that shape). None for any
// other text, which is left to the strict reader's own rules.
std::optional<std::size_t> plain_point(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    const std::size_t first = i;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < field.size() && is_digit(field[i])) ++i;
    if (i == digits || i == field.size() || field[i] != '.' || i - first > 7) return std::nullopt;
    const std::size_t point = i++;
    while (i < field.size() && is_digit(field[i])) ++i;
    const std::size_t decimals = i - point - 1;
    if (decimals == 0 || decimals > 6) return std::nullopt;
    while (i < field.size() && field[i] == ' ') ++i;
    if (i != field.size()) return std::nullopt;
    return point;
}

}  // namespace

std::expected<void, error::Error> check_record_columns(std::string_view line, bool clock_present, char record) {
    if (line.size() < 46) return {};
    static constexpr std::size_t kStart[4] = {4, 18, 32, 46};
    static constexpr const char* kPosition[4] = {"x", "y", "z", "clock"};
    static constexpr const char* kVelocity[4] = {"x velocity", "y velocity", "z velocity", "clock rate"};
    const std::size_t fields = line.size() >= 60 && clock_present ? 4 : 3;
    std::array<bool, 4> usual{};
    for (std::size_t k = 0; k < 4; ++k) {
        double value = 0.0;
        usual[k] = kStart[k] + 14 <= line.size() && usual_f14_6(line.data() + kStart[k], value);
    }
    for (std::size_t k = 0; k < fields; ++k) {
        if (usual[k]) continue;
        const std::string_view field = line.substr(kStart[k], 14);
        const auto point = plain_point(field);
        // A writer may leave off trailing decimals, keeping the point in the
        // field's eighth place or the number right-aligned; one that writes
        // the usual form in the line's other fields shows that a short value
        // right-aligned among them was moved.
        if (!point || *point == 7) continue;
        bool others_usual = false;
        for (std::size_t j = 0; j < 4; ++j) others_usual = others_usual || (j != k && usual[j]);
        if (*point > 7 && field[13] != ' ' && !others_usual) continue;
        return std::unexpected(error::Error::parse(
            std::string("SP3 ") + (record == 'P' ? "position" : "velocity") + " record " +
            (record == 'P' ? kPosition[k] : kVelocity[k]) + " field, columns " + std::to_string(kStart[k] + 1) +
            "-" + std::to_string(kStart[k] + 14) + ", holds " + quote_line(trim_ascii(field)) +
            " with its point in column " + std::to_string(*point + 1) +
            " of its F14.6 field, not 8: a value off its columns, read as another number, in " + quote_line(line)));
    }
    return {};
}

Sp3Flags parse_flags(std::string_view line) {
    Sp3Flags f;
    f.clock_event = line.size() >= 75 && line[74] == 'E';
    f.clock_predicted = line.size() >= 76 && line[75] == 'P';
    f.maneuver = line.size() >= 79 && line[78] == 'M';
    f.orbit_predicted = line.size() >= 80 && line[79] == 'P';
    return f;
}

namespace {

// The exponents as writers lay them out, on a line that reaches past them:
// blank gaps, and each field blank or one run of at most three digits. It
// reads them as the full path below does; false for any other text, which
// is left to that path and its refusals.
bool read_usual_accuracy_codes(std::string_view line, std::array<std::optional<std::int16_t>, 4>& out) {
    static constexpr std::size_t kStart[4] = {61, 64, 67, 70};
    static constexpr std::size_t kEnd[4] = {63, 66, 69, 73};
    if (line.size() < 73) return false;
    // A byte past the last field that is not ASCII moves where the full
    // path cuts that field.
    if (line.size() > 73 && static_cast<unsigned char>(line[73]) >= 0x80) return false;
    // Columns 61 to 73 all blank, as products without exponents write
    // them: every field absent, told by two words.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, line.data() + 60, 8);
    std::memcpy(&tail, line.data() + 65, 8);
    if (head == kBlanks && tail == kBlanks) return true;
    if (line[60] != ' ' || line[63] != ' ' || line[66] != ' ' || line[69] != ' ') return false;
    // Each field's columns tested at once rather than in a loop per byte:
    // products that write exponents write them on every record.
    const char* const c = line.data();
    const auto digit = [](char b) { return static_cast<unsigned>(b - '0') < 10u; };
    const auto blank_or_digit = [&](char b) { return b == ' ' || digit(b); };
    for (int k = 0; k < 4; ++k) {
        const std::size_t i = kStart[k];
        const bool wide = kEnd[k] - i == 3;
        const char a = c[i];
        const char b = c[i + 1];
        const char z = wide ? c[i + 2] : ' ';
        if (!blank_or_digit(a) || !blank_or_digit(b) || !blank_or_digit(z)) return false;
        // One run of digits: a blank between two digits ends it early.
        if (wide && digit(a) && !digit(b) && digit(z)) return false;
        if (!digit(a) && !digit(b) && !digit(z)) continue;
        int value = 0;
        if (digit(a)) value = a - '0';
        if (digit(b)) value = value * 10 + (b - '0');
        if (digit(z)) value = value * 10 + (z - '0');
        out[k] = static_cast<std::int16_t>(value);
    }
    return true;
}

}  // namespace

std::expected<std::array<std::optional<std::int16_t>, 4>, error::Error> parse_accuracy_codes(std::string_view line) {
    static constexpr std::size_t kStart[4] = {61, 64, 67, 70};
    static constexpr std::size_t kEnd[4] = {63, 66, 69, 73};
    std::array<std::optional<std::int16_t>, 4> out{};
    if (line.size() <= 61) return out;
    if (read_usual_accuracy_codes(line, out)) return out;
    out = {};
    // The exponents stand one blank column apart; a digit in one of those
    // columns is an exponent moved over its neighbour, which would read as
    // another pair of exponents.
    static constexpr std::size_t kGaps[] = {60, 63, 66, 69};
    if (const auto gap = fc::filled_gap(line, kGaps)) {
        return std::unexpected(error::Error::parse(
            off_columns_refusal("SP3 record accuracy exponents hold", "their", "another number", line, *gap)));
    }
    for (int k = 0; k < 4; ++k) {
        std::string_view t = trim_ascii(cut(line, kStart[k], kEnd[k]));
        if (t.empty()) continue;
        // Up to three plain digits cannot overflow: read them directly.
        if (t.size() <= 3 && is_digit(t[0]) && (t.size() < 2 || is_digit(t[1])) && (t.size() < 3 || is_digit(t[2]))) {
            int v = 0;
            for (char c : t) v = v * 10 + (c - '0');
            out[k] = static_cast<std::int16_t>(v);
            continue;
        }
        auto v = validate::strict_int<std::int16_t>(t, "record_accuracy_exponent");
        if (!v) return std::unexpected(map_field_error(v.error(), line));
        out[k] = *v;
    }
    return out;
}

std::expected<std::optional<double>, error::Error> parse_pf_base(std::string_view line, std::size_t start,
                                                                std::size_t end, const char* name) {
    std::string_view t = trim_ascii(fc::raw_field(line, start, end));
    if (t.empty()) return std::optional<double>();
    auto v = validate::strict_f64(t, name);
    if (!v) return std::unexpected(map_field_error(v.error(), line));
    return std::optional<double>(*v);
}

std::optional<GnssSatelliteId> parse_sv_token(std::string_view text, std::optional<Sp3Version> version) {
    std::string_view t = trim_ascii(text);
    if (t.empty()) return std::nullopt;
    if (t.size() == 3 && !is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2])) {
        // The common "G07" form, as GnssSatelliteId::parse reads it.
        const auto system = id::system_from_letter(t[0]);
        const unsigned prn = static_cast<unsigned>(t[1] - '0') * 10 + static_cast<unsigned>(t[2] - '0');
        if (!system || prn == 0) return std::nullopt;
        return GnssSatelliteId{*system, static_cast<std::uint8_t>(prn)};
    }
    if (!is_digit(t[0])) {
        auto id = GnssSatelliteId::parse(t);
        if (!id) return std::nullopt;
        return *id;
    }
    // Version a wrote GPS satellites as bare numbers.
    if (version && *version != Sp3Version::A) return std::nullopt;
    unsigned value = 0;
    for (char c : t) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 99) return std::nullopt;
    }
    auto id = GnssSatelliteId::make(id::GnssSystem::Gps, value);
    if (!id) return std::nullopt;
    return *id;
}

std::expected<JulianDateSplit, TimeModelError> civil_to_julian_split(const validate::ValidCivilSecond& c) {
    const std::int64_t jdn = astro::time::civil::day_number(c.year, c.month, c.day);
    const std::int64_t hm = static_cast<std::int64_t>(c.hour) * 3600 + static_cast<std::int64_t>(c.minute) * 60;
    double whole = 0.0;
    double fraction = 0.0;
    if (c.second >= 60.0) {
        // A leap second belongs to the day it ends: count it back from the
        // next midnight, so the fraction is slightly negative.
        whole = static_cast<double>(jdn) + 0.5;
        fraction = astro::time::civil::days_from_seconds(hm - 86401, c.second);
    } else {
        whole = static_cast<double>(jdn) - 0.5;
        fraction = astro::time::civil::days_from_seconds(hm, c.second);
    }
    return JulianDateSplit::make(whole, fraction);
}

std::optional<JulianDateSplit> civil_to_julian_split_2x(const validate::ValidCivilSecond& c) {
    const double jd0 = static_cast<double>(astro::time::civil::day_number(c.year, c.month, c.day)) - 0.5;
    const double m = (c.second + (static_cast<double>(c.hour) * 3600.0 + static_cast<double>(c.minute) * 60.0)) /
                     86400.0;
    double whole = jd0;
    double fraction = m;
    if (m > 1.0) {
        const double f = std::floor(m);
        whole = jd0 + f;
        fraction = m - f;
    }
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) return std::nullopt;
    return JulianDateSplit{whole, fraction};
}

std::optional<__int128> decimal_seconds_to_ticks(std::string_view text) {
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty()) return std::nullopt;
    __int128 value = 0;
    constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
    for (char c : whole) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kLimit) return std::nullopt;
    }
    __int128 sub = 0;
    for (std::size_t k = 0; k < frac.size(); ++k) {
        const char c = frac[k];
        if (!is_digit(c)) return std::nullopt;
        if (k >= 8 && c != '0') return std::nullopt;
    }
    for (std::size_t k = 0; k < 8; ++k) sub = sub * 10 + (k < frac.size() ? frac[k] - '0' : 0);
    return value * kTicksPerSecond + sub;
}

Sp3AccuracyValue decode_accuracy(std::optional<std::int16_t> exponent, std::uint16_t too_large_code,
                                 std::optional<double> base, double scale) {
    if (!exponent) return Sp3AccuracyValue::unknown();
    if (static_cast<std::uint16_t>(*exponent) == too_large_code) return Sp3AccuracyValue::too_large();
    if (!base || !std::isfinite(*base) || !(*base > 0.0)) return Sp3AccuracyValue::invalid_base();
    const std::int32_t e = *exponent;
    const std::uint32_t n = static_cast<std::uint32_t>(e < 0 ? -e : e);
    double p = power(*base, n);
    if (e < 0) p = 1.0 / p;
    double v = 0.0;
    if (p > 0.0 && std::isfinite(p)) {
        v = p * scale;
    } else {
        v = carried_power(*base, e, scale);
    }
    if (v > 0.0 && std::isfinite(v)) return Sp3AccuracyValue::known(v);
    return Sp3AccuracyValue::overflow();
}

}  // namespace veldrian_core::sp3
