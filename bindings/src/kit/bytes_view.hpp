// A `bytes` argument read in place: large grids and rasters are parsed
// without copying them.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

// `bytes` only, borrowed without a copy: the view lives as long as the
// caller keeps the object. Anything else is the argument error naming `name`.
std::string_view arg_bytes_view(py::handle obj, const char* name);

}  // namespace veldrian::bind
