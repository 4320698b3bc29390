/*
 * Cuts the fixed columns of navigation records and turns them into numbers, epochs and integers
 * for the record decoders. A raw column range is trimmed, read by read_number and tested by the
 * presence rule; present_number joins these steps and reports every failure as an absent value.
 * Helpers that take raw text instead keep blank and malformed apart, either refusing the record or
 * noting a departure. The layout number picks the column table and the epoch format, and layouts 0
 * and 2 share their value columns. No state is kept between calls, and errors carry the field name
 * and satellite token the caller passes in.
 */
#include "rinex_nav/fields.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "astro/time/civil.hpp"
#include "astro/time/gnss.hpp"
#include "format/columns.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_nav {

namespace columns = format::columns;

namespace {

// Ranges are zero-based with an exclusive end, and each field is 19 characters wide. Layout 1 sits
// one column to the left, matching its shorter satellite field.
constexpr std::size_t kFirstLineFields[2][3][2] = {
    {{23, 42}, {42, 61}, {61, 80}},  // layouts 0 and 2
    {{22, 41}, {41, 60}, {60, 79}},  // layout 1
};
// The rows follow the same layout choice as the first-line table, so one row index from layout_row
// serves both.
constexpr std::size_t kOrbitFields[2][4][2] = {
    {{4, 23}, {23, 42}, {42, 61}, {61, 80}},
    {{3, 22}, {22, 41}, {41, 60}, {60, 79}},
};

constexpr std::size_t layout_row(std::uint8_t layout) noexcept { return layout == 1 ? 1 : 0; }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::expected<std::int64_t, NavParseError> strict_word_int(std::string_view word, const char* name,
                                                           std::string_view token) {
    auto v = validate::strict_int<std::int64_t>(word, name);
    if (!v) return std::unexpected(NavParseError::bad_field(name, token));
    return *v;
}

// Trimming happens here because the layout 1 seconds come from a fixed column range that may be
// padded with blanks.
std::expected<double, NavParseError> strict_word_f64(std::string_view word, const char* name,
                                                     std::string_view token) {
    auto v = read_number(validate::trim_white_space(word));
    if (!v) return std::unexpected(NavParseError::bad_field(name, token));
    return *v;
}

// Year words of at most two digits name 1980 to 2079.
std::int64_t widen_two_digit_year(std::int64_t year) noexcept {
    // The pivot lies between 79 and 80: 79 becomes 2079 and 80 becomes 1980. A year written in
    // full, such as 2024, passes through unchanged.
    if (year <= 99) return year > 79 ? 1900 + year : 2000 + year;
    return year;
}

}  // namespace

// The exponent is taken from the printed form because rounding to twelve decimals can raise it:
// 9.9999999999996e99 prints as 1.000000000000e+100 and gives 100, where a logarithm would suggest
// 99. Zero and non-finite values give 0, so callers must test finiteness themselves.
int d19_12_exponent(double value) noexcept {
    if (value == 0.0 || !std::isfinite(value)) return 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12e", std::fabs(value));
    const char* e = std::strchr(buf, 'e');
    return e == nullptr ? 0 : std::atoi(e + 1);
}

// A value counts as present when its twelve-digit form needs no more than two exponent digits;
// 1e99 passes, while 1e100 and 1e-100 do not. Zero passes.
bool passes_presence_rule(double value) noexcept {
    const double a = std::fabs(value);
    // Far from 1e+-100 the twelve-digit form cannot reach a three-digit exponent.
    if (a == 0.0 || (a >= 1e-97 && a < 1e97)) return true;
    // NaN fails both comparisons above and infinity fails the upper one, so both arrive here. They
    // must be stopped before the exponent test, which would see 0 and accept them.
    if (!std::isfinite(value)) return false;
    const int e = d19_12_exponent(value);
    return e > -100 && e < 100;
}

namespace {

// Powers of ten up to 1e22 are exact as doubles. read_number depends on this for its single
// rounding, so the table cannot simply be extended.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::string_view trim_field(std::string_view s) noexcept {
    // ASCII text trims the same under the Unicode rule; anything else takes it.
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || (s[b] >= '\t' && s[b] <= '\r'))) ++b;
    while (e > b && (s[e - 1] == ' ' || (s[e - 1] >= '\t' && s[e - 1] <= '\r'))) --e;
    const std::string_view t = s.substr(b, e - b);
    // One non-ASCII byte left in the text sends the whole original to the shared trimmer, since it
    // may belong to a Unicode space at either end.
    for (char c : t) {
        if (static_cast<unsigned char>(c) >= 0x80) return validate::trim_white_space(s);
    }
    if ((b > 0 && static_cast<unsigned char>(s[b - 1]) >= 0x80) ||
        (e < s.size() && static_cast<unsigned char>(s[e]) >= 0x80)) {
        return validate::trim_white_space(s);
    }
    return t;
}

namespace {

// from_chars on the text with D exponents read as e and no leading '+'.
std::optional<double> from_chars_number(std::string_view s) noexcept {
    // Text of 48 characters or more does not fit and returns nothing, which leaves it to the
    // validator in read_number. The text must not be empty, because s[0] is read below;
    // read_number calls this after it has seen a digit.
    char buf[48];
    if (s.size() >= sizeof buf) return std::nullopt;
    std::size_t n = 0;
    std::size_t i = 0;
    // std::from_chars rejects a leading plus sign, though it accepts one in the exponent.
    if (s[0] == '+') i = 1;
    for (; i < s.size(); ++i) buf[n++] = (s[i] == 'd' || s[i] == 'D') ? 'e' : s[i];
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(buf, buf + n, value, std::chars_format::general);
    // Stopping short of the end counts as failure, as does overflow or underflow reported through
    // `ec`.
    if (ec != std::errc() || ptr != buf + n || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> read_number(std::string_view s) noexcept {
    // The common shape [+-]digits[.digits][(e|E|d|D)[+-]digits] is read in
    // place. With at most 15 significant digits and a decimal scale within
    // 22 the value is one correctly rounded product or quotient of two exact
    // doubles; longer mantissas go through from_chars, and every other
    // shape (and every refusal) through the shared validator, so the result
    // is always the value strict_f64 gives.
    const char* p = s.data();
    const char* const end = p + s.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // `mantissa` gathers the digits without the point and `scale` is the power of ten that
    // restores it. `significant` leaves out leading zeros, while `digits` counts every digit, so
    // that "0" still counts as a number.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    int digits = 0;
    for (; p < end && is_digit(*p); ++p, ++digits) {
        if (mantissa == 0 && *p == '0') continue;
        // Nineteen decimal digits always fit in 64 unsigned bits; a twentieth might not. Setting
        // the count to 99 marks the mantissa as incomplete and rules out the in-place result
        // below.
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++significant;
        } else {
            ++scale;
            significant = 99;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && is_digit(*p); ++p, ++digits) {
            // Zeros between the point and the first significant digit move the scale alone: "0.05"
            // ends with mantissa 5 and scale -2, giving 5 / 100.
            if (mantissa == 0 && *p == '0') {
                --scale;
                continue;
            }
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                ++significant;
                --scale;
            } else {
                significant = 99;
            }
        }
    }
    // At least one mantissa digit is needed, so "." or "D+05" goes to the validator.
    bool shape = digits > 0;
    if (shape && p < end && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')) {
        ++p;
        bool exp_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
        int exponent = 0;
        int exp_digits = 0;
        for (; p < end && is_digit(*p); ++p, ++exp_digits) {
            // Growth stops once the value reaches 100000, which keeps a long exponent from
            // overflowing the int while leaving it far outside the in-place range.
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        }
        shape = exp_digits > 0;
        // For "1.5D+03" the fraction gave scale -1 and the exponent adds 3, so the result is 15 *
        // 10^2 = 1500.
        scale += exp_negative ? -exponent : exponent;
    }
    if (shape && p == end) {
        // A mantissa of 15 digits is below 2^53 and converts exactly, which leaves one rounding in
        // the next operation.
        if (significant <= 15 && scale >= -22 && scale <= 22) {
            const double m = static_cast<double>(mantissa);
            // Negative scales divide by a positive power because 0.1, 0.01 and so on are not exact
            // doubles; multiplying by them would round twice.
            const double v = scale >= 0 ? m * kPow10[scale] : m / kPow10[-scale];
            return negative ? -v : v;
        }
        if (auto v = from_chars_number(s)) return v;
    }
    // This also catches numbers from_chars could not settle, so refusal is decided in one place.
    auto v = validate::strict_f64(s, "numeric field");
    if (!v) return std::nullopt;
    return *v;
}

// Blank, unreadable and out-of-range fields all look the same to the caller. Where a malformed
// field must be reported as such, use the helpers that take raw text, such as stated_field or
// optional_integral_u32.
std::optional<double> present_number(std::string_view raw) noexcept {
    // Only ASCII white space is cut here: any other white space makes the
    // in-place read fail over to the validator, which trims it, and a field
    // of nothing but white space is absent either way.
    const char* b = raw.data();
    const char* e = b + raw.size();
    while (b < e && (*b == ' ' || (*b >= '\t' && *b <= '\r'))) ++b;
    while (e > b && (e[-1] == ' ' || (e[-1] >= '\t' && e[-1] <= '\r'))) --e;
    if (b == e) return std::nullopt;
    auto v = read_number(std::string_view(b, static_cast<std::size_t>(e - b)));
    if (!v || !passes_presence_rule(*v)) return std::nullopt;
    return v;
}

bool is_blank(std::string_view line) noexcept { return trim_field(line).empty(); }

NavParseError map_record_field_error(const validate::FieldError& error, std::string_view token) {
    return NavParseError::bad_field(error.field, token);
}

std::expected<std::int64_t, NavParseError> strict_record_int(std::string_view line, std::size_t start,
                                                             std::size_t end, const char* name,
                                                             std::string_view token) {
    const std::string_view raw = columns::raw_field(line, start, end);
    // Short ASCII digit runs (every epoch field) are read here; the rest,
    // refusals included, by the shared validator.
    const std::string_view t = trim_field(raw);
    // Eighteen characters hold at most 999999999999999999, below the signed 64-bit limit, so the
    // loop needs no overflow check.
    if (!t.empty() && t.size() <= 18) {
        std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
        if (i < t.size()) {
            std::int64_t value = 0;
            for (; i < t.size() && is_digit(t[i]); ++i) value = value * 10 + (t[i] - '0');
            // Reaching the end proves that everything after the sign was a digit. A lone sign, an
            // inner blank or a letter falls through to the validator.
            if (i == t.size()) return t[0] == '-' ? -value : value;
        }
    }
    auto v = validate::strict_int<std::int64_t>(raw, name);
    if (!v) return std::unexpected(map_record_field_error(v.error(), token));
    return *v;
}

// The layout chooses between fixed columns with a full year and whole seconds (0), fixed columns
// with a two-digit year and fractional seconds (1), and six words separated by white space (2).
// All three meet in the same civil date check, and any failure is reported under the single
// `name`, not the date part concerned.
std::expected<NavEpoch, NavParseError> parse_record_epoch(std::string_view line, std::uint8_t layout,
                                                          std::string_view token, const char* name,
                                                          bool forbid_leap_second) {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
    if (layout == 0) {
        auto y = strict_record_int(line, 4, 8, name, token);
        if (!y) return std::unexpected(y.error());
        auto mo = strict_record_int(line, 9, 11, name, token);
        if (!mo) return std::unexpected(mo.error());
        auto d = strict_record_int(line, 12, 14, name, token);
        if (!d) return std::unexpected(d.error());
        auto h = strict_record_int(line, 15, 17, name, token);
        if (!h) return std::unexpected(h.error());
        auto mi = strict_record_int(line, 18, 20, name, token);
        if (!mi) return std::unexpected(mi.error());
        auto s = strict_record_int(line, 21, 23, name, token);
        if (!s) return std::unexpected(s.error());
        year = *y, month = *mo, day = *d, hour = *h, minute = *mi, second = static_cast<double>(*s);
    } else if (layout == 1) {
        auto y = strict_record_int(line, 3, 5, name, token);
        if (!y) return std::unexpected(y.error());
        auto mo = strict_record_int(line, 6, 8, name, token);
        if (!mo) return std::unexpected(mo.error());
        auto d = strict_record_int(line, 9, 11, name, token);
        if (!d) return std::unexpected(d.error());
        auto h = strict_record_int(line, 12, 14, name, token);
        if (!h) return std::unexpected(h.error());
        auto mi = strict_record_int(line, 15, 17, name, token);
        if (!mi) return std::unexpected(mi.error());
        auto s = strict_word_f64(columns::raw_field(line, 17, 22), name, token);
        if (!s) return std::unexpected(s.error());
        // This uses the same pivot as widen_two_digit_year: 79 is 2079 and 80 is 1980.
        year = *y < 80 ? 2000 + *y : 1900 + *y;
        month = *mo, day = *d, hour = *h, minute = *mi, second = *s;
    } else {
        // Words may stand anywhere within these columns, so year, month and the rest are told
        // apart by order alone.
        const std::string_view text = columns::raw_field(line, 4, 23);
        std::array<std::string_view, 6> words{};
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
            if (i >= text.size()) break;
            const std::size_t begin = i;
            while (i < text.size() && !(text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
            // A seventh word refuses the epoch before it could be written past the array.
            if (count == words.size()) return std::unexpected(NavParseError::bad_field(name, token));
            words[count++] = text.substr(begin, i - begin);
        }
        if (count != 6) return std::unexpected(NavParseError::bad_field(name, token));
        std::int64_t ints[5];
        for (std::size_t k = 0; k < 5; ++k) {
            auto v = strict_word_int(words[k], name, token);
            if (!v) return std::unexpected(v.error());
            ints[k] = *v;
        }
        auto s = strict_word_f64(words[5], name, token);
        if (!s) return std::unexpected(s.error());
        year = widen_two_digit_year(ints[0]);
        month = ints[1], day = ints[2], hour = ints[3], minute = ints[4], second = *s;
    }
    // This has to precede the casts below, which would silently wrap a month or hour too large for
    // its narrow type.
    auto checked =
        validate::civil_datetime_with_second_policy(year, month, day, hour, minute, second, forbid_leap_second);
    if (!checked) return std::unexpected(NavParseError::bad_field(name, token));
    return NavEpoch{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                    static_cast<std::uint8_t>(day),  static_cast<std::uint8_t>(hour),
                    static_cast<std::uint8_t>(minute), second};
}

// Gives the week number in the requested scale and the seconds since the start of Sunday. The
// epoch is checked again here, so one that did not come from parse_record_epoch is refused too.
std::expected<WeekSow, NavParseError> epoch_week_tow(const NavEpoch& epoch, TimeScale scale,
                                                     std::string_view token) {
    const auto refuse = [&] { return std::unexpected(NavParseError::bad_field("toc epoch", token)); };
    const auto week = astro::time::gnss::week_from_calendar(scale, epoch.year, epoch.month, epoch.day);
    if (!week) return refuse();
    const double whole = std::floor(epoch.second);
    // The seconds test is written as a negated range so that NaN, which fails every comparison, is
    // refused. Second 60 is let through for leap seconds.
    if (epoch.month < 1 || epoch.month > 12 || !(whole >= 0.0 && whole <= 60.0) || epoch.minute > 59 ||
        epoch.hour > 23 || !validate::is_valid_civil_date(epoch.year, epoch.month, epoch.day)) {
        return refuse();
    }
    const std::int64_t jdn = astro::time::civil::day_number(epoch.year, epoch.month, epoch.day);
    // The second modulo keeps the weekday within 0 to 6 even for a negative day number. Day
    // 2451545, 1 January 2000, gives 2451546 % 7 = 6, a Saturday.
    const std::int64_t dow = ((jdn + 1) % 7 + 7) % 7;  // 0 on Sunday
    // Whole seconds are summed first and the fraction is added last, so the integer part stays
    // exact. Saturday 12:00:30.5 gives 518400 + 43230 + 0.5 = 561630.5. Second 60 at the end of
    // Saturday gives 604800, so the result can reach a full week.
    const double sow = static_cast<double>(dow) * 86400.0 +
                       (whole + 3600.0 * epoch.hour + 60.0 * epoch.minute) + (epoch.second - whole);
    return WeekSow{*week, sow};
}

// Values are numbered through the whole record: 0 to 2 on the first line, then four per orbit
// line. Index 11 gives line (11 - 3) / 4 + 1 = 3 and field 0. A line the block lacks yields empty
// text, which reads as absent.
std::string_view raw_record_field(Lines lines, std::uint8_t layout, std::size_t index) noexcept {
    const std::size_t row = layout_row(layout);
    if (index < 3) {
        if (lines.empty()) return {};
        return columns::raw_field(lines[0], kFirstLineFields[row][index][0], kFirstLineFields[row][index][1]);
    }
    const std::size_t line = (index - 3) / 4 + 1;
    const std::size_t f = (index - 3) % 4;
    if (line >= lines.size()) return {};
    return columns::raw_field(lines[line], kOrbitFields[row][f][0], kOrbitFields[row][f][1]);
}

FieldList record_fields(Lines lines, std::size_t count, std::uint8_t layout) noexcept {
    FieldList out;
    if (count > lines.size()) count = lines.size();
    if (count > 10) count = 10;
    // Without this return, 4 * count - 1 would wrap around for a block with no lines.
    if (count == 0) return out;
    // The first line has three values and each later one four, so 8 lines give 31 values and the
    // cap of 10 lines gives 39.
    out.size = 4 * count - 1;
    for (std::size_t i = 0; i < out.size; ++i) out.values[i] = present_number(raw_record_field(lines, layout, i));
    return out;
}

// Uses the columns of layouts 0 and 2. `f` counts from 0 and must be below 4, as it is not
// checked.
std::string_view raw_orbit_field(std::string_view line, std::size_t f) noexcept {
    return columns::raw_field(line, kOrbitFields[0][f][0], kOrbitFields[0][f][1]);
}

std::array<std::optional<double>, 4> orbit_row(std::string_view line) noexcept {
    std::array<std::optional<double>, 4> out;
    for (std::size_t f = 0; f < 4; ++f) out[f] = present_number(raw_orbit_field(line, f));
    return out;
}

std::optional<double> parse_f64(std::string_view line, std::size_t start, std::size_t end) noexcept {
    return present_number(columns::raw_field(line, start, end));
}

// Returns the zero-based position, within this line, of the first value field that the end of the
// line cuts through; no result means no field is cut.
std::optional<std::size_t> cut_value_field(std::string_view line, std::uint8_t layout, bool first_line) noexcept {
    const std::size_t row = layout_row(layout);
    const std::size_t count = first_line ? 3 : 4;
    for (std::size_t f = 0; f < count; ++f) {
        const auto& r = first_line ? kFirstLineFields[row][f] : kOrbitFields[row][f];
        if (columns::cut_inside(line, r[0], r[1])) return f;
    }
    return std::nullopt;
}

// Looks for values that have slipped out of their columns, where cutting by position could yield a
// plausible but wrong number. The result is the zero-based position of the first suspect field on
// the line.
std::optional<std::size_t> off_column_field(std::string_view line, std::uint8_t layout, bool first_line) noexcept {
    const std::size_t row = layout_row(layout);
    const std::size_t count = first_line ? 3 : 4;
    for (std::size_t f = 0; f < count; ++f) {
        const auto& r = first_line ? kFirstLineFields[row][f] : kOrbitFields[row][f];
        // A field the line does not fill to its last column is not judged here.
        if (r[1] > line.size()) continue;
        const std::string_view field = line.substr(r[0], r[1] - r[0]);
        if (is_blank(field)) continue;
        // Values are expected to end on the last column of their field, so a trailing blank or
        // letter there shows a shift.
        if (!is_digit(field.back())) return f;
        // A digit or point just past the field means the number runs on. A minus sign is accepted,
        // since a negative value may begin there directly.
        if (r[1] < line.size() && (is_digit(line[r[1]]) || line[r[1]] == '.')) return f;
        // An exponent of one digit lost its last to the next field.
        const std::size_t mark = field.find_last_of("DdEe");
        if (mark != std::string_view::npos) {
            // The sign is not counted as a digit: "D+0" has one and is reported, "D+00" has two
            // and passes.
            std::size_t digits = field.size() - mark - 1;
            if (digits > 0 && (field[mark + 1] == '+' || field[mark + 1] == '-')) --digits;
            if (digits < 2) return f;
        }
    }
    return std::nullopt;
}

// A malformed value is treated as absent but leaves a departure, so the record survives and the
// problem stays visible. Blank text leaves no trace.
std::optional<double> stated_field(std::string_view text, const char* name, std::string_view token,
                                   Departures& departures) {
    const std::string_view t = trim_field(text);
    if (t.empty()) return std::nullopt;
    auto v = read_number(t);
    if (v && passes_presence_rule(*v)) return v;
    departures.push_back(NavParseError::bad_field(name, token));
    return std::nullopt;
}

std::expected<double, NavParseError> required_field(const FieldList& fields, std::size_t index, const char* name,
                                                    std::string_view token) {
    // An index past the end counts as a missing value, so fields from lines the block does not
    // have are refused by name.
    if (index >= fields.size || !fields[index]) return std::unexpected(NavParseError::bad_field(name, token));
    return *fields[index];
}

// Unlike stated_field, malformed text here refuses the record instead of adding a departure. Blank
// text is an empty optional, not an error.
std::expected<std::optional<double>, NavParseError> optional_keplerian_delay(std::string_view text,
                                                                             const char* name,
                                                                             std::string_view token) {
    const std::string_view t = trim_field(text);
    if (t.empty()) return std::optional<double>{};
    auto v = read_number(t);
    if (!v || !passes_presence_rule(*v)) return std::unexpected(NavParseError::bad_field(name, token));
    return v;
}

namespace {
// The finiteness test is needed because infinity equals its own truncation.
bool is_integral(double value) noexcept { return std::isfinite(value) && value == std::trunc(value); }
}  // namespace

std::expected<std::uint32_t, NavParseError> finite_integral_u32(double value, const char* name,
                                                                std::string_view token) {
    // Range and integrality are settled before the cast, as converting an out-of-range double to
    // an integer is undefined behaviour.
    if (!is_integral(value) || value < 0.0 || value > 4294967295.0) {
        return std::unexpected(NavParseError::bad_field(name, token));
    }
    return static_cast<std::uint32_t>(value);
}

// `max` is inclusive and lets each caller state the width of its field, such as 7 for three bits.
std::expected<std::uint8_t, NavParseError> finite_integral_u8(double value, const char* name, std::uint8_t max,
                                                              std::string_view token) {
    if (!is_integral(value) || value < 0.0 || value > static_cast<double>(max)) {
        return std::unexpected(NavParseError::bad_field(name, token));
    }
    return static_cast<std::uint8_t>(value);
}

std::expected<std::int8_t, NavParseError> finite_integral_i8(double value, const char* name,
                                                             std::string_view token) {
    // The range is that of a five-bit signed index, much narrower than the return type.
    if (!is_integral(value) || value < -16.0 || value > 15.0) {
        return std::unexpected(NavParseError::bad_field(name, token));
    }
    return static_cast<std::int8_t>(value);
}

// Errors always carry the name "flags", so another field would need its own name passed in.
std::expected<std::optional<std::uint32_t>, NavParseError> optional_integral_u32(std::string_view text,
                                                                                 std::string_view token) {
    const std::string_view t = validate::trim_white_space(text);
    if (t.empty()) return std::optional<std::uint32_t>{};
    auto v = read_number(t);
    if (!v) return std::unexpected(NavParseError::bad_field("flags", token));
    auto w = finite_integral_u32(*v, "flags", token);
    if (!w) return std::unexpected(w.error());
    return std::optional<std::uint32_t>{*w};
}

// However many surplus lines hold text, one departure is added. Blank lines past the layout are
// ignored, and a block shorter than `expected` adds nothing, as truncation is tested by the
// decoder.
void check_extra_lines(Lines lines, std::size_t expected, std::string_view token, Departures& departures) {
    for (std::size_t i = expected; i < lines.size(); ++i) {
        if (!is_blank(lines[i])) {
            departures.push_back(NavParseError::extra_lines(token));
            return;
        }
    }
}

}  // namespace veldrian_core::rinex_nav
