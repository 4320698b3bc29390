// The `equinoctial` binding module: equinoctial and modified equinoctial
// element sets, the retrograde factor, and their conversions from and to
// classical elements and Cartesian states.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

#include "astro/equinoctial/equinoctial.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace eq = veldrian_core::astro::equinoctial;
using eq::EquinoctialElements;
using eq::ModifiedEquinoctialElements;
using eq::RetrogradeFactor;
using veldrian_core::astro::elements::ClassicalElements;

// Exposes equinoctial and modified equinoctial element sets to Python and converts them from and
// to classical elements and state vectors. Every conversion has the same shape: the arguments are
// read into core types, the core function is called, and `result` either throws its error as
// ValueError or turns its value into a Python object. The retrograde factor is an optional
// argument when a set is created from something else; afterwards it is stored in the set, so the
// conversions out of a set do not ask for it. The numbers in this table have to match the core's
// `RetrogradeFactor`, because values are cast in both directions.
constexpr EnumMember kRetrogradeMembers[] = {{"PROGRADE", 0}, {"RETROGRADE", 1}};

// Adapts the core's label function to the integer signature that `enum_label_getter` expects.
std::string_view retrograde_label(std::int64_t value) {
    return eq::retrograde_label(static_cast<RetrogradeFactor>(value));
}

// Has to outlive the class, whose descriptors point into it; the final entry of null pointers ends
// the table.
PyGetSetDef kRetrogradeGetSet[] = {
    {"label", &enum_label_getter<&retrograde_label>, nullptr, "Stable lowercase identifier for this factor.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object retrograde_type() {
    // One cell for the exported class, the argument check and the property values. If these used
    // different classes, a member imported from the module would be refused as an argument.
    static EnumClassCell cell;
    return cell.get({
        .name = "RetrogradeFactor",
        .doc = "Direction convention for equinoctial-family element conversions.",
        .members = kRetrogradeMembers,
        .getset = kRetrogradeGetSet,
    });
}

// Wraps the core's text as a pending ValueError; `result` is where it gets thrown.
PendingError to_equinoctial_err(const eq::EquinoctialError& error) {
    return PendingError(&value_error_class, error.display());
}

// An omitted `retrograde` arrives as the kit's missing-argument marker and
// means PROGRADE; anything given must be a RetrogradeFactor member.
RetrogradeFactor retrograde_arg(py::handle obj) {
    // An identity test against the marker object, made before the conversion, since the marker is
    // not a `RetrogradeFactor` member and would be refused as one.
    if (obj.is(required_argument())) return RetrogradeFactor::Prograde;
    // The conversion yields the member's integer, which is cast to the core type: `RETROGRADE`
    // arrives as 1.
    return static_cast<RetrogradeFactor>(
        arg_convert("retrograde", [&] { return enum_value_from_py(retrograde_type(), obj); }));
}

// The inverse of `retrograde_arg`: it gives Python a real enumeration member, so what is read from
// one set can be passed to the constructor of another.
py::object retrograde_member(RetrogradeFactor r) {
    return enum_new_instance(retrograde_type(), static_cast<std::int64_t>(r));
}

// Reads the `elements` argument as the class the caller names, after reporting an omitted one. The
// result is a reference and not a copy, so it may be used only while the caller's Python object is
// alive, which holds for the length of a bound call.
template <typename T>
const T& instance_arg(py::handle obj, const char* class_name) {
    require_argument(obj, "elements");
    return arg_convert("elements", [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

// The constructor behind the Python class. Fields are filled in signature order, so the first bad
// argument is the one reported.
EquinoctialElements eq_new(py::handle a, py::handle h, py::handle k, py::handle p, py::handle q, py::handle lambda,
                           py::handle retrograde) {
    // The members are assigned one at a time below; a field added to the core struct needs its own
    // line here, as nothing in this function would set it otherwise.
    EquinoctialElements out;
    out.a = orbit_args::f64(a, "a");
    out.h = orbit_args::f64(h, "h");
    out.k = orbit_args::f64(k, "k");
    out.p = orbit_args::f64(p, "p");
    out.q = orbit_args::f64(q, "q");
    // The name in the error is `lambda_`, with the underscore, because `lambda` is a reserved word
    // in Python and the argument is spelled that way there.
    out.lambda = orbit_args::f64(lambda, "lambda_");
    out.retrograde = retrograde_arg(retrograde);
    return out;
}

// The letters do not mean the same as in `EquinoctialElements`. There `h` and `k` carry the
// eccentricity, here `f` and `g` do, in swapped order: with eccentricity 0.1 and an angle w of 90
// degrees, the equinoctial set has h = 0.1 and k = 0, while this one has f = 0 and g = 0.1.
// Copying fields by name between the two sets would therefore give a different orbit.
ModifiedEquinoctialElements mee_new(py::handle p, py::handle f, py::handle g, py::handle h, py::handle k,
                                    py::handle l, py::handle retrograde) {
    ModifiedEquinoctialElements out;
    out.p = orbit_args::f64(p, "p");
    out.f = orbit_args::f64(f, "f");
    out.g = orbit_args::f64(g, "g");
    out.h = orbit_args::f64(h, "h");
    out.k = orbit_args::f64(k, "k");
    out.l = orbit_args::f64(l, "l");
    out.retrograde = retrograde_arg(retrograde);
    return out;
}

// The angle is shown under its alias `lambda_rad`, which states the unit, and the factor as the
// core's lowercase label instead of an enumeration member. The text can thus not be pasted back as
// a constructor call.
std::string eq_repr(const EquinoctialElements& e) {
    return Repr("EquinoctialElements")
        .field("a", fixed(e.a, 3))
        .field("h", fixed(e.h, 6))
        .field("k", fixed(e.k, 6))
        .field("p", fixed(e.p, 6))
        .field("q", fixed(e.q, 6))
        .field("lambda_rad", fixed(e.lambda, 6))
        .field("retrograde", eq::retrograde_label(e.retrograde))
        .str();
}

// Follows `eq_repr`: the length gets three decimals, the dimensionless components and the angle
// six, and the longitude appears under its alias `l_rad`.
std::string mee_repr(const ModifiedEquinoctialElements& e) {
    return Repr("ModifiedEquinoctialElements")
        .field("p", fixed(e.p, 3))
        .field("f", fixed(e.f, 6))
        .field("g", fixed(e.g, 6))
        .field("h", fixed(e.h, 6))
        .field("k", fixed(e.k, 6))
        .field("l_rad", fixed(e.l, 6))
        .field("retrograde", eq::retrograde_label(e.retrograde))
        .str();
}

// The common end of the eight conversions. The type of the expected value decides the form of the
// answer, so the callers need no error handling or conversion of their own.
template <typename T>
py::object result(const std::expected<T, eq::EquinoctialError>& out) {
    // Tested before the value is touched; the throw ends the call, so the branches below can
    // dereference freely.
    if (!out) throw to_equinoctial_err(out.error());
    // This has to be `if constexpr`: the branch that does not apply is discarded for that type,
    // and without this the element sets, which have no `position_km`, would not compile. State
    // vectors become a tuple of two arrays because this module gives them no Python class.
    if constexpr (std::is_same_v<T, eq::StateVectors>) {
        return py::make_tuple(marshal::np_array(out->position_km), marshal::np_array(out->velocity_km_s));
    } else {
        // `out` is const, so pybind11 copies the value into the new Python object. Its class has
        // to be registered with pybind11, which for `ClassicalElements` does not happen in this
        // module.
        return py::cast(*out);
    }
}

py::object coe2eq_fn(py::handle elements, py::handle retrograde) {
    // Bound in its own statement so that a bad `elements` is reported before a bad `retrograde`.
    const auto& c = instance_arg<ClassicalElements>(elements, "ClassicalElements");
    return result(eq::coe2eq(c, retrograde_arg(retrograde)));
}

// No retrograde argument is taken: the set carries the factor it was made with, and reading it
// under another convention would describe a different orbit.
py::object eq2coe_fn(py::handle elements) {
    return result(eq::eq2coe(instance_arg<EquinoctialElements>(elements, "EquinoctialElements")));
}

// Mirrors `coe2eq_fn` in order of checks and in the meaning of an omitted factor; the core
// function and the resulting class differ.
py::object coe2mee_fn(py::handle elements, py::handle retrograde) {
    const auto& c = instance_arg<ClassicalElements>(elements, "ClassicalElements");
    return result(eq::coe2mee(c, retrograde_arg(retrograde)));
}

// Like `eq2coe_fn`, relies on the factor stored in the set.
py::object mee2coe_fn(py::handle elements) {
    return result(eq::mee2coe(instance_arg<ModifiedEquinoctialElements>(elements, "ModifiedEquinoctialElements")));
}

// The converted arguments shared by `rv2eq_fn` and `rv2mee_fn`. It holds values, not references,
// so nothing in it depends on the Python objects once it is filled.
struct StateArgs {
    eq::Vec3 r;
    eq::Vec3 v;
    double mu;
    RetrogradeFactor retrograde;
};

// Note the order, which is not that of the signature: `mu` and `retrograde` are converted before
// the vectors. A call with both a bad `mu` and a bad `r` is thus reported for `mu`, whereas
// `rv2coe` in the elements module would name `r`.
StateArgs state_args(py::handle r, py::handle v, py::handle mu, py::handle retrograde) {
    StateArgs out{};
    out.mu = orbit_args::f64(mu, "mu");
    out.retrograde = retrograde_arg(retrograde);
    // Uses `any3`, not the `array3` of the elements module, because these functions document
    // ordinary Python sequences as well as numpy arrays.
    out.r = orbit_args::any3(r, "r");
    out.v = orbit_args::any3(v, "v");
    return out;
}

py::object rv2eq_fn(py::handle r, py::handle v, py::handle mu, py::handle retrograde) {
    const StateArgs a = state_args(r, v, mu, retrograde);
    // The core takes the factor before `mu`, while the Python signature puts `mu` first and the
    // optional factor last.
    return result(eq::rv2eq(a.r, a.v, a.retrograde, a.mu));
}

// Shares `state_args` with `rv2eq_fn`, so both accept the same inputs and report errors in the
// same order.
py::object rv2mee_fn(py::handle r, py::handle v, py::handle mu, py::handle retrograde) {
    const StateArgs a = state_args(r, v, mu, retrograde);
    return result(eq::rv2mee(a.r, a.v, a.retrograde, a.mu));
}

py::object eq2rv_fn(py::handle elements, py::handle mu) {
    // The element set is checked before `mu`; kept as a separate statement, the order does not
    // depend on how the call's arguments are evaluated.
    const auto& e = instance_arg<EquinoctialElements>(elements, "EquinoctialElements");
    return result(eq::eq2rv(e, orbit_args::f64(mu, "mu")));
}

py::object mee2rv_fn(py::handle elements, py::handle mu) {
    const auto& e = instance_arg<ModifiedEquinoctialElements>(elements, "ModifiedEquinoctialElements");
    // `result` sees state vectors here and returns the pair of arrays, as it does for `eq2rv_fn`.
    return result(eq::mee2rv(e, orbit_args::f64(mu, "mu")));
}

void add_eq_class(py::module_& module) {
    auto cls = add_class<EquinoctialElements>(
        module, "EquinoctialElements",
        "EquinoctialElements(a, h, k, p, q, lambda_, retrograde=...)\n--\n\n"
        "Classical equinoctial orbital elements.\n\n"
        "`lambda_` is the mean longitude in radians; `lambda_rad` is an alias for it.");
    // `retrograde` has the same marker default as the required arguments, but its meaning differs:
    // `retrograde_arg` reads the marker as PROGRADE, while for the others an omission is an error.
    // The marker alone therefore does not tell which arguments are required.
    cls.def(py::init(&eq_new), "__init__(self, a, h, k, p, q, lambda_, retrograde=...)\n--\n\n",
            py::arg("a") = required_argument(), py::arg("h") = required_argument(), py::arg("k") = required_argument(),
            py::arg("p") = required_argument(), py::arg("q") = required_argument(),
            py::arg("lambda_") = required_argument(), py::arg("retrograde") = required_argument());
    cls.def_property_readonly("a", [](const EquinoctialElements& e) { return e.a; }, "Semi-major axis (km).");
    cls.def_property_readonly("h", [](const EquinoctialElements& e) { return e.h; }, "`ecc sin(w)`.");
    cls.def_property_readonly("k", [](const EquinoctialElements& e) { return e.k; }, "`ecc cos(w)`.");
    cls.def_property_readonly("p", [](const EquinoctialElements& e) { return e.p; }, "`s sin(raan)`.");
    cls.def_property_readonly("q", [](const EquinoctialElements& e) { return e.q; }, "`s cos(raan)`.");
    cls.def_property_readonly("lambda_", [](const EquinoctialElements& e) { return e.lambda; },
                              "Mean longitude (rad).");
    // A second name for the same field, not a second value. The constructor knows just `lambda_`,
    // so the alias cannot be used as a keyword there.
    cls.def_property_readonly("lambda_rad", [](const EquinoctialElements& e) { return e.lambda; },
                              "Mean longitude (rad); alias of `lambda_`.");
    // Goes through `retrograde_member`, since the stored value is the core's enumeration, for
    // which no pybind11 type is registered here.
    cls.def_property_readonly("retrograde", [](const EquinoctialElements& e) { return retrograde_member(e.retrograde); },
                              "Retrograde factor of the set.");
    cls.def("__repr__", &eq_repr);
}

void add_mee_class(py::module_& module) {
    auto cls = add_class<ModifiedEquinoctialElements>(
        module, "ModifiedEquinoctialElements",
        "ModifiedEquinoctialElements(p, f, g, h, k, l, retrograde=...)\n--\n\n"
        "Modified equinoctial orbital elements.\n\n"
        "`l` is the true longitude in radians; `l_rad` is an alias for it.");
    // The names are paired with the parameters of `mee_new` by position; swapping two of them
    // would compile and silently exchange values, because all the parameters are bare handles.
    cls.def(py::init(&mee_new), "__init__(self, p, f, g, h, k, l, retrograde=...)\n--\n\n",
            py::arg("p") = required_argument(), py::arg("f") = required_argument(), py::arg("g") = required_argument(),
            py::arg("h") = required_argument(), py::arg("k") = required_argument(),
            py::arg("l") = required_argument(), py::arg("retrograde") = required_argument());
    cls.def_property_readonly("p", [](const ModifiedEquinoctialElements& e) { return e.p; },
                              "Semi-latus rectum (km).");
    // `f` pairs with the cosine and `g` with the sine, the reverse of the alphabetical order in
    // which `h` and `k` of the equinoctial set hold sine and cosine.
    cls.def_property_readonly("f", [](const ModifiedEquinoctialElements& e) { return e.f; }, "`ecc cos(w)`.");
    cls.def_property_readonly("g", [](const ModifiedEquinoctialElements& e) { return e.g; }, "`ecc sin(w)`.");
    cls.def_property_readonly("h", [](const ModifiedEquinoctialElements& e) { return e.h; }, "`s cos(raan)`.");
    cls.def_property_readonly("k", [](const ModifiedEquinoctialElements& e) { return e.k; }, "`s sin(raan)`.");
    cls.def_property_readonly("l", [](const ModifiedEquinoctialElements& e) { return e.l; }, "True longitude (rad).");
    cls.def_property_readonly("l_rad", [](const ModifiedEquinoctialElements& e) { return e.l; },
                              "True longitude (rad); alias of `l`.");
    cls.def_property_readonly(
        "retrograde", [](const ModifiedEquinoctialElements& e) { return retrograde_member(e.retrograde); },
        "Retrograde factor of the set.");
    cls.def("__repr__", &mee_repr);
}

// Kept apart from the docstrings because two functions share each of these paragraphs; an edit
// here changes both texts.
constexpr const char* kRetrogradeParagraph = "The optional retrograde factor selects the singularity convention.";
constexpr const char* kVectorParagraph =
    "`r` and `v` may be numpy arrays or ordinary Python sequences of three finite floats.";
constexpr const char* kStateParagraph = "Returns `(r_km, v_km_s)` as numpy arrays.";

}  // namespace

void register_equinoctial(py::module_& module) {
    // The same class object that `retrograde_arg` checks against, so members taken from the module
    // are accepted as arguments.
    add_object(module, "RetrogradeFactor", retrograde_type());
    add_eq_class(module);
    add_mee_class(module);
    // The docstrings are joined at run time, as a `const char*` constant cannot be merged with a
    // literal by the compiler. They are static so that the pointers from `c_str()` below stay
    // valid after this function returns.
    static const std::string coe2eq_doc = std::string("coe2eq(elements, retrograde=...)\n--\n\n"
                                                      "Convert classical orbital elements to equinoctial elements.\n\n") +
                                          kRetrogradeParagraph;
    static const std::string coe2mee_doc =
        std::string("coe2mee(elements, retrograde=...)\n--\n\n"
                    "Convert classical orbital elements to modified equinoctial elements.\n\n") +
        kRetrogradeParagraph;
    static const std::string rv2eq_doc = std::string("rv2eq(r, v, mu, retrograde=...)\n--\n\n"
                                                     "Convert position and velocity vectors to equinoctial elements.\n\n") +
                                         kVectorParagraph;
    static const std::string rv2mee_doc =
        std::string("rv2mee(r, v, mu, retrograde=...)\n--\n\n"
                    "Convert position and velocity vectors to modified equinoctial elements.\n\n") +
        kVectorParagraph;
    static const std::string eq2rv_doc = std::string("eq2rv(elements, mu)\n--\n\n"
                                                     "Convert equinoctial elements to position and velocity vectors.\n\n") +
                                         kStateParagraph;
    static const std::string mee2rv_doc =
        std::string("mee2rv(elements, mu)\n--\n\n"
                    "Convert modified equinoctial elements to position and velocity vectors.\n\n") +
        kStateParagraph;

    // The two conversions from classical elements and the two from state vectors list `retrograde`
    // last, as their one optional argument.
    add_function(module, "coe2eq", &coe2eq_fn, coe2eq_doc.c_str(), py::arg("elements") = required_argument(),
                 py::arg("retrograde") = required_argument());
    add_function(module, "eq2coe", &eq2coe_fn,
                 "eq2coe(elements)\n--\n\nConvert equinoctial elements to classical orbital elements.",
                 py::arg("elements") = required_argument());
    add_function(module, "coe2mee", &coe2mee_fn, coe2mee_doc.c_str(), py::arg("elements") = required_argument(),
                 py::arg("retrograde") = required_argument());
    add_function(module, "mee2coe", &mee2coe_fn,
                 "mee2coe(elements)\n--\n\nConvert modified equinoctial elements to classical orbital elements.",
                 py::arg("elements") = required_argument());
    // Positions matter here as well: these names follow the Python signature r, v, mu, retrograde,
    // which is also the parameter order of `rv2eq_fn`, not that of the core function it calls.
    add_function(module, "rv2eq", &rv2eq_fn, rv2eq_doc.c_str(), py::arg("r") = required_argument(),
                 py::arg("v") = required_argument(), py::arg("mu") = required_argument(),
                 py::arg("retrograde") = required_argument());
    add_function(module, "eq2rv", &eq2rv_fn, eq2rv_doc.c_str(), py::arg("elements") = required_argument(),
                 py::arg("mu") = required_argument());
    add_function(module, "rv2mee", &rv2mee_fn, rv2mee_doc.c_str(), py::arg("r") = required_argument(),
                 py::arg("v") = required_argument(), py::arg("mu") = required_argument(),
                 py::arg("retrograde") = required_argument());
    add_function(module, "mee2rv", &mee2rv_fn, mee2rv_doc.c_str(), py::arg("elements") = required_argument(),
                 py::arg("mu") = required_argument());
}

}  // namespace veldrian::bind
