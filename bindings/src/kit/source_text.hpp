// The one source reader of the RINEX-family `load_*` functions (observation,
// navigation, clock and Compact RINEX): bytes, a bytearray or a path, read
// whole with no size limit, gzip inflated.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

// The file-system path of a str or of an os.PathLike whose path is a str;
// nullopt for anything else (the path protocol's own error is dropped). A
// path with an embedded NUL raises ValueError.
std::optional<std::string> source_path(py::handle source);

// The source's content. bytes (or a subclass) and bytearray (or a
// subclass) are the content; anything the path protocol accepts is a path,
// a str always being a path (`fs_encoded` refuses a str that holds a file's
// content). gzip content, given or read, is inflated. Raises ValueError
// "{function_name} expects bytes, bytearray, or a path (str/os.PathLike)"
// for anything else and the OSError of the condition for an unreadable
// path. The bytes are not checked: the reader takes them in
// (format/text_intake.hpp) and refuses bytes that are not UTF-8 at their
// line.
std::string text_from_source(py::handle source, const char* function_name);

}  // namespace veldrian::bind
