// The `qc` binding module: the RAIM and FDE face of single-point fixes and
// the observation quality-control report classes share one registration,
// whose fixed order interleaves them (classes of both, then functions).
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::qc {

namespace py = pybind11;

// RaimInput, RaimResult, FdeResult and the four range-FDE classes.
void add_raim_fde_classes(py::module_& module);
// qc_raim ... chi2_inv, in the module's order.
void add_raim_fde_functions(py::module_& module);

// The seventeen report classes, in the module's order.
void add_observation_qc_classes(py::module_& module);
// observation_qc, added last of all.
void add_observation_qc_function(py::module_& module);

}  // namespace veldrian::bind::qc
