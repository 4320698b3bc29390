// The RTCM 3 module functions (frame, unframe, decode buffers, streams and
// single bodies) and the stream classes RtcmFrameSkip,
// RtcmStreamDiagnostics and RtcmStream.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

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
namespace skip = veldrian_core::rtcm::frame_skip;

// The third text is the fallback: anything that is neither Truncated nor Malformed is reported as
// "departure", so a new alternative in the reason variant would take that label until it gets its
// own branch. The results are string literals, so callers may keep the pointer for as long as they
// like.
const char* reason_text(const rtcm::FrameSkipReason& reason) {
    if (std::holds_alternative<skip::Truncated>(reason)) return "truncated";
    if (std::holds_alternative<skip::Malformed>(reason)) return "malformed";
    return "departure";
}

// Builds a new Python list on each call, in the order of the vector. An empty vector gives an
// empty list, not None. Changing the returned list does not change the diagnostics it was built
// from.
py::list skips_to_py(const std::vector<rtcm::FrameSkip>& skips) {
    py::list out;
    for (const auto& s : skips) out.append(py::cast(s));
    return out;
}

// Each entry pairs a departure with a stream offset. Both go through departure_to_py, the same
// converter the `departure` property of RtcmFrameSkip uses, so the two routes yield the same kind
// of Python object.
py::list stream_departures_to_py(const std::vector<rtcm::StreamDeparture>& departures) {
    py::list out;
    for (const auto& d : departures) out.append(departure_to_py(d.departure, d.offset));
    return out;
}

// A day of a station's stream takes seconds to decode: the bytes object is
// read without the interpreter lock, and Ctrl-C stops the decoding.
py::object decode_rtcm(py::object data) {
    // The argument is turned into a byte range while the lock is still held, because this step
    // works on a Python object. The `data` parameter keeps that object referenced until the
    // function returns.
    const auto bytes = bytes_arg(data, "data");
    // The lambda runs without the interpreter lock, so it must not create, read or release Python
    // objects. It captures only the byte range and leaves its result in plain C++ values.
    auto messages = interruptible_without_gil([&] { return rtcm::decode_messages(bytes); });
    // One failure costs the whole result: either the error is raised or the full message list is
    // returned, with nothing in between. Callers who want the messages around a damaged frame need
    // decode_rtcm_stream.
    if (!messages) throw to_rtcm_err(std::move(messages.error()));
    return messages_to_py(std::move(*messages));
}

// Unlike decode_rtcm, this has no error branch after decoding: what could not be used is described
// in the diagnostics of the returned RtcmStream. The conversion of the two arguments still happens
// first, outside that scheme.
py::object decode_rtcm_stream(py::object data, py::object policy) {
    const auto bytes = bytes_arg(data, "data");
    // The policy becomes a C++ value before the lock is released, so the lambda never has to look
    // at the Python object.
    const rtcm::RtcmPolicy p = rtcm_policy_arg(policy, "policy");
    return py::cast(interruptible_without_gil([&] { return rtcm::decode_stream_with_policy(bytes, p); }));
}

// Common path of decode_rtcm_message and decode_rtcm_message_with_policy, which differ only in
// whether they pass on the departures. It handles one body and keeps the interpreter lock
// throughout, unlike the buffer functions.
rtcm::Message::Decoded decode_body(py::object body, py::object policy) {
    const auto bytes = bytes_arg(body, "body");
    const rtcm::RtcmPolicy p = rtcm_policy_arg(policy, "policy");
    auto decoded = rtcm::Message::decode_with_policy(bytes, p);
    if (!decoded) throw to_rtcm_err(std::move(decoded.error()));
    // Dereferencing gives an lvalue, so without the move the message and its departures would be
    // copied.
    return std::move(*decoded);
}

}  // namespace

// Python code cannot create these objects; it receives them from skips_to_py through
// `RtcmStreamDiagnostics.skipped_frames`.
void add_frame_skip_class(py::module_& module) {
    using S = rtcm::FrameSkip;
    auto cls = add_class<S>(module, "RtcmFrameSkip", "One CRC-valid RTCM frame whose body did not decode.");
    no_constructor(cls);
    cls.def_property_readonly("offset", [](const S& s) { return s.offset; })
        .def_property_readonly("message_number",
                               [](const S& s) {
                                   // The test is for presence, not for value: a message number of
                                   // 0 is returned as 0, and only a missing one becomes None. Both
                                   // arms are wrapped in py::object because the conditional
                                   // operator needs a common type.
                                   return s.message_number ? py::object(py::int_(*s.message_number))
                                                           : py::object(py::none());
                               })
        .def_property_readonly("reason", [](const S& s) { return std::string(reason_text(s.reason)); })
        .def_property_readonly("detail",
                               [](const S& s) -> py::object {
                                   // Two of the reasons carry text. A Malformed reason gives its
                                   // own detail, a Departure gives its display form, and a
                                   // truncated frame falls through to None.
                                   if (const auto* m = std::get_if<skip::Malformed>(&s.reason)) {
                                       return utf8_str(m->detail);
                                   }
                                   if (const auto* d = std::get_if<skip::Departure>(&s.reason)) {
                                       return utf8_str(d->departure.display());
                                   }
                                   return py::none();
                               })
        .def_property_readonly("departure",
                               [](const S& s) -> py::object {
                                   // Set only when `reason` reads "departure", and None otherwise.
                                   // The converter is handed the offset of the skip itself.
                                   if (const auto* d = std::get_if<skip::Departure>(&s.reason)) {
                                       return departure_to_py(d->departure, s.offset);
                                   }
                                   return py::none();
                               })
        .def("__repr__", [](const S& s) {
            // The repr leaves out `detail` and `departure`, which have to be read from their
            // properties.
            return Repr("RtcmFrameSkip")
                .field("offset", plain(s.offset))
                .field("message_number",
                       debug_optional(s.message_number, [](std::uint16_t n) { return plain(n); }))
                .field("reason", debug_text(reason_text(s.reason)))
                .str();
        });
}

// The list properties of this class are rebuilt at each access, so a caller that loops over one by
// index should fetch it once first.
void add_stream_diagnostics_class(py::module_& module) {
    using D = rtcm::StreamDiagnostics;
    auto cls = add_class<D>(module, "RtcmStreamDiagnostics",
                            "Diagnostics collected while scanning an RTCM byte stream.");
    no_constructor(cls);
    cls.def_property_readonly("resync_bytes", [](const D& d) { return d.resync_bytes; })
        .def_property_readonly("crc_failures", [](const D& d) { return d.crc_failures; })
        .def_property_readonly("unread_spans",
                               [](const D& d) {
                                   // Each span becomes an (offset, length) pair, not a (start,
                                   // end) pair: four unread bytes starting at offset 10 appear as
                                   // (10, 4).
                                   py::list out;
                                   for (const auto& span : d.unread_spans) {
                                       out.append(py::make_tuple(span.offset, span.length));
                                   }
                                   return out;
                               })
        .def_property_readonly("skipped_frames", [](const D& d) { return skips_to_py(d.skipped_frames); })
        .def_property_readonly("departures", [](const D& d) { return stream_departures_to_py(d.departures); })
        .def_property_readonly("is_clean", [](const D& d) { return d.is_clean(); })
        .def("__repr__", [](const D& d) {
            // Frames and departures are shown as counts, which keeps the repr short for a long
            // stream. The unread spans are not mentioned in it.
            return Repr("RtcmStreamDiagnostics")
                .field("resync_bytes", plain(d.resync_bytes))
                .field("crc_failures", plain(d.crc_failures))
                .field("skipped_frames", plain(d.skipped_frames.size()))
                .field("departures", plain(d.departures.size()))
                .str();
        });
}

void add_stream_class(py::module_& module) {
    using S = rtcm::RtcmStream;
    auto cls = add_class<S>(module, "RtcmStream", "A decoded RTCM byte stream plus forgiving-parse diagnostics.");
    no_constructor(cls);
    // The conversion of all messages runs at every access to `messages`, from a const stream that
    // keeps its own data. decode_rtcm, by contrast, can move its messages into the converter.
    cls.def_property_readonly("messages", [](const S& s) { return messages_to_py(s.messages); })
        .def_property_readonly("diagnostics", [](const S& s) { return py::cast(rtcm::StreamDiagnostics(s.diagnostics)); })
        .def("__repr__", [](const S& s) {
            return Repr("RtcmStream")
                .field("messages", plain(s.messages.size()))
                .field("resync_bytes", plain(s.diagnostics.resync_bytes))
                .field("skipped_frames", plain(s.diagnostics.skipped_frames.size()))
                .str();
        });
}

void add_decode_rtcm(py::module_& module) {
    // The first docstring line, up to the "--" marker, has the form CPython reads as a text
    // signature. It is written by hand, so it must be kept in step with the py::arg names below.
    add_function(module, "decode_rtcm", &decode_rtcm,
                 "decode_rtcm(data)\n--\n\n"
                 "Decode a byte buffer of RTCM frames in full into the message IR.\n\n"
                 "A stray byte, a CRC-24Q failure, a trailing partial frame or a frame whose\n"
                 "body does not decode raises `RtcmParseError`.",
                 py::arg("data"));
}

void add_decode_rtcm_stream(py::module_& module) {
    // The default policy is evaluated once, when the module is set up, and not at each call.
    add_function(module, "decode_rtcm_stream", &decode_rtcm_stream,
                 "decode_rtcm_stream(data, policy=...)\n--\n\n"
                 "Decode every frame of a byte buffer that may hold noise, damaged frames and a\n"
                 "cut-off last frame, with an account of every byte and frame not used: each run\n"
                 "of bytes outside CRC-valid frames is in `diagnostics.unread_spans` as\n"
                 "(offset, length), each frame that did not decode in `skipped_frames`.",
                 py::arg("data"), py::arg("policy") = strict_policy());
}

void add_decode_rtcm_message(py::module_& module) {
    // The departures found under a lenient policy are dropped here, so a caller cannot tell from
    // the result that there were any.
    add_function(
        module, "decode_rtcm_message",
        [](py::object body, py::object policy) { return message_to_py(std::move(decode_body(body, policy).message)); },
        "decode_rtcm_message(body, policy=...)\n--\n\n"
        "Decode a single RTCM 3 message body (the bytes between a frame's length\n"
        "word and its CRC). An unrecognized message number decodes to the\n"
        "\"unsupported\" variant.",
        py::arg("body"), py::arg("policy") = strict_policy());
}

void add_decode_rtcm_message_with_policy(py::module_& module) {
    add_function(
        module, "decode_rtcm_message_with_policy",
        [](py::object body, py::object policy) {
            // The decoded value needs a name because two of its members are used: the departures
            // are converted first, then the message is moved out.
            rtcm::Message::Decoded decoded = decode_body(body, policy);
            py::list departures = departures_to_py(decoded.departures);
            return py::make_tuple(message_to_py(std::move(decoded.message)), departures);
        },
        "decode_rtcm_message_with_policy(body, policy)\n--\n\n"
        "Decode a single RTCM 3 message body under `policy`, returning the message\n"
        "and the departures read (always empty under `RtcmPolicy.STRICT`).",
        py::arg("body"), py::arg("policy"));
}

void add_encode_rtcm_frame(py::module_& module) {
    add_function(
        module, "encode_rtcm_frame",
        [](py::object body) {
            // Only the framing step is done here; the body is not decoded first, so whether it
            // holds a meaningful message is not looked at.
            auto frame = rtcm::framing::encode_frame(bytes_arg(body, "body"));
            if (!frame) throw to_rtcm_err(std::move(frame.error()));
            return py_bytes(*frame);
        },
        "encode_rtcm_frame(body)\n--\n\n"
        "Wrap a message body in an RTCM transport frame (preamble, length, CRC-24Q).",
        py::arg("body"));
}

void add_rtcm_message_number(py::module_& module) {
    add_function(
        module, "rtcm_message_number",
        [](py::object body) {
            // Reads the number without decoding the rest of the body. The twelve bits come first,
            // high bit foremost: a body starting with the bytes 3E D0 has 0x3ED, which is 1005.
            auto number = rtcm::message_number(bytes_arg(body, "body"));
            if (!number) throw to_rtcm_err(std::move(number.error()));
            return *number;
        },
        "rtcm_message_number(body)\n--\n\n"
        "Read the 12-bit RTCM message number from the start of a message body.",
        py::arg("body"));
}

}  // namespace veldrian::bind::rtcm_binding
