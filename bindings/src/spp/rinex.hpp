// The RINEX classes of the `spp` binding module and the argument readers
// the RINEX functions share with them.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "positioning/rinex_spp.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// RinexSppOptions, RinexSppEpochInputs, RinexSppEpochSolution.
void add_rinex_spp_classes(py::module_& module);

// The held file of a `RinexObs` argument; anything else is the argument
// error naming `name`.
const veldrian_core::rinex_obs::RinexObs& rinex_obs_arg(py::handle obj, const char* name);
// A copy of the core options of a `RinexSppOptions` argument; none for None.
std::optional<veldrian_core::positioning::RinexSppOptions> rinex_spp_options_arg(py::handle obj, const char* name);

}  // namespace veldrian::bind
