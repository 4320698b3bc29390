// Pieces the RTCM binding files share: the policy and departure classes,
// byte arguments, and the wrapping of core messages.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "kit/args.hpp"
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

// A `trailing_bits` argument: a sequence of bool, not a str.
veldrian_core::rtcm::TrailingBits trailing_bits_arg(py::handle obj);
py::list bits_to_py(const veldrian_core::rtcm::TrailingBits& bits);

// An MSM system letter (G R E C J I S) and an MSM kind text ("msm1" ..
// "msm7"); anything else raises ValueError.
veldrian_core::id::GnssSystem parse_system(const std::string& text);
veldrian_core::rtcm::MsmKind parse_msm_kind(const std::string& text);

// None, or the held value converted (an int for the integer fields).
template <typename T>
py::object optional_to_py(const std::optional<T>& value) {
    return value ? py::object(py::cast(*value)) : py::object(py::none());
}

// A new list of new objects, each holding a copy of one value.
template <typename T>
py::list values_to_py(const std::vector<T>& values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(values[i]);
    return out;
}

// One record tuple of `size` values; anything else is a TypeError that a
// list conversion labels with the argument name.
py::tuple record_tuple(py::handle item, std::size_t size);

// An int in the range of T; outside it, the OverflowError of the conversion.
// A plain int in range takes the direct path: records hold many of them.
template <typename T>
T int_in(py::handle value) {
    constexpr auto lo = static_cast<long long>(std::numeric_limits<T>::min());
    constexpr auto hi = static_cast<long long>(std::numeric_limits<T>::max());
    if (PyLong_CheckExact(value.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0 && v >= lo && v <= hi) return static_cast<T>(v);
    }
    return static_cast<T>(to_int_in_range(value, lo, hi));
}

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
void add_msm_header_class(py::module_& module);         // RtcmMsmHeader
void add_msm_satellite_class(py::module_& module);      // RtcmMsmSatellite
void add_msm_signal_class(py::module_& module);         // RtcmMsmSignal
void add_msm_message_class(py::module_& module);        // RtcmMsmMessage
void add_cell_lli_class(py::module_& module);           // RtcmCellLli
void add_lock_time_tracker_class(py::module_& module);  // RtcmLockTimeTracker
void add_legacy_l1_class(py::module_& module);          // RtcmLegacyL1
void add_legacy_l2_class(py::module_& module);          // RtcmLegacyL2
void add_legacy_satellite_class(py::module_& module);   // RtcmLegacySatellite
void add_legacy_observations_class(py::module_& module); // RtcmLegacyObservations
void add_code_phase_biases_class(py::module_& module);  // RtcmGlonassCodePhaseBiases
void add_announcement_class(py::module_& module);       // RtcmMessageAnnouncement
void add_system_parameters_class(py::module_& module);  // RtcmSystemParameters
void add_text_message_class(py::module_& module);       // RtcmTextMessage
void add_network_auxiliary_station_class(py::module_& module);       // RtcmNetworkAuxiliaryStation
void add_network_correction_differences_class(py::module_& module);  // RtcmNetworkCorrectionDifferences
void add_network_residuals_class(py::module_& module);               // RtcmNetworkResiduals
void add_physical_reference_station_class(py::module_& module);      // RtcmPhysicalReferenceStation
void add_fkp_gradients_class(py::module_& module);                   // RtcmFkpGradients
void add_helmert_class(py::module_& module);                         // RtcmHelmertTransformation
void add_residual_grid_class(py::module_& module);                   // RtcmResidualGrid
void add_projection_class(py::module_& module);                      // RtcmProjection
void add_gps_ephemeris_class(py::module_& module);           // RtcmGpsEphemeris
void add_glonass_ephemeris_class(py::module_& module);       // RtcmGlonassEphemeris
void add_beidou_ephemeris_class(py::module_& module);        // RtcmBeidouEphemeris
void add_qzss_ephemeris_class(py::module_& module);          // RtcmQzssEphemeris
void add_galileo_fnav_ephemeris_class(py::module_& module);  // RtcmGalileoFnavEphemeris
void add_galileo_inav_ephemeris_class(py::module_& module);  // RtcmGalileoInavEphemeris
void add_navic_ephemeris_class(py::module_& module);         // RtcmNavicEphemeris
void add_vtec_layer_class(py::module_& module);              // RtcmSsrVtecLayer
void add_vtec_layer_evaluation_class(py::module_& module);   // RtcmSsrVtecLayerEvaluation
void add_vtec_evaluation_class(py::module_& module);         // RtcmSsrVtecEvaluation
void add_vtec_message_class(py::module_& module);            // RtcmSsrVtecMessage
void add_ssr_message_class(py::module_& module);             // RtcmSsrMessage

// Each adds one module function.
void add_decode_rtcm(py::module_& module);
void add_decode_rtcm_stream(py::module_& module);
void add_decode_rtcm_message(py::module_& module);
void add_decode_rtcm_message_with_policy(py::module_& module);
void add_encode_rtcm_frame(py::module_& module);
void add_rtcm_message_number(py::module_& module);
void add_rtcm_minimum_lock_time_ms(py::module_& module);
void add_rtcm_derive_lli(py::module_& module);
void add_rtcm_msm_epoch_dt_ms(py::module_& module);
void add_rtcm_msm_signal_rinex_code(py::module_& module);

}  // namespace veldrian::bind::rtcm_binding
