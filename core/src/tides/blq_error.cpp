/*
 * Puts into words why BLQ text was refused on reading and why blocks were refused on writing. Each
 * error kind is a reason plus a set of shared fields, and the reason decides which fields carry
 * meaning and what they count. For both kinds, name gives a fixed identifier and display gives a
 * sentence; the parse side builds its sentence in reason_text and then adds the context. A write
 * error about a header embeds the display text of the header's own error, so one message can hold
 * another.
 */
#include "tides/blq_error.hpp"

#include "error/text_forms.hpp"
#include "format/bom.hpp"
#include "tides/ocean.hpp"

namespace veldrian_core::tides {

// The switch has no default label, which lets a compiler warn when an enumerator is added without
// a name here.
std::string_view BlqParseErrorKind::name() const noexcept {
    switch (reason) {
        case BlqParseReason::Empty: return "Empty";
        case BlqParseReason::MissingStation: return "MissingStation";
        case BlqParseReason::MissingCoefficientRows: return "MissingCoefficientRows";
        case BlqParseReason::WrongColumnCount: return "WrongColumnCount";
        case BlqParseReason::InvalidNumber: return "InvalidNumber";
        case BlqParseReason::NonFiniteNumber: return "NonFiniteNumber";
        case BlqParseReason::UnsupportedConstituent: return "UnsupportedConstituent";
        case BlqParseReason::DuplicateConstituent: return "DuplicateConstituent";
        case BlqParseReason::MultipleBlocks: return "MultipleBlocks";
        case BlqParseReason::ByteOrderMark: return "ByteOrderMark";
        case BlqParseReason::RowCutShort: return "RowCutShort";
        case BlqParseReason::StationLineGlued: return "StationLineGlued";
    }
    // Reached only when reason holds a value outside the cases above; without a return here,
    // running off the end would be undefined behaviour.
    return "Empty";
}

std::string BlqParseErrorKind::display() const {
    std::string shown = reason_text();
    // The separator is added only together with a context, so a bare reason ends cleanly: "empty
    // BLQ block" against "empty BLQ block; " and the context.
    if (!context.empty()) shown += "; " + context;
    return shown;
}

// found and expected change meaning with the reason: they are row counts, column counts, a block
// count or positions along a line, so read them only together with reason.
std::string BlqParseErrorKind::reason_text() const {
    switch (reason) {
        case BlqParseReason::Empty: return "empty BLQ block";
        case BlqParseReason::MissingStation: return "missing station identifier";
        case BlqParseReason::MissingCoefficientRows:
            // With text "ABCD", found 4 and expected 6 this reads "station ABCD has 4 coefficient
            // rows, expected 6".
            return "station " + text + " has " + std::to_string(found) + " coefficient rows, expected " +
                   std::to_string(expected);
        case BlqParseReason::WrongColumnCount:
            return "coefficient row has " + std::to_string(found) + " columns, expected " + std::to_string(expected);
        // Text that failed to read as a number goes through error::debug_str, while station and
        // constituent names are inserted as they stand.
        case BlqParseReason::InvalidNumber: return "invalid number " + error::debug_str(text);
        case BlqParseReason::NonFiniteNumber: return "non-finite number " + error::debug_str(text);
        case BlqParseReason::UnsupportedConstituent: return "unsupported constituent " + text;
        case BlqParseReason::DuplicateConstituent: return "duplicate constituent " + text;
        // The expected count is fixed in the wording, so only found is used and expected is
        // ignored.
        case BlqParseReason::MultipleBlocks: return "expected one BLQ station block, found " + std::to_string(found);
        case BlqParseReason::ByteOrderMark: return std::string(format::kByteOrderMarkReason);
        case BlqParseReason::RowCutShort:
            // These are positions in the line, not numbers of columns as in WrongColumnCount:
            // found is where the row stops and expected is where its columns end, with text
            // holding the last number as it was cut.
            return "coefficient row ends at column " + std::to_string(found) + " inside its last number " +
                   error::debug_str(text) + ", its columns end at " + std::to_string(expected);
        case BlqParseReason::StationLineGlued:
            return "station line holds another line after the name: " + error::debug_str(text);
    }
    return {};
}

std::string_view BlqWriteErrorKind::name() const noexcept {
    switch (reason) {
        case BlqWriteReason::EmptyStation: return "EmptyStation";
        case BlqWriteReason::StationLineBreak: return "StationLineBreak";
        case BlqWriteReason::StationSurroundingWhitespace: return "StationSurroundingWhitespace";
        case BlqWriteReason::StationReadsAsComment: return "StationReadsAsComment";
        case BlqWriteReason::StationReadsAsHeader: return "StationReadsAsHeader";
        case BlqWriteReason::StationReadsAsCoefficientRow: return "StationReadsAsCoefficientRow";
        case BlqWriteReason::NonFiniteCoefficient: return "NonFiniteCoefficient";
        case BlqWriteReason::CommentLineBreak: return "CommentLineBreak";
        case BlqWriteReason::NotACommentLine: return "NotACommentLine";
        case BlqWriteReason::CommentPlacementOutOfRange: return "CommentPlacementOutOfRange";
        case BlqWriteReason::InvalidHeader: return "InvalidHeader";
        case BlqWriteReason::AfterRowsBeforeAnotherBlock: return "AfterRowsBeforeAnotherBlock";
        case BlqWriteReason::CommentsOutOfPlacementOrder: return "CommentsOutOfPlacementOrder";
        case BlqWriteReason::NoBlocks: return "NoBlocks";
    }
    // Fallback for a value that matches no case, as in the parse error's name.
    return "EmptyStation";
}

std::string BlqWriteErrorKind::display() const {
    // Converted once ahead of the switch because several comment reasons share it. It is printed
    // as stored with nothing added, so index 2 reads "comment 2"; row is treated the same way.
    const std::string i = std::to_string(index);
    switch (reason) {
        case BlqWriteReason::EmptyStation: return "empty station identifier";
        case BlqWriteReason::StationLineBreak: return "station identifier contains a line break";
        case BlqWriteReason::StationSurroundingWhitespace:
            return "station identifier has leading or trailing whitespace";
        case BlqWriteReason::StationReadsAsComment: return "station identifier starts with a comment marker";
        case BlqWriteReason::StationReadsAsHeader: return "station identifier reads as a column-order header";
        case BlqWriteReason::StationReadsAsCoefficientRow: return "station identifier reads as a coefficient row";
        // The braces give c its own scope; without them the later case labels would jump past its
        // initialization, which does not compile.
        case BlqWriteReason::NonFiniteCoefficient: {
            // constituent is an index into kOceanConstituents and is checked before use, so the
            // array is not read past its end. An index at or beyond kOceanConstituentCount takes
            // the label of M2 instead.
            const auto c = constituent < ocean::kOceanConstituentCount ? ocean::kOceanConstituents[constituent]
                                                                       : ocean::OceanTideConstituent::M2;
            return "coefficient row " + std::to_string(row) + " constituent " + std::string(ocean::label(c)) +
                   " is not finite";
        }
        case BlqWriteReason::CommentLineBreak: return "comment " + i + " contains a line break";
        case BlqWriteReason::NotACommentLine: return "comment " + i + " would not be read as a comment";
        case BlqWriteReason::CommentPlacementOutOfRange:
            return "comment " + i + " is placed after the sixth coefficient row";
        case BlqWriteReason::InvalidHeader:
            // The tail comes from header.display(), so the message says both which comment was
            // refused and why.
            return "comment " + i + " is a column-order header the parser refuses: " + header.display();
        case BlqWriteReason::AfterRowsBeforeAnotherBlock:
            return "comment " + i + " follows the coefficient rows of a block that is not the last";
        case BlqWriteReason::CommentsOutOfPlacementOrder:
            // index names the later comment of the pair, the one whose placement goes backwards.
            return "comment " + i + " is placed before the comment preceding it";
        case BlqWriteReason::NoBlocks: return "no station block to write";
    }
    return {};
}

}  // namespace veldrian_core::tides
