// The text of a `load_*` source for the RINEX-family loaders: bytes or a
// bytearray taken as content, anything path-like read from disk, always
// checked as UTF-8 and copied into one owned string.
//
//   std::string text = text_from_source(source, "load_rinex_obs", "RINEX OBS source",
//                                       SourceKind::Observation);
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

// Chooses the exception class of a UTF-8 failure of bytes content.
enum class SourceKind : std::uint8_t { Navigation = 0, Observation = 1, Clock = 2, Crinex = 3 };

// The content as an owned string. Raises ValueError "{function_name} expects
// bytes, bytearray, or a path (str/os.PathLike)" for any other object, the
// kind's parse error for bytes that are not UTF-8, OSError for an unreadable
// path and OSError "stream did not contain valid UTF-8" for a file that is
// not UTF-8.
std::string text_from_source(py::handle source, const char* function_name, const char* source_label,
                             SourceKind kind);

// The bytes as an owned string when they are UTF-8; otherwise raises the
// kind's parse error "{source_label} is not UTF-8 text: {reason}".
std::string utf8_text(std::string_view bytes, const char* source_label, SourceKind kind);

// Where valid UTF-8 ends and why, in the standard decoder's terms: none for
// valid text; otherwise the offset and the invalid sequence's length (0 for
// a sequence cut short by the end of the input).
struct Utf8Failure {
    std::size_t valid_up_to = 0;
    std::size_t error_len = 0;
};
std::optional<Utf8Failure> utf8_failure(std::string_view bytes);

}  // namespace veldrian::bind
