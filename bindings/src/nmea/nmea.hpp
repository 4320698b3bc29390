// The `nmea` binding module's shared pieces: the sentence and record
// classes (nmea/nmea.cpp) and the epoch classes (nmea/epoch.cpp) hand each other
// new Python objects built from copies of core values.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "nmea/epoch.hpp"
#include "nmea/sentence.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// A new NmeaGga holding a copy of the record.
py::object nmea_gga_to_py(const veldrian_core::nmea::sentence::Gga& gga);
// The (hour, minute, second, nanosecond, decimals) tuple of a time, or None.
py::object nmea_time_to_py(const std::optional<veldrian_core::nmea::fields::NmeaTime>& time);

// NmeaEpochSnapshot; then NmeaChunkOutput and NmeaAccumulator.
void add_nmea_snapshot_class(py::module_& module);
void add_nmea_stream_classes(py::module_& module);

}  // namespace veldrian::bind
