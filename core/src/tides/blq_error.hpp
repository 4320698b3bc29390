// Reasons of the BLQ reader's and writer's refusals; they travel inside the
// tide error, so they know nothing of blocks or coefficient sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::tides {

enum class BlqParseReason : std::uint8_t {
    Empty,
    MissingStation,
    MissingCoefficientRows,
    WrongColumnCount,
    InvalidNumber,
    NonFiniteNumber,
    UnsupportedConstituent,
    DuplicateConstituent,
    MultipleBlocks,
    ByteOrderMark,
    // A row whose columns stand on the grid of the row before, ending short
    // of its last column: the line ends inside its last number.
    RowCutShort,
    // A station line that holds a coefficient row or a comment after the
    // name: a line break was lost.
    StationLineGlued,
};

struct BlqParseErrorKind {
    BlqParseReason reason = BlqParseReason::Empty;
    // MissingCoefficientRows, StationLineGlued: the station line's text;
    // InvalidNumber, NonFiniteNumber, RowCutShort: the token as written;
    // Unsupported/DuplicateConstituent: the label. RowCutShort: `found` is
    // the column the row ends at, `expected` the one its grid ends at.
    std::string text{};
    std::size_t expected = 0;
    std::size_t found = 0;
    // Where the refusal stands in the block being read, appended to the
    // message: a lost or doubled row shows only at a later line.
    std::string context{};

    std::string display() const;
    std::string reason_text() const;
    // The variant name ("WrongColumnCount").
    std::string_view name() const noexcept;

    friend bool operator==(const BlqParseErrorKind&, const BlqParseErrorKind&) = default;
};

enum class BlqWriteReason : std::uint8_t {
    EmptyStation,
    StationLineBreak,
    StationSurroundingWhitespace,
    StationReadsAsComment,
    StationReadsAsHeader,
    StationReadsAsCoefficientRow,
    NonFiniteCoefficient,
    CommentLineBreak,
    NotACommentLine,
    CommentPlacementOutOfRange,
    InvalidHeader,
    AfterRowsBeforeAnotherBlock,
    CommentsOutOfPlacementOrder,
    // No block at all: the reader refuses a text without a station.
    NoBlocks,
};

struct BlqWriteErrorKind {
    BlqWriteReason reason = BlqWriteReason::EmptyStation;
    // NonFiniteCoefficient: row 0 to 5 and the constituent's ordinal.
    std::size_t row = 0;
    std::uint8_t constituent = 0;
    // The comment kinds: the comment's index in its block.
    std::size_t index = 0;
    // InvalidHeader: why the header was refused.
    BlqParseErrorKind header{};

    std::string display() const;
    std::string_view name() const noexcept;

    friend bool operator==(const BlqWriteErrorKind&, const BlqWriteErrorKind&) = default;
};

}  // namespace veldrian_core::tides
