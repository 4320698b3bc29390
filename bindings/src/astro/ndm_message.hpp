// What the CCSDS message binding modules share: the `detail` dictionary of
// a message error, the borrowed UTF-8 of a message text argument, and the
// text conversions and hash records of their value classes.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/ndm/message_error.hpp"
#include "hash/value_hash.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// "family", the variant's own keys, then "kind".
py::dict message_error_detail(const veldrian_core::astro::ndm::MessageErrorData& error, const char* family);

// The UTF-8 of a `str` argument named "text", borrowed from the object
// (which the call keeps alive); anything else is refused as `arg_str`
// refuses it.
std::string_view message_text_arg(py::handle text);

// None or a `str` argument named `name`.
std::optional<std::string> optional_text_arg(py::handle obj, const char* name);
py::object optional_text_to_py(const std::optional<std::string>& text);
py::list texts_to_py(const std::vector<std::string>& texts);

// The validated 6x6 matrix of 21 lower-triangle values as a numpy array;
// ValueError "covariance ..." when it is refused.
py::object lower_triangle_to_covariance6(const std::array<double, 21>& lower_triangle);
inline constexpr const char* kToCovariance6Doc =
    "to_covariance6($self)\n--\n\n"
    "The symmetric matrix as a numpy `(6, 6)` array for `[r, v]` in km and\n"
    "km/s, validated symmetric positive semidefinite; raises `ValueError`\n"
    "when it is not.";

// A text field record: "field", the name, the text.
void hash_text_field(veldrian_core::hash::EqualityHasher& h, std::string_view name, std::string_view value);

}  // namespace veldrian::bind
