// The epoch classes of the `ionex` binding module: the precision-preserving
// epoch that IONEX diagnostics report, the typed detail of an epoch
// refusal, and the exception hooks the IONEX functions share.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "astro/time/model.hpp"
#include "error_conversion.hpp"
#include "ionex/refusals.hpp"

namespace veldrian::bind::ionex_epochs {

namespace py = pybind11;

// The Python `IonexDiagnosticEpoch`: one instant, unchanged.
struct DiagnosticEpoch {
    veldrian_core::astro::time::model::Instant inner;
};

// The Python `IonexEpochErrorDetail`.
struct EpochErrorDetail {
    veldrian_core::ionex::IonexEpochError inner;
};

// The UTC instant of a whole J2000 second, as a split Julian date.
veldrian_core::astro::time::model::Instant ionex_epoch_from_j2000_seconds(std::int64_t seconds);

// Sets `detail` of the exception to a new IonexEpochErrorDetail; a failure
// while doing so replaces the exception (lock held).
PendingError attach_ionex_epoch_detail(PendingError exception, const veldrian_core::ionex::IonexEpochError& error);

void register_epoch_error_detail(py::module_& module);
void register_diagnostic_epoch(py::module_& module);

}  // namespace veldrian::bind::ionex_epochs
