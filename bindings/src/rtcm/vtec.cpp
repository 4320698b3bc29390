// The SSR VTEC message from Python: RtcmSsrVtecMessage with its layers
// (RtcmSsrVtecLayer), and the evaluation of the model along one path
// (RtcmSsrVtecEvaluation, one RtcmSsrVtecLayerEvaluation per layer). Only
// decoding makes a message.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace vtec = veldrian_core::rtcm::vtec;

// A sequence of exactly three floats (any finite or not: the evaluation
// judges them).
std::array<double, 3> xyz_arg(py::handle obj, const char* name) {
    // The helper reports how many items the sequence held through `length`. That count is checked
    // before any indexing, so a sequence of two or four items ends in the argument error and
    // `values[2]` is read only when three items were there.
    std::size_t length = 0;
    const std::vector<double> values = arg_f64_list(obj, name, 3, &length);
    if (length != 3) {
        raise_argument_error(name, fmt::format("expected a sequence of 3 floats, got {} items", length));
    }
    return {values[0], values[1], values[2]};
}

// Serves both coefficient vectors of a layer. An empty vector gives an empty list, and each call
// builds a new list, so a change made to it in Python does not reach the layer.
template <typename T>
py::list ints_to_py(const std::vector<T>& values) {
    // A list made with a size starts with unset slots, so the loop has to fill every index before
    // the list is handed out.
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::int_(values[i]);
    return out;
}

}  // namespace

// Registers the layer class with read-only properties. `cosine` and `sine` go through `ints_to_py`
// and come out as integers, with no scaling applied here.
void add_vtec_layer_class(py::module_& module) {
    using L = vtec::SsrVtecLayer;
    auto cls = add_class<L>(module, "RtcmSsrVtecLayer", nullptr);
    no_constructor(cls);
    cls.def_property_readonly("height", [](const L& l) { return l.height; })
        .def_property_readonly("degree", [](const L& l) { return l.degree; })
        .def_property_readonly("order", [](const L& l) { return l.order; })
        .def_property_readonly("cosine", [](const L& l) { return ints_to_py(l.cosine); })
        .def_property_readonly("sine", [](const L& l) { return ints_to_py(l.sine); })
        .def_static(
            "coefficient_counts",
            [](py::object degree, py::object order) {
                // Each conversion carries its own argument name, so an error can tell a bad degree
                // from a bad order. The static method needs no layer: it asks the core directly
                // and returns the pair as (cosine, sine), the order callers unpack.
                const std::uint8_t n = arg_u8(degree, "degree");
                const std::uint8_t m = arg_u8(order, "order");
                const auto [cosine, sine] = L::coefficient_counts(n, m);
                return py::make_tuple(cosine, sine);
            },
            "coefficient_counts(degree, order)\n--\n\n", py::arg("degree"), py::arg("order"));
}

// Registers the result of one layer. Its properties are plain numbers read straight from the
// stored evaluation, with nothing recomputed on access; the unit is part of each name, where there
// is one.
void add_vtec_layer_evaluation_class(py::module_& module) {
    using E = vtec::SsrVtecLayerEvaluation;
    auto cls = add_class<E>(module, "RtcmSsrVtecLayerEvaluation", nullptr);
    no_constructor(cls);
    cls.def_property_readonly("stec_tecu", [](const E& e) { return e.stec_tecu; })
        .def_property_readonly("vtec_tecu", [](const E& e) { return e.vtec_tecu; })
        .def_property_readonly("mapping_factor", [](const E& e) { return e.mapping_factor; })
        .def_property_readonly("pierce_latitude_rad", [](const E& e) { return e.pierce_latitude_rad; })
        .def_property_readonly("pierce_longitude_rad", [](const E& e) { return e.pierce_longitude_rad; })
        .def_property_readonly("sun_fixed_longitude_rad", [](const E& e) { return e.sun_fixed_longitude_rad; });
}

// Registers the result for the whole path. `layers` converts the stored vector into Python objects
// on each read, so the class from `add_vtec_layer_evaluation_class` has to be registered by the
// time a caller reads it.
void add_vtec_evaluation_class(py::module_& module) {
    using E = vtec::SsrVtecEvaluation;
    auto cls = add_class<E>(module, "RtcmSsrVtecEvaluation", nullptr);
    no_constructor(cls);
    cls.def_property_readonly("layers", [](const E& e) { return values_to_py(e.layers); })
        .def_property_readonly("stec_tecu", [](const E& e) { return e.stec_tecu; })
        .def_property_readonly("pseudorange_delay_m", [](const E& e) { return e.pseudorange_delay_m; })
        .def_property_readonly("phase_range_advance_m", [](const E& e) { return e.phase_range_advance_m; });
}

// Registers the message class. Its `layers` depend in the same way on `add_vtec_layer_class`, and
// what `evaluate` returns depends on `add_vtec_evaluation_class`.
void add_vtec_message_class(py::module_& module) {
    using V = vtec::SsrVtecMessage;
    auto cls = add_class<V>(module, "RtcmSsrVtecMessage", nullptr);
    no_constructor(cls);
    cls.def_property_readonly("message_number", [](const V& v) { return v.message_number; })
        .def_property_readonly("igs_ssr_version", [](const V& v) { return optional_to_py(v.igs_ssr_version); })
        .def_property_readonly("epoch_time_s", [](const V& v) { return v.epoch_time_s; })
        .def_property_readonly("update_interval", [](const V& v) { return v.update_interval; })
        .def_property_readonly("multiple_message", [](const V& v) { return v.multiple_message; })
        .def_property_readonly("iod_ssr", [](const V& v) { return v.iod_ssr; })
        .def_property_readonly("provider_id", [](const V& v) { return v.provider_id; })
        .def_property_readonly("solution_id", [](const V& v) { return v.solution_id; })
        .def_property_readonly("quality_indicator", [](const V& v) { return v.quality_indicator; })
        .def_property_readonly("trailing_bits", [](const V& v) { return bits_to_py(v.trailing_bits); })
        .def_property_readonly("layers", [](const V& v) { return values_to_py(v.layers); })
        .def(
            "evaluate",
            [](const V& v, py::object receiver, py::object satellite, py::object seconds, py::object frequency) {
                // The lambda takes plain Python objects and converts them itself, in signature
                // order, so the first bad argument is the one reported, under its Python name.
                // With C++ parameter types pybind11 would answer with its general message about
                // incompatible arguments instead.
                const auto r = xyz_arg(receiver, "receiver_ecef_m");
                const auto s = xyz_arg(satellite, "satellite_transmit_ecef_m");
                const double t = arg_f64(seconds, "gps_seconds_of_day");
                const double f = arg_f64(frequency, "frequency_hz");
                // The core returns either an evaluation or an error. The error is moved into the
                // Python exception before the result is dereferenced, so the return below runs
                // only when a value is present.
                auto evaluation = v.evaluate(r, s, t, f);
                if (!evaluation) throw to_rtcm_conversion_err(std::move(evaluation.error()));
                // `*evaluation` is an lvalue, so without the move the whole evaluation, layer
                // vector included, would be copied. The lambda still returns by value, so nothing
                // refers to the local afterwards.
                return std::move(*evaluation);
            },
            "evaluate($self, receiver_ecef_m, satellite_transmit_ecef_m, gps_seconds_of_day, frequency_hz)\n--\n\n",
            py::arg("receiver_ecef_m"), py::arg("satellite_transmit_ecef_m"), py::arg("gps_seconds_of_day"),
            py::arg("frequency_hz"));
}

}  // namespace veldrian::bind::rtcm_binding
