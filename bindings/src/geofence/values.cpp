/*
 * Defines the Python value classes around probabilistic geofencing and the converters that turn
 * them back into core types. Data goes in through the small option, hysteresis, uncertainty and
 * estimate classes, which the `*_arg` helpers and `method_from_options` unpack for the fence
 * methods; crossing events come back the other way. The two enum classes live in function-local
 * static cells, and their integer values are cast directly to and from the core enums, so the
 * member tables and the core must agree. `add_value_classes` is the entry point that registers
 * everything and has to run while the module is being set up.
 */
#include "geofence/values.hpp"

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "marshal.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind::geofence_values {

namespace {

// Stores the method as the Python enum's integer, which `method_from_options` later casts to the
// core enum. The default 0 is BOUNDARY_NORMAL.
struct PyOptions {
    std::int64_t method = 0;
};

// Two thresholds that have passed `validate_confidences` when the object was built from Python,
// since the registered constructor is `hysteresis_new`. The getters are read-only, so the pair
// stays as it was checked.
struct PyHysteresis {
    double enter_confidence = 0.95;
    double leave_confidence = 0.95;
};

// These integers are a contract with the core: method values are cast to `gf::ProbabilityMethod`
// and event kinds are cast from the core enum. Renumbering one side alone would select the wrong
// method or report the wrong direction without an error.
constexpr EnumMember kMethodMembers[] = {{"BOUNDARY_NORMAL", 0}, {"PLANAR_QUADRATURE", 1}};
constexpr EnumMember kKindMembers[] = {{"ENTERED", 0}, {"LEFT", 1}};

// Both label functions treat each nonzero value as the second member, so a third member needs a
// new branch as well as a table row.
std::string_view method_label(std::int64_t v) { return v == 0 ? "boundary_normal" : "planar_quadrature"; }
std::string_view kind_label(std::int64_t v) { return v == 0 ? "entered" : "left"; }

// The null row ends the table for CPython; new attributes go above it. The same applies to the
// table below.
PyGetSetDef kMethodGetSet[] = {
    {"label", &enum_label_getter<&method_label>, nullptr, "Stable lowercase method label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kKindGetSet[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable lowercase event label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// One static cell serves the registration, the default argument, the argument check and the
// `method` getter, so they all work with the type that this cell hands out.
py::object method_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "GeofenceProbabilityMethod",
        .doc = "Probability integration method for geofence containment.",
        .members = kMethodMembers,
        .getset = kMethodGetSet,
    });
}

py::object kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "GeofenceCrossingKind",
        .doc = "Direction of a geofence crossing.",
        .members = kKindMembers,
        .getset = kKindGetSet,
    });
}

// The member is checked against `method_type()` and reduced to its integer. `arg_convert` is given
// the argument's name for use when the conversion fails.
PyOptions options_new(py::handle method) {
    return PyOptions{arg_convert("method", [&] { return enum_value_from_py(method_type(), method); })};
}

// Both numbers are converted before they are validated as a pair, so a value that is not a number
// is reported as an argument error, and one the core refuses as a geofence error. The throw comes
// before the object is made.
PyHysteresis hysteresis_new(py::handle enter_confidence, py::handle leave_confidence) {
    const double enter = arg_f64(enter_confidence, "enter_confidence");
    const double leave = arg_f64(leave_confidence, "leave_confidence");
    if (auto ok = gf::validate_confidences(enter, leave); !ok) throw to_geofence_err(ok.error());
    return PyHysteresis{enter, leave};
}

// Shared by the ENU and ECEF builders. The matrix carries no frame of its own; the builder that
// calls this decides how the core will read it.
gf::Mat3 covariance_arg(py::handle obj) {
    const F64View2 view = f64_view2(obj, "covariance");
    return marshal::matrix3_from_array(view, "covariance", true);
}

// Gives the stored matrix for the kinds that have one and `None` for the others, such as those
// made from a radius.
py::object covariance_array(const gf::PositionUncertainty& u) {
    using Kind = gf::PositionUncertainty::Kind;
    const gf::Mat3* m = nullptr;
    // ENU and ECEF matrices share one field, so the returned array does not say which axes it
    // uses; a caller has to read `kind` as well.
    if (u.kind == Kind::EnuCovariance || u.kind == Kind::EcefCovariance) m = &u.covariance_m2;
    // This kind keeps its matrix in a nested structure, and the ENU form of it is the one
    // returned.
    if (u.kind == Kind::PositionCovariance) m = &u.position_covariance.enu_m2;
    if (m == nullptr) return py::none();
    // Copies into a new row-major buffer, where element [2][0] goes to index 6. The array stays
    // valid after the uncertainty object is gone.
    NewF64Array out = new_f64_array({3, 3});
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.data[i * 3 + j] = (*m)[i][j];
    }
    return out.array;
}

py::object geodetic_object(const gf::Wgs84Geodetic& g) {
    return py::cast(PyWgs84Geodetic{g.lat_rad, g.lon_rad, g.height_m});
}

void add_method_and_options(py::module_& module) {
    add_object(module, "GeofenceProbabilityMethod", method_type());
    auto cls = add_class<PyOptions>(module, "GeofenceProbabilityOptions",
                                    "GeofenceProbabilityOptions(method=...)\n--\n\n"
                                    "Options for geofence probability integration.");
    // `enum_member` yields a borrowed handle, so `reinterpret_borrow` takes a reference of its own
    // for the stored default. Member 0 is BOUNDARY_NORMAL, which is also what `options=None`
    // selects, so the two ways of leaving the method out agree.
    cls.def(py::init(&options_new), "__init__(self, method=...)\n--\n\n",
            py::arg("method") = py::reinterpret_borrow<py::object>(enum_member(method_type(), 0)));
    // Turns the stored integer back into an enum member, so callers compare against
    // `GeofenceProbabilityMethod` and not a bare number.
    cls.def_property_readonly(
        "method", [](const PyOptions& o) { return enum_new_instance(method_type(), o.method); },
        "Probability integration method.");
    cls.def("__repr__", [](const PyOptions& o) {
        return Repr("GeofenceProbabilityOptions").field("method", method_label(o.method)).str();
    });
}

void add_uncertainty(py::module_& module) {
    using U = gf::PositionUncertainty;
    auto cls = add_class<U>(module, "GeofencePositionUncertainty",
                            "Position uncertainty accepted by probabilistic geofencing.");
    // The kind of uncertainty is fixed by which of the static builders below is called, so there
    // is no general constructor that would have to guess it from its arguments.
    no_constructor(cls);
    cls.def_static(
        "enu_covariance_m2", [](py::handle covariance) { return U::enu_covariance_m2(covariance_arg(covariance)); },
        "enu_covariance_m2(covariance)\n--\n\nBuild uncertainty from a local ENU covariance matrix in square metres.",
        py::arg("covariance"));
    cls.def_static(
        "ecef_covariance_m2", [](py::handle covariance) { return U::ecef_covariance_m2(covariance_arg(covariance)); },
        "ecef_covariance_m2(covariance)\n--\n\nBuild uncertainty from an ECEF covariance matrix in square metres.",
        py::arg("covariance"));
    // Both inputs are doubles, so the order probability, radius has to be kept up to the core
    // call. Separate statements make a bad probability the first one reported.
    cls.def_static(
        "horizontal_radius",
        [](py::handle probability, py::handle radius_m) {
            const double p = arg_f64(probability, "probability");
            const double r = arg_f64(radius_m, "radius_m");
            return U::horizontal_radius(p, r);
        },
        "horizontal_radius(probability, radius_m)\n--\n\n"
        "Build isotropic horizontal uncertainty from a percentile radius.",
        py::arg("probability"), py::arg("radius_m"));
    cls.def_static(
        "cep_radius_m", [](py::handle radius_m) { return U::cep_radius_m(arg_f64(radius_m, "radius_m")); },
        "cep_radius_m(radius_m)\n--\n\nBuild circular-error-probable horizontal uncertainty from a CEP radius.",
        py::arg("radius_m"));
    cls.def("covariance", &covariance_array,
            "covariance($self)\n--\n\nCovariance matrix for covariance-backed variants, otherwise `None`.");
    cls.def_property_readonly(
        "kind", [](const U& u) { return std::string(u.label()); }, "Stable variant label.");
    cls.def("__repr__", [](const U& u) {
        return "GeofencePositionUncertainty(kind=\"" + std::string(u.label()) + "\")";
    });
}

void add_estimate(py::module_& module) {
    using E = gf::PositionEstimate;
    auto cls = add_class<E>(module, "GeofencePositionEstimate",
                            "GeofencePositionEstimate(position, uncertainty)\n--\n\n"
                            "One position estimate and its uncertainty for probabilistic crossing.");
    // The position gets its own statement so that it is converted, and its errors raised, before
    // the uncertainty is looked at.
    cls.def(py::init([](py::handle position, py::handle uncertainty) {
                const gf::Wgs84Geodetic p = position_arg(position, "position");
                return E{p, uncertainty_arg(uncertainty, "uncertainty")};
            }),
            "__init__(self, position, uncertainty)\n--\n\n", py::arg("position"), py::arg("uncertainty"));
    cls.def_property_readonly(
        "position", [](const E& e) { return geodetic_object(e.position); }, "Estimated WGS84 geodetic position.");
    // The lambda returns by value, so Python receives a separate uncertainty object and not a view
    // into the estimate.
    cls.def_property_readonly(
        "uncertainty", [](const E& e) { return e.uncertainty; }, "Position uncertainty for this estimate.");
    cls.def("__repr__", [](const E&) { return std::string("GeofencePositionEstimate(...)"); });
}

void add_hysteresis(py::module_& module) {
    auto cls = add_class<PyHysteresis>(module, "GeofenceProbabilityHysteresis",
                                       "GeofenceProbabilityHysteresis(enter_confidence=..., leave_confidence=...)"
                                       "\n--\n\nProbability hysteresis thresholds for geofence crossing detection.");
    // The defaults repeat those in `PyHysteresis`, and the two places should be changed together.
    // They also pass through `hysteresis_new`, so they have to satisfy the same validation as
    // given values.
    cls.def(py::init(&hysteresis_new), "__init__(self, enter_confidence=..., leave_confidence=...)\n--\n\n",
            py::arg("enter_confidence") = 0.95, py::arg("leave_confidence") = 0.95);
    cls.def_property_readonly(
        "enter_confidence", [](const PyHysteresis& h) { return h.enter_confidence; },
        "Required inside probability before an entered event is emitted.");
    // This threshold is on the outside probability, not the inside one. At 0.95 a left event needs
    // the inside probability to be down near 0.05, while an entered event needs it up near 0.95;
    // the wide band between them keeps a track that hovers at the boundary from producing a stream
    // of events.
    cls.def_property_readonly(
        "leave_confidence", [](const PyHysteresis& h) { return h.leave_confidence; },
        "Required outside probability before a left event is emitted.");
    cls.def("__repr__", [](const PyHysteresis& h) {
        return Repr("GeofenceProbabilityHysteresis")
            .field("enter_confidence", plain(h.enter_confidence))
            .field("leave_confidence", plain(h.leave_confidence))
            .str();
    });
}

// The kind enum is added next to the event class that reports it. Events are produced by the
// fence's crossing methods, so Python code cannot construct one.
void add_kind_and_event(py::module_& module) {
    using Ev = gf::CrossingEvent;
    add_object(module, "GeofenceCrossingKind", kind_type());
    auto cls = add_class<Ev>(module, "GeofenceCrossingEvent", "One geofence crossing event.");
    no_constructor(cls);
    cls.def_property_readonly(
        "sample_index", [](const Ev& e) { return e.sample_index; },
        "Index of the sample that first satisfied the crossing condition.");
    // The core direction is cast to its number and matched with `kKindMembers`, where 0 is ENTERED
    // and 1 is LEFT.
    cls.def_property_readonly(
        "kind", [](const Ev& e) { return enum_new_instance(kind_type(), static_cast<std::int64_t>(e.kind)); },
        "Direction of the crossing.");
    cls.def_property_readonly(
        "inside_probability", [](const Ev& e) { return e.inside_probability; }, "Inside probability at the event sample.");
    // Uses the label function directly on the number, so the text shows "entered" or "left"
    // without creating an enum object.
    cls.def("__repr__", [](const Ev& e) {
        return Repr("GeofenceCrossingEvent")
            .field("sample_index", plain(e.sample_index))
            .field("kind", kind_label(static_cast<std::int64_t>(e.kind)))
            .field("inside_probability", plain(e.inside_probability))
            .str();
    });
}

}  // namespace

// Returns the exception instead of throwing it, so each call site writes its own `throw` and the
// compiler can see that control ends there.
PendingError to_geofence_err(const gf::GeofenceError& error) {
    return PendingError(&geofence_error_type, error.display());
}

// Checks the Python type first and then converts to the core position, which is returned by value
// and so does not depend on the argument's lifetime.
gf::Wgs84Geodetic position_arg(py::handle obj, const char* name) {
    const PyWgs84Geodetic& g = arg_convert(
        name, [&]() -> const PyWgs84Geodetic& { return value_from_py<PyWgs84Geodetic>(obj, "Wgs84Geodetic"); });
    return core_geodetic(g);
}

// Returns a reference into the Python object, unlike `position_arg`. It holds only while the
// argument is alive; the explicit return type on the lambda is what keeps it from becoming a
// reference to a temporary.
const gf::PositionUncertainty& uncertainty_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const gf::PositionUncertainty& {
        return value_from_py<gf::PositionUncertainty>(obj, "GeofencePositionUncertainty");
    });
}

// `None` is handled before the type check, which makes the options argument truly optional.
// Otherwise the stored integer is cast as it is, which is valid because `options_new` took it from
// a member of the enum.
gf::ProbabilityMethod method_from_options(py::handle options) {
    if (options.is_none()) return gf::ProbabilityMethod::BoundaryNormal;
    const PyOptions& o = arg_convert(
        "options", [&]() -> const PyOptions& { return value_from_py<PyOptions>(options, "GeofenceProbabilityOptions"); });
    return static_cast<gf::ProbabilityMethod>(o.method);
}

// Returns enter first and leave second, the order that callers unpack. The values are not
// validated again, since `hysteresis_new` did so when the object was made.
std::pair<double, double> hysteresis_arg(py::handle obj) {
    const PyHysteresis& h = arg_convert("hysteresis", [&]() -> const PyHysteresis& {
        return value_from_py<PyHysteresis>(obj, "GeofenceProbabilityHysteresis");
    });
    return {h.enter_confidence, h.leave_confidence};
}

// Collects the estimates by value in sequence order. That order matters, as an event's
// `sample_index` refers back to it.
std::vector<gf::PositionEstimate> estimates_arg(py::handle obj, const char* name) {
    return arg_list<gf::PositionEstimate>(obj, name, [](py::handle item) {
        return value_from_py<gf::PositionEstimate>(item, "GeofencePositionEstimate");
    });
}


// The order here is the order in which the classes appear in the module; the estimate follows the
// uncertainty class that it contains.
void add_value_classes(py::module_& module) {
    add_method_and_options(module);
    add_uncertainty(module);
    add_estimate(module);
    add_hysteresis(module);
    add_kind_and_event(module);
}

}  // namespace veldrian::bind::geofence_values
