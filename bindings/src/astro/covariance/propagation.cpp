// Numerical covariance propagation in the `covariance` binding module: the
// process-noise model, the propagated nodes, the covariance ephemeris and
// `propagate_covariance`.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/propagator/covariance_transport.hpp"
#include "astro/covariance/shared.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "astro/propagation/numerical.hpp"

namespace veldrian::bind {

namespace {

namespace cov = veldrian_core::astro::covariance;
namespace prop = veldrian_core::astro::propagator;
using veldrian_core::astro::state::CartesianState;

// The Python `ProcessNoise`: absent values are the kind "none".
struct PyProcessNoise {
    // Holds three densities or nothing, so a half-filled model cannot be represented. Three zeros
    // are still a value and differ from an empty one in the reported kind.
    std::optional<prop::ProcessNoise> value;
};

// Serves as the class doc and, through init_doc, as the source of the constructor's doc, so the
// signature is written once.
constexpr const char* kProcessNoiseDoc =
    "ProcessNoise(q_radial_km2_s3=None, q_transverse_km2_s3=None, q_normal_km2_s3=None)\n--\n\n"
    "Process-noise model for covariance propagation.";

// Python constructor: three numbers make a model and three None values make the kind "none".
PyProcessNoise process_noise_new(py::handle radial, py::handle transverse, py::handle normal) {
    // None turns into an empty optional, and anything else must convert to a double under the
    // parameter's own name.
    auto read = [](py::handle obj, const char* name) {
        return arg_optional(obj, [&](py::handle h) { return arg_f64(h, name); });
    };
    const std::optional<double> r = read(radial, "q_radial_km2_s3");
    const std::optional<double> t = read(transverse, "q_transverse_km2_s3");
    const std::optional<double> n = read(normal, "q_normal_km2_s3");
    // These two tests look at presence, not at the values: (None, None, None) is no noise, (1e-12,
    // None, None) is refused, and (0, 0, 0) is a model. The order matters, since the second test
    // alone would also refuse the empty call.
    if (!r && !t && !n) return {};
    if (!r || !t || !n) throw py::value_error("all RTN acceleration PSD values must be supplied together");
    return {prop::ProcessNoise{*r, *t, *n}};
}

// One getter for the three densities, with the field chosen at compile time. The presence test has
// to come before the dereference, and the kind "none" reads as None rather than 0.0.
template <double prop::ProcessNoise::*Field>
py::object noise_value(const PyProcessNoise& q) {
    if (!q.value) return py::none();
    return py::float_((*q.value).*Field);
}

void add_process_noise(py::module_& module) {
    auto cls = add_class<PyProcessNoise>(module, "ProcessNoise", kProcessNoiseDoc);
    cls.def(py::init(&process_noise_new), init_doc(kProcessNoiseDoc).c_str(), py::arg("q_radial_km2_s3") = py::none(),
            py::arg("q_transverse_km2_s3") = py::none(), py::arg("q_normal_km2_s3") = py::none());
    // Gives the same value as calling ProcessNoise() with no arguments.
    cls.def_static(
        "none", [] { return PyProcessNoise{}; }, "none()\n--\n\nNo process noise.");
    cls.def_static(
        "rtn_acceleration_psd",
        [](py::handle r, py::handle t, py::handle n) {
            // The three presence checks run before any conversion, so a missing third density is
            // reported ahead of a first one of the wrong type. Unlike the constructor, this names
            // the single missing parameter.
            require_argument(r, "q_radial_km2_s3");
            require_argument(t, "q_transverse_km2_s3");
            require_argument(n, "q_normal_km2_s3");
            return PyProcessNoise{prop::ProcessNoise{arg_f64(r, "q_radial_km2_s3"), arg_f64(t, "q_transverse_km2_s3"),
                                                     arg_f64(n, "q_normal_km2_s3")}};
        },
        "rtn_acceleration_psd(q_radial_km2_s3, q_transverse_km2_s3, q_normal_km2_s3)\n--\n\n"
        "White-noise acceleration power spectral densities along the radial, transverse\n"
        "and normal axes, km^2/s^3.",
        py::arg("q_radial_km2_s3") = required_argument(), py::arg("q_transverse_km2_s3") = required_argument(),
        py::arg("q_normal_km2_s3") = required_argument());
    // The kind is derived from whether a value is held, so it cannot disagree with the densities.
    cls.def_property_readonly(
        "kind", [](const PyProcessNoise& q) { return q.value ? "rtn_acceleration_psd" : "none"; },
        "\"none\" or \"rtn_acceleration_psd\".");
    cls.def_property_readonly("q_radial_km2_s3", &noise_value<&prop::ProcessNoise::q_radial_km2_s3>,
                              "Radial acceleration PSD, km^2/s^3, or None.");
    cls.def_property_readonly("q_transverse_km2_s3", &noise_value<&prop::ProcessNoise::q_transverse_km2_s3>,
                              "Transverse acceleration PSD, km^2/s^3, or None.");
    cls.def_property_readonly("q_normal_km2_s3", &noise_value<&prop::ProcessNoise::q_normal_km2_s3>,
                              "Normal acceleration PSD, km^2/s^3, or None.");
    cls.def("__repr__", [](const PyProcessNoise& q) {
        return Repr("ProcessNoise").field("kind", debug_text(q.value ? "rtn_acceleration_psd" : "none")).str();
    });
}

// Anything other than Rtn reads as "inertial", so a further enumerator would need its own case
// here.
const char* frame_label(cov::CovarianceFrame frame) { return frame == cov::CovarianceFrame::Rtn ? "rtn" : "inertial"; }

// The enumerator's number selects the Python member, so the two numberings have to agree.
py::object frame_member(cov::CovarianceFrame frame) {
    return enum_new_instance(covariance_frame_type(), static_cast<std::int64_t>(frame));
}

void add_node_class(py::module_& module) {
    using N = prop::CovarianceNode;
    auto cls = add_class<N>(module, "CovarianceNode", "One propagated state and covariance node.");
    no_constructor(cls);
    // The state is assembled from the node's separate epoch, position and velocity fields and
    // moved into a Python object, so it holds no link back to the node.
    cls.def_property_readonly(
        "state", [](const N& n) { return py::cast(CartesianState{n.epoch_tdb_seconds, n.position_km, n.velocity_km_s}); },
        "The node's inertial state as a new `CartesianState` (TDB seconds since J2000, km, km/s).");
    // A node stores a plain Matrix6, so it goes to the copy directly, without the matrix() call
    // that a Covariance6 needs.
    cls.def_property_readonly(
        "covariance", [](const N& n) { return matrix6_to_array(n.covariance); },
        "The 6x6 covariance as a new numpy `(6, 6)` array.");
    cls.def_property_readonly(
        "frame", [](const N& n) { return frame_member(n.frame); }, "Frame of the covariance.");
    cls.def("__repr__", [](const N& n) {
        return Repr("CovarianceNode")
            .field("epoch_tdb_seconds", plain(n.epoch_tdb_seconds))
            .field("frame", frame_label(n.frame))
            .str();
    });
}

void add_ephemeris_class(py::module_& module) {
    using E = prop::CovarianceEphemeris;
    auto cls = add_class<E>(module, "CovarianceEphemeris", "Propagated covariance ephemeris.");
    no_constructor(cls);
    cls.def_property_readonly(
        "nodes",
        [](const E& e) {
            // The nodes are copied one by one into the list, so it stays valid after the ephemeris
            // is gone and changes to it do not reach back. A loop should fetch the list once, as
            // each access copies the whole set again.
            py::list out(e.nodes.size());
            for (std::size_t i = 0; i < e.nodes.size(); ++i) out[i] = py::cast(e.nodes[i]);
            return out;
        },
        "The nodes in the order of the requested epochs, as a new list.");
    cls.def_property_readonly(
        "epoch_count", [](const E& e) { return e.nodes.size(); }, "Number of nodes.");
    cls.def_property_readonly(
        "is_empty", [](const E& e) { return e.nodes.empty(); }, "True when there are no nodes.");
    // Python also takes the truth value from this length, so an ephemeris with no nodes is false
    // in a condition.
    cls.def("__len__", [](const E& e) { return e.nodes.size(); });
    cls.def(
        "covariance_at",
        [](const E& e, py::handle epoch) {
            require_argument(epoch, "epoch_tdb_seconds");
            // The result is a bare matrix without a frame label. At a node's epoch it is in that
            // node's frame, which the caller has to read from the node.
            auto c = e.covariance_at(arg_f64(epoch, "epoch_tdb_seconds"));
            if (!c) throw to_solve_err(c.error().display());
            return matrix6_to_array(c->matrix());
        },
        "covariance_at($self, epoch_tdb_seconds)\n--\n\n"
        "The covariance at a TDB epoch: a node's own covariance at its epoch, else the\n"
        "PSD-safe interpolation between the two enclosing inertial nodes.",
        py::arg("epoch_tdb_seconds") = required_argument());
    cls.def("__repr__", [](const E& e) { return Repr("CovarianceEphemeris").field("epoch_count", plain(e.nodes.size())).str(); });
}

// Runs in three stages: the Python arguments are converted, the inputs of the run are gathered in
// C++ objects, and the propagation then works on those with the interpreter lock released. Code
// that touches a Python object belongs before or after the released section.
py::object propagate_covariance_fn(py::handle state, py::handle covariance, py::handle epochs, py::handle force_model,
                                   py::handle integrator, py::handle abs_tol, py::handle rel_tol,
                                   py::handle initial_step, py::handle min_step, py::handle max_step,
                                   py::handle max_steps, py::handle mu, py::handle drag, py::handle table,
                                   py::handle noise, py::handle output_frame) {
    const CartesianState& initial = cartesian_state_arg(state, "initial_state");
    require_argument(covariance, "initial_covariance");
    // Takes a LabeledCovariance6 and not a bare array, because the propagation needs to know which
    // frame the matrix is in.
    const cov::LabeledCovariance6& initial_covariance = arg_convert("initial_covariance", [&]() -> const cov::LabeledCovariance6& {
        return value_from_py<cov::LabeledCovariance6>(covariance, "LabeledCovariance6");
    });
    require_argument(epochs, "epochs_tdb_seconds");
    const F64View1 view = f64_view1(epochs, "epochs_tdb_seconds");
    // Kept as a number for now: the force model also needs the gravitational parameter, which is
    // known once numerical_args has returned.
    const std::int64_t force = propagation::extract_force_model(force_model);
    const propagation::NumericalArgs args =
        propagation::numerical_args(integrator, abs_tol, rel_tol, initial_step, min_step, max_step, max_steps, mu, drag, table);
    const std::optional<prop::ProcessNoise> noise_v = process_noise_arg(noise, "process_noise");
    const cov::CovarianceFrame frame = extract_covariance_frame(output_frame, "output_frame");

    // Zero and negative steps are refused here, after the conversions above, so an argument of the
    // wrong type is reported first.
    if (args.options.initial_step <= 0.0) throw py::value_error("initial_step_s must be positive");
    // A slice with a step, such as epochs[::2] with two or more entries left, is refused, and the
    // caller has to pass a contiguous copy.
    if (!(view.layout.c_contiguous || view.layout.f_contiguous)) {
        throw py::value_error("The given array is not contiguous");
    }
    // The epochs are copied while the lock is held, because another Python thread could change the
    // array during the run. Their order is kept and not tested here, and an empty array gives an
    // empty vector.
    std::vector<double> times(static_cast<std::size_t>(view.size));
    for (std::ptrdiff_t i = 0; i < view.size; ++i) times[static_cast<std::size_t>(i)] = view[i];
    prop::CovarianceOptions options;
    options.process_noise = noise_v;
    options.output_frame = frame;
    // A copy, since initial_covariance refers to an object that Python owns and the run must not
    // read it without the lock.
    const cov::LabeledCovariance6 start = initial_covariance;
    // The propagator is built while the lock is still held, from the options, the force model with
    // its gravitational parameter, and the initial state.
    prop::StatePropagator p =
        propagation::numerical_propagator(args, propagation::force_of_member(force, args.mu_km3_s2), initial);

    // The lambda captures by reference, which works because the locals outlive the call. It uses
    // the C++ objects prepared above and no Python handle.
    auto out = interruptible_without_gil([&] {
        auto e = prop::propagate_covariance(p, start, times, options);
        // The propagator's share of the table goes with the lock released.
        p.space_weather.reset();
        return e;
    });
    // A failed propagation is raised through to_solve_err, with the lock held again, while the
    // value checks above raise ValueError.
    if (!out) throw to_solve_err(out.error().display());
    // Moving hands the node vector to the Python object without copying the nodes.
    return py::cast(std::move(*out));
}

}  // namespace

// The casts in the nodes property and in propagate_covariance_fn look these classes up when they
// run, so they must be registered before Python code calls either.
void add_covariance_propagation_classes(py::module_& module) {
    add_process_noise(module);
    add_node_class(module);
    add_ephemeris_class(module);
}

// Parameters after the epochs are keyword-only. The py::arg entries pair with the C++ parameters
// by position, not by name (initial_step_s feeds initial_step), so the two lists must keep the
// same order. The defaults also appear as text in the doc string and have to be changed in both
// places.
void add_propagate_covariance(py::module_& module) {
    add_function(module, "propagate_covariance", &propagate_covariance_fn,
                 "propagate_covariance(initial_state, initial_covariance, epochs_tdb_seconds, *, force_model=..., "
                 "integrator=..., abs_tol=1.0e-9, rel_tol=1.0e-12, initial_step_s=60.0, min_step_s=1.0e-6, "
                 "max_step_s=3600.0, max_steps=1000000, mu_km3_s2=None, drag=None, space_weather_table=None, "
                 "process_noise=None, output_frame=...)\n--\n\n"
                 "Propagate a Cartesian state covariance to requested TDB epochs.",
                 py::arg("initial_state") = required_argument(), py::arg("initial_covariance") = required_argument(),
                 py::arg("epochs_tdb_seconds") = required_argument(), py::kw_only(),
                 py::arg("force_model") = enum_member(propagation::force_model_type(), 0),
                 py::arg("integrator") = enum_member(propagation::integrator_type(), 0), py::arg("abs_tol") = 1.0e-9,
                 py::arg("rel_tol") = 1.0e-12, py::arg("initial_step_s") = 60.0, py::arg("min_step_s") = 1.0e-6,
                 py::arg("max_step_s") = 3600.0, py::arg("max_steps") = 1000000, py::arg("mu_km3_s2") = py::none(),
                 py::arg("drag") = py::none(), py::arg("space_weather_table") = py::none(),
                 py::arg("process_noise") = py::none(),
                 py::arg("output_frame") = enum_member(covariance_frame_type(), 0));
}

// None and a ProcessNoise of kind "none" both end as an empty optional, so callers see a single
// form of "no noise". The value is copied out of the Python-held object, so the result does not
// depend on that object's lifetime.
std::optional<prop::ProcessNoise> process_noise_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&]() -> const PyProcessNoise& { return value_from_py<PyProcessNoise>(obj, "ProcessNoise"); })
        .value;
}

}  // namespace veldrian::bind
