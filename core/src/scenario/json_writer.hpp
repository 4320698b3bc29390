// The canonical JSON text of a scenario description: compact, every member
// in declared order, tags first in tagged objects, doubles in their
// shortest read-back digits. Equal descriptions give byte-equal texts.
#pragma once

#include <string>

#include "scenario/model.hpp"

namespace veldrian_core::scenario {

// A double in the scenario form: the shortest digits that read back to it,
// positional with ".0" on integral values when the first digit stands at
// 10^-5 to 10^15 ("30.0", "0.00001", "1000000000000000.0"), else a mantissa
// and an always signed exponent ("1e+16", "2.5e-7"); 0.0 and -0.0 as such;
// NaN and infinities as `null`.
void append_scenario_double(std::string& out, double value);

// Appends the canonical text of a validated description. It has no
// failure: a description that skipped validation is written all the same.
void append_scenario_json(std::string& out, const Scenario& scenario);
std::string scenario_to_json(const Scenario& scenario);

}  // namespace veldrian_core::scenario
