// The Python `PreciseEphemerisInterpolant` class, and the two small answer
// classes every ephemeris-source query of the `ephemeris` module returns:
// `EphemerisQueryState` (one selected state) and `ClockRelativity` (the
// three-way relativistic clock term outcome).
//
// The interpolant class is registered here with its builders, attributes
// and scalar queries; other binding files add their methods to the same
// class (store export, batch queries) through `interpolant_class()`.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "astro/time/exact.hpp"
#include "sp3/interp/clock_relativity.hpp"
#include "sp3/interp/interpolant.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian::bind::precise_interpolant {

namespace py = pybind11;

using veldrian_core::sp3::interpolant::PreciseEphemerisInterpolant;

// Python objects share their interpolant; it never changes once built.
using InterpolantPtr = std::shared_ptr<PreciseEphemerisInterpolant>;
using InterpolantClass = py::class_<PreciseEphemerisInterpolant, InterpolantPtr>;

// The registered class, for adding methods once `register_interpolant`
// has run (before that, pybind11's "unregistered type" error).
InterpolantClass interpolant_class();

// The core query held by an `ExactEpochQuery` argument; anything else is
// the argument error for `name`.
const veldrian_core::astro::time::exact::ExactEpochQuery& epoch_query_arg(py::handle obj, const char* name);

// The interpolant held by a `PreciseEphemerisInterpolant` object (shared);
// anything else is the argument error for `name`.
InterpolantPtr interpolant_arg(py::handle obj, const char* name);

// A new Python object owning `interpolant`.
py::object interpolant_to_py(PreciseEphemerisInterpolant interpolant);

// A new `ClockRelativity` object holding the outcome.
py::object clock_relativity_to_py(const veldrian_core::sp3::interp::ClockRelativity& outcome);

// A new `EphemerisQueryState` object holding the answer.
py::object query_state_to_py(const veldrian_core::spp::source::PositionClockResult& state);

// Registration at the module's fixed slots.
void register_query_state(py::module_& module);      // EphemerisQueryState
void register_clock_relativity(py::module_& module);  // ClockRelativity
InterpolantClass register_interpolant(py::module_& module);  // PreciseEphemerisInterpolant

}  // namespace veldrian::bind::precise_interpolant
