// The diagnostic classes' shared machinery: the properties a warning, a
// departure or an error detail carries, each None where the object's kind
// does not carry it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "astro/tdm/diagnostics.hpp"

namespace veldrian::bind::tdm_bind {

namespace py = pybind11;
namespace tdm = veldrian_core::astro::tdm;

struct DiagFields {
    std::string kind;
    std::string message;
    std::optional<std::uint64_t> line, column, length, segment, index;
    std::optional<std::string> keyword, character, text, detail, reason, section, epoch, first, second, value;
    std::optional<tdm::TdmInputErrorKind> input;
};

DiagFields diag_fields(const tdm::TdmWarning& w);
DiagFields diag_fields(const tdm::TdmError& e);
DiagFields diag_fields(const tdm::TdmDeparture& d);

py::object input_error_kind_type();

}  // namespace veldrian::bind::tdm_bind
