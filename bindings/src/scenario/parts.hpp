// What the files of the `scenario` binding module share: reading the
// `scenario` argument, the conversions of reading and core failures into
// Python exceptions, and the class registrations.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "error_conversion.hpp"
#include "format/json.hpp"
#include "scenario/model.hpp"

namespace veldrian_core::scenario {
struct SyntheticObservationSet;
}

namespace veldrian::bind::scenario {

namespace py = pybind11;
namespace sc = veldrian_core::scenario;

// The description a `str` (JSON text), `bytes` or `bytearray` (JSON bytes)
// or any other object (a mapping) holds. Throws the ValueError of a
// reading failure, without `detail`.
sc::Scenario scenario_from_py(py::handle scenario);

// ValueError with the reading error's text (its position included).
PendingError scenario_parse_err(const veldrian_core::format::json::JsonError& error);

// ScenarioError with the core error's text and a ScenarioErrorDetail as
// `detail`; a failure to build or attach the detail is raised instead.
PendingError scenario_core_err(sc::ScenarioError error);

// The held identity of a ScenarioExternalProduct argument, or the
// argument-conversion TypeError naming `name`.
const sc::ScenarioExternalProduct& product_arg(py::handle obj, const char* name);

// ScenarioExternalProduct and ScenarioErrorDetail.
void register_scenario_classes(py::module_& module);

// A new SyntheticObservationSet owning `set`, and the set's JSON text.
py::object observation_set_to_py(sc::SyntheticObservationSet set);
std::string observation_set_json(const sc::SyntheticObservationSet& set);

// SyntheticObservableArrays, SyntheticTermArrays, SyntheticObservationSet.
void register_scenario_output_classes(py::module_& module);

// The simulation and fingerprint functions, from simulate_scenario on.
void register_scenario_simulation_functions(py::module_& module);

}  // namespace veldrian::bind::scenario
