// The `estimation` binding module: the scalar estimation primitives with
// their five result classes, the shared array and error conversions, and
// the registration of the whole module (the track classes live in
// estimation/track.cpp and estimation/results.cpp). Every failure is a
// PrimitiveError carrying only its message.
#include "estimation/estimation.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <span>

#include <fmt/format.h>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace estimation {

// Parameters default to the required_argument() placeholder, so require_argument has to see the
// object before arg_f64 tries to convert it. In the other order an omitted argument would be
// treated as a value of the wrong type.
double float_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

// Both converters below and the array checks build their exception here, so the Python class is
// chosen in one place.
PendingError primitive_message(std::string message) {
    return PendingError(&primitive_error_type, std::move(message));
}

PendingError primitive_error(const prim::PrimitiveError& error) { return primitive_message(error.display()); }

PendingError track_error(const track::TrackError& error) { return primitive_message(error.display()); }

// The scan stops at the first bad element: for [1.0, nan, inf] under the name "x" the message is
// "x[1] must be finite" and the infinity is never reached. The partly filled vector is dropped by
// the throw, so callers get either a complete, finite vector or an exception.
track::Vector vector_from_array(const F64View1& array, const char* name) {
    if (array.size == 0) throw primitive_message(fmt::format("{} must not be empty", name));
    track::Vector out(static_cast<std::size_t>(array.size));
    for (std::ptrdiff_t i = 0; i < array.size; ++i) {
        const double v = array[i];
        if (!std::isfinite(v)) throw primitive_message(fmt::format("{}[{}] must be finite", name, i));
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

// With an expected dimension of 3, a 2 by 3 array fails the square test, while a 2 by 2 array
// passes it and fails the size test with "must have shape (3, 3)". Unlike the vector conversion
// there is no test for emptiness: with no expected dimension, a 0 by 0 array gives a matrix
// without rows.
track::Matrix square_matrix_from_array(const F64View2& array, const char* name,
                                       std::optional<std::size_t> expected_dimension) {
    if (array.rows != array.cols) throw primitive_message(fmt::format("{} must be square", name));
    const auto n = static_cast<std::size_t>(array.rows);
    if (expected_dimension && n != *expected_dimension) {
        throw primitive_message(fmt::format("{} must have shape ({}, {})", name, *expected_dimension,
                                            *expected_dimension));
    }
    // Allocates n separate rows of n zeros. Rows and columns are known to be equal by now, so both
    // loop indices stay inside this storage.
    track::Matrix out(n, track::Vector(n));
    for (std::ptrdiff_t i = 0; i < array.rows; ++i) {
        for (std::ptrdiff_t j = 0; j < array.cols; ++j) {
            const double v = array(i, j);
            if (!std::isfinite(v)) throw primitive_message(fmt::format("{}[{}, {}] must be finite", name, i, j));
            out[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
        }
    }
    return out;
}

py::object matrix_to_array(const track::Matrix& rows) {
    // The first row fixes the column count. The test for emptiness must come first, because
    // front() on an empty vector is undefined behaviour.
    const std::size_t cols = rows.empty() ? 0 : rows.front().size();
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(rows.size()), static_cast<std::ptrdiff_t>(cols)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i starts at flat offset i * cols, so with 3 columns row 2 starts at element 6. The
        // minimum bounds the copy on both sides: a longer row cannot spill into the next one, and
        // a shorter row is not read past its end.
        std::copy_n(rows[i].begin(), std::min(cols, rows[i].size()), out.data + i * cols);
    }
    return out.array;
}

// Applies no tests, in contrast to vector_from_array: values from the core go out as they are,
// non-finite ones included, and an empty vector becomes an array of length 0.
py::object vector_to_array(const track::Vector& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    return out.array;
}

}  // namespace estimation

namespace {

using namespace estimation;

// The scalar functions below all return through here. A refused result is thrown as a
// PrimitiveError; otherwise the value is returned by copy, so nothing refers to the result object,
// which dies with this call.
template <typename T>
T unwrap(prim::PrimitiveResult<T> result) {
    if (!result) throw primitive_error(result.error());
    return *result;
}

// ---- result classes

std::string state_repr(const prim::AlphaBetaState& s) {
    // AlphaBetaStep nests this text as its "updated" field, so a change here shows in both reprs.
    return Repr("AlphaBetaState").field("level", plain(s.level)).field("rate", plain(s.rate)).str();
}

// The level is checked and converted completely before the rate is looked at, so when both are bad
// the error names "level".
prim::AlphaBetaState state_new(py::object level, py::object rate) {
    require_argument(level, "level");
    const double l = arg_f64(level, "level");
    require_argument(rate, "rate");
    return prim::AlphaBetaState{l, arg_f64(rate, "rate")};
}

// Follows the order of state_new: a bad alpha is reported ahead of a bad beta.
prim::AlphaBetaGains gains_new(py::object alpha, py::object beta) {
    require_argument(alpha, "alpha");
    const double a = arg_f64(alpha, "alpha");
    require_argument(beta, "beta");
    return prim::AlphaBetaGains{a, arg_f64(beta, "beta")};
}

// The state and the gains can be constructed from Python because the functions below take them as
// arguments. The other three classes only carry results and get no constructor. All five are final
// and have getters without setters, so Python code can neither subclass them nor assign to their
// fields.
void add_scalar_classes(py::module_& module) {
    auto state = add_class<prim::AlphaBetaState>(
        module, "AlphaBetaState",
        "AlphaBetaState(level, rate)\n--\n\nState of a scalar level plus rate alpha-beta estimator.", py::is_final());
    // The placeholder defaults let a call with too few arguments reach state_new, where
    // require_argument raises the module's own error. Without them pybind11 would reject the call
    // first, with its generic message about incompatible arguments.
    state.def(py::init(&state_new), py::arg("level") = required_argument(), py::arg("rate") = required_argument(), init_doc(state).c_str());
    state.def_property_readonly("level", [](const prim::AlphaBetaState& s) { return s.level; });
    state.def_property_readonly("rate", [](const prim::AlphaBetaState& s) { return s.rate; });
    state.def("__repr__", &state_repr);

    auto gains = add_class<prim::AlphaBetaGains>(
        module, "AlphaBetaGains", "AlphaBetaGains(alpha, beta)\n--\n\nAlpha-beta gain pair for one scalar channel.",
        py::is_final());
    gains.def(py::init(&gains_new), py::arg("alpha") = required_argument(), py::arg("beta") = required_argument(), init_doc(gains).c_str());
    gains.def_property_readonly("alpha", [](const prim::AlphaBetaGains& g) { return g.alpha; });
    gains.def_property_readonly("beta", [](const prim::AlphaBetaGains& g) { return g.beta; });
    gains.def("__repr__", [](const prim::AlphaBetaGains& g) {
        return Repr("AlphaBetaGains").field("alpha", plain(g.alpha)).field("beta", plain(g.beta)).str();
    });

    auto step = add_class<prim::AlphaBetaStep>(module, "AlphaBetaStep", "One alpha-beta predict/update result.",
                                               py::is_final());
    no_constructor(step);
    // The predicted and updated states come out as AlphaBetaState objects, which pybind11 can
    // convert only once that class is registered, as it is above. The lambdas return by value, so
    // each access yields a copy that is independent of the step.
    step.def_property_readonly("predicted", [](const prim::AlphaBetaStep& s) { return s.predicted; });
    step.def_property_readonly("updated", [](const prim::AlphaBetaStep& s) { return s.updated; });
    step.def_property_readonly("innovation", [](const prim::AlphaBetaStep& s) { return s.innovation; });
    // The predicted state is left out of this text and can be read through its getter.
    step.def("__repr__", [](const prim::AlphaBetaStep& s) {
        return Repr("AlphaBetaStep").field("innovation", plain(s.innovation)).field("updated", state_repr(s.updated)).str();
    });

    auto kalman = add_class<prim::ScalarKalmanGains>(
        module, "ScalarKalmanGains", "Steady-state gains for a scalar constant-velocity Kalman filter.",
        py::is_final());
    no_constructor(kalman);
    kalman.def_property_readonly("position_gain", [](const prim::ScalarKalmanGains& g) { return g.position_gain; });
    kalman.def_property_readonly("rate_gain", [](const prim::ScalarKalmanGains& g) { return g.rate_gain; });
    kalman.def("__repr__", [](const prim::ScalarKalmanGains& g) {
        return Repr("ScalarKalmanGains")
            .field("position_gain", plain(g.position_gain))
            .field("rate_gain", plain(g.rate_gain))
            .str();
    });

    auto gate = add_class<prim::NisGate>(module, "NisGate", "Normalized innovation squared gate result.",
                                         py::is_final());
    no_constructor(gate);
    gate.def_property_readonly("nis", [](const prim::NisGate& g) { return g.nis; });
    gate.def_property_readonly("threshold", [](const prim::NisGate& g) { return g.threshold; });
    gate.def_property_readonly("dof", [](const prim::NisGate& g) { return g.dof; });
    gate.def_property_readonly("in_gate", [](const prim::NisGate& g) { return g.in_gate; });
    gate.def("__repr__", [](const prim::NisGate& g) {
        return Repr("NisGate")
            .field("nis", plain(g.nis))
            .field("threshold", plain(g.threshold))
            .field("in_gate", plain(g.in_gate))
            .field("dof", plain(g.dof))
            .str();
    });
}

// ---- functions

// Every argument is required and converted in signature order.
std::uint64_t u64(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_u64(obj, name);
}

// Callers below copy the returned reference straight into a local value, so their work does not
// depend on how long the reference stays valid.
template <typename T>
const T& value_arg(py::handle obj, const char* name, const char* class_name) {
    require_argument(obj, name);
    // The explicit reference return type matters: without it the lambda would deduce a plain T and
    // hand arg_convert a temporary copy instead of the object value_from_py refers to.
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

// The functions from here to cfar_ca_false_alarm_probability share this shape: the arguments
// become C++ values, the core primitive does the mathematics and unwrap turns a refusal into an
// exception. Argument errors are therefore raised before the core runs.
prim::AlphaBetaGains alpha_beta_steady_state_gains(py::object tracking_index) {
    return unwrap(prim::alpha_beta_steady_state_gains(float_arg(tracking_index, "tracking_index")));
}

prim::AlphaBetaState alpha_beta_predict(py::object state, py::object dt) {
    const auto s = value_arg<prim::AlphaBetaState>(state, "state", "AlphaBetaState");
    // These functions place at most one conversion inside the core call. C++ does not specify the
    // order in which call arguments are evaluated, so a second conversion there could change which
    // bad argument is reported first.
    return unwrap(prim::alpha_beta_predict(s, float_arg(dt, "dt")));
}

// Does the second half of a filter step: it expects a state already projected to the measurement
// time, such as the result of alpha_beta_predict.
prim::AlphaBetaState alpha_beta_apply_measurement(py::object predicted, py::object measurement, py::object dt,
                                                  py::object gains) {
    const auto p = value_arg<prim::AlphaBetaState>(predicted, "predicted", "AlphaBetaState");
    const double z = float_arg(measurement, "measurement");
    const double step = float_arg(dt, "dt");
    const auto g = value_arg<prim::AlphaBetaGains>(gains, "gains", "AlphaBetaGains");
    // The core takes the state and gains apart, as level, rate, measurement, dt, alpha and beta.
    // All six are doubles, so the compiler would not notice two of them being swapped.
    return unwrap(prim::alpha_beta_apply_measurement(p.level, p.rate, z, step, g.alpha, g.beta));
}

// Takes the state from before the step and does the prediction itself, so passing an already
// predicted state would project it twice. The result keeps the predicted state and the innovation,
// which alpha_beta_apply_measurement does not return.
prim::AlphaBetaStep alpha_beta_filter_step(py::object state, py::object measurement, py::object dt,
                                           py::object gains) {
    const auto s = value_arg<prim::AlphaBetaState>(state, "state", "AlphaBetaState");
    const double z = float_arg(measurement, "measurement");
    const double step = float_arg(dt, "dt");
    const auto g = value_arg<prim::AlphaBetaGains>(gains, "gains", "AlphaBetaGains");
    return unwrap(prim::alpha_beta_filter_step(s.level, s.rate, z, step, g.alpha, g.beta));
}

// Needs the time step and the measurement variance besides the tracking index. The gains come back
// as ScalarKalmanGains, a different class from AlphaBetaGains, so the two alpha-beta functions
// that take gains do not accept them.
prim::ScalarKalmanGains kalman_cv_steady_state_gains(py::object tracking_index, py::object dt,
                                                     py::object measurement_variance) {
    const double index = float_arg(tracking_index, "tracking_index");
    const double step = float_arg(dt, "dt");
    const double r = float_arg(measurement_variance, "measurement_variance");
    return unwrap(prim::kalman_cv_steady_state_gains(index, step, r));
}

double normalized_innovation(py::object innovation, py::object innovation_variance) {
    const double nu = float_arg(innovation, "innovation");
    return unwrap(prim::normalized_innovation(nu, float_arg(innovation_variance, "innovation_variance")));
}

// By the definitions in the docstrings below, an innovation of 3 with variance 4 has the
// normalized innovation 3 / 2 = 1.5, and this statistic is its square, 9 / 4 = 2.25.
double nis_statistic(py::object innovation, py::object innovation_variance) {
    const double nu = float_arg(innovation, "innovation");
    return unwrap(prim::nis_statistic(nu, float_arg(innovation_variance, "innovation_variance")));
}

// The mean of a chi-square variable equals its degrees of freedom, which is why this function
// needs no variance or confidence.
double nis_expected_value(py::object dof) { return unwrap(prim::nis_expected_value(u64(dof, "dof"))); }

// The threshold is a chi-square quantile: for one degree of freedom and a confidence of 0.95 it is
// about 3.84. A higher confidence gives a larger threshold and so a wider gate.
double nis_gate_threshold(py::object dof, py::object confidence) {
    const std::uint64_t k = u64(dof, "dof");
    return unwrap(prim::nis_gate_threshold(k, float_arg(confidence, "confidence")));
}

// Joins the statistic and the threshold in one call and returns both with the verdict. An
// innovation of 3 with variance 4 gives 2.25, which lies inside the 0.95 gate of about 3.84 for
// one degree of freedom.
prim::NisGate nis_gate_test(py::object innovation, py::object innovation_variance, py::object dof,
                            py::object confidence) {
    const double nu = float_arg(innovation, "innovation");
    const double s = float_arg(innovation_variance, "innovation_variance");
    const std::uint64_t k = u64(dof, "dof");
    return unwrap(prim::nis_gate_test(nu, s, k, float_arg(confidence, "confidence")));
}

double mad_spread(py::object values, py::object scale_floor) {
    require_argument(values, "values");
    const F64Flat flat = f64_flat_view(values, "values");
    // Converted before the layout test below, so a bad scale_floor is reported ahead of an array
    // that is not contiguous.
    const double floor = float_arg(scale_floor, "scale_floor");
    // Either memory order will do, because a median does not depend on the order of its elements:
    // a 2 by 3 array holds the same six numbers whichever index runs fastest. A stepped slice such
    // as a[::2] has to be refused, since the span below would read the skipped elements as if they
    // belonged to it.
    if (!flat.layout.c_contiguous && !flat.layout.f_contiguous) {
        throw primitive_message("The given array is not contiguous");
    }
    // The span reads `size` consecutive doubles in place. The interpreter lock is not released
    // around this call.
    return unwrap(prim::mad_spread(std::span<const double>(flat.data, static_cast<std::size_t>(flat.size)), floor));
}

// The average moves towards the sample by the fraction alpha: previous 10, sample 14 and alpha
// 0.25 give 10 + 0.25 * 4 = 11.
double ewma_update(py::object previous, py::object sample, py::object alpha) {
    const double p = float_arg(previous, "previous");
    const double s = float_arg(sample, "sample");
    return unwrap(prim::ewma_update(p, s, float_arg(alpha, "alpha")));
}

// A shift of 2 stands for alpha = 1 / 2**2 = 0.25, so previous 10 and sample 14 give 11, as with
// ewma_update. A larger shift means slower smoothing, and a shift of 0 takes over the sample.
double ewma_update_power_of_two(py::object previous, py::object sample, py::object shift) {
    const double p = float_arg(previous, "previous");
    const double s = float_arg(sample, "sample");
    // The shift is a 32-bit count, unlike the 64-bit ones that go through u64, so the check for a
    // missing argument is written out here.
    require_argument(shift, "shift");
    return unwrap(prim::ewma_update_power_of_two(p, s, arg_u32(shift, "shift")));
}

double cfar_ca_multiplier_from_pfa(py::object searched_cells, py::object false_alarm_probability) {
    const std::uint64_t n = u64(searched_cells, "searched_cells");
    return unwrap(prim::cfar_ca_multiplier_from_pfa(n, float_arg(false_alarm_probability, "false_alarm_probability")));
}

// Inverse of cfar_ca_multiplier_from_pfa: with the same number of searched cells, the multiplier
// computed there leads back to the probability, up to rounding.
double cfar_ca_pfa_from_multiplier(py::object searched_cells, py::object multiplier) {
    const std::uint64_t n = u64(searched_cells, "searched_cells");
    return unwrap(prim::cfar_ca_pfa_from_multiplier(n, float_arg(multiplier, "multiplier")));
}

// Scales the multiplier by the noise level, so a multiplier of 5 over a noise level of 2 means a
// threshold of 10.
double cfar_ca_threshold(py::object searched_cells, py::object false_alarm_probability, py::object noise_level) {
    const std::uint64_t n = u64(searched_cells, "searched_cells");
    const double p = float_arg(false_alarm_probability, "false_alarm_probability");
    return unwrap(prim::cfar_ca_threshold(n, p, float_arg(noise_level, "noise_level")));
}

// Reverses cfar_ca_threshold. The original probability comes back only with the same cell count
// and noise level, and the threshold must be in the units of the noise level.
double cfar_ca_false_alarm_probability(py::object searched_cells, py::object threshold, py::object noise_level) {
    const std::uint64_t n = u64(searched_cells, "searched_cells");
    const double t = float_arg(threshold, "threshold");
    return unwrap(prim::cfar_ca_false_alarm_probability(n, t, float_arg(noise_level, "noise_level")));
}

// Expands the names into one py::arg each, with the placeholder as default: "state", "dt" gives
// two. pybind11 matches them to the C++ parameters by position, so they must stand in parameter
// order. As the parameters are all py::object, a swap would compile and send keyword arguments to
// the wrong parameter.
template <typename F, typename... Names>
void add_required(py::module_& module, const char* name, F&& f, const char* doc, Names... names) {
    add_function(module, name, std::forward<F>(f), doc, (py::arg(names) = required_argument())...);
}

// Each docstring opens with the signature and a "--" line, the form from which CPython derives the
// text signature of built-in functions. That line has to agree with the names listed after it, as
// nothing here compares the two.
void add_scalar_functions(py::module_& module) {
    add_required(module, "alpha_beta_steady_state_gains", &alpha_beta_steady_state_gains,
                 "alpha_beta_steady_state_gains(tracking_index)\n--\n\n"
                 "Compute steady-state alpha-beta gains from dimensionless tracking index.",
                 "tracking_index");
    add_required(module, "alpha_beta_predict", &alpha_beta_predict,
                 "alpha_beta_predict(state, dt)\n--\n\nProject an alpha-beta state by a positive time step.",
                 "state", "dt");
    add_required(module, "alpha_beta_apply_measurement", &alpha_beta_apply_measurement,
                 "alpha_beta_apply_measurement(predicted, measurement, dt, gains)\n--\n\n"
                 "Apply one measurement to a predicted alpha-beta state.",
                 "predicted", "measurement", "dt", "gains");
    add_required(module, "alpha_beta_filter_step", &alpha_beta_filter_step,
                 "alpha_beta_filter_step(state, measurement, dt, gains)\n--\n\nRun one alpha-beta predict/update step.",
                 "state", "measurement", "dt", "gains");
    add_required(module, "kalman_cv_steady_state_gains", &kalman_cv_steady_state_gains,
                 "kalman_cv_steady_state_gains(tracking_index, dt, measurement_variance)\n--\n\n"
                 "Compute steady-state scalar constant-velocity Kalman gains.",
                 "tracking_index", "dt", "measurement_variance");
    add_required(module, "normalized_innovation", &normalized_innovation,
                 "normalized_innovation(innovation, innovation_variance)\n--\n\n"
                 "Scalar normalized innovation `innovation / sqrt(innovation_variance)`.",
                 "innovation", "innovation_variance");
    // "nis" and "nis_statistic" are two Python names for one C++ function. Each is registered
    // separately so that its docstring opens with its own name.
    add_required(module, "nis", &nis_statistic,
                 "nis(innovation, innovation_variance)\n--\n\nScalar normalized innovation squared statistic.",
                 "innovation", "innovation_variance");
    add_required(module, "nis_statistic", &nis_statistic,
                 "nis_statistic(innovation, innovation_variance)\n--\n\n"
                 "Scalar normalized innovation squared statistic.",
                 "innovation", "innovation_variance");
    add_required(module, "nis_expected_value", &nis_expected_value,
                 "nis_expected_value(dof)\n--\n\nExpected NIS value for the selected degrees of freedom.", "dof");
    add_required(module, "nis_gate_threshold", &nis_gate_threshold,
                 "nis_gate_threshold(dof, confidence)\n--\n\n"
                 "Chi-square NIS gate threshold for confidence and degrees of freedom.",
                 "dof", "confidence");
    add_required(module, "nis_gate_test", &nis_gate_test,
                 "nis_gate_test(innovation, innovation_variance, dof, confidence)\n--\n\n"
                 "Test one innovation against a chi-square NIS gate.",
                 "innovation", "innovation_variance", "dof", "confidence");
    add_required(module, "mad_spread", &mad_spread,
                 "mad_spread(values, scale_floor)\n--\n\n"
                 "Median absolute deviation spread with Gaussian consistency scaling.",
                 "values", "scale_floor");
    add_required(module, "ewma_update", &ewma_update,
                 "ewma_update(previous, sample, alpha)\n--\n\n"
                 "Exponentially weighted moving-average update with gain `alpha`.",
                 "previous", "sample", "alpha");
    add_required(module, "ewma_update_power_of_two", &ewma_update_power_of_two,
                 "ewma_update_power_of_two(previous, sample, shift)\n--\n\n"
                 "Exponentially weighted moving-average update with `alpha = 1 / 2**shift`.",
                 "previous", "sample", "shift");
    add_required(module, "cfar_ca_multiplier_from_pfa", &cfar_ca_multiplier_from_pfa,
                 "cfar_ca_multiplier_from_pfa(searched_cells, false_alarm_probability)\n--\n\n"
                 "CA-CFAR threshold multiplier from target false-alarm probability.",
                 "searched_cells", "false_alarm_probability");
    add_required(module, "cfar_ca_pfa_from_multiplier", &cfar_ca_pfa_from_multiplier,
                 "cfar_ca_pfa_from_multiplier(searched_cells, multiplier)\n--\n\n"
                 "CA-CFAR false-alarm probability from a threshold multiplier.",
                 "searched_cells", "multiplier");
    add_required(module, "cfar_ca_threshold", &cfar_ca_threshold,
                 "cfar_ca_threshold(searched_cells, false_alarm_probability, noise_level)\n--\n\n"
                 "CA-CFAR absolute threshold from noise level and target false-alarm probability.",
                 "searched_cells", "false_alarm_probability", "noise_level");
    add_required(module, "cfar_ca_false_alarm_probability", &cfar_ca_false_alarm_probability,
                 "cfar_ca_false_alarm_probability(searched_cells, threshold, noise_level)\n--\n\n"
                 "CA-CFAR false-alarm probability from absolute threshold and noise level.",
                 "searched_cells", "threshold", "noise_level");
}

}  // namespace

// The order of these calls is the order in which the names enter the module: the scalar classes,
// the track classes, the constant and then the functions. The history classes are in place before
// smooth_track_rts, which takes one of them and returns another.
void register_estimation(py::module_& module) {
    add_scalar_classes(module);
    add_track_frame(module);
    add_track_filter_config(module);
    add_track_state(module);
    add_track_result_classes(module);
    add_track_filter(module);
    add_track_history_classes(module);
    // Taken from the core constant, so the number Python sees cannot drift from the one defined
    // there.
    add_object(module, "MAD_GAUSSIAN_CONSISTENCY", py::float_(prim::kMadGaussianConsistency));
    add_scalar_functions(module);
    add_smooth_track_rts(module);
}

}  // namespace veldrian::bind
