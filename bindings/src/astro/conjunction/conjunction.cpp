// The `conjunction` binding module: the encounter frame of two objects, the
// encounter-plane covariance, the collision probability with its three
// integrators, the RTN-to-inertial rotation of a 3x3 position covariance and
// the two 3x3 covariance predicates of the engine.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "astro/conjunction/conjunction.hpp"
#include "astro/covariance/rtn.hpp"
#include "astro/covariance/shared.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/conjunction/pc_method.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace cj = veldrian_core::astro::conjunction;
namespace cov = veldrian_core::astro::covariance;

// The integers are cast straight to cj::PcMethod in method_label and collision_probability_fn, so
// each must equal the value of the matching C++ enumerator. Renumbering a row would silently
// select another integrator. The value 0 is also used for the default method when
// collision_probability is registered.
constexpr EnumMember kMethodMembers[] = {
    {"FOSTER_EQUAL_AREA", 0},
    {"FOSTER_NUMERICAL", 1},
    {"ALFANO_2005", 2},
};

// This is a named function and not a lambda because its address is a template argument of
// enum_label_getter below. It returns a view, so the label text has to outlive the call.
std::string_view method_label(std::int64_t value) { return cj::pc_method_label(static_cast<cj::PcMethod>(value)); }

// CPython walks this table until it meets an entry with a null name, so the last row must stay
// last. The null setter makes `label` read-only. The table has static storage because a type's
// getters keep pointing into it.
PyGetSetDef kMethodGetSet[] = {
    {"label", &enum_label_getter<&method_label>, nullptr, "Stable lowercase identifier for this method.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The static cell is shared by all calls, so registration, the default argument and the check of
// `method` all go through the same cell. They must agree on one type object, since a member of a
// second PcMethod type would not be an instance of the first. The function sits outside the
// unnamed namespaces so that other files can call it.
py::object pc_method_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "PcMethod",
        .doc = "Collision-probability integration method.",
        .members = kMethodMembers,
        .getset = kMethodGetSet,
    });
}

namespace {

// Builds the exception and returns it, leaving the throw to the caller. The engine's message is
// kept on both paths; only the Python class differs.
PendingError to_conjunction_err(const cj::ConjunctionError& error) {
    using Kind = cj::ConjunctionError::Kind;
    // These two kinds describe a bad input number and become a ValueError. Any other kind,
    // including one added to the engine later, falls through to to_solve_err.
    if (error.kind == Kind::NonFinite || error.kind == Kind::NotPositive) {
        return PendingError(&value_error_class, error.message());
    }
    return to_solve_err(error.message());
}

// Turns the engine's result into either a plain value or a Python exception, so the wrappers below
// can use the call as an expression. It takes the result by value and moves the content out
// instead of copying it.
template <typename T>
T unwrap(std::expected<T, cj::ConjunctionError> out) {
    // The check has to come before the dereference, because reading the value of a std::expected
    // that holds an error is undefined behaviour.
    if (!out) throw to_conjunction_err(out.error());
    return *std::move(out);
}

// require_argument comes first so that an argument left out is dealt with under its own name
// before any array conversion sees the placeholder. The input must then work as a one-dimensional
// view that fills exactly three elements.
cj::Vec3 vec3_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return marshal::fixed_array<3>(name, f64_view1(obj, name), false);
}

// Same order of steps as vec3_arg, but through a two-dimensional view. Symmetry is not looked at
// here, which lets the predicates at the end accept a lopsided matrix and answer False.
cj::Mat3 mat3_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return marshal::matrix3_from_array(f64_view2(obj, name), name, false);
}

template <typename T>
const T& value_arg(py::handle obj, const char* name, const char* class_name) {
    require_argument(obj, name);
    // The lambda spells out `const T&` because a deduced return type would drop the reference and
    // produce a copy. The result refers to the value inside the Python object, so it may be used
    // only while that object is alive, as it is during a call that received it.
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

std::string vector_text(const cj::Vec3& v) {
    return "[" + plain(v[0]) + ", " + plain(v[1]) + ", " + plain(v[2]) + "]";
}

void add_state_class(py::module_& module) {
    auto cls = add_class<cj::ConjunctionState>(
        module, "ConjunctionState",
        "ConjunctionState(position_km, velocity_km_s, covariance_km2)\n--\n\n"
        "One object's conjunction state: ECI position (km), velocity (km/s), and 3x3\n"
        "position covariance (km^2).");
    // Position, velocity and covariance are converted in that order, so a bad position is reported
    // before a bad matrix. The constructor calls neither covariance predicate; a caller who wants
    // those answers asks for them separately.
    cls.def(py::init([](py::handle position, py::handle velocity, py::handle covariance) {
                const cj::Vec3 r = vec3_arg(position, "position_km");
                const cj::Vec3 v = vec3_arg(velocity, "velocity_km_s");
                const cj::Mat3 c = mat3_arg(covariance, "covariance_km2");
                return cj::ConjunctionState{r, v, c};
            }),
            "__init__(self, position_km, velocity_km_s, covariance_km2)\n--\n\n",
            py::arg("position_km") = required_argument(), py::arg("velocity_km_s") = required_argument(),
            py::arg("covariance_km2") = required_argument());
    cls.def_property_readonly(
        "position_km", [](const cj::ConjunctionState& s) { return marshal::np_array(s.position_km); },
        "ECI position as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const cj::ConjunctionState& s) { return marshal::np_array(s.velocity_km_s); },
        "ECI velocity as a numpy `(3,)` array, kilometres per second.");
    cls.def_property_readonly(
        "covariance_km2", [](const cj::ConjunctionState& s) { return matrix3_to_array(s.covariance_km2); },
        "Position covariance as a numpy `(3, 3)` array, km^2.");
    // The covariance is left out of the text, so two states that differ only in covariance print
    // alike and yet are different values.
    cls.def("__repr__", [](const cj::ConjunctionState& s) {
        return Repr("ConjunctionState")
            .field("position_km", vector_text(s.position_km))
            .field("velocity_km_s", vector_text(s.velocity_km_s))
            .str();
    });
    value_equality(cls);
}

// The member pointer is a template argument, so each vector field gets its own plain function
// whose address can be handed to pybind11 without a capturing lambda. It fits only the Vec3
// members; the scalar ones use lambdas.
template <cj::Vec3 cj::EncounterFrame::*Field>
py::object frame_vector(const cj::EncounterFrame& f) {
    return marshal::np_array(f.*Field);
}

void add_frame_class(py::module_& module) {
    auto cls = add_class<cj::EncounterFrame>(module, "EncounterFrame",
                                             "Orthonormal encounter frame built from two relative states.");
    // Python cannot build a frame itself. Instances come from encounter_frame, which means the
    // axes, miss distance and speed in one object belong to the same computation.
    no_constructor(cls);
    cls.def_property_readonly("x_hat", &frame_vector<&cj::EncounterFrame::x_hat>, "In-plane cross-track unit axis.");
    cls.def_property_readonly("y_hat", &frame_vector<&cj::EncounterFrame::y_hat>, "Relative-velocity unit axis.");
    cls.def_property_readonly("z_hat", &frame_vector<&cj::EncounterFrame::z_hat>, "Encounter-plane normal unit axis.");
    cls.def_property_readonly("relative_position_km", &frame_vector<&cj::EncounterFrame::relative_position_km>,
                              "Relative position, object2 minus object1, kilometres.");
    cls.def_property_readonly("relative_velocity_km_s", &frame_vector<&cj::EncounterFrame::relative_velocity_km_s>,
                              "Relative velocity, object2 minus object1, kilometres per second.");
    cls.def_property_readonly(
        "miss_km", [](const cj::EncounterFrame& f) { return f.miss_km; },
        "Orthogonal miss distance in the encounter plane, kilometres.");
    cls.def_property_readonly(
        "relative_speed_km_s", [](const cj::EncounterFrame& f) { return f.relative_speed_km_s; },
        "Relative speed, kilometres per second.");
    cls.def("__repr__", [](const cj::EncounterFrame& f) {
        return Repr("EncounterFrame")
            .field("miss_km", plain(f.miss_km))
            .field("relative_speed_km_s", plain(f.relative_speed_km_s))
            .str();
    });
    value_equality(cls);
}

// The counterpart of frame_vector for double members, returning the number by value.
template <double cj::CollisionProbability::*Field>
double result_field(const cj::CollisionProbability& p) {
    return p.*Field;
}

void add_result_class(py::module_& module) {
    using P = cj::CollisionProbability;
    auto cls = add_class<P>(module, "CollisionProbability", "Collision-probability result and encounter-plane summary.");
    // As with EncounterFrame, the object is only a result: here it is returned by
    // collision_probability, so `pc` and the summary values next to it describe the same run.
    no_constructor(cls);
    constexpr const char* kSigmaDoc = "Principal-axis standard deviation in the encounter plane, kilometres.";
    cls.def_property_readonly("pc", &result_field<&P::pc>, "Collision probability.");
    cls.def_property_readonly("miss_km", &result_field<&P::miss_km>,
                              "Orthogonal miss distance in the encounter plane, kilometres.");
    cls.def_property_readonly("relative_speed_km_s", &result_field<&P::relative_speed_km_s>,
                              "Relative speed, kilometres per second.");
    cls.def_property_readonly("sigma_x_km", &result_field<&P::sigma_x_km>, kSigmaDoc);
    cls.def_property_readonly("sigma_z_km", &result_field<&P::sigma_z_km>, kSigmaDoc);
    // The two sigmas are not printed, so they have to be read through their properties when
    // comparing results by eye.
    cls.def("__repr__", [](const P& p) {
        return Repr("CollisionProbability")
            .field("pc", plain(p.pc))
            .field("miss_km", plain(p.miss_km))
            .field("relative_speed_km_s", plain(p.relative_speed_km_s))
            .str();
    });
    value_equality(cls);
}

// The engine takes position and velocity of the first object and then of the second. All four are
// Vec3, so a swapped pair would compile. Order also matters between the objects, since the
// relative vectors are object2 minus object1 and exchanging the two reverses their sign.
cj::EncounterFrame encounter_frame_fn(py::handle r1, py::handle v1, py::handle r2, py::handle v2) {
    const cj::Vec3 a = vec3_arg(r1, "position1_km");
    const cj::Vec3 b = vec3_arg(v1, "velocity1_km_s");
    const cj::Vec3 c = vec3_arg(r2, "position2_km");
    const cj::Vec3 d = vec3_arg(v2, "velocity2_km_s");
    return unwrap(cj::encounter_frame(a, b, c, d));
}

py::object plane_covariance_fn(py::handle frame, py::handle covariance) {
    // A reference is enough here, because the caller's frame object stays alive until the call
    // returns.
    const auto& f = value_arg<cj::EncounterFrame>(frame, "frame", "EncounterFrame");
    const cj::Mat3 c = mat3_arg(covariance, "covariance_km2");
    const cj::Mat2 m = unwrap(cj::encounter_plane_covariance(f, c));
    // The array is created only after the engine has succeeded, so a failed projection allocates
    // nothing. It is filled row by row: element [i][j] goes to index 2*i + j, so m[1][0] lands at
    // 2. Row and column 0 stand for x and 1 for z, as y runs along the relative velocity and is
    // projected away.
    NewF64Array out = new_f64_array({2, 2});
    out.data[0] = m[0][0];
    out.data[1] = m[0][1];
    out.data[2] = m[1][0];
    out.data[3] = m[1][1];
    return out.array;
}

cj::CollisionProbability collision_probability_fn(py::handle o1, py::handle o2, py::handle radius,
                                                  py::handle method) {
    // Unlike the frame above, both states are copied out of their Python objects, so the
    // computation works on its own values. The same object may be passed for both.
    const cj::ConjunctionState a = value_arg<cj::ConjunctionState>(o1, "object1", "ConjunctionState");
    const cj::ConjunctionState b = value_arg<cj::ConjunctionState>(o2, "object2", "ConjunctionState");
    require_argument(radius, "hard_body_radius_km");
    const double r = arg_f64(radius, "hard_body_radius_km");
    // The Python member is first reduced to its integer and then cast, so ALFANO_2005 becomes 2
    // and then the enumerator with that value. There is no require_argument call because `method`
    // is registered with a real default and not with the placeholder.
    const auto m = static_cast<cj::PcMethod>(
        arg_convert("method", [&] { return enum_value_from_py(pc_method_type(), method); }));
    return unwrap(cj::collision_probability(a, b, r, m));
}

py::object rtn_to_eci_covariance_fn(py::handle covariance, py::handle position, py::handle velocity) {
    const cj::Mat3 c = mat3_arg(covariance, "covariance_rtn");
    const cj::Vec3 r = vec3_arg(position, "position_km");
    const cj::Vec3 v = vec3_arg(velocity, "velocity_km_s");
    // unwrap cannot be used on this result, since it accepts only ConjunctionError and this call
    // fails with a RtnFrameError. The position and velocity define the RTN axes, so they must
    // belong to the same orbit state as the covariance.
    auto out = cov::rtn_to_eci(c, r, v);
    if (!out) {
        // This function names the failure only by its kind.
        if (out.error().kind == cov::RtnFrameError::Kind::InvalidInput) {
            throw PendingError(&value_error_class, "invalid input");
        }
        // The remaining kinds go through the shared RTN conversion and are not reduced to the
        // short text above.
        throw to_rtn_err(out.error());
    }
    return matrix3_to_array(*out);
}

// A False is an answer about a matrix that was read successfully; an argument that cannot be
// converted raises instead.
bool is_symmetric_fn(py::handle covariance) { return cj::covariance_is_symmetric(mat3_arg(covariance, "covariance_km2")); }

// This is the stricter of the two predicates. The matrix [[1,2,0],[2,1,0],[0,0,1]] is symmetric,
// but its eigenvalues are 3, 1 and -1, so it passes the symmetry test and fails this one.
bool is_psd_fn(py::handle covariance) {
    return cj::covariance_is_positive_semidefinite(mat3_arg(covariance, "covariance_km2"));
}

}  // namespace

// The classes are added before the functions that take or return them. pybind11 looks up a
// returned C++ type among the registered classes, so encounter_frame and collision_probability
// depend on add_frame_class and add_result_class having run.
void register_conjunction(py::module_& module) {
    add_object(module, "PcMethod", pc_method_type());
    add_state_class(module);
    add_frame_class(module);
    add_result_class(module);
    // The required_argument() defaults make each parameter optional as far as pybind11 is
    // concerned. A missing one therefore reaches the wrapper, where require_argument handles it by
    // name, instead of ending in pybind11's general overload error. The name here and the one used
    // in the wrapper must stay the same.
    add_function(module, "encounter_frame", &encounter_frame_fn,
                 "encounter_frame(position1_km, velocity1_km_s, position2_km, velocity2_km_s)\n--\n\n"
                 "Build the encounter frame from two position/velocity states.",
                 py::arg("position1_km") = required_argument(), py::arg("velocity1_km_s") = required_argument(),
                 py::arg("position2_km") = required_argument(), py::arg("velocity2_km_s") = required_argument());
    add_function(module, "encounter_plane_covariance", &plane_covariance_fn,
                 "encounter_plane_covariance(frame, covariance_km2)\n--\n\n"
                 "Project a 3x3 ECI covariance into the encounter B-plane `(x, z)`.",
                 py::arg("frame") = required_argument(), py::arg("covariance_km2") = required_argument());
    // The default for `method` is looked up once, at registration, and is the member
    // FOSTER_EQUAL_AREA. The other three parameters use the placeholder and have to be given.
    add_function(module, "collision_probability", &collision_probability_fn,
                 "collision_probability(object1, object2, hard_body_radius_km, method=...)\n--\n\n"
                 "Compute collision probability from two conjunction states and hard-body\nradius.",
                 py::arg("object1") = required_argument(), py::arg("object2") = required_argument(),
                 py::arg("hard_body_radius_km") = required_argument(),
                 py::arg("method") = enum_member(pc_method_type(), 0));
    add_function(module, "rtn_to_eci_covariance", &rtn_to_eci_covariance_fn,
                 "rtn_to_eci_covariance(covariance_rtn, position_km, velocity_km_s)\n--\n\n"
                 "Transform a 3x3 RTN covariance to ECI for the given orbit state.",
                 py::arg("covariance_rtn") = required_argument(), py::arg("position_km") = required_argument(),
                 py::arg("velocity_km_s") = required_argument());
    add_function(module, "covariance_is_symmetric", &is_symmetric_fn,
                 "covariance_is_symmetric(covariance_km2)\n--\n\n"
                 "Return whether a 3x3 covariance is symmetric within the engine tolerance.",
                 py::arg("covariance_km2") = required_argument());
    add_function(module, "covariance_is_positive_semidefinite", &is_psd_fn,
                 "covariance_is_positive_semidefinite(covariance_km2)\n--\n\n"
                 "Return whether a 3x3 covariance is symmetric positive semidefinite within the\n"
                 "engine tolerance.",
                 py::arg("covariance_km2") = required_argument());
}

}  // namespace veldrian::bind
