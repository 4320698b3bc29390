// RtcmMessage, the one Python type of a decoded RTCM 3 message, and
// RtcmUnsupportedMessage, the payload of a message held verbatim. Every
// accessor and constructor copies the payload whole.
#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/framing.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
using rtcm::Message;

// The kind text of each variant, in the order of the message set.
std::string kind_of(const Message& m) {
    // The visitor is instantiated once per alternative, and std::visit needs the same return type
    // from all of them, hence the explicit std::string. The texts are visible to Python through
    // `kind` and `__repr__`, so changing one breaks callers that compare against it.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // `v` arrives as a const reference, so T is the decayed type; comparing decltype(v)
            // directly would match none of the branches. As the chain is `if constexpr`, the
            // choice is made at compile time for each alternative.
            if constexpr (std::is_same_v<T, rtcm::MsmMessage>) {
                return "msm";
            } else if constexpr (std::is_same_v<T, rtcm::LegacyObservations>) {
                return "legacy_observations";
            } else if constexpr (std::is_same_v<T, rtcm::StationCoordinates>) {
                return "station_coordinates";
            } else if constexpr (std::is_same_v<T, rtcm::AntennaDescriptor>) {
                return "antenna_descriptor";
            } else if constexpr (std::is_same_v<T, rtcm::SystemParameters>) {
                return "system_parameters";
            } else if constexpr (std::is_same_v<T, rtcm::TextMessage>) {
                // The one kind whose text differs from its accessor: the payload is read through
                // `text_message`, so code that looks up an attribute by the kind text must treat
                // this case apart.
                return "text";
            } else if constexpr (std::is_same_v<T, rtcm::NetworkAuxiliaryStation>) {
                return "network_auxiliary_station";
            } else if constexpr (std::is_same_v<T, rtcm::NetworkCorrectionDifferences>) {
                return "network_correction_differences";
            } else if constexpr (std::is_same_v<T, rtcm::HelmertTransformation>) {
                return "helmert_transformation";
            } else if constexpr (std::is_same_v<T, rtcm::ResidualGrid>) {
                return "residual_grid";
            } else if constexpr (std::is_same_v<T, rtcm::Projection>) {
                return "projection";
            } else if constexpr (std::is_same_v<T, rtcm::NetworkResiduals>) {
                return "network_residuals";
            } else if constexpr (std::is_same_v<T, rtcm::PhysicalReferenceStation>) {
                return "physical_reference_station";
            } else if constexpr (std::is_same_v<T, rtcm::FkpGradients>) {
                return "fkp_gradients";
            } else if constexpr (std::is_same_v<T, rtcm::GpsEphemeris>) {
                return "gps_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::GlonassEphemeris>) {
                return "glonass_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::NavicEphemeris>) {
                return "navic_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::BeidouEphemeris>) {
                return "beidou_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::QzssEphemeris>) {
                return "qzss_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::GalileoFnavEphemeris>) {
                return "galileo_fnav_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::GalileoInavEphemeris>) {
                return "galileo_inav_ephemeris";
            } else if constexpr (std::is_same_v<T, rtcm::GlonassCodePhaseBiases>) {
                return "glonass_code_phase_biases";
            } else if constexpr (std::is_same_v<T, rtcm::SsrMessage>) {
                return "ssr";
            } else if constexpr (std::is_same_v<T, rtcm::SsrVtecMessage>) {
                return "ssr_vtec";
            } else {
                // Turns a forgotten alternative into a compile error. Without the assertion, a
                // type newly added to the message set would fall into this last branch and be
                // reported as "unsupported".
                static_assert(std::is_same_v<T, rtcm::UnsupportedMessage>);
                return "unsupported";
            }
        },
        m.value());
}

// The accessor of payload T: a new payload object holding a copy, or None.
template <typename T>
py::object payload_of(const Message& m) {
    // get_if yields a null pointer when the message holds another alternative, and that becomes
    // None. T(*v) makes a separate copy that is then moved into the Python object, so the payload
    // may outlive the message. Each read copies again, so two reads give two distinct objects;
    // callers in a loop do better to keep the first.
    if (const T* v = m.get_if<T>()) return py::cast(T(*v));
    return py::none();
}

// The constructor of payload T: a new message holding a copy of the payload.
template <typename T>
Message from_payload(py::handle payload, const char* class_name) {
    // Both the lambda and the local are references, so up to here nothing is copied. The template
    // argument T and class_name describe the same class twice and have to be paired correctly at
    // each call; the name "payload" matches the py::arg of the static methods.
    const T& value = arg_convert("payload", [&]() -> const T& { return value_from_py<T>(payload, class_name); });
    // The copy is made here, so the message and the caller's payload object are independent from
    // now on. This function checks the type alone; field values that the bit layout cannot hold
    // come to light when the message is encoded.
    return Message(T(value));
}

// The common path of `encode`, `encode_with_policy` and `to_frame`, so that a refusal raises the
// same exception from all three. It returns the departures along with the body and leaves it to
// the caller whether to use them.
rtcm::EncodedBody encode_body(const Message& m, rtcm::RtcmPolicy policy) {
    auto encoded = m.encode_with_policy(policy);
    // The error is moved into the conversion, which returns a PendingError to throw; the result
    // must not be read after that. The converter picks RtcmEncodeError for an encode refusal and
    // falls back to the plain RTCM error otherwise.
    if (!encoded) throw to_rtcm_encode_err(std::move(encoded.error()));
    // `*encoded` names an lvalue, so without std::move the body and the departures would be copied
    // on return.
    return std::move(*encoded);
}

}  // namespace

// Takes the message by value, so a caller can move it in and the payload travels into the Python
// object without a copy.
py::object message_to_py(Message message) { return py::cast(std::move(message)); }

// Converts a batch while keeping its order. The vector is taken by value because its elements are
// moved out one at a time; a caller that still needs its messages has to pass a copy.
py::list messages_to_py(std::vector<Message> messages) {
    // Created at full length, with slots that are empty until assigned. Each index must therefore
    // be filled before the list reaches Python; a `continue` in the loop would leave a null entry
    // in it.
    py::list out(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Runs before the element is moved, on each pass, with the index as argument. If it
        // throws, unwinding releases the partly filled list together with the messages not yet
        // converted.
        check_signals_at(i);
        out[i] = message_to_py(std::move(messages[i]));
    }
    return out;
}

// Registers the holder for messages that are kept as raw bytes. Python cannot construct one; it is
// obtained through the `unsupported` accessor of a message.
void add_unsupported_class(py::module_& module) {
    using U = rtcm::UnsupportedMessage;
    auto cls = add_class<U>(module, "RtcmUnsupportedMessage",
                            "A recognized-but-undecoded message, preserved verbatim so the frame still\n"
                            "round-trips.");
    no_constructor(cls);
    cls.def_property_readonly("message_number", [](const U& u) { return u.message_number; })
        .def_property_readonly("body", [](const U& u) { return py_bytes(u.body); },
                               "The undecoded message body as bytes.")
        .def("__repr__", [](const U& u) {
            // Prints the length of the body and not its bytes, so the text stays short for long
            // messages. A message with a three-byte body shows body_len as 3.
            return Repr("RtcmUnsupportedMessage")
                .field("message_number", plain(u.message_number))
                .field("body_len", plain(u.body.size()))
                .str();
        });
}

// Binds the message type to the helpers above. A new alternative needs a branch in kind_of, an
// accessor and, if Python should build it, a from_ method. The compiler enforces only the first of
// these, through the static_assert.
void add_message_class(py::module_& module) {
    auto cls = add_class<Message>(
        module, "RtcmMessage",
        "One decoded RTCM 3 message.\n\n"
        "Inspect [`kind`](Self::kind) to discover the variant, then read the typed\n"
        "payload via the matching accessor (`station_coordinates`, `antenna_descriptor`,\n"
        "`gps_ephemeris`, `glonass_ephemeris`, `msm`, `unsupported`), each of which\n"
        "returns `None` for a different variant. Re-encode with [`encode`](Self::encode)\n"
        "(body bytes) or [`to_frame`](Self::to_frame) (a full transport frame).");
    // Without a constructor, a message comes to Python either from core code through message_to_py
    // or from one of the from_ methods, so it holds a payload of a definite kind.
    no_constructor(cls);
    // Each alternative that kind_of names has one accessor here, and each accessor asks for a
    // different type, so for a given message one of them returns a payload and the others None.
    // The SSR kinds and `unsupported` can be read but have no from_ method.
    cls.def_property_readonly("kind", &kind_of, "Stable variant tag for the decoded message family.")
        .def_property_readonly("message_number", [](const Message& m) { return m.message_number(); },
                               "The RTCM message number this IR encodes to.")
        .def_property_readonly("station_coordinates", &payload_of<rtcm::StationCoordinates>,
                               "The station-coordinates payload, or `None` for another variant.")
        .def_property_readonly("antenna_descriptor", &payload_of<rtcm::AntennaDescriptor>,
                               "The antenna-descriptor payload, or `None` for another variant.")
        .def_property_readonly("gps_ephemeris", &payload_of<rtcm::GpsEphemeris>,
                               "The GPS ephemeris payload, or `None` for another variant.")
        .def_property_readonly("glonass_ephemeris", &payload_of<rtcm::GlonassEphemeris>,
                               "The GLONASS ephemeris payload, or `None` for another variant.")
        .def_property_readonly("navic_ephemeris", &payload_of<rtcm::NavicEphemeris>)
        .def_property_readonly("beidou_ephemeris", &payload_of<rtcm::BeidouEphemeris>,
                               "The BeiDou ephemeris payload, or `None` for another variant.")
        .def_property_readonly("qzss_ephemeris", &payload_of<rtcm::QzssEphemeris>,
                               "The QZSS ephemeris payload, or `None` for another variant.")
        .def_property_readonly("galileo_fnav_ephemeris", &payload_of<rtcm::GalileoFnavEphemeris>,
                               "The Galileo F/NAV ephemeris payload, or `None` for another variant.")
        .def_property_readonly("galileo_inav_ephemeris", &payload_of<rtcm::GalileoInavEphemeris>,
                               "The Galileo I/NAV ephemeris payload, or `None` for another variant.")
        .def_property_readonly("msm", &payload_of<rtcm::MsmMessage>,
                               "The MSM observation payload, or `None` for another variant.")
        .def_property_readonly("legacy_observations", &payload_of<rtcm::LegacyObservations>)
        .def_property_readonly("glonass_code_phase_biases", &payload_of<rtcm::GlonassCodePhaseBiases>)
        .def_property_readonly("system_parameters", &payload_of<rtcm::SystemParameters>)
        .def_property_readonly("text_message", &payload_of<rtcm::TextMessage>)
        .def_property_readonly("network_auxiliary_station", &payload_of<rtcm::NetworkAuxiliaryStation>)
        .def_property_readonly("network_correction_differences", &payload_of<rtcm::NetworkCorrectionDifferences>)
        .def_property_readonly("network_residuals", &payload_of<rtcm::NetworkResiduals>)
        .def_property_readonly("physical_reference_station", &payload_of<rtcm::PhysicalReferenceStation>)
        .def_property_readonly("fkp_gradients", &payload_of<rtcm::FkpGradients>)
        .def_property_readonly("helmert_transformation", &payload_of<rtcm::HelmertTransformation>)
        .def_property_readonly("residual_grid", &payload_of<rtcm::ResidualGrid>)
        .def_property_readonly("projection", &payload_of<rtcm::Projection>)
        .def_property_readonly("ssr", &payload_of<rtcm::SsrMessage>)
        .def_property_readonly("ssr_vtec", &payload_of<rtcm::SsrVtecMessage>)
        .def_property_readonly("unsupported", &payload_of<rtcm::UnsupportedMessage>,
                               "The verbatim unsupported-message payload, or `None` for another variant.")
        .def_static(
            "from_station_coordinates",
            [](py::object payload) {
                // The template argument picks the C++ type and the text names the Python class;
                // all from_ methods follow this pattern. They are static, so they are called on
                // the class and return a new message.
                return from_payload<rtcm::StationCoordinates>(payload, "RtcmStationCoordinates");
            },
            "from_station_coordinates(payload)\n--\n\n"
            "Wrap a 1005 / 1006 station-coordinates payload as a message.",
            py::arg("payload"))
        .def_static(
            "from_antenna_descriptor",
            [](py::object payload) {
                // One payload class serves three message numbers here, so the number is not fixed
                // by the choice of this method; read `message_number` on the result to learn which
                // one it encodes to.
                return from_payload<rtcm::AntennaDescriptor>(payload, "RtcmAntennaDescriptor");
            },
            "from_antenna_descriptor(payload)\n--\n\n"
            "Wrap a 1007 / 1008 / 1033 antenna-descriptor payload as a message.",
            py::arg("payload"))
        .def_static(
            "from_gps_ephemeris",
            [](py::object payload) { return from_payload<rtcm::GpsEphemeris>(payload, "RtcmGpsEphemeris"); },
            "from_gps_ephemeris(payload)\n--\n\nWrap a 1019 GPS ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_glonass_ephemeris",
            [](py::object payload) { return from_payload<rtcm::GlonassEphemeris>(payload, "RtcmGlonassEphemeris"); },
            "from_glonass_ephemeris(payload)\n--\n\nWrap a 1020 GLONASS ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_navic_ephemeris",
            [](py::object payload) { return from_payload<rtcm::NavicEphemeris>(payload, "RtcmNavicEphemeris"); },
            "from_navic_ephemeris(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_beidou_ephemeris",
            [](py::object payload) { return from_payload<rtcm::BeidouEphemeris>(payload, "RtcmBeidouEphemeris"); },
            "from_beidou_ephemeris(payload)\n--\n\nWrap a 1042 BeiDou ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_qzss_ephemeris",
            [](py::object payload) { return from_payload<rtcm::QzssEphemeris>(payload, "RtcmQzssEphemeris"); },
            "from_qzss_ephemeris(payload)\n--\n\nWrap a 1044 QZSS ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_galileo_fnav_ephemeris",
            [](py::object payload) { return from_payload<rtcm::GalileoFnavEphemeris>(payload, "RtcmGalileoFnavEphemeris"); },
            "from_galileo_fnav_ephemeris(payload)\n--\n\nWrap a 1045 Galileo F/NAV ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_galileo_inav_ephemeris",
            [](py::object payload) { return from_payload<rtcm::GalileoInavEphemeris>(payload, "RtcmGalileoInavEphemeris"); },
            "from_galileo_inav_ephemeris(payload)\n--\n\nWrap a 1046 Galileo I/NAV ephemeris payload as a message.", py::arg("payload"))
        .def_static(
            "from_msm", [](py::object payload) { return from_payload<rtcm::MsmMessage>(payload, "RtcmMsmMessage"); },
            "from_msm(payload)\n--\n\n"
            "Wrap an MSM4 / MSM7 observation payload as a message.",
            py::arg("payload"))
        .def_static(
            "from_legacy_observations",
            [](py::object payload) {
                // The payload is the class registered in legacy.cpp, whose constructor does not
                // compare its fields. A satellite_count that differs from the list length is
                // therefore carried into the message unchanged by this step.
                return from_payload<rtcm::LegacyObservations>(payload, "RtcmLegacyObservations");
            },
            "from_legacy_observations(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_glonass_code_phase_biases",
            [](py::object payload) {
                // Also built by legacy.cpp. Biases left as None there stay absent in the copy, and
                // its raw integers are wrapped without conversion to metres.
                return from_payload<rtcm::GlonassCodePhaseBiases>(payload, "RtcmGlonassCodePhaseBiases");
            },
            "from_glonass_code_phase_biases(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_system_parameters",
            [](py::object payload) {
                return from_payload<rtcm::SystemParameters>(payload, "RtcmSystemParameters");
            },
            "from_system_parameters(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_text_message",
            [](py::object payload) { return from_payload<rtcm::TextMessage>(payload, "RtcmTextMessage"); },
            "from_text_message(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_network_auxiliary_station",
            [](py::object payload) { return from_payload<rtcm::NetworkAuxiliaryStation>(payload, "RtcmNetworkAuxiliaryStation"); },
            "from_network_auxiliary_station(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_network_correction_differences",
            [](py::object payload) { return from_payload<rtcm::NetworkCorrectionDifferences>(payload, "RtcmNetworkCorrectionDifferences"); },
            "from_network_correction_differences(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_network_residuals",
            [](py::object payload) { return from_payload<rtcm::NetworkResiduals>(payload, "RtcmNetworkResiduals"); },
            "from_network_residuals(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_physical_reference_station",
            [](py::object payload) { return from_payload<rtcm::PhysicalReferenceStation>(payload, "RtcmPhysicalReferenceStation"); },
            "from_physical_reference_station(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_fkp_gradients",
            [](py::object payload) { return from_payload<rtcm::FkpGradients>(payload, "RtcmFkpGradients"); },
            "from_fkp_gradients(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_helmert_transformation",
            [](py::object payload) { return from_payload<rtcm::HelmertTransformation>(payload, "RtcmHelmertTransformation"); },
            "from_helmert_transformation(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_residual_grid",
            [](py::object payload) { return from_payload<rtcm::ResidualGrid>(payload, "RtcmResidualGrid"); },
            "from_residual_grid(payload)\n--\n\n", py::arg("payload"))
        .def_static(
            "from_projection",
            [](py::object payload) { return from_payload<rtcm::Projection>(payload, "RtcmProjection"); },
            "from_projection(payload)\n--\n\n", py::arg("payload"))
        .def(
            "encode",
            [](const Message& m, py::object policy) {
                // The policy argument is converted before encoding starts, so a wrong policy is
                // reported even for a message that could not be encoded. Only the body is
                // returned: departures written under the lenient policy are dropped without
                // notice, and a caller who has to know about them needs `encode_with_policy`.
                return py_bytes(encode_body(m, rtcm_policy_arg(policy, "policy")).body);
            },
            "encode($self, policy=...)\n--\n\n"
            "Encode this message back into a body (without the transport frame).\n\n"
            "A message whose fields its bit layout cannot state - an MSM satellite\n"
            "id outside `1..=64` or signal id outside `1..=32`, a satellite or cell\n"
            "listed twice, a signal whose satellite is not listed, an ephemeris or\n"
            "SSR satellite field wider than the message's - raises\n"
            "`RtcmEncodeError` with the core's reason.\n\n"
            "Under `RtcmPolicy.LENIENT` a message holding a departure (trailing\n"
            "bits, an MSM cell mask over 64 bits, a short SSR body) is written as\n"
            "held; `encode_with_policy` also returns the departures.",
            py::arg("policy") = strict_policy())
        .def(
            "encode_with_policy",
            [](const Message& m, py::object policy) {
                // The result is kept in a local because two parts of it are read. Encoding once
                // also ensures that the departures describe exactly the bytes returned beside
                // them. The tuple order, body first and departures second, is part of the Python
                // interface.
                rtcm::EncodedBody encoded = encode_body(m, rtcm_policy_arg(policy, "policy"));
                return py::make_tuple(py_bytes(encoded.body), departures_to_py(encoded.departures));
            },
            "encode_with_policy($self, policy)\n--\n\n"
            "Encode this message under `policy`, returning the body and the\n"
            "departures written (always empty under `RtcmPolicy.STRICT`, which\n"
            "refuses them).",
            py::arg("policy"))
        .def(
            "to_frame",
            [](const Message& m) {
                // The policy is fixed, as the method offers no argument for it. A message with
                // trailing bits, which `encode` writes under the lenient policy, is thus refused
                // here, and the refusal is thrown before any framing is tried.
                const rtcm::EncodedBody encoded = encode_body(m, rtcm::RtcmPolicy::Strict);
                // The second of two steps that can fail, and it sees only the body bytes, not the
                // message. The body may be valid by itself and still be too long for a frame.
                auto frame = rtcm::framing::encode_frame(encoded.body);
                // Uses the general RTCM error and not the encode one, so Python code can tell a
                // body that cannot be framed from a message that cannot be encoded.
                if (!frame) throw to_rtcm_err(std::move(frame.error()));
                return py_bytes(*frame);
            },
            "to_frame($self)\n--\n\n"
            "Encode this message and wrap it in a fresh RTCM transport frame.\n\n"
            "A body the message cannot be encoded to raises `RtcmEncodeError`, as\n"
            "`encode` does; a body past the frame length limit raises\n"
            "`RtcmParseError`.")
        .def("__repr__", [](const Message& m) {
            // Both values are computed from the message on each call, and no payload is copied for
            // it. The kind is text and goes through debug_text, unlike the number, which is
            // printed with plain.
            return Repr("RtcmMessage")
                .field("message_number", plain(m.message_number()))
                .field("kind", debug_text(kind_of(m)))
                .str();
        });
}

}  // namespace veldrian::bind::rtcm_binding
