// The `geodetic_time_series` binding module: station position series,
// MIDAS velocities, trajectory fits, step candidates and network motion
// fields. Its classes are spread over three files that add them in the
// module's order; every core error is a plain ValueError with its text.
#pragma once

#include <pybind11/pybind11.h>

#include "geodetic_time_series/geodetic_time_series.hpp"
#include "geodetic_time_series/trajectory.hpp"
#include "kit/numpy.hpp"

namespace veldrian::bind::geodetic_series {

namespace py = pybind11;
namespace gts = veldrian_core::geodetic_time_series;

// PositionSample, PositionSeries, MidasOptions, TimeSeriesQuality,
// MidasComponentStats, Velocity.
void add_series_classes(py::module_& module);
// TrajectoryModel, TrajectoryFitOptions, TrajectoryTerm,
// TrajectoryComponent, Trajectory.
void add_trajectory_classes(py::module_& module);
// StepDetectionOptions, StepDetectionHeuristic, StepCandidate,
// NetworkFrame, NetworkStation, StationMotion, MotionField.
void add_step_network_classes(py::module_& module);

// New NumPy arrays of shape (3,) and (3, 3).
py::object vector_array(const gts::Vec3& v);
py::object matrix_array(const gts::Mat3& m);

// A new `Wgs84Geodetic`, and the core position of an argument (TypeError
// naming `name`, ValueError "invalid frame value ..." when refused).
py::object geodetic_object(const gts::Wgs84Geodetic& g);
gts::Wgs84Geodetic geodetic_arg(py::handle obj, const char* name);

// The held series of a `PositionSeries` argument.
const gts::PositionSeries& series_arg(py::handle obj, const char* name);

// ValueError with the error's text.
[[noreturn]] void raise_series_error(const gts::GeodeticTimeSeriesError& error);

template <typename T>
T or_raise(gts::SeriesResult<T> result) {
    if (!result) raise_series_error(result.error());
    return std::move(*result);
}

}  // namespace veldrian::bind::geodetic_series
