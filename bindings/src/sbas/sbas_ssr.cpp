// SBAS messages from Python: the enumerations, the departure, block and
// message classes, the block decoders and the PRN helpers. The SSR names
// that share this module's registration order join it with their own files.
#include "sbas/sbas_ssr.hpp"
#include "ssr/classes.hpp"

#include <cmath>
#include <string>

#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind {
namespace {

namespace sb = veldrian_core::sbas;
namespace id = veldrian_core::id;

// Builds the SBAS side of the Python module: enum classes, wrappers for core messages, blocks and
// departures, and functions to decode, encode and convert PRNs. Python arguments are first turned
// into core types, then the core codec runs; a failed result is thrown as an exception and a good
// one is cast to its wrapper. The plain and the policy variants share one decode and one encode
// helper, and differ in whether they hand back the departures. Each enum class comes from an
// accessor with a static cell, used by registration and argument conversion alike.
// register_sbas_ssr ties everything together in a fixed order.
constexpr EnumMember kWireForms[] = {{"FRAMED250", 0}, {"BODY226", 1}};
constexpr EnumMember kPolicies[] = {{"STRICT", 0}, {"LENIENT", 1}};
// These numbers are cast straight to and from the core enum, so they must equal the core's values.
// They aren't message types: GEO_NAV is kind 5, while its payload is message type 9.
constexpr EnumMember kKinds[] = {
    {"DO_NOT_USE", 0},        {"PRN_MASK", 1},    {"FAST_CORRECTIONS", 2},  {"INTEGRITY", 3},
    {"FAST_DEGRADATION", 4},  {"GEO_NAV", 5},     {"NETWORK_TIME", 6},      {"GEO_ALMANAC", 7},
    {"IGP_MASK", 8},          {"MIXED_CORRECTIONS", 9}, {"LONG_TERM_CORRECTIONS", 10}, {"IONO_DELAYS", 11},
    {"UNSUPPORTED", 12},
};

std::string_view wire_form_label(std::int64_t value) {
    return sb::wire_form_label(static_cast<sb::SbasWireForm>(value));
}
std::string_view kind_label(std::int64_t value) {
    return sb::message_kind_label(static_cast<sb::SbasMessageKind>(value));
}

// CPython reads this table up to the entry with a null name, so the last row must stay. The type's
// descriptors keep pointers into the table, which therefore needs static storage. The label getter
// receives wire_form_label as a template argument.
PyGetSetDef kWireFormGetset[] = {
    {"label", &enum_label_getter<&wire_form_label>, nullptr, "Stable wire-form label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kKindGetset[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable decoded message family label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A departure with the log line a reader found it on.
struct PySbasDeparture {
    // Empty when no log line is known; Python then sees None.
    std::optional<std::uint64_t> line;
    // Held by value, so the Python object outlives the decode or encode result it came from.
    sb::SbasDeparture departure;
};

py::object kind_to_py(sb::SbasMessageKind kind) {
    return enum_new_instance(sbas_message_kind_type(), static_cast<std::int64_t>(kind));
}

// The bytes of a `bytes` argument, borrowed for the call.
std::span<const std::uint8_t> bytes_arg(py::handle obj, const char* name) {
    // The macros below don't check the type, so nothing but a bytes object may get past this test.
    // They rely on the arg_bytes call to throw for anything else.
    if (!PyBytes_Check(obj.ptr())) {
        static_cast<void>(arg_bytes(obj, name));  // raises the argument TypeError
    }
    // The span points into the Python object without copying. The caller must hold a reference for
    // as long as the span is used, as decode does through its own bytes parameter.
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj.ptr())),
            static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr()))};
}

py::object py_bytes(const std::vector<std::uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::list departures_to_py(const std::vector<sb::SbasDeparture>& departures) {
    py::list out;
    for (const auto& d : departures) out.append(sbas_departure_to_py(d));
    return out;
}

// Shared by both decode functions. Arguments are converted in the order bytes, form, policy, so
// when several are wrong the error concerns the first. A core failure becomes an RTCM exception
// here, and callers can use the returned block and departures without another check.
sb::SbasBlock::Decoded decode(py::object bytes, py::object form, py::object policy) {
    const auto data = bytes_arg(bytes, "bytes");
    const sb::SbasWireForm f = sbas_wire_form_arg(form, "form");
    const sb::SbasPolicy p = sbas_policy_arg(policy, "policy");
    auto decoded = sb::SbasBlock::decode_with_policy(data, f, p);
    if (!decoded) throw to_rtcm_err(std::move(decoded.error()));
    return std::move(*decoded);
}

py::object decode_sbas_block(py::object bytes, py::object form, py::object policy) {
    // Only the block is kept; departures accepted under the lenient policy are dropped without
    // notice. A caller who needs them has to use decode_sbas_block_with_policy.
    return py::cast(std::move(decode(bytes, form, policy).block));
}

py::object decode_sbas_block_with_policy(py::object bytes, py::object form, py::object policy) {
    auto decoded = decode(bytes, form, policy);
    // Moving the block out leaves the departures untouched, as they are a separate member, so they
    // can still be read below.
    py::object block = py::cast(std::move(decoded.block));
    return py::make_tuple(block, departures_to_py(decoded.departures));
}

// Serves both encode methods of SbasBlock. It converts failures with to_rtcm_encode_err, where
// decode uses to_rtcm_err, so the two directions raise through different converters.
sb::SbasBlock::Encoded encode(const sb::SbasBlock& block, py::object policy) {
    const sb::SbasPolicy p = sbas_policy_arg(policy, "policy");
    auto encoded = sb::SbasBlock::encode_with_policy(block, p);
    if (!encoded) throw to_rtcm_encode_err(std::move(encoded.error()));
    return std::move(*encoded);
}

py::object sbas_prn_to_satellite_id(py::object prn) {
    const auto sat = sb::sbas_prn_to_sat(arg_u16(prn, "prn"));
    return sat ? py::object(utf8_str(sat->token())) : py::object(py::none());
}

// Bad input has two outcomes: text that doesn't parse as a satellite raises a ValueError from
// parse_satellite, while a valid satellite without an SBAS PRN returns None.
py::object satellite_id_to_sbas_prn(py::object satellite_id) {
    const auto prn = sb::sat_to_sbas_prn(parse_satellite(arg_str(satellite_id, "satellite_id")));
    return prn ? py::object(py::int_(*prn)) : py::object(py::none());
}

std::string block_repr(const sb::SbasBlock& b) {
    return "SbasBlock(form=" + std::string(sb::wire_form_label(b.form)) +
           ", message_type=" + std::to_string(b.message_type()) +
           ", kind=" + std::string(sb::message_kind_label(b.kind())) + ")";
}

std::string message_repr(const sb::SbasMessage& m) {
    return "SbasMessage(message_type=" + std::to_string(m.message_type()) +
           ", kind=" + std::string(sb::message_kind_label(m.kind())) + ")";
}

// Getter behind the payload properties of SbasMessage. The message value is a variant, so at most
// one of these properties differs from None. For a type 3 message fast_corrections returns a
// payload and prn_mask returns None. Casting the const reference copies the payload, so the result
// doesn't depend on the message.
template <typename T>
py::object payload_if(const sb::SbasMessage& m) {
    if (const auto* p = std::get_if<T>(&m.value)) return py::cast(*p);
    return py::none();
}

void add_message_class(py::module_& module) {
    using M = sb::SbasMessage;
    auto cls = add_class<M>(module, "SbasMessage", "Decoded SBAS message payload.");
    no_constructor(cls);
    // A new payload type needs its own property here, an entry in kKinds and a class in
    // add_sbas_payload_classes; without the class, reading the property would fail in py::cast.
    cls.def_property_readonly("message_type", [](const M& m) { return m.message_type(); }, "Numeric SBAS message type.")
        .def_property_readonly("kind", [](const M& m) { return kind_to_py(m.kind()); }, "Decoded SBAS message family.")
        .def_property_readonly("kind_label", [](const M& m) { return std::string(sb::message_kind_label(m.kind())); },
                               "Stable decoded message family label.")
        .def_property_readonly("do_not_use", &payload_if<sb::SbasDoNotUse>,
                               "Message type 0 payload, if this message is type 0.")
        .def_property_readonly("prn_mask", &payload_if<sb::SbasPrnMask>,
                               "Message type 1 payload, if this message is type 1.")
        .def_property_readonly("fast_corrections", &payload_if<sb::SbasFastCorrections>,
                               "Message type 2 through 5 payload, if present.")
        .def_property_readonly("integrity", &payload_if<sb::SbasIntegrity>, "Message type 6 payload, if present.")
        .def_property_readonly("fast_degradation", &payload_if<sb::SbasFastDegradation>,
                               "Message type 7 payload, if present.")
        .def_property_readonly("geo_nav", &payload_if<sb::SbasGeoNav>, "Message type 9 payload, if present.")
        .def_property_readonly("network_time", &payload_if<sb::SbasNetworkTime>,
                               "Message type 12 payload, if present.")
        .def_property_readonly("geo_almanac", &payload_if<sb::SbasGeoAlmanac>, "Message type 17 payload, if present.")
        .def_property_readonly("igp_mask", &payload_if<sb::SbasIgpMask>, "Message type 18 payload, if present.")
        .def_property_readonly("mixed_corrections", &payload_if<sb::SbasMixedCorrections>,
                               "Message type 24 payload, if present.")
        .def_property_readonly("long_term_corrections", &payload_if<sb::SbasLongTermCorrections>,
                               "Message type 25 payload, if present.")
        .def_property_readonly("iono_delays", &payload_if<sb::SbasIonoDelays>, "Message type 26 payload, if present.")
        .def_property_readonly("unsupported", &payload_if<sb::SbasUnsupported>,
                               "Unsupported payload, if this message type is not decoded.")
        .def("__repr__", &message_repr);
}

void add_block_class(py::module_& module) {
    using B = sb::SbasBlock;
    // The default policy of encode is evaluated while the method is being defined, not per call.
    // sbas_policy_type therefore has to work at this point, although the name SbasPolicy is added
    // to the module later.
    auto cls = add_class<B>(module, "SbasBlock", "Decoded SBAS message block.");
    no_constructor(cls);
    // The six pad bits round both wire forms up to whole bytes: 250 + 6 = 256 bits, or 32 bytes,
    // and 226 + 6 = 232 bits, or 29 bytes.
    cls.def_property_readonly("form",
                              [](const B& b) { return enum_new_instance(sbas_wire_form_type(), static_cast<int>(b.form)); },
                              "Wire encoding the block was read in.")
        .def_property_readonly("message_type", [](const B& b) { return b.message_type(); },
                               "Numeric SBAS message type.")
        .def_property_readonly("kind", [](const B& b) { return kind_to_py(b.kind()); }, "Decoded SBAS message family.")
        .def_property_readonly("kind_label", [](const B& b) { return std::string(sb::message_kind_label(b.kind())); },
                               "Stable decoded message family label.")
        .def_property_readonly("message", [](const B& b) { return b.message; }, "Decoded SBAS message payload.")
        .def_property_readonly("pad_bits", [](const B& b) { return b.pad_bits; },
                               "The six bits completing the last byte of either wire form, as read\n"
                               "and written back.")
        .def(
            "encode", [](const B& b, py::object policy) { return py_bytes(encode(b, policy).bytes); },
            "encode($self, policy=...)\n--\n\n"
            "Encode the block in its own wire form. A value the wire form cannot carry as held (a\n"
            "field wider than its width, a reserved-segment layout other than the message's, a raw\n"
            "payload that is not 212 bits) raises `RtcmEncodeError`, and under `SbasPolicy.STRICT`\n"
            "so does a preamble other than 0x53, 0x9A and 0xC6.",
            py::arg("policy") = enum_member(sbas_policy_type(), 0))
        .def(
            "encode_with_policy",
            [](const B& b, py::object policy) {
                // Encodes once, so the bytes and the departures describe the same run.
                auto encoded = encode(b, policy);
                return py::make_tuple(py_bytes(encoded.bytes), departures_to_py(encoded.departures));
            },
            "encode_with_policy($self, policy)\n--\n\n"
            "Encode under `policy`, returning the bytes and the departures written.",
            py::arg("policy"))
        .def("__repr__", &block_repr);
}

void add_departure_class(py::module_& module) {
    using D = PySbasDeparture;
    auto cls = add_class<D>(module, "SbasDeparture",
                            "A departure from the SBAS message or log format read or written under\n"
                            "`SbasPolicy.LENIENT`: `unrecognized_preamble` (with `preamble`) or\n"
                            "`declared_message_type` (with `declared` and `carried`). `line` is the log\n"
                            "line for a departure a log reader recorded.");
    no_constructor(cls);
    using Pre = sb::SbasDeparture::UnrecognizedPreamble;
    using Decl = sb::SbasDeparture::DeclaredMessageType;
    cls.def_property_readonly("kind", [](const D& d) { return std::string(d.departure.kind_label()); },
                              "Departure kind label.")
        .def_property_readonly(
            "preamble",
            [](const D& d) -> py::object {
                // The check is on the variant's alternative, not on the number, so None means
                // another kind of departure and a preamble of 0 still reads as 0.
                if (const auto* p = std::get_if<Pre>(&d.departure.value)) return py::int_(p->preamble);
                return py::none();
            },
            "The preamble as read, for `unrecognized_preamble`.")
        .def_property_readonly(
            "declared",
            [](const D& d) -> py::object {
                // declared and carried belong to the same alternative: for any one departure both
                // are ints or both are None.
                if (const auto* p = std::get_if<Decl>(&d.departure.value)) return py::int_(p->declared);
                return py::none();
            },
            "The message type the log record's field states, for\n`declared_message_type`.")
        .def_property_readonly(
            "carried",
            [](const D& d) -> py::object {
                if (const auto* p = std::get_if<Decl>(&d.departure.value)) return py::int_(p->carried);
                return py::none();
            },
            "The message type the record's message carries, for\n`declared_message_type`.")
        .def_property_readonly(
            "line", [](const D& d) { return d.line ? py::object(py::int_(*d.line)) : py::object(py::none()); },
            "One-based log line, for a departure a log reader recorded.")
        .def_property_readonly("message", [](const D& d) { return d.departure.display(); },
                               "The departure as the core states it.")
        .def("__repr__", [](const D& d) {
            return "SbasDeparture(kind=" + debug_text(d.departure.kind_label()) +
                   ", message=" + debug_text(d.departure.display()) + ")";
        });
}

}  // namespace

// The function-local cell lasts for the life of the process. Registration, defaults and argument
// checks all get the class through this accessor, so they don't depend on the name being in the
// module yet.
py::object sbas_wire_form_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SbasWireForm",
                     .doc = "Wire encoding for an SBAS message block.",
                     .members = kWireForms,
                     .getset = kWireFormGetset});
}

// No getset table is given, so unlike the other two enums this one gets no label property here.
py::object sbas_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SbasPolicy",
                     .doc = "How the SBAS codec and log readers treat a departure from the format,\n"
                            "mirroring the core `SbasPolicy`. A CRC mismatch in a framed block is\n"
                            "refused under both.",
                     .members = kPolicies});
}

py::object sbas_message_kind_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SbasMessageKind",
                     .doc = "Decoded SBAS message family.",
                     .members = kKinds,
                     .getset = kKindGetset});
}

// The name serves arg_convert for the argument being converted. The cast makes no range check, so
// it relies on enum_value_from_py to yield only numbers listed in kWireForms.
sb::SbasWireForm sbas_wire_form_arg(py::handle obj, const char* name) {
    return static_cast<sb::SbasWireForm>(
        arg_convert(name, [&] { return enum_value_from_py(sbas_wire_form_type(), obj); }));
}

sb::SbasPolicy sbas_policy_arg(py::handle obj, const char* name) {
    return static_cast<sb::SbasPolicy>(arg_convert(name, [&] { return enum_value_from_py(sbas_policy_type(), obj); }));
}

py::object sbas_departure_to_py(const sb::SbasDeparture& departure, std::optional<std::uint64_t> line) {
    return py::cast(PySbasDeparture{line, departure});
}

// Throws instead of returning an empty result, so callers can use the satellite directly. The
// message holds both the rejected text and the core's reason.
id::GnssSatelliteId parse_satellite(const std::string& text) {
    auto sat = id::GnssSatelliteId::parse(text);
    if (!sat) throw PendingError(&value_error_class, "invalid satellite_id " + debug_text(text) + ": " + sat.error().display());
    return *sat;
}

std::string py_satellite(const id::GnssSatelliteId& satellite) { return satellite.token(); }

// The time scale is converted before tow_s is tested, so a bad scale is reported first. NaN and
// both infinities are refused; week is passed on unchanged. The returned braces follow the core
// struct's order, with tow_s ahead of week, unlike the parameters.
veldrian_core::astro::time::model::GnssWeekTow gnss_week_tow(py::handle time_scale, std::uint32_t week, double tow_s) {
    const auto scale = arg_convert("time_scale", [&] { return frames::time_scale_from_py(time_scale); });
    if (!std::isfinite(tow_s)) throw PendingError(&value_error_class, "invalid time model tow_s: must be finite");
    return {tow_s, week, scale};
}

// Entry point for this group of names. Grouping the calls by topic would change the published
// order, so a new name has to go in at its intended position.
void register_sbas_ssr(py::module_& module) {
    // The order of these additions is the module's published order; the SSR
    // names take their places here as they are built.
    add_object(module, "SbasWireForm", sbas_wire_form_type());
    add_object(module, "SbasSolveMode", sbas_solve_mode_type());
    add_object(module, "SbasMessageKind", sbas_message_kind_type());
    add_message_class(module);
    add_sbas_payload_classes(module);
    add_block_class(module);
    add_sbas_log_block_class(module);
    add_sbas_store_classes(module);
    add_sbas_corrected_ephemeris_class(module);
    add_ssr_identity_classes(module);
    add_ssr_corrected_option_classes(module);
    add_ssr_value_classes(module);
    add_ssr_store_class(module);
    add_ssr_corrected_ephemeris_class(module);

    const py::object strict = enum_member(sbas_policy_type(), 0);
    // The doc text opens in CPython's signature form: name and parameters, a line of two hyphens,
    // then a blank line. Keep that first line in step with the py::arg list when parameters
    // change.
    add_function(module, "decode_sbas_block", &decode_sbas_block,
                 "decode_sbas_block(bytes, form, policy=...)\n--\n\n"
                 "Decode raw SBAS message bytes in the selected wire form. Under\n"
                 "`SbasPolicy.LENIENT` a preamble other than 0x53, 0x9A and 0xC6 is read and\n"
                 "kept; a CRC mismatch is refused under both.",
                 py::arg("bytes"), py::arg("form"), py::arg("policy") = strict);
    // A second name for the same C++ function, so it returns an SbasBlock and not an SbasMessage;
    // the payload is in the block's message property. A change to decode_sbas_block affects both
    // names.
    add_function(module, "decode_sbas_message", &decode_sbas_block,
                 "decode_sbas_message(bytes, form, policy=...)\n--\n\n"
                 "Decode raw SBAS message bytes in the selected wire form.",
                 py::arg("bytes"), py::arg("form"), py::arg("policy") = strict);
    add_sbas_log_line_functions(module);
    add_function(module, "sbas_prn_to_satellite_id", &sbas_prn_to_satellite_id,
                 "sbas_prn_to_satellite_id(prn)\n--\n\n"
                 "Convert an SBAS PRN to the package satellite token, if it is valid.",
                 py::arg("prn"));
    add_function(module, "satellite_id_to_sbas_prn", &satellite_id_to_sbas_prn,
                 "satellite_id_to_sbas_prn(satellite_id)\n--\n\n"
                 "Convert an SBAS satellite token to its PRN, if it is valid.",
                 py::arg("satellite_id"));
    add_ssr_functions(module);
    // The policy has no default here, unlike in the two functions above, so Python callers must
    // choose one.
    add_function(module, "decode_sbas_block_with_policy", &decode_sbas_block_with_policy,
                 "decode_sbas_block_with_policy(bytes, form, policy)\n--\n\n"
                 "Decode raw SBAS message bytes under `policy`, returning the block and the\n"
                 "departures read.",
                 py::arg("bytes"), py::arg("form"), py::arg("policy"));
    add_sbas_log_functions(module);

    // Only the name is added at this point. The class was already requested for the defaults of
    // encode and the decode functions.
    add_object(module, "SbasPolicy", sbas_policy_type());
    // May follow the functions that return departures, because the class is looked up when a
    // departure is cast, not when those functions are defined.
    add_departure_class(module);
    add_sbas_log_classes(module);
    add_sbas_unavailable_igp_class(module);
    add_ssr_ingest_classes(module);
}

}  // namespace veldrian::bind
