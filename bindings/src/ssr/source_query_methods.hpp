// The epoch-query methods of the corrected broadcast ephemeris classes,
// answered through the ephemeris bindings' generic single queries on the
// core source each class builds for the call. The satellite text is read
// first (named satellite_id); the generic query reads the rest and parses
// the token with the ephemeris functions' parser.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "sp3/ephemeris_queries.hpp"
#include "kit/args.hpp"

namespace veldrian::bind {

// Adds selected_state_at_epoch_query, transmit_epoch_clock_at_epoch_query,
// ephemeris_variance_at_epoch_query and
// clock_relativity_for_state_at_epoch_query; `with_source(self, work)` runs
// `work(core source)`.
template <typename Cls, typename WithSource>
void add_epoch_query_methods(Cls& cls, WithSource with_source) {
    namespace py = pybind11;
    using Py = typename Cls::type;
    using Query = py::object (*)(const veldrian_core::spp::source::EphemerisSource&, py::object, py::object,
                                 py::object);
    const auto def = [&](const char* name, const char* doc, const char* arg2, const char* arg3, auto query) {
        cls.def(
            name,
            [with_source, query](const Py& self, py::handle satellite_id, py::object a, py::object b) {
                const py::object text = py::str(arg_str(satellite_id, "satellite_id"));
                return with_source(self, [&](const auto& source) { return query(source, text, a, b); });
            },
            doc, py::arg("satellite_id"), py::arg(arg2), py::arg(arg3));
    };
    def("selected_state_at_epoch_query", "selected_state_at_epoch_query($self, satellite_id, epoch, selection_epoch)\n--\n\n",
        "epoch", "selection_epoch", Query(&ephemeris_queries::source_state_at_epoch_query));
    def("transmit_epoch_clock_at_epoch_query",
        "transmit_epoch_clock_at_epoch_query($self, satellite_id, epoch, selection_epoch)\n--\n\n", "epoch",
        "selection_epoch", Query(&ephemeris_queries::source_transmit_clock_at_epoch_query));
    def("ephemeris_variance_at_epoch_query",
        "ephemeris_variance_at_epoch_query($self, satellite_id, state_epoch, selection_epoch)\n--\n\n", "state_epoch",
        "selection_epoch", [](const auto& s, py::object t, py::object a, py::object b) {
            return py::object(py::float_(ephemeris_queries::source_variance_at_epoch_query(s, t, a, b)));
        });
    def("clock_relativity_for_state_at_epoch_query",
        "clock_relativity_for_state_at_epoch_query($self, satellite_id, epoch, position_ecef_m)\n--\n\n", "epoch",
        "position_ecef_m", Query(&ephemeris_queries::source_clock_relativity_at_epoch_query));
}

}  // namespace veldrian::bind
