// The merged-product continuity classes of the `products` module.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "sp3/combine/merged_continuity.hpp"

namespace veldrian::bind::products {

namespace py = pybind11;

// A new Sp3MergeContinuityReport sharing the immutable report.
py::object merge_continuity_to_py(std::shared_ptr<const veldrian_core::sp3::combine::MergeContinuityReport> report);
// The window's verdict as the continuity-verdict dictionary; the window is
// validated first (ValueError).
py::dict merged_verdict(const veldrian_core::sp3::combine::MergeContinuityReport& report, double from_j2000_s,
                        double through_j2000_s);
py::list merged_splices_influencing(const veldrian_core::sp3::combine::MergeContinuityReport& report,
                                    double from_j2000_s, double through_j2000_s);
// A new Sp3CellSelection.
py::object cell_selection_to_py(const veldrian_core::sp3::combine::CellSelection& selection);

void register_merge_continuity_cell(py::module_& module);       // Sp3MergeContinuityCell
void register_merge_continuity_violation(py::module_& module);  // Sp3MergeContinuityViolation
void register_merge_continuity_report(py::module_& module);     // Sp3MergeContinuityReport

}  // namespace veldrian::bind::products
