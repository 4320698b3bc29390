/*
 * Cuts one line of fixed-column text by byte position. The trimmed, numeric and whole-record
 * readers all build on one raw cut, which rounds both ends of a range the same way. The checks for
 * a cut range and a filled gap look at the line's own bytes, and no reader here runs them, so a
 * caller has to ask for them itself.
 */
#include "format/columns.hpp"

#include <algorithm>

#include "validate/numbers.hpp"

namespace veldrian_core::format::columns {
namespace {

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Clamps to the line and moves back to the first byte of a character.
std::size_t floor_boundary(std::string_view line, std::size_t pos) {
    // The clamp comes first so that the loop reads inside the line; a position at the end stays
    // there.
    pos = std::min(pos, line.size());
    while (pos > 0 && pos < line.size() && is_continuation(static_cast<unsigned char>(line[pos]))) --pos;
    return pos;
}

}  // namespace

std::string_view raw_field(std::string_view line, std::size_t start, std::size_t end) {
    std::size_t s = floor_boundary(line, start);
    std::size_t e = floor_boundary(line, end);
    // Rounding can empty a range: in "aé" (3 bytes), [1, 2) becomes [1, 1), and the whole
    // character falls to [2, 3), which becomes [1, 3).
    if (s >= e) return {};
    return line.substr(s, e - s);
}

std::optional<std::string_view> field(std::string_view line, std::size_t start, std::size_t end) {
    std::string_view trimmed = validate::trim_white_space(raw_field(line, start, end));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::size_t> filled_gap(std::string_view line, std::span<const std::size_t> gaps) {
    for (const std::size_t gap : gaps) {
        // A tab counts as filled. The result follows the order of `gaps`, not of the columns.
        if (gap < line.size() && line[gap] != ' ') return gap;
    }
    return std::nullopt;
}

bool cut_inside(std::string_view line, std::size_t start, std::size_t end) {
    // For [10, 20), a 15-byte line may be cut; lines of 10 or 20 bytes are not.
    if (line.size() <= start || line.size() >= end) return false;
    return !validate::trim_white_space(line.substr(start)).empty();
}

std::string_view raw_field_from(std::string_view line, std::size_t start) {
    // `substr` throws when the start is past the end; the clamp turns that into an empty view.
    return line.substr(floor_boundary(line, start));
}

std::optional<double> fortran_f64(std::string_view line, std::size_t start, std::size_t end,
                                  const char* field_name) {
    std::optional<std::string_view> text = field(line, start, end);
    if (!text) return std::nullopt;
    auto value = validate::strict_f64(*text, field_name);
    // The parser's error is dropped here, so callers can't tell a blank field from a refused one.
    if (!value) return std::nullopt;
    return *value;
}

bool cut_fixed_record(std::string_view line, std::span<const ColumnRange> ranges,
                      std::span<std::string_view> out) {
    // The ASCII test runs first so that no field is cut from a line that
    // could hold a split character.
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    // With ranges [0, 3) and [4, 8), any byte but a space at 3 refuses the line, before `out` is
    // touched.
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        if (line[pos] == ' ') continue;
        bool covered = std::any_of(ranges.begin(), ranges.end(),
                                   [pos](const ColumnRange& r) { return r.start <= pos && pos < r.end; });
        if (!covered) return false;
    }
    for (std::size_t k = 0; k < ranges.size() && k < out.size(); ++k) {
        out[k] = field(line, ranges[k].start, ranges[k].end).value_or(std::string_view{});
    }
    return true;
}

}  // namespace veldrian_core::format::columns
