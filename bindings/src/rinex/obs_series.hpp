// The Python face of the per-epoch observation queries: the signal policy
// and observation filter classes, the observation kind, the phase-shift
// answer, the three series classes and the RinexObs methods that fill them.
// The rinex registration adds each class at its place in the module's
// fixed order; add_rinex_obs adds the methods.
#pragma once

#include <pybind11/pybind11.h>

#include "rinex_obs/model.hpp"
#include "rinex_obs/queries.hpp"

namespace veldrian::bind::rinex_obs {

namespace py = pybind11;
namespace core = veldrian_core::rinex_obs;

void add_observation_kind(py::module_& module);
void add_phase_shift_result(py::module_& module);
void add_observation_filter(py::module_& module);
void add_signal_policy(py::module_& module);
// PseudorangeSeries, ObservationValueSeries and CarrierPhaseSeries.
void add_observation_series(py::module_& module);

// observation_values, carrier_phase_rows and pseudoranges.
void add_obs_query_methods(py::class_<core::RinexObs>& cls);

// The core options value an optional Python options argument holds: a copy
// of the object's value, or the core default for None. Any other object is
// the argument error naming `name`.
template <typename Options>
Options option_py_or_default(py::handle value, const char* name);

// ObservationFilter: None keeps every code.
template <>
core::ObservationFilter option_py_or_default<core::ObservationFilter>(py::handle value, const char* name);

// The policy a SignalPolicy argument holds; any other object (None
// included) is the argument error naming `name`.
const core::SignalPolicy& signal_policy_from_py(py::handle value, const char* name);

}  // namespace veldrian::bind::rinex_obs
