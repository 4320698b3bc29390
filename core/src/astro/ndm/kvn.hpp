// The line layer of the keyword-value notation (KVN) shared by the CCSDS
// navigation data message readers: splitting a message into lines, telling
// blank, comment, assignment and other lines apart, and separating a
// bracketed unit from a value. Everything borrows the message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veldrian_core::astro::ndm::kvn {

// The lines in order, without their breaks. CR LF and LF CR are one break;
// any other CR or LF is a break of its own. A text ending in a break has no
// empty final line; an empty text has no lines.
std::vector<std::string_view> kvn_lines(std::string_view text);

struct KvnLine {
    enum class Kind : std::uint8_t { Blank, Comment, KeyValue, Other };
    Kind kind = Kind::Blank;
    // KeyValue: the key before the first '=', trimmed.
    std::string_view key;
    // KeyValue: the value after the first '=', trimmed. Comment: the text
    // after "COMMENT" and one white-space character, untrimmed. Other: the
    // trimmed line.
    std::string_view text;

    friend bool operator==(const KvnLine&, const KvnLine&) = default;
};

// Classifies one line after trimming Unicode white space at both ends.
// "COMMENT" counts as a comment keyword only when alone or followed by a
// space, tab, line feed, form feed or carriage return, so COMMENT=x is an
// assignment and COMMENTARY another line.
KvnLine classify(std::string_view line);

struct ValueUnit {
    std::string_view value;
    std::optional<std::string_view> unit;
    friend bool operator==(const ValueUnit&, const ValueUnit&) = default;
};

// "7000.0 [km]" -> ("7000.0", "km"). The unit is the bracketed text that
// the final ']' closes, nested brackets included ("a [b [c]]" -> "b [c]");
// without a matching '[' there is no unit.
ValueUnit split_unit(std::string_view value);

// The number of lines assigning `key`: of a message's version keyword
// (CCSDS_OPM_VERS and the like), the number of messages a text holds.
std::size_t count_assignments(const std::vector<std::string_view>& lines, std::string_view key);

}  // namespace veldrian_core::astro::ndm::kvn
