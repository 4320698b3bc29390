// The classes of the `cdm` binding module shared between its files, and
// the Python face of a CDM failure: `CdmParseError` with the error's text
// and a `detail` dictionary.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "astro/cdm/model.hpp"
#include "error_conversion.hpp"
#include "kit/module.hpp"
#include "kit/sealed_class.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Adds CdmOdParameters and CdmAdditionalParameters in that order.
void register_cdm_parameter_classes(py::module_& module);
// Adds CdmObject.
void register_cdm_object_class(py::module_& module);

// "family" "cdm", the variant's own keys, then "kind".
py::dict cdm_detail(const veldrian_core::astro::cdm::CdmError& error);
// The CdmParseError to raise; a Python failure while building it instead.
PendingError to_cdm_err(const veldrian_core::astro::cdm::CdmError& error);

// None or a float, both ways: an argument named `name`, and a read.
std::optional<double> cdm_optional_f64(py::handle obj, const char* name);
py::object cdm_optional_float(const std::optional<double>& value);
// A sealed value class: final, no attribute dictionary, no weak references.
template <typename T>
py::class_<T> add_cdm_class(py::module_& module, const char* name, const char* doc) {
    auto cls = add_class<T>(module, name, doc, py::is_final());
    no_weak_references(cls);
    return cls;
}

}  // namespace veldrian::bind
