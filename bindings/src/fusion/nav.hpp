// The binding-side values of the navigation classes that other fusion files
// take as arguments or return.
#pragma once

#include <pybind11/pybind11.h>

#include <array>

#include "inertial/state.hpp"

namespace veldrian::bind::fusion {

namespace py = pybind11;

using veldrian_core::inertial::state::NavState;

// Unit components w, x, y, z.
struct AttitudeQuaternion {
    std::array<double, 4> wxyz{};
    friend bool operator==(const AttitudeQuaternion&, const AttitudeQuaternion&) = default;
};

// The one mechanization: no coning correction.
struct MechanizationConfig {};

py::tuple quaternion_tuple(const std::array<double, 4>& q);

}  // namespace veldrian::bind::fusion
