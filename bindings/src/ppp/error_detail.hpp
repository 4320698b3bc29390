// The PPP solve failures as SolveError with a `detail` dictionary, laid out
// as the other solver families (errors/solver_detail.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"

namespace veldrian_core::ppp {
struct FloatSolveError;
struct FixedSolveError;
struct PppAutoInitError;
}  // namespace veldrian_core::ppp

namespace veldrian::bind {

namespace py = pybind11;

py::dict ppp_float_detail(const veldrian_core::ppp::FloatSolveError& error);  // "PppFloatSolveError"
py::dict ppp_fixed_detail(const veldrian_core::ppp::FixedSolveError& error);  // "PppFixedSolveError"

// SolveError "PPP float solve failed: {}" / "PPP fixed solve failed: {}" /
// the bare text, each with its dictionary, whose "message" is the bare text;
// a failure while building them is returned in their place. Lock held.
PendingError ppp_float_error(const veldrian_core::ppp::FloatSolveError& error);
PendingError ppp_fixed_error(const veldrian_core::ppp::FixedSolveError& error);
PendingError ppp_auto_init_error(const veldrian_core::ppp::PppAutoInitError& error);

}  // namespace veldrian::bind
