// Shared parts of the `reduced_orbit` binding module: the Python-side
// objects (core values plus the time scale they were fitted in), argument
// conversion and error conversion.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "error_conversion.hpp"
#include "reduced_orbit/piecewise.hpp"
#include "reduced_orbit/source.hpp"

namespace veldrian::bind::reduced_orbit {

namespace py = pybind11;
namespace ro = veldrian_core::reduced_orbit;

struct ReducedOrbitObject {
    ro::ReducedOrbit orbit;
    ro::TimeScale scale = ro::TimeScale::Utc;
};
struct PiecewiseOrbitObject {
    ro::PiecewiseOrbit orbit;
    ro::TimeScale scale = ro::TimeScale::Utc;
};
struct PiecewiseSegmentObject {
    ro::PiecewiseSegment segment;
    ro::TimeScale scale = ro::TimeScale::Utc;
};
struct SourceFitObject {
    ReducedOrbitObject orbit;
    std::uint64_t requested_samples = 0;
};

py::object model_type();
py::object frame_type();

ro::Model model_arg(py::handle obj, const char* name);
ro::CalendarEpoch epoch_arg(py::handle obj, const char* name);
// A sequence of (CalendarEpoch, x_m, y_m, z_m) tuples.
std::vector<ro::EcefSample> samples_arg(py::handle obj, const char* name);

PendingError to_solve_err(const ro::ReducedOrbitError& error);
PendingError piecewise_err(const ro::PiecewiseOrbitError& error);

void register_reduced_orbit_functions(py::module_& module);

}  // namespace veldrian::bind::reduced_orbit
