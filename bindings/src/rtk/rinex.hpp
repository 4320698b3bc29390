// Conversions shared by the bindings that build RTK arcs from observation
// files.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "kit/args.hpp"
#include "kit/value_class.hpp"
#include "rtk/arc.hpp"
#include "rtk_filter/rinex_arc/records.hpp"

namespace veldrian::bind::rtk {

namespace rinex_arc = veldrian_core::rtk_filter::rinex_arc;

// The core options of an optional options argument (None: the GPS
// defaults); another object is the argument error naming `options`.
rinex_arc::RtkRinexArcOptions rinex_arc_options_from_py(py::handle options);
rinex_arc::RtkRinexDualArcOptions rinex_dual_arc_options_from_py(py::handle options);

// Checks that an optional option argument is None or an object of its
// class; another object is the argument error naming it.
template <typename T>
void check_optional(py::handle obj, const char* name, const char* class_name) {
    if (!obj.is_none()) arg_convert(name, [&] { value_from_py<T>(obj, class_name); });
}

// New RtkRinexUnresolvedCarrier objects, in order.
py::list unresolved_to_py(const std::vector<rinex_arc::RtkRinexUnresolvedCarrier>& carriers);

// Entries in their registration order: the single-frequency pair and
// options; the dual-frequency pair and options; the receiver tag and the
// unresolved carrier.
void register_rinex_options(py::module_& module);
void register_rinex_dual_options(py::module_& module);
void register_rinex_reports(py::module_& module);
// The arcs, builders and baseline solves around them.
void register_rinex_single(py::module_& module);
void register_rinex_dual(py::module_& module);
// The reference-station survey: its seven result classes and its function.
void register_survey(py::module_& module);

}  // namespace veldrian::bind::rtk
