// The lint face of the `rinex` module: the severity, location, finding and
// report classes, and the two lint functions. The repair functions return
// their remaining findings as these classes, and observation quality control
// takes and returns the severity through the conversions below.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "rinex_qc/finding.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// RinexLintSeverity, RinexFindingRef, RinexLintFinding, RinexLintReport.
void add_lint_classes(py::module_& module);
// lint_rinex_obs, lint_rinex_nav.
void add_lint_functions(py::module_& module);

// RinexRepairOptions, RinexRepairAction, RinexObsRepair, RinexNavRepair.
void add_repair_classes(py::module_& module);
// repair_rinex_obs, repair_rinex_nav.
void add_repair_functions(py::module_& module);

py::object rinex_lint_severity_type();
py::object severity_to_py(veldrian_core::rinex_qc::Severity severity);
// Only a RinexLintSeverity member; anything else is a TypeError for `name`.
veldrian_core::rinex_qc::Severity severity_from_py(py::handle obj, const char* name);
// A new list of new RinexLintFinding objects, in order.
py::list findings_to_py(const std::vector<veldrian_core::rinex_qc::Finding>& findings);

}  // namespace veldrian::bind
