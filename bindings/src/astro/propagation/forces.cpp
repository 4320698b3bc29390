// The force and integrator selectors of the `propagation` module: the
// ForceModel, Integrator and TideSystem enumerations, cannonball SRP
// parameters, the composite component set and the ForceModelKind builders.
#include <cmath>
#include <optional>
#include <string>

#include "astro/forces/radiation.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/propagation/numerical.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace forces = veldrian_core::astro::forces;
using veldrian_core::astro::error::PropagationError;
using veldrian_core::astro::propagator::ForceModelComponents;
using veldrian_core::astro::propagator::ForceModelKind;
using veldrian_core::astro::propagator::IntegratorKind;
using forces::SolarRadiationPressure;
using forces::TideSystem;

// The numbers are the contract between each table, its label function and its extract function.
// Value 1 of ForceModel, for instance, is "two_body_j2" both in force_model_label and in
// extract_force_model. A new member has to be added in all three places.
constexpr EnumMember kForceModelMembers[] = {{"TWO_BODY", 0}, {"TWO_BODY_J2", 1}};
constexpr EnumMember kIntegratorMembers[] = {{"DP54", 0}, {"RK4", 1}};
// These values are cast straight to the core TideSystem in components_new and back again in the
// tide_system getter, so they must equal the numeric values of that enumeration.
constexpr EnumMember kTideSystemMembers[] = {{"TIDE_FREE", 0}, {"ZERO_TIDE", 1}, {"MEAN_TIDE", 2}};

// Any value other than 0 yields the second label, so a third member would need its own branch
// here. The same holds for integrator_label.
std::string_view force_model_label(std::int64_t v) { return v == 0 ? "two_body" : "two_body_j2"; }
std::string_view integrator_label(std::int64_t v) { return v == 0 ? "dp54" : "rk4"; }
// Besides serving the label property, this renders the tide system in the repr of
// ForceModelComponents, where the number comes from the core enumeration.
std::string_view tide_system_label(std::int64_t v) {
    return v == 0 ? "tide_free" : v == 1 ? "zero_tide" : "mean_tide";
}

// CPython walks the table until it meets the entry with a null name, so the last row must stay.
// The getters of the finished type keep pointing into the table, which is why it has static
// storage.
PyGetSetDef kForceModelGetSet[] = {
    {"label", &enum_label_getter<&force_model_label>, nullptr, "Stable lowercase selector.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kIntegratorGetSet[] = {
    {"label", &enum_label_getter<&integrator_label>, nullptr, "Stable lowercase selector.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kTideSystemGetSet[] = {
    {"label", &enum_label_getter<&tide_system_label>, nullptr, "Stable lowercase selector.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Turns a core result into a plain value or a Python ValueError carrying the core's own message.
// Builders that can refuse their input are wrapped in it, so the bindings need not repeat the
// numeric limits.
template <typename T>
T checked(std::expected<T, PropagationError> value) {
    if (!value) throw py::value_error(value.error().display());
    return std::move(*value);
}

// None means no radiation pressure and gives an empty optional. Anything else has to be a
// SolarRadiationPressure object, and arg_convert runs the conversion under the argument's name.
std::optional<SolarRadiationPressure> srp_arg(py::handle obj) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert("solar_radiation_pressure",
                       [&] { return value_from_py<SolarRadiationPressure>(obj, "SolarRadiationPressure"); });
}

// An empty result means the caller gave no value; the builders in def_kind then substitute the
// Earth constant. The number 0.0 is not None, so it is passed on as given.
std::optional<double> mu_arg(py::handle obj) {
    if (obj.is_none()) return std::nullopt;
    return arg_f64(obj, "mu_km3_s2");
}

// ---- SolarRadiationPressure ----

constexpr const char* kSrpDoc =
    "SolarRadiationPressure(cr, area_to_mass_m2_kg)\n--\n\nCannonball solar-radiation-pressure parameters for "
    "composite propagation.";

// Both ways of building the object, the constructor and with_pressure, go through checked, so
// values the core refuses raise ValueError and never become an instance.
void def_srp(py::module_& module) {
    auto cls = add_class<SolarRadiationPressure>(module, "SolarRadiationPressure", kSrpDoc);
    cls.def(py::init([](py::handle cr, py::handle am) {
                // cr is converted in its own statement because C++ leaves the evaluation order of
                // function arguments open. With both conversions inside the call, it would be
                // unspecified which of two bad arguments is reported.
                const double c = arg_f64(cr, "cr");
                return checked(SolarRadiationPressure::make(c, arg_f64(am, "area_to_mass_m2_kg")));
            }),
            init_doc(cls).c_str(), py::arg("cr"), py::arg("area_to_mass_m2_kg"));
    cls.def_static(
        "with_pressure",
        [](py::handle cr, py::handle am, py::handle p, py::handle au) {
            // The first three values are converted in separate statements to fix the error order.
            // The last may stay inside the call, since nothing is left to convert beside it.
            const double c = arg_f64(cr, "cr");
            const double a = arg_f64(am, "area_to_mass_m2_kg");
            const double pr = arg_f64(p, "pressure_n_m2");
            return checked(SolarRadiationPressure::with_pressure(c, a, pr, arg_f64(au, "au_km")));
        },
        "with_pressure(cr, area_to_mass_m2_kg, pressure_n_m2, au_km)\n--\n\nBuild SRP parameters with explicit "
        "pressure and astronomical unit constants.",
        py::arg("cr"), py::arg("area_to_mass_m2_kg"), py::arg("pressure_n_m2"), py::arg("au_km"));
    cls.def_property_readonly("cr", [](const SolarRadiationPressure& s) { return s.cr; }, "Reflectivity coefficient.");
    cls.def_property_readonly(
        "area_to_mass_m2_kg", [](const SolarRadiationPressure& s) { return s.area_to_mass_m2_kg; },
        "Area-to-mass ratio, square metres per kilogram.");
    cls.def_property_readonly(
        "pressure_n_m2", [](const SolarRadiationPressure& s) { return s.pressure_n_m2; },
        "Solar radiation pressure at 1 AU, newtons per square metre.");
    cls.def_property_readonly(
        "au_km", [](const SolarRadiationPressure& s) { return s.au_km; },
        "Astronomical unit used by the inverse-square scale, kilometres.");
    // Prints two of the four stored values, so objects that differ only in pressure_n_m2 or au_km
    // have the same text.
    cls.def("__repr__", [](const SolarRadiationPressure& s) {
        return Repr("SolarRadiationPressure")
            .field("cr", plain(s.cr))
            .field("area_to_mass_m2_kg", plain(s.area_to_mass_m2_kg))
            .str();
    });
}

// ---- ForceModelComponents ----

TideSystem components_tide_system(const ForceModelComponents& c) {
    // The tide system is not stored on its own but inside the components that use it. The solid
    // tide is asked first, then the zonal part; components_new gives both the same value, so the
    // order has no effect on sets built there. With neither present the answer is TideFree.
    if (c.solid_earth_tide) return c.solid_earth_tide->tide_system;
    if (c.zonal) return c.zonal->tide_system;
    return TideSystem::TideFree;
}

// Recovers the degree from the five enable flags, where index n stands for degree n + 2, so the
// range is 2 to 6. The highest enabled flag wins and gaps are ignored: flags 1, 0, 1, 0, 0 give 4.
// If a zonal part exists with no flag set, the result is 2.
std::optional<int> zonal_max_degree(const ForceModelComponents& c) {
    if (!c.zonal) return std::nullopt;
    int top = 2;
    for (int n = 0; n < 5; ++n)
        if (c.zonal->degrees.enabled[n]) top = n + 2;
    return top;
}

// Builds the full force model and keeps only its components, so this method and
// ForceModelKind.earth_phase_a draw on one definition of the set.
ForceModelComponents earth_phase_a_components(py::handle srp) {
    return ForceModelKind::earth_phase_a(srp_arg(srp)).components;
}

// Works in three stages: convert every argument in signature order, check the combinations, then
// fill the result. An argument of the wrong type is therefore reported before any conflict between
// arguments.
ForceModelComponents components_new(py::handle mu, py::handle zonal, py::handle sh_degree, py::handle sh_order,
                                     py::handle third_body, py::handle solid_tide, py::handle pole_tide,
                                     py::handle srp, py::handle relativity, py::handle tide_system) {
    // None stays empty here and is not replaced by the Earth constant, unlike in
    // ForceModelKind.two_body. A set built without this argument has no central gravity term.
    const std::optional<double> mu_v =
        mu.is_none() ? std::nullopt : std::optional<double>(arg_f64(mu, "two_body_mu_km3_s2"));
    const std::optional<std::uint8_t> zonal_v =
        zonal.is_none() ? std::nullopt : std::optional<std::uint8_t>(arg_u8(zonal, "zonal_max_degree"));
    // Assigned from values: a copied empty optional carries an unset
    // payload, which GCC reports as possibly uninitialised where it is read.
    std::optional<std::uint16_t> deg_v;
    if (!sh_degree.is_none()) deg_v = arg_u16(sh_degree, "spherical_harmonic_max_degree");
    std::optional<std::uint16_t> ord_v;
    if (!sh_order.is_none()) ord_v = arg_u16(sh_order, "spherical_harmonic_max_order");
    const bool third = arg_bool(third_body, "third_body");
    const bool solid = arg_bool(solid_tide, "solid_earth_tide");
    const bool pole = arg_bool(pole_tide, "solid_earth_pole_tide");
    const std::optional<SolarRadiationPressure> srp_v = srp_arg(srp);
    const bool rel = arg_bool(relativity, "relativity");
    // The Python member is reduced to its number and cast to the core enumeration, which relies on
    // the values in kTideSystemMembers.
    const auto tide = static_cast<TideSystem>(
        arg_convert("tide_system", [&] { return enum_value_from_py(tide_system_type(), tide_system); }));

    ForceModelComponents c;
    std::optional<forces::ZonalDegrees> degrees;
    // The degree is validated before the combinations are looked at, so an unacceptable zonal
    // degree is reported even if harmonics were requested as well.
    if (zonal_v) degrees = checked(forces::ZonalDegrees::through(*zonal_v));
    // True when exactly one of the two was given: degree 8 with order None is refused, while both
    // None or both set passes. After this test, checking deg_v alone is enough to dereference
    // ord_v below.
    if (deg_v.has_value() != ord_v.has_value()) {
        throw py::value_error(
            "spherical_harmonic_max_degree and spherical_harmonic_max_order must be provided together");
    }
    if (deg_v) {
        // A spherical harmonic field already contains zonal terms such as J2. Since the components
        // add up, selecting both would count those terms twice.
        if (zonal_v) throw py::value_error("zonal and spherical harmonic gravity cannot both be selected");
        c.spherical_harmonics = checked(forces::SphericalHarmonicGravityConfig::earth(*deg_v, *ord_v));
        if (tide != TideSystem::TideFree) {
            throw py::value_error("embedded EGM96 spherical harmonics use the tide-free system");
        }
    }
    // Only the zonal and solid tide components carry a tide system. Without either, a choice such
    // as MEAN_TIDE with just the pole tide would have nowhere to be stored and would read back as
    // TIDE_FREE, so it is refused.
    if (tide != TideSystem::TideFree && !solid && !zonal_v) {
        throw py::value_error("a non-default tide system requires zonal gravity or solid Earth tide");
    }
    // The checks on combinations are complete at this point. A switch that is false leaves its
    // optional empty, and the getters report presence from exactly that.
    c.two_body_mu_km3_s2 = mu_v;
    if (degrees) c.zonal = ForceModelComponents::earth_zonal(*degrees, tide);
    if (third) c.third_body = ForceModelComponents::earth_third_body();
    if (solid) c.solid_earth_tide = ForceModelComponents::earth_solid_tide(tide);
    if (pole) c.pole_tide = ForceModelComponents::earth_pole_tide();
    c.solar_radiation_pressure = srp_v;
    if (rel) c.relativity = ForceModelComponents::earth_relativity();
    return c;
}

constexpr const char* kComponentsDoc =
    "ForceModelComponents(two_body_mu_km3_s2=None, zonal_max_degree=None, spherical_harmonic_max_degree=None, "
    "spherical_harmonic_max_order=None, third_body=False, solid_earth_tide=False, solid_earth_pole_tide=False, "
    "solar_radiation_pressure=None, relativity=False, tide_system=...)\n--\n\nAdditive force components for "
    "composite numerical propagation.";

// Maps an empty optional to None, the same value the constructor takes for an omitted component,
// so these properties can be passed back to it.
template <typename T>
py::object optional_to_py(const std::optional<T>& v) {
    return v ? py::cast(*v) : py::none();
}

// Gives the lowercase words that the repr uses for switches, not Python's True and False.
std::string switch_text(bool on) { return on ? "true" : "false"; }

// The py::arg entries are matched by position to the ten parameters of components_new, all of them
// handles, so a swapped pair would compile and go wrong at run time. The names and defaults also
// appear in kComponentsDoc and have to be kept equal by hand.
void def_components(py::module_& module) {
    auto cls = add_class<ForceModelComponents>(module, "ForceModelComponents", kComponentsDoc);
    cls.def(py::init(&components_new), init_doc(cls).c_str(), py::arg("two_body_mu_km3_s2") = py::none(),
            py::arg("zonal_max_degree") = py::none(), py::arg("spherical_harmonic_max_degree") = py::none(),
            py::arg("spherical_harmonic_max_order") = py::none(), py::arg("third_body") = false,
            py::arg("solid_earth_tide") = false, py::arg("solid_earth_pole_tide") = false,
            py::arg("solar_radiation_pressure") = py::none(), py::arg("relativity") = false,
            py::arg("tide_system") = enum_member(tide_system_type(), 0));
    // Calling the constructor without arguments ends at the same value, with no component
    // selected.
    cls.def_static("empty", [] { return ForceModelComponents{}; }, "empty()\n--\n\nEmpty component set.");
    // Sets the Earth constant explicitly, because a default-built set leaves the central term out.
    cls.def_static(
        "earth_two_body",
        [] {
            ForceModelComponents c;
            c.two_body_mu_km3_s2 = forces::kEarthMuKm3S2;
            return c;
        },
        "earth_two_body()\n--\n\nCanonical Earth central gravity only.");
    cls.def_static("earth_phase_a", &earth_phase_a_components,
                   "earth_phase_a(solar_radiation_pressure=None)\n--\n\nCanonical Earth Phase A components, with "
                   "optional SRP parameters.",
                   py::arg("solar_radiation_pressure") = py::none());
    cls.def_property_readonly("two_body_mu_km3_s2",
                              [](const ForceModelComponents& c) { return optional_to_py(c.two_body_mu_km3_s2); });
    cls.def_property_readonly("zonal_max_degree",
                              [](const ForceModelComponents& c) { return optional_to_py(zonal_max_degree(c)); });
    // Degree and order are read from the same optional, so the two properties are either both None
    // or both numbers.
    cls.def_property_readonly("spherical_harmonic_max_degree", [](const ForceModelComponents& c) {
        return c.spherical_harmonics ? py::cast(c.spherical_harmonics->max_degree) : py::none();
    });
    cls.def_property_readonly("spherical_harmonic_max_order", [](const ForceModelComponents& c) {
        return c.spherical_harmonics ? py::cast(c.spherical_harmonics->max_order) : py::none();
    });
    cls.def_property_readonly("third_body", [](const ForceModelComponents& c) { return c.third_body.has_value(); });
    cls.def_property_readonly("solid_earth_tide",
                              [](const ForceModelComponents& c) { return c.solid_earth_tide.has_value(); });
    cls.def_property_readonly("solid_earth_pole_tide",
                              [](const ForceModelComponents& c) { return c.pole_tide.has_value(); });
    // Reports only whether the parameters are present. The constructor argument of the same name
    // expects a SolarRadiationPressure object or None, so the bool read here cannot be passed back
    // to it.
    cls.def_property_readonly("solar_radiation_pressure",
                              [](const ForceModelComponents& c) { return c.solar_radiation_pressure.has_value(); });
    cls.def_property_readonly("relativity", [](const ForceModelComponents& c) { return c.relativity.has_value(); });
    // Derives the value through components_tide_system and converts it by number to the Python
    // member, the reverse of the cast in components_new.
    cls.def_property_readonly("tide_system", [](const ForceModelComponents& c) {
        return enum_member(tide_system_type(), static_cast<std::int64_t>(components_tide_system(c)));
    });
    // Uses the same helpers as the properties, zonal_max_degree and components_tide_system, so the
    // text and the attributes agree. Degree and order are widened to int so that one formatter
    // serves all the integer fields.
    cls.def("__repr__", [](const ForceModelComponents& c) {
        auto int_text = [](int v) { return std::to_string(v); };
        const auto sh = c.spherical_harmonics;
        return Repr("ForceModelComponents")
            .field("two_body_mu_km3_s2", debug_optional(c.two_body_mu_km3_s2, [](double v) { return debug_float(v); }))
            .field("zonal_max_degree", debug_optional(zonal_max_degree(c), int_text))
            .field("spherical_harmonic_max_degree",
                   debug_optional(sh ? std::optional<int>(sh->max_degree) : std::nullopt, int_text))
            .field("spherical_harmonic_max_order",
                   debug_optional(sh ? std::optional<int>(sh->max_order) : std::nullopt, int_text))
            .field("third_body", switch_text(c.third_body.has_value()))
            .field("solid_earth_tide", switch_text(c.solid_earth_tide.has_value()))
            .field("solid_earth_pole_tide", switch_text(c.pole_tide.has_value()))
            .field("solar_radiation_pressure", switch_text(c.solar_radiation_pressure.has_value()))
            .field("relativity", switch_text(c.relativity.has_value()))
            .field("tide_system", tide_system_label(static_cast<std::int64_t>(components_tide_system(c))))
            .str();
    });
}

// ---- ForceModelKind ----

void def_kind(py::module_& module) {
    // Instances come from the static builders below, since the class has no Python constructor.
    auto cls = add_class<ForceModelKind>(module, "ForceModelKind", "Concrete numerical propagation force selector.");
    no_constructor(cls);
    // An omitted or None mu becomes kEarthMuKm3S2 through value_or; any number given, 0.0
    // included, replaces it. two_body_j2 treats its argument in the same way.
    cls.def_static(
        "two_body",
        [](py::handle mu) { return ForceModelKind::two_body(mu_arg(mu).value_or(forces::kEarthMuKm3S2)); },
        "two_body(mu_km3_s2=None)\n--\n\nCanonical or custom two-body central gravity.",
        py::arg("mu_km3_s2") = py::none());
    cls.def_static(
        "two_body_j2",
        [](py::handle mu) { return ForceModelKind::two_body_j2(mu_arg(mu).value_or(forces::kEarthMuKm3S2)); },
        "two_body_j2(mu_km3_s2=None)\n--\n\nCanonical or custom Earth two-body plus J2 gravity.",
        py::arg("mu_km3_s2") = py::none());
    // This builder returns a plain value and needs no checked, whereas earth_phase_b can refuse
    // its degree and order and so returns a result that has to be unwrapped.
    cls.def_static(
        "earth_phase_a", [](py::handle srp) { return ForceModelKind::earth_phase_a(srp_arg(srp)); },
        "earth_phase_a(solar_radiation_pressure=None)\n--\n\nCanonical Earth Phase A force set, with optional SRP "
        "parameters.",
        py::arg("solar_radiation_pressure") = py::none());
    cls.def_static(
        "earth_phase_b",
        [](py::handle degree, py::handle order, py::handle srp) {
            // Degree, order and then the radiation parameters are converted in sequence, so the
            // first bad argument in signature order is the one reported.
            const std::uint16_t d = arg_u16(degree, "max_degree");
            const std::uint16_t o = arg_u16(order, "max_order");
            return checked(ForceModelKind::earth_phase_b(d, o, srp_arg(srp)));
        },
        "earth_phase_b(max_degree, max_order, solar_radiation_pressure=None)\n--\n\nCanonical Earth Phase B force "
        "set with embedded EGM96 harmonics.",
        py::arg("max_degree"), py::arg("max_order"), py::arg("solar_radiation_pressure") = py::none());
    // Makes no combination checks of its own. The rules on gravity and tide systems are applied in
    // components_new, when the set is built.
    cls.def_static(
        "composite",
        [](py::handle components) {
            return ForceModelKind::composite(arg_convert("components", [&] {
                return value_from_py<ForceModelComponents>(components, "ForceModelComponents");
            }));
        },
        "composite(components)\n--\n\nAdditive force model from component switches.", py::arg("components"));
    cls.def_property_readonly("label", [](const ForceModelKind& k) { return std::string(k.label()); });
    // The text has the look of a builder call with empty parentheses. Arguments such as a custom
    // mu or a harmonic degree do not show in it.
    cls.def("__repr__", [](const ForceModelKind& k) { return std::string("ForceModelKind.") + k.label() + "()"; });
}

}  // namespace

// The static cell outlives the call, so registration and the instance test in extract_force_model
// share one class object. A second class of the same name would fail that test.
py::object force_model_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ForceModel",
                     .doc = "Numerical propagation force model.",
                     .members = kForceModelMembers,
                     .getset = kForceModelGetSet});
}

py::object integrator_type() {
    static EnumClassCell cell;
    return cell.get({.name = "Integrator",
                     .doc = "Numerical propagation integrator.",
                     .members = kIntegratorMembers,
                     .getset = kIntegratorGetSet});
}

// Also called while ForceModelComponents is being registered, to supply the default of
// tide_system. Because the class comes from the cell and not from the module, that works whether
// or not add_tide_system has run.
py::object tide_system_type() {
    static EnumClassCell cell;
    return cell.get({.name = "TideSystem", .members = kTideSystemMembers, .getset = kTideSystemGetSet});
}

// Accepts either an Integrator member or its label as text. The member test comes first, so only
// other objects reach the string conversion. Text is compared exactly: "rk4" is accepted, "RK4"
// raises ValueError.
IntegratorKind extract_integrator(py::handle value) {
    if (enum_is_instance(integrator_type(), value)) {
        return enum_value(value) == 0 ? IntegratorKind::DP54 : IntegratorKind::RK4;
    }
    const std::string text = arg_convert("integrator", [&] { return to_str(value); });
    if (text == "dp54") return IntegratorKind::DP54;
    if (text == "rk4") return IntegratorKind::RK4;
    throw py::value_error("unknown integrator " + debug_text(text) + "; expected \"dp54\" or \"rk4\"");
}

// Returns the number used by the Python enumeration, not a core type, so a member and its label
// give the same result: ForceModel.TWO_BODY_J2 and "two_body_j2" both give 1. The literals here
// must follow kForceModelMembers.
std::int64_t extract_force_model(py::handle value) {
    if (enum_is_instance(force_model_type(), value)) return enum_value(value);
    const std::string text = arg_convert("force_model", [&] { return to_str(value); });
    if (text == "two_body") return 0;
    if (text == "two_body_j2") return 1;
    throw py::value_error("unknown force_model " + debug_text(text) + "; expected \"two_body\" or \"two_body_j2\"");
}

// The length test has to come first, since the return line indexes three elements without a bounds
// check. An empty or two-element vector fails there; a vector such as 1, NaN, 3 passes it and is
// refused by the finiteness loop, as is an infinity. name is the prefix of both messages.
std::array<double, 3> vec3_from_vec(const std::string& name, const std::vector<double>& values) {
    if (values.size() != 3) throw py::value_error(name + " must have length 3");
    for (double v : values)
        if (!std::isfinite(v)) throw py::value_error(name + " must contain only finite values");
    return {values[0], values[1], values[2]};
}

// These functions are the externally visible entry points to the registrations in this file. The
// three enumeration ones publish the same class objects that the extract functions and defaults
// use.
void add_tide_system(py::module_& module) { add_object(module, "TideSystem", tide_system_type()); }
void add_force_model(py::module_& module) { add_object(module, "ForceModel", force_model_type()); }
void add_integrator(py::module_& module) { add_object(module, "Integrator", integrator_type()); }
// SolarRadiationPressure has to be registered before Python code can create one, but the other
// classes do not need it at registration time, because their parameters are declared as plain
// handles and the default is None.
void add_solar_radiation_pressure(py::module_& module) { def_srp(module); }
void add_force_model_components(py::module_& module) { def_components(module); }
void add_force_model_kind(py::module_& module) { def_kind(module); }

}  // namespace veldrian::bind::propagation
