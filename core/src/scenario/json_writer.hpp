// The canonical JSON text of a scenario description: compact, every member
// in declared order, tags first in tagged objects, doubles in their
// shortest read-back digits. Equal descriptions give byte-equal texts.
#pragma once

#include <string>

#include "scenario/model.hpp"

namespace veldrian_core::scenario {

// Appends the canonical text of a validated description. It has no
// failure: a description that skipped validation is written all the same.
void append_scenario_json(std::string& out, const Scenario& scenario);
std::string scenario_to_json(const Scenario& scenario);

}  // namespace veldrian_core::scenario
