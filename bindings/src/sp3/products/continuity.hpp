// The continuity classes and function of the `products` module.
#pragma once

#include <pybind11/pybind11.h>

#include "sp3/continuity/continuity.hpp"

namespace veldrian::bind::products {

namespace py = pybind11;
namespace cont = veldrian_core::sp3::continuity;

// The inclusive evaluation window; a refused one raises ValueError with the
// core error's text.
cont::EpochWindow window(double from_j2000_s, double through_j2000_s);

void register_continuity_defect(py::module_& module);      // Sp3ContinuityDefect
void register_interpolation_nodes(py::module_& module);    // Sp3InterpolationNodes
void register_speed_bound_function(py::module_& module);   // sp3_orbit_class_speed_bound_m_s

}  // namespace veldrian::bind::products
