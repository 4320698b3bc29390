// The navigation-file face of the RINEX binding: record classes,
// enumerations, reading functions and the one conversion of a reading
// failure into RinexNavParseError.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "error_conversion.hpp"
#include "rinex_nav/body.hpp"
#include "rinex_nav/write.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// NavMessage, CnavSignal, BroadcastGroupDelayTerm, BroadcastGroupDelays,
// CnavParameters, NavMessagePreference (they precede GnssSystem).
void add_nav_leading_classes(py::module_& module);
// KeplerianElements, ClockPolynomial, BroadcastRecord, GlonassRecord,
// KlobucharAlphaBeta, IonoCorrections.
void add_nav_record_classes(py::module_& module);
// parse_rinex_nav_records, cnav_ura_nominal_m, cnav_ura_ned_m.
void add_nav_record_functions(py::module_& module);
// SkippedNavBlock, RinexNavParse, NavDiagnostic, OtherNavBlock.
void add_nav_parse_classes(py::module_& module);
// parse_rinex_nav_lenient (its place is right after parse_rinex_nav_records).
void add_nav_lenient_function(py::module_& module);
// encode_rinex_nav.
void add_nav_encode_function(py::module_& module);
// parse_rinex_glonass_records, parse_rinex_iono_corrections, parse_rinex_leap_seconds.
void add_nav_header_functions(py::module_& module);

// RinexNavParseError carrying the error's text.
PendingError to_nav_err(const veldrian_core::rinex_nav::NavParseError& error);
// RinexNavWriteError carrying the refusal's text (the class has no detail).
PendingError to_rinex_nav_write_err(const veldrian_core::rinex_nav::NavWriteError& error);

py::object nav_message_type();
py::object nav_message_preference_type();
py::object nav_message_to_py(veldrian_core::rinex_nav::NavMessage message);

py::object broadcast_record_to_py(veldrian_core::rinex_nav::BroadcastRecord record);
py::list broadcast_records_to_py(std::vector<veldrian_core::rinex_nav::BroadcastRecord> records);
py::object glonass_record_to_py(veldrian_core::rinex_nav::GlonassRecord record);
py::object iono_corrections_to_py(veldrian_core::rinex_nav::IonoCorrections iono);

}  // namespace veldrian::bind
