// The ephemeris sample table of the `ephemeris` module: the function
// `ephemeris_sample` and its row and status classes.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::ephemeris_sample {

namespace py = pybind11;

// Registration at the module's fixed places.
void register_sample_status(py::module_& module);    // EphemerisSampleStatus
void register_sample_row(py::module_& module);       // EphemerisSampleRow
void register_sample_function(py::module_& module);  // ephemeris_sample

}  // namespace veldrian::bind::ephemeris_sample
