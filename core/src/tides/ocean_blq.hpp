// The BLQ text form of ocean-loading coefficients: station blocks of six
// rows of eleven values, with every comment and column-order header line
// kept at its place so that a rewrite restates them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tides/blq_error.hpp"
#include "tides/ocean.hpp"
#include "tides/tide_error.hpp"

namespace veldrian_core::tides::ocean {

// Entry k is the constituent of the k-th value of a row as the file writes
// it.
using BlqColumnOrder = std::array<OceanTideConstituent, kOceanConstituentCount>;

inline constexpr BlqColumnOrder kIdentityColumnOrder = {
    OceanTideConstituent::M2, OceanTideConstituent::S2, OceanTideConstituent::N2, OceanTideConstituent::K2,
    OceanTideConstituent::K1, OceanTideConstituent::O1, OceanTideConstituent::P1, OceanTideConstituent::Q1,
    OceanTideConstituent::Mf, OceanTideConstituent::Mm, OceanTideConstituent::Ssa};

struct OceanLoadingBlqCommentPlacement {
    enum class Kind : std::uint8_t { BeforeStation, BeforeRow, AfterRows };

    Kind kind = Kind::BeforeStation;
    // BeforeRow only: the number of rows read before the line.
    std::size_t row = 0;

    static OceanLoadingBlqCommentPlacement before_station() noexcept { return {Kind::BeforeStation, 0}; }
    static OceanLoadingBlqCommentPlacement before_row(std::size_t row) noexcept { return {Kind::BeforeRow, row}; }
    static OceanLoadingBlqCommentPlacement after_rows() noexcept { return {Kind::AfterRows, 0}; }

    // The writer's ordering: 0, row + 1, 7.
    std::size_t rank() const noexcept;

    friend bool operator==(const OceanLoadingBlqCommentPlacement& a,
                           const OceanLoadingBlqCommentPlacement& b) noexcept {
        return a.kind == b.kind && (a.kind != Kind::BeforeRow || a.row == b.row);
    }
};

struct OceanLoadingBlqComment {
    OceanLoadingBlqCommentPlacement placement;
    // As read, untrimmed, without its terminator.
    std::string line;

    friend bool operator==(const OceanLoadingBlqComment&, const OceanLoadingBlqComment&) = default;
};

struct OceanLoadingBlqBlock {
    std::string station;
    std::vector<OceanLoadingBlqComment> comments;
    // Standard column order whatever order the file used.
    OceanLoadingBlq coefficients;

    // This block alone as text: identity column order, counted as the last
    // block, refusals at block 0.
    std::expected<std::string, TideError> to_blq_block() const;

    // Appends the block to `out` after every check passed; `order` is the
    // column order in force and follows the headers the block writes. On a
    // refusal nothing is appended and `order` is unchanged.
    std::expected<void, TideError> write_blq(std::string& out, BlqColumnOrder& order, std::size_t block_index,
                                             bool is_last) const;

    friend bool operator==(const OceanLoadingBlqBlock&, const OceanLoadingBlqBlock&) = default;
};

// Every block of a BLQ file (none for text of comment lines only).
std::expected<std::vector<OceanLoadingBlqBlock>, TideError> parse_ocean_loading_blq_blocks(std::string_view text);

// Exactly one block.
std::expected<OceanLoadingBlqBlock, TideError> parse_ocean_loading_blq_block(std::string_view text);

// The blocks as one file sharing one column order; empty text for none.
std::expected<std::string, TideError> write_ocean_loading_blq_blocks(const std::vector<OceanLoadingBlqBlock>& blocks);

// Steps shared by the reader and the writer.

// A trimmed line as a column-order header: the order it declares, none when
// it is no header, or the refusal of a header naming a wrong set.
std::expected<std::optional<BlqColumnOrder>, BlqParseErrorKind> parse_constituent_header(std::string_view trimmed);

// Upper-cased header labels as a column order.
std::expected<BlqColumnOrder, BlqParseErrorKind> constituent_order(const std::vector<std::string>& labels);

bool is_constituent_like(std::string_view token) noexcept;

// The first token reads as a finite number or starts with "+", "-" or ".".
bool looks_like_numeric_row(std::string_view trimmed) noexcept;

// Exactly eleven tokens that all read as finite numbers: a coefficient row
// even where no station is open.
bool is_coefficient_row(std::string_view trimmed) noexcept;

// One value, Fortran D exponents allowed; InvalidNumber or NonFiniteNumber
// carrying the token as written.
std::expected<double, BlqParseErrorKind> parse_blq_float_token(std::string_view token);

// Unicode white space removed from both ends.
std::string_view trim_blq(std::string_view text) noexcept;

}  // namespace veldrian_core::tides::ocean
