// Options of one EKF or UKF correction: the innovation gate and the
// unscented-transform parameters. The transform values are checked where a
// filter configuration uses them, not here.
#include "fusion/fusion.hpp"
#include "fusion/ekf.hpp"
#include "fusion/ukf.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace ekf = veldrian_core::fusion::ekf;
namespace ukf = veldrian_core::fusion::ukf;
using ekf::EkfUpdateOptions;
using ekf::InnovationGate;
using ukf::UkfUpdateOptions;
using ukf::UnscentedTransformOptions;

// Builds the option values that Python callers pass to filter corrections. A gate is validated
// before it exists, and gates nest inside both update option classes: gate_arg copies one in, and
// gate_or_none copies it out again. None in Python corresponds to an empty optional in C++,
// meaning no screening. Since nested options are copied and the properties are read-only, an
// options object does not depend on the Python objects it was made from.
constexpr const char kGateDoc[] =
    "InnovationGate(threshold_sigma, min_rows=1)\n--\n\n"
    "Innovation screening options for EKF and UKF updates.";
constexpr const char kEkfDoc[] = "EkfUpdateOptions(innovation_gate=None)\n--\n\nGeneric EKF correction options.";
constexpr const char kTransformDoc[] =
    "UnscentedTransformOptions(alpha=0.5, beta=2.0, kappa=0.0)\n--\n\nScaled unscented-transform parameters.";
constexpr const char kUkfDoc[] =
    "UkfUpdateOptions(transform=None, innovation_gate=None)\n--\n\nUKF measurement-correction options.";
constexpr const char kGatePropertyDoc[] = "Innovation gate options when screening is active.";

// The pointer refers to the value inside the caller's Python gate, so it is copied into the
// optional instead of being kept. A null pointer, the result for None, becomes an empty optional.
std::optional<InnovationGate> gate_arg(py::handle gate) {
    const auto* g = optional_object_arg<InnovationGate>(gate, "innovation_gate", "InnovationGate");
    return g ? std::optional<InnovationGate>(*g) : std::nullopt;
}

// py::cast copies a const lvalue, so each read of the property creates a new Python gate. Two
// reads are distinct objects with equal contents, and comparing them with `is` gives False.
py::object gate_or_none(const std::optional<InnovationGate>& g) { return g ? py::cast(*g) : py::none(); }

}  // namespace

void add_innovation_gate(py::module_& module) {
    auto cls = add_class<InnovationGate>(module, "InnovationGate", kGateDoc, py::is_final());
    // Both arguments are converted before the threshold is judged, so an unusable min_rows is
    // reported ahead of a refused threshold.
    cls.def(py::init([](py::object threshold_sigma, py::object min_rows) {
                const double t = f64_arg(threshold_sigma, "threshold_sigma");
                const std::uint64_t m = arg_u64(min_rows, "min_rows");
                // Called for its refusal alone: it throws before the gate is built, so no gate
                // with a refused threshold reaches Python.
                fusion_value(ekf::validate_threshold_sigma(t));
                return InnovationGate{t, static_cast<std::size_t>(m)};
            }),
            init_doc(cls).c_str(), py::arg("threshold_sigma") = required_argument(), py::arg("min_rows") = 1);
    cls.def_property_readonly("threshold_sigma", [](const InnovationGate& g) { return g.threshold_sigma; },
                              "Rejection threshold in normalized-innovation sigma.");
    cls.def_property_readonly("min_rows", [](const InnovationGate& g) { return g.min_rows; },
                              "Minimum accepted rows required to apply an update.");
}

void add_ekf_update_options(py::module_& module) {
    auto cls = add_class<EkfUpdateOptions>(module, "EkfUpdateOptions", kEkfDoc, py::is_final());
    // None, the default, leaves the optional empty, so EkfUpdateOptions() means a correction
    // without screening.
    cls.def(py::init([](py::object gate) { return EkfUpdateOptions{gate_arg(gate)}; }), init_doc(cls).c_str(),
            py::arg("innovation_gate") = py::none());
    cls.def_property_readonly("innovation_gate", [](const EkfUpdateOptions& o) { return gate_or_none(o.innovation_gate); },
                              kGatePropertyDoc);
}

void add_unscented_transform_options(py::module_& module) {
    using T = UnscentedTransformOptions;
    auto cls = add_class<T>(module, "UnscentedTransformOptions", kTransformDoc, py::is_final());
    // The defaults 0.5, 2.0 and 0.0 are also written out in kTransformDoc, and the two places must
    // be kept in step.
    cls.def(py::init([](py::object alpha, py::object beta, py::object kappa) {
                const double a = f64_arg(alpha, "alpha");
                const double b = f64_arg(beta, "beta");
                // Members are filled by position, so this order has to match the declaration order
                // of alpha, beta and kappa in the struct.
                return T{a, b, f64_arg(kappa, "kappa")};
            }),
            init_doc(cls).c_str(), py::arg("alpha") = 0.5, py::arg("beta") = 2.0, py::arg("kappa") = 0.0);
    cls.def_property_readonly("alpha", [](const T& t) { return t.alpha; }, "Sigma-point spread around the mean.");
    cls.def_property_readonly("beta", [](const T& t) { return t.beta; }, "Prior-distribution shape parameter.");
    cls.def_property_readonly("kappa", [](const T& t) { return t.kappa; }, "Secondary sigma-point scaling parameter.");
}

void add_ukf_update_options(py::module_& module) {
    using U = UkfUpdateOptions;
    auto cls = add_class<U>(module, "UkfUpdateOptions", kUkfDoc, py::is_final());
    cls.def(py::init([](py::object transform, py::object gate) {
                U out;
                // With None, out.transform keeps the value that UkfUpdateOptions gives it by
                // default. That value comes from the core type, not from the py::arg defaults of
                // UnscentedTransformOptions above.
                if (const auto* t = optional_object_arg<UnscentedTransformOptions>(transform, "transform",
                                                                                   "UnscentedTransformOptions")) {
                    out.transform = *t;
                }
                // Converted after the transform, so if both arguments are wrong the error is about
                // the transform.
                out.innovation_gate = gate_arg(gate);
                return out;
            }),
            init_doc(cls).c_str(), py::arg("transform") = py::none(), py::arg("innovation_gate") = py::none());
    // The deduced return type is a value, so Python receives a copy of the parameters and not a
    // reference into this object.
    cls.def_property_readonly("transform", [](const U& o) { return o.transform; }, "Unscented-transform parameters.");
    cls.def_property_readonly("innovation_gate", [](const U& o) { return gate_or_none(o.innovation_gate); },
                              kGatePropertyDoc);
}

}  // namespace veldrian::bind::fusion
