// The read-only value classes of the `ephemeris` binding module (header,
// states, clock records, accuracies, predictions, interpolation batches),
// registered by sp3/ephemeris.cpp in the module's fixed order, and the small
// conversions both files use.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "id/id.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// A batch of interpolated states: one position row and one clock per query
// epoch (NaN where the satellite has no clock there).
struct Sp3Interpolation {
    std::vector<std::array<double, 3>> position_m;
    std::vector<double> clock_s;
};

namespace ephemeris_values {

py::object optional_float(const std::optional<double>& value);
py::list satellite_tokens(std::span<const veldrian_core::id::GnssSatelliteId> satellites);

void register_header(py::module_& module);
void register_state(py::module_& module);
void register_clock_record(py::module_& module);
void register_accuracy_value(py::module_& module);
void register_code_group(py::module_& module);
void register_raw_record_accuracy(py::module_& module);
void register_position_clock_accuracy(py::module_& module);
void register_velocity_accuracy(py::module_& module);
void register_record_accuracy(py::module_& module);
void register_epoch_prediction(py::module_& module);
void register_prediction_summary(py::module_& module);
void register_interpolation(py::module_& module);

}  // namespace ephemeris_values

}  // namespace veldrian::bind
