// The IONEX reader: one pass over the lines, a header phase and a map phase.
// Lenient where the format is commonly bent (fixed columns or white-space
// fields, missing optional records, auxiliary blocks, "nan" values), strict
// where a product would otherwise be misread (geometry, map numbering and
// completeness, conflicting repeated records, 3-D products).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "format/text_intake.hpp"
#include "format/columns.hpp"
#include "format/tokens.hpp"
#include "interrupt/interrupt.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "ionex/reader_fields.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"
#include "validate/short_decimal.hpp"

namespace veldrian_core::ionex::grid {

namespace {

using astro::time::model::Instant;
using error::Error;
using header::IonexHeader;
using header::IonexMapKind;
using header::IonexWarning;
using validate::FieldError;
namespace columns = format::columns;

// Serves two ends: the filler for cells that have no value yet, and the span of a band whose
// longitude step is zero, so that the one isfinite test in open_band refuses that band along with
// the overflowing ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Absolute slack when a band's latitude, longitudes and height are matched to the header's
// geometry: degrees for the first two, kilometres for the height.
constexpr double kTolerance = 1e-6;
// States of a cell in `given_`; 0 means that no band has reached it. Both non-zero states count as
// given when duplicates and gaps are looked for, but only kGivenPresent turns into a value in the
// finished map.
constexpr std::uint8_t kGivenAbsent = 1;   // 9999 or nan
constexpr std::uint8_t kGivenPresent = 2;

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

// A refusal worked out from a record's values, placed at that record.
Error placed(Error e, std::string_view where) {
    // Only a Parse error carries a message that can be extended; an error of another kind passes
    // through unchanged. `where` is appended as it stands, so callers supply the leading blank and
    // the parentheses.
    if (const auto* p = e.get_if<error::Parse>()) return parse_error(p->message + std::string(where));
    return e;
}

std::string num(double v) { return error::display_f64(v); }
std::string num(std::size_t v) { return std::to_string(v); }

// Tests eight bytes at a time by masking the top bit of each, then the remaining bytes one by one.
// The memcpy lets the word load start at any address. Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i) {
        if (p[i] & 0x80) return false;
    }
    return true;
}

// A fixed set instead of std::isspace, which depends on the locale and is undefined for a negative
// char, as bytes from 0x80 up are where char is signed.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    // The common case: ASCII text with ASCII ends.
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_ascii_space(text[b])) ++b;
    while (e > b && is_ascii_space(text[e - 1])) --e;
    const std::string_view inner = text.substr(b, e - b);
    // A byte from 0x80 up at either end may belong to a wider white-space character, which the
    // byte loops above cannot recognise, so only such text pays for the general trimmer.
    if (!inner.empty() && (static_cast<unsigned char>(inner.front()) >= 0x80 ||
                           static_cast<unsigned char>(inner.back()) >= 0x80)) {
        return validate::trim_white_space(inner);
    }
    return inner;
}

std::string_view trim_end(std::string_view text) {
    // Cuts the end but keeps leading blanks, since columns are counted from the start of the line.
    // The new length runs from the start of `text` to the end of the trimmed view: two blanks,
    // "ab" and a blank give 2 + 2 = 4 characters. This works because trim returns a view into the
    // same text.
    const std::string_view t = trim(text);
    if (t.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(t.data() + t.size() - text.data()));
}

// Labels start at column 61. A line of 60 characters or fewer is taken whole as its own label, so
// a bare "END OF HEADER" is still recognised; a short line of values likewise yields its numbers
// as the label, which then matches no record.
std::string_view label_of(std::string_view line) {
    return line.size() > 60 ? trim(columns::raw_field_from(line, 60)) : trim(line);
}

std::string_view data_of(std::string_view line) { return columns::raw_field(line, 0, 60); }

bool rest_is_blank(std::string_view data, std::size_t from) {
    for (std::size_t i = from; i < data.size(); ++i) {
        if (data[i] != ' ') return false;
    }
    return true;
}

// The text of a one-value record: the trimmed columns [0, width) when the
// data is clean ASCII with blanks after them, else the only white-space
// token.
std::optional<std::string_view> one_value_text(std::string_view data, std::size_t width) {
    // The column reading is tried only for ASCII data, because one multi-byte character would
    // shift every byte position after it, and only with blanks behind the field, because a digit
    // there means the number runs past its columns. In the token reading a second token makes the
    // record unreadable.
    if (is_ascii(data) && rest_is_blank(data, width)) {
        if (auto f = columns::field(data, 0, width)) return *f;
    }
    format::tokens::Tokenizer tokens(data);
    const auto first = tokens.next_str();
    if (!first || tokens.next_str()) return std::nullopt;
    return first;
}

// Takes "3600" directly and "3600.0" by way of a double, but not "3600.5". The bound 9e15 lies
// below 2^53 (about 9.007e15), so each whole double that passes is exact and its conversion to 64
// bits is defined.
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (auto i = validate::strict_int<std::int64_t>(text, "IONEX whole number")) return *i;
    if (auto r = validate::strict_f64(text, "IONEX whole number")) {
        if (std::fabs(*r) < 9e15 && std::trunc(*r) == *r) return static_cast<std::int64_t>(*r);
    }
    return std::nullopt;
}

// Uses the integer parser alone, without the real-number fallback of whole_number: a map number is
// an identity that later checks compare exactly.
std::optional<std::uint64_t> map_number(std::string_view data) {
    const auto text = one_value_text(data, 6);
    if (!text) return std::nullopt;
    if (auto v = validate::strict_int<std::uint64_t>(*text, "IONEX map number")) return *v;
    return std::nullopt;
}

std::optional<std::int32_t> exponent_record(std::string_view data) {
    const auto text = one_value_text(data, 6);
    if (!text) return std::nullopt;
    if (auto v = validate::strict_int<std::int32_t>(*text, "EXPONENT")) return *v;
    return std::nullopt;
}

// Accepts a whole number in decimal form, through whole_number, and gives none for a negative one.
// The header treats that as an unreadable optional record, not as a reason to refuse the file.
std::optional<std::uint64_t> whole_count(std::string_view data) {
    const auto text = one_value_text(data, 6);
    if (!text) return std::nullopt;
    const auto v = whole_number(*text);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

std::optional<double> float_record(std::string_view data) {
    const auto text = one_value_text(data, 8);
    if (!text) return std::nullopt;
    if (auto v = validate::strict_f64(*text, "IONEX value")) return *v;
    return std::nullopt;
}

// Reads N numbers by columns first. If the record or any one field does not fit, it starts again
// on white-space tokens with a fresh array, so the two readings never mix. The token reading wants
// exactly N: one too few or one too many gives none.
template <std::size_t N>
std::optional<std::array<double, N>> reals(std::string_view data, const std::array<columns::ColumnRange, N>& ranges) {
    if (auto fields = columns::fixed_record(data, ranges)) {
        std::array<double, N> out{};
        bool ok = true;
        for (std::size_t i = 0; i < N && ok; ++i) {
            const auto v = validate::strict_f64((*fields)[i], "IONEX value");
            ok = v.has_value();
            if (ok) out[i] = *v;
        }
        if (ok) return out;
    }
    format::tokens::Tokenizer tokens(data);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto t = tokens.next_str();
        if (!t) return std::nullopt;
        const auto v = validate::strict_f64(*t, "IONEX value");
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    if (tokens.next_str()) return std::nullopt;
    return out;
}

// A plain decimal such as "-87.5" in a fixed field, blanks around it:
// exactly the strict parser's value, or none to leave it to that parser.
std::optional<double> quick_f64(std::string_view f) {
    // An all-blank field gives none here, which sends the whole band record to `reals`.
    const std::size_t first = f.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    return validate::short_decimal(f.substr(first, f.find_last_not_of(' ') + 1 - first));
}

// Ranges are zero-based and half-open: {2, 8} is the third to the eighth character. Axis and band
// records leave two blanks and then hold fields of six; epoch records start their six fields at
// the first character.
constexpr std::array<columns::ColumnRange, 3> kAxisColumns{{{2, 8}, {8, 14}, {14, 20}}};
constexpr std::array<columns::ColumnRange, 5> kBandColumns{{{2, 8}, {8, 14}, {14, 20}, {20, 26}, {26, 32}}};
constexpr std::array<columns::ColumnRange, 6> kEpochColumns{{{0, 6}, {6, 12}, {12, 18}, {18, 24}, {24, 30}, {30, 36}}};

using EpochFields = std::array<std::int64_t, 6>;

// Checks only that six whole numbers stand there, with seconds such as "0.0" allowed through
// whole_number. Whether they form a date is left to civil_j2000_seconds, which callers must run
// before they use the fields as a time.
std::optional<EpochFields> epoch_fields(std::string_view data) {
    if (auto fields = columns::fixed_record(data, kEpochColumns)) {
        EpochFields out{};
        bool ok = true;
        for (std::size_t i = 0; i < 6 && ok; ++i) {
            const auto v = whole_number((*fields)[i]);
            ok = v.has_value();
            if (ok) out[i] = *v;
        }
        if (ok) return out;
    }
    format::tokens::Tokenizer tokens(data);
    EpochFields out{};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto t = tokens.next_str();
        if (!t) return std::nullopt;
        const auto v = whole_number(*t);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    if (tokens.next_str()) return std::nullopt;
    return out;
}

// Proleptic Gregorian, uniform days: 24:00:00 is the midnight ending the day,
// a second of 60 does not exist here.
std::expected<std::int64_t, Error> civil_j2000_seconds(const EpochFields& f) {
    const auto [year, month, day, hour, minute, second] = f;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr std::int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The && chain has already bounded the month when kDays is indexed, and the conditional index
    // repeats that bound. Limits on every field also keep the sums below far from overflow.
    // February gains its day only in a leap year: 2000 is one, 1900 is not.
    const bool date_ok = year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                         day <= kDays[month >= 1 && month <= 12 ? month - 1 : 0] + (month == 2 && leap ? 1 : 0);
    if (!date_ok) {
        return std::unexpected(parse_error(
            "IONEX epoch " + FieldError::invalid_civil_date("civil datetime", year, month, day).message()));
    }
    // Hour 24 is accepted only as exactly 24:00:00; 24:00:01 fails the time check.
    const bool end_of_day = hour == 24 && minute == 0 && second == 0;
    const bool time_ok = minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
                         ((hour >= 0 && hour <= 23) || end_of_day);
    if (!time_ok) {
        return std::unexpected(parse_error("IONEX epoch " + FieldError::invalid_civil_time("civil datetime", hour, minute,
                                                                                           static_cast<double>(second))
                                                                .message()));
    }
    const std::int64_t days = astro::time::civil::day_number(year, month, day) - astro::time::civil::kJ2000DayNumber;
    // J2000 is noon, so half a day is taken off: midnight on 2000-01-01 is day 0 and gives -43200.
    // An hour of 24 needs no special case: 24:00:00 that day gives 86400 - 43200 = 43200, the same
    // as 00:00:00 on the next.
    return days * 86400 + hour * 3600 + minute * 60 + second - 43200;
}

// "2024-01-02 00:00:00", or the instant's debug form without a whole second.
std::string epoch_text(const Instant& epoch) {
    const auto s = exact_j2000_second(epoch);
    if (!s) return instant_debug(epoch);
    const auto c = astro::time::civil::civil_from_j2000_seconds(*s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute), static_cast<long long>(c.second));
    return buf;
}

// One value as written, before scaling. A nan entry holds 0, which means nothing; 9999 stays an
// ordinary number here, and read_band decides that it stands for an absent value.
struct Entry {
    std::int64_t value = 0;
    bool nan = false;
};

// CutValue: the fields read, but the line ends inside the last one's five
// columns, so that value lost its last digits; the entries are still given.
enum class ValueFailure { None, EmptyField, NonAscii, NotIntegers, CutValue, OffColumns };

// Setting bit 0x20 folds an ASCII letter to lower case, so "NaN", "NAN" and "nan" all match.
bool is_nan_text(std::string_view t) {
    return t.size() == 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'n';
}

// One 5-byte field of blanks, an optional sign and digits, then blanks: the
// usual shape, read without the general parser.
inline bool quick_i5(const char* f, std::size_t n, std::int64_t& out) {
    // `out` is written only on success. A field with no digits, or with anything but blanks after
    // them, returns false: "12 34" stops at the 3, where i is not n. The caller passes at most
    // five bytes, so `v` cannot overflow.
    std::size_t i = 0;
    while (i < n && f[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (f[i] == '-' || f[i] == '+')) {
        negative = f[i] == '-';
        ++i;
    }
    const std::size_t digits_from = i;
    std::int64_t v = 0;
    while (i < n && f[i] >= '0' && f[i] <= '9') {
        v = v * 10 + (f[i] - '0');
        ++i;
    }
    if (i == digits_from) return false;
    while (i < n && f[i] == ' ') ++i;
    if (i != n) return false;
    out = negative ? -v : v;
    return true;
}

// Entries go to `out`, which keeps its capacity between lines; the count
// read is `out_count`.
ValueFailure value_record(std::string_view line, std::vector<Entry>& out, std::size_t& out_count) {
    out_count = 0;
    // Trailing blanks go first, so an all-blank line leaves no fields and gives zero entries, and
    // any blank field met later is a gap before some value.
    line = trim_end(line);
    if (!is_ascii(line)) return ValueFailure::NonAscii;
    // Fields are at least 5 bytes, tokens at least 2 with their separator.
    if (out.size() < line.size() / 2 + 2) out.resize(line.size() / 2 + 2);
    // Entries are stored through this pointer without a bounds check, so the resize above has to
    // cover both readings: a line of 80 characters gets 42 slots, for at most 16 fields or 40
    // tokens. The vector must not change size after this point.
    Entry* entries = out.data();
    std::size_t n = 0;
    bool empty_field = false;
    bool fixed_ok = true;
    for (std::size_t pos = 0; pos < line.size(); pos += 5) {
        const std::size_t width = std::min<std::size_t>(5, line.size() - pos);
        const std::string_view raw(line.data() + pos, width);
        std::int64_t v = 0;
        // The quick reader settles the usual field; what it refuses falls through to the tests for
        // a blank field, for nan, and to the strict parser. The first field that none of them
        // reads ends the column reading.
        if (quick_i5(raw.data(), width, v)) {
            entries[n++] = {v, false};
            continue;
        }
        const std::string_view f = trim(raw);
        if (f.empty()) {
            // Only noted for now, since a later field may still show that the line was not written
            // in columns; the failure is reported once the column reading has held to the end.
            empty_field = true;
        } else if (is_nan_text(f)) {
            entries[n++] = {0, true};
        } else if (auto parsed = validate::strict_int<std::int64_t>(f, "IONEX value")) {
            entries[n++] = {*parsed, false};
        } else {
            fixed_ok = false;
            break;
        }
    }
    // Right-aligned I5 fields end a line on a whole field. A line that ends
    // short of one, with a field boundary inside a number, holds numbers
    // wider than their fields: cutting them at the columns would make two
    // values of one, so the line reads by white space.
    if (fixed_ok && line.size() % 5 != 0) {
        // For example two blanks, 123456, two blanks and 1234 make 14 characters. By columns they
        // would read as 123, 456 and 1234, each a valid integer; the boundary at position 5 falls
        // between the digits 3 and 4, so the line goes to the tokens and gives 123456 and 1234.
        for (std::size_t pos = 5; pos < line.size(); pos += 5) {
            if (line[pos - 1] != ' ' && line[pos] != ' ') {
                fixed_ok = false;
                break;
            }
        }
    }
    if (fixed_ok) {
        if (empty_field) return ValueFailure::EmptyField;
        out_count = n;
        // Start of the last, incomplete field: a line of 78 characters gives 75, the field in
        // columns 76 to 80. With a length divisible by five, `last` is the end of the line.
        // `out_count` is already set, because body_record needs to know that the line held values.
        const std::size_t last = line.size() - line.size() % 5;
        if (format::columns::cut_inside(line, last, last + 5)) return ValueFailure::CutValue;
        return ValueFailure::None;
    }
    // The second reading overwrites the entries of the first from the start. It is accepted only
    // if at least one token is wider than five characters, which is the sole reason for a line to
    // leave the columns: "123456 123457" passes, while two short numbers out of place give
    // OffColumns.
    n = 0;
    bool wider = false;
    format::tokens::Tokenizer tokens(trim(line));
    while (const auto t = tokens.next_str()) {
        wider = wider || t->size() > 5;
        if (is_nan_text(*t)) {
            entries[n++] = {0, true};
        } else if (auto parsed = validate::strict_int<std::int64_t>(*t, "IONEX value")) {
            entries[n++] = {*parsed, false};
        } else {
            return ValueFailure::NotIntegers;
        }
    }
    // Numbers that each fit I5 but do not stand in its columns were moved
    // off them: a digit pushed into the next field, whose columns would
    // read as other values.
    out_count = n;
    if (!wider) return ValueFailure::OffColumns;
    return ValueFailure::None;
}

// read_band uses this when a line is not made of integers: a known label there means that the band
// ended too early, anything else that the line itself is damaged. The two cases get different
// messages.
bool is_record_label(std::string_view label) {
    static const std::unordered_set<std::string_view> kLabels = {
        "COMMENT", "INTERVAL", "EXPONENT", "DESCRIPTION", "BASE RADIUS", "END OF FILE", "# OF STATIONS",
        "END OF HEADER", "MAP DIMENSION", "END OF RMS MAP", "END OF TEC MAP", "END OF AUX DATA",
        "# OF SATELLITES", "MAPPING FUNCTION", "ELEVATION CUTOFF", "OBSERVABLES USED", "START OF RMS MAP",
        "START OF TEC MAP", "EPOCH OF LAST MAP", "# OF MAPS IN FILE", "START OF AUX DATA", "END OF HEIGHT MAP",
        "EPOCH OF FIRST MAP", "HGT1 / HGT2 / DHGT", "LAT1 / LAT2 / DLAT", "LON1 / LON2 / DLON",
        "PGM / RUN BY / DATE", "START OF HEIGHT MAP", "IONEX VERSION / TYPE", "EPOCH OF CURRENT MAP",
        "LAT/LON1/LON2/DLON/H"};
    return kLabels.contains(label);
}

// The records that belong after END OF HEADER.
bool is_map_record(std::string_view label) {
    // EXPONENT, COMMENT and START OF AUX DATA are left out because they may stand in the header
    // too, so meeting one does not show that the header is over.
    static const std::unordered_set<std::string_view> kLabels = {
        "START OF TEC MAP", "START OF RMS MAP", "START OF HEIGHT MAP", "EPOCH OF CURRENT MAP",
        "LAT/LON1/LON2/DLON/H", "END OF TEC MAP", "END OF RMS MAP", "END OF HEIGHT MAP", "END OF FILE"};
    return kLabels.contains(label);
}

}  // namespace

// Shared with the writer, which must scale and generate axes exactly as
// this reader does.
double power_of_ten(std::int32_t e) {
    // The powers 10^0 to 10^22 are those a double holds exactly, so a table entry has no error and
    // a negative exponent costs one correctly rounded division. Beyond the table std::pow may
    // overflow to infinity or fall to zero; read_band tests each scaled value for being finite.
    static constexpr double kTable[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e >= 0 && e <= 22) return kTable[e];
    if (e < 0 && e >= -22) return 1.0 / kTable[-e];
    return std::pow(10.0, static_cast<double>(e));
}

std::expected<std::vector<double>, Error> node_axis(double start, double end, double step) {
    // The same bound of 360 in size applies to start, end and step, and non-finite input is caught
    // first, so that the arithmetic below starts from ordinary numbers.
    const auto check = [](double v, const char* field) -> std::optional<Error> {
        if (!std::isfinite(v)) return parse_error("IONEX " + FieldError::non_finite(field).message());
        if (std::fabs(v) > 360.0) {
            return parse_error("IONEX " + FieldError::out_of_range(field, -360.0, 360.0, true).message());
        }
        return std::nullopt;
    };
    if (auto e = check(start, "IONEX grid axis start")) return std::unexpected(std::move(*e));
    if (auto e = check(end, "IONEX grid axis end")) return std::unexpected(std::move(*e));
    if (auto e = check(step, "IONEX grid step")) return std::unexpected(std::move(*e));
    if (step == 0.0) return std::unexpected(parse_error("IONEX grid step is zero"));
    // The extra half step keeps rounding from losing the last node. 87.5 to -87.5 by -2.5 gives
    // (-87.5 - 1.25 - 87.5) / -2.5 = 70.5, whose floor plus one is 71 nodes. With the step +2.5
    // the span is -69.5, and the sign check refuses it.
    const double span = (end + step * 0.5 - start) / step;
    if (!std::isfinite(span)) {
        return std::unexpected(parse_error("IONEX " + FieldError::non_finite("IONEX grid span").message()));
    }
    if (span < 0.0) return std::unexpected(parse_error("IONEX grid span has the wrong sign"));
    // Limits an axis to 10000 nodes before anything is allocated; the count comes straight from
    // the text.
    if (span > 9999.0) {
        return std::unexpected(
            parse_error("IONEX " + FieldError::out_of_range("IONEX grid span", 0.0, 9999.0, true).message()));
    }
    const std::size_t count = static_cast<std::size_t>(std::floor(span)) + 1;
    std::vector<double> nodes(count);
    // Each node is computed from the start, not from the node before it, so rounding errors do not
    // add up along the axis.
    for (std::size_t i = 0; i < count; ++i) nodes[i] = start + static_cast<double>(i) * step;
    return nodes;
}

namespace {

// Round half away from zero, then the index if it lies in [0, count).
std::optional<std::size_t> node_index(double position, std::size_t count) {
    // The negated test also refuses NaN, for which every comparison is false. The result is merely
    // the nearest node: callers still have to compare that node with the value within kTolerance.
    const double r = std::round(position);
    if (!(r >= 0.0) || r >= static_cast<double>(count)) return std::nullopt;
    return static_cast<std::size_t>(r);
}

// A header record's value and the line of its first appearance, kept for messages; `line` means
// something only when `value` is set.
template <typename T>
struct Slot {
    std::optional<T> value;
    std::size_t line = 0;
};

// A finished RMS or HEIGHT map.
struct RelatedMap {
    // Kept aside until finish, because a related map may precede the TEC map of its number in the
    // file. Its epoch is optional; if given, it must equal that of the TEC map.
    IonexMapKind kind = IonexMapKind::Rms;
    std::size_t number = 0;
    std::size_t start_line = 0;
    std::optional<std::int64_t> epoch_s;
    std::size_t epoch_line = 0;
    std::vector<double> values;
    std::vector<std::uint8_t> present;
};

// State of the map between its START and END records. The cells themselves live in the Reader's
// `cells_` and `given_`, whose storage is reused from map to map.
struct OpenMap {
    IonexMapKind kind = IonexMapKind::Tec;
    std::size_t number = 0;
    std::size_t start_line = 0;
    std::optional<std::int64_t> epoch_s;
    std::size_t epoch_line = 0;
    bool own_exponent = false;
    bool warned = false;
    // Storage is committed at the first band once the rest of the text could
    // fill the map; until then only the given cells are remembered, so a
    // short text declaring a huge grid never allocates it.
    bool committed = false;
    // Set at the first band, when the choice of storage is made; that choice then holds for the
    // rest of the map, so that all its bands record their cells in the same place.
    bool any_band = false;
    // Cell indices given so far while the storage is not committed. It grows with the values
    // actually read, not with the size of the declared grid.
    std::unordered_set<std::size_t> sparse_given;
};

// Marks optional header records that were there but could not be read. finish tests these bits so
// as not to report such a record as missing; it is counted in `skipped_` instead.
enum Unreadable : unsigned {
    kVersionUnreadable = 1u << 0,
    kFirstEpochUnreadable = 1u << 1,
    kLastEpochUnreadable = 1u << 2,
    kIntervalUnreadable = 1u << 3,
    kMapsUnreadable = 1u << 4,
    kElevationUnreadable = 1u << 5,
    kStationsUnreadable = 1u << 6,
    kSatellitesUnreadable = 1u << 7,
};

// Reads one text once. The phases share one position in the text and must run in the order of
// `run`: the header fixes the grid, the body fills maps on it, and finish checks the maps against
// each other and against the header, then moves the members out. Every step reports refusal
// through its return value, and the first refusal ends the reading.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<Ionex::WithWarnings, Error> run();

private:
    bool next_line(std::string_view& line);
    std::optional<Error> read_header();
    std::optional<Error> header_record(std::string_view label, std::string_view data);
    std::optional<Error> end_of_header();
    std::optional<Error> read_body();
    std::optional<Error> body_record(std::string_view line, std::string_view label, std::string_view data);
    std::optional<Error> open_band(std::string_view data);
    std::optional<Error> read_band(double lat, std::size_t band_line, std::size_t row);
    std::optional<Error> close_map(std::string_view label, IonexMapKind kind, std::string_view data);
    std::expected<Ionex::WithWarnings, Error> finish();

    // Needs an open map, as does truncated_map below: both dereference `open_` unchecked, so
    // close_map resets it only as its last step.
    std::string kind_number() const {
        return std::string(header::map_kind_name(open_->kind)) + " map " + std::to_string(open_->number);
    }
    // The open map cut off by `where`: END OF FILE at a line, or the end of
    // the text.
    Error truncated_map(const std::string& where) const {
        const std::string k = header::map_kind_name(open_->kind);
        return parse_error("IONEX " + k + " map truncated before END OF " + k + " MAP (map " +
                           std::to_string(open_->number) + " starts at line " + std::to_string(open_->start_line) +
                           "; " + where + ")");
    }
    std::string text_end() const { return "the text ends at line " + std::to_string(line_no_); }

    template <typename T>
    std::optional<Error> set_once(Slot<T>& slot, T value, std::string_view label) {
        // Gives the rule for repeated records: the first one counts, an equal repeat passes
        // silently, and a different one is refused with both lines named. The slot keeps the line
        // of the first record.
        if (!slot.value) {
            slot.value = std::move(value);
            slot.line = line_no_;
            return std::nullopt;
        }
        if (*slot.value == value) return std::nullopt;
        return parse_error("IONEX header gives " + std::string(label) + " at lines " + std::to_string(slot.line) +
                           " and " + std::to_string(line_no_) + " with different values");
    }

    // Only a view: the caller's text has to outlive the Reader. What goes into the product is
    // copied into strings and vectors.
    std::string_view text_;
    std::size_t pos_ = 0;
    // Number, from 1, of the line that next_line gave last; it stays 0 if the text is empty.
    std::size_t line_no_ = 0;

    // Header records.
    Slot<std::pair<double, std::string>> version_;
    Slot<std::array<std::string, 3>> pgm_;
    std::vector<std::string> descriptions_;
    std::vector<std::string> comments_;
    // Epochs are held as the fields written, so repeated records are compared number by number:
    // 24:00:00 on one day and 00:00:00 on the next count as different, though they name one
    // instant.
    Slot<EpochFields> first_epoch_;
    Slot<EpochFields> last_epoch_;
    Slot<std::uint64_t> interval_;
    Slot<std::uint64_t> maps_in_file_;
    Slot<header::IonexMappingDeclaration> mapping_;
    Slot<double> elevation_;
    Slot<std::string> observables_;
    Slot<std::uint64_t> stations_;
    Slot<std::uint64_t> satellites_;
    Slot<double> base_radius_;
    Slot<std::int64_t> map_dimension_;
    Slot<std::array<double, 3>> hgt_;
    Slot<std::array<double, 3>> lat_;
    Slot<std::array<double, 3>> lon_;
    Slot<std::int32_t> header_exponent_;
    unsigned unreadable_ = 0;
    // Counts unreadable optional records, lines with unknown labels, lines after END OF FILE, and
    // each auxiliary block as one whatever its length.
    std::size_t skipped_ = 0;
    // Header lines of a label the reader does not know, with their line: a
    // required label written another way (a blank gained or lost) is named
    // where it stands.
    std::vector<std::pair<std::uint64_t, std::string>> unknown_labels_;
    bool version_not_first_ = false;
    bool seen_first_ = false;
    // The first map record read as a header record: where the header ends
    // when its END OF HEADER is lost.
    std::optional<std::pair<std::string, std::size_t>> map_record_in_header_;

    // Geometry fixed at the end of the header.
    std::vector<double> lat_nodes_;
    std::vector<double> lon_nodes_;
    double hgt1_ = 0.0;
    // The header's EXPONENT, or -1 without one. It stays fixed, while `exponent_` follows the
    // records in the body.
    std::int32_t exponent0_ = -1;

    // Map phase.
    std::optional<std::size_t> aux_start_;
    bool eof_seen_ = false;
    // The exponent in force. A record inside a map changes it for the following maps as well,
    // until another EXPONENT record comes.
    std::int32_t exponent_ = -1;
    // True while the exponent in force was set inside an earlier map and differs from the
    // header's. `carried_by_line_` is then the START line of that map, not the line of its
    // EXPONENT record.
    bool carried_ = false;
    std::size_t carried_by_line_ = 0;
    std::optional<OpenMap> open_;
    // Row-major, latitude by longitude, parallel to `given_`: the cell of row r and column c is r
    // * n_lon + c.
    std::vector<double> cells_;
    std::vector<std::uint8_t> given_;
    // Longitude column of each value in the current band, in the order of the values. It is valid
    // for the range in `band_key_` and only while `band_key_valid_` is set.
    std::vector<std::size_t> band_cols_;
    std::array<double, 3> band_key_{};
    bool band_key_valid_ = false;
    std::vector<Entry> entries_;
    std::size_t widest_line_ = 0;  // the most values a line has held
    std::vector<Instant> map_epochs_;
    // The three epoch vectors run in parallel: entry k belongs to TEC map k + 1.
    std::vector<std::int64_t> map_epochs_s_;
    std::vector<std::size_t> map_epoch_lines_;
    IonexCube tec_;
    std::vector<RelatedMap> related_;
    // Map number to the line of its START record, for finding a second map of the same kind and
    // number and naming the first.
    std::unordered_map<std::uint64_t, std::size_t> finished_rms_;
    std::unordered_map<std::uint64_t, std::size_t> finished_height_;
    // Kept apart while the body is read, so that finish can put the warnings on the header before
    // them.
    std::vector<IonexWarning> map_warnings_;
};

bool Reader::next_line(std::string_view& line) {
    // A newline at the very end starts no further line. One carriage return before a newline is
    // dropped, so files with either line ending read alike.
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
        line = text_.substr(pos_);
        pos_ = text_.size();
    } else {
        line = text_.substr(pos_, nl - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = nl + 1;
    }
    // Hourly maps of a month on a fine grid run to millions of lines.
    interrupt::poll_at_line(++line_no_);
    return true;
}

std::optional<Error> Reader::read_header() {
    std::string_view line;
    while (next_line(line)) {
        const std::string_view label = label_of(line);
        // Both tests are needed: a line with text in its first 60 columns and nothing after them
        // has an empty label but is not blank.
        if (label.empty() && trim(line).empty()) continue;
        if (!seen_first_) {
            seen_first_ = true;
            version_not_first_ = label != "IONEX VERSION / TYPE";
        }
        // Auxiliary lines pass unread, since the block may use any labels, even those of header
        // records. Meeting END OF HEADER inside it shows that its end is missing; without this
        // check the rest of the file would be swallowed.
        if (aux_start_) {
            if (label == "END OF HEADER") {
                return parse_error("IONEX START OF AUX DATA at line " + std::to_string(*aux_start_) +
                                   " is not closed before END OF HEADER at line " + std::to_string(line_no_));
            }
            if (label == "END OF AUX DATA") aux_start_.reset();
            continue;
        }
        if (label == "END OF HEADER") return end_of_header();
        // Only remembered, not refused at once: reading goes on, and the record is named only if
        // the text runs out without an END OF HEADER.
        if (!map_record_in_header_ && is_map_record(label)) map_record_in_header_ = {std::string(label), line_no_};
        if (auto e = header_record(label, data_of(line))) return e;
    }
    if (aux_start_) {
        return parse_error("IONEX START OF AUX DATA at line " + std::to_string(*aux_start_) +
                           " is not closed before the end of the file");
    }
    if (map_record_in_header_) {
        return parse_error("IONEX header has no END OF HEADER record before " + map_record_in_header_->first +
                           " at line " + std::to_string(map_record_in_header_->second));
    }
    if (line_no_ == 0) return parse_error("IONEX header has no END OF HEADER record");
    return parse_error("IONEX header has no END OF HEADER record (the text ends at line " + std::to_string(line_no_) +
                       ")");
}

std::optional<Error> Reader::header_record(std::string_view label, std::string_view data) {
    // Notes an unreadable optional record and returns "no error", so the reading continues without
    // its value. Records that fix the geometry or the scale do not come here; they refuse the
    // file.
    const auto listed = [&](unsigned flag) {
        unreadable_ |= flag;
        ++skipped_;
        return std::nullopt;
    };
    const auto axis = [&](Slot<std::array<double, 3>>& slot) -> std::optional<Error> {
        const auto values = reals(data, kAxisColumns);
        if (!values) {
            return parse_error("IONEX " + std::string(label) + " field unparsable at line " + std::to_string(line_no_));
        }
        return set_once(slot, *values, label);
    };
    // Counts that the product stores in 32 bits are limited here, so the casts in finish lose
    // nothing. The number of maps keeps its 64 bits, because finish compares it with the maps
    // found before deciding whether to store it.
    const auto count = [&](Slot<std::uint64_t>& slot, unsigned flag, bool below_2_32) -> std::optional<Error> {
        const auto v = whole_count(data);
        if (!v || (below_2_32 && *v > std::numeric_limits<std::uint32_t>::max())) return listed(flag);
        return set_once(slot, *v, label);
    };
    // The calendar check is made here although its result is dropped: finish converts the stored
    // fields again and dereferences the result without a test, which holds only because invalid
    // epochs never reach a slot.
    const auto epoch = [&](Slot<EpochFields>& slot, unsigned flag) -> std::optional<Error> {
        const auto f = epoch_fields(data);
        if (!f || !civil_j2000_seconds(*f)) return listed(flag);
        return set_once(slot, *f, label);
    };
    if (label == "IONEX VERSION / TYPE") {
        // Column 21 holds the file type. A blank or a short record passes, so that only a clearly
        // different type is refused.
        if (data.size() >= 21 && data[20] != 'I' && data[20] != ' ') {
            // The data is cut at a character boundary, so byte 21 may begin a
            // multi-byte character: show the whole character.
            const auto lead = static_cast<unsigned char>(data[20]);
            char32_t c = lead;
            const std::size_t width = lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (width > 1 && 20 + width <= data.size()) {
                // Decodes UTF-8 for the message: the mask keeps the payload bits of the lead byte,
                // and each further byte adds six. For 0xC3 0xA9 the width is 2, 0xC3 & 0x1F is 3,
                // and (3 << 6) | 0x29 is 0xE9. If the bytes do not all fit in the data, the lead
                // byte alone is shown.
                c = lead & (0x7Fu >> width);
                for (std::size_t k = 1; k < width; ++k) {
                    c = (c << 6) | (static_cast<unsigned char>(data[20 + k]) & 0x3Fu);
                }
            }
            return parse_error("IONEX VERSION / TYPE at line " + std::to_string(line_no_) + " gives file type " +
                               error::debug_char(c) + ", not I (ionosphere maps)");
        }
        std::optional<double> version;
        if (auto f = columns::field(data, 0, 8)) {
            if (auto v = validate::strict_f64(*f, "IONEX value")) version = *v;
        }
        // The second attempt looks at the first token only and lets others follow, unlike
        // one_value_text, because this record also holds the file type and the system.
        if (!version) {
            format::tokens::Tokenizer tokens(data);
            if (auto t = tokens.next_str()) {
                if (auto v = validate::strict_f64(*t, "IONEX value")) version = *v;
            }
        }
        if (!version) return listed(kVersionUnreadable);
        const auto system = columns::field(data, 40, 60);
        return set_once(version_, std::pair<double, std::string>(*version, std::string(system.value_or(""))), label);
    }
    if (label == "PGM / RUN BY / DATE") {
        std::array<std::string, 3> fields{std::string(columns::field(data, 0, 20).value_or("")),
                                          std::string(columns::field(data, 20, 40).value_or("")),
                                          std::string(columns::field(data, 40, 60).value_or(""))};
        return set_once(pgm_, std::move(fields), label);
    }
    if (label == "DESCRIPTION") {
        // Descriptions and comments may repeat freely, so they bypass set_once and gather in file
        // order. Leading blanks are kept, which preserves any indentation.
        descriptions_.emplace_back(trim_end(data));
        return std::nullopt;
    }
    if (label == "COMMENT") {
        comments_.emplace_back(trim_end(data));
        return std::nullopt;
    }
    if (label == "EPOCH OF FIRST MAP") return epoch(first_epoch_, kFirstEpochUnreadable);
    if (label == "EPOCH OF LAST MAP") return epoch(last_epoch_, kLastEpochUnreadable);
    if (label == "INTERVAL") return count(interval_, kIntervalUnreadable, true);
    if (label == "# OF MAPS IN FILE") return count(maps_in_file_, kMapsUnreadable, false);
    if (label == "# OF STATIONS") return count(stations_, kStationsUnreadable, true);
    if (label == "# OF SATELLITES") return count(satellites_, kSatellitesUnreadable, true);
    if (label == "MAPPING FUNCTION") {
        format::tokens::Tokenizer tokens(data);
        const auto code = tokens.next_str();
        return set_once(mapping_, header::IonexMappingFunction::from_code(code.value_or("")), label);
    }
    if (label == "ELEVATION CUTOFF") {
        const auto v = float_record(data);
        if (!v) return listed(kElevationUnreadable);
        return set_once(elevation_, *v, label);
    }
    if (label == "OBSERVABLES USED") return set_once(observables_, std::string(trim_end(data)), label);
    if (label == "BASE RADIUS") {
        const auto v = float_record(data);
        if (!v) return parse_error("IONEX BASE RADIUS field unparsable at line " + std::to_string(line_no_));
        return set_once(base_radius_, *v, label);
    }
    // Here only the number is read. end_of_header judges it, since the message for 3-D maps also
    // quotes the heights, which may come on a later line.
    if (label == "MAP DIMENSION") {
        const auto text = one_value_text(data, 6);
        std::optional<std::int64_t> v;
        if (text) {
            if (auto parsed = validate::strict_int<std::int64_t>(*text, "MAP DIMENSION")) v = *parsed;
        }
        if (!v) return parse_error("IONEX MAP DIMENSION field unparsable at line " + std::to_string(line_no_));
        return set_once(map_dimension_, *v, label);
    }
    if (label == "HGT1 / HGT2 / DHGT") return axis(hgt_);
    if (label == "LAT1 / LAT2 / DLAT") return axis(lat_);
    if (label == "LON1 / LON2 / DLON") return axis(lon_);
    if (label == "EXPONENT") {
        const auto v = exponent_record(data);
        if (!v) return parse_error("IONEX EXPONENT field unparsable at line " + std::to_string(line_no_));
        return set_once(header_exponent_, *v, label);
    }
    if (label == "START OF AUX DATA") {
        aux_start_ = line_no_;
        ++skipped_;
        return std::nullopt;
    }
    ++skipped_;
    // An unknown label is harmless by itself, but it is kept so that `missing` can point to it if
    // a required record turns out to be absent.
    unknown_labels_.emplace_back(line_no_, std::string(label));
    return std::nullopt;
}

namespace {

// Compares two labels with all blanks left out: "LAT1/LAT2/DLAT" matches "LAT1 / LAT2 / DLAT".
// Once blanks are skipped and one side is used up, they match only if the other is used up too.
// Tabs count as ordinary characters.
bool same_but_blanks(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        while (i < a.size() && a[i] == ' ') ++i;
        while (j < b.size() && b[j] == ' ') ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (a[i++] != b[j++]) return false;
    }
}

}  // namespace

std::optional<Error> Reader::end_of_header() {
    const std::string before_end = " before END OF HEADER at line " + std::to_string(line_no_);
    const auto missing = [&](std::string_view label) {
        std::string text = "IONEX missing " + std::string(label) + before_end;
        for (const auto& [at, written] : unknown_labels_) {
            if (same_but_blanks(written, label)) {
                text += "; line " + std::to_string(at) + " gives it as \"" + written + "\"";
                break;
            }
        }
        return parse_error(std::move(text));
    };
    // These four records have no default and no fallback: without them the cells could not be
    // placed. Other absent records become warnings in finish.
    if (!lat_.value) return missing("LAT1 / LAT2 / DLAT");
    if (!lon_.value) return missing("LON1 / LON2 / DLON");
    if (!hgt_.value) return missing("HGT1 / HGT2 / DHGT");
    if (!base_radius_.value) return missing("BASE RADIUS");
    const std::string lat_at = "LAT1 / LAT2 / DLAT at line " + std::to_string(lat_.line);
    const std::string lon_at = "LON1 / LON2 / DLON at line " + std::to_string(lon_.line);
    auto lat = node_axis((*lat_.value)[0], (*lat_.value)[1], (*lat_.value)[2]);
    if (!lat) return placed(std::move(lat.error()), " (" + lat_at + ")");
    auto lon = node_axis((*lon_.value)[0], (*lon_.value)[1], (*lon_.value)[2]);
    if (!lon) return placed(std::move(lon.error()), " (" + lon_at + ")");
    lat_nodes_ = std::move(*lat);
    lon_nodes_ = std::move(*lon);
    // An axis whose start equals its end passes node_axis with a single node (its span is 0.5), so
    // that case is stopped here.
    if (lat_nodes_.size() < 2 || lon_nodes_.size() < 2) {
        return parse_error("IONEX grid has fewer than 2 nodes on an axis (got " + num(lat_nodes_.size()) + " lat, " +
                           num(lon_nodes_.size()) + " lon; " + lat_at + ", " + lon_at + ")");
    }
    const auto& h = *hgt_.value;
    const std::string heights = num(h[0]) + " " + num(h[1]) + " " + num(h[2]);
    // A missing MAP DIMENSION is tolerated and warned about later. The heights are therefore
    // checked below on their own, which also catches a file that declares 2 but gives two
    // different heights. The step DHGT is not judged.
    if (map_dimension_.value) {
        const std::int64_t d = *map_dimension_.value;
        if (d == 3) {
            return parse_error("IONEX MAP DIMENSION 3 at line " + std::to_string(map_dimension_.line) +
                               " declares 3-D maps (HGT1 / HGT2 / DHGT " + heights +
                               "), which this reader does not read: it keeps one TEC layer per map");
        }
        if (d != 2) {
            return parse_error("IONEX MAP DIMENSION " + std::to_string(d) + " at line " +
                               std::to_string(map_dimension_.line) + " is neither 2 nor 3");
        }
    }
    if (h[0] != h[1]) {
        return parse_error("IONEX HGT1 / HGT2 / DHGT " + heights + " at line " + std::to_string(hgt_.line) +
                           " defines more than one height, as a MAP DIMENSION 3 product does, which this reader does "
                           "not read: it keeps one TEC layer per map");
    }
    hgt1_ = h[0];
    exponent0_ = header_exponent_.value.value_or(-1);
    return std::nullopt;
}

std::optional<Error> Reader::read_body() {
    exponent_ = exponent0_;
    // The grid's shape is given before any map arrives, so that `maps()` can count from zero and
    // append_map can add one map at a time.
    tec_ = IonexCube::with_map_shape(lat_nodes_.size(), lon_nodes_.size());
    std::string_view line;
    while (next_line(line)) {
        const std::string_view label = label_of(line);
        if (label.empty() && trim(line).empty()) continue;
        if (aux_start_) {
            // Each of these labels inside an auxiliary block shows that the block was left open;
            // passing over them would silently drop maps.
            if (label == "START OF TEC MAP" || label == "START OF RMS MAP" || label == "START OF HEIGHT MAP" ||
                label == "END OF FILE") {
                return parse_error("IONEX START OF AUX DATA at line " + std::to_string(*aux_start_) +
                                   " is not closed before " + std::string(label) + " at line " +
                                   std::to_string(line_no_));
            }
            if (label == "END OF AUX DATA") aux_start_.reset();
            continue;
        }
        // A second file joined after this one: its maps would be read under
        // this header, or vanish after END OF FILE.
        if (label == "IONEX VERSION / TYPE") {
            return parse_error("IONEX VERSION / TYPE at line " + std::to_string(line_no_) +
                               " begins a second header, so the file is two files joined; read each on its own");
        }
        // This test follows the one for a second header on purpose: in the other order a joined
        // file would only be counted as skipped lines.
        if (eof_seen_) {
            ++skipped_;
            continue;
        }
        if (auto e = body_record(line, label, data_of(line))) return e;
    }
    return std::nullopt;
}

std::optional<Error> Reader::body_record(std::string_view line, std::string_view label, std::string_view data) {
    const auto start_kind = [&]() -> std::optional<IonexMapKind> {
        if (label == "START OF TEC MAP") return IonexMapKind::Tec;
        if (label == "START OF RMS MAP") return IonexMapKind::Rms;
        if (label == "START OF HEIGHT MAP") return IonexMapKind::Height;
        return std::nullopt;
    };
    const auto end_kind = [&]() -> std::optional<IonexMapKind> {
        if (label == "END OF TEC MAP") return IonexMapKind::Tec;
        if (label == "END OF RMS MAP") return IonexMapKind::Rms;
        if (label == "END OF HEIGHT MAP") return IonexMapKind::Height;
        return std::nullopt;
    };
    const std::string at_line = " at line " + std::to_string(line_no_);
    // The values that belong to a band do not come back to this function: open_band hands over to
    // read_band, which takes lines from the text until the band is full.
    if (label == "LAT/LON1/LON2/DLON/H") return open_band(data);
    if (label == "EXPONENT") {
        const auto v = exponent_record(data);
        if (!v) return parse_error("IONEX EXPONENT field unparsable" + at_line);
        // Takes effect from the next band on, because read_band computes its scale when it starts.
        // Set outside a map, it no longer counts as carried over from one.
        exponent_ = *v;
        if (open_) {
            open_->own_exponent = true;
        } else {
            carried_ = false;
        }
        return std::nullopt;
    }
    if (const auto kind = start_kind()) {
        if (open_) {
            return parse_error("IONEX " + std::string(label) + at_line + " opens inside " + kind_number() +
                               ", started at line " + std::to_string(open_->start_line));
        }
        const auto number = map_number(data);
        if (!number) return parse_error("IONEX " + std::string(label) + at_line + " has no readable map number");
        if (*kind == IonexMapKind::Tec) {
            // TEC maps must be numbered 1, 2, 3 and so on without gaps, which lets a number serve
            // as an index in finish. After two finished maps only 3 is accepted.
            const std::size_t expected = tec_.maps() + 1;
            if (*number != expected) {
                return parse_error("IONEX TEC map" + at_line + " is numbered " + std::to_string(*number) +
                                   ", but TEC map " + std::to_string(expected) + " comes next");
            }
        } else {
            // Related maps may come in any order, so only a repeat is refused here; whether the
            // TEC map of that number exists is known only at the end.
            auto& finished = *kind == IonexMapKind::Rms ? finished_rms_ : finished_height_;
            if (const auto it = finished.find(*number); it != finished.end()) {
                return parse_error("IONEX " + std::string(header::map_kind_name(*kind)) + " map " +
                                   std::to_string(*number) + " appears again" + at_line + " (first at line " +
                                   std::to_string(it->second) + ")");
            }
        }
        // Starts from fresh defaults. The cells of the previous map still stand in `cells_` until
        // the first band clears them.
        open_.emplace();
        open_->kind = *kind;
        open_->number = *number;
        open_->start_line = line_no_;
        return std::nullopt;
    }
    if (label == "EPOCH OF CURRENT MAP") {
        if (!open_) return parse_error("IONEX EPOCH OF CURRENT MAP" + at_line + " is outside a map");
        // The epoch may stand before or after the bands, but only once per map. Whether it may be
        // absent depends on the kind of map and is settled in close_map.
        if (open_->epoch_s) {
            return parse_error("IONEX " + kind_number() + " gives a second EPOCH OF CURRENT MAP" + at_line +
                               " (the first at line " + std::to_string(open_->epoch_line) + ")");
        }
        const auto fields = epoch_fields(data);
        if (!fields) return parse_error("IONEX EPOCH OF CURRENT MAP" + at_line + " is not six whole numbers");
        auto seconds = civil_j2000_seconds(*fields);
        if (!seconds) return placed(std::move(seconds.error()), " (EPOCH OF CURRENT MAP" + at_line + ")");
        open_->epoch_s = *seconds;
        open_->epoch_line = line_no_;
        return std::nullopt;
    }
    if (const auto kind = end_kind()) return close_map(label, *kind, data);
    if (label == "START OF AUX DATA") {
        aux_start_ = line_no_;
        ++skipped_;
        return std::nullopt;
    }
    if (label == "END OF FILE") {
        if (open_) return truncated_map("END OF FILE" + at_line);
        eof_seen_ = true;
        return std::nullopt;
    }
    std::size_t entry_count = 0;
    // What is left has no known label. If it reads as numbers, even cut or misplaced ones, values
    // would be lost by passing over it, for instance an extra line after a band that is already
    // full. Other text, such as a comment, is counted and skipped.
    const ValueFailure stray = value_record(line, entries_, entry_count);
    if ((stray == ValueFailure::None || stray == ValueFailure::CutValue || stray == ValueFailure::OffColumns) &&
        entry_count > 0) {
        return parse_error("IONEX data record" + at_line + " is outside a LAT/LON1/LON2/DLON/H block");
    }
    ++skipped_;
    return std::nullopt;
}

std::optional<Error> Reader::open_band(std::string_view data) {
    const std::size_t band_line = line_no_;
    const std::string at_line = " at line " + std::to_string(band_line);
    if (!open_) return parse_error("IONEX LAT/LON1/LON2/DLON/H" + at_line + " is outside a map");
    // Warns once per map, at its first band under an exponent left over from an earlier map. The
    // values are still scaled with that exponent; the warning tells the user which map set it.
    if (!open_->own_exponent && carried_ && !open_->warned) {
        IonexWarning w;
        w.kind = IonexWarning::Kind::ExponentCarriedIntoMap;
        w.data_kind = header::map_kind_name(open_->kind);
        w.map_number = open_->number;
        w.line = band_line;
        w.exponent = exponent_;
        w.set_by_line = carried_by_line_;
        map_warnings_.push_back(std::move(w));
        open_->warned = true;
    }
    std::optional<std::array<double, 5>> band;
    // The usual band record: five plain decimals in clean fixed columns.
    if (data.size() >= 32 && data[0] == ' ' && data[1] == ' ' && rest_is_blank(data, 32) && is_ascii(data)) {
        std::array<double, 5> v{};
        bool ok = true;
        for (std::size_t k = 0; k < 5 && ok; ++k) {
            const auto x = quick_f64(data.substr(2 + 6 * k, 6));
            ok = x.has_value();
            if (ok) v[k] = *x;
        }
        if (ok) band = v;
    }
    if (!band) band = reals(data, kBandColumns);
    if (!band) return parse_error("IONEX " + kind_number() + ": LAT/LON1/LON2/DLON/H" + at_line + " is not five numbers");
    const auto [lat, lon1, lon2, dlon, h] = *band;
    const double dlat = (*lat_.value)[2];
    const double dlon_grid = (*lon_.value)[2];
    // Counts steps from the first node: latitude 85 on an axis from 87.5 by -2.5 gives 1. The step
    // cannot be zero, since node_axis refused that. The test against the node then rejects a
    // latitude between nodes, and its negated form also rejects NaN.
    const auto row = node_index((lat - lat_nodes_.front()) / dlat, lat_nodes_.size());
    if (!row || !(std::fabs(lat_nodes_[*row] - lat) <= kTolerance)) {
        return parse_error("IONEX " + kind_number() + ": band" + at_line + " has latitude " + num(lat) +
                           ", which is not a node of LAT1 / LAT2 / DLAT");
    }
    if (!(std::fabs(h - hgt1_) <= kTolerance)) {
        return parse_error("IONEX " + kind_number() + ": band" + at_line + " has height " + num(h) +
                           " km, which is not HGT1 " + num(hgt1_) + " km");
    }
    // The same count as in node_axis, but for the band's own range, which may cover just part of
    // the row or run the other way. From -180 to 180 by 5 it is 362.5 / 5 = 72.5, hence 73 values.
    const double span = dlon == 0.0 ? kNaN : (lon2 + dlon * 0.5 - lon1) / dlon;
    if (!std::isfinite(span) || span < 0.0 || span > 9999.0) {
        return parse_error("IONEX " + kind_number() + ": band" + at_line + " has longitudes " + num(lon1) + " to " +
                           num(lon2) + " by " + num(dlon) + ", which is not a range");
    }
    // Bands of a product almost always repeat one longitude range: map it to
    // columns once.
    if (!(band_key_valid_ && band_key_[0] == lon1 && band_key_[1] == lon2 && band_key_[2] == dlon)) {
        band_key_valid_ = false;
        const std::size_t count = static_cast<std::size_t>(std::floor(span)) + 1;
        band_cols_.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const double longitude = static_cast<double>(k) * dlon + lon1;
            const auto col = node_index((longitude - lon_nodes_.front()) / dlon_grid, lon_nodes_.size());
            if (!col || !(std::fabs(lon_nodes_[*col] - longitude) <= kTolerance)) {
                return parse_error("IONEX " + kind_number() + ": band" + at_line + " has longitude " +
                                   num(longitude) + ", which is not a node of LON1 / LON2 / DLON");
            }
            band_cols_.push_back(*col);
        }
        band_key_ = {lon1, lon2, dlon};
        band_key_valid_ = true;
    }
    if (!open_->any_band) {
        open_->any_band = true;
        // Every cell needs at least one character and a separator, so a text
        // shorter than that cannot complete the map: keep it sparse.
        const std::size_t cells = lat_nodes_.size() * lon_nodes_.size();
        const std::size_t remaining = text_.size() - pos_;
        // N values need N characters and N - 1 separators, thus 2N - 1 bytes. A grid of 71 by 73
        // has 5183 cells and commits only if at least 10365 bytes follow the band record.
        open_->committed = remaining + 1 >= 2 * cells;
        if (open_->committed) {
            // Wipes what the previous map left behind. Without it, old cells would count as given,
            // and the first band would be refused as a duplicate.
            cells_.assign(cells, kNaN);
            given_.assign(cells, 0);
        }
    }
    return read_band(lat, band_line, *row);
}

std::optional<Error> Reader::read_band(double lat, std::size_t band_line, std::size_t row) {
    const double scale = power_of_ten(exponent_);
    const std::size_t count = band_cols_.size();
    const std::size_t n_lon = lon_nodes_.size();
    // Message parts are lambdas so that the text is built only for a refusal; this function runs
    // for every band of the file.
    const auto head = [&] { return "IONEX " + kind_number() + " latitude band " + num(lat); };
    const auto at_line = [&] { return " at line " + std::to_string(line_no_); };
    // Writers fill every value line of a band but its last, so in a band
    // that ends short the first line holding fewer values than the widest
    // line read so far is where its values went missing.
    std::optional<std::array<std::size_t, 3>> short_line;  // line, its values, the widest line's
    std::size_t filled = 0;
    // Builds the message for a band that ended early. `ended` says what stopped it; a line noted
    // in `short_line` is named before that as the likelier place of the loss.
    const auto cut_short = [&](const std::string& ended) {
        std::string message = head() + " at line " + std::to_string(band_line) + " has " + std::to_string(filled) +
                              " values, expected " + std::to_string(count) + ": ";
        if (short_line) {
            message += "the data record at line " + std::to_string((*short_line)[0]) + " holds " +
                       std::to_string((*short_line)[1]) + " values where others hold " +
                       std::to_string((*short_line)[2]) + ", and ";
        }
        return parse_error(message + ended);
    };
    const bool committed = open_->committed;
    double* cells = cells_.data();
    std::uint8_t* given = given_.data();
    std::string_view line;
    // A value line the same as the one before it, which a band that runs
    // over its count most likely holds twice.
    std::string_view previous;
    std::size_t repeated_line = 0;
    while (filled < count) {
        if (!next_line(line)) return cut_short(text_end());
        // Only the first repeat is noted, and it is no fault in itself, since neighbouring lines
        // may rightly hold equal values. It is mentioned only if the band overruns its count.
        if (repeated_line == 0 && !previous.empty() && line == previous) repeated_line = line_no_;
        previous = line;
        std::size_t n = 0;
        const ValueFailure failure = value_record(line, entries_, n);
        // Only a blank line reads as no entries at all; it is passed over.
        if (failure == ValueFailure::None && n == 0) continue;
        switch (failure) {
            case ValueFailure::EmptyField: return parse_error(head() + ": data record" + at_line() + " has an empty field");
            case ValueFailure::NonAscii:
                return parse_error(head() + ": data record" + at_line() + " holds a character outside ASCII");
            case ValueFailure::NotIntegers:
                // A record label where values are due means that the band has too few of them, so
                // the count is reported instead of the line's form.
                if (is_record_label(label_of(line))) {
                    return cut_short(std::string(label_of(line)) + at_line() + " follows");
                }
                return parse_error(head() + ": data record" + at_line() + " is not integer values");
            case ValueFailure::OffColumns:
                return parse_error(head() + ": data record" + at_line() +
                                   " holds a value off its I5 columns, where the columns would read other values");
            case ValueFailure::CutValue: {
                // First column, from 1, of the incomplete field: a trimmed line of 78 characters
                // gives 78 / 5 * 5 + 1 = 76, reported as columns 76-80.
                const std::size_t from = trim_end(line).size() / 5 * 5 + 1;
                return parse_error(head() + ": data record" + at_line() + " ends inside its value in columns " +
                                   std::to_string(from) + "-" + std::to_string(from + 4));
            }
            case ValueFailure::None: break;
        }
        // Checked before any entry of the line is stored. With 73 expected and four lines of 16
        // read, 9 are still due, so a fifth line of 16 is refused. The loop condition keeps the
        // subtraction from wrapping.
        if (n > count - filled) {
            return parse_error(head() + " has more than " + std::to_string(count) + " values (data record" + at_line() +
                               (repeated_line != 0
                                    ? "; the data record at line " + std::to_string(repeated_line) +
                                          " repeats the one before it"
                                    : std::string()) +
                               // Which record is one too many the values cannot
                               // tell: the band's records all stand in doubt.
                               (line_no_ > band_line + 1 ? "; the band's data records are lines " +
                                                                std::to_string(band_line + 1) + "-" +
                                                                std::to_string(line_no_)
                                                          : std::string()) +
                               ")");
        }
        // The line is compared with the widest one before it, and only then may it raise the
        // maximum. The maximum lasts across bands and maps, so even the first line of a band can
        // be recognised as short.
        if (!short_line && n < widest_line_) short_line = {line_no_, n, widest_line_};
        widest_line_ = std::max(widest_line_, n);
        for (std::size_t e = 0; e < n; ++e) {
            const Entry& entry = entries_[e];
            const std::size_t col = band_cols_[filled++];
            const std::size_t cell = row * n_lon + col;
            // Both forms answer whether the cell was given before: the byte array by its state,
            // the set by an insert that fails when the index is already there. The insert also
            // records the cell, so it must run exactly once per value.
            const bool given_before = committed ? given[cell] != 0 : !open_->sparse_given.insert(cell).second;
            if (given_before) {
                return parse_error("IONEX " + kind_number() + " gives latitude " + num(lat_nodes_[row]) +
                                   " longitude " + num(lon_nodes_[col]) + " twice (band at line " +
                                   std::to_string(band_line) + ")");
            }
            if (entry.nan) {
                IonexWarning w;
                w.kind = IonexWarning::Kind::NotANumberValue;
                w.data_kind = header::map_kind_name(open_->kind);
                w.map_number = open_->number;
                w.line = line_no_;
                w.lat_deg = lat_nodes_[row];
                w.lon_deg = lon_nodes_[col];
                map_warnings_.push_back(std::move(w));
            }
            if (committed) {
                // Both spellings of "no value" mark the cell as given yet absent, so the map still
                // counts as complete. Only nan brings a warning.
                if (entry.nan || entry.value == 9999) {
                    given[cell] = kGivenAbsent;
                } else {
                    given[cell] = kGivenPresent;
                    // With exponent -1 an entry of 123 is stored as about 12.3. An uncommitted map
                    // skips this step, as it cannot be completed from the text that is left.
                    cells[cell] = scale * static_cast<double>(entry.value);
                    // A large exponent makes the scale infinite, and then even an entry of 0
                    // fails, since zero times infinity is NaN.
                    if (!std::isfinite(cells[cell])) {
                        return parse_error(head() + ": data record" + at_line() + " gives " +
                                           std::to_string(entry.value) + ", which is no finite value at EXPONENT " +
                                           std::to_string(exponent_));
                    }
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<Error> Reader::close_map(std::string_view label, IonexMapKind kind, std::string_view data) {
    const std::string at_line = " at line " + std::to_string(line_no_);
    const std::string kind_text = header::map_kind_name(kind);
    if (!open_) return parse_error("IONEX " + std::string(label) + at_line + " has no START OF " + kind_text + " MAP");
    if (open_->kind != kind) {
        return parse_error("IONEX " + std::string(label) + at_line + " closes " + kind_number() + ", started at line " +
                           std::to_string(open_->start_line));
    }
    const auto number = map_number(data);
    // The END record has to repeat the number of the open map; a missing or different one suggests
    // that lines of two maps were mixed or lost.
    if (!number || *number != open_->number) {
        return parse_error("IONEX " + std::string(label) + at_line + " does not give the number of " + kind_number());
    }
    const std::size_t n_lat = lat_nodes_.size();
    const std::size_t n_lon = lon_nodes_.size();
    const auto is_given = [&](std::size_t cell) {
        return open_->committed ? given_[cell] != 0 : open_->sparse_given.contains(cell);
    };
    // Asks of each cell whether some band gave it, not whether it has a value: 9999 and nan
    // satisfy the check. A row with no cell given is reported as a missing band, a row with a gap
    // by its first missing longitude.
    for (std::size_t row = 0; row < n_lat; ++row) {
        std::optional<std::size_t> first_missing;
        bool any = false;
        for (std::size_t col = 0; col < n_lon; ++col) {
            if (is_given(row * n_lon + col)) {
                any = true;
            } else if (!first_missing) {
                first_missing = col;
            }
            // Once the row is known to have both a given and a missing cell, the rest of it cannot
            // change the message.
            if (any && first_missing) break;
        }
        if (!any) {
            return parse_error("IONEX " + kind_number() + " has no LAT/LON1/LON2/DLON/H band for latitude " +
                               num(lat_nodes_[row]) + " (" + std::string(label) + at_line + ")");
        }
        if (first_missing) {
            return parse_error("IONEX " + kind_number() + " gives no value for latitude " + num(lat_nodes_[row]) +
                               " longitude " + num(lon_nodes_[*first_missing]) + " (" + std::string(label) + at_line +
                               ")");
        }
    }
    if (!open_->committed) {
        // Unreachable: giving every cell takes at least the text that commits
        // the storage. Refuse rather than build a map without values.
        return truncated_map(std::string(label) + at_line);
    }
    // Only a map with its own EXPONENT changes the flag; one that merely inherits leaves it alone.
    // With -1 in the header, a map 3 that sets -2 makes map 4 warn with map 3's line, and so do
    // later maps until a record changes the exponent.
    if (open_->own_exponent) {
        carried_ = exponent_ != exponent0_;
        carried_by_line_ = open_->start_line;
    }
    std::vector<std::uint8_t> present(given_.size());
    // Folds the three states into present or not, so absent and present cells differ in the
    // product by this flag and not by a special number.
    for (std::size_t i = 0; i < present.size(); ++i) present[i] = given_[i] == kGivenPresent ? 1 : 0;
    if (kind == IonexMapKind::Tec) {
        // A TEC map must have its epoch, since the time axis of the product is built from these.
        // An RMS or HEIGHT map may leave it out and then takes the time of its TEC map.
        if (!open_->epoch_s) {
            return parse_error("IONEX TEC map " + std::to_string(open_->number) +
                               " has no EPOCH OF CURRENT MAP (START OF TEC MAP at line " +
                               std::to_string(open_->start_line) + ", " + std::string(label) + at_line + ")");
        }
        map_epochs_s_.push_back(*open_->epoch_s);
        map_epoch_lines_.push_back(open_->epoch_line);
        map_epochs_.push_back(ionex_epoch_from_j2000_seconds(*open_->epoch_s));
        tec_.append_map(cells_, present);
    } else {
        RelatedMap map;
        map.kind = kind;
        map.number = open_->number;
        map.start_line = open_->start_line;
        map.epoch_s = open_->epoch_s;
        map.epoch_line = open_->epoch_line;
        // Copied, not moved, so `cells_` keeps its storage for the next map; `present` was made
        // for this map alone and can be moved.
        map.values = cells_;
        map.present = std::move(present);
        (kind == IonexMapKind::Rms ? finished_rms_ : finished_height_)[map.number] = map.start_line;
        related_.push_back(std::move(map));
    }
    // Comes last because the messages above and the copies into the related map still read from
    // `open_`.
    open_.reset();
    return std::nullopt;
}

std::expected<Ionex::WithWarnings, Error> Reader::finish() {
    const auto fail = [](Error e) { return std::unexpected(std::move(e)); };
    if (aux_start_) {
        return fail(parse_error("IONEX START OF AUX DATA at line " + std::to_string(*aux_start_) +
                                " is not closed before the end of the file"));
    }
    if (open_) return fail(truncated_map(text_end()));
    const std::size_t tec_count = tec_.maps();
    if (tec_count == 0) return fail(parse_error("IONEX has no TEC maps (" + text_end() + ")"));
    // Equal epochs are refused as well as falling ones, which leaves no two TEC maps at the same
    // instant.
    for (std::size_t k = 1; k < map_epochs_s_.size(); ++k) {
        if (map_epochs_s_[k] <= map_epochs_s_[k - 1]) {
            return fail(parse_error("IONEX map epochs must be strictly increasing (EPOCH OF CURRENT MAP at line " +
                                    std::to_string(map_epoch_lines_[k - 1]) + ", then at line " +
                                    std::to_string(map_epoch_lines_[k]) + ")"));
        }
    }

    // RMS and HEIGHT maps take the slots of their TEC maps.
    const std::size_t n_lat = lat_nodes_.size();
    const std::size_t n_lon = lon_nodes_.size();
    IonexCube rms;
    IonexCube height;
    std::size_t rms_count = 0;
    std::size_t height_count = 0;
    for (const RelatedMap& map : related_) {
        const std::string k = header::map_kind_name(map.kind);
        const std::string n = std::to_string(map.number);
        // The test for zero has to come before number - 1 is used as an index, since the unsigned
        // subtraction would wrap.
        if (map.number == 0 || map.number > tec_count) {
            return fail(parse_error("IONEX " + k + " map " + n + " at line " + std::to_string(map.start_line) +
                                    " has no TEC map " + n));
        }
        const std::int64_t tec_epoch = map_epochs_s_[map.number - 1];
        if (map.epoch_s && *map.epoch_s != tec_epoch) {
            return fail(parse_error("IONEX " + k + " map " + n + " gives epoch " +
                                    epoch_text(ionex_epoch_from_j2000_seconds(*map.epoch_s)) + " at line " +
                                    std::to_string(map.epoch_line) + ", but TEC map " + n + " is at " +
                                    epoch_text(map_epochs_[map.number - 1])));
        }
        IonexCube& cube = map.kind == IonexMapKind::Rms ? rms : height;
        (map.kind == IonexMapKind::Rms ? rms_count : height_count) += 1;
        // Created at the first map of its kind with one slot per TEC map, so slot k in all cubes
        // belongs to the same epoch. Without any such map the cube stays empty.
        if (cube.empty()) cube = IonexCube(tec_count, n_lat, n_lon);
        for (std::size_t i = 0; i < n_lat; ++i) {
            for (std::size_t j = 0; j < n_lon; ++j) {
                const std::size_t c = i * n_lon + j;
                cube.set(map.number - 1, i, j,
                         map.present[c] ? std::optional<double>(map.values[c]) : std::nullopt);
            }
        }
    }

    std::vector<IonexWarning> warnings;
    const auto missing = [&](const char* label) {
        IonexWarning w;
        w.kind = IonexWarning::Kind::MissingRecord;
        w.label = label;
        warnings.push_back(std::move(w));
    };
    if (version_.value && version_not_first_) {
        IonexWarning w;
        w.kind = IonexWarning::Kind::VersionRecordNotFirst;
        w.line = version_.line;
        warnings.push_back(std::move(w));
    }
    // A record that was there but unreadable is not called missing. The records tested without a
    // flag are those that take whatever text they find or refuse the file.
    if (!version_.value && !(unreadable_ & kVersionUnreadable)) missing("IONEX VERSION / TYPE");
    if (!pgm_.value) missing("PGM / RUN BY / DATE");
    if (!first_epoch_.value && !(unreadable_ & kFirstEpochUnreadable)) missing("EPOCH OF FIRST MAP");
    if (!last_epoch_.value && !(unreadable_ & kLastEpochUnreadable)) missing("EPOCH OF LAST MAP");
    if (!interval_.value && !(unreadable_ & kIntervalUnreadable)) missing("INTERVAL");
    if (!maps_in_file_.value && !(unreadable_ & kMapsUnreadable)) missing("# OF MAPS IN FILE");
    if (!mapping_.value) missing("MAPPING FUNCTION");
    if (!elevation_.value && !(unreadable_ & kElevationUnreadable)) missing("ELEVATION CUTOFF");
    if (!observables_.value) missing("OBSERVABLES USED");
    if (!map_dimension_.value) missing("MAP DIMENSION");
    const auto epoch_mismatch = [&](const Slot<EpochFields>& slot, const char* label, std::size_t map_index) {
        if (!slot.value) return;
        // Safe to dereference: header_record put only convertible epochs into the slot. Comparing
        // seconds, not fields, lets 24:00:00 agree with 00:00:00 on the following day.
        const std::int64_t declared = *civil_j2000_seconds(*slot.value);
        if (declared == map_epochs_s_[map_index]) return;
        IonexWarning w;
        w.kind = IonexWarning::Kind::EpochMismatch;
        w.declared = ionex_epoch_from_j2000_seconds(declared);
        w.maps = map_epochs_[map_index];
        w.label = label;
        w.line = slot.line;
        warnings.push_back(std::move(w));
    };
    epoch_mismatch(first_epoch_, "EPOCH OF FIRST MAP", 0);
    epoch_mismatch(last_epoch_, "EPOCH OF LAST MAP", tec_count - 1);
    if (maps_in_file_.value) {
        const std::uint64_t declared = *maps_in_file_.value;
        const std::size_t all = tec_count + rms_count + height_count;
        // The declared number may count the TEC maps alone or all maps together: with 13 TEC and
        // 13 RMS maps, both 13 and 26 pass without a warning.
        if (declared != tec_count && declared != all) {
            IonexWarning w;
            w.kind = IonexWarning::Kind::MapCountMismatch;
            w.line = maps_in_file_.line;
            w.declared_count = declared;
            w.tec_maps = tec_count;
            w.all_maps = all;
            warnings.push_back(std::move(w));
        }
    }
    // An interval of 0 is taken as saying nothing about the spacing. Only the first deviation is
    // reported, under the number of the later map of the pair, so one gap does not bring a warning
    // for every map after it.
    if (interval_.value && *interval_.value != 0 && tec_count >= 2) {
        for (std::size_t k = 1; k < tec_count; ++k) {
            const std::int64_t spacing = map_epochs_s_[k] - map_epochs_s_[k - 1];
            if (spacing != static_cast<std::int64_t>(*interval_.value)) {
                IonexWarning w;
                w.kind = IonexWarning::Kind::IntervalMismatch;
                w.line = interval_.line;
                w.map_number = k + 1;
                w.spacing_s = spacing;
                w.declared_s = static_cast<std::uint32_t>(*interval_.value);
                warnings.push_back(std::move(w));
                break;
            }
        }
    }
    if (!eof_seen_) {
        // Named at the last line: a file cut at a line end ends there.
        missing("END OF FILE");
        // Relies on `missing` having just appended its warning, which is therefore the last one.
        warnings.back().line = line_no_;
    }
    for (IonexWarning& w : map_warnings_) warnings.push_back(std::move(w));

    IonexParts parts;
    IonexHeader& h = parts.header;
    if (version_.value) {
        h.version = version_.value->first;
        h.satellite_system = version_.value->second;
    }
    if (pgm_.value) {
        h.program = (*pgm_.value)[0];
        h.run_by = (*pgm_.value)[1];
        h.date = (*pgm_.value)[2];
    }
    h.descriptions = std::move(descriptions_);
    h.comments = std::move(comments_);
    // The cast loses nothing because the header limited the count to 32 bits; an absent interval
    // is stored as 0.
    h.interval_s = static_cast<std::uint32_t>(interval_.value.value_or(0));
    h.mapping_declaration = mapping_.value.value_or(std::nullopt);
    h.elevation_cutoff_deg = elevation_.value.value_or(0.0);
    h.observables_used = observables_.value.value_or("");
    if (stations_.value) h.station_count = static_cast<std::uint32_t>(*stations_.value);
    if (satellites_.value) h.satellite_count = static_cast<std::uint32_t>(*satellites_.value);
    // A larger number was still compared above, but it does not fit the header field, which then
    // keeps its default.
    if (maps_in_file_.value && *maps_in_file_.value <= std::numeric_limits<std::uint32_t>::max()) {
        h.maps_in_file = static_cast<std::uint32_t>(*maps_in_file_.value);
    }
    // From here on the Reader gives up its data, so every check that reads the nodes, epochs or
    // cubes has to stand before this point.
    parts.lat_nodes_deg = std::move(lat_nodes_);
    parts.lon_nodes_deg = std::move(lon_nodes_);
    parts.map_epochs = std::move(map_epochs_);
    parts.tec_maps = std::move(tec_);
    parts.rms_maps = std::move(rms);
    parts.height_maps = std::move(height);
    parts.dlat_deg = (*lat_.value)[2];
    parts.dlon_deg = (*lon_.value)[2];
    parts.shell_height_km = hgt1_;
    parts.base_radius_km = *base_radius_.value;
    parts.skipped_records = skipped_;
    // The header's exponent, not the one last in force in the body: the cells are already scaled,
    // so this only records the declared scale.
    parts.exponent = exponent0_;
    // from_parts can still refuse the assembled parts, and its error is passed on unchanged.
    auto product = Ionex::from_parts(std::move(parts));
    if (!product) return std::unexpected(std::move(product.error()));
    return Ionex::WithWarnings{std::move(*product), std::move(warnings)};
}

std::expected<Ionex::WithWarnings, Error> Reader::run() {
    if (auto e = read_header()) return std::unexpected(std::move(*e));
    if (auto e = read_body()) return std::unexpected(std::move(*e));
    return finish();
}

}  // namespace

namespace {

// The free text of IONEX headers.
constexpr format::FreeTextField kWholeLine[] = {{0, 60}};
// Column ranges are half-open here too; the three fields are the same ones that header_record cuts
// for this record.
constexpr format::FreeTextField kProgramRunByDate[] = {{0, 20}, {20, 40}, {40, 60}};
constexpr format::LabelledFreeText kFreeText[] = {
    {"COMMENT", kWholeLine},
    {"DESCRIPTION", kWholeLine},
    {"OBSERVABLES USED", kWholeLine},
    {"PGM / RUN BY / DATE", kProgramRunByDate},
};

// The second parameter is unused, but it belongs to the signature under which take_text receives
// this function.
std::span<const format::FreeTextField> free_text(std::string_view line, std::uint64_t) {
    return format::labelled_free_text(line, kFreeText);
}

// The intake's notes as the reader's first warnings.
std::expected<Ionex::WithWarnings, Error> read_taken(const format::TakenText& taken) {
    auto read = Reader(taken.text).run();
    // A refusal, or a text without notes, is returned as it is; only otherwise is the warning list
    // rebuilt. The notes go in front because they concern the text as a whole, before any record
    // was read.
    if (!read || taken.notes.empty()) return read;
    std::vector<IonexWarning> warnings;
    warnings.reserve(read->second.size() + taken.notes.latin1_lines.size() + 1);
    if (taken.notes.byte_order_mark) {
        IonexWarning w;
        w.kind = IonexWarning::Kind::ByteOrderMark;
        w.line = 1;
        warnings.push_back(std::move(w));
    }
    for (std::uint64_t line : taken.notes.latin1_lines) {
        IonexWarning w;
        w.kind = IonexWarning::Kind::Latin1Text;
        w.line = static_cast<std::size_t>(line);
        warnings.push_back(std::move(w));
    }
    for (IonexWarning& w : read->second) warnings.push_back(std::move(w));
    read->second = std::move(warnings);
    return read;
}

}  // namespace

// Text given as a string does not pass through take_text, so the byte-order mark is the only
// intake note that can arise here. The mark is handled before `taken.text` is set, so the reader
// gets what is left of the text.
std::expected<Ionex::WithWarnings, Error> Ionex::parse_str_with_warnings(std::string_view text) {
    format::TakenText taken;
    taken.notes.byte_order_mark = format::skip_byte_order_mark(text);
    taken.text = text;
    return read_taken(taken);
}

std::expected<Ionex::WithWarnings, Error> Ionex::parse_with_warnings(std::span<const std::uint8_t> bytes) {
    // Declared here so that it lives until read_taken returns: the taken text may refer to it
    // instead of the caller's bytes.
    std::string storage;
    auto taken = format::take_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   &free_text, storage);
    if (!taken) return std::unexpected(parse_error(taken.error().message("IONEX")));
    return read_taken(*taken);
}

// Reads exactly as the function with warnings does and then drops them, so both accept and refuse
// the same texts.
std::expected<Ionex, Error> Ionex::parse_str(std::string_view text) {
    auto parsed = parse_str_with_warnings(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::move(parsed->first);
}

std::expected<Ionex, Error> Ionex::parse(std::span<const std::uint8_t> bytes) {
    auto parsed = parse_with_warnings(bytes);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::move(parsed->first);
}

}  // namespace veldrian_core::ionex::grid
