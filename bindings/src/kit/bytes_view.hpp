// `bytes` and `str` arguments read in place: large grids, rasters and texts
// are parsed without copying them, and so without holding the interpreter
// lock for a copy.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

// `bytes` only, borrowed without a copy: the view lives as long as the
// caller keeps the object. Anything else is the argument error naming `name`.
std::string_view arg_bytes_view(py::handle obj, const char* name);

// `str` only, as its UTF-8 text borrowed without a copy (pure ASCII text is
// that already; other text is encoded once and kept with the object): the
// view lives as long as the caller keeps the object, and may be read
// without the lock. Anything else is the argument error naming `name`.
std::string_view arg_str_view(py::handle obj, const char* name);

}  // namespace veldrian::bind
