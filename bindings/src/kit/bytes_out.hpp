// Long byte results (stores of hundreds of megabytes) handed to Python.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>

namespace veldrian::bind {

namespace py = pybind11;

// A bytes object holding a copy of `bytes`: made with the lock and filled
// without it, a slice at a time, Ctrl-C stopping the copy. No other thread
// sees the object before it is returned. Call with the lock held.
py::bytes bytes_copied_without_gil(std::span<const std::uint8_t> bytes);

}  // namespace veldrian::bind
