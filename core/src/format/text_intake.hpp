// How outside text enters every text reader. A UTF-8 byte-order mark at the
// start carries no data: it is passed over and noted. Bytes that are not
// UTF-8 inside the fields a format gives to free text (names, agencies,
// comments) are read as Latin-1, in which European stations and agencies
// write their names, and noted by line; anywhere else they are refused at
// their line, as data fields always were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/diagnostics.hpp"

namespace veldrian_core::format {

// Byte columns [begin, end) of a line, counted from 0; `end` kToLineEnd for
// the rest of the line however long.
struct FreeTextField {
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
};
inline constexpr std::uint16_t kToLineEnd = 0xFFFF;

// A format's table of free text: the fields of one line (its text and its
// number counted from 1) whose bytes are words, in column order; empty when
// the line holds none. A field that ends before the line does is padded
// with blanks to its width: the bytes a Latin-1 letter gains in UTF-8 come
// out of that padding, so every later column keeps its place.
using FreeTextFields = std::span<const FreeTextField> (*)(std::string_view line, std::uint64_t number);

// The table of a format with no free text: every byte must be UTF-8.
std::span<const FreeTextField> no_free_text(std::string_view line, std::uint64_t number);

// A line of a fixed-column header whose label, from column 61, is one of
// `labels`: the label's fields, else none. Shared by the RINEX family,
// ANTEX and IONEX.
struct LabelledFreeText {
    std::string_view label;
    std::span<const FreeTextField> fields;
};
std::span<const FreeTextField> labelled_free_text(std::string_view line, std::span<const LabelledFreeText> table);

// What the intake passed over or read otherwise, for the reader to note in
// the product's own listing.
struct TextNotes {
    bool byte_order_mark = false;
    std::vector<std::uint64_t> latin1_lines;  // in line order

    bool empty() const { return !byte_order_mark && latin1_lines.empty(); }
    friend bool operator==(const TextNotes&, const TextNotes&) = default;
};

// The notes as warnings of kind TextEncoding at their lines (the mark at
// line 1), ahead of the reader's own: they come of a pass before it.
void note_text_intake(const TextNotes& notes, Diagnostics& diagnostics);

// The fixed texts of the notes, for readers whose listings carry text:
// "text starts with a UTF-8 byte-order mark, read past" and
// "free text read as Latin-1: its bytes are not UTF-8".
inline constexpr std::string_view kByteOrderMarkNote = "text starts with a UTF-8 byte-order mark, read past";
inline constexpr std::string_view kLatin1Note = "free text read as Latin-1: its bytes are not UTF-8";

// A line holding bytes that are not UTF-8 outside free text: its number and
// the decoder's description of the first bad sequence within the line
// ("invalid utf-8 sequence of 1 bytes from index {column}").
struct TextRefusal {
    std::uint64_t line = 0;
    std::string reason;

    // "{product} line {line} is not UTF-8 text: {reason}".
    std::string message(std::string_view product) const;
    friend bool operator==(const TextRefusal&, const TextRefusal&) = default;
};

// The text to read and its notes: `text` views either the input (past a
// mark) or `storage`, which holds the text with its free text converted.
struct TakenText {
    std::string_view text;
    TextNotes notes;
    bool ascii = false;  // every byte below 0x80, known from the one pass
};

// Passes the leading mark over (a doubled one whole), in place; whether
// there was one.
bool skip_byte_order_mark(std::string_view& text);

// The intake of `bytes` under `fields`. Text that is all UTF-8 (the common
// case) is checked in one pass and read where it lies; only a text with
// other bytes is copied, line by line, into `storage`.
std::expected<TakenText, TextRefusal> take_text(std::string_view bytes, FreeTextFields fields, std::string& storage);

// For readers whose data columns are ASCII alone: the first line (from 1)
// holding a byte of 0x80 or above outside its free text, or none. One pass
// over ASCII text.
std::optional<std::uint64_t> non_ascii_outside_free_text(std::string_view text, FreeTextFields fields);

// The same for a text the reader owns, converted in place.
std::expected<TextNotes, TextRefusal> take_text_in_place(std::string& text, FreeTextFields fields);

}  // namespace veldrian_core::format
