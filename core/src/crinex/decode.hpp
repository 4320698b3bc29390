// Compact RINEX to RINEX observation text: the two decode entry points and
// the writers of decoded epochs in RINEX 2 and RINEX 3 layout.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crinex/decoder.hpp"
#include "error/error.hpp"
#include "format/text_intake.hpp"

namespace veldrian_core::crinex {

// The stream's version and program lines: the RINEX header it carries is
// the decoded text's, line for line, this many lines on.
inline constexpr std::uint64_t kLinesBeforeRinexHeader = 2;

// The whole RINEX text; every line ends with "\n".
std::expected<std::string, error::Error> decode(std::string_view text);

// Each RINEX line, without its terminator, handed to `sink` as soon as it is
// complete (the view lives only for the call). Lines handed over before an
// error stay handed over.
using LineSink = std::function<void(std::string_view)>;
std::expected<void, error::Error> decode_to(std::string_view text, const LineSink& sink);

// A decode of a stream that may end inside its last epoch (a download cut
// short): the RINEX text of every epoch before that one, and the input line
// the decoder stopped at, when it did. A refusal with more than blank lines
// after its line is the strict decoder's.
struct LossyDecode {
    std::string text;
    std::optional<std::size_t> cut_line;
    // The first input line of the epoch the cut drops (with `cut_line`): a
    // line lost inside an epoch shifts every line after it and reads as a
    // cut at the last line, so the drop is placed by the whole run of lines
    // it takes.
    std::size_t cut_first_line = 0;
    // A byte-order mark read past and header lines read as Latin-1, which
    // the decoded text no longer shows.
    format::TextNotes notes;
};
std::expected<LossyDecode, error::Error> decode_lossy(std::string_view text);

// The writers. A value (thousandths) right-aligned in 14 columns, a clock in
// `width` columns with `decimals` decimals; none when the text is wider than
// its field, which no RINEX reader could split back from its neighbours.
std::optional<std::string> format_value(std::int64_t value);
std::optional<std::string> format_clock(std::int64_t value, unsigned decimals, unsigned width);
// Whether the writers above can state the value in its columns.
bool value_fits_columns(std::int64_t value);
bool clock_fits_columns(std::int64_t value, unsigned decimals, unsigned width);
std::string pad_to(std::string_view text, std::size_t width);
std::string_view trim_end(std::string_view text);

}  // namespace veldrian_core::crinex
