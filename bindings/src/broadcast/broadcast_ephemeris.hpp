// The broadcast-ephemeris face of the RINEX binding: the store of a
// navigation file as `BroadcastEphemeris`, one evaluated record as
// `BroadcastEvaluation`, and the navigation readers that build the store.
// Other binding files borrow the store through `broadcast_ephemeris_ptr`.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "rinex_nav/mod.hpp"
#include "rinex_nav/store/store.hpp"

namespace veldrian::bind {

namespace py = pybind11;

struct BroadcastEphemeris {
    veldrian_core::rinex_nav::store::BroadcastStore store;
    std::optional<double> leap_seconds;
};
using BroadcastEphemerisPtr = std::shared_ptr<BroadcastEphemeris>;

// The shared store of a `BroadcastEphemeris` object; nullptr for anything else.
BroadcastEphemerisPtr broadcast_ephemeris_ptr(py::handle obj);

// `BroadcastEvaluation` (its place is before `KeplerianElements`).
void add_broadcast_evaluation(py::module_& module);
// `BroadcastEphemeris` (its place is after `IonoCorrections`).
void add_broadcast_ephemeris(py::module_& module);
// `parse_rinex_nav`, `load_rinex_nav` (before `parse_rinex_nav_records`).
void add_broadcast_ephemeris_functions(py::module_& module);

// `BroadcastRecord.evaluate`: the record at a seconds-of-week epoch.
py::object evaluate_broadcast_record(const veldrian_core::rinex_nav::BroadcastRecord& record, py::object t_sow_s);

}  // namespace veldrian::bind
