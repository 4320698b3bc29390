// The `scenario` binding module: scenario descriptions read from JSON text,
// JSON bytes or mappings, validated and written back as canonical JSON,
// with the classes of declared product identities and error details.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

#include "kit/module.hpp"
#include "scenario/json_writer.hpp"
#include "scenario/parts.hpp"

namespace veldrian::bind {

namespace {

namespace sc = veldrian_core::scenario;

py::object scenario_to_json(py::object scenario) {
    const sc::Scenario description = scenario::scenario_from_py(scenario);
    if (auto ok = description.validate(); !ok) throw scenario::scenario_core_err(std::move(ok.error()));
    std::string text;
    text.reserve(128);
    sc::append_scenario_json(text, description);
    return utf8_str(text);
}

}  // namespace

void register_scenario(py::module_& module) {
    scenario::register_scenario_classes(module);
    scenario::register_scenario_output_classes(module);
    add_function(
        module, "scenario_schema_version", [] { return sc::kScenarioSchemaVersion; },
        "scenario_schema_version()\n--\n\nAccepted scenario schema version.");
    add_function(
        module, "scenario_engine_version", [] { return std::string(sc::kScenarioEngineVersion); },
        "scenario_engine_version()\n--\n\nScenario engine version string used in determinism fingerprints.");
    add_function(module, "scenario_to_json", &scenario_to_json,
                 "scenario_to_json(scenario)\n--\n\n"
                 "Validate and canonicalize a scenario mapping or JSON document to JSON text.",
                 py::arg("scenario"));
    scenario::register_scenario_simulation_functions(module);
}

}  // namespace veldrian::bind
