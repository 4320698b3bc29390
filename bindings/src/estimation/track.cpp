// The track filter classes of the `estimation` binding module:
// TrackCoordinateFrame, TrackState, TrackFilterConfig and TrackFilter.
// Arguments are type-checked in signature order, then the arrays are
// converted (each vector, then the matrix), all before the core runs, so a
// refused argument changes nothing.
#include <pybind11/pybind11.h>

#include <memory>

#include <fmt/format.h>

#include "estimation/estimation.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::estimation {

namespace {

using track::Matrix;
using track::TrackCoordinateFrame;
using track::Vector;

// ---------------------------------------------------------------- TrackCoordinateFrame

constexpr EnumMember kFrameMembers[] = {{"ECEF", 0}, {"ENU", 1}, {"CALLER_DEFINED_CARTESIAN", 2}};

// Enum members reach the label getter as plain integers. The cast back does no range check, so it
// relies on the value being one of those in kFrameMembers.
std::string_view frame_label(std::int64_t value) {
    return track::track_frame_label(static_cast<TrackCoordinateFrame>(value));
}

// The Python type keeps pointers into this table, so it needs static storage. The all-null row
// marks the end for CPython, and a new attribute has to go above it. The null setter makes `label`
// read-only.
PyGetSetDef kFrameGetSet[] = {
    {"label", &enum_label_getter<&frame_label>, nullptr, "Stable lowercase selector accepted as a string alias.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------- arguments

// A vector argument: only a one-dimensional float64 array.
F64View1 vector_arg(py::handle obj, const char* name) {
    // An omitted argument arrives as the required_argument() default set at registration. The
    // check therefore comes first, before f64_view1 tries to read the handle as an array.
    require_argument(obj, name);
    return f64_view1(obj, name);
}

F64View2 matrix_arg(py::handle obj, const char* name) {
    // Nothing about the size is settled here. The expected dimension, where there is one, comes in
    // later through square_matrix_from_array.
    require_argument(obj, name);
    return f64_view2(obj, name);
}

// The observation arrays of an update, type-checked (vector, then matrix)
// and later converted in the same order against the filter's dimension.
struct ObservationArgs {
    // Both names point at string literals and are not owned. They travel with the views because
    // conversion happens later, in convert, where an error still has to name the argument it came
    // from.
    const char* z_name;
    const char* r_name;
    F64View1 z;
    F64View2 r;
};

// The converted form of ObservationArgs, which the position and full-state calls pass to the core
// alike.
struct Observation {
    Vector z;
    Matrix r;
};

// The vector is checked in a statement of its own, ahead of the matrix_arg call in the return.
// When both arguments have the wrong type, the error names observation_position_m.
ObservationArgs position_args(py::handle z, py::handle r) {
    F64View1 z_view = vector_arg(z, "observation_position_m");
    return {"observation_position_m", "observation_covariance_m2", std::move(z_view),
            matrix_arg(r, "observation_covariance_m2")};
}

// Differs from position_args in the argument names alone. That a full-state observation is twice
// as long is not known here; the callers express it by passing twice the filter's dimension to
// convert.
ObservationArgs state_args(py::handle z, py::handle r) {
    F64View1 z_view = vector_arg(z, "observation_state");
    return {"observation_state", "observation_covariance", std::move(z_view), matrix_arg(r, "observation_covariance")};
}

// `dimension` is the expected side of the covariance: the filter's dimension for a position, twice
// that for a full state. It goes to the matrix conversion alone; vector_from_array is not told a
// length. The vector is converted first, so its error wins when both arrays are bad.
Observation convert(const ObservationArgs& args, std::size_t dimension) {
    Vector z = vector_from_array(args.z, args.z_name);
    return Observation{std::move(z), square_matrix_from_array(args.r, args.r_name, dimension)};
}

// The number printed is dimension(), not state_dimension(). The vectors and the covariance are
// left to their own properties.
std::string state_repr(const track::TrackState& s) {
    return fmt::format("TrackState(frame={}, t_s={}, dimension={})", track::track_frame_label(s.frame()),
                       plain(s.t_s()), s.dimension());
}

// ---------------------------------------------------------------- constructors

track::TrackState state_new(py::object frame, py::object t_s, py::object position_m, py::object velocity_m_s,
                            py::object covariance) {
    // The parameters are plain py::object, so pybind11 lets any object through and the helpers
    // here raise the errors, each naming its argument. Every new parameter needs its check placed
    // at its position in the signature.
    const TrackCoordinateFrame f = frame_arg(frame, "frame");
    const double t = float_arg(t_s, "t_s");
    const F64View1 position_view = vector_arg(position_m, "position_m");
    const F64View1 velocity_view = vector_arg(velocity_m_s, "velocity_m_s");
    const F64View2 covariance_view = matrix_arg(covariance, "covariance");
    // From here on the contents are read. If position_m has unusable contents and covariance is
    // not a matrix at all, the covariance is the one reported, because matrix_arg has already run.
    Vector position = vector_from_array(position_view, "position_m");
    Vector velocity = vector_from_array(velocity_view, "velocity_m_s");
    // No expected size is passed, since there is no filter yet to supply one. The separate pieces
    // first meet in create, and unwrap_track opens its result.
    Matrix p = square_matrix_from_array(covariance_view, "covariance", std::nullopt);
    return unwrap_track(track::TrackState::create(f, t, std::move(position), std::move(velocity), std::move(p)));
}

track::TrackFilterConfig config_new(py::object frame, py::object initial_t_s, py::object initial_position_m,
                                    py::object initial_velocity_m_s, py::object initial_covariance,
                                    py::object acceleration_variance_spectral_density_m2_s3) {
    // Follows the same two stages as state_new, with the spectral density as an extra scalar at
    // the end of the first stage.
    const TrackCoordinateFrame f = frame_arg(frame, "frame");
    const double t = float_arg(initial_t_s, "initial_t_s");
    const F64View1 position_view = vector_arg(initial_position_m, "initial_position_m");
    const F64View1 velocity_view = vector_arg(initial_velocity_m_s, "initial_velocity_m_s");
    const F64View2 covariance_view = matrix_arg(initial_covariance, "initial_covariance");
    // Last in the signature, so it is checked after the array views, yet still before any array is
    // converted. Moving it below the conversions would let a bad array value hide a bad scalar
    // type.
    const double q = float_arg(acceleration_variance_spectral_density_m2_s3,
                               "acceleration_variance_spectral_density_m2_s3");
    Vector position = vector_from_array(position_view, "initial_position_m");
    Vector velocity = vector_from_array(velocity_view, "initial_velocity_m_s");
    Matrix p = square_matrix_from_array(covariance_view, "initial_covariance", std::nullopt);
    // The core takes its arguments in another order than Python does: initial_t_s is second in
    // Python, but t comes after the arrays here. Since t and q are both doubles, the compiler
    // would accept them swapped.
    return unwrap_track(
        track::TrackFilterConfig::from_position_velocity(f, std::move(position), std::move(velocity), std::move(p), t, q));
}

// Serves two callers: it is bound as TrackFilterConfig.from_position, and filter_from_position
// calls it directly. A change to its checks or messages therefore shows up in both Python methods.
track::TrackFilterConfig config_from_position(py::object frame, py::object initial_t_s, py::object initial_position_m,
                                              py::object position_covariance_m2,
                                              py::object initial_velocity_variance_m2_s2,
                                              py::object acceleration_variance_spectral_density_m2_s3) {
    const TrackCoordinateFrame f = frame_arg(frame, "frame");
    const double t = float_arg(initial_t_s, "initial_t_s");
    const F64View1 position_view = vector_arg(initial_position_m, "initial_position_m");
    const F64View2 covariance_view = matrix_arg(position_covariance_m2, "position_covariance_m2");
    // A single scalar stands where config_new takes a velocity vector. It is checked between the
    // covariance and the spectral density, as the signature lists them.
    const double velocity_variance = float_arg(initial_velocity_variance_m2_s2, "initial_velocity_variance_m2_s2");
    const double q = float_arg(acceleration_variance_spectral_density_m2_s3,
                               "acceleration_variance_spectral_density_m2_s3");
    Vector position = vector_from_array(position_view, "initial_position_m");
    const Matrix p = square_matrix_from_array(covariance_view, "position_covariance_m2", std::nullopt);
    // Three doubles stand side by side here: time, velocity variance, spectral density. A swap
    // among them would compile, so check the order against the core signature when editing. Python
    // lists the time second, right after the frame.
    return unwrap_track(track::TrackFilterConfig::from_position(f, std::move(position), p, t, velocity_variance, q));
}

// The configuration is read in place rather than copied into this function. The `config` parameter
// holds the Python object, which keeps the reference below valid until create has returned.
std::unique_ptr<PyTrackFilter> filter_new(py::object config) {
    require_argument(config, "config");
    // The explicit return type matters: without it the lambda would deduce a value and copy the
    // configuration. arg_convert ties a failed conversion to the name "config".
    const auto& c = arg_convert("config", [&]() -> const track::TrackFilterConfig& {
        return value_from_py<track::TrackFilterConfig>(config, "TrackFilterConfig");
    });
    // The object that holds the filter together with its borrow flag goes to pybind11 by pointer,
    // so it is not moved after it has been built.
    return std::make_unique<PyTrackFilter>(unwrap_track(track::TrackFilter::create(c)));
}

std::unique_ptr<PyTrackFilter> filter_from_position(py::object frame, py::object initial_t_s, py::object initial_position_m,
                                   py::object position_covariance_m2, py::object initial_velocity_variance_m2_s2,
                                   py::object acceleration_variance_spectral_density_m2_s3) {
    // Going through config_from_position gives this method the same checks, in the same order and
    // with the same messages, as the configuration's own from_position. The configuration is a
    // local C++ value; no Python object is made for it.
    const track::TrackFilterConfig config =
        config_from_position(frame, initial_t_s, initial_position_m, position_covariance_m2,
                             initial_velocity_variance_m2_s2, acceleration_variance_spectral_density_m2_s3);
    return std::make_unique<PyTrackFilter>(unwrap_track(track::TrackFilter::create(config)));
}

// ---------------------------------------------------------------- TrackFilter methods

track::TrackPrediction filter_predict(PyTrackFilter& self, py::object dt_s) {
    // The borrow is taken before the arguments are read and lasts until the function returns, so
    // it covers the conversion and the core call. It has to be a named local: an unnamed temporary
    // would be released at the end of this statement.
    auto held = self.borrow.exclusive();
    const double dt = float_arg(dt_s, "dt_s");
    return unwrap_track(self.value.predict(dt));
}

// Changes two objects in one call, the filter and the history, so it holds an exclusive borrow on
// both. The filter is borrowed first, the builder after dt_s has been converted.
track::TrackPrediction filter_predict_recorded(PyTrackFilter& self, py::object dt_s, py::object history) {
    auto held = self.borrow.exclusive();
    const double dt = float_arg(dt_s, "dt_s");
    HeldBuilder builder = builder_arg(history);
    // Both borrows are still held here. They end in reverse order on return, the builder's first
    // and then the filter's.
    return unwrap_track(self.value.predict_recorded(dt, builder.builder->value));
}

track::TrackInnovation filter_position_innovation(PyTrackFilter& self, py::object observation_position_m,
                                                  py::object observation_covariance_m2) {
    // A shared borrow is enough, because an innovation is computed without applying the update.
    // Other reading calls may overlap with it, while the exclusive borrow of an update may not.
    auto held = self.borrow.shared();
    // position_args runs to its end before convert starts, so both types are checked before either
    // array is converted. No scalar has to be checked in between, which is why one expression will
    // do here.
    const Observation o = convert(position_args(observation_position_m, observation_covariance_m2), self.value.dimension());
    return unwrap_track(self.value.position_innovation(o.z, o.r));
}

track::TrackInnovation filter_state_innovation(PyTrackFilter& self, py::object observation_state,
                                               py::object observation_covariance) {
    auto held = self.borrow.shared();
    // A full-state observation stacks position and velocity, so its covariance has twice the
    // filter's dimension on each side. For a filter of dimension 3, convert is given 6 and the
    // matrix has to be 6 by 6.
    const Observation o = convert(state_args(observation_state, observation_covariance), 2 * self.value.dimension());
    return unwrap_track(self.value.state_innovation(o.z, o.r));
}

track::TrackUpdate filter_update_position(PyTrackFilter& self, py::object observation_position_m,
                                          py::object observation_covariance_m2) {
    // Exclusive, unlike filter_position_innovation, which takes the same arguments: this call
    // changes the filter's state.
    auto held = self.borrow.exclusive();
    const Observation o = convert(position_args(observation_position_m, observation_covariance_m2), self.value.dimension());
    return unwrap_track(self.value.update_position(o.z, o.r));
}

track::TrackUpdate filter_update_state(PyTrackFilter& self, py::object observation_state,
                                       py::object observation_covariance) {
    auto held = self.borrow.exclusive();
    // The doubling has to match the one in filter_state_innovation, so that an observation
    // accepted there is accepted here too.
    const Observation o = convert(state_args(observation_state, observation_covariance), 2 * self.value.dimension());
    return unwrap_track(self.value.update_state(o.z, o.r));
}

track::TrackGatedUpdate filter_update_position_gated(PyTrackFilter& self, py::object observation_position_m,
                                                     py::object observation_covariance_m2, py::object confidence) {
    auto held = self.borrow.exclusive();
    // The two stages are kept apart because `confidence` has to be checked between them. On a
    // filter of dimension 3, a 2 by 2 covariance passes this line; if confidence is not a number
    // either, the error is about confidence, and the size is looked at only in convert.
    const ObservationArgs args = position_args(observation_position_m, observation_covariance_m2);
    const double c = float_arg(confidence, "confidence");
    const Observation o = convert(args, self.value.dimension());
    return unwrap_track(self.value.update_position_gated(o.z, o.r, c));
}

track::TrackUpdate filter_update_position_recorded(PyTrackFilter& self, py::object observation_position_m,
                                                   py::object observation_covariance_m2, py::object history) {
    // Held across the builder's borrow as well, so that the update and its record in the history
    // happen as one step for other users of this filter.
    auto held = self.borrow.exclusive();
    const ObservationArgs args = position_args(observation_position_m, observation_covariance_m2);
    // The history comes last in the signature, so its type check and its borrow follow the
    // observation checks. They still precede the array conversion: a history of the wrong type is
    // reported before a covariance of the wrong size.
    HeldBuilder builder = builder_arg(history);
    const Observation o = convert(args, self.value.dimension());
    return unwrap_track(self.value.update_position_recorded(o.z, o.r, builder.builder->value));
}

track::TrackGatedUpdate filter_update_position_gated_recorded(PyTrackFilter& self, py::object observation_position_m,
                                                              py::object observation_covariance_m2,
                                                              py::object confidence, py::object history) {
    // Combines the gated and the recorded form. The checks run in the order position, covariance,
    // confidence, history, and only then are the arrays converted, so each argument keeps the
    // place it has in the two simpler methods.
    auto held = self.borrow.exclusive();
    const ObservationArgs args = position_args(observation_position_m, observation_covariance_m2);
    const double c = float_arg(confidence, "confidence");
    HeldBuilder builder = builder_arg(history);
    const Observation o = convert(args, self.value.dimension());
    // The builder goes to the core along with the confidence, so the core can record the epoch
    // whether the gate accepts or rejects the fix.
    return unwrap_track(self.value.update_position_gated_recorded(o.z, o.r, c, builder.builder->value));
}

void filter_record_prediction_only(PyTrackFilter& self, py::object history) {
    // The filter is only read here, so a shared borrow suffices. The builder, which receives the
    // epoch, is still borrowed exclusively by builder_arg.
    auto held = self.borrow.shared();
    HeldBuilder builder = builder_arg(history);
    // There is no value to return. The unwrap is still needed, since it is what looks at the
    // result for an error.
    unwrap_track(self.value.record_prediction_only(builder.builder->value));
}

// Each name becomes a keyword argument whose default is required_argument(), so leaving it out
// reaches the bound function's own check. The names exclude self and have to follow the C++
// parameter order: for predict_recorded they are "dt_s", "history". pybind11 checks their number
// but not their order, so a swap would send keywords to the wrong parameters.
template <typename F, typename... Names>
void def_method(py::class_<PyTrackFilter>& cls, const char* name, F&& f, const char* doc, Names... names) {
    cls.def(name, std::forward<F>(f), doc, (py::arg(names) = required_argument())...);
}

// The text up to the `--` line is a signature that CPython splits off for introspection; the rest
// is the visible docstring. It has no `$self`, because the method is static. The parameter names
// repeat those in def_from_position and have to change with them.
constexpr const char* kFromPositionDoc =
    "from_position(frame, initial_t_s, initial_position_m, position_covariance_m2, "
    "initial_velocity_variance_m2_s2, acceleration_variance_spectral_density_m2_s3)\n--\n\n"
    "Build from a position fix and an uncertain zero initial velocity.";

// The static method `from_position` of the configuration and the filter.
template <typename Class, typename F>
void def_from_position(Class& cls, F&& f) {
    // One argument list serves both classes, so config_from_position and filter_from_position have
    // to keep identical parameters in identical order. Class is a template parameter because the
    // two pybind11 class types differ.
    cls.def_static("from_position", std::forward<F>(f), kFromPositionDoc, py::arg("frame") = required_argument(),
                   py::arg("initial_t_s") = required_argument(), py::arg("initial_position_m") = required_argument(),
                   py::arg("position_covariance_m2") = required_argument(),
                   py::arg("initial_velocity_variance_m2_s2") = required_argument(),
                   py::arg("acceleration_variance_spectral_density_m2_s3") = required_argument());
}

}  // namespace

// ---------------------------------------------------------------- shared

py::object track_frame_type() {
    // The cell is static, so all callers share one enum type. That is what lets a value made by
    // frame_object, or taken from the module attribute, be recognised again by frame_arg.
    static EnumClassCell cell;
    return cell.get({
        .name = "TrackCoordinateFrame",
        .doc = "Cartesian frame used by a no-IMU track filter.",
        .members = kFrameMembers,
        .getset = kFrameGetSet,
    });
}

TrackCoordinateFrame frame_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    // The integer is cast straight to the core enum, and frame_object casts straight back. The
    // numbers in kFrameMembers therefore have to equal the core's enumerator values: ENU is 1 on
    // both sides.
    return static_cast<TrackCoordinateFrame>(
        arg_convert(name, [&] { return enum_value_from_py(track_frame_type(), obj); }));
}

// The reverse of frame_arg, used by the `frame` properties so that Python receives an enum member
// and not a bare integer.
py::object frame_object(TrackCoordinateFrame frame) {
    return enum_new_instance(track_frame_type(), static_cast<std::int64_t>(frame));
}

// Returns the builder together with its exclusive borrow. A caller has to keep the HeldBuilder in
// a local until the core call has finished, and its own `history` parameter keeps the Python
// object alive behind the pointer.
HeldBuilder builder_arg(py::handle obj) {
    require_argument(obj, "history");
    // The declared reference return and the `auto&` keep this on the caller's own builder. With a
    // copy, the borrow flag and the recorded epochs would belong to a temporary.
    auto& builder = arg_convert("history", [&]() -> PyTrackRtsHistoryBuilder& {
        // Checked before the cast so that a wrong type raises the module's own conversion error,
        // which arg_convert links to "history", and not pybind11's cast failure.
        if (!py::isinstance<PyTrackRtsHistoryBuilder>(obj)) {
            throw type_conversion_error(obj, "TrackRtsHistoryBuilder");
        }
        return obj.cast<PyTrackRtsHistoryBuilder&>();
    });
    return HeldBuilder{&builder, builder.borrow.exclusive()};
}

// ---------------------------------------------------------------- classes

void add_track_frame(py::module_& module) { add_object(module, "TrackCoordinateFrame", track_frame_type()); }

void add_track_filter_config(py::module_& module) {
    using C = track::TrackFilterConfig;
    // The class is final, so Python code cannot derive from it.
    auto cls = add_class<C>(module, "TrackFilterConfig",
                            "TrackFilterConfig(frame, initial_t_s, initial_position_m, initial_velocity_m_s, "
                            "initial_covariance, acceleration_variance_spectral_density_m2_s3)\n--\n\n"
                            "Configuration for a no-IMU constant-velocity track filter.",
                            py::is_final());
    // The keyword list has to follow config_new's parameters one for one. The string from init_doc
    // is a temporary that lives until the end of this statement, which is enough because pybind11
    // keeps its own copy of a docstring.
    cls.def(py::init(&config_new), py::arg("frame") = required_argument(),
            py::arg("initial_t_s") = required_argument(), py::arg("initial_position_m") = required_argument(),
            py::arg("initial_velocity_m_s") = required_argument(), py::arg("initial_covariance") = required_argument(),
            py::arg("acceleration_variance_spectral_density_m2_s3") = required_argument(), init_doc(cls).c_str());
    def_from_position(cls, &config_from_position);
    cls.def_property_readonly("frame", [](const C& c) { return frame_object(c.frame); });
    cls.def_property_readonly("initial_t_s", [](const C& c) { return c.initial_t_s; });
    // The array is made by vector_to_array on each read of the property, and there is no setter. A
    // different configuration means building a new object.
    cls.def_property_readonly("initial_position_m", [](const C& c) { return vector_to_array(c.initial_position_m); });
    cls.def_property_readonly("initial_velocity_m_s",
                              [](const C& c) { return vector_to_array(c.initial_velocity_m_s); });
    cls.def_property_readonly("initial_covariance", [](const C& c) { return matrix_to_array(c.initial_covariance); });
    cls.def_property_readonly("acceleration_variance_spectral_density_m2_s3",
                              [](const C& c) { return c.acceleration_variance_spectral_density_m2_s3; });
    cls.def_property_readonly("dimension", [](const C& c) { return c.dimension(); });
    cls.def("__repr__", [](const C& c) {
        return fmt::format("TrackFilterConfig(frame={}, initial_t_s={}, dimension={})",
                           track::track_frame_label(c.frame), plain(c.initial_t_s), c.dimension());
    });
}

void add_track_state(py::module_& module) {
    using S = track::TrackState;
    auto cls = add_class<S>(module, "TrackState",
                            "TrackState(frame, t_s, position_m, velocity_m_s, covariance)\n--\n\n"
                            "Track state and covariance over `[position, velocity]`.",
                            py::is_final());
    cls.def(py::init(&state_new), py::arg("frame") = required_argument(), py::arg("t_s") = required_argument(),
            py::arg("position_m") = required_argument(), py::arg("velocity_m_s") = required_argument(),
            py::arg("covariance") = required_argument(), init_doc(cls).c_str());
    // These getters take no borrow, unlike those of TrackFilter: a TrackState has no bound method
    // that changes it.
    cls.def_property_readonly("frame", [](const S& s) { return frame_object(s.frame()); });
    cls.def_property_readonly("t_s", [](const S& s) { return s.t_s(); });
    cls.def_property_readonly("position_m", [](const S& s) { return vector_to_array(s.position_m()); });
    cls.def_property_readonly("velocity_m_s", [](const S& s) { return vector_to_array(s.velocity_m_s()); });
    cls.def_property_readonly("covariance", [](const S& s) { return matrix_to_array(s.covariance()); });
    cls.def_property_readonly("state_vector", [](const S& s) { return vector_to_array(s.state_vector()); });
    cls.def_property_readonly("position_covariance_m2",
                              [](const S& s) { return matrix_to_array(s.position_covariance_m2()); });
    cls.def_property_readonly("dimension", [](const S& s) { return s.dimension(); });
    cls.def_property_readonly("state_dimension", [](const S& s) { return s.state_dimension(); });
    cls.def("__repr__", &state_repr);
}

void add_track_filter(py::module_& module) {
    auto cls = add_class<PyTrackFilter>(module, "TrackFilter",
                                        "TrackFilter(config)\n--\n\nStateful no-IMU constant-velocity track filter.",
                                        py::is_final());
    // The class can be built in two ways, from a finished configuration here or straight from a
    // position fix through from_position. Both end in TrackFilter::create.
    cls.def(py::init(&filter_new), py::arg("config") = required_argument(), init_doc(cls).c_str());
    def_from_position(cls, &filter_from_position);
    // The filter is taken by non-const reference because a borrow, even a shared one, goes through
    // the object's flag.
    cls.def_property_readonly("state", [](PyTrackFilter& f) {
        auto held = f.borrow.shared();
        // With no declared return type the lambda returns by value, and the copy is made while the
        // borrow is still held. Python gets a snapshot that a later predict or update does not
        // alter.
        return f.value.state();
    });
    cls.def_property_readonly("dimension", [](PyTrackFilter& f) {
        auto held = f.borrow.shared();
        return f.value.dimension();
    });
    cls.def_property_readonly("acceleration_variance_spectral_density_m2_s3", [](PyTrackFilter& f) {
        auto held = f.borrow.shared();
        return f.value.acceleration_variance_spectral_density_m2_s3();
    });
    // `$self` marks the bound instance in the signature text. It has no counterpart in the list of
    // names that follows the docstring.
    def_method(cls, "predict", &filter_predict,
               "predict($self, dt_s)\n--\n\nAdvance the filter with the constant-velocity prediction model.", "dt_s");
    def_method(cls, "predict_recorded", &filter_predict_recorded,
               "predict_recorded($self, dt_s, history)\n--\n\n"
               "Advance the filter and record the prediction for RTS smoothing.",
               "dt_s", "history");
    def_method(cls, "position_innovation", &filter_position_innovation,
               "position_innovation($self, observation_position_m, observation_covariance_m2)\n--\n\n"
               "Compute the position innovation without applying the update.",
               "observation_position_m", "observation_covariance_m2");
    def_method(cls, "state_innovation", &filter_state_innovation,
               "state_innovation($self, observation_state, observation_covariance)\n--\n\n"
               "Compute the full state innovation without applying the update.",
               "observation_state", "observation_covariance");
    def_method(cls, "update_position", &filter_update_position,
               "update_position($self, observation_position_m, observation_covariance_m2)\n--\n\n"
               "Apply a position fix plus covariance.",
               "observation_position_m", "observation_covariance_m2");
    def_method(cls, "update_state", &filter_update_state,
               "update_state($self, observation_state, observation_covariance)\n--\n\n"
               "Apply a full position-and-velocity state fix plus covariance.",
               "observation_state", "observation_covariance");
    def_method(cls, "update_position_gated", &filter_update_position_gated,
               "update_position_gated($self, observation_position_m, observation_covariance_m2, confidence)\n--\n\n"
               "Apply a gated position fix plus covariance.",
               "observation_position_m", "observation_covariance_m2", "confidence");
    def_method(cls, "update_position_recorded", &filter_update_position_recorded,
               "update_position_recorded($self, observation_position_m, observation_covariance_m2, history)\n--\n\n"
               "Apply a position update and record the epoch for RTS smoothing.",
               "observation_position_m", "observation_covariance_m2", "history");
    def_method(cls, "update_position_gated_recorded", &filter_update_position_gated_recorded,
               "update_position_gated_recorded($self, observation_position_m, observation_covariance_m2, confidence, "
               "history)\n--\n\n"
               "Apply a gated position update and record accepted or rejected epochs.",
               "observation_position_m", "observation_covariance_m2", "confidence", "history");
    def_method(cls, "record_prediction_only", &filter_record_prediction_only,
               "record_prediction_only($self, history)\n--\n\n"
               "Record the current predicted state as an epoch without measurement update.",
               "history");
    // Printing counts as a use of the filter and takes a shared borrow like the getters. The
    // borrow also keeps the state behind `s` unchanged while it is being formatted.
    cls.def("__repr__", [](PyTrackFilter& f) {
        auto held = f.borrow.shared();
        const auto& s = f.value.state();
        return fmt::format("TrackFilter(frame={}, t_s={}, dimension={})", track::track_frame_label(s.frame()),
                           plain(s.t_s()), s.dimension());
    });
}

}  // namespace veldrian::bind::estimation
