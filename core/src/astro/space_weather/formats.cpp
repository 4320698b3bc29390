/*
 * Reads and writes space weather rows in two layouts, comma-separated and fixed-column text.
 * `parse` takes the raw bytes through the shared text intake, picks a reader by the first line
 * that is neither blank nor a comment, and hands it the whole text. The readers turn lines into
 * rows paired with their line numbers: a bad row becomes a skip in the diagnostics and reading
 * goes on, while a broken header or section structure fails the call. Both end in `build_table`.
 * The encoders go the other way and stop at the first value that cannot be written so that it
 * reads back.
 */
#include "astro/space_weather/formats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "format/text_intake.hpp"
#include "format/columns.hpp"
#include "format/lines.hpp"
#include "format/utf8.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"
#include "validate/short_decimal.hpp"

namespace veldrian_core::astro::space_weather {

namespace {

using validate::FieldError;
using Rows = std::vector<std::pair<std::uint64_t, SpaceWeatherDay>>;

// `csv_row` addresses columns 0 to 30 by number and `cut_csv_flux` takes the last one as a flux,
// so a change to the column set has to reach both.
constexpr std::size_t kCsvColumns = 31;
constexpr const char* kKpField = "KP";
constexpr const char* kApField = "AP";
constexpr std::string_view kSeeAddress = "https://celestrak.org/SpaceData/SpaceWx-format.php";

format::RecordRef at_line(std::uint64_t line) {
    format::RecordRef at;
    at.line = line;
    return at;
}

// Records that the line gives no row. The caller still has to `continue`; nothing here stops the
// row from being stored.
void skip(format::Diagnostics& diagnostics, std::uint64_t line, format::SkipReason reason) {
    diagnostics.push_skip({at_line(line), std::move(reason)});
}

// Warns about a count line that cannot be read or that disagrees with the rows read. Unlike a
// skip, it drops no data.
void mismatch(format::Diagnostics& diagnostics, std::uint64_t line) {
    diagnostics.push_warning({at_line(line), format::WarningKind::Mismatch});
}

// A line without its end: the '\n' and every '\r' before it.
std::string_view strip_trailing_cr(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// `substr` clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Plain digits, the form nearly every field takes, read without the general
// parser; anything else goes to it for its exact refusal.
template <class T>
bool plain_unsigned(std::string_view text, T& out) {
    // Nine digits at most keep the sum at 999999999 or below, so `value` cannot overflow. A longer
    // number is not refused here, just left to the general parser.
    if (text.empty() || text.size() > 9) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Compared before the cast, which would wrap: for an 8-bit `T`, "256" would turn into 0.
    // Returning false sends it to the strict parser, which reports the error under the field's
    // name.
    if (value > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(value);
    return true;
}

// Fields without white space at either end, the usual case, skip the call
// to the shared trim.
std::string_view trim(std::string_view text) {
    if (text.empty()) return text;
    // A byte of 0x80 or above may belong to a multi-byte white space character, so it does not
    // count as plain and the shared trim decides. The cast matters because `char` may be signed or
    // unsigned.
    const auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (plain(text.front()) && plain(text.back())) return text;
    return validate::trim_white_space(text);
}

// Three outcomes: blank text is a success holding no value, a readable number is a success holding
// it, and anything else is the strict parser's error. Callers must not take "no value" for a
// failure.
template <class T>
std::expected<std::optional<T>, FieldError> opt_int(std::string_view text, const char* field) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::optional<T>{};
    if (T fast{}; plain_unsigned(trimmed, fast)) return std::optional<T>{fast};
    auto value = validate::strict_int<T>(trimmed, field);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>{*value};
}

// Assigns an optional field, or leaves the first refusal in `error`.
template <class T>
bool read_into(std::optional<T>& slot, std::expected<std::optional<T>, FieldError> value,
               std::optional<FieldError>& error) {
    // On a refusal the slot keeps what it held, so a false return means the row is incomplete and
    // must be dropped.
    if (!value) {
        error = std::move(value.error());
        return false;
    }
    slot = *value;
    return true;
}

// A fixed-width field, trimmed; empty when blank or past the line's end.
std::string_view column(std::string_view line, std::size_t start, std::size_t end) {
    return format::columns::field(line, start, end).value_or(std::string_view{});
}

// The readers' fast lane, inlined into the row loops: blank and plain
// fields are settled here, everything else by the general readers.
template <class T>
bool read_int(std::optional<T>& slot, std::string_view text, const char* field, std::optional<FieldError>& error) {
    // Blank clears the slot rather than leaving it, so the result does not depend on what the row
    // held before.
    if (text.empty()) {
        slot.reset();
        return true;
    }
    if (T fast{}; plain_unsigned(text, fast)) {
        slot = fast;
        return true;
    }
    // Text padded with spaces, as a CSV field may be, fails the plain test above and lands here,
    // where `opt_int` trims it and tries again.
    return read_into(slot, opt_int<T>(text, field), error);
}

bool read_f64(std::optional<double>& slot, std::string_view text, const char* field,
              std::optional<FieldError>& error) {
    if (text.empty()) {
        slot.reset();
        return true;
    }
    // Tried on the untrimmed text; whatever it does not take goes to `opt_f64`, which trims, tries
    // it once more and then parses strictly.
    if (const auto fast = validate::short_decimal(text)) {
        slot = fast;
        return true;
    }
    return read_into(slot, opt_f64(text, field), error);
}

// Unlike the optional readers, this does not turn blank into "no value": the text goes straight to
// the strict parser, because a row without a date has no place in the table.
std::expected<std::int32_t, FieldError> required_year(std::string_view text) {
    return validate::strict_int<std::int32_t>(text, "year");
}

// Range checks on the parts alone would let through dates such as 30 February; this looks at the
// three together. The error carries the numbers as read.
std::optional<FieldError> check_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
    if (!validate::is_valid_civil_date(year, month, day)) {
        return FieldError::invalid_civil_date("DATE", year, month, day);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- CSV

std::expected<ObservationClass, FieldError> csv_data_type(std::string_view text) {
    const std::string_view t = trim(text);
    if (t == "OBS") return ObservationClass::Observed;
    if (t == "INT") return ObservationClass::Interpolated;
    if (t == "PRD") return ObservationClass::DailyPredicted;
    if (t == "PRM") return ObservationClass::MonthlyPredicted;
    // Blank ends up here too: a CSV row must state its data type, since no section around it could
    // supply one.
    return std::unexpected(FieldError::int_parse("F10.7_DATA_TYPE", t));
}

// The "DATE" column: year-month-day, each strict, then a real date.
std::optional<FieldError> csv_date(std::string_view text, SpaceWeatherDay& row) {
    // Parts that the text does not supply stay empty views, so "2024-05" reaches the day parser as
    // an empty text instead of reading an unset value.
    std::array<std::string_view, 3> parts{};
    std::size_t count = 0;
    std::size_t pos = 0;
    bool extra = false;
    while (true) {
        const std::size_t dash = text.find('-', pos);
        const std::string_view piece = text.substr(pos, dash == std::string_view::npos ? text.npos : dash - pos);
        // Pieces after the third are noted but not stored, which keeps the index inside the array.
        // "2024-05-01-7" fills the three parts and sets `extra`.
        if (count < 3) {
            parts[count++] = piece;
        } else {
            extra = true;
        }
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    auto year = required_year(parts[0]);
    if (!year) return std::move(year.error());
    auto month = validate::strict_int<std::uint8_t>(parts[1], "month");
    if (!month) return std::move(month.error());
    auto day = validate::strict_int<std::uint8_t>(parts[2], "day");
    if (!day) return std::move(day.error());
    // Reported after the three numbers have been parsed, so that the error can name them and a
    // part that is no number is reported first.
    if (extra) return FieldError::invalid_civil_date("DATE", *year, *month, *day);
    if (auto bad = check_date(*year, *month, *day)) return bad;
    // The row is touched once the whole date has passed, so a refused date leaves it as it was.
    row.year = *year;
    row.month = *month;
    row.day = *day;
    return std::nullopt;
}

// Fills a row from the split fields, or returns the first refusal. Date and data type come first,
// so a line with several bad fields is reported by those before its numbers. On an error the row
// may be half filled and must be discarded.
std::optional<FieldError> csv_row(const std::array<std::string_view, kCsvColumns>& f, SpaceWeatherDay& row) {
    if (auto bad = csv_date(f[0], row)) return bad;
    auto cls = csv_data_type(f[26]);
    if (!cls) return std::move(cls.error());
    row.observation_class = *cls;
    std::optional<FieldError> error;
    // The eight values sit in columns 3 to 10, their sum in 11; the next group follows in 12 to
    // 19, with its average in 20.
    for (std::size_t i = 0; i < 8; ++i) {
        if (!read_int(row.kp[i], f[3 + i], kKpField, error)) return error;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (!read_int(row.ap[i], f[12 + i], kApField, error)) return error;
    }
    // `||` stops at the first reader that returns false, so `error` holds that one refusal and
    // later fields are not read. The observed flux comes before the adjusted one here; the
    // fixed-width layout has them the other way round.
    if (!read_int(row.bsrn, f[1], "BSRN", error) || !read_int(row.nd, f[2], "ND", error) ||
        !read_int(row.kp_sum, f[11], "KP_SUM", error) ||
        !read_int(row.ap_avg, f[20], "AP_AVG", error) || !read_into(row.cp_tenths, opt_cp_10(f[21]), error) ||
        !read_int(row.c9, f[22], "C9", error) || !read_int(row.isn, f[23], "ISN", error) ||
        !read_f64(row.f107_obs, f[24], "F10.7_OBS", error) ||
        !read_f64(row.f107_adj, f[25], "F10.7_ADJ", error) ||
        !read_f64(row.f107_obs_center81, f[27], "F10.7_OBS_CENTER81", error) ||
        !read_f64(row.f107_obs_last81, f[28], "F10.7_OBS_LAST81", error) ||
        !read_f64(row.f107_adj_center81, f[29], "F10.7_ADJ_CENTER81", error) ||
        !read_f64(row.f107_adj_last81, f[30], "F10.7_ADJ_LAST81", error)) {
        return error;
    }
    return std::nullopt;
}

// Flux values are written with their tenths (and one that needs more
// digits with a point or an exponent too), so a last column of bare digits
// is a row cut short inside its number, which would read as another.
bool cut_csv_flux(const std::array<std::string_view, kCsvColumns>& f) {
    // A last column of "150" is therefore treated as a cut "150.2", while "150.0" passes. A blank
    // column passes as well, since it means no value.
    const std::string_view t = trim(f[kCsvColumns - 1]);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------- fixed width

enum class Section : std::uint8_t { Observed = 0, DailyPredicted = 1, MonthlyPredicted = 2 };
// This array and the four after it are indexed by the numeric value of `Section`, so their entries
// must keep the enum's order. `encode_txt` builds its section lines from these names and
// `read_txt` compares against the full lines below, so the spellings must agree too.
constexpr std::string_view kSectionNames[] = {"OBSERVED", "DAILY_PREDICTED", "MONTHLY_PREDICTED"};
constexpr std::string_view kBeginLines[] = {"BEGIN OBSERVED", "BEGIN DAILY_PREDICTED", "BEGIN MONTHLY_PREDICTED"};
constexpr std::string_view kEndLines[] = {"END OBSERVED", "END DAILY_PREDICTED", "END MONTHLY_PREDICTED"};
// The trailing space is part of the prefix: cutting it off "NUM_OBSERVED_POINTS 25" leaves exactly
// "25" for the strict integer parser.
constexpr std::string_view kCountPrefixes[] = {"NUM_OBSERVED_POINTS ", "NUM_DAILY_PREDICTED_POINTS ",
                                               "NUM_MONTHLY_PREDICTED_POINTS "};
constexpr const char* kEndWithoutBegin[] = {"END OBSERVED without matching BEGIN",
                                            "END DAILY_PREDICTED without matching BEGIN",
                                            "END MONTHLY_PREDICTED without matching BEGIN"};

// Turns the row's qualifier column into a class. Blank, 0, 1 and numbers above 4 count as
// observed; 2 and 4 give interpolated, 3 gives not observed.
ObservationClass observed_section_class(const std::optional<std::uint8_t>& qualifier) {
    if (!qualifier) return ObservationClass::Observed;
    switch (*qualifier) {
        case 2:
        case 4: return ObservationClass::Interpolated;
        case 3: return ObservationClass::NotObserved;
        default: return ObservationClass::Observed;
    }
}

// The fixed-width row's field columns, [start, end).
constexpr std::array<std::pair<std::size_t, std::size_t>, 33> kTxtColumns{{
    {0, 4},   {4, 7},   {7, 10},  {10, 15}, {15, 18}, {18, 21},   {21, 24},   {24, 27},   {27, 30},
    {30, 33}, {33, 36}, {36, 39}, {39, 42}, {42, 46}, {46, 50},   {50, 54},   {54, 58},   {58, 62},
    {62, 66}, {66, 70}, {70, 74}, {74, 78}, {78, 82}, {82, 86},   {86, 88},   {88, 92},   {92, 98},
    {98, 100}, {100, 106}, {106, 112}, {112, 118}, {118, 124}, {124, 130},
}};

// A row that ends inside a field holding text: a number that lost its last
// digits there and would read as another.
bool cut_txt_field(std::string_view line) {
    // `kTxtColumns` repeats the ranges that `txt_row` reads, so a change to the layout has to be
    // made in both places. The ranges join without gaps from 0 to 130.
    return std::any_of(kTxtColumns.begin(), kTxtColumns.end(),
                       [&](const auto& r) { return format::columns::cut_inside(line, r.first, r.second); });
}

// Reads one fixed-width line into a row, or returns the first refusal. Fields are found by column
// alone, so neighbours may touch without a space between them. `line` must be untrimmed at its
// start, or the columns shift.
std::optional<FieldError> txt_row(std::string_view line, Section section, SpaceWeatherDay& row) {
    auto year = required_year(format::columns::field(line, 0, 4).value_or(std::string_view{}));
    if (!year) return std::move(year.error());
    auto month = validate::strict_int<std::uint8_t>(format::columns::field(line, 4, 7).value_or(std::string_view{}),
                                                    "month");
    if (!month) return std::move(month.error());
    auto day = validate::strict_int<std::uint8_t>(format::columns::field(line, 7, 10).value_or(std::string_view{}),
                                                  "day");
    if (!day) return std::move(day.error());
    if (auto bad = check_date(*year, *month, *day)) return bad;
    row.year = *year;
    row.month = *month;
    row.day = *day;

    std::optional<FieldError> error;
    if (!read_int(row.bsrn, column(line, 10, 15), "BSRN", error) ||
        !read_int(row.nd, column(line, 15, 18), "ND", error)) {
        return error;
    }
    // Three columns per value from 18 on: index 0 is [18, 21) and index 7 is [39, 42), right
    // before the sum at 42.
    for (std::size_t i = 0; i < 8; ++i) {
        if (!read_int(row.kp[i], column(line, 18 + 3 * i, 21 + 3 * i), kKpField, error)) return error;
    }
    if (!read_int(row.kp_sum, column(line, 42, 46), "KP_SUM", error)) return error;
    // Four columns per value from 46 on: index 7 is [74, 78), right before the average at 78.
    for (std::size_t i = 0; i < 8; ++i) {
        if (!read_int(row.ap[i], column(line, 46 + 4 * i, 50 + 4 * i), kApField, error)) return error;
    }
    // A field past the end of a short line reads as blank and so as "no value". A line that stops
    // early can therefore succeed here, which is why `read_txt` checks for a cut field afterwards.
    if (!read_int(row.ap_avg, column(line, 78, 82), "AP_AVG", error) ||
        !read_into(row.cp_tenths, opt_cp_10_col(line), error) ||
        !read_int(row.c9, column(line, 86, 88), "C9", error) ||
        !read_int(row.isn, column(line, 88, 92), "ISN", error) ||
        !read_f64(row.f107_adj, column(line, 92, 98), "F10.7_ADJ", error) ||
        !read_int(row.flux_qualifier, column(line, 98, 100), "Q", error) ||
        !read_f64(row.f107_adj_center81, column(line, 100, 106), "F10.7_ADJ_CENTER81", error) ||
        !read_f64(row.f107_adj_last81, column(line, 106, 112), "F10.7_ADJ_LAST81", error) ||
        !read_f64(row.f107_obs, column(line, 112, 118), "F10.7_OBS", error) ||
        !read_f64(row.f107_obs_center81, column(line, 118, 124), "F10.7_OBS_CENTER81", error) ||
        !read_f64(row.f107_obs_last81, column(line, 124, 130), "F10.7_OBS_LAST81", error)) {
        return error;
    }
    // In the two predicted sections the section alone sets the class and the qualifier is merely
    // stored. For observed rows the qualifier decides, so it has to be read before this point.
    switch (section) {
        case Section::Observed: row.observation_class = observed_section_class(row.flux_qualifier); break;
        case Section::DailyPredicted: row.observation_class = ObservationClass::DailyPredicted; break;
        case Section::MonthlyPredicted: row.observation_class = ObservationClass::MonthlyPredicted; break;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- writers

using Written = std::expected<void, SpaceWeatherError>;

// No column limit: the comma-separated layout.
constexpr std::size_t kFree = 0;

// For a value 1234.567 in a six-column field the reason becomes "1234.567 is wider than its 6
// columns".
SpaceWeatherError too_wide(std::uint64_t line, const char* field, std::string_view text, std::size_t width) {
    return SpaceWeatherError::unwritable(line, field, fmt::format("{} is wider than its {} columns", text, width));
}

// Compares bit patterns, not values, so 0.0 and -0.0 count as different. It parses with `opt_f64`,
// the reader that the rows go through; a refusal or a blank counts as not reading back.
bool reads_back(std::string_view text, double value) {
    const auto back = opt_f64(text, "");
    return back && *back && std::bit_cast<std::uint64_t>(**back) == std::bit_cast<std::uint64_t>(value);
}

// The shortest text that reads back to the value, its exponent without a
// plus sign or leading zeros so that it takes as few columns as it can.
std::string shortest_text(double value) {
    char buffer[64];
    // The shortest form of a double is far below 64 characters, so the conversion cannot run out
    // of room and its error code is not consulted.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    // `to_chars` writes at least two exponent digits and a sign: "1e+22" becomes "1e22" and
    // "1e-07" becomes "1e-7".
    if (exponent.front() == '+') exponent.remove_prefix(1);
    if (exponent.front() == '-') {
        out += '-';
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return out;
}

// A flux value as the layouts write it: one decimal place, unless that
// would change the value or overflow the column.
std::expected<std::string, SpaceWeatherError> flux_text(double value, std::size_t width, const char* field,
                                                        std::uint64_t line) {
    std::string text = fmt::format("{:.1f}", value);
    // 150.0 gives "150.0" and is done. 71.04 gives "71.0", which reads back as another number, so
    // the shortest text "71.04" is tried next.
    if ((width == kFree || text.size() <= width) && reads_back(text, value)) return text;
    text = shortest_text(value);
    // Too wide is an error, not a reason to round: dropping digits would store a different value.
    // On success the text is at most `width` long, which the padding in `push_txt_opt_f64` depends
    // on.
    if (width != kFree && text.size() > width) return std::unexpected(too_wide(line, field, text, width));
    if (!reads_back(text, value)) {
        return std::unexpected(SpaceWeatherError::unwritable(line, field, text + " does not read back as written"));
    }
    return text;
}

// Writes nothing for a missing value. The separators are the caller's job, so an absent number
// leaves an empty column and the column count stays right.
template <class T>
void push_opt_int(std::string& out, const std::optional<T>& value) {
    if (value) fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned>(*value));
}

// Writes its own leading comma, before looking at the value, so a missing flux still takes up its
// column. Adding another comma before a call would shift the rest of the row.
Written push_csv_flux(std::string& out, const std::optional<double>& value, const char* field, std::uint64_t line) {
    out += ',';
    if (!value) return {};
    auto text = flux_text(*value, kFree, field, line);
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
    return {};
}

// The CSV layout has no text for a day that was not observed, so it is written as "OBS" and reads
// back as observed. An interpolated day is "INT" when its qualifier is 4 or missing; with
// qualifier 2 it is written as "OBS".
std::string_view csv_data_type_text(const SpaceWeatherDay& row) {
    switch (row.observation_class) {
        case ObservationClass::Observed:
        case ObservationClass::NotObserved: return "OBS";
        case ObservationClass::Interpolated:
            return (row.flux_qualifier && *row.flux_qualifier != 4) ? "OBS" : "INT";
        case ObservationClass::DailyPredicted: return "PRD";
        case ObservationClass::MonthlyPredicted: return "PRM";
    }
    return "OBS";
}

// Appends one line in the column order that `csv_row` reads, ending in '\n'. `line` is where the
// row will stand in the output and serves the error messages. After a failure `out` holds a
// partial line, so the caller must drop it.
Written push_csv_row(std::string& out, const SpaceWeatherDay& row, std::uint64_t line) {
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02},", row.year, static_cast<unsigned>(row.month),
                   static_cast<unsigned>(row.day));
    push_opt_int(out, row.bsrn);
    out += ',';
    push_opt_int(out, row.nd);
    for (const auto& kp : row.kp) {
        out += ',';
        push_opt_int(out, kp);
    }
    out += ',';
    push_opt_int(out, row.kp_sum);
    for (const auto& ap : row.ap) {
        out += ',';
        push_opt_int(out, ap);
    }
    out += ',';
    push_opt_int(out, row.ap_avg);
    out += ',';
    // Stored in tenths: 23 is written as "2.3", which `opt_cp_10` turns back into 23.
    if (row.cp_tenths) fmt::format_to(std::back_inserter(out), "{:.1f}", *row.cp_tenths / 10.0);
    out += ',';
    push_opt_int(out, row.c9);
    out += ',';
    push_opt_int(out, row.isn);
    Written ok = push_csv_flux(out, row.f107_obs, "F10.7_OBS", line);
    if (ok) ok = push_csv_flux(out, row.f107_adj, "F10.7_ADJ", line);
    // The data type stands between the flux columns, so the chain is checked here before more text
    // is added.
    if (!ok) return ok;
    out += ',';
    out += csv_data_type_text(row);
    if (ok) ok = push_csv_flux(out, row.f107_obs_center81, "F10.7_OBS_CENTER81", line);
    if (ok) ok = push_csv_flux(out, row.f107_obs_last81, "F10.7_OBS_LAST81", line);
    if (ok) ok = push_csv_flux(out, row.f107_adj_center81, "F10.7_ADJ_CENTER81", line);
    if (ok) ok = push_csv_flux(out, row.f107_adj_last81, "F10.7_ADJ_LAST81", line);
    if (!ok) return ok;
    out += '\n';
    return {};
}

// Right-aligns a number in exactly `width` columns: 27 in three columns becomes one space and
// "27". A missing value becomes blanks, because skipping them would move the fields after it. A
// number with more digits than columns is refused, not cut.
template <class T>
Written push_txt_opt_int(std::string& out, const std::optional<T>& value, std::size_t width, const char* field,
                         std::uint64_t line) {
    if (!value) {
        out.append(width, ' ');
        return {};
    }
    const std::string text = fmt::format("{}", static_cast<unsigned>(*value));
    // Must come before the padding: `width - text.size()` is unsigned and would wrap to a huge
    // count for a longer text.
    if (text.size() > width) return std::unexpected(too_wide(line, field, text, width));
    out.append(width - text.size(), ' ');
    out += text;
    return {};
}

}  // namespace

std::expected<std::optional<std::uint8_t>, FieldError> opt_u8(std::string_view text, const char* field) {
    return opt_int<std::uint8_t>(text, field);
}

std::expected<std::optional<std::uint16_t>, FieldError> opt_u16(std::string_view text, const char* field) {
    return opt_int<std::uint16_t>(text, field);
}

// Blank gives success without a value. The short decimal reader is a quick first try; a text that
// it does not take is not yet wrong, and the strict parser has the last word.
std::expected<std::optional<double>, FieldError> opt_f64(std::string_view text, const char* field) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::optional<double>{};
    if (const auto fast = validate::short_decimal(trimmed)) return fast;
    auto value = validate::strict_f64(trimmed, field);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<double>{*value};
}

// Reads a decimal number and returns it in tenths: "2.3" gives 23. Blank gives no value.
std::expected<std::optional<std::uint8_t>, FieldError> opt_cp_10(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::optional<std::uint8_t>{};
    auto value = validate::strict_f64(trimmed, "CP");
    if (!value) return std::unexpected(std::move(value.error()));
    // std::round takes halves away from zero; the value must be exactly its
    // tenths, so 2.35 is refused rather than silently rounded.
    const double tenths = std::round(*value * 10.0);
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // is refused as well. It also guards the cast to 8 bits: "25.5" gives 255 and is the largest
    // accepted, "25.6" gives 256 and is refused.
    if (!(tenths >= 0.0 && tenths <= 255.0) || tenths / 10.0 != *value) {
        return std::unexpected(FieldError::float_parse("CP", trimmed));
    }
    return std::optional<std::uint8_t>{static_cast<std::uint8_t>(tenths)};
}

// The column readers turn a field that the line does not have into empty text, which then reads as
// "no value" instead of an error.
std::expected<std::optional<std::uint8_t>, FieldError> opt_u8_col(std::string_view line, std::size_t start,
                                                                 std::size_t end, const char* field) {
    return opt_u8(format::columns::field(line, start, end).value_or(std::string_view{}), field);
}

std::expected<std::optional<std::uint16_t>, FieldError> opt_u16_col(std::string_view line, std::size_t start,
                                                                   std::size_t end, const char* field) {
    return opt_u16(format::columns::field(line, start, end).value_or(std::string_view{}), field);
}

std::expected<std::optional<double>, FieldError> opt_f64_col(std::string_view line, std::size_t start,
                                                            std::size_t end, const char* field) {
    return opt_f64(format::columns::field(line, start, end).value_or(std::string_view{}), field);
}

// Columns 82 to 86 are the same range that `kTxtColumns` lists, fixed here because the field has a
// single place in the layout.
std::expected<std::optional<std::uint8_t>, FieldError> opt_cp_10_col(std::string_view line) {
    return opt_cp_10(format::columns::field(line, 82, 86).value_or(std::string_view{}));
}

namespace {

// The free text of the fixed-column format: its comment lines.
constexpr format::FreeTextField kCommentLine[] = {{0, format::kToLineEnd}};

// Tells the text intake which part of a line is free text: the whole line for a comment, nothing
// otherwise. The span points at a constant with static lifetime, so it stays valid after the
// return.
std::span<const format::FreeTextField> free_text(std::string_view line, std::uint64_t) {
    const std::string_view trimmed = validate::trim_white_space(line);
    if (!trimmed.empty() && trimmed.front() == '#') return kCommentLine;
    return {};
}

// Declared ahead because `parse` and its two siblings call the readers before their definitions.
std::expected<SpaceWeatherTable, SpaceWeatherError> read_csv(std::string_view text, const format::TextNotes& notes);
std::expected<SpaceWeatherTable, SpaceWeatherError> read_txt(std::string_view text, const format::TextNotes& notes);

}  // namespace

std::expected<SpaceWeatherTable, SpaceWeatherError> parse(std::string_view given) {
    std::string storage;
    // `storage` is handed in from here so that it lives until the chosen reader has returned,
    // since `taken->text` is just a view.
    auto taken = format::take_text(given, &free_text, storage);
    if (!taken) return std::unexpected(SpaceWeatherError::malformed(taken.error().line, "not UTF-8 text: " + taken.error().reason));
    const std::string_view bytes = taken->text;
    const format::TextNotes& notes = taken->notes;
    std::size_t pos = 0;
    std::string_view line;
    std::uint64_t number = 0;
    while (format::next_line(bytes, pos, line)) {
        ++number;
        const std::string_view trimmed = validate::trim_white_space(line);
        // The same lines are passed over as in `read_txt`, so leading comments do not hide the
        // marker.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // The reader gets the text from its start, not from `pos`, so its line numbers agree with
        // the input's.
        if (trimmed == kTxtMarker) return read_txt(bytes, notes);
        if (trimmed == kCsvHeader) return read_csv(bytes, notes);
        // The first line that holds anything names the format; this one names neither.
        return std::unexpected(SpaceWeatherError::unrecognized_format(number));
    }
    // Reached when the input is empty or holds nothing but blank lines and comments; there is no
    // line to point at.
    return std::unexpected(SpaceWeatherError::unrecognized_format());
}

// For callers that already know the layout. These skip both the detection and the text intake, so
// the notes are empty and the bytes are read as given.
std::expected<SpaceWeatherTable, SpaceWeatherError> parse_csv(std::string_view text) { return read_csv(text, {}); }
std::expected<SpaceWeatherTable, SpaceWeatherError> parse_txt(std::string_view text) { return read_txt(text, {}); }

namespace {

// Reads the header, then one row per line. Once the header has matched, no bad line fails the call
// here; it becomes a skip with its line number, and `build_table` judges what is left.
std::expected<SpaceWeatherTable, SpaceWeatherError> read_csv(std::string_view text, const format::TextNotes& notes) {
    std::size_t pos = 0;
    std::string_view line;
    if (!format::next_line(text, pos, line) || strip_trailing_cr(line) != kCsvHeader) {
        return std::unexpected(SpaceWeatherError::malformed(1, "unexpected CSV header"));
    }
    Rows rows;
    // An upper bound on the rows: one per newline, plus one for a last line without it.
    rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    format::Diagnostics diagnostics;
    std::uint64_t number = 1;
    std::array<std::string_view, kCsvColumns> fields{};
    while (format::next_line(text, pos, line)) {
        ++number;
        line = strip_trailing_cr(line);
        // Blank lines are passed over without a diagnostic, but they have been counted, so later
        // line numbers stay right.
        if (validate::trim_white_space(line).empty()) continue;
        // Fields are short, so a byte loop beats a search call per field.
        std::size_t count = 0;
        std::size_t start = 0;
        // The end of the line acts as a last comma, so `i` runs up to and including `line.size()`.
        // The loop stops once 32 fields have been counted: that proves the line too long, and the
        // 32nd is not stored because the array holds 31.
        for (std::size_t i = 0; i <= line.size() && count <= kCsvColumns; ++i) {
            if (i == line.size() || line[i] == ',') {
                if (count < kCsvColumns) fields[count] = line.substr(start, i - start);
                ++count;
                start = i + 1;
            }
        }
        // Must come before `csv_row`: `fields` is reused between lines, and after a short line its
        // tail still holds the previous row's views.
        if (count < kCsvColumns) {
            skip(diagnostics, number, format::SkipReason::truncated());
            continue;
        }
        if (count > kCsvColumns) {
            skip(diagnostics, number, format::SkipReason::inconsistent_record("CSV column count"));
            continue;
        }
        SpaceWeatherDay row;
        if (auto bad = csv_row(fields, row)) {
            skip(diagnostics, number, format::SkipReason::malformed_field(std::move(*bad)));
            continue;
        }
        // A cut number parses without complaint, so `csv_row` cannot notice it. Checking
        // afterwards means that a malformed field is reported in preference to the cut.
        if (cut_csv_flux(fields)) {
            skip(diagnostics, number, format::SkipReason::truncated());
            continue;
        }
        rows.emplace_back(number, std::move(row));
    }
    format::note_text_intake(notes, diagnostics);
    // The CSV layout has no line for an update time, hence the empty last argument.
    return build_table(std::move(rows), std::move(diagnostics), std::nullopt);
}

// Walks the lines with at most one section open. Structure lines (counts, BEGIN, END) are
// recognised before anything is read as a row. Bad rows and stray lines are skipped with a
// diagnostic; nested, unmatched or unterminated sections fail the call, because the section gives
// predicted rows their class.
std::expected<SpaceWeatherTable, SpaceWeatherError> read_txt(std::string_view text, const format::TextNotes& notes) {
    Rows rows;
    rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    format::Diagnostics diagnostics;
    std::optional<std::string> updated;
    // The open section; -1 while none is.
    int open = -1;
    bool opened_any = false;
    // Per section: the declared count and its line, and the rows read.
    std::array<std::optional<std::uint64_t>, 3> declared{};
    std::array<std::uint64_t, 3> declared_line{};
    std::array<std::uint64_t, 3> read{};

    // The first of the lines since the last structure line that no open
    // section reads; 0 when there are none.
    std::uint64_t outside_from = 0;
    // The open section's last line that reads as no row: where its END
    // line stands when that was damaged.
    std::uint64_t unread_in_section = 0;
    // The open section's last row: its END line, lost, stood after it.
    std::uint64_t last_row_in_section = 0;
    // Adds a hint on where the missing END line may have stood. A line that did not read as a row
    // is the better clue and wins over the last good row; with neither, the reason stays as it is.
    const auto unclosed = [&](std::string reason) {
        if (unread_in_section != 0) {
            reason += "; the open section's last line that reads as no row is line " +
                      std::to_string(unread_in_section);
        } else if (last_row_in_section != 0) {
            reason += "; the open section's rows end at line " + std::to_string(last_row_in_section);
        }
        return reason;
    };
    std::size_t pos = 0;
    std::string_view line;
    std::uint64_t number = 0;
    while (format::next_line(text, pos, line)) {
        ++number;
        line = strip_trailing_cr(line);
        const std::string_view trimmed = validate::trim_white_space(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed == kTxtMarker || starts_with(trimmed, "VERSION ")) continue;
        if (starts_with(trimmed, "UPDATED ")) {
            // Copied into a string of its own, because the table must not depend on the input
            // text. A later such line replaces the earlier one.
            updated = std::string(trimmed.substr(8));
            continue;
        }
        bool structural = false;
        // The loop ends with the first section that recognises the line, so a line is handled
        // once. `structural` then keeps it from being read as a row.
        for (std::size_t s = 0; s < 3 && !structural; ++s) {
            if (starts_with(trimmed, kCountPrefixes[s])) {
                structural = true;
                auto count = validate::strict_int<std::uint64_t>(trimmed.substr(kCountPrefixes[s].size()), "count");
                if (count) {
                    declared[s] = *count;
                    declared_line[s] = number;
                } else {
                    // An unreadable count also clears an earlier one for the same section, so the
                    // comparison at the end is left out. The problem is reported once, at this
                    // line.
                    declared[s].reset();
                    mismatch(diagnostics, number);
                }
            } else if (trimmed == kBeginLines[s]) {
                structural = true;
                // Any open section counts, even the same one: a second BEGIN means that an END was
                // lost, and the rows between could belong to either.
                if (open >= 0) {
                    return std::unexpected(SpaceWeatherError::malformed(number, unclosed("nested fixed-width section")));
                }
                open = static_cast<int>(s);
                // Both hints belong to the open section, so they start afresh; otherwise an error
                // here could point into an earlier one.
                unread_in_section = 0;
                last_row_in_section = 0;
                opened_any = true;
            } else if (trimmed == kEndLines[s]) {
                structural = true;
                // True both when no section is open and when a different one is.
                if (open != static_cast<int>(s)) {
                    // The BEGIN line was lost or damaged where the rows
                    // outside every section start: name that line too.
                    std::string reason = kEndWithoutBegin[s];
                    if (outside_from != 0) {
                        reason += "; the lines from line " + std::to_string(outside_from) +
                                  " on stand outside every section";
                    }
                    return std::unexpected(SpaceWeatherError::malformed(number, std::move(reason)));
                }
                open = -1;
            }
        }
        if (structural) {
            // The stretch of stray lines ends at a structure line, so a later error names the
            // lines after it and not older ones.
            outside_from = 0;
            continue;
        }
        if (open < 0) {
            // Keeps the first line of the stretch; the later ones are still skipped one by one
            // below.
            if (outside_from == 0) outside_from = number;
            skip(diagnostics, number, format::SkipReason::unknown_block(trimmed));
            continue;
        }
        SpaceWeatherDay row;
        // Takes `line`, not `trimmed`: fields are found by position, and removing leading spaces
        // would shift them.
        if (auto bad = txt_row(line, static_cast<Section>(open), row)) {
            unread_in_section = number;
            skip(diagnostics, number, format::SkipReason::malformed_field(std::move(*bad)));
            continue;
        }
        if (cut_txt_field(line)) {
            skip(diagnostics, number, format::SkipReason::truncated());
            continue;
        }
        // Counts accepted rows, not lines, and adds up if a section is opened again.
        ++read[static_cast<std::size_t>(open)];
        last_row_in_section = number;
        rows.emplace_back(number, std::move(row));
    }
    // At the end of the input `number` is the last line read, so the error points at where the
    // text stops.
    if (open >= 0) {
        return std::unexpected(SpaceWeatherError::malformed(number, unclosed("unterminated fixed-width section")));
    }
    for (std::size_t s = 0; s < 3; ++s) {
        // Skipped rows show up here too: a declared count of 10 with one malformed row leaves 9
        // read and puts a warning on the count line. A section without a readable count is not
        // compared.
        if (declared[s] && *declared[s] != read[s]) mismatch(diagnostics, declared_line[s]);
    }
    format::note_text_intake(notes, diagnostics);
    auto table = build_table(std::move(rows), std::move(diagnostics), std::move(updated));
    // Limited to failures where no section was opened, since otherwise the header was complete and
    // the hint would mislead.
    if (!table && !opened_any && number > 1 && table.error().kind == SpaceWeatherErrorKind::Malformed) {
        // A download cut inside the header reads as no rows at line 1; the
        // line where the text stops is the one to look at.
        table.error().reason += "; the input ends at line " + std::to_string(number) + " before any section opens";
    }
    return table;
}

}  // namespace

// Takes exactly six columns, blanks when the value is missing.
Written push_txt_opt_f64(std::string& output, const std::optional<double>& value, const char* field,
                         std::uint64_t line) {
    if (!value) {
        output.append(6, ' ');
        return {};
    }
    auto text = flux_text(*value, 6, field, line);
    if (!text) return std::unexpected(std::move(text.error()));
    // Cannot wrap: `flux_text` was given the width 6 and returns an error instead of a longer
    // text.
    output.append(6 - text->size(), ' ');
    output += *text;
    return {};
}

// Writes one line of 130 columns and a '\n'. Widths and order must match the ranges in `txt_row`,
// because the reader goes by position alone. After a failure `out` holds part of a line and has to
// be dropped.
Written push_txt_row(std::string& out, const SpaceWeatherDay& row, std::uint64_t line) {
    // Dates are read as years 0 to 9999 only, so the year always fits.
    fmt::format_to(std::back_inserter(out), "{:4} {:02} {:02}", row.year, static_cast<unsigned>(row.month),
                   static_cast<unsigned>(row.day));
    Written ok = push_txt_opt_int(out, row.bsrn, 5, "BSRN", line);
    if (ok) ok = push_txt_opt_int(out, row.nd, 3, "ND", line);
    for (const auto& kp : row.kp) {
        // After a failure the remaining values are passed over, so `ok` keeps the first error.
        if (ok) ok = push_txt_opt_int(out, kp, 3, kKpField, line);
    }
    if (ok) ok = push_txt_opt_int(out, row.kp_sum, 4, "KP_SUM", line);
    for (const auto& ap : row.ap) {
        if (ok) ok = push_txt_opt_int(out, ap, 4, kApField, line);
    }
    if (ok) ok = push_txt_opt_int(out, row.ap_avg, 4, "AP_AVG", line);
    // Checked here because `ok` is assigned anew further down, which would lose the error.
    if (!ok) return ok;
    if (row.cp_tenths) {
        // The tenths came from an 8-bit value, so the largest text is "25.5" and the four columns
        // suffice without a width check.
        fmt::format_to(std::back_inserter(out), "{:>4.1f}", *row.cp_tenths / 10.0);
    } else {
        out.append(4, ' ');
    }
    ok = push_txt_opt_int(out, row.c9, 2, "C9", line);
    if (ok) ok = push_txt_opt_int(out, row.isn, 4, "ISN", line);
    // The adjusted flux comes first, then the qualifier, and the observed values follow at the end
    // of the line, unlike in the CSV layout.
    if (ok) ok = push_txt_opt_f64(out, row.f107_adj, "F10.7_ADJ", line);
    if (!ok) return ok;
    if (row.flux_qualifier) {
        ok = push_txt_opt_int(out, row.flux_qualifier, 2, "Q", line);
    } else if (row.observation_class == ObservationClass::Interpolated) {
        // An interpolated row without a qualifier, as one read from CSV may be, would read back as
        // observed if the column were blank. Writing 4 makes `observed_section_class` return
        // interpolated again.
        out += " 4";
    } else {
        out += "  ";
    }
    if (ok) ok = push_txt_opt_f64(out, row.f107_adj_center81, "F10.7_ADJ_CENTER81", line);
    if (ok) ok = push_txt_opt_f64(out, row.f107_adj_last81, "F10.7_ADJ_LAST81", line);
    if (ok) ok = push_txt_opt_f64(out, row.f107_obs, "F10.7_OBS", line);
    if (ok) ok = push_txt_opt_f64(out, row.f107_obs_center81, "F10.7_OBS_CENTER81", line);
    if (ok) ok = push_txt_opt_f64(out, row.f107_obs_last81, "F10.7_OBS_LAST81", line);
    if (!ok) return ok;
    out += '\n';
    return {};
}

// Writes the header, the daily rows and then the monthly rows. The first row that cannot be
// written fails the whole call, so no partial text is returned.
std::expected<std::string, SpaceWeatherError> encode_csv(const SpaceWeatherTable& table) {
    std::string out;
    out.reserve(kCsvHeader.size() + 1 + (table.daily_rows().size() + table.monthly_rows().size()) * 112);
    out += kCsvHeader;
    out += '\n';
    std::uint64_t line = 1;
    for (const auto* rows : {&table.daily_rows(), &table.monthly_rows()}) {
        for (const auto& row : *rows) {
            if (auto ok = push_csv_row(out, row, ++line); !ok) return std::unexpected(std::move(ok.error()));
        }
    }
    return out;
}

// Writes the marker, the comment header and the three sections. The header's decoration begins
// with '#', so `read_txt` passes over it.
std::expected<std::string, SpaceWeatherError> encode_txt(const SpaceWeatherTable& table) {
    std::string out;
    // 131 is a row's 130 columns and its newline; 2048 leaves room for the header and section
    // lines. It is a reservation, so a wrong guess costs time and not correctness.
    out.reserve(2048 + (table.daily_rows().size() + table.monthly_rows().size()) * 131);
    out += kTxtMarker;
    out += "\nVERSION 1.2\n";
    // The line is left out when there is no update text, and `read_txt` then leaves the value
    // absent.
    if (table.updated()) {
        out += "UPDATED ";
        out += *table.updated();
        out += '\n';
    }
    const std::string dashes = "# " + std::string(128, '-') + "\n";
    out += dashes;
    out += "#" + std::string(30, ' ') + "SPACE WEATHER DATA\n";
    out += dashes;
    out += "#\n";
    out += "# See ";
    out += kSeeAddress;
    out += " for format details.\n";
    out += "#\n";
    out += "# FORMAT(I4,I3,I3,I5,I3,8I3,I4,8I4,I4,F4.1,I2,I4,F6.1,I2,5F6.1)\n";
    out += dashes;
    out += "#" + std::string(93, ' ') + "Adj     Adj   Adj   Obs   Obs   Obs \n";
    out += "# yy mm dd BSRN ND Kp Kp Kp Kp Kp Kp Kp Kp Sum Ap  Ap  Ap  Ap  Ap  Ap  Ap  Ap  Avg Cp C9 ISN F10.7 Q "
           "Ctr81 Lst81 F10.7 Ctr81 Lst81\n";
    out += dashes;
    out += "#\n";

    // The first two sections divide the daily rows by class. The third takes its source whole,
    // whatever class its rows carry.
    auto in_section = [](const SpaceWeatherDay& row, Section s) {
        switch (s) {
            case Section::Observed:
                return row.observation_class == ObservationClass::Observed ||
                       row.observation_class == ObservationClass::Interpolated ||
                       row.observation_class == ObservationClass::NotObserved;
            case Section::DailyPredicted: return row.observation_class == ObservationClass::DailyPredicted;
            case Section::MonthlyPredicted: return true;
        }
        return false;
    };
    // The header's lines; each section then adds its count and BEGIN lines,
    // its rows, its END line and the blank line after it.
    auto line = static_cast<std::uint64_t>(std::count(out.begin(), out.end(), '\n'));
    for (std::size_t s = 0; s < 3; ++s) {
        const Section section = static_cast<Section>(s);
        // By reference, so the two passes below go over the same rows without copying them.
        const auto& source = section == Section::MonthlyPredicted ? table.monthly_rows() : table.daily_rows();
        std::size_t count = 0;
        // The count line stands before the rows, so they have to be counted in a pass of their
        // own. Both passes use `in_section`, which keeps the number equal to the rows written.
        for (const auto& row : source) count += in_section(row, section) ? 1 : 0;
        fmt::format_to(std::back_inserter(out), "NUM_{}_POINTS {}\nBEGIN {}\n", kSectionNames[s], count,
                       kSectionNames[s]);
        // `line` is the last line already written. It must follow the text exactly, or the errors
        // from `push_txt_row` would name the wrong row.
        line += 2;
        for (const auto& row : source) {
            if (!in_section(row, section)) continue;
            if (auto ok = push_txt_row(out, row, ++line); !ok) return std::unexpected(std::move(ok.error()));
        }
        fmt::format_to(std::back_inserter(out), "END {}\n", kSectionNames[s]);
        line += 1;
        // The blank line separates sections, so none follows the third; the text ends with its END
        // line.
        if (s < 2) {
            out += '\n';
            line += 1;
        }
    }
    return out;
}

}  // namespace veldrian_core::astro::space_weather
