// The IONEX sample classes (`TecSample`, `TecGridSamples`), the NumPy form
// of IONEX cubes, and the `Ionex` methods that go through samples.
#pragma once

#include <pybind11/pybind11.h>

#include "ionex/grid.hpp"

namespace veldrian::bind::ionex_samples {

namespace py = pybind11;

// A core cube as a float64 (NaN where missing) or bool (present) array of
// shape (maps, rows, cols), C order; (0, 0, 0) for a kind not carried.
py::object cube_values(const veldrian_core::ionex::grid::IonexCube& cube);
py::object cube_mask(const veldrian_core::ionex::grid::IonexCube& cube);

void register_tec_sample(py::module_& module);
void register_tec_grid_samples(py::module_& module);

// The sample methods of the Ionex class; each returns a new Python object.
py::object from_samples(py::object samples);
py::object from_node_samples(py::object samples, py::object shell_height_km, py::object base_radius_km,
                             py::object exponent, py::object header);
py::object tec_samples(const veldrian_core::ionex::grid::Ionex& product);
py::object tec_grid_samples(const veldrian_core::ionex::grid::Ionex& product);

}  // namespace veldrian::bind::ionex_samples
