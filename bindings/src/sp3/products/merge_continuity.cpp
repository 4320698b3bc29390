// The merged-product continuity classes of the `products` module: the cells
// a finding rests on, the violations attributed to contributors, and the
// merged continuity report with its window questions.
#include "sp3/products/merge_continuity.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/products/continuity.hpp"
#include "sp3/continuity.hpp"

namespace veldrian::bind::products {

namespace {

namespace core_combine = veldrian_core::sp3::combine;
using core_combine::MergeContinuityCell;
using core_combine::MergeContinuityReport;
using core_combine::MergeContinuityViolation;

// The report shares the merge report that holds it; nothing changes it.
struct PyMergeContinuityReport {
    // The pointer is to const and shared, so a Python report stays valid after the merge report it
    // came from has been released.
    std::shared_ptr<const MergeContinuityReport> report;
};

py::list index_list(const std::vector<std::size_t>& v) {
    py::list out;
    for (const std::size_t i : v) out.append(py::int_(i));
    return out;
}

// Text form for repr, written like a Python list: {0, 2} gives "[0, 2]" and an empty vector gives
// "[]".
std::string index_text(const std::vector<std::size_t>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
    return out + "]";
}

// An unrecorded selection gives None. Otherwise all four keys are present, and exactly one of
// `selected_source` and `rule` is not None: a combined cell has a rule and no single source, and
// any other kind has a source index and no rule.
py::object selection_dict(const std::optional<core_combine::CellSelection>& s) {
    if (!s) return py::none();
    py::dict out;
    out["kind"] = py::str(std::string(s->kind_label()));
    out["selected_source"] = s->kind == core_combine::CellSelection::Kind::Combined ? py::object(py::none())
                                                                                     : py::object(py::int_(s->selected_source));
    out["members"] = index_list(s->member_list());
    out["rule"] = s->kind == core_combine::CellSelection::Kind::Combined
                      ? py::object(py::str(std::string(core_combine::combine_label(s->rule))))
                      : py::object(py::none());
    return out;
}

// The dictionary form of a violation inside a verdict.
py::dict violation_dict(const MergeContinuityViolation& v) {
    py::dict out;
    // The defect is nested as a dictionary too, so a verdict is made of plain Python values and
    // not of the classes registered below.
    out["defect"] = sp3_continuity::defect_to_dict(v.defect);
    out["from_sources"] = index_list(v.from_sources);
    out["to_sources"] = index_list(v.to_sources);
    py::list cells;
    for (const auto& c : v.cells) {
        py::dict cell;
        cell["epoch_j2000_s"] = py::float_(c.epoch_j2000_s);
        cell["role"] = py::str(std::string(core_combine::cell_role_text(c.role)));
        // The key is always written, with None for a cell whose selection was not recorded, so
        // readers can index it without testing for it.
        cell["selection"] = selection_dict(c.selection);
        cells.append(cell);
    }
    out["cells"] = cells;
    out["sources"] = index_list(v.sources);
    out["crosses_contributors"] = py::bool_(v.crosses_contributors);
    return out;
}

// The pointers refer to violations held elsewhere. Casting the dereferenced value copies each one
// into its own Python object, so the list does not depend on the report staying alive.
py::list violation_objects(const std::vector<const MergeContinuityViolation*>& list) {
    py::list out;
    for (const auto* v : list) out.append(py::cast(*v));
    return out;
}

}  // namespace

py::object cell_selection_to_py(const core_combine::CellSelection& selection) { return py::cast(selection); }

// The pointer is moved into the wrapper, so building the Python object shares the report and
// copies none of its findings.
py::object merge_continuity_to_py(std::shared_ptr<const MergeContinuityReport> report) {
    return py::cast(PyMergeContinuityReport{std::move(report)});
}

// The window is checked before the report is asked, so a refused window raises before any verdict
// exists. The base dictionary comes from the shared verdict converter, and the two splice lists,
// which only a merged product has, are added to it.
py::dict merged_verdict(const MergeContinuityReport& report, double from_j2000_s, double through_j2000_s) {
    const auto w = window(from_j2000_s, through_j2000_s);
    const auto verdict = report.verdict_for_window(w);
    py::dict out = sp3_continuity::verdict_to_py(verdict);
    py::list influencing;
    // The verdict holds pointers to violations, so they are turned into dictionaries here while
    // `report` is certainly alive.
    for (const auto* v : verdict.influencing_splices) influencing.append(violation_dict(*v));
    py::list all;
    for (const auto* v : verdict.all_splices) all.append(violation_dict(*v));
    out["influencing_splices"] = influencing;
    out["all_splices"] = all;
    return out;
}

// Kept apart from the class registered below so that code holding only the C++ report can ask the
// same question and get the same list of violation objects.
py::list merged_splices_influencing(const MergeContinuityReport& report, double from_j2000_s, double through_j2000_s) {
    return violation_objects(report.splices_influencing(window(from_j2000_s, through_j2000_s)));
}

void register_merge_continuity_cell(py::module_& module) {
    auto cls = add_class<MergeContinuityCell>(
        module, "Sp3MergeContinuityCell",
        "One merged cell a continuity finding rests on.\n\n"
        "`role` is \"held_out\" (the held-out sample of a hold-out residual),\n"
        "\"interpolation_node\" (a node the hold-out prediction used), \"pair_end\" (one end\n"
        "of a speed-gated pair) or \"repeated_epoch\" (the repeated epoch of a duplicate).\n"
        "`selection` is how the merge arrived at the value it wrote there, or `None` when it\n"
        "recorded none.",
        py::is_final());
    // Cells are produced by the merge and handed out, so Python has no way to make one.
    no_constructor(cls);
    cls.def_property_readonly(
        "epoch_j2000_s", [](const MergeContinuityCell& c) { return c.epoch_j2000_s; },
        "The cell's epoch, seconds since J2000.");
    cls.def_property_readonly(
        "role", [](const MergeContinuityCell& c) { return std::string(core_combine::cell_role_text(c.role)); },
        "The cell's role in the finding.");
    cls.def_property_readonly(
        "selection",
        [](const MergeContinuityCell& c) {
            // Both arms have type py::object, as the conditional requires. A recorded selection is
            // cast to a new Python object, separate from this cell.
            return c.selection ? cell_selection_to_py(*c.selection) : py::object(py::none());
        },
        "How the merge wrote the cell, or None.");
    // The selection is left out of the text, so two cells that differ only in how they were
    // written print the same.
    cls.def("__repr__", [](const MergeContinuityCell& c) {
        return Repr("Sp3MergeContinuityCell")
            .field("epoch_j2000_s", plain(c.epoch_j2000_s))
            .field("role", debug_text(core_combine::cell_role_text(c.role)))
            .str();
    });
    value_equality(cls);
}

void register_merge_continuity_violation(py::module_& module) {
    using V = MergeContinuityViolation;
    auto cls = add_class<V>(
        module, "Sp3MergeContinuityViolation",
        "One continuity violation in a merged product, attributed to the\n"
        "contributors whose records it rests on.\n\n"
        "`defect` is the defect of the merged product; `from_sources` and `to_sources`\n"
        "the sources written to the earlier and the later record of the offending pair;\n"
        "`cells` every merged cell the finding rests on, ascending by epoch; `sources`\n"
        "every source written to one of them; `crosses_contributors` whether the cells'\n"
        "written sources change along the cells (a splice between contributors).",
        py::is_final());
    no_constructor(cls);
    // The defect is cast to the class registered in continuity.cpp. That registration must have
    // run before this getter is first called, because the cast looks the class up at that moment.
    cls.def_property_readonly(
        "defect", [](const V& v) { return py::cast(v.defect); }, "The defect.");
    cls.def_property_readonly(
        "from_sources", [](const V& v) { return index_list(v.from_sources); },
        "Sources written to the earlier record of the pair.");
    cls.def_property_readonly(
        "to_sources", [](const V& v) { return index_list(v.to_sources); },
        "Sources written to the later record of the pair.");
    // A new list of new cell objects is built on each access. Code that reads many cells should
    // keep the list, and changing it does not alter the violation.
    cls.def_property_readonly(
        "cells",
        [](const V& v) {
            py::list out;
            for (const auto& c : v.cells) out.append(py::cast(c));
            return out;
        },
        "The merged cells the finding rests on.");
    cls.def_property_readonly(
        "sources", [](const V& v) { return index_list(v.sources); }, "Every source written to those cells.");
    cls.def_property_readonly(
        "crosses_contributors", [](const V& v) { return v.crosses_contributors; },
        "Whether the written sources change along the cells.");
    // Shows the kind and satellite of the defect in place of the defect itself, and the sources as
    // plain indexes, which keeps the text on one short line however many cells there are.
    cls.def("__repr__", [](const V& v) {
        return Repr("Sp3MergeContinuityViolation")
            .field("kind", debug_text(veldrian_core::sp3::continuity::defect_kind_text(v.defect.kind)))
            .field("satellite", debug_text(v.defect.satellite.token()))
            .field("sources", index_text(v.sources))
            .field("crosses_contributors", plain(v.crosses_contributors))
            .str();
    });
    value_equality(cls);
}

void register_merge_continuity_report(py::module_& module) {
    using R = PyMergeContinuityReport;
    auto cls = add_class<R>(
        module, "Sp3MergeContinuityReport",
        "Continuity verification of a merged product, run as a merge\n"
        "post-condition when `Sp3MergeOptions.verify_continuity` asked for it.\n\n"
        "It reports and never refuses: whether a product with violations is acceptable\n"
        "is the caller's decision, for the whole product or per evaluation window.",
        py::is_final());
    no_constructor(cls);
    // The first `report` is the shared pointer of the wrapper and the second is the plain
    // continuity report inside the merged one. The defects and counters come from the inner
    // report; violations and splices come from the outer one.
    cls.def_property_readonly(
        "attested", [](const R& r) { return r.report->report.attested(); },
        "Whether the merged product is attested continuous.");
    cls.def_property_readonly(
        "defects",
        [](const R& r) {
            py::list out;
            for (const auto& d : r.report->report.defects) out.append(py::cast(d));
            return out;
        },
        "Every defect the continuity check found, ordered by satellite then\nepoch.");
    cls.def_property_readonly(
        "pairs_checked", [](const R& r) { return r.report->report.pairs_checked; },
        "Adjacent pairs the speed gate examined.");
    cls.def_property_readonly(
        "residuals_checked", [](const R& r) { return r.report->report.residuals_checked; },
        "Samples the hold-out residual check examined.");
    cls.def_property_readonly(
        "residuals_skipped", [](const R& r) { return r.report->report.residuals_skipped; },
        "Samples the residual check could not evaluate.");
    // These are copies of the violations, made on each access. They carry the source attribution
    // that the entries of `defects` lack.
    cls.def_property_readonly(
        "violations",
        [](const R& r) {
            py::list out;
            for (const auto& v : r.report->violations) out.append(py::cast(v));
            return out;
        },
        "Each violation, attributed to the contributors it rests on.");
    // The core picks the splices out on each access, so this list always agrees with the stored
    // violations.
    cls.def_property_readonly(
        "splices", [](const R& r) { return violation_objects(r.report->splices()); },
        "The violations that sit across a change of contributor.");
    // A new nodes object is built for each access, and Python owns it independently of this
    // wrapper.
    cls.def_property_readonly(
        "nodes", [](const R& r) { return py::cast(veldrian_core::sp3::continuity::InterpolationNodes(r.report->nodes)); },
        "The merged product's position nodes.");
    // Both bounds are converted before the window is made, so a wrong type is reported by argument
    // name, while two valid numbers that form no window give the window's own ValueError.
    cls.def(
        "violations_influencing",
        [](const R& r, py::object from_j2000_s, py::object through_j2000_s) {
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            return violation_objects(r.report->violations_influencing(window(from, through)));
        },
        "violations_influencing($self, from_j2000_s, through_j2000_s)\n--\n\n"
        "Violations the interpolations of the inclusive window rest on: their\n"
        "selected nodes include the held-out, repeated or pair-end record, or straddle\n"
        "a handover between the violation's records.",
        py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // Narrower than `violations_influencing`: a violation must influence the window and also
    // change contributor. The work is done by the function shared with C++ callers.
    cls.def(
        "splices_influencing",
        [](const R& r, py::object from_j2000_s, py::object through_j2000_s) {
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            return merged_splices_influencing(*r.report, from, through);
        },
        "splices_influencing($self, from_j2000_s, through_j2000_s)\n--\n\n"
        "Contributor-changing violations that influence the inclusive window.",
        py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // Goes through the same function as other C++ callers of the merged verdict, which is what
    // keeps the dictionary identical in both places. Adding a key here alone would break that.
    cls.def(
        "verdict",
        [](const R& r, py::object from_j2000_s, py::object through_j2000_s) {
            const double from = arg_f64(from_j2000_s, "from_j2000_s");
            const double through = arg_f64(through_j2000_s, "through_j2000_s");
            return merged_verdict(*r.report, from, through);
        },
        "verdict($self, from_j2000_s, through_j2000_s)\n--\n\n"
        "The window-scoped decision over every violation, as the dict\n"
        "`Sp3MergeReport.continuity_verdict` returns.",
        py::arg("from_j2000_s"), py::arg("through_j2000_s"));
    // Prints the sizes of the defect and violation lists and not their contents, so the text stays
    // short for a product with many findings.
    cls.def("__repr__", [](const R& r) {
        return Repr("Sp3MergeContinuityReport")
            .field("attested", plain(r.report->report.attested()))
            .field("defects", plain(r.report->report.defects.size()))
            .field("violations", plain(r.report->violations.size()))
            .str();
    });
}

}  // namespace veldrian::bind::products
