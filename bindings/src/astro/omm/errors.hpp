// The Python face of an OMM failure: `OmmParseError` with the error's text
// and a `detail` dictionary, the same wherever the error surfaces (module
// functions, `Omm` methods, skipped records, the constellation feeds).
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "astro/omm/omm.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// "family" "omm", the variant's own keys, then "kind".
py::dict omm_detail(const veldrian_core::astro::omm::OmmError& error);
// Adds the variant's own keys to `d` and returns the variant's name.
std::string_view omm_detail_into(py::dict& d, const veldrian_core::astro::omm::OmmError& error);
// The OmmParseError to raise; a Python failure while building it instead.
PendingError to_omm_err(const veldrian_core::astro::omm::OmmError& error);

}  // namespace veldrian::bind
