// SP3 continuity checks and clock-reference comparison from Python: the
// conversions every continuity result reaches Python through, the `Sp3`
// methods `check_continuity` and `continuity_verdict`, and the
// clock-reference class and functions of the ephemeris module.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "error_conversion.hpp"
#include "sp3/continuity/continuity.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::sp3_continuity {

namespace py = pybind11;
namespace cont = veldrian_core::sp3::continuity;

// Options from Python values already extracted: an orbit class text (none
// disables the speed gate), a residual tolerance (none disables the hold-out
// check) and a gap factor (none keeps the core default). Throws ValueError.
cont::ContinuityOptions continuity_options(const std::optional<std::string>& orbit_class,
                                           std::optional<double> residual_tolerance_m,
                                           std::optional<double> gap_threshold_factor);
// ValueError with the core text and kind "continuity_options".
PendingError continuity_options_error(const cont::ContinuityOptionsError& error);

py::dict defect_to_dict(const cont::ContinuityDefect& defect);
py::list defects_to_list(const std::vector<cont::ContinuityDefect>& defects);
// A plain product's verdict: the splice lists are empty.
py::dict verdict_to_py(const cont::ContinuityVerdict& verdict);

// `Sp3.check_continuity` and `Sp3.continuity_verdict`.
py::dict sp3_check_continuity(const veldrian_core::sp3::Sp3& product, py::object orbit_class,
                              py::object residual_tolerance_m, py::object gap_threshold_factor);
py::dict sp3_continuity_verdict(const veldrian_core::sp3::Sp3& product, py::object from_j2000_s,
                                py::object through_j2000_s, py::object orbit_class, py::object residual_tolerance_m,
                                py::object gap_threshold_factor);
extern const char* const kCheckContinuityDoc;
extern const char* const kContinuityVerdictDoc;

void register_clock_reference_offset(py::module_& module);     // Sp3ClockReferenceOffset
void register_clock_reference_functions(py::module_& module);  // sp3_clock_reference_offset, align_sp3_clock_reference

}  // namespace veldrian::bind::sp3_continuity
