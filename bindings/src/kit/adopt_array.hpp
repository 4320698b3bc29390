// One-dimensional NumPy arrays that take over a core result buffer: the
// vector moves into a capsule that owns it, and the array points at its
// data, so large results are never copied.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace veldrian::bind {

namespace py = pybind11;

py::object adopt_i8_array(std::vector<std::int8_t>&& values);
py::object adopt_i32_array(std::vector<std::int32_t>&& values);

}  // namespace veldrian::bind
