// The small classes of the `rinex_clock` binding module that the product
// class and the record, series and edit classes share: the error conversion
// and its detail, the time-system and layout enumerations, the civil epoch,
// and the reading notes (status, notices, skipped records, diagnostics).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "rinex_clock/clock_epoch.hpp"
#include "rinex_clock/error.hpp"
#include "rinex_clock/header_labels.hpp"
#include "rinex_clock/point.hpp"
#include "rinex_clock/record.hpp"

namespace veldrian::bind::rinex_clock {

namespace py = pybind11;

// The refusal as an exception of the class `exception_class` gives, its
// message the only argument and a RinexClockErrorDetail in `detail`; a
// failure while building it replaces it.
PendingError clock_error(PendingError::ClassAccessor exception_class,
                         veldrian_core::rinex_clock::RinexClockError error);

// The held value of a Python `ClockEpoch`: the civil fields and their GPS
// seconds, computed once when the object is made.
struct ClockEpochValue {
    veldrian_core::rinex_clock::ClockEpoch fields;
    std::optional<double> gps_seconds;
    friend bool operator==(const ClockEpochValue& a, const ClockEpochValue& b) { return a.fields == b.fields; }
};

// A new `ClockEpoch` from fields already validated by the core.
py::object clock_epoch_to_py(const veldrian_core::rinex_clock::ClockEpoch& fields);
// The fields of a `ClockEpoch` argument; anything else raises the argument
// error naming `name`.
veldrian_core::rinex_clock::ClockEpoch clock_epoch_arg(py::handle obj, const char* name);

// Member objects and arguments of the two enumerations.
py::object clock_time_system_to_py(veldrian_core::rinex_clock::ClockTimeSystem system);
veldrian_core::rinex_clock::ClockTimeSystem clock_time_system_arg(py::handle obj, const char* name);
py::object clock_layout_to_py(veldrian_core::rinex_clock::ClockLayout layout);
py::object clock_record_type_to_py(veldrian_core::rinex_clock::ClockRecordType type);
veldrian_core::rinex_clock::ClockRecordType clock_record_type_arg(py::handle obj, const char* name);

// A new `ClockSeries` of one satellite's points, its projections computed
// once here.
py::object clock_series_to_py(const std::string& satellite,
                              const std::vector<veldrian_core::rinex_clock::ClockPoint>& points);
// The core point of a `ClockPoint` argument, its spelling included.
veldrian_core::rinex_clock::ClockPoint clock_point_arg(py::handle obj, const char* name);
// The writer's one flag from a `policy` argument: None gives the default
// (false); anything but a ClockWritePolicy raises the argument error.
bool write_policy_allows(py::handle obj);

// Registrations, each adding the classes named, called by the module's
// registration in the module's class order.
void register_error_detail(py::module_& module);  // RinexClockErrorDetail
void register_time_system(py::module_& module);   // ClockTimeSystem
void register_layout(py::module_& module);        // ClockLayout
void register_record_type(py::module_& module);   // ClockRecordType
// ClockWriteLeniency, ClockWritePolicy, ClockWriteDeparture, ClockWriteResult
void register_write_policy(py::module_& module);
void register_status(py::module_& module);        // ClockTimeSystemStatus
void register_notice(py::module_& module);        // ClockNotice
void register_header_classes(py::module_& module);  // ClockHeaderField, ClockHeaderRecord
// ClockRecordReading, ClockSurplusValue, ClockRecord
void register_record_classes(py::module_& module);
void register_skip_and_diagnostic(py::module_& module);  // ClockSkippedRecord, ClockDiagnostic
void register_point(py::module_& module);         // ClockPoint
void register_clock_epoch(py::module_& module);   // ClockEpoch
void register_series(py::module_& module);        // ClockSeries
void register_product(py::module_& module);       // RinexClock
// parse_rinex_clock, load_rinex_clock, parse_rinex_clock_lossy,
// load_rinex_clock_lossy.
void register_reading_functions(py::module_& module);

}  // namespace veldrian::bind::rinex_clock
