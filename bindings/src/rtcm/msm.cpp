// The MSM classes: RtcmMsmHeader, RtcmMsmSatellite, RtcmMsmSignal and
// RtcmMsmMessage, read-only holders of the raw transmitted values. Getters of
// nested objects hand out copies; constructors only convert argument types,
// and what the message cannot carry is refused when it is encoded.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
namespace id = veldrian_core::id;
using rtcm::msm::MsmHeader;
using rtcm::msm::MsmMessage;
using rtcm::msm::MsmSatellite;
using rtcm::msm::MsmSignal;

// The bounds passed to to_int_in_range are those of int16, so a result inside them survives the
// narrowing cast unchanged; 32767 stays 32767. The conversion goes in as a callable, so it runs
// inside arg_convert, which also holds the argument name.
std::int16_t arg_i16(py::handle obj, const char* name) {
    return static_cast<std::int16_t>(arg_convert(name, [&] { return to_int_in_range(obj, -32768, 32767); }));
}

// A character as a quoted character literal: 'g'.
std::string quoted_char(std::string_view utf8) {
    if (utf8 == "'") return "'\\''";
    if (utf8 == "\\") return "'\\\\'";
    return "'" + std::string(utf8) + "'";
}

// Counts characters rather than bytes, so that parse_system can tell one non-ASCII character from
// several letters.
std::size_t code_points(std::string_view utf8) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx, and every other byte starts a
    // character. For é, the bytes C3 A9 mask to C0 and 80, so only the first is counted and the
    // result is 1. Empty text gives 0.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Factory behind RtcmMsmHeader.__init__. The parameters are plain py::object, so pybind11 passes
// on whatever the caller gave and the arg_ helpers do the converting, each with the name of its
// argument. Fields are converted in order, so with several bad arguments the first one decides the
// exception.
MsmHeader header_new(py::object reference_station_id, py::object epoch_time, py::object multiple_message,
                     py::object iods, py::object reserved, py::object clock_steering, py::object external_clock,
                     py::object divergence_free_smoothing, py::object smoothing_interval) {
    MsmHeader h;
    h.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    h.epoch_time = arg_u32(epoch_time, "epoch_time");
    h.multiple_message = arg_bool(multiple_message, "multiple_message");
    h.iods = arg_u8(iods, "iods");
    h.reserved = arg_u8(reserved, "reserved");
    h.clock_steering = arg_u8(clock_steering, "clock_steering");
    h.external_clock = arg_u8(external_clock, "external_clock");
    h.divergence_free_smoothing = arg_bool(divergence_free_smoothing, "divergence_free_smoothing");
    h.smoothing_interval = arg_u8(smoothing_interval, "smoothing_interval");
    return h;
}

MsmSatellite satellite_new(py::object id, py::object rough_range_ms, py::object rough_range_mod1,
                           py::object extended_info, py::object rough_phase_range_rate_m_s) {
    MsmSatellite s;
    s.id = arg_u8(id, "id");
    // arg_optional keeps an absent value apart from a zero: None leaves the field empty, while 0
    // is stored as a present value. The lambda repeats the argument name because the conversion of
    // a present value happens inside it.
    s.rough_range_ms = arg_optional(rough_range_ms, [](py::handle h) { return arg_u8(h, "rough_range_ms"); });
    s.rough_range_mod1 = arg_u16(rough_range_mod1, "rough_range_mod1");
    s.extended_info = arg_optional(extended_info, [](py::handle h) { return arg_u8(h, "extended_info"); });
    s.rough_phase_range_rate_m_s = arg_optional(
        rough_phase_range_rate_m_s, [](py::handle h) { return arg_i16(h, "rough_phase_range_rate_m_s"); });
    return s;
}

// Only the two ids are mandatory values; each of the other fields may be None and is then stored
// as an empty optional. half_cycle_ambiguity therefore has three states: absent, false and true.
MsmSignal signal_new(py::object satellite_id, py::object signal_id, py::object fine_pseudorange,
                     py::object fine_phase_range, py::object lock_time_indicator, py::object half_cycle_ambiguity,
                     py::object cnr, py::object fine_phase_range_rate) {
    MsmSignal s;
    s.satellite_id = arg_u8(satellite_id, "satellite_id");
    s.signal_id = arg_u8(signal_id, "signal_id");
    s.fine_pseudorange = arg_optional(fine_pseudorange, [](py::handle h) { return arg_i32(h, "fine_pseudorange"); });
    s.fine_phase_range = arg_optional(fine_phase_range, [](py::handle h) { return arg_i32(h, "fine_phase_range"); });
    s.lock_time_indicator =
        arg_optional(lock_time_indicator, [](py::handle h) { return arg_u16(h, "lock_time_indicator"); });
    s.half_cycle_ambiguity =
        arg_optional(half_cycle_ambiguity, [](py::handle h) { return arg_bool(h, "half_cycle_ambiguity"); });
    s.cnr = arg_optional(cnr, [](py::handle h) { return arg_u16(h, "cnr"); });
    s.fine_phase_range_rate =
        arg_optional(fine_phase_range_rate, [](py::handle h) { return arg_i16(h, "fine_phase_range_rate"); });
    return s;
}

// Works in two stages. First all arguments are converted to C++ types, then the system and kind
// texts are looked up and the mask is settled. A wrongly typed trailing_bits is thus reported
// ahead of an unknown system letter, although system comes earlier in the argument list.
MsmMessage message_new(py::object message_number, py::object system, py::object kind, py::object header,
                       py::object satellites, py::object signals, py::object signal_mask, py::object trailing_bits) {
    MsmMessage m;
    m.message_number = arg_u16(message_number, "message_number");
    // Only the conversion to text happens here; the meaning of both texts is checked by
    // parse_system and parse_msm_kind further down, after the remaining arguments have been
    // converted.
    const std::string system_text = arg_str(system, "system");
    const std::string kind_text = arg_str(kind, "kind");
    m.header = arg_convert("header", [&] { return value_from_py<MsmHeader>(header, "RtcmMsmHeader"); });
    m.satellites = arg_list<MsmSatellite>(satellites, "satellites", [](py::handle h) {
        return value_from_py<MsmSatellite>(h, "RtcmMsmSatellite");
    });
    m.signals = arg_list<MsmSignal>(
        signals, "signals", [](py::handle h) { return value_from_py<MsmSignal>(h, "RtcmMsmSignal"); });
    // The mask stays optional until the end, because a missing mask has to be told apart from an
    // explicit 0.
    const auto mask = arg_optional(signal_mask, [](py::handle h) { return arg_u32(h, "signal_mask"); });
    m.trailing_bits = trailing_bits_arg(trailing_bits);
    m.system = parse_system(system_text);
    m.kind = parse_msm_kind(kind_text);
    // Tests whether a mask was given, not whether it is nonzero, so an explicit 0 is kept. With
    // None the mask is derived from m.signals, which must already be filled at this point. A given
    // mask is stored without comparing it to the signals.
    m.signal_mask = mask ? *mask : rtcm::msm::msm_signal_mask(m.signals);
    return m;
}

}  // namespace

// Stands outside the anonymous namespace because the network message constructors call it too. The
// elements are first gathered as a vector of bool and then copied in the same order into the
// library's bit container; an empty sequence gives empty trailing bits.
rtcm::TrailingBits trailing_bits_arg(py::handle obj) {
    const std::vector<bool> bits = arg_list<bool>(obj, "trailing_bits", [](py::handle h) { return to_bool(h); });
    return rtcm::TrailingBits(bits.begin(), bits.end());
}

// The reverse of trailing_bits_arg, shared with the network classes. Each call builds a new list,
// so a caller who changes the result does not touch the message. The entries are Python bools, in
// stored order.
py::list bits_to_py(const rtcm::TrailingBits& bits) {
    py::list out;
    for (bool b : bits) out.append(py::bool_(b));
    return out;
}

// Failures come in two kinds, both raised as ValueError. Text that is not exactly one character,
// such as "" or "GR", is called invalid, while a single character without a constellation is
// called an unknown letter.
id::GnssSystem parse_system(const std::string& text) {
    if (code_points(text) != 1) {
        throw py::value_error(fmt::format("invalid RTCM MSM system {}; expected a single letter", debug_text(text)));
    }
    // One character may still take several bytes. For é the code point count is 1 but size() is 2,
    // so the lookup is skipped and the text falls into the unknown letter branch instead of being
    // judged by its first byte alone.
    const auto system = text.size() == 1 ? id::system_from_letter(text[0]) : std::nullopt;
    if (!system) throw py::value_error(fmt::format("unknown RTCM MSM system letter {}", quoted_char(text)));
    return *system;
}

// Finds the kind by comparing the text with msm_kind_text for each enumerator value from 0 to 6.
// The spelling is thus the one the kind getter returns, and a text read from a message can be
// passed back in. The match is exact, with no trimming or case folding.
rtcm::MsmKind parse_msm_kind(const std::string& text) {
    // The cast relies on the enumerators being numbered 0 to 6 without gaps. A kind added beyond
    // that range would not be found until this bound is raised.
    for (unsigned k = 0; k < 7; ++k) {
        const auto kind = static_cast<rtcm::MsmKind>(k);
        if (text == rtcm::msm_kind_text(kind)) return kind;
    }
    throw py::value_error(
        fmt::format("unknown RTCM MSM kind {}; expected \"msm1\" through \"msm7\"", debug_text(text)));
}

void add_msm_header_class(py::module_& module) {
    using H = MsmHeader;
    // The docstring follows the CPython text signature convention: class name, parameter list,
    // then "--" and a blank line. CPython splits that part off as the signature, so it has to be
    // kept in step with the py::arg list by hand.
    auto cls = add_class<H>(module, "RtcmMsmHeader",
                            "RtcmMsmHeader(reference_station_id, epoch_time, multiple_message, iods, reserved, "
                            "clock_steering, external_clock, divergence_free_smoothing, smoothing_interval)\n--\n\n"
                            "The MSM header common to every MSM type.");
    // pybind11 pairs the py::arg entries with the parameters of header_new by position. Swapping
    // two names here would compile and silently send a keyword argument to the wrong field. There
    // are no defaults, so all nine values must be given.
    cls.def(py::init(&header_new),
            "__init__(self, reference_station_id, epoch_time, multiple_message, iods, reserved, clock_steering, "
            "external_clock, divergence_free_smoothing, smoothing_interval)\n--\n\n",
            py::arg("reference_station_id"), py::arg("epoch_time"), py::arg("multiple_message"), py::arg("iods"),
            py::arg("reserved"), py::arg("clock_steering"), py::arg("external_clock"),
            py::arg("divergence_free_smoothing"), py::arg("smoothing_interval"));
    cls.def_property_readonly("reference_station_id", [](const H& h) { return h.reference_station_id; })
        .def_property_readonly("epoch_time", [](const H& h) { return h.epoch_time; })
        .def_property_readonly("multiple_message", [](const H& h) { return h.multiple_message; })
        .def_property_readonly("iods", [](const H& h) { return h.iods; })
        .def_property_readonly("reserved", [](const H& h) { return h.reserved; })
        .def_property_readonly("clock_steering", [](const H& h) { return h.clock_steering; })
        .def_property_readonly("external_clock", [](const H& h) { return h.external_clock; })
        .def_property_readonly("divergence_free_smoothing", [](const H& h) { return h.divergence_free_smoothing; })
        .def_property_readonly("smoothing_interval", [](const H& h) { return h.smoothing_interval; })
        .def("__repr__", [](const H& h) {
            return Repr("RtcmMsmHeader")
                .field("reference_station_id", plain(h.reference_station_id))
                .field("epoch_time", plain(h.epoch_time))
                .str();
        });
}

void add_msm_satellite_class(py::module_& module) {
    using S = MsmSatellite;
    auto cls = add_class<S>(module, "RtcmMsmSatellite",
                            "RtcmMsmSatellite(id, rough_range_ms, rough_range_mod1, extended_info=None, "
                            "rough_phase_range_rate_m_s=None)\n--\n\n"
                            "Per-satellite data for one MSM satellite.");
    // rough_range_ms accepts None but has no default, so a caller must state its absence
    // explicitly. Only the last two arguments may be left out, and they then arrive in
    // satellite_new as None.
    cls.def(py::init(&satellite_new),
            "__init__(self, id, rough_range_ms, rough_range_mod1, extended_info=None, "
            "rough_phase_range_rate_m_s=None)\n--\n\n",
            py::arg("id"), py::arg("rough_range_ms"), py::arg("rough_range_mod1"),
            py::arg("extended_info") = py::none(), py::arg("rough_phase_range_rate_m_s") = py::none());
    // The optional fields go through optional_to_py, mirroring arg_optional in satellite_new; the
    // plain integers are returned directly. No setters are registered, so assigning to a property
    // from Python fails.
    cls.def_property_readonly("id", [](const S& s) { return s.id; })
        .def_property_readonly("rough_range_ms", [](const S& s) { return optional_to_py(s.rough_range_ms); })
        .def_property_readonly("rough_range_mod1", [](const S& s) { return s.rough_range_mod1; })
        .def_property_readonly("extended_info", [](const S& s) { return optional_to_py(s.extended_info); })
        .def_property_readonly("rough_phase_range_rate_m_s",
                               [](const S& s) { return optional_to_py(s.rough_phase_range_rate_m_s); })
        .def("__repr__", [](const S& s) { return Repr("RtcmMsmSatellite").field("id", plain(s.id)).str(); });
}

void add_msm_signal_class(py::module_& module) {
    using S = MsmSignal;
    auto cls = add_class<S>(module, "RtcmMsmSignal",
                            "RtcmMsmSignal(satellite_id, signal_id, fine_pseudorange, fine_phase_range, "
                            "lock_time_indicator, half_cycle_ambiguity, cnr, fine_phase_range_rate=None)\n--\n\n"
                            "Per-cell signal data for one active (satellite, signal) pair.");
    cls.def(py::init(&signal_new),
            "__init__(self, satellite_id, signal_id, fine_pseudorange, fine_phase_range, lock_time_indicator, "
            "half_cycle_ambiguity, cnr, fine_phase_range_rate=None)\n--\n\n",
            py::arg("satellite_id"), py::arg("signal_id"), py::arg("fine_pseudorange"), py::arg("fine_phase_range"),
            py::arg("lock_time_indicator"), py::arg("half_cycle_ambiguity"), py::arg("cnr"),
            py::arg("fine_phase_range_rate") = py::none());
    cls.def_property_readonly("satellite_id", [](const S& s) { return s.satellite_id; })
        .def_property_readonly("signal_id", [](const S& s) { return s.signal_id; })
        .def_property_readonly("fine_pseudorange", [](const S& s) { return optional_to_py(s.fine_pseudorange); })
        .def_property_readonly("fine_phase_range", [](const S& s) { return optional_to_py(s.fine_phase_range); })
        .def_property_readonly("lock_time_indicator", [](const S& s) { return optional_to_py(s.lock_time_indicator); })
        .def_property_readonly("half_cycle_ambiguity", [](const S& s) { return optional_to_py(s.half_cycle_ambiguity); })
        .def_property_readonly("cnr", [](const S& s) { return optional_to_py(s.cnr); })
        .def_property_readonly("fine_phase_range_rate", [](const S& s) { return optional_to_py(s.fine_phase_range_rate); })
        .def(
            "minimum_lock_time_ms",
            [](const S& s, py::object kind) {
                // The kind has to come from the caller because a signal does not store the kind of
                // its message. The text is parsed before the lookup, so an unknown kind raises
                // ValueError even for a cell without a lock indicator.
                const std::string text = arg_str(kind, "kind");
                return optional_to_py(s.minimum_lock_time_ms(parse_msm_kind(text)));
            },
            "minimum_lock_time_ms($self, kind)\n--\n\n"
            "Minimum continuous-lock time encoded by this cell's raw lock indicator.\n\n"
            "`kind` is the MSM kind text (\"msm1\" through \"msm7\") whose indicator table\n"
            "applies. Returns milliseconds, or `None` when the cell has no indicator or\n"
            "the indicator is past the kind's table.",
            py::arg("kind"))
        .def("__repr__", [](const S& s) {
            return Repr("RtcmMsmSignal")
                .field("satellite_id", plain(s.satellite_id))
                .field("signal_id", plain(s.signal_id))
                .str();
        });
}

void add_msm_message_class(py::module_& module) {
    using M = MsmMessage;
    auto cls = add_class<M>(module, "RtcmMsmMessage",
                            "RtcmMsmMessage(message_number, system, kind, header, satellites, signals, "
                            "signal_mask=None, trailing_bits=...)\n--\n\n"
                            "A decoded MSM1 through MSM7 multi-signal observation message.");
    // The default for trailing_bits is one empty tuple, created at registration and reused by
    // every call that omits the argument. Being immutable, it can't carry state between calls. The
    // None default of signal_mask is what makes message_new derive the mask.
    cls.def(py::init(&message_new),
            "__init__(self, message_number, system, kind, header, satellites, signals, signal_mask=None, "
            "trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("system"), py::arg("kind"), py::arg("header"), py::arg("satellites"),
            py::arg("signals"), py::arg("signal_mask") = py::none(), py::arg("trailing_bits") = py::tuple());
    // The system getter turns the enum back into a one-character string, which is the form
    // parse_system accepts. signal_mask returns the stored value, which is the derived mask when
    // the constructor received None.
    cls.def_property_readonly("message_number", [](const M& m) { return m.message_number; })
        .def_property_readonly(
            "system", [](const M& m) { return std::string(1, id::system_letter(m.system)); },
            "The constellation single-letter identifier (G, R, E, C, J, I or S).")
        .def_property_readonly("kind", [](const M& m) { return std::string(rtcm::msm_kind_text(m.kind)); })
        .def_property_readonly("header", [](const M& m) { return m.header; })
        .def_property_readonly("satellites",
                               [](const M& m) { return values_to_py(m.satellites); })
        .def_property_readonly("signals",
                               [](const M& m) { return values_to_py(m.signals); })
        .def_property_readonly("signal_mask", [](const M& m) { return m.signal_mask; },
                               "The DF395 signal mask as transmitted.")
        .def_property_readonly(
            "trailing_bits", [](const M& m) { return bits_to_py(m.trailing_bits); },
            "Every body bit after the last field, first bit first, when those bits are\n"
            "anything other than fewer than eight zeros, as read under\n"
            "`RtcmPolicy.LENIENT`; empty otherwise. A strict `encode` refuses a nonempty\n"
            "value.")
        .def("__repr__", [](const M& m) {
            // Prints the sizes of the two lists rather than their elements, so the text stays
            // short for a message with many cells. The system appears as a quoted character such
            // as 'G', while the kind goes through debug_text.
            return Repr("RtcmMsmMessage")
                .field("message_number", plain(m.message_number))
                .field("system", quoted_char(std::string(1, id::system_letter(m.system))))
                .field("kind", debug_text(rtcm::msm_kind_text(m.kind)))
                .field("satellites", plain(m.satellites.size()))
                .field("signals", plain(m.signals.size()))
                .str();
        });
}

}  // namespace veldrian::bind::rtcm_binding
