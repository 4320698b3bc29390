// The precise-interpolant store in Python, where it is called an artifact:
// the `PreciseInterpolantArtifact` class that opens store bytes or a store
// file and answers ephemeris queries from them, the byte builders of an SP3
// product, and the SP3 stencil extent.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "sp3/sp3.hpp"
#include "sp3/store/mmap_interpolant.hpp"

namespace veldrian::bind::precise_artifact {

namespace py = pybind11;

using veldrian_core::sp3::store::MmapPreciseEphemerisInterpolant;
using ArtifactPtr = std::shared_ptr<MmapPreciseEphemerisInterpolant>;

// The mapped interpolant behind a `PreciseInterpolantArtifact` object;
// anything else is the argument error for `name`. For the module's batch
// dispatch over source classes.
ArtifactPtr artifact_arg(py::handle obj, const char* name);

// `Sp3.precise_interpolant_artifact_bytes(gap_threshold_factor=None)`.
py::bytes sp3_artifact_bytes(const veldrian_core::sp3::Sp3& product, py::object gap_threshold_factor);
// `Sp3.stencil_extent()`: (before_s, after_s).
py::tuple sp3_stencil_extent(const veldrian_core::sp3::Sp3& product);
inline constexpr const char* kSp3ArtifactBytesDoc =
    "precise_interpolant_artifact_bytes($self, gap_threshold_factor=None)\n--\n\n"
    "Build deterministic memory-mappable precise-interpolant artifact bytes.";
inline constexpr const char* kSp3StencilExtentDoc =
    "stencil_extent($self)\n--\n\n"
    "How far before and after a query epoch the position interpolation may reach for nodes, in\n"
    "seconds, as a tuple (before_s, after_s).";

// Registration at the module's fixed slots.
void register_artifact(py::module_& module);       // PreciseInterpolantArtifact
void register_build_function(py::module_& module);  // build_precise_interpolant_artifact_bytes

}  // namespace veldrian::bind::precise_artifact
