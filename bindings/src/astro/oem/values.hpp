// The value classes of the `oem` binding module shared between its two
// files: registration of the five part classes and the hash streams that
// `Oem.__hash__` composes from theirs.
#pragma once

#include <pybind11/pybind11.h>

#include "astro/oem/oem.hpp"
#include "hash/value_hash.hpp"

namespace veldrian::bind::oem_values {

namespace py = pybind11;

// Adds OemMetadata, OemState, OemCovariance, OemSegment and OemSkippedState
// in that order.
void register_part_classes(py::module_& module);

void hash_segment(veldrian_core::hash::EqualityHasher& h, const veldrian_core::astro::oem::OemSegment& segment);
void hash_skipped_state(veldrian_core::hash::EqualityHasher& h,
                        const veldrian_core::astro::oem::OemSkippedState& skipped);

// A Python list of new wrapper objects holding copies, in order.
template <typename T>
py::list copies(const std::vector<T>& values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = py::cast(T(values[i]), py::return_value_policy::move);
    }
    return out;
}

}  // namespace veldrian::bind::oem_values
