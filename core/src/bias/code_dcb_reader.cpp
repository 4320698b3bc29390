/*
 * Reads the text of a monthly DCB product into a bias set in one forward pass over its lines. A
 * title sought in the first twelve lines, the caller's options, or both agreeing, fix the code
 * pair, month and time scale before a row is read, and each record then shares them. Each line is
 * sorted into blank, header or comment, or row; rows are checked for shifted, glued or cut columns
 * before their numbers are parsed, because such damage can still read as plausible data. The
 * outcome is written into the line's role, and the lines move into the set at the end.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "bias/code_dcb.hpp"
#include "bias/text.hpp"
#include "format/text_intake.hpp"
#include "format/columns.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

using format::RecordRef;
using format::SkipReason;

namespace {

// Rows carry nanoseconds; values and sigmas are multiplied by this before they are stored, so a
// field of 2.500 becomes 2.5e-9 in the record.
constexpr double kNanosecond = 1e-9;

// The same four labels head the columns of the table in map_legacy_dcb_label; a label accepted
// here but absent there would pass the options check and then have each of its rows skipped as an
// unsupported pair.
bool is_legacy_label(std::string_view s) { return s == "P1" || s == "P2" || s == "C1" || s == "C2"; }

// "P1-C1": five bytes, the first '-' third, a legacy label on each side.
std::optional<std::pair<std::string, std::string>> pair_word(std::string_view w) {
    if (w.size() != 5 || w.find('-') != 2) return std::nullopt;
    if (!is_legacy_label(w.substr(0, 2)) || !is_legacy_label(w.substr(3, 2))) return std::nullopt;
    return std::pair<std::string, std::string>{std::string(w.substr(0, 2)), std::string(w.substr(3, 2))};
}

// True for an empty view, so callers check the length first wherever at least one digit is needed.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The words are views into `text` and are valid only as long as it is. Runs of white space, also
// at either end, give no empty words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_unicode_white_space(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_unicode_white_space(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Accepts four or five words such as "# DCB P1-C1 2024-11 GPST". Only the shape is checked: a
// month of 13 gets through here and is refused later by validate_dcb_options. `number` is merely
// stored in the title.
std::optional<DcbTitle> generated_title(std::string_view text, std::uint64_t number) {
    const auto words = split_words(text);
    if (words.size() != 4 && words.size() != 5) return std::nullopt;
    if (words[0] != "#" || words[1] != "DCB") return std::nullopt;
    const auto pair = pair_word(words[2]);
    if (!pair) return std::nullopt;
    const std::string_view month = words[3];
    // The first dash must be the fifth character and the word six or seven long, so the year has
    // four digits and the month one or two: "2024-3" and "2024-03" both have the right shape.
    if (month.find('-') != 4 || month.size() < 6 || month.size() > 7) return std::nullopt;
    if (!all_digits(month.substr(0, 4)) || !all_digits(month.substr(5))) return std::nullopt;
    DcbTitle title;
    title.obs1 = pair->first;
    title.obs2 = pair->second;
    // The unchecked dereferences rest on the digit and length tests above: the year is at most
    // 9999 and the month text at most 99, which fit their types.
    title.year = *parse_plain_integer<std::int32_t>(month.substr(0, 4));
    title.month = *parse_plain_integer<std::uint8_t>(month.substr(5));
    // Without a fifth word the scale stays empty, which the parser treats as assumed GPST. That
    // differs from a word that is there but not recognised, which becomes Unknown.
    if (words.size() == 5) title.scale = dcb_title_label(words[4]);
    title.line = number;
    return title;
}

char upper_ascii_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the bytes, ASCII letters upper-cased, contain `upper`.
bool contains_upper(std::string_view s, std::string_view upper) {
    // Only `s` is folded, so `upper` has to be passed in capitals; a small letter in it could not
    // match.
    if (upper.size() > s.size()) return false;
    for (std::size_t i = 0; i + upper.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < upper.size() && upper_ascii_char(s[i + k]) == upper[k]) ++k;
        if (k == upper.size()) return true;
    }
    return false;
}

// With equal lengths there is a single position to compare, so containment amounts to equality.
bool equals_upper(std::string_view s, std::string_view upper) {
    return s.size() == upper.size() && contains_upper(s, upper);
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}


// Columns first..last, not trimmed, as bytes the line has.
std::string_view raw_columns(std::string_view line, std::size_t first, std::size_t last) {
    // Columns count from 1 and `last` is included; a `first` of 0 would wrap around. A line that
    // ends early gives what it has: columns 7 to 24 of a 10-byte line are its last four bytes.
    if (first - 1 >= line.size()) return {};
    return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

// The field of a line as byte_field gives it, handed to `use` as a view:
// an ASCII slice (every line of a well-formed product) is read in place.
template <typename Use>
auto with_field(std::string_view line, std::size_t first, std::size_t last, Use&& use) {
    // Both ends are clamped to the line, so a field beyond a short line becomes an empty slice
    // instead of making substr throw.
    const std::size_t end = std::min(last, line.size());
    const std::size_t start = std::min(first - 1, end);
    const std::string_view slice = line.substr(start, end - start);
    if (is_ascii(slice)) {
        const std::string_view trimmed = trim_white(slice);
        // A blank field and a field the line does not reach both arrive as nullopt, so `use`
        // cannot tell them apart.
        return use(trimmed.empty() ? std::optional<std::string_view>() : std::optional<std::string_view>(trimmed));
    }
    // The view handed over here points into `owned`, which ends with this call. `use` must
    // therefore return a value of its own and not keep or return the view.
    const auto owned = byte_field(line, start, end);
    return use(owned ? std::optional<std::string_view>(*owned) : std::optional<std::string_view>());
}

bool columns_blank(std::string_view line, std::size_t first, std::size_t last) {
    return with_field(line, first, last, [](std::optional<std::string_view> text) { return !text.has_value(); });
}

// A row that opens as a satellite's or a system's, one short word in
// columns 1 to 6, whose word is neither ("GXX", "g02", "#"). A station
// named without a system letter opens with a longer word.
bool unread_satellite_row(std::string_view line) {
    // A name such as "ABMF 97103M001" shows "ABMF 9" in these columns and fails on both length and
    // the inner blank.
    return with_field(line, 1, 6, [](std::optional<std::string_view> text) {
        return text && text->size() <= 3 && text->find_first_of(" \t") == std::string_view::npos;
    });
}

// A satellite whose number was moved a column off its letter ("G 32"):
// it reads as no satellite, and under a receiver system as a station.
bool satellite_off_columns(std::string_view line) {
    return with_field(line, 1, 6, [](std::optional<std::string_view> text) {
        // The lower limit of three leaves at least one character after the blank, without which
        // all_digits would accept an empty rest. "G 5" and "G 32" match; "G  5" does not, as its
        // rest begins with a blank.
        if (!text || text->size() < 3 || text->size() > 4 || !is_upper_letter((*text)[0]) || (*text)[1] != ' ') {
            return false;
        }
        return all_digits(text->substr(2));
    });
}

// A station's DOMES number (five digits, a letter, three digits) split by
// a blank, or a name glued onto it: the name moved a column over its
// neighbour, which reads as another station.
bool domes_split(std::string_view name) {
    const auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > name.size()) return false;
        for (std::size_t k = at; k < at + n; ++k) {
            if (name[k] < '0' || name[k] > '9') return false;
        }
        return true;
    };
    // The window is ten bytes: the nine of the number plus the blank. "97103 M001" and "97103M
    // 001" match, while an intact "97103M001" has a digit where the second letter or blank is
    // expected. The window slides because the name before the number varies in length.
    for (std::size_t i = 0; i + 10 <= name.size(); ++i) {
        if (!digits(i, 5) || !digits(i + 7, 3)) continue;
        if ((name[i + 5] == ' ' && is_upper_letter(name[i + 6])) || (is_upper_letter(name[i + 5]) && name[i + 6] == ' ')) {
            return true;
        }
    }
    return false;
}

// Whether the line ends inside the field [start, end) with a number there
// that lost its last digits. Values and RMS are written F9.3, in columns
// that need not fill their fields: a number the line ends in shows its
// three decimals unless it was cut.
bool number_cut(std::string_view line, std::size_t start, std::size_t end) {
    // The bounds are zero-based with `end` excluded, unlike the column numbers given to
    // with_field: 24 and 38 here are the columns 25 to 38 there.
    if (!format::columns::cut_inside(line, start, end)) return false;
    const std::string_view text = trim_white(line.substr(start));
    // Text with other characters in it is not taken for a cut number; it goes on to dcb_numeric,
    // which reports it as malformed.
    if (text.find_first_not_of("+-.0123456789") != std::string_view::npos) return false;
    const std::size_t point = text.find('.');
    // With three decimals expected, digits without a point have lost the whole fraction.
    if (point == std::string_view::npos) return true;
    std::size_t decimals = 0;
    while (point + 1 + decimals < text.size() && text[point + 1 + decimals] >= '0' &&
           text[point + 1 + decimals] <= '9') {
        ++decimals;
    }
    // "-1.23" ends after two decimals and counts as cut, "-1.234" is complete. If something other
    // than a digit follows the decimals, as in "1.2.3", the text is left to the number parser.
    return point + 1 + decimals == text.size() && decimals < 3;
}

// Whether the line ends as a row does, a value and an RMS written with
// three decimals after some text: a header line that ends so had the row
// after it glued on, as no header or comment line of the format ends in two
// such numbers.
bool ends_as_row(std::string_view line) {
    std::string_view rest = trim_white(line);
    // Takes one number off the end of `rest`, working from right to left, so two calls consume
    // first the RMS and then the value. On failure `rest` may be partly consumed, which is
    // harmless because the caller then gives up.
    const auto three_decimals = [&rest]() {
        std::size_t digits = 0;
        while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9') {
            ++digits;
        }
        // The digits are counted greedily, so exactly three must follow the point: "1.2345" fails.
        // The length test leaves room for at least one character before the point.
        if (digits != 3 || rest.size() < 5 || rest[rest.size() - 4] != '.') return false;
        rest.remove_suffix(4);
        std::size_t whole = 0;
        while (whole < rest.size() && rest[rest.size() - 1 - whole] >= '0' && rest[rest.size() - 1 - whole] <= '9') {
            ++whole;
        }
        if (whole == 0) return false;
        rest.remove_suffix(whole);
        if (!rest.empty() && (rest.back() == '-' || rest.back() == '+')) rest.remove_suffix(1);
        return true;
    };
    if (!three_decimals()) return false;
    const std::size_t before_rms = rest.size();
    rest = trim_white(rest);
    // If trimming removed nothing, the RMS was not set apart by white space and the line is no
    // row. In "G01  1.234 0.012" the RMS goes first, then the blank, then the value.
    if (rest.size() == before_rms || !three_decimals()) return false;
    const std::size_t before_value = rest.size();
    rest = trim_white(rest);
    // Some text must remain, separated from the value, so a line of just two numbers does not
    // count.
    return rest.size() != before_value && !rest.empty();
}

// Whether columns 25 to 38 hold a readable number. This is the test that tells a row from prose: a
// line starting with '#' is a comment without such a number and a suspect row with one. It accepts
// what dcb_numeric accepts, and the two have to stay in step.
bool has_value(std::string_view line) {
    return with_field(line, 25, 38, [](std::optional<std::string_view> text) {
        if (!text) return false;
        if (plain_decimal(*text)) return true;
        return validate::strict_f64(*text, "dcb value").has_value();
    });
}

// There are three outcomes: a skip reason, an empty optional for a blank field that is not
// required, or the number. Text that does not read as a number is an error even where the field is
// optional.
std::expected<std::optional<double>, SkipReason> dcb_numeric(std::string_view line, std::size_t first,
                                                             std::size_t last, const char* name, bool required) {
    return with_field(line, first, last,
                      [&](std::optional<std::string_view> text) -> std::expected<std::optional<double>, SkipReason> {
                          if (!text) {
                              if (!required) return std::optional<double>{};
                              return std::unexpected(SkipReason::malformed_field(validate::FieldError::missing(name)));
                          }
                          // The quick parser only settles the cases it can read; whatever it
                          // declines goes to strict_f64, which also supplies the error.
                          if (const auto fast = plain_decimal(*text)) return std::optional<double>{*fast};
                          auto value = validate::strict_f64(*text, name);
                          if (!value) return std::unexpected(SkipReason::malformed_field(std::move(value.error())));
                          return std::optional<double>{*value};
                      });
}

}  // namespace

// Applied to the caller's options and to title metadata alike, so it is also the range check for
// what the title parsers let through. The time scale and the receiver system are not examined.
std::expected<void, BiasError> validate_dcb_options(const CodeDcbOptions& options) {
    if (!is_legacy_label(options.obs1) || !is_legacy_label(options.obs2)) {
        return std::unexpected(BiasError::invalid_input("pair", "unknown legacy DCB label"));
    }
    if (options.month < 1 || options.month > 12) return std::unexpected(BiasError::invalid_input("month", "out of range"));
    if (options.year < 0 || options.year > 9999) return std::unexpected(BiasError::invalid_input("year", "out of range"));
    return {};
}

// Gives the first day of the month and the first day of the following one, both at second 0.
// February 2024 runs from day 32 to day 61 of 2024, December 2023 from day 335 of 2023 to day 1 of
// 2024.
std::expected<std::pair<BiasEpoch, BiasEpoch>, BiasError> dcb_month_interval(std::int32_t year, std::uint8_t month) {
    static constexpr std::array<int, 12> kBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const auto first_day = [](std::int64_t y, int m) -> std::int64_t {
        // Guards the table index. The 0 is no valid day, so the range check further down turns it
        // into an invalid epoch error.
        if (m < 1 || m > 12) return 0;
        // The table holds the days before each month of a common year; the leap day counts from
        // March on, so 1 March is day 60 in 2023 and day 61 in 2024.
        return kBefore[static_cast<std::size_t>(m - 1)] + 1 + (m > 2 && is_gregorian_leap_year(y) ? 1 : 0);
    };
    std::int64_t end_year = year;
    int end_month = month + 1;
    if (month == 12) {
        // Tested before the addition, because year + 1 would overflow at the largest value.
        if (year == std::numeric_limits<std::int32_t>::max()) {
            return std::unexpected(BiasError::invalid_input("year", "out of range"));
        }
        end_year = year + 1;
        end_month = 1;
    }
    const std::int64_t start_day = first_day(year, month);
    const std::int64_t end_day = first_day(end_year, end_month);
    const auto length = [](std::int64_t y) { return is_gregorian_leap_year(y) ? 366 : 365; };
    // Comes before the narrowing to 16 bits. For months 1 to 12 the day numbers stay between 1 and
    // 336, so it is a month outside that range that ends here.
    if (start_day < 1 || start_day > length(year) || end_day < 1 || end_day > length(end_year)) {
        return std::unexpected(BiasError::invalid_epoch());
    }
    auto start = BiasEpoch::make(year, static_cast<std::uint16_t>(start_day), 0);
    if (!start) return std::unexpected(start.error());
    auto end = BiasEpoch::make(static_cast<std::int32_t>(end_year), static_cast<std::uint16_t>(end_day), 0);
    if (!end) return std::unexpected(end.error());
    return std::pair<BiasEpoch, BiasEpoch>{*start, *end};
}

std::optional<std::string_view> map_legacy_dcb_label(GnssSystem system, std::string_view label) {
    static constexpr std::array<std::string_view, 4> kLabels = {"P1", "P2", "C1", "C2"};
    // Rows follow the order of the switch below and columns the order of kLabels; both have to be
    // changed together. GPS P1-C1 becomes C1W and C1C, GLONASS P1-P2 becomes C1P and C2P. The
    // views returned refer to string literals and outlive the call.
    static constexpr std::array<std::array<std::string_view, 4>, 4> kCodes = {{
        {"C1W", "C2W", "C1C", "C2C"},
        {"C1P", "C2P", "C1C", "C2C"},
        {"C1X", "C5X", "C1C", "C5Q"},
        {"C2I", "C6I", "C2I", "C7I"},
    }};
    std::size_t row = 0;
    switch (system) {
        case GnssSystem::Gps: row = 0; break;
        case GnssSystem::Glonass: row = 1; break;
        case GnssSystem::Galileo: row = 2; break;
        case GnssSystem::BeiDou: row = 3; break;
        // Systems without legacy codes have no mapping, and the row loop skips their rows as an
        // unsupported pair.
        default: return std::nullopt;
    }
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        if (label == kLabels[i]) return kCodes[row][i];
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> map_legacy_dcb_pair(GnssSystem system, std::string_view label1,
                                                                       std::string_view label2) {
    const auto a = map_legacy_dcb_label(system, label1);
    const auto b = map_legacy_dcb_label(system, label2);
    if (!a || !b) return std::nullopt;
    return std::pair<std::string, std::string>{std::string(*a), std::string(*b)};
}

// The comparison is exact and case-sensitive: "G" is Direct, "GPS" is an Alias of the same scale,
// and "gps" is Unknown. The parser takes the first silently, notes the second, and treats the
// third as a departure.
DcbTitleScale dcb_title_label(std::string_view word) {
    using D = DcbTitleScale::Direct;
    using A = DcbTitleScale::Alias;
    struct Row { std::string_view label; TimeScale scale; bool alias; };
    static constexpr std::array<Row, 20> kRows = {{
        {"R", TimeScale::Utc, false},   {"G", TimeScale::Gpst, false},   {"E", TimeScale::Gst, false},
        {"C", TimeScale::Bdt, false},   {"J", TimeScale::Qzsst, false},  {"TT", TimeScale::Tt, false},
        {"UTC", TimeScale::Utc, false}, {"TAI", TimeScale::Tai, false},  {"TDB", TimeScale::Tdb, false},
        {"TCG", TimeScale::Tcg, false}, {"TCB", TimeScale::Tcb, false},  {"GPS", TimeScale::Gpst, true},
        {"GPST", TimeScale::Gpst, true}, {"GLO", TimeScale::Utc, true},  {"GAL", TimeScale::Gst, true},
        {"GST", TimeScale::Gst, true},  {"BDT", TimeScale::Bdt, true},   {"QZS", TimeScale::Qzsst, true},
        {"QZSST", TimeScale::Qzsst, true}, {"", TimeScale::Utc, false},
    }};
    for (const Row& row : kRows) {
        if (row.label.empty() || row.label != word) continue;
        if (row.alias) return {A{std::string(word), row.scale}};
        return {D{row.scale}};
    }
    return {DcbTitleScale::Unknown{std::string(word)}};
}

// Reads titles such as "CODE'S MONTHLY P1-P2 DCB SOLUTION, YEAR 2024, MONTH 11" word by word;
// where several words fit, the last one wins. The scale is left empty and the line is 0, to be set
// by the caller. Ranges are not checked here.
std::optional<DcbTitle> parse_dcb_title_metadata(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::string_view w : split_words(line)) {
        // Punctuation is peeled off both ends, so "(P1-P2)" and "2024," become readable, but a
        // dash is kept as it may be a sign. A word of punctuation alone stays in the list as an
        // empty one and still counts as the word after YEAR or MONTH.
        const auto keep = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        };
        while (!w.empty() && !keep(w.front())) w.remove_prefix(1);
        while (!w.empty() && !keep(w.back())) w.remove_suffix(1);
        words.push_back(w);
    }
    // The year and month are plain values with a flag, not optionals: GCC
    // cannot follow an optional's payload through the assignments below
    // and takes it for possibly unset.
    std::optional<std::pair<std::string, std::string>> pair;
    std::int32_t year = 0;
    bool has_year = false;
    std::uint8_t month = 0;
    bool has_month = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (auto p = pair_word(w)) pair = std::move(p);
        // Handles "2024-11". Both halves must read as integers before either is taken, so a pair
        // word such as "P1-P2" leaves year and month untouched.
        if (const auto dash = w.find('-'); dash != std::string_view::npos) {
            const auto y = parse_plain_integer<std::int32_t>(w.substr(0, dash));
            const std::string_view m_text = w.substr(dash + 1);
            // A sign on the month is refused before the integer parser sees it, so "2024--1" gives
            // no month.
            const auto m = !m_text.empty() && m_text.front() == '-' ? std::nullopt
                                                                     : parse_plain_integer<std::uint8_t>(m_text);
            if (y && m) {
                year = *y;
                has_year = true;
                month = *m;
                has_month = true;
            }
        }
        const std::string upper = upper_ascii(w);
        if (upper == "YEAR") {
            const auto y = i + 1 < words.size() ? parse_plain_integer<std::int32_t>(words[i + 1]) : std::nullopt;
            // A YEAR whose next word is absent or unreadable also clears a year found earlier;
            // MONTH below does the same. A later word can still set it again.
            has_year = y.has_value();
            year = y.value_or(0);
        }
        if (upper == "MONTH") {
            const auto next = i + 1 < words.size() ? words[i + 1] : std::string_view();
            const auto m = !next.empty() && next.front() != '-' ? parse_plain_integer<std::uint8_t>(next) : std::nullopt;
            has_month = m.has_value();
            month = m.value_or(0);
        }
    }
    if (!pair || !has_year || !has_month) return std::nullopt;
    return DcbTitle{pair->first, pair->second, year, month, std::nullopt, 0};
}

namespace {

// Every line of a product passes through here, so a valid line is examined
// in place and the numeric test runs only where a rule needs it.
bool known_header_or_comment(std::string_view line, bool valid_utf8) {
    // Declared outside the branch because `text` may be a view into it for the rest of the
    // function.
    std::string decoded;
    std::string_view text;
    if (valid_utf8) {
        text = trim_white(line);
    } else {
        decoded = decode_utf8_lossy(line);
        text = trim_white(decoded);
    }
    // An empty line passes this test too, as do rulers like "-----". That is what allows
    // text.front() further down.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c == ' ' || c == '*' || c == '-' || c == '.' || c == '='; })) {
        return true;
    }
    const std::string_view c1_6 = raw_columns(line, 1, 6);
    if (contains_upper(c1_6, "PRN") && contains_upper(raw_columns(line, 7, 24), "STATION NAME")) return true;
    const char first = text.front();
    // A number in the value columns overrules the leading mark: "#" in place of a satellite is
    // then treated as a damaged row instead of vanishing as a comment. The marks also need
    // something in columns 1 to 6, since a receiver row may leave those blank.
    if ((first == '#' || first == '*' || first == '=' || first == '-') && !columns_blank(line, 1, 6) &&
        !has_value(line)) {
        return true;
    }
    if (equals_upper(c1_6, "CODE'S") && contains_upper(text, "SOLUTION") && !has_value(line)) return true;
    // The word has exactly twelve letters and so must fill columns 1 to 12; an indented line is
    // not matched.
    if (equals_upper(raw_columns(line, 1, 12), "DIFFERENTIAL") &&
        (contains_upper(text, "BIAS") || contains_upper(text, "CODE")) && !has_value(line)) {
        return true;
    }
    return false;
}

// The code pair a "DIFFERENTIAL (P1-C1) CODE BIASES ..." line names: the
// kind of every row after it.
std::optional<std::pair<std::string, std::string>> differential_pair(std::string_view line) {
    // Only the first pair word counts. Brackets and a colon are peeled off, so "(P1-C1):" reads as
    // P1-C1.
    if (!equals_upper(raw_columns(line, 1, 12), "DIFFERENTIAL")) return std::nullopt;
    for (std::string_view w : split_words(line)) {
        while (!w.empty() && (w.front() == '(' || w.front() == '[')) w.remove_prefix(1);
        while (!w.empty() && (w.back() == ')' || w.back() == ']' || w.back() == ':')) w.remove_suffix(1);
        if (auto pair = pair_word(w)) return pair;
    }
    return std::nullopt;
}

// The code pair a "CODE'S ... P1-P2 DCB SOLUTION ..." title names.
std::optional<std::pair<std::string, std::string>> solution_title_pair(std::string_view line) {
    if (!equals_upper(raw_columns(line, 1, 6), "CODE'S") || !contains_upper(line, "SOLUTION")) return std::nullopt;
    for (std::string_view w : split_words(line)) {
        while (!w.empty() && (w.front() == '(' || w.front() == '[')) w.remove_prefix(1);
        // A comma is peeled off here as well, since in a title the pair stands in running text.
        while (!w.empty() && (w.back() == ')' || w.back() == ']' || w.back() == ',' || w.back() == ':')) {
            w.remove_suffix(1);
        }
        if (auto pair = pair_word(w)) return pair;
    }
    return std::nullopt;
}

// A line that opens a file's header: its title or the line naming its
// code pair. Met after rows, it is a second file joined after the first.
bool opens_header(std::string_view line, std::uint64_t number) {
    // Tells only what kind of line this is. The row loop asks once records exist, so the header at
    // the top of a file is not mistaken for a second one.
    if (differential_pair(line)) return true;
    if (equals_upper(raw_columns(line, 1, 6), "CODE'S") && contains_upper(line, "SOLUTION")) return true;
    // The solution's summary, which opens a P1-C1 file in place of a title.
    if (equals_upper(raw_columns(line, 1, 5), "#SAT:") && contains_upper(line, "#STA:")) return true;
    return generated_title(line, number).has_value();
}

}  // namespace

bool is_known_dcb_header_or_comment(std::string_view line) {
    return known_header_or_comment(line, is_valid_utf8(line));
}

// Needs one of the listed letters and at least one digit in columns 1 to 4: "G05" passes, "G" and
// "GXX" do not. Whether such a satellite can exist is left to GnssSatelliteId::parse in the row
// loop.
std::optional<std::string> satellite_field(std::string_view line) {
    auto field = byte_field(line, 0, 4);
    if (!field || field->size() < 2) return std::nullopt;
    static constexpr std::string_view kLetters = "CEGIJRS";
    if (kLetters.find((*field)[0]) == std::string_view::npos) return std::nullopt;
    if (!all_digits(std::string_view(*field).substr(1))) return std::nullopt;
    return field;
}

// Looks at the first byte alone, so a station name such as "GRAZ" passes the letter test too.
// Callers pair it with a check that columns 2 to 6 are blank.
std::optional<GnssSystem> system_letter_field(std::string_view line) {
    if (line.empty()) return std::nullopt;
    static constexpr std::string_view kLetters = "GRECJIS";
    if (kLetters.find(line[0]) == std::string_view::npos) return std::nullopt;
    return id::system_from_letter(line[0]);
}

std::optional<std::string> receiver_station_candidate(std::string_view line) {
    // Blank columns 1 to 6 are the regular layout of a receiver row, with the name in columns 7 to
    // 22; no value is demanded, so a row with a bad number can still be reported.
    if (columns_blank(line, 1, 6)) return byte_field(line, 6, 22);
    if (satellite_field(line)) return std::nullopt;
    if (system_letter_field(line) && columns_blank(line, 2, 6)) return std::nullopt;
    // A name that starts in column 1 has no layout to mark it as a row, so only a readable value
    // separates it from a line of prose.
    if (has_value(line)) return byte_field(line, 0, 22);
    return std::nullopt;
}

bool looks_like_station_target(std::string_view text) {
    const std::string_view t = trim_white(text);
    // Sixteen is the width of columns 7 to 22. A candidate taken from column 1 can be up to 22
    // bytes long and is turned down here if it exceeds that.
    if (t.empty() || t.size() > 16) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x7F;
    });
}

// Trouble with the metadata, another code pair or a second header after the rows ends the read
// with an error. A single bad row normally becomes a skip in the diagnostics and reading goes on.
// `unread` decides only about the damaged rows sent through unread_row, and `policy` only about an
// unknown time scale label when no options are given.
std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_code_dcb_input(
    std::span<const std::uint8_t> input, const std::optional<CodeDcbOptions>& options, BiasReadPolicy policy,
    DcbUnreadRows unread) {
    // A byte-order mark carries no data: read past and noted
    // (format/text_intake.hpp).
    format::TextNotes notes;
    {
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        notes.byte_order_mark = format::skip_byte_order_mark(text);
        // The helper moves the start of `text` forward, so the difference in size is the number of
        // bytes to drop.
        input = input.subspan(input.size() - text.size());
    }
    std::vector<BiasSourceLine> lines = split_source_lines(input);

    std::optional<DcbTitle> title;
    for (std::size_t i = 0; i < lines.size() && i < 12 && !title; ++i) {
        // The generated form has to be tried first: the free-text parser would read "# DCB P1-C1
        // 2024-11 UTC" as well, but would lose its time scale. The search stops at the first line
        // that gives a full title.
        title = generated_title(lines[i].text, lines[i].number);
        if (!title) {
            title = parse_dcb_title_metadata(lines[i].text);
            if (title) title->line = lines[i].number;
        }
    }

    std::vector<BiasNotice> notices;
    for (const BiasSourceLine& line : lines) {
        if (line.raw) notices.push_back({BiasNotice::InvalidUtf8{line.number}});
    }

    // Dereferences `title`, so it may be called only in the branches where a title was found.
    const auto departure = [&](const std::string& label) {
        return BiasDeparture{BiasDeparture::UnknownDcbTimeSystem{title->line, label}};
    };
    std::optional<CodeDcbOptions> meta;
    std::optional<TimeScale> scale;
    if (options) {
        if (title) {
            // Options do not override a title, they must agree with it. A Direct scale is compared
            // too, while an alias or an unknown label is noted without being held against the
            // options.
            bool same = title->obs1 == options->obs1 && title->obs2 == options->obs2 && title->year == options->year &&
                        title->month == options->month;
            if (title->scale) {
                if (const auto* d = std::get_if<DcbTitleScale::Direct>(&title->scale->value)) {
                    same = same && d->scale == options->time_scale;
                } else if (const auto* a = std::get_if<DcbTitleScale::Alias>(&title->scale->value)) {
                    if (same) notices.push_back({BiasNotice::DcbTimeSystemAlias{title->line, a->label}});
                } else if (same) {
                    const auto& u = std::get<DcbTitleScale::Unknown>(title->scale->value);
                    notices.push_back({BiasNotice::Departure{departure(u.label)}});
                }
            }
            if (!same) return std::unexpected(BiasError::invalid_input("CodeDcbOptions", "does not match title metadata"));
        }
        meta = *options;
        scale = options->time_scale;
    } else if (title) {
        // A title names no receiver system, so without options the stations listed without a
        // system letter are passed over in the row loop.
        CodeDcbOptions m{title->obs1, title->obs2, title->year, title->month, TimeScale::Gpst, std::nullopt};
        bool keep_meta = true;
        if (!title->scale) {
            notices.push_back({BiasNotice::DcbTimeSystemAssumed{}});
        } else if (const auto* d = std::get_if<DcbTitleScale::Direct>(&title->scale->value)) {
            m.time_scale = d->scale;
        } else if (const auto* a = std::get_if<DcbTitleScale::Alias>(&title->scale->value)) {
            m.time_scale = a->scale;
            notices.push_back({BiasNotice::DcbTimeSystemAlias{title->line, a->label}});
        } else {
            const auto& u = std::get<DcbTitleScale::Unknown>(title->scale->value);
            if (policy == BiasReadPolicy::Strict) return std::unexpected(BiasError{BiasError::Departure{departure(u.label)}});
            notices.push_back({BiasNotice::Departure{departure(u.label)}});
            // The pair and month are still good for reading rows, but the scale is not known:
            // `scale` stays empty and the metadata is later left out of the set's header.
            keep_meta = false;
        }
        if (keep_meta) scale = m.time_scale;
        meta = std::move(m);
    } else {
        return std::unexpected(BiasError{BiasError::MissingDcbMetadata{}});
    }

    if (auto ok = validate_dcb_options(*meta); !ok) return std::unexpected(ok.error());
    const auto interval = dcb_month_interval(meta->year, meta->month);
    if (!interval) return std::unexpected(interval.error());
    const std::string start_text = interval->first.text();
    const std::string end_text = interval->second.text();

    std::vector<BiasRecord> records;
    records.reserve(lines.size());
    format::Diagnostics diagnostics;
    for (BiasSourceLine& source : lines) {
        interrupt::poll_at_line(source.number);
        const std::string_view line = source.bytes();
        if (trim_white(source.text).empty()) {
            source.role = {SourceLineRole::Tag::Blank, 0};
            continue;
        }
        // The role a line keeps if it is passed over silently. Skips and records overwrite it
        // further down.
        source.role = {SourceLineRole::Tag::DcbTextLine, 0};
        // Records the reason and marks the line together, so that the diagnostics and the line
        // roles agree. Call sites must then go on to the next line.
        const auto skip = [&](SkipReason reason) {
            diagnostics.push_skip(format::Skip{RecordRef{source.number, std::nullopt, std::nullopt}, std::move(reason)});
            source.role = {SourceLineRole::Tag::SkippedRecord, 0};
        };
        // Rows no other rule would report: refused by a strict read, listed
        // by a lossy one.
        const auto unread_row = [&](std::string_view field, std::string_view reason,
                                    SkipReason skipped) -> std::optional<BiasError> {
            // A returned error has to be passed up by the call site; nullopt means the row has
            // been listed and the loop can move on.
            if (unread == DcbUnreadRows::Refuse) return BiasError{BiasError::UnreadDcbRow{source.number, field, reason}};
            skip(std::move(skipped));
            return std::nullopt;
        };
        if (known_header_or_comment(line, !source.raw)) {
            // Rows are read as the pair they are asked as: a file of another
            // pair, or a second file joined after the rows, would read as it.
            // The solution title is held to it as well, so a title changed
            // alone is named where it stands; after the rows it opens a
            // second file, which is what it is said to be.
            const auto other_pair = [&](const std::optional<std::pair<std::string, std::string>>& pair) {
                return pair && (pair->first != meta->obs1 || pair->second != meta->obs2);
            };
            const auto another_pair = [&] {
                return std::unexpected(BiasError{BiasError::UnreadDcbRow{
                    source.number, "title", "names another code pair than the one the file is read as"}});
            };
            // A DIFFERENTIAL line with another pair is reported as that even after rows. One with
            // the same pair falls through to the next test, where after rows it counts as the
            // start of a second file.
            if (other_pair(differential_pair(line))) return another_pair();
            if (!records.empty() && opens_header(line, source.number)) {
                return std::unexpected(BiasError{BiasError::UnreadDcbRow{
                    source.number, "title", "after the rows begins a second file joined after the first"}});
            }
            if (other_pair(solution_title_pair(line))) return another_pair();
            if (ends_as_row(line)) {
                auto refused = unread_row("row", "glued onto a header line",
                                          SkipReason::inconsistent_record("a row glued onto a header line"));
                if (refused) return std::unexpected(std::move(*refused));
            }
            continue;
        }
        // Must run before the station logic, which with a receiver system set would take "G 32"
        // for a station name. The value test leaves prose of the same shape alone.
        if (satellite_off_columns(line) && has_value(line)) {
            auto refused = unread_row("satellite", "with its number a column off its letter",
                                      SkipReason::inconsistent_record("a satellite off its columns"));
            if (refused) return std::unexpected(std::move(*refused));
            continue;
        }
        const auto satellite = satellite_field(line);
        const auto letter = system_letter_field(line);
        std::optional<GnssSystem> system_row;
        // A lone letter with blanks up to column 6 gives the system, and the station follows from
        // column 7: "G     ABMF 97103M001".
        if (letter && columns_blank(line, 2, 6)) system_row = *letter;
        std::optional<std::string> receiver_name;
        if (!satellite && !system_row) {
            // Such a row could belong to any system, so it stays a text line without a diagnostic.
            // Only the two kinds of damage below are reported.
            if (!meta->receiver_system) {
                if (unread_satellite_row(line) && has_value(line)) {
                    const auto word = byte_field(line, 0, 4).value_or(std::string());
                    auto refused = unread_row("satellite", "as a satellite or a system",
                                              SkipReason::malformed_field(validate::FieldError::int_parse(
                                                  "dcb satellite", word)));
                    if (refused) return std::unexpected(std::move(*refused));
                } else if (raw_columns(line, 1, 24).find('\t') != std::string_view::npos && has_value(line)) {
                    // A tab among the identifier columns moved the system
                    // letter's row off its columns; it is no station row
                    // without a letter, which is the one row passed over here.
                    auto refused = unread_row("row", "holds a tab in its identifier columns",
                                              SkipReason::inconsistent_record("a tab in the identifier columns"));
                    if (refused) return std::unexpected(std::move(*refused));
                }
                continue;
            }
            receiver_name = receiver_station_candidate(line);
            // A line that offers no fitting name also stays a text line and is not listed as a
            // skip.
            if (!receiver_name || !looks_like_station_target(*receiver_name)) continue;
        }

        // The dereference holds because a line with neither satellite nor system row gets this far
        // only with a receiver name set.
        if (!satellite && domes_split(system_row ? raw_columns(line, 7, 22) : std::string_view(*receiver_name))) {
            auto refused = unread_row("station", "with its DOMES number split by a blank, off its columns",
                                      SkipReason::inconsistent_record("a station name off its columns"));
            if (refused) return std::unexpected(std::move(*refused));
            continue;
        }
        // No field runs past column 50: text there is the next row glued on.
        if (!trim_white(raw_columns(line, 51, line.size())).empty()) {
            const auto text = byte_field(line, 50, line.size()).value_or(std::string());
            auto refused = unread_row("row", "past column 50",
                                      SkipReason::inconsistent_record("text past column 50"));
            if (refused) return std::unexpected(std::move(*refused));
            continue;
        }
        // Has to come before the numbers are parsed: "1.2" left over from "1.234" would read as a
        // perfectly good value.
        const bool value_cut = number_cut(line, 24, 38);
        if (value_cut || number_cut(line, 38, 50)) {
            const char* name = value_cut ? "dcb value" : "dcb sigma";
            const auto text = byte_field(line, value_cut ? 24 : 38, line.size()).value_or(std::string());
            auto refused = unread_row(name, "cut short by the line end",
                                      SkipReason::malformed_field(validate::FieldError::float_parse(name, text)));
            if (refused) return std::unexpected(std::move(*refused));
            continue;
        }
        auto value = dcb_numeric(line, 25, 38, "dcb value", true);
        // A number that does not parse is listed as a skip under either setting of `unread`. A
        // blank sigma is no failure and gives a record without one.
        if (!value) { skip(std::move(value.error())); continue; }
        auto sigma = dcb_numeric(line, 39, 50, "dcb sigma", false);
        if (!sigma) { skip(std::move(sigma.error())); continue; }

        BiasTarget target;
        if (satellite) {
            const auto id = GnssSatelliteId::parse(*satellite);
            if (!id) { skip(SkipReason::unrepresentable_satellite()); continue; }
            target.value = BiasTarget::Satellite{*id};
        } else if (system_row) {
            auto name = byte_field(line, 6, 22);
            if (!name) { skip(SkipReason::inconsistent_record("receiver DCB record lacks station")); continue; }
            target.value = BiasTarget::SystemStation{*system_row, std::move(*name)};
        } else {
            target.value = BiasTarget::SystemStation{*meta->receiver_system, std::move(*receiver_name)};
        }
        // The codes depend on the system of each row, not only on the file's pair, so one file can
        // hold both mapped and skipped rows. The system is read here, before the target is moved
        // into the record.
        auto codes = map_legacy_dcb_pair(target.system(), meta->obs1, meta->obs2);
        if (!codes) { skip(SkipReason::unsupported_record_type("DCB_PAIR")); continue; }

        BiasRecord record;
        record.kind = BiasKind::Dsb;
        record.family = BiasFamily::Code;
        record.unit = BiasUnit::Ns;
        record.target = std::move(target);
        record.obs1 = std::move(codes->first);
        record.obs2 = std::move(codes->second);
        // The first dereference is the parse result, the second the optional inside it, which is
        // filled because the field was required.
        record.value = **value * kNanosecond;
        if (*sigma) record.sigma = **sigma * kNanosecond;
        record.valid_from = interval->first;
        record.valid_until = interval->second;
        record.start_text = start_text;
        record.end_text = end_text;
        record.line = source.number;
        // The index is taken before the push, so it is the position the record is about to get.
        source.role = {SourceLineRole::Tag::Record, records.size()};
        records.push_back(std::move(record));
    }

    BiasSetHeader header;
    // Metadata goes into the header only with a known scale, so a month read under an unknown
    // label does not pass for one with a settled time system.
    if (scale) header.dcb_meta = meta;
    BiasSet set = BiasSet::make(std::move(records), BiasMode::Relative, scale, ClockReferenceMap{}, std::move(header),
                                std::move(diagnostics));
    // The notices that came with the new set are put aside and appended, so those about the text
    // and title of the file come first.
    std::vector<BiasNotice> overlaps = std::move(set.notices);
    set.notices = std::move(notices);
    set.notices.insert(set.notices.end(), std::make_move_iterator(overlaps.begin()),
                       std::make_move_iterator(overlaps.end()));
    set.source_lines = std::move(lines);
    set.source_format = BiasSourceFormat::CodeDcb;
    // Done before the copy is taken, so that the diagnostics in the set and those returned beside
    // it both carry the note.
    format::note_text_intake(notes, set.diagnostics);
    format::Diagnostics copy = set.diagnostics;
    return std::pair<BiasSet, format::Diagnostics>{std::move(set), std::move(copy)};
}

std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> BiasSet::parse_code_dcb_with_policy(
    std::span<const std::uint8_t> input, const std::optional<CodeDcbOptions>& options, BiasReadPolicy policy) {
    // `unread` keeps its default, so damaged rows are listed and not refused on this path, even
    // under a strict policy.
    return parse_code_dcb_input(input, options, policy);
}

}  // namespace veldrian_core::bias
