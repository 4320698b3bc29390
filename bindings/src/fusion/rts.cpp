// Recording a forward pass of the inertial filter and smoothing it: the
// builder, the recorded history and its epochs, the smoothed trajectory and
// its epochs, and the smoothing function.
#include <memory>

#include "fusion/fusion.hpp"
#include "fusion/objects.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/object_lists.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace sm = veldrian_core::fusion::smoother;

// An absent matrix becomes None. A present one is converted again at each call, so two reads of
// the same property give two separate conversions. Both optional matrices of this module go
// through here: the transition of a recorded epoch and the gain of a smoothed one.
py::object optional_matrix(const std::optional<Matrix>& m) { return m ? matrix_to_array(*m) : py::none(); }

// CPython takes the text before the `--` line as the signature, provided it begins with the class
// name and closes with a bracket. A renamed class therefore needs the new name here too.
constexpr const char kBuilderDoc[] =
    "FusionRtsHistoryBuilder()\n--\n\nBuilder for recording a forward fusion pass before RTS smoothing.";

}  // namespace

void add_fusion_rts_epoch(py::module_& module) {
    using E = sm::FusionRtsEpoch;
    auto cls = add_class<E>(module, "FusionRtsEpoch", "One epoch in a recorded fusion RTS history.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("t_j2000_s", [](const E& e) { return e.t_j2000_s; }, "Epoch in seconds since J2000.");
    // The lambda's deduced return type is a value, so Python gets its own copy of the checkpoint,
    // which stays valid after the epoch object is gone. A reference return would tie the two
    // lifetimes together.
    cls.def_property_readonly("predicted", [](const E& e) { return e.predicted; },
                              "Filter checkpoint just before the update.");
    cls.def_property_readonly("updated", [](const E& e) { return e.updated; }, "Filter checkpoint just after the update.");
    cls.def_property_readonly("transition_from_previous",
                              [](const E& e) { return optional_matrix(e.transition_from_previous); },
                              "Error-state transition from the previous epoch, or None for the first epoch.");
    cls.def("__repr__", [](const E& e) { return "FusionRtsEpoch(t_j2000_s=" + shortest_decimal(e.t_j2000_s) + ")"; });
}

// The class registers read-only properties, `__len__` and `__repr__`. `smooth_fusion_rts` depends
// on that, because it reads the history while other Python threads run; a method that changed a
// history would break it.
void add_fusion_rts_history(py::module_& module) {
    using H = sm::FusionRtsHistory;
    auto cls = add_class<H>(module, "FusionRtsHistory", "Recorded forward-pass history accepted by `smooth_fusion_rts`.",
                            py::is_final());
    no_constructor(cls);
    // The whole list goes through `owned_copies` at each read. A loop that indexes
    // `history.epochs[i]` over 1000 epochs therefore converts 1000 lists, so callers should keep
    // the list in a variable.
    cls.def_property_readonly("epochs", [](const H& h) { return owned_copies(h.epochs()); },
                              "Recorded epochs in time order.");
    // Reads the size without building the list. As no `__bool__` is defined, Python also uses it
    // for truth tests: an empty history counts as false, so a test for a missing history must use
    // `is None`.
    cls.def("__len__", [](const H& h) { return h.epochs().size(); });
    cls.def("__repr__", [](const H& h) { return "FusionRtsHistory(epochs=" + std::to_string(h.epochs().size()) + ")"; });
}

void add_fusion_rts_history_builder(py::module_& module) {
    using B = BuilderObject;
    auto cls = add_class<B>(module, "FusionRtsHistoryBuilder", kBuilderDoc, py::is_final());
    // The object is made on the heap and handed to pybind11, which owns it from then on. The
    // temporary string behind `c_str()` lives long enough, since pybind11 copies the docstring
    // within `def`.
    cls.def(py::init([]() { return std::make_unique<B>(sm::FusionRtsHistoryBuilder{}); }), init_doc(cls).c_str());
    cls.def_static(
        "from_filter",
        [](py::object filter) {
            // Only the borrow flag is taken; the filter is read.
            auto& f = const_cast<FilterObject&>(object_arg<FilterObject>(filter, "filter", "InertialFilter"));
            // `held` lives until the return expression has been evaluated, so the shared borrow
            // covers the whole read of the filter's checkpoint.
            auto held = f.borrow.shared();
            return std::make_unique<B>(fusion_value(sm::FusionRtsHistoryBuilder::from_filter(f.filter)));
        },
        "from_filter(filter)\n--\n\nStart a history from the filter's current checkpoint.",
        py::arg("filter") = required_argument());
    cls.def(
        "finish",
        [](B& b) {
            // A shared borrow is enough, since the builder is copied and not changed. If 3 epochs
            // are recorded, `finish` is called, a fourth is recorded and `finish` is called again,
            // the first history keeps its 3 epochs and the second has 4.
            auto held = b.borrow.shared();
            // The builder keeps recording after a finish: finish a copy.
            return fusion_value(sm::FusionRtsHistoryBuilder(b.builder).finish());
        },
        "finish($self)\n--\n\nReturn a validated history.");
    // The text is fixed and reads nothing from the builder, so no borrow is taken and printing
    // works whatever borrow is held.
    cls.def("__repr__", [](B&) { return std::string("FusionRtsHistoryBuilder()"); });
}

void add_smoothed_fusion_epoch(py::module_& module) {
    using E = sm::SmoothedFusionEpoch;
    auto cls = add_class<E>(module, "SmoothedFusionEpoch", "One epoch in a smoothed fusion trajectory.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("t_j2000_s", [](const E& e) { return e.t_j2000_s; }, "Epoch in seconds since J2000.");
    cls.def_property_readonly("snapshot", [](const E& e) { return e.snapshot; },
                              "Filter checkpoint corrected to the smoothed estimate.");
    cls.def_property_readonly("covariance", [](const E& e) { return matrix_to_array(e.covariance); },
                              "Smoothed covariance over the INS error state and the receiver clock.");
    // The counterpart of `transition_from_previous`, with the gap at the other end. In a run of
    // three epochs the transitions sit on the second and third, the gains on the first and second.
    cls.def_property_readonly("rts_gain_to_next", [](const E& e) { return optional_matrix(e.rts_gain_to_next); },
                              "RTS gain to the next epoch, or None for the last epoch.");
    // `matrix_to_array` takes a matrix, so the correction is wrapped in one first. numpy's
    // `reshape(-1)` then flattens the result to one dimension: 15 values come out with shape
    // (15,), not as a table with a single row or column.
    cls.def_property_readonly(
        "error_state_correction",
        [](const E& e) { return matrix_to_array(Matrix{e.error_state_correction}).attr("reshape")(-1); },
        "Error-state correction that turned the filtered state into the smoothed one.");
    cls.def("__repr__",
            [](const E& e) { return "SmoothedFusionEpoch(t_j2000_s=" + shortest_decimal(e.t_j2000_s) + ")"; });
}

void add_smoothed_fusion_trajectory(py::module_& module) {
    using T = sm::SmoothedFusionTrajectory;
    auto cls = add_class<T>(module, "SmoothedFusionTrajectory",
                            "Smoothed fusion trajectory returned by fixed-interval RTS smoothing.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("epochs", [](const T& t) { return owned_copies(t.epochs); },
                              "Smoothed epochs in the history's order.");
    // As with the history, a trajectory without epochs is false in a Python truth test.
    cls.def("__len__", [](const T& t) { return t.epochs.size(); });
    cls.def("__repr__",
            [](const T& t) { return "SmoothedFusionTrajectory(epochs=" + std::to_string(t.epochs.size()) + ")"; });
}

void add_smooth_fusion_rts(py::module_& module) {
    add_function(
        module, "smooth_fusion_rts",
        [](py::object history) {
            // A history never changes once made: it is read without the lock.
            const auto& h = object_arg<sm::FusionRtsHistory>(history, "history", "FusionRtsHistory");
            // The lambda runs without the lock and must not touch Python objects. It reads `h` by
            // reference, which stays valid because the `history` parameter keeps its Python object
            // alive until the call returns. `fusion_value` stands outside the lambda, so a refusal
            // is turned into a Python exception after the lock is back.
            return fusion_value(interruptible_without_gil([&] { return sm::smooth_fusion_rts(h); }));
        },
        "smooth_fusion_rts(history)\n--\n\nApply fixed-interval RTS smoothing to recorded fusion history.",
        py::arg("history") = required_argument());
}

}  // namespace veldrian::bind::fusion
