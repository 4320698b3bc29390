// The `ppp` binding module's shared pieces: the PPP classes wrap the core
// PPP records directly, so a solve only copies them into its request.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "id/id.hpp"
#include "ppp/types.hpp"

namespace veldrian::bind::ppp_py {

namespace py = pybind11;
namespace ppp = veldrian_core::ppp;

// ValueError "invalid satellite token: {}" when the token does not parse.
veldrian_core::id::GnssSatelliteId satellite_token(const std::string& token);

// A dict of str to number as an ordered map by ambiguity id; the argument
// error names `name`.
std::map<ppp::AmbiguityId, double> ambiguity_map_arg(py::handle obj, const char* name);
py::dict ambiguity_map_to_py(const std::map<ppp::AmbiguityId, double>& map);

// Three numbers from a sequence; any other length or item is the argument
// error for `name`.
ppp::Vec3 vec3_arg(py::handle obj, const char* name);

// What `PppAutoInitOptions()` holds: no seed troposphere.
ppp::AutoInitOptions default_auto_init_options();

// The PppFloatStatus enumeration class.
py::object float_status_type();

// New Python objects holding copies.
py::object new_float_solution(ppp::FloatSolution solution);
py::object new_fixed_solution(ppp::FixedSolution solution);
py::object new_float_options(const ppp::FloatSolveOptions& options);

// Registration steps, called in the module's order.
void add_float_result_classes(py::module_& module);  // PppFloatSolution .. PppTemporalCorrelationSummary
void add_input_classes(py::module_& module);         // PppCivilDateTime, PppObservation, PppEpoch
void add_state_and_option_classes(py::module_& module);  // PppFloatState .. PppFloatOptions
void add_correction_classes(py::module_& module);    // PppPcvSample .. PppRangeCorrections
void add_config_classes(py::module_& module);        // PppFloatConfig .. PppFixedConfig
void add_fixed_solution_class(py::module_& module);  // PppFixedSolution
void add_auto_init_options_class(py::module_& module);
// The SSR report classes, between PppFloatResidual and the temporal summary.
void add_ssr_report_classes(py::module_& module);

}  // namespace veldrian::bind::ppp_py
