// The merge report classes of the `products` module and `merge_sp3`.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::products {

namespace py = pybind11;

void register_merge_flag(py::module_& module);              // Sp3MergeFlag
void register_agreement_metric(py::module_& module);        // Sp3AgreementMetric
void register_epoch_agreement(py::module_& module);         // Sp3EpochAgreement
void register_frame_reconciliation(py::module_& module);    // Sp3FrameReconciliation
void register_merge_report(py::module_& module);            // Sp3MergeReport
void register_clock_omission(py::module_& module);          // Sp3ClockOmission
void register_dropped_input_epoch(py::module_& module);     // Sp3DroppedInputEpoch
void register_cell_selection(py::module_& module);          // Sp3CellSelection
void register_cell_provenance(py::module_& module);         // Sp3CellProvenance
void register_precedence_transition(py::module_& module);   // Sp3PrecedenceTransition
void register_contributor_coverage(py::module_& module);    // Sp3ContributorCoverage
void register_merge_provenance(py::module_& module);        // Sp3MergeProvenance
void register_merge_function(py::module_& module);          // merge_sp3

}  // namespace veldrian::bind::products
