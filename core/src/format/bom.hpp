// The UTF-8 byte-order mark at the start of a text. It carries no data, so
// the text intake reads past it and notes it; a reader that met it anyway
// (a text the intake did not see) would take its three bytes for the start
// of the first field, and refuses it at line 1 with the reason below.
#pragma once

#include <optional>
#include <string_view>

namespace veldrian_core::format {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kByteOrderMarkReason = "text starts with a UTF-8 byte-order mark";

// The reason to refuse `text`, or none when it does not start with the mark.
constexpr std::optional<std::string_view> leading_byte_order_mark(std::string_view text) {
    if (text.starts_with(kUtf8ByteOrderMark)) return kByteOrderMarkReason;
    return std::nullopt;
}

}  // namespace veldrian_core::format
