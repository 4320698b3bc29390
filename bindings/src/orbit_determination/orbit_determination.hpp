// The `orbit_determination` binding module: precise-orbit fit options, the
// five fitting functions (orbit_determination/orbit_determination.cpp) and the read-only result
// classes of a fit report (orbit_determination/results.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include "orbit_determination/orbit_fit.hpp"

namespace veldrian::bind::orbit_determination {

namespace py = pybind11;

// OrbitFitCovariance, OrbitFitSolution, OrbitArcSpan, OrbitResidualStats,
// OrbitResidualLedger and OrbitFitReport, in this order.
void add_result_classes(py::module_& module);

// A new `OrbitFitReport` holding `report`.
py::object report_to_py(veldrian_core::orbit_determination::OrbitFitReport report);

}  // namespace veldrian::bind::orbit_determination
