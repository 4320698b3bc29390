// The option classes of the `products` module (SP3 merge and continuity
// options), their conversion into core options, and the ValueErrors of
// refused tolerances and epoch intervals.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "error_conversion.hpp"
#include "sp3/combine/options.hpp"
#include "sp3/continuity/continuity.hpp"

namespace veldrian::bind::products {

namespace py = pybind11;
namespace combine = veldrian_core::sp3::combine;
namespace cont = veldrian_core::sp3::continuity;

// Kind "sp3_merge_tolerance" with the field's debug name.
PendingError tolerance_error(const combine::MergeToleranceError& error);
// Kind "sp3_epoch_interval" with the field name and the rejection's name.
PendingError interval_error(const veldrian_core::sp3::Sp3EpochIntervalError& error);

// New instances of the enumeration classes, for the report classes.
py::object combine_member(combine::Sp3MergeCombine value);
py::object provenance_member(combine::Sp3ProvenanceMode value);

// A system letter or name (G, GPS, R, GLO, GLONASS, ...), trimmed and read
// without regard to case; ValueError "unknown GNSS system {text}; expected
// one of G, R, E, C, J, I, S" otherwise.
veldrian_core::id::GnssSystem system_from_name(const std::string& text);

void register_merge_combine(py::module_& module);      // Sp3MergeCombine
void register_precedence_scope(py::module_& module);   // Sp3MergePrecedenceScope
void register_outlier_reject(py::module_& module);     // Sp3OutlierRejectOptions
void register_merge_options(py::module_& module);      // Sp3MergeOptions
void register_provenance_mode(py::module_& module);    // Sp3ProvenanceMode
void register_continuity_options(py::module_& module); // Sp3ContinuityOptions

}  // namespace veldrian::bind::products

namespace veldrian::bind::rinex_obs {

// The options value an optional options argument holds (declared with the
// observation options that share it).
template <typename Options>
Options option_py_or_default(py::handle value, const char* name);

// Sp3MergeOptions: None gives the defaults.
template <>
veldrian_core::sp3::combine::MergeOptions option_py_or_default<veldrian_core::sp3::combine::MergeOptions>(
    py::handle value, const char* name);

}  // namespace veldrian::bind::rinex_obs
