// Argument readers shared by the two-body binding modules (elements,
// anomaly, equinoctial, lambert, iod, angles). Every parameter is required
// unless its module says otherwise, so each reader first refuses the kit's
// missing-argument marker.
#pragma once

#include <pybind11/pybind11.h>

#include <array>

namespace veldrian::bind::orbit_args {

namespace py = pybind11;

using Vec3 = std::array<double, 3>;

// A float argument.
double f64(py::handle obj, const char* name);

// A one-dimensional float64 NumPy array of three finite values; any other
// type is the argument's TypeError.
Vec3 array3(py::handle obj, const char* name);

// A float64 array or any sequence of three finite numbers; a `str` is the
// TypeError of a sequence argument (text is never read as a vector).
Vec3 any3(py::handle obj, const char* name);

}  // namespace veldrian::bind::orbit_args
