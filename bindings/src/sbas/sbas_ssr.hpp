// Pieces the SBAS binding files share: the enumeration classes, the
// departure class and the payload classes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "astro/time/model.hpp"
#include "sbas/message/message.hpp"

namespace veldrian_core::sbas::source {
class SbasCorrectedEphemeris;
}

namespace veldrian::bind {

namespace py = pybind11;

py::object sbas_wire_form_type();
py::object sbas_policy_type();
py::object sbas_message_kind_type();
py::object sbas_solve_mode_type();

// An argument that must be an SbasWireForm / SbasPolicy instance; anything
// else raises the argument TypeError naming `name`.
veldrian_core::sbas::SbasWireForm sbas_wire_form_arg(py::handle obj, const char* name);
veldrian_core::sbas::SbasPolicy sbas_policy_arg(py::handle obj, const char* name);

// A new SbasDeparture object; `line` is set for a departure a log reader
// recorded.
py::object sbas_departure_to_py(const veldrian_core::sbas::SbasDeparture& departure,
                                std::optional<std::uint64_t> line = std::nullopt);

// A satellite token read by the satellite parser, or the ValueError
// "invalid satellite_id "{token}": {reason}".
veldrian_core::id::GnssSatelliteId parse_satellite(const std::string& text);
// The satellite's text form.
std::string py_satellite(const veldrian_core::id::GnssSatelliteId& satellite);
// A week and time of week on the scale of the `TimeScale` member
// `time_scale`, passed on unchanged; ValueError "invalid time model tow_s:
// must be finite" for a time of week that is not finite.
veldrian_core::astro::time::model::GnssWeekTow gnss_week_tow(py::handle time_scale, std::uint32_t week,
                                                             double tow_s);

// Adds the payload classes SbasDoNotUse ... SbasUnsupported in their
// registration order.
void add_sbas_payload_classes(py::module_& module);

// The log classes and readers, each group at its place in the order.
void add_sbas_log_block_class(py::module_& module);      // SbasLogBlock
void add_sbas_log_line_functions(py::module_& module);   // parse_sbas_*_lines
void add_sbas_log_functions(py::module_& module);        // parse_sbas_*_log
void add_sbas_log_classes(py::module_& module);          // SbasRefusedLine, SbasLog

// The store classes SbasFastCorrection ... SbasCorrectionStore, and the
// unavailable grid point class registered later.
void add_sbas_store_classes(py::module_& module);
void add_sbas_unavailable_igp_class(py::module_& module);

// SbasCorrectedEphemeris (after SbasCorrectionStore).
void add_sbas_corrected_ephemeris_class(py::module_& module);

// When `obj` is an SbasCorrectedEphemeris: runs `work` on a core source
// built for the call over its broadcast ephemeris and correction store (as
// every method of the class does) and returns true; false otherwise.
bool with_sbas_corrected_source(py::handle obj,
                                const std::function<void(const veldrian_core::sbas::source::SbasCorrectedEphemeris&)>& work);


}  // namespace veldrian::bind
