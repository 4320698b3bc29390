// The Python face of a solver's geometry-quality record, shared by every
// solution class that hands one out.
#pragma once

#include <pybind11/pybind11.h>

#include "quality/geometry_quality.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// A new `GeometryQuality` holding a copy of the record.
py::object geometry_quality_to_py(const veldrian_core::quality::GeometryQuality& quality);

}  // namespace veldrian::bind
