#include "rinex_clock/record.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "astro/time/civil.hpp"
#include "astro/time/exact_seconds.hpp"
#include "format/columns.hpp"
#include "format/tokens.hpp"
#include "id/id.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/header.hpp"
#include "rinex_clock/record_scan.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

constexpr std::string_view kCutShort = "cut short by the line's end";
constexpr std::string_view kOffColumns = "across the blank column beside its field: a value off its columns";

using format::columns::ColumnRange;
using Error = RinexClockError;
template <class T>
using Result = std::expected<T, RinexClockError>;

constexpr std::array<ColumnRange, 11> kParentV300{{{0, 2},
                                                   {3, 7},
                                                   {8, 12},
                                                   {12, 15},
                                                   {15, 18},
                                                   {18, 21},
                                                   {21, 24},
                                                   {24, 34},
                                                   {34, 37},
                                                   {40, 59},
                                                   {60, 79}}};
constexpr std::array<ColumnRange, 11> kParentV304{{{0, 2},
                                                   {3, 12},
                                                   {13, 17},
                                                   {18, 20},
                                                   {21, 23},
                                                   {24, 26},
                                                   {27, 29},
                                                   {30, 39},
                                                   {40, 42},
                                                   {45, 64},
                                                   {65, 85}}};
constexpr std::array<ColumnRange, 4> kContinuationV300{{{0, 20}, {20, 40}, {40, 60}, {60, 80}}};
constexpr std::array<ColumnRange, 4> kContinuationV304{{{3, 23}, {24, 44}, {45, 65}, {66, 86}}};
constexpr const char* kContinuationNames[4] = {"rate", "rate_sigma", "acceleration", "acceleration_sigma"};

// Where each number of a record line ends as written, right-aligned (a
// V304 sigma after its one space). A line that ends inside one of them,
// with text there, lost that number's last digits: what is left would read
// as another value.
struct WrittenNumber {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    std::string_view field;
};
constexpr std::array<WrittenNumber, 9> kParentNumbersV300{{{8, 12, "year"},
                                                          {12, 15, "month"},
                                                          {15, 18, "day"},
                                                          {18, 21, "hour"},
                                                          {21, 24, "minute"},
                                                          {24, 34, "second"},
                                                          {34, 37, "count"},
                                                          {40, 59, "bias"},
                                                          {60, 79, "sigma"}}};
constexpr std::array<WrittenNumber, 9> kParentNumbersV304{{{13, 17, "year"},
                                                          {18, 20, "month"},
                                                          {21, 23, "day"},
                                                          {24, 26, "hour"},
                                                          {27, 29, "minute"},
                                                          {30, 39, "second"},
                                                          {40, 42, "count"},
                                                          {45, 64, "bias"},
                                                          {65, 84, "sigma"}}};
constexpr std::array<WrittenNumber, 4> kContinuationNumbersV300{
    {{0, 19, "rate"}, {20, 39, "rate_sigma"}, {40, 59, "acceleration"}, {60, 79, "acceleration_sigma"}}};
constexpr std::array<WrittenNumber, 4> kContinuationNumbersV304{
    {{3, 22, "rate"}, {24, 43, "rate_sigma"}, {45, 64, "acceleration"}, {66, 85, "acceleration_sigma"}}};

// The number the line ends inside, if any; a line that stops short of a
// number, or in the blanks before its digits, has that number absent. An
// E19.12 value holds its first column only with a minus sign: a value that
// starts there unsigned was written left-aligned, one column short of the
// field, and is whole.
template <std::size_t N>
[[gnu::noinline]] const WrittenNumber* number_cut_inside(std::string_view line,
                                                         const std::array<WrittenNumber, N>& numbers) {
    constexpr std::size_t kExponentWidth = 19;
    for (const WrittenNumber& number : numbers) {
        if (!format::columns::cut_inside(line, number.start, number.end)) continue;
        const char first = line[number.start];
        const bool left_aligned = number.end - number.start == kExponentWidth && first != ' ' && first != '-';
        return left_aligned ? nullptr : &number;
    }
    return nullptr;
}

// Nearly every line reaches past its last number and is told so here; the
// search for the number a shorter line ends inside stays out of line.
template <std::size_t N>
[[gnu::always_inline]] inline const WrittenNumber* number_cut_at_end(std::string_view line,
                                                                     const std::array<WrittenNumber, N>& numbers) {
    if (line.size() >= numbers.back().end) return nullptr;
    return number_cut_inside(line, numbers);
}

// A V304 sigma stands after one space (columns 65 to 83) or two (66 to 84).
// A line that ends at column 84 ends the first whole, and cuts the second:
// its value starts a column later, a sign in column 66 or a digit in 67.
bool v304_sigma_cut_at_its_last_column(std::string_view line) {
    if (line.size() != 84 || line[65] != ' ') return false;
    return line[66] == '-' || (line[66] == ' ' && line[67] >= '0' && line[67] <= '9');
}


// The raw parent fields, whether cut from columns or taken as tokens.
struct ParentFields {
    std::string_view type, name, year, month, day, hour, minute, second, count, value1;
    std::optional<std::string_view> value2;
};

bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// validate::trim_white_space, answered at once for the fields the readers
// cut: a text that starts and ends with a visible ASCII character has no
// white space to trim (an ASCII byte is never part of a multi-byte one).
std::string_view trim_text(std::string_view text) {
    if (text.empty()) return text;
    const auto visible = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_ascii_space(c); };
    if (visible(text.front()) && visible(text.back())) return text;
    return validate::trim_white_space(text);
}

// Whether the text trims to nothing, answered at the first visible ASCII
// character; anything else is left to the full test.
bool blank_text(std::string_view text) {
    for (const char c : text) {
        if (is_ascii_space(c)) continue;
        if (static_cast<unsigned char>(c) < 0x80) return false;
        return validate::trim_white_space(text).empty();
    }
    return true;
}

std::string trimmed(std::string_view text) { return std::string(validate::trim_white_space(text)); }

// An ASCII letter, told without the locale (which classifies no other ASCII
// byte as a letter).
bool ascii_letter(char c) noexcept {
    const auto lower = static_cast<unsigned char>(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

bool two_ascii_letters(std::string_view text) {
    return text.size() == 2 && ascii_letter(text[0]) && ascii_letter(text[1]);
}

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m·10^scale with one correctly rounded operation, so the value is the one
// from_chars gives for the same digits; false where that does not hold (the
// caller keeps m at most 2^53). The number readers answer through a flag and
// an out value, inlined: an optional's two halves, stored apart and loaded
// whole, would stall every record on the store.
[[gnu::always_inline]] inline bool scaled_exact(std::uint64_t m, int scale, bool negative, double& out) noexcept {
    double value = static_cast<double>(m);
    if (m != 0) {
        if (scale < -22 || scale > 22) return false;
        value = scale >= 0 ? value * kExactPow10[scale] : value / kExactPow10[-scale];
    }
    out = negative ? -value : value;
    return true;
}

// A decimal [-]digits[.digits][(E|e)[+|-]digits] whose significant digits
// form an integer m <= 2^53 and whose scale 10^k has |k| <= 22: m and 10^|k|
// are exact doubles, so one correctly rounded product or quotient is the
// correctly rounded value of the decimal, which is what std::from_chars
// returns for the same text. Everything else answers false.
bool exact_short_decimal(std::string_view text, double& out) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t m = 0;
    int significant = 0;
    int scale = 0;
    bool digits = false;
    bool point = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digits = true;
            if (m == 0 && c == '0') {
                if (point) --scale;
                continue;
            }
            if (++significant > 16) return false;
            m = m * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) --scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (p != end) {
        if (*p != 'E' && *p != 'e') return false;
        ++p;
        bool minus = false;
        if (p != end && (*p == '+' || *p == '-')) minus = *p++ == '-';
        if (p == end || end - p > 3) return false;
        int exponent = 0;
        for (; p != end; ++p) {
            if (*p < '0' || *p > '9') return false;
            exponent = exponent * 10 + (*p - '0');
        }
        scale += minus ? -exponent : exponent;
    }
    if (m > (std::uint64_t{1} << 53)) return false;
    return scaled_exact(m, scale, negative, out);
}

// The value of eight ASCII digits (first byte most significant); false when
// any byte is not a digit.
[[gnu::always_inline]] inline bool eight_ascii_digits(const char* p, std::uint64_t& out) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    // A digit byte is 0x30 to 0x39: its high nibble is 3, and adding 6 keeps
    // it below 0x40.
    const std::uint64_t nibble = word & 0xf0f0f0f0f0f0f0f0ULL;
    const std::uint64_t over = (word + 0x0606060606060606ULL) & 0xf0f0f0f0f0f0f0f0ULL;
    if (nibble != 0x3030303030303030ULL || over != 0x3030303030303030ULL) return false;
    std::uint64_t v = word - 0x3030303030303030ULL;
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000ff000000ffULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000ff000000ffULL) * (1 + (10000ULL << 32)))) >>
        32;
    out = v;
    return true;
}

// The same for the shape clock files write, [-]0.dddddddddddd(E|e)(+|-)dd,
// read at fixed places: twelve digits are below 2^53.
[[gnu::always_inline]] inline bool exact_e19_12(std::string_view text, double& out) noexcept {
    const bool negative = text.size() == 19;
    if (!negative && text.size() != 18) return false;
    const char* p = text.data() + (negative ? 1 : 0);
    if ((negative && text[0] != '-') || p[0] != '0' || p[1] != '.') return false;
    std::uint64_t m = 0;
    if (!eight_ascii_digits(p + 2, m)) return false;
    unsigned bad = 0;
    for (int k = 10; k < 14; ++k) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(p[k])) - '0';
        bad |= static_cast<unsigned>(digit > 9);
        m = m * 10 + digit;
    }
    const unsigned high = static_cast<unsigned>(static_cast<unsigned char>(p[16])) - '0';
    const unsigned low = static_cast<unsigned>(static_cast<unsigned char>(p[17])) - '0';
    if (bad != 0 || (p[14] != 'E' && p[14] != 'e') || (p[15] != '+' && p[15] != '-') || high > 9 || low > 9) {
        return false;
    }
    const int exponent = static_cast<int>(high * 10 + low);
    const int scale = (p[15] == '-' ? -exponent : exponent) - 12;
    return scaled_exact(m, scale, negative, out);
}

// Plain decimal fields (digits, a point, an E exponent) read directly; any
// other spelling, and every refusal, goes to the strict readers of the
// toolkit, so the results and errors are theirs.
bool general_f64(std::string_view text, double& out) noexcept {
    if (exact_short_decimal(text, out)) return true;
    double value = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size() || !std::isfinite(value)) return false;
    for (char c : text) {
        if (c == 'i' || c == 'I' || c == 'n' || c == 'N' || c == 'x' || c == 'X' || c == 'p' || c == 'P') {
            return false;
        }
    }
    out = value;
    return true;
}

[[gnu::always_inline]] inline bool quick_f64(std::string_view text, double& out) noexcept {
    if (text.empty() || text.front() == '+' || text.front() == ' ') return false;
    if (exact_e19_12(text, out)) return true;
    return general_f64(text, out);
}

template <class T>
std::optional<T> quick_unsigned(std::string_view text) noexcept {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
}

std::expected<double, validate::FieldError> parse_f64(std::string_view text, const char* field) {
    if (double quick = 0.0; quick_f64(text, quick)) return quick;
    return validate::strict_f64(text, field);
}

template <class T>
std::expected<T, validate::FieldError> parse_int(std::string_view text, const char* field) {
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, std::int32_t>) {
        if (const auto quick = quick_unsigned<T>(text)) return *quick;
    }
    return validate::strict_int<T>(text, field);
}

[[gnu::noinline]] Result<double> strict_double_slow(std::size_t line, const char* field, std::string_view text) {
    if (double quick = 0.0; quick_f64(text, quick)) return quick;
    auto value = validate::strict_f64(text, field);
    if (!value) return std::unexpected(Error::bad_field(line, field, trimmed(text)));
    return *value;
}

// The common spelling read in the caller, the rest out of line.
[[gnu::always_inline]] inline Result<double> strict_double(std::size_t line, const char* field,
                                                            std::string_view text) {
    if (double quick = 0.0; !text.empty() && text.front() != '+' && text.front() != ' ' && exact_e19_12(text, quick)) {
        return quick;
    }
    return strict_double_slow(line, field, text);
}

template <class T>
Result<T> strict_integer(std::size_t line, const char* field, std::string_view text) {
    auto value = parse_int<T>(text, field);
    if (!value) return std::unexpected(Error::bad_field(line, field, trimmed(text)));
    return *value;
}

Result<std::size_t> read_count(std::size_t line, std::string_view text) {
    // One digit, as every record writes it, needs no general parse.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return static_cast<std::size_t>(text[0] - '0');
    auto value = parse_int<std::uint64_t>(text, "count");
    if (!value || *value < 1 || *value > 6) return std::unexpected(Error::bad_field(line, "count", trimmed(text)));
    return static_cast<std::size_t>(*value);
}

// The canonical system letter of each byte that names a system (0 for the
// others), taken once from the identifiers' own mapping.
const std::array<char, 256> kSystemLetters = [] {
    std::array<char, 256> letters{};
    for (std::size_t c = 0; c < letters.size(); ++c) {
        if (const auto system = id::system_from_letter(static_cast<char>(c))) letters[c] = id::system_letter(*system);
    }
    return letters;
}();

// The canonical text of a satellite name: its system letter and its number
// (1 to 99) in two digits.
Result<std::array<char, 3>> read_satellite(std::size_t line, std::string_view text) {
    // A letter and two digits is how files write them: no white space to
    // trim, and the number is those digits.
    if (text.size() == 3 && text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9' &&
        (text[1] != '0' || text[2] != '0')) {
        if (const char letter = kSystemLetters[static_cast<unsigned char>(text[0])]; letter != 0) {
            return std::array<char, 3>{letter, text[1], text[2]};
        }
    }
    const std::string_view name = trim_text(text);
    // A blank inside the name is its number moved a column off the letter.
    if (name.find(' ') != std::string_view::npos) {
        return std::unexpected(Error::bad_field(line, "satellite", std::string(name) + " " + std::string(kOffColumns)));
    }
    auto id = id::GnssSatelliteId::parse(name);
    if (!id) return std::unexpected(Error::bad_field(line, "satellite", trimmed(text)));
    return std::array<char, 3>{id::system_letter(id->system), static_cast<char>('0' + id->prn / 10),
                               static_cast<char>('0' + id->prn % 10)};
}

using detail::EpochFields;
using detail::EpochMemo;
using detail::RecordScan;

Result<EpochFields> read_epoch_fields(std::size_t line, const ParentFields& f) {
    // Month to minute take two columns each, one blank column apart: a third
    // digit is a field moved over that column, which reads as another time.
    const std::pair<const char*, std::string_view> pairs[] = {
        {"month", f.month}, {"day", f.day}, {"hour", f.hour}, {"minute", f.minute}};
    for (const auto& [name, text] : pairs) {
        if (text.size() > 2 && text.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::unexpected(Error::bad_field(line, name, std::string(text) + " " + std::string(kOffColumns)));
        }
    }
    auto year = strict_integer<std::int32_t>(line, "year", f.year);
    if (!year) return std::unexpected(year.error());
    auto month = strict_integer<std::uint8_t>(line, "month", f.month);
    if (!month) return std::unexpected(month.error());
    auto day = strict_integer<std::uint8_t>(line, "day", f.day);
    if (!day) return std::unexpected(day.error());
    auto hour = strict_integer<std::uint8_t>(line, "hour", f.hour);
    if (!hour) return std::unexpected(hour.error());
    auto minute = strict_integer<std::uint8_t>(line, "minute", f.minute);
    if (!minute) return std::unexpected(minute.error());
    return EpochFields{*year, *month, *day, *hour, *minute};
}

struct ConvertedEpoch {
    validate::ValidCivilFemtosecond civil;
    std::optional<astro::time::model::Instant> instant;
    std::string_view seconds_text;  // a view into the seconds field
};

Result<ConvertedEpoch> convert_epoch(std::size_t line, const EpochFields& e, std::string_view second_field,
                                     const EpochReading& reading) {
    const std::string_view text = trim_text(second_field);
    if (text.empty()) return std::unexpected(Error::bad_field(line, "second", ""));
    const auto split = validate::decimal_second_to_subseconds(text, 15);
    if (!split) return std::unexpected(Error::bad_field(line, "second", std::string(text)));
    const auto epoch_error = [&] {
        const auto as_double = validate::strict_f64(text, "second");
        const std::string second = as_double ? astro::time::exact::shortest_decimal_text(*as_double) : std::string(text);
        return Error::bad_field(line, "epoch",
                                std::to_string(e.year) + " " + std::to_string(e.month) + " " + std::to_string(e.day) +
                                    " " + std::to_string(e.hour) + " " + std::to_string(e.minute) + " " + second);
    };
    auto civil = validate::civil_datetime_with_whole_femtosecond_policy(
        e.year, e.month, e.day, e.hour, e.minute, split->whole_s, split->subseconds, reading.continuous);
    if (!civil || civil->year < 1) return std::unexpected(epoch_error());
    ConvertedEpoch out{*civil, std::nullopt, text};
    if (reading.scale) {
        auto instant = civil_to_instant(*reading.scale, *civil);
        if (!instant) return std::unexpected(epoch_error());
        out.instant = *instant;
    }
    return out;
}

// The epoch of a parent line in two steps, with the record's own checks
// between them: the integer fields, then the conversion. A memo holding the
// same six texts under the same reading answers both: the integers read,
// and the conversion gave what it stored.
struct EpochStep {
    EpochFields fields;
    bool remembered = false;
};

// Field texts are a few characters long: compared in place, those of four
// to sixteen bytes as two words that may overlap.
bool same_text(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const auto words = [&]<class W>(W) {
        W a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), sizeof(W));
        std::memcpy(&b0, b.data(), sizeof(W));
        std::memcpy(&a1, a.data() + n - sizeof(W), sizeof(W));
        std::memcpy(&b1, b.data() + n - sizeof(W), sizeof(W));
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    };
    if (n >= 8 && n <= 16) return words(std::uint64_t{});
    if (n >= 4 && n < 8) return words(std::uint32_t{});
    for (std::size_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

// Where a line cut at fixed columns keeps its epoch: the 26 columns from
// the year's first to the second's last, of a line long enough to hold them.
struct RawEpoch {
    const char* at = nullptr;
    ClockLayout layout = ClockLayout::V300;
};

RawEpoch raw_epoch_of(std::string_view line, ClockLayout layout) noexcept {
    const std::size_t start = layout == ClockLayout::V304 ? 13 : 8;
    if (line.size() < start + 26) return {};
    return {line.data() + start, layout};
}

bool same_raw_epoch(const EpochMemo& memo, const RawEpoch& raw) noexcept {
    if (raw.at == nullptr || memo.raw_epoch == nullptr || memo.raw_layout != raw.layout) return false;
    std::uint64_t a[4];
    std::uint64_t b[4];
    for (int k = 0; k < 3; ++k) {
        std::memcpy(&a[k], raw.at + 8 * k, 8);
        std::memcpy(&b[k], memo.raw_epoch + 8 * k, 8);
    }
    std::memcpy(&a[3], raw.at + 18, 8);
    std::memcpy(&b[3], memo.raw_epoch + 18, 8);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

bool remembers(const EpochMemo* memo, const ParentFields& f, const EpochReading& reading, const RawEpoch& raw) {
    if (memo == nullptr || !memo->valid || memo->scale != reading.scale || memo->continuous != reading.continuous) {
        return false;
    }
    if (same_raw_epoch(*memo, raw)) return true;
    return same_text(memo->texts[5], f.second) && same_text(memo->texts[4], f.minute) &&
           same_text(memo->texts[3], f.hour) && same_text(memo->texts[2], f.day) &&
           same_text(memo->texts[1], f.month) && same_text(memo->texts[0], f.year);
}

Result<EpochStep> epoch_fields_step(std::size_t line, const ParentFields& f, const EpochReading& reading,
                                    const EpochMemo* memo, const RawEpoch& raw = {}) {
    if (remembers(memo, f, reading, raw)) return EpochStep{memo->fields, true};
    auto fields = read_epoch_fields(line, f);
    if (!fields) return std::unexpected(fields.error());
    return EpochStep{*fields, false};
}

// The converted epoch goes straight into the record: the records of one
// epoch take it from the memo, and a record whose last read took the same
// memo entry already holds it. Gives the record's seconds text.
Result<std::string_view> epoch_step(std::size_t line, const EpochStep& step, const ParentFields& f,
                                    const EpochReading& reading, EpochMemo* memo, RecordScan& record,
                                    const RawEpoch& raw = {}) {
    if (step.remembered) {
        if (record.epoch_serial != memo->serial) {
            record.civil = memo->civil;
            record.epoch = memo->instant;
        }
        return f.second.substr(memo->seconds_offset, memo->seconds_size);
    }
    auto epoch = convert_epoch(line, step.fields, f.second, reading);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    // Until the read finishes the record holds no memo entry's epoch.
    record.epoch_serial = 0;
    record.civil = epoch->civil;
    record.epoch = epoch->instant;
    if (memo != nullptr) {
        memo->valid = true;
        memo->texts = {f.year, f.month, f.day, f.hour, f.minute, f.second};
        memo->raw_epoch = raw.at;
        memo->raw_layout = raw.layout;
        memo->scale = reading.scale;
        memo->continuous = reading.continuous;
        memo->fields = step.fields;
        memo->civil = epoch->civil;
        memo->instant = epoch->instant;
        memo->seconds_offset = static_cast<std::size_t>(epoch->seconds_text.data() - f.second.data());
        memo->seconds_size = epoch->seconds_text.size();
        ++memo->serial;
    }
    return epoch->seconds_text;
}

void push_value(RecordScan& record, double value) { record.values[record.value_count++] = value; }
void push_surplus(RecordScan& record, std::size_t position, double value) {
    record.surplus[record.surplus_count++] = {position, value};
}

// Values of the parent line from the declared count, the bias and value 2.
Result<void> parent_values(std::size_t line, RecordScan& record, std::size_t count, double bias,
                           std::optional<std::string_view> value2) {
    record.value_count = 0;
    record.surplus_count = 0;
    push_value(record, bias);
    if (count == 1) {
        if (value2 && !blank_text(*value2)) {
            auto sigma = strict_double(line, "sigma", *value2);
            if (!sigma) return std::unexpected(sigma.error());
            push_surplus(record, 1, *sigma);
        }
        return {};
    }
    if (!value2 || blank_text(*value2)) {
        return std::unexpected(Error::bad_field(line, "sigma", ""));
    }
    auto sigma = strict_double(line, "sigma", *value2);
    if (!sigma) return std::unexpected(sigma.error());
    push_value(record, *sigma);
    return {};
}

// The record's epoch is already in place (epoch_step).
void finish(std::size_t line, RecordScan& record, std::string_view seconds_text, std::size_t count,
            const EpochMemo* memo) {
    record.line = line;
    record.line_count = 1;
    record.declared = count;
    record.seconds_text = seconds_text;
    record.epoch_serial = memo != nullptr ? memo->serial : 0;
}

Result<void> read_parent_columns(std::size_t line, std::string_view text, ClockLayout layout, const ParentFields& f,
                                 ClockRecordReading reading, const EpochReading& epoch_reading, EpochMemo* memo,
                                 RecordScan& record) {
    const RawEpoch raw = raw_epoch_of(text, layout);
    const auto type = record_type_from_code(f.type);
    if (!type) return std::unexpected(Error::bad_field(line, "record_type", std::string(f.type)));
    record.record_type = *type;
    record.reading = reading;
    const WrittenNumber* cut = layout == ClockLayout::V304 ? number_cut_at_end(text, kParentNumbersV304)
                                                           : number_cut_at_end(text, kParentNumbersV300);
    if (layout == ClockLayout::V304 && v304_sigma_cut_at_its_last_column(text)) cut = &kParentNumbersV304.back();
    if (cut != nullptr) {
        const std::string_view kept = validate::trim_white_space(text.substr(cut->start));
        return std::unexpected(Error::bad_field(line, cut->field, std::string(kept) + " " + std::string(kCutShort)));
    }
    if (*type != ClockRecordType::AS) {
        auto count = read_count(line, f.count);
        if (!count) return std::unexpected(count.error());
        if ((!f.value2 || f.value2->empty()) && *count > 1) return std::unexpected(Error::bad_field(line, "sigma", ""));
        if (f.name.empty()) return std::unexpected(Error::bad_field(line, "name", ""));
        auto fields = epoch_fields_step(line, f, epoch_reading, memo, raw);
        if (!fields) return std::unexpected(fields.error());
        if (f.value1.empty()) return std::unexpected(Error::bad_field(line, "bias", ""));
        auto bias = strict_double(line, "bias", f.value1);
        if (!bias) return std::unexpected(bias.error());
        auto epoch = epoch_step(line, *fields, f, epoch_reading, memo, record, raw);
        if (!epoch) return std::unexpected(epoch.error());
        record.name = f.name;
        record.satellite.reset();
        if (auto v = parent_values(line, record, *count, *bias, f.value2); !v) return std::unexpected(v.error());
        finish(line, record, *epoch, *count, memo);
        return {};
    }
    if (f.value1.empty()) {
        return std::unexpected(Error{Error::MalformedAsRecord{line, "expected at least 10 fields", trimmed(text)}});
    }
    auto satellite = read_satellite(line, f.name);
    if (!satellite) return std::unexpected(satellite.error());
    auto fields = epoch_fields_step(line, f, epoch_reading, memo, raw);
    if (!fields) return std::unexpected(fields.error());
    auto bias = strict_double(line, "bias", f.value1);
    if (!bias) return std::unexpected(bias.error());
    auto epoch = epoch_step(line, *fields, f, epoch_reading, memo, record, raw);
    if (!epoch) return std::unexpected(epoch.error());
    auto count = read_count(line, f.count);
    if (!count) return std::unexpected(count.error());
    record.name = f.name;
    record.satellite = *satellite;
    if (auto v = parent_values(line, record, *count, *bias, f.value2); !v) return std::unexpected(v.error());
    finish(line, record, *epoch, *count, memo);
    return {};
}

// Which columns a layout's fields cover, for a one-pass column test: per
// column, and per block of eight columns as a byte mask of the columns
// outside every field.
template <std::size_t N>
struct Coverage {
    std::array<bool, 96> covered{};
    std::array<std::uint64_t, 12> outside{};
    std::array<ColumnRange, N> ranges{};
    explicit constexpr Coverage(const std::array<ColumnRange, N>& r) : ranges(r) {
        for (const ColumnRange& range : r) {
            for (std::size_t k = range.start; k < range.end && k < covered.size(); ++k) covered[k] = true;
        }
        for (std::size_t k = 0; k < covered.size(); ++k) {
            if (!covered[k]) outside[k / 8] |= std::uint64_t{0xff} << (8 * (k % 8));
        }
    }
};

constexpr Coverage<11> kParentCoverV300(kParentV300);
constexpr Coverage<11> kParentCoverV304(kParentV304);
constexpr Coverage<4> kContinuationCoverV300(kContinuationV300);
constexpr Coverage<4> kContinuationCoverV304(kContinuationV304);

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;

// Bit 7 of each byte of an all-ASCII word that is ASCII white space (a
// space, or tab to carriage return). Bytes below 0x80 carry nothing into
// their neighbours here.
std::uint64_t ascii_space_bytes(std::uint64_t word) noexcept {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t space = ~((word ^ kSpaces) + kLow7) & kHighBits;
    const std::uint64_t at_least_tab = (word + 0x7777777777777777ULL) & kHighBits;    // byte >= 9
    const std::uint64_t above_return = (word + 0x7272727272727272ULL) & kHighBits;    // byte >= 14
    return space | (at_least_tab & ~above_return);
}

// The eight bit-7 flags of a word as the eight low bits, first byte lowest.
unsigned byte_flags(std::uint64_t high_bits) noexcept {
    return static_cast<unsigned>(((high_bits >> 7) * 0x0102040810204080ULL) >> 56);
}

// One field of cut_columns from the visible marks of the line's first 128
// columns (`low` 0 to 63, `high` 64 to 127).
template <ColumnRange R>
std::string_view cut_field(std::string_view line, std::uint64_t low, std::uint64_t high) noexcept {
    static_assert(R.start < R.end && R.end <= 128);
    if (R.start >= line.size()) return {};
    const std::size_t end = std::min(R.end, line.size());
    // Marks past the line's end are clear, so the field's full range serves.
    constexpr auto mask = [](std::size_t word) {
        std::uint64_t m = 0;
        for (std::size_t c = R.start; c < R.end; ++c) {
            if (c / 64 == word) m |= std::uint64_t{1} << (c % 64);
        }
        return m;
    };
    low &= mask(0);
    high &= mask(1);
    if ((low | high) == 0) return std::string_view(line.data() + end, 0);
    const std::size_t first = low != 0 ? static_cast<std::size_t>(std::countr_zero(low))
                                       : 64 + static_cast<std::size_t>(std::countr_zero(high));
    const std::size_t last = high != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(high))
                                       : 63 - static_cast<std::size_t>(std::countl_zero(low));
    return std::string_view(line.data() + first, last - first + 1);
}

// The test of the readers' toolkit's fixed-column cut in one pass: every
// byte ASCII and every non-blank byte inside a field. On the way it marks,
// for the first 128 columns, which bytes are visible (not ASCII white
// space: `low` 0 to 63, `high` 64 to 127), so that each field is trimmed
// by finding its first and last visible column. The last part of a word is
// read as if padded with spaces, which pass every test and are never
// visible, as the columns past the line's end would be.
template <const auto& Cover>
bool mark_visible(std::string_view line, std::uint64_t& low, std::uint64_t& high) noexcept {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::size_t pos = 0;
#if defined(__SSE2__)
    // Sixteen columns at a time: per column one bit each for a byte above
    // 0x7f, a space and tab to carriage return; the tail is the line's last
    // sixteen bytes, of which only the new columns count.
    static constexpr auto kOutside16 = [] {
        std::array<std::uint32_t, 8> m{};
        for (std::size_t c = 0; c < 128; ++c) {
            if (c >= Cover.covered.size() || !Cover.covered[c]) m[c / 16] |= 1U << (c % 16);
        }
        return m;
    }();
    const auto marks = [&](const char* at, std::uint32_t& non_space, std::uint32_t& visible) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const std::uint32_t high_bit = static_cast<std::uint32_t>(_mm_movemask_epi8(v));
        const std::uint32_t space = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        const __m128i control = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(8)), _mm_cmplt_epi8(v, _mm_set1_epi8(14)));
        const std::uint32_t control_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(control));
        non_space = ~space & 0xffffU;
        visible = ~(space | control_bits) & 0xffffU;
        return high_bit;
    };
    const auto place = [&](std::size_t at, std::uint64_t bits) {
        if (at < 64) {
            lo |= bits << at;
        } else if (at < 128) {
            hi |= bits << (at - 64);
        }
    };
    if (line.size() >= 16) {
        for (; pos + 16 <= line.size(); pos += 16) {
            std::uint32_t non_space = 0;
            std::uint32_t visible = 0;
            if (marks(line.data() + pos, non_space, visible) != 0) return false;
            const std::uint32_t outside = pos < 128 ? kOutside16[pos / 16] : 0xffffU;
            if ((non_space & outside) != 0) return false;
            place(pos, visible);
        }
        if (pos < line.size()) {
            const std::size_t fresh = line.size() - pos;
            std::uint32_t non_space = 0;
            std::uint32_t visible = 0;
            const std::uint32_t high_bit = marks(line.data() + line.size() - 16, non_space, visible) >> (16 - fresh);
            non_space >>= 16 - fresh;
            visible >>= 16 - fresh;
            const std::uint32_t outside = (pos < 128 ? kOutside16[pos / 16] : 0xffffU) & ((1U << fresh) - 1);
            if (high_bit != 0 || (non_space & outside) != 0) return false;
            place(pos, visible);
        }
        low = lo;
        high = hi;
        return true;
    }
#endif
    for (; pos < line.size(); pos += 8) {
        std::uint64_t word = kSpaces;
        if (pos + 8 <= line.size()) {
            std::memcpy(&word, line.data() + pos, 8);
        } else {
            // Byte by byte: a short copy over a stored word would stall the
            // load that follows it.
            for (std::size_t k = 0; k < line.size() - pos; ++k) {
                word = (word & ~(std::uint64_t{0xff} << (8 * k))) |
                       (std::uint64_t{static_cast<unsigned char>(line[pos + k])} << (8 * k));
            }
        }
        const std::uint64_t outside = pos / 8 < Cover.outside.size() ? Cover.outside[pos / 8] : ~std::uint64_t{0};
        if ((word & kHighBits) != 0 || ((word ^ kSpaces) & outside) != 0) return false;
        const std::uint64_t flags = byte_flags(~ascii_space_bytes(word) & kHighBits);
        if (pos < 64) {
            lo |= flags << pos;
        } else if (pos < 128) {
            hi |= flags << (pos - 64);
        }
    }
    low = lo;
    high = hi;
    return true;
}

// The fixed-column cut: none when the test fails; else each field the
// trimmed bytes of its range, cut at the line's end.
template <const auto& Cover>
auto cut_columns(std::string_view line) {
    using Fields = std::array<std::string_view, Cover.ranges.size()>;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    if (!mark_visible<Cover>(line, low, high)) return std::optional<Fields>();
    return [&]<std::size_t... K>(std::index_sequence<K...>) {
        return std::optional<Fields>(std::in_place, Fields{cut_field<Cover.ranges[K]>(line, low, high)...});
    }(std::make_index_sequence<Cover.ranges.size()>{});
}

// Room for a line's parent fields, not cleared beforehand: a cut that
// succeeds writes every field, and clearing a record of fields for every
// line costs more than the cut.
union ParentCut {
    ParentCut() noexcept {}
    ParentFields fields;
};

// The parent fields of a layout's cut, built in place; false when the line
// does not fit the layout's columns. (Built aside and copied, the fields'
// halves stored apart and loaded whole would stall every line.)
template <const auto& Cover>
bool cut_parent_as(std::string_view text, ParentCut& out) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    if (!mark_visible<Cover>(text, low, high)) return false;
    constexpr const auto& r = Cover.ranges;
    ::new (static_cast<void*>(&out.fields))
        ParentFields{cut_field<r[0]>(text, low, high), cut_field<r[1]>(text, low, high),
                     cut_field<r[2]>(text, low, high), cut_field<r[3]>(text, low, high),
                     cut_field<r[4]>(text, low, high), cut_field<r[5]>(text, low, high),
                     cut_field<r[6]>(text, low, high), cut_field<r[7]>(text, low, high),
                     cut_field<r[8]>(text, low, high), cut_field<r[9]>(text, low, high),
                     cut_field<r[10]>(text, low, high)};
    return true;
}

bool cut_parent(std::string_view text, ClockLayout layout, ParentCut& out) {
    return layout == ClockLayout::V304 ? cut_parent_as<kParentCoverV304>(text, out)
                                       : cut_parent_as<kParentCoverV300>(text, out);
}

std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> out;
    format::tokens::Tokenizer walk(text);
    while (auto token = walk.next_str()) out.push_back(*token);
    return out;
}

// Values read apart by whitespace still come in one written width. The line's
// last value, the line ending at its last character and narrower than the two
// or more values before it, which all share a width, is that width cut short.
// Fewer values give no width to judge by (".32" after an E19.12 bias is a
// value written so).
bool whitespace_value_cut_at_end(std::string_view text, std::span<const std::string_view> values) {
    if (values.size() < 3) return false;
    const std::string_view last = values.back();
    if (last.data() + last.size() != text.data() + text.size()) return false;
    const std::size_t width = values.front().size();
    const auto earlier = values.first(values.size() - 1);
    const bool one_width =
        std::all_of(earlier.begin(), earlier.end(), [&](std::string_view v) { return v.size() == width; });
    return one_width && last.size() < width;
}

Result<void> read_parent_whitespace(std::size_t line, std::string_view text, const EpochReading& reading,
                                    EpochMemo* memo, RecordScan& record) {
    const auto t = tokens_of(text);
    if (t.empty()) return std::unexpected(Error::bad_field(line, "record_type", ""));
    const auto type = record_type_from_code(t[0]);
    if (!type) return std::unexpected(Error::bad_field(line, "record_type", std::string(t[0])));
    record.record_type = *type;
    record.reading = ClockRecordReading::whitespace();
    if (*type == ClockRecordType::AS) {
        if (t.size() < 10) {
            return std::unexpected(Error{Error::MalformedAsRecord{line, "expected at least 10 fields", trimmed(text)}});
        }
        const ParentFields f{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                             t.size() > 10 ? std::optional<std::string_view>(t[10]) : std::nullopt};
        auto satellite = read_satellite(line, f.name);
        if (!satellite) return std::unexpected(satellite.error());
        auto fields = epoch_fields_step(line, f, reading, memo);
        if (!fields) return std::unexpected(fields.error());
        auto bias = strict_double(line, "bias", f.value1);
        if (!bias) return std::unexpected(bias.error());
        auto epoch = epoch_step(line, *fields, f, reading, memo, record);
        if (!epoch) return std::unexpected(epoch.error());
        auto count = read_count(line, f.count);
        if (!count) return std::unexpected(count.error());
        if (!f.value2 && *count > 1) return std::unexpected(Error::bad_field(line, "sigma", ""));
        record.name = f.name;
        record.satellite = *satellite;
        if (auto v = parent_values(line, record, *count, *bias, f.value2); !v) return std::unexpected(v.error());
        if (t.size() > 11) {
            return std::unexpected(
                Error{Error::MalformedAsRecord{line, "excess values in parent record", trimmed(text)}});
        }
        finish(line, record, *epoch, *count, memo);
        return {};
    }
    if (t.size() < 9) return std::unexpected(Error::bad_field(line, "count", ""));
    auto count = read_count(line, t[8]);
    if (!count) return std::unexpected(count.error());
    if (t.size() < 10) return std::unexpected(Error::bad_field(line, "bias", ""));
    const std::size_t after = t.size() - 10;
    if (after == 0 && *count > 1) return std::unexpected(Error::bad_field(line, "sigma", ""));
    if (after >= 2) return std::unexpected(Error::bad_field(line, "sigma", "excess value in parent record"));
    const ParentFields f{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                         after == 1 ? std::optional<std::string_view>(t[10]) : std::nullopt};
    auto fields = epoch_fields_step(line, f, reading, memo);
    if (!fields) return std::unexpected(fields.error());
    auto bias = strict_double(line, "bias", f.value1);
    if (!bias) return std::unexpected(bias.error());
    auto epoch = epoch_step(line, *fields, f, reading, memo, record);
    if (!epoch) return std::unexpected(epoch.error());
    record.name = f.name;
    record.satellite.reset();
    if (auto v = parent_values(line, record, *count, *bias, f.value2); !v) return std::unexpected(v.error());
    finish(line, record, *epoch, *count, memo);
    return {};
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool read_parent_trailing(std::size_t line, std::string_view text, ClockLayout layout, const EpochReading& reading,
                          EpochMemo* memo, RecordScan& record) {
    const std::size_t end = layout == ClockLayout::V304 ? 85 : 79;
    if (!is_ascii(text) || text.size() <= end) return false;
    if (validate::trim_white_space(text.substr(end)).empty()) return false;
    // A record glued onto the end of another is no trailing text: kept as
    // such, it would be lost as a record.
    if (is_potential_parent_record(text.substr(end))) return false;
    ParentCut cut;
    if (!cut_parent(text.substr(0, end), layout, cut) || !two_ascii_letters(cut.fields.type)) return false;
    if (!read_parent_columns(line, text, layout, cut.fields, ClockRecordReading::trailing_text(layout), reading, memo,
                             record)) {
        return false;
    }
    record.trailing_text = std::pair{text.substr(end), end};
    return true;
}

std::string_view line_at(std::string_view source, std::span<const std::size_t> starts, std::size_t index) {
    return header::header_entry_content(source, starts, index);
}

void place(std::vector<std::size_t>& lines, std::size_t line, bool append) {
    if (append) {
        lines.push_back(line);
    } else {
        lines.insert(std::lower_bound(lines.begin(), lines.end(), line), line);
    }
}

// read_continuation into fixed storage: the needed values, then the surplus
// ones with their slots.
struct ContinuationScan {
    std::array<double, 4> values{};
    std::size_t value_count = 0;
    std::array<std::pair<std::size_t, double>, 4> surplus{};
    std::size_t surplus_count = 0;
    ClockRecordReading reading;
};

Result<ContinuationScan> scan_continuation(std::size_t line_number, std::string_view line, std::size_t needed,
                                           std::optional<ClockLayout> layout) {
    const auto fail = [&](std::string_view reason) {
        return std::unexpected(Error{Error::MalformedContinuation{line_number, reason, trimmed(line)}});
    };
    if (needed < 1 || needed > 4) return fail("invalid needed value count");
    ContinuationScan out;
    const auto place_values = [&](std::span<const std::string_view> fields) -> Result<void> {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (fields[k].empty()) continue;
            auto value = parse_f64(fields[k], kContinuationNames[k]);
            if (!value) return fail("invalid numeric field");
            if (k < needed) {
                out.values[out.value_count++] = *value;
            } else {
                out.surplus[out.surplus_count++] = {k + 2, *value};
            }
        }
        return {};
    };
    const ClockLayout first =
        (layout == ClockLayout::V304 || (!layout && line.starts_with("   "))) ? ClockLayout::V304 : ClockLayout::V300;
    for (const ClockLayout l : {first, header::other_layout(first)}) {
        const auto cut = l == ClockLayout::V304 ? cut_columns<kContinuationCoverV304>(line)
                                                : cut_columns<kContinuationCoverV300>(line);
        if (!cut) continue;
        const auto& fields = *cut;
        const bool any = std::any_of(fields.begin(), fields.end(), [](std::string_view f) { return !f.empty(); });
        const bool single = std::all_of(fields.begin(), fields.end(), [](std::string_view f) {
            format::tokens::Tokenizer walk(f);
            walk.next_str();
            return !walk.next_str().has_value();
        });
        if (!any || !single) continue;
        const WrittenNumber* short_value = l == ClockLayout::V304 ? number_cut_at_end(line, kContinuationNumbersV304)
                                                                  : number_cut_at_end(line, kContinuationNumbersV300);
        if (short_value != nullptr) return fail("a value cut short by the line's end");
        for (std::size_t k = 0; k < needed; ++k) {
            if (fields[k].empty()) return fail("missing required continuation value");
        }
        out.reading = ClockRecordReading::columns(l);
        if (auto placed = place_values(fields); !placed) return std::unexpected(placed.error());
        return out;
    }
    const auto t = tokens_of(line);
    if (t.size() < needed) return fail("too few values in continuation line");
    if (t.size() > 4) return fail("excess values in continuation line");
    if (whitespace_value_cut_at_end(line, t)) {
        constexpr std::string_view kCutValue[4] = {
            "rate cut short by the line's end", "rate_sigma cut short by the line's end",
            "acceleration cut short by the line's end", "acceleration_sigma cut short by the line's end"};
        return fail(kCutValue[t.size() - 1]);
    }
    out.reading = ClockRecordReading::whitespace();
    if (auto placed = place_values(t); !placed) return std::unexpected(placed.error());
    return out;
}

}  // namespace

std::string_view record_type_code(ClockRecordType type) noexcept {
    constexpr std::string_view kCodes[] = {"AR", "AS", "CR", "DR", "MS"};
    return kCodes[static_cast<std::size_t>(type)];
}

std::optional<ClockRecordType> record_type_from_code(std::string_view code) noexcept {
    if (code.size() != 2) return std::nullopt;
    switch ((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 8) | static_cast<unsigned char>(code[1])) {
        case ('A' << 8) | 'R': return ClockRecordType::AR;
        case ('A' << 8) | 'S': return ClockRecordType::AS;
        case ('C' << 8) | 'R': return ClockRecordType::CR;
        case ('D' << 8) | 'R': return ClockRecordType::DR;
        case ('M' << 8) | 'S': return ClockRecordType::MS;
        default: return std::nullopt;
    }
}

std::string ClockRecordReading::debug() const {
    switch (kind) {
        case Kind::Columns: return "Columns(" + std::string(header::layout_name(layout)) + ")";
        case Kind::Whitespace: return "Whitespace";
        case Kind::ColumnsTrailingText: return "ColumnsTrailingText(" + std::string(header::layout_name(layout)) + ")";
        case Kind::Edited: return "Edited";
    }
    return "Edited";
}

ClockEpoch ClockRecord::civil_epoch() const {
    const __int128 femto = static_cast<__int128>(civil.second) * 1'000'000'000'000'000 +
                           static_cast<__int128>(civil.microsecond) * 1'000'000'000 + civil.femtosecond;
    return ClockEpoch{static_cast<std::int32_t>(civil.year),
                      static_cast<std::uint8_t>(civil.month),
                      static_cast<std::uint8_t>(civil.day),
                      static_cast<std::uint8_t>(civil.hour),
                      static_cast<std::uint8_t>(civil.minute),
                      astro::time::civil::seconds_from_femtoseconds(femto)};
}

std::optional<ClockPoint> ClockRecord::clock_point() const {
    if (record_type != ClockRecordType::AS || !epoch || values.empty()) return std::nullopt;
    return ClockPoint{*epoch, PointEpochSource::civil(civil), AdditionalValues(std::span(values).subspan(1)),
                      values.front()};
}

namespace {

constexpr std::string_view kValueSlots[6] = {"bias_s", "sigma", "rate", "rate_sigma", "acceleration",
                                             "acceleration_sigma"};

bool is_name_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_ascii_token(std::string_view name) noexcept {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || is_name_space(c);
    });
}

}  // namespace

std::expected<void, RinexClockError> validate_name(std::string_view name, std::string_view field, bool wide) {
    if (!is_ascii_token(name)) return std::unexpected(Error::invalid_input(field, "must be a non-empty ASCII token"));
    if (name.size() > (wide ? 9u : 4u)) {
        return std::unexpected(Error::invalid_input(field, "wider than the name field of the layout"));
    }
    return {};
}

std::expected<void, RinexClockError> check_record_values(std::span<const double> values) {
    if (values.empty()) return std::unexpected(Error::invalid_input("bias_s", "a record states at least its bias"));
    if (!std::isfinite(values[0])) return std::unexpected(Error::invalid_input("bias_s", "must be finite"));
    if (values.size() > 6) {
        return std::unexpected(
            Error::invalid_input("additional_values", "cannot exceed 5 additional values (maximum count is 6)"));
    }
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (!std::isfinite(values[k])) return std::unexpected(Error::invalid_input(kValueSlots[k], "must be finite"));
    }
    return {};
}

std::expected<ClockRecord, RinexClockError> ClockRecord::create(ClockRecordType type, std::string_view name,
                                                                const ClockEpoch& epoch, std::vector<double> values) {
    if (auto checked = check_record_values(values); !checked) return std::unexpected(checked.error());
    ClockRecord record;
    record.record_type = type;
    if (type == ClockRecordType::AS) {
        const auto id = id::GnssSatelliteId::parse(validate::trim_white_space(name));
        if (!id) return std::unexpected(Error::invalid_input("satellite", "not a RINEX satellite identifier"));
        record.name = id->token();
        record.satellite = record.name;
    } else {
        if (!is_ascii_token(name)) {
            return std::unexpected(Error::invalid_input("name", "must be a non-empty ASCII token"));
        }
        if (name.size() > 9) return std::unexpected(Error::invalid_input("name", "wider than the name field of the layout"));
        record.name = std::string(name);
    }
    // The product decides later whether its timeline has leap seconds.
    const auto civil = clock_epoch_to_civil(epoch, /*refuse_leap_label=*/false);
    if (!civil) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
    record.civil = *civil;
    record.values = std::move(values);
    record.reading = ClockRecordReading::edited();
    return record;
}

bool is_potential_parent_record(std::string_view line) noexcept {
    format::tokens::Tokenizer walk(line);
    const auto first = walk.next_str();
    return first && record_type_from_code(*first).has_value();
}

ClockRecord detail::RecordScan::to_record() const {
    ClockRecord record;
    record.line = line;
    record.line_count = line_count;
    record.record_type = record_type;
    record.name = std::string(name);
    if (satellite) record.satellite = std::string(satellite->data(), satellite->size());
    record.epoch = epoch;
    record.civil = civil;
    record.seconds_text = std::string(seconds_text);
    record.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(value_count));
    record.surplus_values.assign(surplus.begin(), surplus.begin() + static_cast<std::ptrdiff_t>(surplus_count));
    record.reading = reading;
    record.continuation_reading = continuation_reading;
    if (trailing_text) record.trailing_text = std::pair{std::string(trailing_text->first), trailing_text->second};
    return record;
}

std::expected<void, RinexClockError> detail::scan_parent(std::size_t line_number, std::string_view line,
                                                         std::optional<ClockLayout> layout,
                                                         const EpochReading& epoch_reading, EpochMemo* memo,
                                                         RecordScan& out) {
    // A way of reading that succeeds sets every field but the two only the
    // trailing-text reading and the continuation set, which start cleared;
    // the trailing-text reading, tried after a failed one, starts afresh.
    out.trailing_text.reset();
    out.continuation_reading.reset();
    const ClockLayout first = layout.value_or(ClockLayout::V300);
    for (const ClockLayout l : {first, header::other_layout(first)}) {
        ParentCut cut;
        if (cut_parent(line, l, cut) && two_ascii_letters(cut.fields.type)) {
            return read_parent_columns(line_number, line, l, cut.fields, ClockRecordReading::columns(l), epoch_reading,
                                       memo, out);
        }
    }
    auto spaced = read_parent_whitespace(line_number, line, epoch_reading, memo, out);
    if (spaced) return spaced;
    for (const ClockLayout l : {first, header::other_layout(first)}) {
        RecordScan trailing;
        if (read_parent_trailing(line_number, line, l, epoch_reading, memo, trailing)) {
            out = trailing;
            return {};
        }
    }
    return spaced;
}

std::expected<ParentRead, RinexClockError> read_parent(std::size_t line_number, std::string_view line,
                                                       std::optional<ClockLayout> layout,
                                                       const EpochReading& epoch_reading) {
    RecordScan scan;
    if (auto read = detail::scan_parent(line_number, line, layout, epoch_reading, nullptr, scan); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return ParentRead{scan.to_record(), scan.declared};
}

std::expected<ContinuationRead, RinexClockError> read_continuation(std::size_t line_number, std::string_view line,
                                                                   std::size_t needed,
                                                                   std::optional<ClockLayout> layout) {
    auto scan = scan_continuation(line_number, line, needed, layout);
    if (!scan) return std::unexpected(std::move(scan.error()));
    ContinuationRead out;
    out.values.assign(scan->values.begin(), scan->values.begin() + static_cast<std::ptrdiff_t>(scan->value_count));
    out.surplus_values.assign(scan->surplus.begin(),
                              scan->surplus.begin() + static_cast<std::ptrdiff_t>(scan->surplus_count));
    out.reading = scan->reading;
    return out;
}

std::expected<void, RecordAtError> detail::scan_record_at(std::string_view source,
                                                          std::span<const std::size_t> line_starts, std::size_t index,
                                                          std::optional<ClockLayout> layout,
                                                          const EpochReading& epoch_reading, EpochMemo* memo,
                                                          RecordScan& record) {
    return scan_record_with(line_at(source, line_starts, index), source, line_starts, index, layout, epoch_reading,
                            memo, record);
}

std::expected<void, RecordAtError> detail::scan_record_with(std::string_view parent_text, std::string_view source,
                                                            std::span<const std::size_t> line_starts,
                                                            std::size_t index, std::optional<ClockLayout> layout,
                                                            const EpochReading& epoch_reading, EpochMemo* memo,
                                                            RecordScan& record) {
    const std::size_t parent_line = index + 1;
    if (auto parent = scan_parent(parent_line, parent_text, layout, epoch_reading, memo, record);
        !parent) {
        return std::unexpected(RecordAtError{std::move(parent.error()), parent_line, 1});
    }
    const std::size_t declared = record.declared;
    if (declared <= 2) return {};
    const auto missing = [&] {
        return std::unexpected(RecordAtError{
            Error{Error::MissingContinuation{parent_line, std::string(record_type_code(record.record_type))}},
            parent_line, 1});
    };
    for (std::size_t k = index + 1; k < line_starts.size(); ++k) {
        const std::string_view text = line_at(source, line_starts, k);
        if (blank_text(text)) continue;
        if (is_potential_parent_record(text)) return missing();
        const std::size_t walked = k - index + 1;
        auto continuation = scan_continuation(k + 1, text, declared - 2, layout);
        if (!continuation) return std::unexpected(RecordAtError{std::move(continuation.error()), k + 1, walked});
        for (std::size_t v = 0; v < continuation->value_count; ++v) push_value(record, continuation->values[v]);
        for (std::size_t v = 0; v < continuation->surplus_count; ++v) {
            push_surplus(record, continuation->surplus[v].first, continuation->surplus[v].second);
        }
        record.continuation_reading = continuation->reading;
        record.line_count = walked;
        return {};
    }
    return missing();
}

std::expected<RecordAt, RecordAtError> read_record_at(std::string_view source,
                                                      std::span<const std::size_t> line_starts, std::size_t index,
                                                      std::optional<ClockLayout> layout,
                                                      const EpochReading& epoch_reading) {
    RecordScan scan;
    if (auto read = detail::scan_record_at(source, line_starts, index, layout, epoch_reading, nullptr, scan); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return RecordAt{scan.to_record(), scan.line_count};
}

void detail::note_record_lines(Derived& derived, std::size_t line, ClockRecordType type,
                               const ClockRecordReading& reading, const std::optional<ClockRecordReading>& continuation,
                               bool trailing_text, bool surplus, std::optional<ClockLayout> layout, bool append) {
    const ClockRecordReading& p = reading;
    const auto& c = continuation;
    const bool whitespace = p.kind == ClockRecordReading::Kind::Whitespace ||
                            (c && c->kind == ClockRecordReading::Kind::Whitespace);
    const auto other = [&](const ClockRecordReading& r) { return r.has_layout() && layout && r.layout != *layout; };
    const bool other_layout = !whitespace && layout && (other(p) || (c && other(*c)));
    const bool trailing = p.kind == ClockRecordReading::Kind::ColumnsTrailingText ||
                          (c && c->kind == ClockRecordReading::Kind::ColumnsTrailingText) || trailing_text;
    if (surplus) place(derived.surplus_lines, line, append);
    if (other_layout) place(derived.other_layout_lines, line, append);
    if (whitespace) place(derived.whitespace_lines, line, append);
    if (trailing) place(derived.trailing_text_lines, line, append);
    if (type != ClockRecordType::AS) {
        RinexClockSkip skip{std::string(record_type_code(type)), line};
        if (append) {
            derived.skips.push_back(std::move(skip));
        } else {
            const auto at = std::lower_bound(derived.skips.begin(), derived.skips.end(), line,
                                             [](const RinexClockSkip& s, std::size_t l) { return s.line < l; });
            derived.skips.insert(at, std::move(skip));
        }
    }
}

void Derived::note_lines(Derived& derived, const ClockRecord& record, std::optional<ClockLayout> layout,
                         bool append) {
    if (!record.line) return;
    detail::note_record_lines(derived, *record.line, record.record_type, record.reading,
                              record.continuation_reading, record.trailing_text.has_value(),
                              !record.surplus_values.empty(), layout, append);
}

}  // namespace veldrian_core::rinex_clock
