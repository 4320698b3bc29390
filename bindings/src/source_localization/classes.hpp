// The classes of the `source_localization` binding module: the inputs that
// callers build and the results that the functions return. Each class holds
// one core record and is immutable.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "source_localization/source_localization.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Sensor, SourceSolveMode, SourceLocateOptions.
void add_source_input_classes(py::module_& module);

// SourceInitialGuess, SourceResidual, SourceSensorInfluence,
// SourceCovariance, SourceSolution, SourceCrlb.
void add_source_result_classes(py::module_& module);

// A new one-dimensional float64 array holding a copy of the values.
py::object source_vector_to_array(const std::vector<double>& values);

// A new C-ordered float64 array from matrix rows, as wide as the first row;
// rows of unequal length raise SourceLocalizationError.
py::object source_rows_to_array(const veldrian_core::source_localization::Rows& rows);

}  // namespace veldrian::bind
