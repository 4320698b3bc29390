// The classes of the `omm` binding module shared between its files: the
// four component classes, the message class, and the maker of a Python
// `Omm` that other modules (the element-set fit) hand their results out
// through.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "astro/omm/omm.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Adds OmmEpoch, OmmComments, OmmSpacecraft and OmmCovariance in that order.
void register_omm_component_classes(py::module_& module);
// Adds Omm.
void register_omm_class(py::module_& module);
// Adds `Omm.to_satellite` (astro/omm/satellite.cpp).
void def_omm_to_satellite(py::class_<veldrian_core::astro::omm::Omm>& cls);

// A new Python `Omm` owning the message.
py::object omm_to_py(veldrian_core::astro::omm::Omm omm);

// None or a float argument named `name`, and the way back.
std::optional<double> omm_optional_f64(py::handle obj, const char* name);
py::object omm_optional_float(const std::optional<double>& value);

// "2024-01-02T03:04:05.123456", plus nine femtosecond digits when they are
// not all zero; the year takes at least four characters after its sign.
std::string omm_epoch_iso8601(const veldrian_core::astro::omm::OmmEpoch& epoch);

}  // namespace veldrian::bind
