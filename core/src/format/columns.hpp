// Cutting fixed-column records into fields. Columns are byte positions from
// 0 and ranges are half-open; positions past the line end are clamped and
// positions inside a multi-byte character move back to its first byte, so
// no cut ever fails or splits a character. Everything returns views of the
// line; nothing allocates.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace veldrian_core::format::columns {

struct ColumnRange {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
};

// The bytes of [start, end), untrimmed; empty when the range is empty.
std::string_view raw_field(std::string_view line, std::size_t start, std::size_t end);

// The same bytes trimmed of white space; none when nothing is left.
std::optional<std::string_view> field(std::string_view line, std::size_t start, std::size_t end);

// True when the line ends inside [start, end) and the part of the range it
// holds is not blank: a right-aligned number lost its last digits there and
// would read as another value. A range the line does not reach, or reaches
// only with blanks, is absent rather than cut.
bool cut_inside(std::string_view line, std::size_t start, std::size_t end);

// The first of `gaps`, the blank columns that stand between a record's
// fields, that the line holds anything but a space in: a field moved over
// its neighbour's column, which would read both as other values. None when
// every gap the line reaches is blank.
std::optional<std::size_t> filled_gap(std::string_view line, std::span<const std::size_t> gaps);

// The rest of the line from `start`.
std::string_view raw_field_from(std::string_view line, std::size_t start);

// The field read by the strict float parser (Fortran D exponents allowed);
// none for a blank field or any refusal. `field_name` is the static name
// the parser reports under.
std::optional<double> fortran_f64(std::string_view line, std::size_t start, std::size_t end,
                                  const char* field_name);

// Shared body of fixed_record: false when the line holds a non-ASCII byte,
// or a byte other than a space outside every range; otherwise fills `out`
// (same length as `ranges`) with the trimmed fields, empty for blank ones.
bool cut_fixed_record(std::string_view line, std::span<const ColumnRange> ranges,
                      std::span<std::string_view> out);

// The trimmed text of each range (empty for a blank one), or none when the
// line is not a clean fixed-column record: every byte ASCII, and every byte
// either a space or covered by one of the ranges.
template <std::size_t N>
    requires(N == 1 || N == 3 || N == 4 || N == 5 || N == 6 || N == 7 || N == 8 || N == 10 || N == 11)
std::optional<std::array<std::string_view, N>> fixed_record(std::string_view line,
                                                            const std::array<ColumnRange, N>& ranges) {
    std::array<std::string_view, N> out{};
    if (!cut_fixed_record(line, ranges, out)) return std::nullopt;
    return out;
}

}  // namespace veldrian_core::format::columns
