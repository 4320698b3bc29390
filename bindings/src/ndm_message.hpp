// What the CCSDS message binding modules share: the `detail` dictionary of
// a message error and the borrowed UTF-8 of a message text argument.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "astro/ndm/message_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// "family", the variant's own keys, then "kind".
py::dict message_error_detail(const veldrian_core::astro::ndm::MessageErrorData& error, const char* family);

// The UTF-8 of a `str` argument named "text", borrowed from the object
// (which the call keeps alive); anything else is refused as `arg_str`
// refuses it.
std::string_view message_text_arg(py::handle text);

}  // namespace veldrian::bind
