// The attributes every static baseline answer carries under the same names,
// whichever call gave it: the validated fix and the batch float it came
// from, and the baseline a caller reports, which is the fix when the
// integers were accepted and the float when they were not.
#pragma once

#include <pybind11/pybind11.h>

#include "rtk/arc.hpp"
#include "rtk/types.hpp"

namespace veldrian::bind::rtk {

// `static_of(value)` gives the answer's `const core_arc::RtkStaticArcSolution&`.
template <typename Cls, typename StaticOf>
void baseline_answer_attributes(Cls& cls, StaticOf static_of) {
    using T = typename Cls::type;
    namespace fixed = veldrian_core::rtk_filter::fixed;
    cls.def_property_readonly(
        "fixed_solution", [static_of](const T& s) { return py::cast(static_of(s).fixed_solution); },
        "The validated fixed baseline solution.");
    cls.def_property_readonly(
        "float_solution", [static_of](const T& s) { return py::cast(static_of(s).float_solution); },
        "The batch float baseline solution.");
    cls.def_property_readonly(
        "integer_status",
        [static_of](const T& s) { return integer_status_to_py(static_of(s).fixed_solution.fixed.search.status); },
        "FIXED or NOT_FIXED.");
    cls.def_property_readonly(
        "integer_rejection",
        [static_of](const T& s) { return integer_rejection_to_py(static_of(s).fixed_solution.fixed.search); },
        kIntegerRejectionDoc);
    cls.def_property_readonly(
        "integer_ratio",
        [static_of](const T& s) { return optional_float(static_of(s).fixed_solution.fixed.search.ratio); },
        "Ratio-test value of the integer search, or None.");
    cls.def_property_readonly(
        "fixed_baseline",
        [static_of](const T& s) { return vec3_array(fixed::reported_baseline_m(static_of(s).fixed_solution)); },
        "Baseline on the accepted integers as a numpy array `[dx, dy, dz]`, metres;\nthe float baseline when not "
        "fixed.");
    cls.def_property_readonly(
        "fixed_baseline_m",
        [static_of](const T& s) { return vec3_list(fixed::reported_baseline_m(static_of(s).fixed_solution)); },
        "The same three values as `fixed_baseline`, as a list.");
    cls.def_property_readonly(
        "float_baseline", [static_of](const T& s) { return vec3_array(static_of(s).float_solution.baseline_m); },
        "Batch float baseline as a numpy array `[dx, dy, dz]`, metres.");
    cls.def_property_readonly(
        "float_baseline_m", [static_of](const T& s) { return vec3_list(static_of(s).float_solution.baseline_m); },
        "The same three values as `float_baseline`, as a list.");
    cls.def_property_readonly(
        "float_ambiguity_covariance",
        [static_of](const T& s) { return flat_square_to_array(static_of(s).float_solution.ambiguity_covariance); },
        "Float ambiguity covariance, (n, n).");
    cls.def_property_readonly(
        "reference_changes",
        [static_of](const T& s) { return reference_changes_to_py(static_of(s).reference_changes); },
        kReferenceChangesDoc);
}

}  // namespace veldrian::bind::rtk
