// Pieces the RTCM binding files share: the policy and departure classes,
// byte arguments, and the wrapping of core messages.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rtcm/mod.hpp"

namespace veldrian::bind::rtcm_binding {

namespace py = pybind11;

py::object rtcm_policy_type();
// The member of RtcmPolicy `obj` is; anything else (an int, None) raises
// the argument TypeError naming `name`.
veldrian_core::rtcm::RtcmPolicy rtcm_policy_arg(py::handle obj, const char* name);
// RtcmPolicy.STRICT, the default of every optional policy.
py::object strict_policy();

// A new RtcmDeparture; `offset` is the frame's preamble for a departure a
// stream read recorded.
py::object departure_to_py(const veldrian_core::rtcm::RtcmDeparture& departure,
                           std::optional<std::size_t> offset = std::nullopt);
py::list departures_to_py(const std::vector<veldrian_core::rtcm::RtcmDeparture>& departures);

// The bytes of a `bytes` argument, borrowed for the call; anything else
// raises the argument TypeError naming `name`.
std::span<const std::uint8_t> bytes_arg(py::handle obj, const char* name);
py::bytes py_bytes(std::span<const std::uint8_t> bytes);

// A new RtcmMessage holding the message.
py::object message_to_py(veldrian_core::rtcm::Message message);
// A list of new RtcmMessage objects, the messages moved into them in order.
py::list messages_to_py(std::vector<veldrian_core::rtcm::Message> messages);

// Each adds one class to the module.
void add_policy_class(py::module_& module);             // RtcmPolicy
void add_departure_class(py::module_& module);          // RtcmDeparture
void add_unsupported_class(py::module_& module);        // RtcmUnsupportedMessage
void add_message_class(py::module_& module);            // RtcmMessage
void add_frame_skip_class(py::module_& module);         // RtcmFrameSkip
void add_stream_diagnostics_class(py::module_& module); // RtcmStreamDiagnostics
void add_stream_class(py::module_& module);             // RtcmStream
void add_station_class(py::module_& module);            // RtcmStationCoordinates
void add_antenna_class(py::module_& module);            // RtcmAntennaDescriptor

// Each adds one module function.
void add_decode_rtcm(py::module_& module);
void add_decode_rtcm_stream(py::module_& module);
void add_decode_rtcm_message(py::module_& module);
void add_decode_rtcm_message_with_policy(py::module_& module);
void add_encode_rtcm_frame(py::module_& module);
void add_rtcm_message_number(py::module_& module);

}  // namespace veldrian::bind::rtcm_binding
