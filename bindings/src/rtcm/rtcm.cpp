// The `rtcm` binding module: RTCM 3 frames, streams and messages from
// Python. Its names are added in one published order; a message family's
// classes and functions fill their rows as the family is built.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "registry.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind {
namespace {

using namespace rtcm_binding;

// Fills the `rtcm` module from three constant tables: classes, then integer constants, then
// functions. A class or function row pairs a name with the function that adds it; add_row runs
// that function and then looks for the name on the module. A constant row carries its value and is
// added directly. Table order is registration order, and a failed check throws, which ends the
// registration at that row.
struct Row {
    // The name expected on the module after `add` has run. It is not passed to `add`, so the row
    // and the adding function each spell it and have to agree.
    const char* name;
    // A plain function pointer, which lets the tables be constexpr. Null is allowed and makes
    // add_row skip the row.
    void (*add)(py::module_& module);
};

// The 43 classes in registration order.
constexpr Row kClasses[] = {
    {"RtcmHelmertTransformation", &add_helmert_class},
    {"RtcmResidualGrid", &add_residual_grid_class},
    {"RtcmProjection", &add_projection_class},
    {"RtcmLegacyL1", &add_legacy_l1_class},
    {"RtcmLegacyL2", &add_legacy_l2_class},
    {"RtcmLegacySatellite", &add_legacy_satellite_class},
    {"RtcmLegacyObservations", &add_legacy_observations_class},
    {"RtcmMessageAnnouncement", &add_announcement_class},
    {"RtcmSystemParameters", &add_system_parameters_class},
    {"RtcmTextMessage", &add_text_message_class},
    {"RtcmNetworkAuxiliaryStation", &add_network_auxiliary_station_class},
    {"RtcmNetworkCorrectionDifferences", &add_network_correction_differences_class},
    {"RtcmNetworkResiduals", &add_network_residuals_class},
    {"RtcmPhysicalReferenceStation", &add_physical_reference_station_class},
    {"RtcmFkpGradients", &add_fkp_gradients_class},
    {"RtcmStationCoordinates", &add_station_class},
    {"RtcmAntennaDescriptor", &add_antenna_class},
    {"RtcmGpsEphemeris", &add_gps_ephemeris_class},
    {"RtcmGlonassEphemeris", &add_glonass_ephemeris_class},
    {"RtcmBeidouEphemeris", &add_beidou_ephemeris_class},
    {"RtcmQzssEphemeris", &add_qzss_ephemeris_class},
    {"RtcmGalileoFnavEphemeris", &add_galileo_fnav_ephemeris_class},
    {"RtcmGalileoInavEphemeris", &add_galileo_inav_ephemeris_class},
    {"RtcmNavicEphemeris", &add_navic_ephemeris_class},
    {"RtcmGlonassCodePhaseBiases", &add_code_phase_biases_class},
    {"RtcmMsmHeader", &add_msm_header_class},
    {"RtcmMsmSatellite", &add_msm_satellite_class},
    {"RtcmMsmSignal", &add_msm_signal_class},
    {"RtcmMsmMessage", &add_msm_message_class},
    {"RtcmSsrVtecLayer", &add_vtec_layer_class},
    {"RtcmSsrVtecLayerEvaluation", &add_vtec_layer_evaluation_class},
    {"RtcmSsrVtecEvaluation", &add_vtec_evaluation_class},
    {"RtcmSsrVtecMessage", &add_vtec_message_class},
    {"RtcmSsrMessage", &add_ssr_message_class},
    {"RtcmUnsupportedMessage", &add_unsupported_class},
    {"RtcmCellLli", &add_cell_lli_class},
    {"RtcmLockTimeTracker", &add_lock_time_tracker_class},
    {"RtcmFrameSkip", &add_frame_skip_class},
    {"RtcmStreamDiagnostics", &add_stream_diagnostics_class},
    {"RtcmStream", &add_stream_class},
    {"RtcmMessage", &add_message_class},
    {"RtcmPolicy", &add_policy_class},
    {"RtcmDeparture", &add_departure_class},
};
// Adding or removing a class row means changing this number too, otherwise the build stops here.
static_assert(std::size(kClasses) == 43);

struct Constant {
    const char* name;
    // Signed because six of the seven invalid-value codes are negative, down to -8388608. The
    // negative-zero entries are distinct powers of two, so one integer can combine them: XN (2)
    // with ZN (128) gives 130. The two loss-of-lock bits combine the same way, 1 and 2 giving 3.
    std::int64_t value;
};

// MSM invalid-value codes, the loss-of-lock indicator bits and the GLONASS
// negative-zero mask bits, in registration order.
constexpr Constant kConstants[] = {
    {"RTCM_MSM_ROUGH_RANGE_INVALID", 255},
    {"RTCM_MSM4_FINE_PSEUDORANGE_INVALID", -16384},
    {"RTCM_MSM4_FINE_PHASE_RANGE_INVALID", -2097152},
    {"RTCM_MSM7_FINE_PSEUDORANGE_INVALID", -524288},
    {"RTCM_MSM7_FINE_PHASE_RANGE_INVALID", -8388608},
    {"RTCM_MSM_ROUGH_PHASE_RANGE_RATE_INVALID", -8192},
    {"RTCM_MSM_FINE_PHASE_RANGE_RATE_INVALID", -16384},
    {"RTCM_LLI_LOSS_OF_LOCK", 1},
    {"RTCM_LLI_HALF_CYCLE", 2},
    {"RTCM_GLONASS_NEGATIVE_ZERO_XN_DOT", 1},
    {"RTCM_GLONASS_NEGATIVE_ZERO_XN", 2},
    {"RTCM_GLONASS_NEGATIVE_ZERO_XN_DOT_DOT", 4},
    {"RTCM_GLONASS_NEGATIVE_ZERO_YN_DOT", 8},
    {"RTCM_GLONASS_NEGATIVE_ZERO_YN", 16},
    {"RTCM_GLONASS_NEGATIVE_ZERO_YN_DOT_DOT", 32},
    {"RTCM_GLONASS_NEGATIVE_ZERO_ZN_DOT", 64},
    {"RTCM_GLONASS_NEGATIVE_ZERO_ZN", 128},
    {"RTCM_GLONASS_NEGATIVE_ZERO_ZN_DOT_DOT", 256},
    {"RTCM_GLONASS_NEGATIVE_ZERO_GAMMA_N", 512},
    {"RTCM_GLONASS_NEGATIVE_ZERO_TAU_N", 1024},
    {"RTCM_GLONASS_NEGATIVE_ZERO_DELTA_TAU_N", 2048},
    {"RTCM_GLONASS_NEGATIVE_ZERO_TAU_C", 4096},
    {"RTCM_GLONASS_NEGATIVE_ZERO_M_TAU_GPS", 8192},
};

// The functions in registration order.
constexpr Row kFunctions[] = {
    {"decode_rtcm", &add_decode_rtcm},
    {"decode_rtcm_stream", &add_decode_rtcm_stream},
    {"decode_rtcm_message", &add_decode_rtcm_message},
    {"decode_rtcm_message_with_policy", &add_decode_rtcm_message_with_policy},
    {"encode_rtcm_frame", &add_encode_rtcm_frame},
    {"rtcm_message_number", &add_rtcm_message_number},
    {"rtcm_minimum_lock_time_ms", &add_rtcm_minimum_lock_time_ms},
    {"rtcm_derive_lli", &add_rtcm_derive_lli},
    {"rtcm_msm_epoch_dt_ms", &add_rtcm_msm_epoch_dt_ms},
    {"rtcm_msm_signal_rinex_code", &add_rtcm_msm_signal_rinex_code},
};

// Runs a row's addition and checks it added the name the row promises.
void add_row(py::module_& module, const Row& row) {
    // A skipped row is not checked either, so its name is simply absent from the module.
    if (row.add == nullptr) return;
    row.add(module);
    // Catches a row paired with the wrong function: {"RtcmPolicy", &add_departure_class} would add
    // RtcmDeparture, and the test for RtcmPolicy would then throw. It tests presence only, so a
    // name that was on the module beforehand also passes. The std::string is needed because two C
    // strings cannot be joined with `+`.
    if (!py::hasattr(module, row.name)) throw InternalFailure(std::string("rtcm row did not add ") + row.name);
}

}  // namespace

// An exception from any row passes to the caller and leaves the names added before it on the
// module.
void register_rtcm(py::module_& module) {
    for (const Row& row : kClasses) add_row(module, row);
    // No presence check here: the name given to add_object is the one in the table, so there is no
    // second spelling to compare it with.
    for (const Constant& c : kConstants) add_object(module, c.name, py::int_(c.value));
    for (const Row& row : kFunctions) add_row(module, row);
}

}  // namespace veldrian::bind
