// What one fusion update reports: the innovation screening, the correction
// and the update as a whole. Read-only; made only by the filter.
#include "fusion/fusion.hpp"
#include "fusion/loose.hpp"
#include "fusion/tight.hpp"
#include "kit/module.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace ekf = veldrian_core::fusion::ekf;
using veldrian_core::fusion::loose::FusionUpdate;

// Presents the results of a filter update to Python through read-only properties on classes that
// offer no constructor; nothing is recomputed here. The results nest: an update contains a
// correction report, which may contain a gate report, and each inner report is handed out as a
// copy. Values that may be absent become None, for numbers through this helper and elsewhere
// through a check in the getter. The receiver-clock state of the tight filter is registered the
// same way, with its fixed-size covariance first put into a Matrix.
template <typename T>
py::object optional_f64(const std::optional<T>& v) {
    return v ? py::object(py::float_(*v)) : py::none();
}

}  // namespace

void add_innovation_gate_report(py::module_& module) {
    using G = ekf::InnovationGateReport;
    auto cls = add_class<G>(module, "InnovationGateReport", "Diagnostics from an innovation screen.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("threshold_sigma", [](const G& g) { return g.threshold_sigma; },
                              "Rejection threshold in sigma.");
    cls.def_property_readonly("min_rows", [](const G& g) { return g.min_rows; },
                              "Minimum accepted rows requested by the gate.");
    cls.def_property_readonly("input_rows", [](const G& g) { return g.input_rows; },
                              "Number of input measurement rows.");
    cls.def_property_readonly("accepted_rows", [](const G& g) { return g.accepted_rows; }, "Number of accepted rows.");
    cls.def_property_readonly("rejected_rows", [](const G& g) { return g.rejected_rows; }, "Number of rejected rows.");
    // None and 0.0 mean different things here: 0.0 is an accepted row that matched its prediction
    // exactly, while None says that no row was accepted. Callers should test for None before
    // comparing.
    cls.def_property_readonly("max_abs_normalized_innovation",
                              [](const G& g) { return optional_f64(g.max_abs_normalized_innovation); },
                              "Largest accepted absolute normalized innovation, if any row was accepted.");
    // Kept apart from the accepted maximum so that an outlier does not hide how well the remaining
    // rows fit. With a threshold of 5 and normalized innovations 0.5, 1.2 and 6, the accepted
    // maximum is 1.2 and this one is 6.
    cls.def_property_readonly("max_rejected_abs_normalized_innovation",
                              [](const G& g) { return optional_f64(g.max_rejected_abs_normalized_innovation); },
                              "Largest rejected absolute normalized innovation, if any row was rejected.");
    cls.def_property_readonly("coasted", [](const G& g) { return g.coasted; },
                              "Whether too few rows remained to apply the update.");
}

void add_ekf_correction_report(py::module_& module) {
    using R = ekf::EkfCorrectionReport;
    // One class serves both filter types, so code that reads a report need not know which of them
    // produced it.
    auto cls = add_class<R>(module, "EkfCorrectionReport", "Diagnostics from one EKF or UKF correction attempt.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("applied", [](const R& r) { return r.applied; }, "Whether the correction was applied.");
    cls.def_property_readonly("normalized_innovation_squared", [](const R& r) { return r.normalized_innovation_squared; },
                              "Normalized innovation squared.");
    cls.def_property_readonly("accepted_rows", [](const R& r) { return r.accepted_rows; }, "Number of accepted rows.");
    cls.def_property_readonly("rejected_rows", [](const R& r) { return r.rejected_rows; }, "Number of rejected rows.");
    // None when the correction carries no gate report; otherwise py::cast copies the report into a
    // new Python object, which stays usable after the correction report is gone.
    cls.def_property_readonly(
        "innovation_gate",
        [](const R& r) { return r.innovation_gate ? py::cast(*r.innovation_gate) : py::none(); },
        "Optional innovation gate diagnostics.");
    cls.def_property_readonly("innovation_covariance", [](const R& r) { return matrix_to_array(r.innovation_covariance); },
                              "Innovation covariance matrix.");
    cls.def_property_readonly("kalman_gain", [](const R& r) { return matrix_to_array(r.kalman_gain); },
                              "Kalman gain matrix.");
    cls.def_property_readonly("dx", [](const R& r) { return marshal::np_array(r.dx); },
                              "Error-state estimate applied to the closed-loop nominal state.");
}

void add_fusion_update(py::module_& module) {
    using U = FusionUpdate;
    auto cls = add_class<U>(module, "FusionUpdate", "Result of one fusion update.", py::is_final());
    no_constructor(cls);
    // The lambda returns by value, so every read copies the whole report, including the covariance
    // and gain matrices. Python code that needs several fields should keep the report in a
    // variable.
    cls.def_property_readonly("ekf", [](const U& u) { return u.ekf; }, "Detailed correction report.");
    cls.def_property_readonly("nis", [](const U& u) { return u.nis; }, "Normalized innovation squared.");
    cls.def_property_readonly("rows", [](const U& u) { return u.rows; }, "Number of measurement rows.");
    // Read from the update's own field, not derived from the nested report, which has row counts
    // of its own.
    cls.def_property_readonly("accepted_rows", [](const U& u) { return u.accepted_rows; },
                              "Number of rows accepted by screening.");
    cls.def_property_readonly("rejected_rows", [](const U& u) { return u.rejected_rows; },
                              "Number of rows rejected by screening.");
    cls.def_property_readonly("applied", [](const U& u) { return u.applied; }, "Whether the update modified the state.");
    // The explicit py::object return type is required because the two return statements yield
    // py::none and py::str, and a lambda cannot deduce one type from both.
    cls.def_property_readonly(
        "ut1_degraded",
        [](const U& u) -> py::object {
            // The optional must be tested before it is dereferenced below; an empty one means that
            // no degraded UT1 read was accepted.
            if (!u.ut1_degraded) return py::none();
            // Any reason other than BeforeCoverage is reported as `after_coverage`, so a further
            // DegradeReason value would need its own branch. Python callers compare these strings,
            // which makes their spelling part of the interface.
            return py::str(*u.ut1_degraded == veldrian_core::astro::time::DegradeReason::BeforeCoverage
                               ? "before_coverage"
                               : "after_coverage");
        },
        "The UT1 departure a permissive UT1 policy accepted, `before_coverage` or `after_coverage`; `None` when every "
        "UT1 read was inside the table.");
}

}  // namespace veldrian::bind::fusion

namespace veldrian::bind::fusion {

// Registers a class that is separate from the update reports above; no getter in those classes
// returns it.
void add_tight_clock_state(py::module_& module) {
    using C = veldrian_core::fusion::tight::TightClockState;
    auto cls = add_class<C>(module, "TightClockState", "Receiver-clock state reported by the tight filter.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("bias_m", [](const C& c) { return c.bias_m; }, "Receiver-clock range bias in metres.");
    cls.def_property_readonly("drift_m_s", [](const C& c) { return c.drift_m_s; },
                              "Receiver-clock drift in metres per second.");
    cls.def_property_readonly(
        "covariance",
        [](const C& c) {
            // matrix_to_array is given a Matrix, so the four elements are copied one by one from
            // the fixed-size array. Row and column order carry over unchanged: element [0][1] of
            // the source is element [0][1] of the result.
            return matrix_to_array(Matrix{{c.covariance[0][0], c.covariance[0][1]},
                                          {c.covariance[1][0], c.covariance[1][1]}});
        },
        "Two-by-two clock covariance matrix.");
}

}  // namespace veldrian::bind::fusion
