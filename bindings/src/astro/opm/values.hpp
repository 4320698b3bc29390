// The block classes of the `opm` binding module shared between its two
// files: their registration and the hash streams that `Opm.__hash__`
// composes from theirs.
#pragma once

#include <pybind11/pybind11.h>

#include "astro/opm/opm.hpp"
#include "hash/value_hash.hpp"

namespace veldrian::bind::opm_values {

namespace py = pybind11;
namespace opm = veldrian_core::astro::opm;
using veldrian_core::hash::EqualityHasher;

// Adds OpmMetadata, OpmState, OpmKeplerian, OpmSpacecraft, OpmCovariance
// and OpmManeuver in that order.
void register_block_classes(py::module_& module);

// Each stream from its struct header on, as the class hashes alone.
void write_opm_metadata(EqualityHasher& h, const opm::OpmMetadata& m);
void write_opm_state(EqualityHasher& h, const opm::OpmState& s);
void write_opm_keplerian(EqualityHasher& h, const opm::OpmKeplerian& k);
void write_opm_spacecraft(EqualityHasher& h, const opm::OpmSpacecraft& s);
void write_opm_covariance(EqualityHasher& h, const opm::OpmCovariance& c);
void write_opm_maneuver(EqualityHasher& h, const opm::OpmManeuver& m);

}  // namespace veldrian::bind::opm_values
