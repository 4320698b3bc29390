// Conversions shared by the RTK arc binding files and the bindings that
// build arcs from observation files.
#pragma once

#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <vector>

#include "rtk/cycle_slip.hpp"
#include "rtk_filter/arc/static_arc.hpp"

namespace veldrian::bind::rtk {

namespace py = pybind11;
namespace core_arc = veldrian_core::rtk_filter::arc;

// "error", "drop_satellite" or "split_arc", exactly; any other str is a
// ValueError quoting it, anything else the argument error for `name`.
veldrian_core::rtk::CycleSlipPolicy extract_cycle_slip_policy(py::handle obj, const char* name);

// A copy of every epoch of a sequence of RtkArcEpoch.
std::vector<core_arc::RtkArcEpoch> arc_epochs_arg(py::handle obj, const char* name);

// A complete static configuration from loose parts: automatic references,
// the RtkArcUpdateOptions defaults for absent update options, no
// preprocessing for absent preprocessing, and option defaults for absent
// option objects. Cannot fail.
core_arc::RtkStaticArcConfig static_arc_config_from_parts(
    const veldrian_core::rtk_filter::Vec3& base, const veldrian_core::rtk_filter::Vec3& initial_baseline_m, std::map<std::string, double> wavelengths_m,
    std::map<std::string, double> offsets_m, const veldrian_core::rtk_filter::model::RtkMeasurementModel& model,
    py::handle update_options, py::handle preprocessing, py::handle float_options, py::handle fixed_options,
    py::handle residual_options, double baseline_prior_sigma_m, double ambiguity_prior_sigma_m);

// New Python objects of the arc results.
py::list str_list(const std::vector<std::string>& values);
py::dict str_map(const std::map<std::string, std::string>& values);
py::list split_arcs_to_py(const std::vector<veldrian_core::rtk::CycleSlipSplitArc>& arcs);

// Entries in their registration order: the inputs, the sequential results
// and solve, then the static configuration, solution and solve.
void register_arc(py::module_& module);
void register_arc_results(py::module_& module);
void register_arc_static(py::module_& module);

}  // namespace veldrian::bind::rtk
