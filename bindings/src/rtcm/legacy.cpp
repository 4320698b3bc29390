// Legacy observations (1001-1004, 1009-1012) and GLONASS code-phase biases
// (1230): read-only holders of the raw transmitted values. Nested objects
// are copies both ways; constructors only convert argument types.
#include <pybind11/pybind11.h>

#include <optional>

#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace rtcm = veldrian_core::rtcm;
using rtcm::code_phase_bias::GlonassCodePhaseBiases;
using rtcm::legacy::LegacyL1;
using rtcm::legacy::LegacyL2;
using rtcm::legacy::LegacyObservations;
using rtcm::legacy::LegacySatellite;

// Converts an optional 8-bit field. The absence test belongs to arg_optional, so the callback with
// arg_u8 only has to deal with a present value. The lambda keeps `name` as a bare pointer, which
// holds because the callers in this file pass string literals.
std::optional<std::uint8_t> opt_u8(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_u8(h, name); });
}

// Signed 16-bit counterpart of opt_u8, used by biases_new for its four bias fields. There is no
// ready arg_i16 in use here, so the range check and the argument name are put together by hand.
std::optional<std::int16_t> opt_i16(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) {
        // The bounds handed to to_int_in_range are exactly those of int16_t, so the cast that
        // follows cannot alter a value that passed: 32767 stays 32767, and 32768 lies outside the
        // range. Widening the bounds without changing the field type would let the cast wrap.
        return static_cast<std::int16_t>(arg_convert(name, [&] { return to_int_in_range(h, -32768, 32767); }));
    });
}

// Arguments are converted one by one in signature order, so the first conversion that fails ends
// the call and decides which argument is reported. Nothing compares the fields with each other;
// the values go in raw, without scaling.
LegacyL1 l1_new(py::object code_indicator, py::object pseudorange, py::object phase_range_minus_pseudorange,
                py::object lock_time_indicator, py::object pseudorange_modulus_ambiguity, py::object cnr) {
    LegacyL1 l1;
    // A flag here, while the field of the same name in l2_new is converted as an 8-bit number. The
    // two must not be merged into one helper.
    l1.code_indicator = arg_bool(code_indicator, "code_indicator");
    l1.pseudorange = arg_u32(pseudorange, "pseudorange");
    l1.phase_range_minus_pseudorange = arg_i32(phase_range_minus_pseudorange, "phase_range_minus_pseudorange");
    l1.lock_time_indicator = arg_u8(lock_time_indicator, "lock_time_indicator");
    // This field and cnr may be absent, so an empty optional is kept apart from a transmitted 0.
    l1.pseudorange_modulus_ambiguity = opt_u8(pseudorange_modulus_ambiguity, "pseudorange_modulus_ambiguity");
    l1.cnr = opt_u8(cnr, "cnr");
    return l1;
}

// Works like l1_new, but the L2 range and phase are stored relative to the L1 pseudorange, as raw
// signed integers. They are not added to an L1 value here, and the L1 half is not available to
// this function.
LegacyL2 l2_new(py::object code_indicator, py::object pseudorange_difference,
                py::object phase_range_minus_l1_pseudorange, py::object lock_time_indicator, py::object cnr) {
    LegacyL2 l2;
    l2.code_indicator = arg_u8(code_indicator, "code_indicator");
    // Same checked narrowing as in opt_i16, written inline because this field is required and must
    // not accept absence. A difference of -32768 is still a legal argument.
    l2.pseudorange_difference = static_cast<std::int16_t>(arg_convert(
        "pseudorange_difference", [&] { return to_int_in_range(pseudorange_difference, -32768, 32767); }));
    l2.phase_range_minus_l1_pseudorange =
        arg_i32(phase_range_minus_l1_pseudorange, "phase_range_minus_l1_pseudorange");
    l2.lock_time_indicator = arg_u8(lock_time_indicator, "lock_time_indicator");
    l2.cnr = opt_u8(cnr, "cnr");
    return l2;
}

// Builds one satellite entry from Python objects made earlier by the two signal classes. The l1
// part is required, while l2 and frequency_channel may be absent.
LegacySatellite satellite_new(py::object satellite_id, py::object frequency_channel, py::object l1, py::object l2) {
    LegacySatellite s;
    s.satellite_id = arg_u8(satellite_id, "satellite_id");
    s.frequency_channel = opt_u8(frequency_channel, "frequency_channel");
    // The outer arg_convert attaches the argument name "l1", and value_from_py checks for the
    // wanted type. The class name passed as text has to match the one registered in
    // add_legacy_l1_class, as the compiler cannot check that pairing.
    s.l1 = arg_convert("l1", [&] { return value_from_py<LegacyL1>(l1, "RtcmLegacyL1"); });
    // Absence is handled first by arg_optional, so the type check for RtcmLegacyL2 runs only on a
    // present object. Inside the callback `h` is the object to convert, the same one as the outer
    // `l2`.
    s.l2 = arg_optional(l2, [](py::handle h) {
        return arg_convert("l2", [&] { return value_from_py<LegacyL2>(h, "RtcmLegacyL2"); });
    });
    return s;
}

// Gathers the header fields and the satellite list as given, with no cross-checks. For example,
// satellite_count=5 with a list of two satellites is stored just so, and a message_number outside
// the legacy ranges is kept too; the `system` property then answers None for it.
LegacyObservations observations_new(py::object message_number, py::object reference_station_id,
                                    py::object epoch_time, py::object synchronous_gnss, py::object satellite_count,
                                    py::object divergence_free_smoothing, py::object smoothing_interval,
                                    py::object satellites, py::object trailing_bits) {
    LegacyObservations m;
    m.message_number = arg_u16(message_number, "message_number");
    m.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    m.epoch_time = arg_u32(epoch_time, "epoch_time");
    m.synchronous_gnss = arg_bool(synchronous_gnss, "synchronous_gnss");
    // Taken from the caller and not from the length of `satellites`, so the transmitted count
    // survives even where it differs from the list.
    m.satellite_count = arg_u8(satellite_count, "satellite_count");
    m.divergence_free_smoothing = arg_bool(divergence_free_smoothing, "divergence_free_smoothing");
    m.smoothing_interval = arg_u8(smoothing_interval, "smoothing_interval");
    // The callback runs per element and gives back a RtcmLegacySatellite value that is stored in
    // the vector. Later changes to the Python list therefore don't reach the message. The order of
    // the list is the order of the satellites.
    m.satellites = arg_list<LegacySatellite>(satellites, "satellites", [](py::handle h) {
        return value_from_py<LegacySatellite>(h, "RtcmLegacySatellite");
    });
    m.trailing_bits = trailing_bits_arg(trailing_bits);
    return m;
}

// Each of the four biases is optional on its own, so any combination can be built, even one with
// no bias at all. The presence mask is not an argument; it is read back through `signal_mask`.
GlonassCodePhaseBiases biases_new(py::object reference_station_id, py::object aligned, py::object reserved,
                                  py::object l1_ca, py::object l1_p, py::object l2_ca, py::object l2_p,
                                  py::object trailing_bits) {
    GlonassCodePhaseBiases b;
    b.reference_station_id = arg_u16(reference_station_id, "reference_station_id");
    b.aligned = arg_bool(aligned, "aligned");
    b.reserved = arg_u8(reserved, "reserved");
    // An absent bias and a bias of 0 are different states: the first leaves the optional empty,
    // the second stores the number 0. Replacing opt_i16 by a plain conversion with a default of 0
    // would lose that.
    b.l1_ca = opt_i16(l1_ca, "l1_ca");
    b.l1_p = opt_i16(l1_p, "l1_p");
    b.l2_ca = opt_i16(l2_ca, "l2_ca");
    b.l2_p = opt_i16(l2_p, "l2_p");
    b.trailing_bits = trailing_bits_arg(trailing_bits);
    return b;
}

}  // namespace

// Registers the L1 class. The doc text starts with the class name and its parameters, followed by
// a line with two dashes, which is the form CPython parses into `__text_signature__`; the name in
// the text must stay equal to the class name for that to work.
void add_legacy_l1_class(py::module_& module) {
    auto cls = add_class<LegacyL1>(module, "RtcmLegacyL1",
                                   "RtcmLegacyL1(code_indicator, pseudorange, phase_range_minus_pseudorange, "
                                   "lock_time_indicator, pseudorange_modulus_ambiguity, cnr)\n--\n\n");
    // pybind11 matches the py::arg names to the parameters of l1_new by position, so reordering
    // one list without the other would swap fields silently, since the parameters are all
    // py::object. The two optional fields have no default: a caller must pass None explicitly.
    cls.def(py::init(&l1_new),
            "__init__(self, code_indicator, pseudorange, phase_range_minus_pseudorange, lock_time_indicator, "
            "pseudorange_modulus_ambiguity, cnr)\n--\n\n",
            py::arg("code_indicator"), py::arg("pseudorange"), py::arg("phase_range_minus_pseudorange"),
            py::arg("lock_time_indicator"), py::arg("pseudorange_modulus_ambiguity"), py::arg("cnr"));
    cls.def_property_readonly("code_indicator", [](const LegacyL1& l) { return l.code_indicator; })
        .def_property_readonly("pseudorange", [](const LegacyL1& l) { return l.pseudorange; })
        .def_property_readonly("phase_range_minus_pseudorange",
                               [](const LegacyL1& l) { return l.phase_range_minus_pseudorange; })
        .def_property_readonly("lock_time_indicator", [](const LegacyL1& l) { return l.lock_time_indicator; })
        .def_property_readonly("pseudorange_modulus_ambiguity",
                               [](const LegacyL1& l) { return optional_to_py(l.pseudorange_modulus_ambiguity); })
        .def_property_readonly("cnr", [](const LegacyL1& l) { return optional_to_py(l.cnr); });
}

// Same pattern as the L1 class, with l2_new as factory. Here too the names in py::arg, the
// signature texts and the factory's parameters are three lists that must be kept in the same order
// by hand.
void add_legacy_l2_class(py::module_& module) {
    auto cls = add_class<LegacyL2>(module, "RtcmLegacyL2",
                                   "RtcmLegacyL2(code_indicator, pseudorange_difference, "
                                   "phase_range_minus_l1_pseudorange, lock_time_indicator, cnr)\n--\n\n");
    cls.def(py::init(&l2_new),
            "__init__(self, code_indicator, pseudorange_difference, phase_range_minus_l1_pseudorange, "
            "lock_time_indicator, cnr)\n--\n\n",
            py::arg("code_indicator"), py::arg("pseudorange_difference"),
            py::arg("phase_range_minus_l1_pseudorange"), py::arg("lock_time_indicator"), py::arg("cnr"));
    cls.def_property_readonly("code_indicator", [](const LegacyL2& l) { return l.code_indicator; })
        .def_property_readonly("pseudorange_difference", [](const LegacyL2& l) { return l.pseudorange_difference; })
        .def_property_readonly("phase_range_minus_l1_pseudorange",
                               [](const LegacyL2& l) { return l.phase_range_minus_l1_pseudorange; })
        .def_property_readonly("lock_time_indicator", [](const LegacyL2& l) { return l.lock_time_indicator; })
        .def_property_readonly("cnr", [](const LegacyL2& l) { return optional_to_py(l.cnr); });
}

// RtcmLegacySatellite nests the two signal classes. Their registration is needed when a satellite
// is built or read, as the casts look up the Python type at call time.
void add_legacy_satellite_class(py::module_& module) {
    using S = LegacySatellite;
    auto cls = add_class<S>(module, "RtcmLegacySatellite",
                            "RtcmLegacySatellite(satellite_id, frequency_channel, l1, l2)\n--\n\n");
    cls.def(py::init(&satellite_new), "__init__(self, satellite_id, frequency_channel, l1, l2)\n--\n\n",
            py::arg("satellite_id"), py::arg("frequency_channel"), py::arg("l1"), py::arg("l2"));
    // The lambdas return by value, so `l1` yields a fresh object on each read that does not depend
    // on the satellite's lifetime. For `l2`, both arms of the conditional are brought to
    // py::object, since py::none and the cast result would otherwise be of different types.
    cls.def_property_readonly("satellite_id", [](const S& s) { return s.satellite_id; })
        .def_property_readonly("frequency_channel", [](const S& s) { return optional_to_py(s.frequency_channel); })
        .def_property_readonly("l1", [](const S& s) { return s.l1; })
        .def_property_readonly("l2", [](const S& s) { return s.l2 ? py::cast(*s.l2) : py::object(py::none()); });
}

void add_legacy_observations_class(py::module_& module) {
    using M = LegacyObservations;
    auto cls = add_class<M>(module, "RtcmLegacyObservations",
                            "RtcmLegacyObservations(message_number, reference_station_id, epoch_time, "
                            "synchronous_gnss, satellite_count, divergence_free_smoothing, smoothing_interval, "
                            "satellites, trailing_bits=...)\n--\n\n");
    // Only trailing_bits has a default. The empty tuple is created once at registration and shared
    // by later calls, which does no harm because a tuple cannot be changed.
    cls.def(py::init(&observations_new),
            "__init__(self, message_number, reference_station_id, epoch_time, synchronous_gnss, satellite_count, "
            "divergence_free_smoothing, smoothing_interval, satellites, trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("reference_station_id"), py::arg("epoch_time"),
            py::arg("synchronous_gnss"), py::arg("satellite_count"), py::arg("divergence_free_smoothing"),
            py::arg("smoothing_interval"), py::arg("satellites"), py::arg("trailing_bits") = py::tuple());
    cls.def_property_readonly("message_number", [](const M& m) { return m.message_number; })
        .def_property_readonly("reference_station_id", [](const M& m) { return m.reference_station_id; })
        .def_property_readonly("epoch_time", [](const M& m) { return m.epoch_time; })
        .def_property_readonly("synchronous_gnss", [](const M& m) { return m.synchronous_gnss; })
        .def_property_readonly("satellite_count", [](const M& m) { return m.satellite_count; })
        .def_property_readonly("divergence_free_smoothing", [](const M& m) { return m.divergence_free_smoothing; })
        .def_property_readonly("smoothing_interval", [](const M& m) { return m.smoothing_interval; })
        .def_property_readonly("satellites",
                               [](const M& m) { return values_to_py(m.satellites); })
        .def_property_readonly("trailing_bits", [](const M& m) { return bits_to_py(m.trailing_bits); })
        .def_property_readonly("system", [](const M& m) -> py::object {
            // The system is not stored but derived from the message number at each read. 1004
            // gives GPS, 1012 gives GLONASS, and 1005 falls between the two ranges and gives None.
            // The lambda spells out its return type because the branches produce different types.
            const auto n = m.message_number;
            if (n >= 1001 && n <= 1004) return gnss_system_to_py(GnssSystem::Gps);
            if (n >= 1009 && n <= 1012) return gnss_system_to_py(GnssSystem::Glonass);
            // Reachable from Python, because observations_new does not limit the message number to
            // the two ranges.
            return py::none();
        });
}

void add_code_phase_biases_class(py::module_& module) {
    using B = GlonassCodePhaseBiases;
    auto cls = add_class<B>(module, "RtcmGlonassCodePhaseBiases",
                            "RtcmGlonassCodePhaseBiases(reference_station_id, aligned, reserved, l1_ca=None, "
                            "l1_p=None, l2_ca=None, l2_p=None, trailing_bits=...)\n--\n\n");
    // Unlike the L1 and L2 constructors, the optional fields default to None here, so a message
    // with only l1_ca can be built by naming that one argument after the three required ones.
    cls.def(py::init(&biases_new),
            "__init__(self, reference_station_id, aligned, reserved, l1_ca=None, l1_p=None, l2_ca=None, "
            "l2_p=None, trailing_bits=...)\n--\n\n",
            py::arg("reference_station_id"), py::arg("aligned"), py::arg("reserved"), py::arg("l1_ca") = py::none(),
            py::arg("l1_p") = py::none(), py::arg("l2_ca") = py::none(), py::arg("l2_p") = py::none(),
            py::arg("trailing_bits") = py::tuple());
    cls.def_property_readonly("reference_station_id", [](const B& b) { return b.reference_station_id; })
        .def_property_readonly("aligned", [](const B& b) { return b.aligned; })
        .def_property_readonly("reserved", [](const B& b) { return b.reserved; })
        .def_property_readonly("l1_ca", [](const B& b) { return optional_to_py(b.l1_ca); })
        .def_property_readonly("l1_p", [](const B& b) { return optional_to_py(b.l1_p); })
        .def_property_readonly("l2_ca", [](const B& b) { return optional_to_py(b.l2_ca); })
        .def_property_readonly("l2_p", [](const B& b) { return optional_to_py(b.l2_p); })
        .def_property_readonly("signal_mask", [](const B& b) { return b.signal_mask(); })
        .def_property_readonly("biases_m",
                               [](const B& b) {
                                   // The list is built anew on each read, with one entry per
                                   // element that biases_m() yields. Absent entries are kept as
                                   // None, so an index always means the same signal; skipping them
                                   // would shift the later ones.
                                   py::list out;
                                   for (const auto& m : b.biases_m()) {
                                       // The test asks whether a value is present, not whether it
                                       // is non-zero, so a bias of 0.0 comes out as 0.0 and not as
                                       // None.
                                       out.append(m ? py::object(py::float_(*m)) : py::object(py::none()));
                                   }
                                   return out;
                               })
        .def_property_readonly("trailing_bits", [](const B& b) { return bits_to_py(b.trailing_bits); });
}

}  // namespace veldrian::bind::rtcm_binding
