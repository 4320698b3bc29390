// The canonical SP3 writer. One product always gives byte-identical text in
// one fixed layout, and reading that text back yields every value the
// product holds, bit for bit. Nothing is rounded, shifted or dropped: a value
// the fixed columns cannot state exactly, a text the reader's trimming would
// change, an epoch whose statement reads back as another instant, or a header
// that disagrees with the records is refused with an Sp3WriteError and no
// text is returned.
//
// The writer reads the header, epochs, per-epoch records and accuracy codes,
// accuracy bases and comments; the reader's textual facts (raw tokens,
// declared counts, skipped records, EOF details) and the interpolation
// options have no influence on the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sp3/model.hpp"
#include "sp3/write_error.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::write {

// The whole SP3 text, ending with "EOF" and a newline, or the first refusal.
// Pure: touches no file and keeps no state.
std::expected<std::string, Sp3WriteError> to_sp3_string(const Sp3& product);

// Field checks. `field` must name a text that lives for the program (the
// writer's own field names): refusals keep the view.
//
// A text for a `columns`-wide field: no byte outside printable ASCII, no
// white space at either end, at most `columns` bytes. Empty passes.
std::expected<void, Sp3WriteError> check_text(std::string_view value, std::string_view field, std::size_t columns);
// Absent passes (written as blanks); a present value must pass check_text
// and must not be empty, which would read back as absent.
std::expected<void, Sp3WriteError> optional_text(const std::optional<std::string>& value, std::string_view field,
                                                 std::size_t columns);
// A comment text (written after "/* "): printable ASCII, at most 77 bytes,
// not empty, no trailing white space; leading blanks are kept.
std::expected<void, Sp3WriteError> check_comment(std::string_view text, std::size_t index);
// A number for an F`columns`.`decimals` field that reads back as itself.
std::expected<void, Sp3WriteError> check_exact(std::string_view field, std::size_t columns, std::size_t decimals,
                                               double value);
// The text of an optional base field: `columns` blanks when absent, else the
// value checked like check_exact and right-aligned with `decimals` digits.
std::expected<std::string, Sp3WriteError> optional_base(const std::optional<double>& value, std::string_view field,
                                                        std::size_t columns, std::size_t decimals);
// What an F14.6 record column reads back for `value`: none when the value is
// not finite or its text is wider than 14 characters.
std::optional<double> column_read_back(double value);

// A product value as an F14.6 record column states it: the column value and
// the product value it reads back as (column value times the factor).
struct ColumnStatement {
    double column = 0.0;
    double value = 0.0;
};
// How a record column whose unit is `factor` product units states `value`:
// the value itself when the column holds it exactly, otherwise the value of
// the nearest column text (within half a micro-unit of the column value;
// an exact tie may go either way), which the column then holds exactly.
// None when no column text holds it (not finite, or wider than 14
// characters).
std::optional<ColumnStatement> state_in_column(double value, double factor);

// An exact positive rational numerator / denominator * 2^exponent2.
struct ExactPositiveRational {
    std::uint64_t numerator = 1;
    std::uint64_t denominator = 1;
    std::int64_t exponent2 = 0;
    friend bool operator==(const ExactPositiveRational&, const ExactPositiveRational&) = default;
};

// The exact `degree`-th root (degree >= 1), none when there is none.
std::optional<ExactPositiveRational> exact_root(const ExactPositiveRational& value, std::uint32_t degree);

// The exponent e' in [minimum, maximum] (first in increasing order) with
// output_base^e' == source_base^exponent exactly; none when there is none.
// Both bases positive and finite.
std::optional<std::int32_t> exact_reencoded_exponent(double source_base, std::int32_t exponent, double output_base,
                                                     std::int32_t minimum, std::int32_t maximum);

}  // namespace veldrian_core::sp3::write
