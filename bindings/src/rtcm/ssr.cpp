// RtcmSsrMessage: a decoded SSR orbit, clock, bias or URA message from
// Python, its header and records as tuples of the raw transmitted integers.
// Only decoding makes one.
#include <pybind11/pybind11.h>

#include <cstddef>

#include "id/gnss_system.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace ssr = veldrian_core::rtcm::ssr;
using ssr::SsrMessage;

// Exposes a decoded SSR message to Python as a read-only class whose header and records come out
// as tuples. One function per record kind packs a record into fixed positions, and tuples_of
// applies it over a vector to make a list in the same order. The bias kinds nest a second such
// list for their signals. Conversion runs on each property read, so changing a returned list does
// not touch the message. Position is the only label a value has, so inserting or moving a field
// shifts the indexes Python callers use.
template <typename T, typename F>
py::list tuples_of(const std::vector<T>& records, F&& tuple) {
    // Created at full length with empty slots, so each index has to be assigned before the list is
    // handed out.
    py::list out(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) out[i] = tuple(records[i]);
    return out;
}

py::tuple orbit_tuple(const ssr::SsrOrbitRecord& o) {
    // iod_crc keeps its place as None when absent, so `radial` is at index 3 either way.
    return py::make_tuple(o.satellite_id, o.iode, optional_to_py(o.iod_crc), o.radial, o.along, o.cross,
                          o.radial_rate, o.along_rate, o.cross_rate);
}

py::tuple clock_tuple(const ssr::SsrClockRecord& c) { return py::make_tuple(c.satellite_id, c.c0, c.c1, c.c2); }

py::tuple code_bias_tuple(const ssr::SsrCodeBiasRecord& r) {
    // A satellite and its signals as a pair: satellite 5 with two signals gives (5, [(0, -12), (2,
    // 7)]). Without signals the list is empty, not left out.
    return py::make_tuple(r.satellite_id, tuples_of(r.signals, [](const ssr::SsrCodeBias& b) {
                              return py::make_tuple(b.signal_id, b.bias);
                          }));
}

py::tuple phase_bias_tuple(const ssr::SsrPhaseBiasRecord& r) {
    // The two yaw values come before the signals, so the signal list is at index 3 here but at
    // index 1 in a code bias tuple.
    return py::make_tuple(r.satellite_id, r.yaw_angle, r.yaw_rate,
                          tuples_of(r.signals, [](const ssr::SsrPhaseBiasSignal& s) {
                              return py::make_tuple(s.signal_id, s.integer_indicator, s.wide_lane_integer_indicator,
                                                    s.discontinuity_counter, s.bias);
                          }));
}

py::tuple header_tuple(const ssr::SsrHeader& h) {
    // Ten items, with None at indexes 6 to 8 for optional fields that are absent. The last item is
    // the count stored in the header, not the length of a record list, so the two need not agree.
    return py::make_tuple(h.epoch_time, h.update_interval, h.multiple_message, h.iod_ssr, h.provider_id,
                          h.solution_id, optional_to_py(h.satellite_reference_datum),
                          optional_to_py(h.dispersive_bias_consistency), optional_to_py(h.mw_consistency),
                          h.satellite_count);
}

}  // namespace

void add_ssr_message_class(py::module_& module) {
    auto cls = add_class<SsrMessage>(module, "RtcmSsrMessage", nullptr);
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const SsrMessage& m) { return py::str(std::string(veldrian_core::rtcm::ssr_kind_text(m.kind))); })
        .def_property_readonly("system", [](const SsrMessage& m) { return gnss_system_to_py(m.system); })
        .def_property_readonly("message_number", [](const SsrMessage& m) { return m.message_number; })
        .def_property_readonly("igs_ssr_version", [](const SsrMessage& m) { return optional_to_py(m.igs_ssr_version); })
        .def(
            "igs_ssr_subtype", [](const SsrMessage& m) { return optional_to_py(m.igs_ssr_subtype()); },
            "igs_ssr_subtype($self)\n--\n\n")
        .def_property_readonly("header", [](const SsrMessage& m) { return header_tuple(m.header); })
        .def_property_readonly("orbit", [](const SsrMessage& m) { return tuples_of(m.orbit, orbit_tuple); })
        .def_property_readonly("clock", [](const SsrMessage& m) { return tuples_of(m.clock, clock_tuple); })
        .def_property_readonly("code_bias",
                               [](const SsrMessage& m) { return tuples_of(m.code_bias, code_bias_tuple); })
        .def_property_readonly("phase_bias",
                               [](const SsrMessage& m) { return tuples_of(m.phase_bias, phase_bias_tuple); })
        .def_property_readonly("ura",
                               [](const SsrMessage& m) {
                                   // Like the other record properties, an empty vector gives an
                                   // empty list, not None.
                                   return tuples_of(m.ura, [](const ssr::SsrUraRecord& u) {
                                       return py::make_tuple(u.satellite_id, u.ura);
                                   });
                               })
        .def_property_readonly("padding_bits", [](const SsrMessage& m) { return bits_to_py(m.padding_bits); });
}

}  // namespace veldrian::bind::rtcm_binding
