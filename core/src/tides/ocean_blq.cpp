#include "tides/ocean_blq.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "format/text_intake.hpp"
#include "format/lines.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::tides::ocean {

namespace {

constexpr std::size_t kRows = 6;
constexpr std::size_t kColumns = kOceanConstituentCount;

// space_at for a lead byte of 0x80 or more.
[[gnu::noinline]] std::size_t non_ascii_space_at(std::string_view s, std::size_t pos) noexcept {
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else {
        return 0;  // no White_Space character lies above U+FFFF
    }
    if (pos + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // An overlong form is no character, so never white space.
    if (cp < (length == 2 ? 0x80u : 0x800u)) return 0;
    return validate::is_unicode_white_space(cp) ? length : 0;
}

// Byte length of the white-space character starting at `pos`, 0 when there
// is none (malformed UTF-8 never is white space).
inline std::size_t space_at(std::string_view s, std::size_t pos) noexcept {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) return (lead >= 0x09 && lead <= 0x0D) || lead == 0x20 ? 1 : 0;
    return non_ascii_space_at(s, pos);
}

// Byte length of the white-space character ending at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) noexcept {
    std::size_t start = end - 1;
    for (std::size_t back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++back) {
        --start;
    }
    const std::size_t n = space_at(s, start);
    return n == end - start ? n : 0;
}

std::string_view trim_start(std::string_view s) noexcept {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t n = space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    return s.substr(pos);
}

// Splits at white space; `visit` returns false to stop early.
template <typename Visit>
void for_each_token(std::string_view s, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t n = space_at(s, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        std::size_t end = pos;
        while (end < s.size() && space_at(s, end) == 0) ++end;
        if (!visit(s.substr(pos, end - pos))) return;
        pos = end;
    }
}

std::string_view first_token(std::string_view s) noexcept {
    std::string_view out;
    for_each_token(s, [&](std::string_view t) {
        out = t;
        return false;
    });
    return out;
}

bool is_marker(char c) noexcept { return c == '!' || c == '#' || c == '$'; }

char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Split at white space and ",", empty pieces dropped, ASCII upper-cased.
std::vector<std::string> header_tokens(std::string_view s) {
    std::vector<std::string> out;
    std::string current;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t n = s[pos] == ',' ? 1 : space_at(s, pos);
        if (n != 0) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            pos += n;
            continue;
        }
        current.push_back(ascii_upper(s[pos]));
        ++pos;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool is_table_token(std::string_view t) noexcept { return from_label(t).has_value(); }

bool is_constituent_like_upper(std::string_view t) noexcept;

// "order" in any ASCII letter case somewhere in `s`.
bool contains_order_word(std::string_view s) noexcept {
    constexpr std::string_view kWord = "order";
    const auto match_at = [&](std::size_t i) {
        if ((s[i] | 0x20) != 'o') return false;
        bool match = true;
        for (std::size_t k = 1; k < kWord.size() && match; ++k) match = (s[i + k] | 0x20) == kWord[k];
        return match;
    };
    if (s.size() < kWord.size()) return false;
    const std::size_t last = s.size() - kWord.size();
    std::size_t i = 0;
    // Eight bytes at a time: a block with no "o" in either case holds no
    // start of the word, and nearly every comment line is such blocks.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t x = (w | (0x20 * kOnes)) ^ (static_cast<std::uint64_t>('o') * kOnes);
        // A byte marked holds an "o" or stands above one; each is tested.
        for (std::uint64_t marked = (x - kOnes) & ~x & (0x80 * kOnes); marked != 0; marked &= marked - 1) {
            const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
            if (j <= last && match_at(j)) return true;
        }
    }
    for (; i <= last; ++i) {
        if (match_at(i)) return true;
    }
    return false;
}

// Whether the first header token of `s` is constituent-like.
bool first_header_token_is_label(std::string_view s) noexcept {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t n = s[pos] == ',' ? 1 : space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    char upper[8];
    std::size_t length = 0;
    while (pos < s.size() && s[pos] != ',' && space_at(s, pos) == 0) {
        if (length == sizeof upper) return true;  // long: let the full check decide
        upper[length++] = ascii_upper(s[pos]);
        ++pos;
    }
    return length != 0 && is_constituent_like_upper(std::string_view(upper, length));
}

// reads_as_labels(header_tokens(s), 0), without building the tokens.
bool tokens_read_as_labels(std::string_view s) noexcept {
    std::size_t count = 0;
    bool any_table = false;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t n = s[pos] == ',' ? 1 : space_at(s, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        // No constituent-like token is longer than four bytes.
        char upper[8];
        std::size_t length = 0;
        while (pos < s.size() && s[pos] != ',' && space_at(s, pos) == 0) {
            if (length == sizeof upper) return false;
            upper[length++] = ascii_upper(s[pos++]);
        }
        const std::string_view token(upper, length);
        if (!is_constituent_like(token)) return false;
        any_table = any_table || is_table_token(token);
        ++count;
    }
    return count >= 2 && any_table;
}

// At least two tokens, all constituent-like, one from the table.
bool reads_as_labels(const std::vector<std::string>& tokens, std::size_t from) noexcept {
    if (tokens.size() < from + 2) return false;
    bool any_table = false;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (!is_constituent_like(tokens[i])) return false;
        any_table = any_table || is_table_token(tokens[i]);
    }
    return any_table;
}

bool equals_ascii_ci(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Optional sign, digits with an optional point (at least one digit), an
// optional exponent with at least one digit.
bool is_decimal_syntax(std::string_view s) noexcept {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

BlqParseErrorKind number_error(BlqParseReason reason, std::string_view token) {
    BlqParseErrorKind k;
    k.reason = reason;
    k.text = std::string(token);
    return k;
}

BlqParseErrorKind column_count_error(std::size_t found) {
    BlqParseErrorKind k;
    k.reason = BlqParseReason::WrongColumnCount;
    k.expected = kColumns;
    k.found = found;
    return k;
}

TideError parse_error(std::size_t line, BlqParseErrorKind kind) {
    return TideError::blq_parse_error(line, std::move(kind));
}

TideError parse_error(std::size_t line, BlqParseReason reason) {
    BlqParseErrorKind k;
    k.reason = reason;
    return TideError::blq_parse_error(line, std::move(k));
}

double& cell(OceanLoadingBlq& c, std::size_t row, std::size_t column) {
    return row < 3 ? c.amplitude_m[row][column] : c.phase_deg[row - 3][column];
}

double cell(const OceanLoadingBlq& c, std::size_t row, std::size_t column) {
    return row < 3 ? c.amplitude_m[row][column] : c.phase_deg[row - 3][column];
}

bool ascii_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Where each of a row's tokens ends, in bytes from the start of its line.
// Rows written in fixed columns end their right-aligned numbers on a grid
// of one width; a free-form row need not.
struct RowColumns {
    std::array<std::size_t, kColumns> ends{};
    bool on_grid = false;
};

// Whether a row's numbers end one width apart.
void judge_grid(RowColumns& row) noexcept {
    const std::size_t width = row.ends[1] - row.ends[0];
    row.on_grid = true;
    for (std::size_t k = 1; k + 1 < kColumns; ++k) row.on_grid = row.on_grid && row.ends[k + 1] - row.ends[k] == width;
}

// A coefficient row as tables write it: ASCII only, kColumns short decimals
// (sign, digits, point) between ASCII blanks. Its values are the ones the
// general path reads (a short decimal is read exactly as from_chars reads
// it), and such a row can be neither a header nor a comment, so it is read
// here at once; any other line gives false and takes the general path.
// `columns`: where each number ends in `line`, which holds `row` with only
// white space around it, and whether they stand on a grid, judged as
// row_columns would judge the line: such a row holds only ASCII blanks
// between its numbers, so the line cuts into the same tokens without a
// second pass over it.
bool read_plain_row(std::string_view line, std::string_view row, std::array<double, kColumns>& values,
                    RowColumns& columns) noexcept {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const char* p = row.data();
    const char* const end = p + row.size();
    std::size_t count = 0;
    std::size_t width = 0;
    bool on_grid = true;
    for (;;) {
        while (p != end && ascii_blank(*p)) ++p;
        if (p == end) break;
        if (count == kColumns) return false;
        // validate::short_decimal, read as the token is cut. A longer run of
        // digits may wrap the mantissa, but it is refused below.
        const bool negative = *p == '-';
        if (negative || *p == '+') ++p;
        std::uint64_t mantissa = 0;
        const char* const whole = p;
        while (p != end && is_digit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        std::size_t digits = static_cast<std::size_t>(p - whole);
        std::size_t decimals = 0;
        if (p != end && *p == '.') {
            const char* const fraction = ++p;
            while (p != end && is_digit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
            decimals = static_cast<std::size_t>(p - fraction);
            digits += decimals;
        }
        if (digits == 0 || digits > 15 || (p != end && !ascii_blank(*p))) return false;
        // Both operands are exact, so the one division rounds correctly.
        const double value = static_cast<double>(mantissa) / kPow10[decimals];
        const auto at = static_cast<std::size_t>(p - line.data());
        if (count == 1) {
            width = at - columns.ends[0];
        } else if (count > 1) {
            on_grid = on_grid && at - columns.ends[count - 1] == width;
        }
        columns.ends[count] = at;
        values[count++] = negative ? -value : value;
    }
    if (count != kColumns) return false;
    columns.on_grid = on_grid;
    return true;
}

RowColumns row_columns(std::string_view line) noexcept {
    RowColumns out;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t n = space_at(line, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        while (pos < line.size() && space_at(line, pos) == 0) ++pos;
        if (count == kColumns) return out;
        out.ends[count++] = pos;
    }
    if (count != kColumns) return out;
    judge_grid(out);
    return out;
}

// The grid a row's first numbers stand on, for the first row of a file,
// which has no row before it: none when they do not stand on one.
std::optional<RowColumns> own_grid(const RowColumns& row) {
    if (row.ends[kColumns - 1] == 0) return std::nullopt;
    const std::size_t width = row.ends[1] - row.ends[0];
    RowColumns out = row;
    for (std::size_t k = 1; k + 1 < kColumns - 1; ++k) {
        if (row.ends[k + 1] - row.ends[k] != width) return std::nullopt;
    }
    out.ends[kColumns - 1] = row.ends[kColumns - 2] + width;
    out.on_grid = true;
    return out;
}

// A row whose first numbers end on the grid of the row before (or, for the
// first row, on their own) and whose last ends short of it lost that
// number's last digits at the line's end.
std::optional<BlqParseErrorKind> cut_short(std::string_view line, const RowColumns& row,
                                           const std::optional<RowColumns>& before) {
    if (row.on_grid) return std::nullopt;
    const std::optional<RowColumns> grid = before ? before : own_grid(row);
    if (!grid) return std::nullopt;
    for (std::size_t k = 0; k + 1 < kColumns; ++k) {
        if (row.ends[k] != grid->ends[k]) return std::nullopt;
    }
    const std::size_t last = row.ends[kColumns - 1];
    if (last >= grid->ends[kColumns - 1] || last <= row.ends[kColumns - 2]) return std::nullopt;
    std::size_t start = last;
    while (start > 0 && space_at(line, start - 1) == 0) --start;
    BlqParseErrorKind k;
    k.reason = BlqParseReason::RowCutShort;
    k.text = std::string(line.substr(start, last - start));
    k.found = last;
    k.expected = grid->ends[kColumns - 1];
    return k;
}

// A station line that runs on into a coefficient row or a comment.
bool station_line_glued(std::string_view station) {
    if (station.find("$$") != std::string_view::npos) return true;
    std::vector<std::string_view> tokens;
    for_each_token(station, [&](std::string_view t) {
        tokens.push_back(t);
        return true;
    });
    if (tokens.size() <= kColumns) return false;
    const std::string_view tail(tokens[tokens.size() - kColumns].data(),
                                static_cast<std::size_t>(station.data() + station.size() -
                                                         tokens[tokens.size() - kColumns].data()));
    return is_coefficient_row(tail);
}

}  // namespace

std::string_view trim_blq(std::string_view text) noexcept {
    // ASCII blanks, all that nearly every line holds at its ends, are passed
    // without decoding; a byte of 0x80 or more takes the general steps.
    const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0;
    while (begin < text.size() && ascii_space(text[begin])) ++begin;
    text.remove_prefix(begin);
    if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80) text = trim_start(text);
    std::size_t end = text.size();
    while (end > 0) {
        if (static_cast<unsigned char>(text[end - 1]) < 0x80) {
            if (!ascii_space(text[end - 1])) break;
            --end;
            continue;
        }
        const std::size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

std::size_t OceanLoadingBlqCommentPlacement::rank() const noexcept {
    switch (kind) {
        case Kind::BeforeStation: return 0;
        case Kind::BeforeRow: return row + 1;
        case Kind::AfterRows: return 7;
    }
    return 0;
}

namespace {
bool is_constituent_like_upper(std::string_view t) noexcept { return is_constituent_like(t); }
}  // namespace

bool is_constituent_like(std::string_view t) noexcept {
    // No label of the table or the extra list is longer than four bytes.
    if (t.empty() || t.size() > 4) return false;
    if (is_table_token(t)) return true;
    static constexpr std::string_view kExtras[] = {"M4", "SA", "L2", "T2", "MSF", "MS4", "MN4", "2N2"};
    for (std::string_view extra : kExtras) {
        if (t == extra) return true;
    }
    if (t.size() > 4) return false;
    bool digit = false;
    bool letter = false;
    for (char c : t) {
        if (is_ascii_digit(c)) {
            digit = true;
        } else if (is_ascii_letter(c)) {
            letter = true;
        } else {
            return false;
        }
    }
    return digit && letter;
}

std::expected<double, BlqParseErrorKind> parse_blq_float_token(std::string_view token) {
    // Coefficient tokens are short; a longer one takes the heap.
    char small[64];
    std::string large;
    char* buffer = small;
    if (token.size() > sizeof small) {
        large.assign(token);
        buffer = large.data();
    }
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        buffer[i] = c == 'D' ? 'E' : (c == 'd' ? 'e' : c);
    }
    std::string_view body(buffer, token.size());
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ascii_ci(body, "inf") || equals_ascii_ci(body, "infinity") || equals_ascii_ci(body, "nan")) {
        return std::unexpected(number_error(BlqParseReason::NonFiniteNumber, token));
    }
    if (body.empty() || body[0] == '+' || body[0] == '-' || !is_decimal_syntax(body)) {
        return std::unexpected(number_error(BlqParseReason::InvalidNumber, token));
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Overflow is not finite; underflow reads as the nearest small value.
        value = std::strtod(std::string(body).c_str(), nullptr);
    } else if (ec != std::errc() || ptr != body.data() + body.size()) {
        return std::unexpected(number_error(BlqParseReason::InvalidNumber, token));
    }
    if (!std::isfinite(value)) return std::unexpected(number_error(BlqParseReason::NonFiniteNumber, token));
    return negative ? -value : value;
}

bool looks_like_numeric_row(std::string_view trimmed) noexcept {
    const std::string_view first = first_token(trimmed);
    if (first.empty()) return false;
    if (first[0] == '+' || first[0] == '-' || first[0] == '.') return true;
    // Only well-formed decimals can succeed, so a failed syntax check spares
    // the copy the parser makes.
    try {
        return parse_blq_float_token(first).has_value();
    } catch (...) {
        return false;
    }
}

bool is_coefficient_row(std::string_view trimmed) noexcept {
    std::size_t count = 0;
    bool all_numbers = true;
    try {
        for_each_token(trimmed, [&](std::string_view t) {
            ++count;
            if (count > kColumns || !parse_blq_float_token(t)) {
                all_numbers = false;
                return false;
            }
            return true;
        });
    } catch (...) {
        return false;
    }
    return all_numbers && count == kColumns;
}

std::expected<BlqColumnOrder, BlqParseErrorKind> constituent_order(const std::vector<std::string>& labels) {
    BlqColumnOrder order = kIdentityColumnOrder;
    bool seen[kColumns] = {};
    std::size_t k = 0;
    for (const std::string& l : labels) {
        const auto c = from_label(l);
        if (!c) {
            BlqParseErrorKind e;
            e.reason = BlqParseReason::UnsupportedConstituent;
            e.text = l;
            return std::unexpected(std::move(e));
        }
        const auto ordinal = static_cast<std::size_t>(*c);
        if (seen[ordinal]) {
            BlqParseErrorKind e;
            e.reason = BlqParseReason::DuplicateConstituent;
            e.text = std::string(label(*c));
            return std::unexpected(std::move(e));
        }
        seen[ordinal] = true;
        if (k < kColumns) order[k] = *c;
        ++k;
    }
    if (k != kColumns) return std::unexpected(column_count_error(k));
    return order;
}

std::expected<std::optional<BlqColumnOrder>, BlqParseErrorKind> parse_constituent_header(std::string_view trimmed) {
    using Result = std::expected<std::optional<BlqColumnOrder>, BlqParseErrorKind>;
    auto from_labels = [](const std::vector<std::string>& labels, std::size_t from) -> Result {
        const std::vector<std::string> tail(labels.begin() + static_cast<std::ptrdiff_t>(from), labels.end());
        auto order = constituent_order(tail);
        if (!order) return std::unexpected(std::move(order.error()));
        return std::optional<BlqColumnOrder>(*order);
    };
    std::size_t skip = 0;
    while (skip < trimmed.size() && is_marker(trimmed[skip])) ++skip;
    const std::string_view rest = trim_start(trimmed.substr(skip));

    constexpr std::string_view kColumnOrder = "column order";
    if (rest.size() >= kColumnOrder.size() && equals_ascii_ci(rest.substr(0, kColumnOrder.size()), kColumnOrder) &&
        (rest.size() == kColumnOrder.size() || rest[kColumnOrder.size()] == ':' ||
         space_at(rest, kColumnOrder.size()) != 0)) {
        std::string_view labels = trim_start(rest.substr(kColumnOrder.size()));
        if (!labels.empty() && labels[0] == ':') labels.remove_prefix(1);
        return from_labels(header_tokens(labels), 0);
    }

    // Most lines are coefficient rows or prose whose first word is no label;
    // they skip the tokenising.
    const bool labels_first = first_header_token_is_label(rest);
    const bool order_word = !trimmed.empty() && is_marker(trimmed[0]) && contains_order_word(rest);
    if (!labels_first && !order_word) return std::optional<BlqColumnOrder>();
    // Station names such as "p037" read as a label; their lines rarely are
    // label lists, which is told without building the tokens.
    if (!order_word && !tokens_read_as_labels(rest)) return std::optional<BlqColumnOrder>();
    std::vector<std::string> tokens = header_tokens(rest);
    if (labels_first && reads_as_labels(tokens, 0)) return from_labels(tokens, 0);

    if (order_word) {
        constexpr std::string_view kStrip = "().:;[]";
        std::vector<std::string> stripped;
        stripped.reserve(tokens.size());
        for (const std::string& t : tokens) {
            const std::size_t first = t.find_first_not_of(kStrip);
            if (first == std::string::npos) continue;
            const std::size_t last = t.find_last_not_of(kStrip);
            stripped.push_back(t.substr(first, last - first + 1));
        }
        for (std::size_t i = 0; i < stripped.size(); ++i) {
            if (stripped[i] == "ORDER" && reads_as_labels(stripped, i + 1)) return from_labels(stripped, i + 1);
        }
    }
    return std::optional<BlqColumnOrder>();
}

std::expected<std::vector<OceanLoadingBlqBlock>, TideError> parse_ocean_loading_blq_blocks(std::string_view text) {
    // A byte-order mark carries no data: read past (format/text_intake.hpp).
    format::skip_byte_order_mark(text);
    std::vector<OceanLoadingBlqBlock> blocks;
    std::vector<OceanLoadingBlqComment> pending;
    std::optional<std::string> station;
    std::size_t station_line = 0;
    std::size_t rows = 0;
    OceanLoadingBlq coefficients;
    BlqColumnOrder order = kIdentityColumnOrder;
    bool any = false;
    // Where the line after the one being read starts.
    std::size_t start = 0;
    std::size_t second_block_start = 0;
    // The lines of the last block closed, while no station follows it.
    std::size_t closed_from = 0;
    std::size_t closed_at = 0;
    std::size_t line_number = 0;

    const auto close_block = [&] {
        OceanLoadingBlqBlock& block = blocks.emplace_back();
        block.station = std::move(*station);
        block.comments = std::move(pending);
        block.coefficients = coefficients;
        // Blocks of one file mostly carry the same number of comments.
        const std::size_t comment_count = block.comments.size();
        if (blocks.size() == 2) {
            // The second block is the first without the file's header
            // comments: its length sizes the rest, so that the list is not
            // moved again and again as it grows.
            const std::size_t block_bytes = std::max<std::size_t>(start - second_block_start, 1);
            blocks.reserve(2 + (text.size() - start) / block_bytes + 1);
        }
        if (blocks.size() == 1) second_block_start = start;
        closed_from = station_line;
        closed_at = line_number;
        pending = {};
        pending.reserve(comment_count);
        station.reset();
        rows = 0;
    };

    std::string_view line;
    // The columns of the last row read, when they stand on a grid.
    std::optional<RowColumns> grid;
    const auto check_columns = [&](const RowColumns& row) -> std::optional<TideError> {
        if (auto cut = cut_short(line, row, grid)) return parse_error(line_number, std::move(*cut));
        grid = row.on_grid ? std::optional<RowColumns>(row) : std::nullopt;
        return std::nullopt;
    };
    // A row lost, doubled or cut shows only where the rows stop adding up:
    // name the block the refusal stands in, so its lines hold the fault.
    const auto in_block = [&](TideError e) {
        if (station && line_number > station_line + 1) {
            e.blq_parse.context = "in the block of station " + *station + ", lines " + std::to_string(station_line) +
                                  "-" + std::to_string(line_number) + ", after " + std::to_string(rows) + " of " +
                                  std::to_string(kRows) + " coefficient rows";
        }
        return e;
    };
    // The columns of each plain row, filled anew by every row read.
    RowColumns plain;
    while (format::next_line(text, start, line)) {
        // A table of a dense network runs to millions of lines.
        interrupt::poll_at_line(++line_number);
        const std::string_view trimmed = trim_blq(line);
        if (trimmed.empty()) continue;
        if (std::array<double, kColumns> values; station && read_plain_row(line, trimmed, values, plain)) {
            // A row on a grid is never cut short: it only sets the grid.
            if (plain.on_grid) {
                grid = plain;
            } else if (auto refused = check_columns(plain)) {
                return std::unexpected(in_block(std::move(*refused)));
            }
            any = true;
            for (std::size_t k = 0; k < kColumns; ++k) cell(coefficients, rows, static_cast<std::size_t>(order[k])) = values[k];
            if (++rows == kRows) close_block();
            continue;
        }

        auto header = parse_constituent_header(trimmed);
        if (!header) return std::unexpected(parse_error(line_number, std::move(header.error())));
        if (*header || is_marker(trimmed[0])) {
            // Comments alone are no product: a text without a station is
            // refused as the empty text is, rather than read as no blocks
            // with its comments dropped.
            if (*header) order = **header;
            pending.push_back({station ? OceanLoadingBlqCommentPlacement::before_row(rows)
                                       : OceanLoadingBlqCommentPlacement::before_station(),
                               std::string(line)});
            continue;
        }

        any = true;
        if (!station) {
            // Stations are often named by number, so only a full row of
            // numbers is taken for a row without its station.
            if (is_coefficient_row(trimmed)) {
                auto refused = parse_error(line_number, BlqParseReason::MissingStation);
                // A row given twice closes its block one row early; the
                // block before holds the fault, not this line.
                if (!blocks.empty() && closed_at != 0) {
                    refused.blq_parse.context = "the block of station " + blocks.back().station + ", lines " +
                                                std::to_string(closed_from) + "-" + std::to_string(closed_at) +
                                                ", already holds its " + std::to_string(kRows) + " coefficient rows";
                }
                return std::unexpected(std::move(refused));
            }
            if (station_line_glued(trimmed)) {
                BlqParseErrorKind k;
                k.reason = BlqParseReason::StationLineGlued;
                k.text = std::string(trimmed);
                return std::unexpected(parse_error(line_number, std::move(k)));
            }
            station = std::string(trimmed);
            station_line = line_number;
            rows = 0;
            continue;
        }

        if (!looks_like_numeric_row(trimmed)) {
            return std::unexpected(in_block(parse_error(line_number, number_error(BlqParseReason::InvalidNumber, trimmed))));
        }
        std::array<std::string_view, kColumns> tokens;
        std::size_t count = 0;
        for_each_token(trimmed, [&](std::string_view t) {
            if (count < kColumns) tokens[count] = t;
            ++count;
            return true;
        });
        if (count != kColumns) return std::unexpected(in_block(parse_error(line_number, column_count_error(count))));
        for (std::size_t k = 0; k < kColumns; ++k) {
            auto value = parse_blq_float_token(tokens[k]);
            if (!value) return std::unexpected(in_block(parse_error(line_number, std::move(value.error()))));
            cell(coefficients, rows, static_cast<std::size_t>(order[k])) = *value;
        }
        if (auto refused = check_columns(row_columns(line))) return std::unexpected(in_block(std::move(*refused)));
        if (++rows == kRows) close_block();
    }

    if (!any) return std::unexpected(parse_error(0, BlqParseReason::Empty));
    if (station) {
        BlqParseErrorKind k;
        k.reason = BlqParseReason::MissingCoefficientRows;
        k.text = *station;
        k.expected = kRows;
        k.found = rows;
        // A download cut short ends inside the block: name where it ends.
        if (line_number > station_line) k.context = "the text ends at line " + std::to_string(line_number);
        return std::unexpected(parse_error(station_line, std::move(k)));
    }
    if (!blocks.empty()) {
        for (auto& c : pending) {
            c.placement = OceanLoadingBlqCommentPlacement::after_rows();
            blocks.back().comments.push_back(std::move(c));
        }
    }
    return blocks;
}

std::expected<OceanLoadingBlqBlock, TideError> parse_ocean_loading_blq_block(std::string_view text) {
    auto blocks = parse_ocean_loading_blq_blocks(text);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    if (blocks->empty()) return std::unexpected(parse_error(0, BlqParseReason::Empty));
    if (blocks->size() > 1) {
        BlqParseErrorKind k;
        k.reason = BlqParseReason::MultipleBlocks;
        k.found = blocks->size();
        return std::unexpected(parse_error(0, std::move(k)));
    }
    return std::move(blocks->front());
}

std::expected<OceanLoadingBlqBlock, TideError> OceanLoadingBlq::from_blq_block(std::string_view text) {
    return parse_ocean_loading_blq_block(text);
}

std::expected<void, TideError> OceanLoadingBlqBlock::write_blq(std::string& out, BlqColumnOrder& order,
                                                               std::size_t block_index, bool is_last) const {
    auto refuse = [&](BlqWriteReason reason, std::size_t index = 0) {
        BlqWriteErrorKind k;
        k.reason = reason;
        k.index = index;
        return std::unexpected(TideError::blq_write_error(block_index, std::move(k)));
    };

    if (station.empty()) return refuse(BlqWriteReason::EmptyStation);
    if (station.find('\n') != std::string::npos) return refuse(BlqWriteReason::StationLineBreak);
    if (trim_blq(station).size() != station.size()) return refuse(BlqWriteReason::StationSurroundingWhitespace);
    if (is_marker(station[0])) return refuse(BlqWriteReason::StationReadsAsComment);
    {
        auto header = parse_constituent_header(station);
        if (!header || *header) return refuse(BlqWriteReason::StationReadsAsHeader);
    }
    if (is_coefficient_row(station)) return refuse(BlqWriteReason::StationReadsAsCoefficientRow);

    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t k = 0; k < kColumns; ++k) {
            if (!std::isfinite(cell(coefficients, r, k))) {
                BlqWriteErrorKind e;
                e.reason = BlqWriteReason::NonFiniteCoefficient;
                e.row = r;
                e.constituent = static_cast<std::uint8_t>(k);
                return std::unexpected(TideError::blq_write_error(block_index, std::move(e)));
            }
        }
    }

    using Kind = OceanLoadingBlqCommentPlacement::Kind;
    std::vector<std::optional<BlqColumnOrder>> headers(comments.size());
    std::size_t previous_rank = 0;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const OceanLoadingBlqComment& c = comments[i];
        const std::string& line = c.line;
        if (line.find('\n') != std::string::npos || (!line.empty() && line.back() == '\r')) {
            return refuse(BlqWriteReason::CommentLineBreak, i);
        }
        if (c.placement.kind == Kind::BeforeRow && c.placement.row > 5) {
            return refuse(BlqWriteReason::CommentPlacementOutOfRange, i);
        }
        const std::string_view trimmed = trim_blq(line);
        if (trimmed.empty()) return refuse(BlqWriteReason::NotACommentLine, i);
        auto header = parse_constituent_header(trimmed);
        if (!header) {
            BlqWriteErrorKind e;
            e.reason = BlqWriteReason::InvalidHeader;
            e.index = i;
            e.header = std::move(header.error());
            return std::unexpected(TideError::blq_write_error(block_index, std::move(e)));
        }
        if (!*header && !is_marker(trimmed[0])) return refuse(BlqWriteReason::NotACommentLine, i);
        const std::size_t rank = c.placement.rank();
        if (i > 0 && rank < previous_rank) return refuse(BlqWriteReason::CommentsOutOfPlacementOrder, i);
        if (c.placement.kind == Kind::AfterRows && !is_last) return refuse(BlqWriteReason::AfterRowsBeforeAnotherBlock, i);
        previous_rank = rank;
        headers[i] = *header;
    }

    // The rank order checked above lets one pass over the comments write
    // them at their places.
    std::size_t next = 0;
    auto write_comments = [&](std::size_t rank) {
        while (next < comments.size() && comments[next].placement.rank() == rank) {
            out += comments[next].line;
            out += '\n';
            if (headers[next]) order = *headers[next];
            ++next;
        }
    };
    write_comments(0);
    out += "  ";
    out += station;
    out += '\n';
    for (std::size_t r = 0; r < kRows; ++r) {
        write_comments(r + 1);
        for (std::size_t k = 0; k < kColumns; ++k) {
            // Fixed notation without a precision is the shortest positional
            // text that reads back to the same value ("-0" for negative zero).
            char text[400];
            const double v = cell(coefficients, r, static_cast<std::size_t>(order[k]));
            const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
            const auto size = static_cast<std::size_t>(written.ptr - text);
            out += ' ';
            if (size < 16) out.append(16 - size, ' ');
            out.append(text, size);
        }
        out += '\n';
    }
    write_comments(7);
    return {};
}

std::expected<std::string, TideError> OceanLoadingBlqBlock::to_blq_block() const {
    std::string out;
    BlqColumnOrder order = kIdentityColumnOrder;
    auto written = write_blq(out, order, 0, true);
    if (!written) return std::unexpected(std::move(written.error()));
    return out;
}

std::expected<std::string, TideError> write_ocean_loading_blq_blocks(const std::vector<OceanLoadingBlqBlock>& blocks) {
    if (blocks.empty()) {
        BlqWriteErrorKind k;
        k.reason = BlqWriteReason::NoBlocks;
        return std::unexpected(TideError::blq_write_error(0, std::move(k)));
    }
    std::string out;
    BlqColumnOrder order = kIdentityColumnOrder;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto written = blocks[i].write_blq(out, order, i, i + 1 == blocks.size());
        if (!written) return std::unexpected(std::move(written.error()));
    }
    return out;
}

}  // namespace veldrian_core::tides::ocean
