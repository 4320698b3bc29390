// Pieces the SSR binding files share: the enumeration classes and the
// wrappers of core values that other bindings also know by another name.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

#include "kit/borrow.hpp"
#include "rtcm/ssr.hpp"
#include "ssr/store.hpp"

namespace veldrian_core::ssr {
class SsrCorrectedEphemeris;
}  // namespace veldrian_core::ssr

namespace veldrian::bind {

namespace py = pybind11;

py::object ssr_kind_type();
py::object ssr_source_type();
py::object orbit_reference_point_type();

veldrian_core::ssr::SsrSource ssr_source_arg(py::handle obj, const char* name);
veldrian_core::ssr::OrbitReferencePoint orbit_reference_point_arg(py::handle obj, const char* name);

// The Python SsrMessage: the core message is also RtcmSsrMessage.
struct PySsrMessage {
    veldrian_core::rtcm::ssr::SsrMessage message;
};

// The Python SsrCorrectionStore: ingestion borrows it exclusively, queries
// share it.
struct PySsrStore {
    explicit PySsrStore(veldrian_core::ssr::SsrCorrectionStore s) : store(std::move(s)) {}
    BorrowFlag borrow;
    veldrian_core::ssr::SsrCorrectionStore store;
};

// SsrKind, SsrSource, SsrSolution, OrbitReferencePoint.
void add_ssr_identity_classes(py::module_& module);
// SsrOrbitCorrection, SsrHighRateClock, SsrClockCorrection, SsrMessage.
void add_ssr_value_classes(py::module_& module);
// SsrCorrectionStore.
void add_ssr_store_class(py::module_& module);
// decode_ssr_message, decode_ssr, ssr_store_from_rtcm, ssr_store_from_rtcm_strict.
void add_ssr_functions(py::module_& module);
// SsrIngestRefusal, SsrRtcmIngest.
void add_ssr_ingest_classes(py::module_& module);

// MissingCorrectionAction, SsrFallbackPolicy, SsrCorrectionSizePolicy,
// SsrSatelliteAttitude, SsrCorrectionSize.
void add_ssr_corrected_option_classes(py::module_& module);
// SsrCorrectedEphemeris.
void add_ssr_corrected_ephemeris_class(py::module_& module);
// Runs `work` with the core source of an SsrCorrectedEphemeris object, built
// for the call with both stores borrowed; false when `obj` is none.
bool with_ssr_corrected_source(py::handle obj,
                               const std::function<void(const veldrian_core::ssr::SsrCorrectedEphemeris&)>& work);

}  // namespace veldrian::bind
