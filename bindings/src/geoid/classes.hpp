// The geoid module's enumerations and raster window class, shared by the
// two files of the `geoid` binding module.
#pragma once

#include <pybind11/pybind11.h>

#include "geoid/grid.hpp"
#include "geoid/loaders.hpp"

namespace veldrian::bind::geoid {

namespace py = pybind11;

py::object egm2008_grid_spacing_type();
py::object proj_vgridshift_arithmetic_type();

// Enumeration arguments: only members of their class.
veldrian_core::geoid::Egm2008GridSpacing spacing_arg(py::handle obj, const char* name);
veldrian_core::geoid::ProjVgridshiftArithmetic arithmetic_arg(py::handle obj, const char* name);

// A GeoidError as the ValueError carrying its debug form.
py::value_error geoid_value_error(const veldrian_core::geoid::GeoidError& error);

// Adds Egm2008GridSpacing, ProjVgridshiftArithmetic and
// Egm2008RasterWindow, in that order.
void register_geoid_types(py::module_& module);

}  // namespace veldrian::bind::geoid
