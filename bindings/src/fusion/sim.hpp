// The effective IMU simulation options of a call that takes `seed`,
// `output` and `options`, shared by the simulator and the simulation
// functions.
#pragma once

#include <pybind11/pybind11.h>

#include "inertial/sim.hpp"

namespace veldrian::bind::fusion {

namespace py = pybind11;

// Converts the three arguments in order; an `options` object combined with a
// seed or a non-default output is ValueError "options cannot be combined
// with seed or non-default output", raised after all three converted.
veldrian_core::inertial::sim::ImuSimulationOptions effective_simulation_options(py::handle seed, py::handle output,
                                                                                 py::handle options);

// The default of every `output` parameter: INCREMENT.
py::object default_simulation_output();

}  // namespace veldrian::bind::fusion
