// Solver failures as Python exceptions with a `detail` dictionary.
//
// A dictionary holds, in this order, "family", "message" (the display text
// of the error it describes), "kind", the variant's fields and, last,
// "cause" for a wrapped error. Floats are written twice (kit set_float).
// Builders need the interpreter lock and throw py::error_already_set at the
// first refused step; the partly built dictionary goes with the throw. The
// `*_error` entries catch it and return it in place of the SolveError.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "error_conversion.hpp"
#include "sbas_pl/error_model.hpp"

// The RTK and integer-search errors by declaration only, so that the
// includers of this header do not rebuild when the solvers change.
namespace veldrian_core::ils {
struct IlsError;
}
namespace veldrian_core::rtk_filter::antenna {
enum class ReceiverAntennaError : std::uint8_t;
}
namespace veldrian_core::rtk_filter {
struct ImpossibleInput;
}
namespace veldrian_core::rtk_filter::float_baseline {
struct FloatSolveError;
}
namespace veldrian_core::rtk_filter::fixed {
struct FixedSolveError;
struct ValidatedFixedSolveError;
struct ResidualValidationOutlier;
}  // namespace veldrian_core::rtk_filter::fixed
namespace veldrian_core::rtk_filter::update {
struct UpdateError;
}
namespace veldrian_core::rtk_filter::moving_baseline {
struct MovingBaselineSequenceError;
}
namespace veldrian_core::combinations {
struct IonosphereFreeError;
}
namespace veldrian_core::carrier_phase {
enum class CarrierPhaseError : std::uint8_t;
}
namespace veldrian_core::dgnss {
struct DgnssError;
}

namespace veldrian::bind {

namespace py = pybind11;

// A new dict {"family": family, "message": message}.
py::dict detail(std::string_view family, std::string_view message);

// SolveError(message) with `detail` set to the dictionary; a refusal to set
// it is returned in its place (lock held).
PendingError solve_error(std::string message, py::dict detail);

// ValueError with the kind's text, or Ut1OutsideCoverageError (context "SBAS
// protection-level satellite position") for the UT1 kind; `detail` holds
// "family" "SbasPlError", "message", "kind" and, for the UT1 kind, "reason".
PendingError sbas_pl_error(const veldrian_core::sbas_pl::SbasPlError& error);

// ValueError for an input refusal, the single-point mapper's exception for a
// refused corrected solve, Ut1OutsideCoverageError (context "DGNSS base
// satellite state") for a refused base state; `detail` holds "family"
// "DgnssError", "message", "kind" and the kind's fields, replacing any
// detail the inner mapper set. Lock held.
PendingError dgnss_error(const veldrian_core::dgnss::DgnssError& error);

// ---- RTK filter and integer-search families ----

py::dict ils_detail(const veldrian_core::ils::IlsError& error);                           // "IlsError"
py::dict receiver_antenna_detail(veldrian_core::rtk_filter::antenna::ReceiverAntennaError error);
py::dict rtk_float_detail(const veldrian_core::rtk_filter::float_baseline::FloatSolveError& error);
py::dict rtk_fixed_detail(const veldrian_core::rtk_filter::fixed::FixedSolveError& error);
py::dict validated_fixed_detail(const veldrian_core::rtk_filter::fixed::ValidatedFixedSolveError& error);
// "family" "ResidualValidationOutlier", the fixed message, no "kind".
py::dict residual_outlier_detail(const veldrian_core::rtk_filter::fixed::ResidualValidationOutlier& outlier);
py::dict update_detail(const veldrian_core::rtk_filter::update::UpdateError& error);  // "UpdateError"
// The fields of the kind "impossible_input": "epoch_index" (absent for a
// table of the whole solve), "satellite_id" (only when one satellite is at
// fault), "ambiguity_id" (a carrier table's key), "field", "reason".
void set_impossible_input(py::dict& d, const veldrian_core::rtk_filter::ImpossibleInput& input);

// ---- combination families, also raised by the observables functions ----

py::dict ionosphere_free_detail(const veldrian_core::combinations::IonosphereFreeError& error);  // "IonosphereFreeError"
py::dict carrier_phase_detail(veldrian_core::carrier_phase::CarrierPhaseError error);          // "CarrierPhaseError"

// The entries: SolveError with the error's display text and its dictionary,
// or the Python failure met while building them. Acquire nothing: the lock
// must be held.
PendingError rtk_float_error(const veldrian_core::rtk_filter::float_baseline::FloatSolveError& error);
PendingError rtk_fixed_error(const veldrian_core::rtk_filter::fixed::ValidatedFixedSolveError& error);
PendingError moving_sequence_error(const veldrian_core::rtk_filter::moving_baseline::MovingBaselineSequenceError& error);

}  // namespace veldrian::bind
