/*
 * Turns the core's RTCM errors, record kinds and departures into Python exceptions and dicts. The
 * three converters sort an error by the alternative it holds: encode and conversion refusals go
 * through one helper that attaches `kind` and `details`, and whatever is left becomes the parse
 * error with its message alone. The exceptions are handed back as `PendingError` values, so
 * raising is left to the caller. The two dict builders visit a variant and write a `kind` key plus
 * the fields that belong to that alternative.
 */
#include "rtcm/errors.hpp"

#include <type_traits>

#include "errors/core_detail.hpp"
#include "exceptions.hpp"
#include "kit/gil.hpp"

namespace veldrian::bind {

namespace ce = veldrian_core::error;
namespace rtcm = veldrian_core::rtcm;

namespace {

py::str system_letter_str(veldrian_core::id::GnssSystem system) {
    return py::str(std::string(1, veldrian_core::id::system_letter(system)));
}

// The refusal's exception: `kind` and `details` set on a new instance of
// `type`. A failure on the way is returned in its place.
PendingError typed_refusal(py::object (*type)(), const ce::Error& error, const std::string& message) {
    // Has to be the first local: it is then destroyed last, so the Python objects made in the
    // block below are released while the lock is still held.
    const LockHeld gil;
    try {
        auto [kind, details] = core_error_nested_fields(error);
        // `type` is a function that returns the exception class, so the first call fetches the
        // class and the second creates the instance.
        py::object exception = type()(utf8_str(message));
        exception.attr("kind") = utf8_str(kind);
        exception.attr("details") = std::move(details);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // Any Python error raised while building the exception, for instance when setting an
        // attribute, is carried out as the pending error, so the caller still gets something to
        // raise.
        return PendingError::from_python_error(failure);
    }
}

}  // namespace

// Sets no `kind` or `details`. It is also the fallback of the two converters below, so an error
// they do not recognize surfaces as the parse error type.
PendingError to_rtcm_err(ce::Error error) { return PendingError(&rtcm_parse_error_type, error.display()); }

// The message is taken from the inner error, while `typed_refusal` gets the outer one to derive
// `kind` and `details`. `e` points into `error`, so `error` is moved only at the end, once both
// lookups have failed.
PendingError to_rtcm_encode_err(ce::Error error) {
    if (const auto* e = error.get_if<ce::SbasEncode>()) {
        return typed_refusal(&rtcm_encode_error_type, error, e->error->display());
    }
    if (const auto* e = error.get_if<ce::RtcmEncode>()) {
        return typed_refusal(&rtcm_encode_error_type, error, e->error->display());
    }
    return to_rtcm_err(std::move(error));
}

PendingError to_rtcm_conversion_err(ce::Error error) {
    if (const auto* e = error.get_if<ce::RtcmConversion>()) {
        return typed_refusal(&rtcm_conversion_error_type, error, e->error->display());
    }
    return to_rtcm_err(std::move(error));
}

// The keys depend on the alternative: an MSM record gives `kind`, `system` and `message_kind`, a
// text record just `kind`.
py::dict record_kind_details(const rtcm::RtcmRecordKind& record) {
    py::dict d;
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            using namespace rtcm::record_kind;
            if constexpr (std::is_same_v<T, StationCoordinates>) {
                d["kind"] = "station_coordinates";
            } else if constexpr (std::is_same_v<T, AntennaDescriptor>) {
                d["kind"] = "antenna_descriptor";
            } else if constexpr (std::is_same_v<T, Msm>) {
                d["kind"] = "msm";
                d["system"] = system_letter_str(r.system);
                d["message_kind"] = utf8_str(rtcm::msm_kind_text(r.kind));
            } else if constexpr (std::is_same_v<T, Ssr>) {
                d["kind"] = "ssr";
                d["system"] = system_letter_str(r.system);
                d["message_kind"] = utf8_str(rtcm::ssr_kind_text(r.kind));
            } else if constexpr (std::is_same_v<T, LegacyObservations>) {
                d["kind"] = "legacy_observations";
            } else if constexpr (std::is_same_v<T, SystemParameters>) {
                d["kind"] = "system_parameters";
            } else if constexpr (std::is_same_v<T, Text>) {
                d["kind"] = "text";
            } else if constexpr (std::is_same_v<T, Network>) {
                d["kind"] = "network";
                d["family"] = utf8_str(r.family);
            } else if constexpr (std::is_same_v<T, Transformation>) {
                d["kind"] = "transformation";
                d["family"] = utf8_str(r.family);
            } else if constexpr (std::is_same_v<T, GlonassCodePhaseBiases>) {
                d["kind"] = "glonass_code_phase_biases";
            } else {
                // Catches whatever the tests above did not name. A new alternative added to the
                // variant would be labelled "ssr_vtec" if it has a `message_number`, and fail to
                // compile if it has none, so give it a branch first.
                d["kind"] = "ssr_vtec";
                d["message_number"] = py::int_(r.message_number);
            }
        },
        record.value);
    return d;
}

py::dict departure_details(const rtcm::RtcmDeparture& departure) {
    py::dict d;
    d["kind"] = utf8_str(departure.kind_name());
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            using namespace rtcm::departure;
            // Frame-level departure, the one case here without a `message_number` key.
            if constexpr (std::is_same_v<T, FrameReservedBits>) {
                d["reserved"] = py::int_(v.reserved);
            } else {
                d["message_number"] = py::int_(v.message_number);
                if constexpr (std::is_same_v<T, TrailingBits>) {
                    // Keeps the bit order, one bool per bit: 1, 0, 1 becomes [True, False, True].
                    py::list bits;
                    for (bool b : v.bits) bits.append(py::bool_(b));
                    d["bits"] = std::move(bits);
                } else if constexpr (std::is_same_v<T, MsmCellMaskOver64>) {
                    d["cells"] = py::int_(v.cells);
                } else if constexpr (std::is_same_v<T, OrderExceedsDegree>) {
                    d["layer_index"] = py::int_(v.layer_index);
                    d["degree"] = py::int_(v.degree);
                    d["order"] = py::int_(v.order);
                } else {
                    // The remaining alternatives share this shape and are told apart by `kind`;
                    // one lacking `declared` or `read` would not compile here.
                    d["declared"] = py::int_(v.declared);
                    d["read"] = py::int_(v.read);
                }
            }
        },
        departure.value);
    return d;
}

}  // namespace veldrian::bind
