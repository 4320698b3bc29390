// The header reader of a RINEX clock product. It never refuses a line: each
// one is kept with its exact text, its label, its typed reading when one
// succeeds (the version's columns, else the other version's, else
// whitespace-separated values) and how it was read. From the records it
// settles the version, column layout, satellite-system letter and time
// system, and reports departures as notices and at most one diagnostic; the
// strict reader decides from those whether to refuse the product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rinex_clock/error.hpp"
#include "rinex_clock/header_labels.hpp"

namespace veldrian_core::rinex_clock::header {

// One header entry as the reader receives it: a source line (with its
// one-based number) or a text an edit put in place (no number).
struct HeaderLine {
    std::optional<std::size_t> line;
    std::string_view text;
};

// Whether `pos` is a character boundary of `text`: its ends, or a byte that
// does not continue a UTF-8 sequence.
inline bool entry_char_boundary(std::string_view text, std::size_t pos) noexcept {
    if (pos == 0 || pos == text.size()) return true;
    if (pos > text.size()) return false;
    return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// The text of source line `index`: from its start to the next line's start
// (or the end of the source), less one "\n" or "\r\n". Empty when the range
// is not inside the source on character boundaries. Inline: the readers call
// it once per line.
[[gnu::always_inline]] inline std::string_view header_entry_content(std::string_view source,
                                                                    std::span<const std::size_t> line_starts,
                                                                    std::size_t index) noexcept {
    if (index >= line_starts.size()) return {};
    const std::size_t start = line_starts[index];
    const std::size_t end = index + 1 < line_starts.size() ? line_starts[index + 1] : source.size();
    if (start > end || end > source.size()) return {};
    if (!entry_char_boundary(source, start) || !entry_char_boundary(source, end)) return {};
    std::string_view line = source.substr(start, end - start);
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    return line;
}

enum class ClockHeaderReading : std::uint8_t {
    Columns = 0,              // the columns of the layout the reader was given
    OtherVersionColumns = 1,  // the columns of the other layout
    Whitespace = 2,           // whitespace-separated values
    Uninterpreted = 3,        // label found, nothing read
    UnknownLabel = 4,         // no label
};

std::string_view header_reading_name(ClockHeaderReading reading) noexcept;

struct ClockHeaderRecord {
    std::optional<std::size_t> line;
    std::string text;
    std::string label;
    std::optional<ClockHeaderField> field;
    std::size_t label_column = 0;
    ClockHeaderReading reading = ClockHeaderReading::UnknownLabel;

    // The text before the label column (all of it when the column is not a
    // character boundary).
    std::string_view payload() const noexcept;
    friend bool operator==(const ClockHeaderRecord&, const ClockHeaderRecord&) = default;
};

struct ClockHeaderReadout {
    std::optional<double> version;
    ClockTimeSystemStatus time_system;
    std::optional<ClockTimeSystem> system;
    std::optional<TimeScale> time_scale;
    std::optional<char> satellite_system;
    std::optional<ClockLayout> layout;
    std::vector<ClockHeaderRecord> records;
    std::vector<RinexClockDiagnostic> diagnostics;
    std::vector<RinexClockNotice> notices;
};

ClockHeaderReadout read_header(std::span<const HeaderLine> entries);

ClockHeaderRecord read_header_line(std::optional<std::size_t> line, std::string_view text,
                                   std::optional<ClockLayout> layout);

// The typed field of `kind` read at the layout's columns from the content
// before the label; none when a span test or a required number fails.
std::optional<ClockHeaderField> read_columns(std::size_t kind, std::string_view content, ClockLayout layout);

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
};

// The trimmed text of each span, or none when the content holds a byte
// above 127 or a non-blank byte outside every span.
std::optional<std::vector<std::string_view>> columns(std::string_view content, std::span<const Span> spans);

// Six texts (year, month, day, hour, minute, second): all empty gives an
// absent epoch (the inner none); any field that does not read fails the
// whole (the outer none). No range is checked.
std::optional<std::optional<ClockEpoch>> epoch_fields(std::span<const std::string_view, 6> texts);

std::optional<std::size_t> parse_usize(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace veldrian_core::rinex_clock::header
