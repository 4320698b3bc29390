// Detail dictionaries of the RTK arc refusals (the solver error details'
// arc families), with the preprocessing and reference-selection errors they
// wrap. Conventions as in errors/solver_detail.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"

namespace veldrian_core::rtk {
struct DoubleDifferenceError;
struct CycleSlipPrepError;
}  // namespace veldrian_core::rtk
namespace veldrian_core::rtk_filter::arc {
struct RtkArcError;
struct RtkStaticArcError;
}  // namespace veldrian_core::rtk_filter::arc

namespace veldrian::bind {

namespace py = pybind11;

// Short details: "family", "kind", the fields; no "message".
py::dict double_difference_detail(const veldrian_core::rtk::DoubleDifferenceError& error);
py::dict cycle_slip_prep_detail(const veldrian_core::rtk::CycleSlipPrepError& error);

py::dict rtk_arc_detail(const veldrian_core::rtk_filter::arc::RtkArcError& error);                // "RtkArcError"
py::dict rtk_static_arc_detail(const veldrian_core::rtk_filter::arc::RtkStaticArcError& error);  // "RtkStaticArcError"

// SolveError with the display text and the dictionary, or the Python
// failure met while building them (lock held).
PendingError rtk_arc_error(const veldrian_core::rtk_filter::arc::RtkArcError& error);
PendingError rtk_static_arc_error(const veldrian_core::rtk_filter::arc::RtkStaticArcError& error);

}  // namespace veldrian::bind
