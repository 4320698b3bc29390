// The one source reader of the RINEX-family `load_*` functions (observation,
// navigation, clock and Compact RINEX): bytes, a bytearray or a path, read
// whole as UTF-8 text with no size limit and no decompression.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

// Chooses the exception class of a UTF-8 failure: 0 navigation
// (RinexNavParseError), 1 observation (RinexObsParseError), 2 clock
// (RinexClockParseError), 3 and above Compact RINEX (CrinexParseError).
enum class SourceKind : unsigned { Navigation = 0, Observation = 1, Clock = 2, Crinex = 3 };

// The file-system path of a str or of an os.PathLike whose path is a str;
// nullopt for anything else (the path protocol's own error is dropped). A
// path with an embedded NUL raises ValueError.
std::optional<std::string> source_path(py::handle source);

// The source's text. bytes (or a subclass) and bytearray (or a subclass) are
// the content; anything the path protocol accepts is a path, a str always
// being a path. Raises ValueError "{function_name} expects bytes, bytearray,
// or a path (str/os.PathLike)" for anything else, the OSError of the
// condition for an unreadable path, and `utf8_text`'s error for content,
// given or read from the file, that is not UTF-8.
std::string text_from_source(py::handle source, const char* function_name, const char* source_label,
                             SourceKind kind);

// A copy of UTF-8 bytes, or the kind's exception "{source_label} is not UTF-8
// text: {reason}" with the standard decoder reason ("invalid utf-8 sequence
// of {n} bytes from index {i}", "incomplete utf-8 byte sequence from index
// {i}").
std::string utf8_text(std::string_view bytes, const char* source_label, SourceKind kind);

// The reason text of bytes that are not UTF-8, or none when they are.
std::optional<std::string> utf8_failure(std::string_view bytes);

}  // namespace veldrian::bind
