// The `araim` binding module: the integrity support message, the risk
// allocation, the geometry snapshot and the protection-level results of
// Advanced RAIM. The constructors store what they are given; the core
// refuses bad values when `araim` or `enumerate_fault_modes` runs.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "araim/fault_modes.hpp"
#include "araim/ism.hpp"
#include "araim/mhss.hpp"
#include "error_conversion.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {

namespace {

namespace ar = veldrian_core::araim;
using veldrian_core::id::GnssSatelliteId;

// Wraps a core refusal for Python. The class is handed over as an accessor and the message is the
// core's own display text. `araim_fn` and `enumerate_fn` both throw through here, so a refusal
// looks the same from either function.
PendingError to_araim_err(const ar::AraimError& error) { return PendingError(&value_error_class, error.display()); }

// Turns a token into a satellite id or throws ValueError. The message joins the rejected text, in
// debug form, with the core's reason, so the caller sees both what was passed and why it failed.
// The result is dereferenced only after the error check.
GnssSatelliteId parse_satellite(const std::string& text) {
    auto id = GnssSatelliteId::parse(text);
    if (!id) throw py::value_error("invalid satellite_id " + debug_text(text) + ": " + id.error().display());
    return *id;
}

// `arg_optional` decides whether there is a value at all; a given one goes through `arg_f64` under
// the caller's argument name. An empty result means "not supplied" and stays distinct from 0.0.
std::optional<double> optional_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle h) { return arg_f64(h, name); });
}

// Copies the three components into a new array on each call. Python code that writes into the
// returned array therefore changes its own copy and not the row or fault mode it was read from.
py::object vec3_array(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

// Keeps the order of the core's vector and gives plain token strings, not id objects. An empty
// vector gives an empty list, never None.
py::list tokens(const std::vector<GnssSatelliteId>& ids) {
    py::list out;
    for (const auto& id : ids) out.append(id.token());
    return out;
}

// The test is on presence, not on the number: a stored 0.0 comes back as 0.0 and only an empty
// optional becomes None. The explicit `py::object` gives both branches of the conditional a common
// type.
py::object optional_f64_py(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// pybind11 copies a value cast from an lvalue reference, so each element becomes a Python object
// of its own, independent of the vector and its owner. The element type must be registered by the
// time this runs, otherwise the cast throws.
template <typename T>
py::list object_list(const std::vector<T>& values) {
    py::list out;
    for (const auto& v : values) out.append(py::cast(v));
    return out;
}

// None stands for "no whole constellation excluded". Callers must test for None before using the
// value as a system.
py::object optional_system(const std::optional<veldrian_core::id::GnssSystem>& s) {
    return s ? gnss_system_to_py(*s) : py::none();
}

// Builds the model for the plain constructors. Arguments are read in signature order, so when
// several are bad the error is about the first one. No range or consistency check is made here,
// and the two effective sigmas may stay empty. `satellite_new` reuses this for its model part.
ar::SatelliteIsmModel model_new(py::handle ura, py::handle ure, py::handle b_nom, py::handle p_sat, py::handle eff_int,
                                py::handle eff_acc) {
    ar::SatelliteIsmModel m;
    m.sigma_ura_m = arg_f64(ura, "sigma_ura_m");
    m.sigma_ure_m = arg_f64(ure, "sigma_ure_m");
    m.b_nom_m = arg_f64(b_nom, "b_nom_m");
    m.p_sat = arg_f64(p_sat, "p_sat");
    m.effective_sigma_int_m = optional_f64(eff_int, "effective_sigma_int_m");
    m.effective_sigma_acc_m = optional_f64(eff_acc, "effective_sigma_acc_m");
    return m;
}

// Differs from `model_new` only in the last two values: they are read as required numbers, so the
// returned model has both effective sigmas set. The result is the same type, and nothing in it
// records which way it was built.
ar::SatelliteIsmModel model_with_effective(py::handle ura, py::handle ure, py::handle b_nom, py::handle p_sat,
                                           py::handle eff_int, py::handle eff_acc) {
    ar::SatelliteIsmModel m;
    m.sigma_ura_m = arg_f64(ura, "sigma_ura_m");
    m.sigma_ure_m = arg_f64(ure, "sigma_ure_m");
    m.b_nom_m = arg_f64(b_nom, "b_nom_m");
    m.p_sat = arg_f64(p_sat, "p_sat");
    // The target field is an optional; assigning a plain double fills it, which is what later
    // makes the property return a number instead of None.
    m.effective_sigma_int_m = arg_f64(eff_int, "effective_sigma_int_m");
    m.effective_sigma_acc_m = arg_f64(eff_acc, "effective_sigma_acc_m");
    return m;
}

// The token is parsed only after every other argument has been read.
ar::SatelliteIsm satellite_new(py::handle id, py::handle ura, py::handle ure, py::handle b_nom, py::handle p_sat,
                               py::handle eff_int, py::handle eff_acc) {
    const std::string text = arg_str(id, "satellite_id");
    // Throws before the token is looked at. With both a malformed token and a `sigma_ura_m` that
    // is not a number, the caller is told about `sigma_ura_m`.
    ar::SatelliteIsmModel m = model_new(ura, ure, b_nom, p_sat, eff_int, eff_acc);
    return ar::SatelliteIsm{parse_satellite(text), m};
}

// Follows the same order as `satellite_new`: text, then numbers, then token parsing. Keep the two
// in step, so that the same bad input raises the same error through the constructor and through
// the static method.
ar::SatelliteIsm satellite_with_effective(py::handle id, py::handle ura, py::handle ure, py::handle b_nom,
                                          py::handle p_sat, py::handle eff_int, py::handle eff_acc) {
    const std::string text = arg_str(id, "satellite_id");
    ar::SatelliteIsmModel m = model_with_effective(ura, ure, b_nom, p_sat, eff_int, eff_acc);
    return ar::SatelliteIsm{parse_satellite(text), m};
}

// Takes the default satellite model as a ready `SatelliteIsmModel` object, unlike `satellite_new`,
// which takes the model's numbers one by one.
ar::ConstellationIsm constellation_new(py::handle system, py::handle p_const, py::handle default_sat) {
    ar::ConstellationIsm c;
    c.system = arg_gnss_system(system, "system");
    c.p_const = arg_f64(p_const, "p_const");
    // The written return type keeps this a reference to the model inside the Python object; a
    // deduced one would make an extra copy. The assignment then copies the model, so the
    // constellation does not depend on the Python object staying alive.
    c.default_sat = arg_convert("default_sat", [&]() -> const ar::SatelliteIsmModel& {
        return value_from_py<ar::SatelliteIsmModel>(default_sat, "SatelliteIsmModel");
    });
    return c;
}

// The constellation list is converted completely before the satellite list is touched, so a wrong
// element there is reported first. Elements keep the caller's order, and this function neither
// merges nor rejects two entries for the same system or satellite.
ar::Ism ism_new(py::handle constellations, py::handle satellites) {
    auto c = arg_list<ar::ConstellationIsm>(constellations, "constellations", [](py::handle h) {
        return value_from_py<ar::ConstellationIsm>(h, "ConstellationIsm");
    });
    auto s = arg_list<ar::SatelliteIsm>(satellites, "satellites",
                                        [](py::handle h) { return value_from_py<ar::SatelliteIsm>(h, "SatelliteIsm"); });
    // Both lists are local copies by now, so they are moved into the message instead of being
    // copied a second time.
    return ar::Ism(std::move(c), std::move(s));
}

// Reads the eight values in signature order. How they relate is not checked here: a `phmi_total`
// of 1e-7 with 9e-8 vertical and 5e-8 horizontal, which add up to 1.4e-7, is stored as given.
ar::IntegrityAllocation allocation_new(py::handle total, py::handle vert, py::handle hor, py::handle pfa_v,
                                       py::handle pfa_h, py::handle p_thr, py::handle order, py::handle p_emt) {
    ar::IntegrityAllocation a;
    a.phmi_total = arg_f64(total, "phmi_total");
    a.phmi_vert = arg_f64(vert, "phmi_vert");
    a.phmi_hor = arg_f64(hor, "phmi_hor");
    a.pfa_vert = arg_f64(pfa_v, "pfa_vert");
    a.pfa_hor = arg_f64(pfa_h, "pfa_hor");
    a.p_threshold_unmonitored = arg_f64(p_thr, "p_threshold_unmonitored");
    // The one integer of the allocation, read as an unsigned 64-bit count, while its neighbours
    // are read as doubles.
    a.max_fault_order = arg_u64(order, "max_fault_order");
    a.p_emt = arg_f64(p_emt, "p_emt");
    return a;
}

// The reading order decides which error wins: id text, elevation, system, then the parsing of the
// token, and the line of sight last. A malformed token is therefore reported before a badly shaped
// vector, although the vector comes earlier in the signature.
ar::AraimRow row_new(py::handle id, py::handle los, py::handle elevation, py::handle system) {
    const std::string text = arg_str(id, "satellite_id");
    const double el = arg_f64(elevation, "elevation_rad");
    const auto sys = arg_optional(system, [](py::handle h) { return arg_gnss_system(h, "system"); });
    const GnssSatelliteId sat = parse_satellite(text);
    const auto u = marshal::fixed_array_from_any("line_of_sight_ecef", los, true);
    // Without a `system` argument the row takes the system of its own satellite id. A given system
    // wins and is not compared with the id, so `system` and `satellite_id.system` can differ in
    // one row; code that needs the row's constellation should read `system`.
    return ar::AraimRow{u, el, sat, sys.value_or(sat.system)};
}

// Converts rows, receiver and clock systems in that order and assembles the geometry only once all
// three have succeeded. The order of the rows and of the clock systems is kept, which matters
// because both are matched to matrix rows or columns by position.
ar::AraimGeometry geometry_new(py::handle rows, py::handle receiver, py::handle clock_systems) {
    auto r = arg_list<ar::AraimRow>(rows, "rows", [](py::handle h) { return value_from_py<ar::AraimRow>(h, "AraimRow"); });
    // A reference into the caller's Python object, not a copy. It stays valid because the caller
    // holds the argument for the length of the call, and `core_geodetic` converts it before the
    // return.
    const PyWgs84Geodetic& rx = arg_convert(
        "receiver", [&]() -> const PyWgs84Geodetic& { return value_from_py<PyWgs84Geodetic>(receiver, "Wgs84Geodetic"); });
    auto clocks = arg_gnss_system_list(clock_systems, "clock_systems");
    // `ut1_degraded` has no constructor argument and is not assigned below, so a geometry built
    // from Python keeps the default the core type gives it.
    ar::AraimGeometry g;
    g.rows = std::move(r);
    g.clock_systems = std::move(clocks);
    g.receiver = core_geodetic(rx);
    return g;
}

// Three borrowed references that point into the Python objects of one call. The struct owns
// nothing, so it must not be stored or returned past the function that received the handles.
struct AraimArgs {
    const ar::AraimGeometry& geometry;
    const ar::Ism& ism;
    const ar::IntegrityAllocation& allocation;
};

// Shared by both module functions, so they accept the same arguments and report a wrong type in
// the same order: geometry, ism, allocation. The lambdas spell out reference return types because
// a deduced type would return a temporary copy, and `AraimArgs` needs to refer to the original
// objects.
AraimArgs araim_args(py::handle geometry, py::handle ism, py::handle allocation) {
    const auto& g = arg_convert("geometry", [&]() -> const ar::AraimGeometry& {
        return value_from_py<ar::AraimGeometry>(geometry, "AraimGeometry");
    });
    const auto& i = arg_convert("ism", [&]() -> const ar::Ism& { return value_from_py<ar::Ism>(ism, "Ism"); });
    const auto& a = arg_convert("allocation", [&]() -> const ar::IntegrityAllocation& {
        return value_from_py<ar::IntegrityAllocation>(allocation, "IntegrityAllocation");
    });
    return {g, i, a};
}

// Converts the arguments, runs the core solve and turns a refusal into a Python exception. A
// result that reports `available` as false is not a refusal: it is returned normally, so callers
// have to look at that flag.
ar::AraimResult araim_fn(py::handle geometry, py::handle ism, py::handle allocation) {
    const AraimArgs args = araim_args(geometry, ism, allocation);
    auto result = ar::araim(args.geometry, args.ism, args.allocation);
    if (!result) throw to_araim_err(result.error());
    // `result` is a wrapper around the value, so the compiler would not move its content by
    // itself. Without the explicit move the whole result, with its list of fault modes, would be
    // copied.
    return std::move(*result);
}

// Runs only the enumeration step. The core gets the geometry's rows but not its receiver or clock
// systems, yet the caller must still pass a complete `AraimGeometry`. The list holds
// `FaultHypothesis` objects, not the `FaultMode` objects found in an `AraimResult`.
py::list enumerate_fn(py::handle geometry, py::handle ism, py::handle allocation) {
    const AraimArgs args = araim_args(geometry, ism, allocation);
    auto modes = ar::enumerate_fault_modes(args.geometry.rows, args.ism, args.allocation);
    if (!modes) throw to_araim_err(modes.error());
    return object_list(modes->hypotheses);
}

// Adds the same six read-only properties to two classes. `model` maps the bound object to its
// `SatelliteIsmModel`. It must return a reference into that object or a value, never a reference
// to a local.
template <typename Cls, typename Get>
void add_model_properties(Cls& cls, Get&& model) {
    using T = typename Cls::type;
    // Each getter captures `model` by value. The getters live as long as the Python class, long
    // after this function has returned, so a capture by reference would dangle.
    cls.def_property_readonly(
        "sigma_ura_m", [model](const T& v) { return model(v).sigma_ura_m; },
        "Integrity one-sigma SIS range error, metres.");
    cls.def_property_readonly(
        "sigma_ure_m", [model](const T& v) { return model(v).sigma_ure_m; },
        "Accuracy and continuity one-sigma SIS range error, metres.");
    cls.def_property_readonly(
        "b_nom_m", [model](const T& v) { return model(v).b_nom_m; }, "Nominal SIS bias bound, metres.");
    cls.def_property_readonly(
        "p_sat", [model](const T& v) { return model(v).p_sat; }, "Prior probability for a satellite fault.");
    // This and the next property give None when the sigma was not supplied, while the four above
    // always give a number.
    cls.def_property_readonly(
        "effective_sigma_int_m", [model](const T& v) { return optional_f64_py(model(v).effective_sigma_int_m); },
        "Effective integrity one-sigma range error after local terms, metres.");
    cls.def_property_readonly(
        "effective_sigma_acc_m", [model](const T& v) { return optional_f64_py(model(v).effective_sigma_acc_m); },
        "Effective accuracy one-sigma range error after local terms, metres.");
}

// The docstring begins with the call signature and a `--` line, the form from which CPython takes
// a text signature. The parameter names therefore stand in the class text, in the `__init__` text
// and in the `py::arg` list, and a rename has to reach all three.
void add_row_class(py::module_& module) {
    auto cls = add_class<ar::AraimRow>(module, "AraimRow",
                                       "AraimRow(satellite_id, line_of_sight_ecef, elevation_rad, system=None)\n--\n\n"
                                       "One satellite row in an ARAIM geometry snapshot.");
    cls.def(py::init(&row_new), "__init__(self, satellite_id, line_of_sight_ecef, elevation_rad, system=None)\n--\n\n",
            py::arg("satellite_id"), py::arg("line_of_sight_ecef"), py::arg("elevation_rad"),
            py::arg("system") = py::none());
    cls.def_property_readonly(
        "satellite_id", [](const ar::AraimRow& r) { return r.satellite_id.token(); },
        "Satellite token used for ISM lookup and satellite-fault modes.");
    // Each read builds a new array. Changing an element of it does not alter the row; a different
    // direction needs a new `AraimRow`.
    cls.def_property_readonly(
        "line_of_sight_ecef", [](const ar::AraimRow& r) { return vec3_array(r.line_of_sight_ecef); },
        "Receiver-to-satellite ECEF unit vector as a numpy `(3,)` array.");
    cls.def_property_readonly(
        "elevation_rad", [](const ar::AraimRow& r) { return r.elevation_rad; }, "Elevation angle at the receiver, radians.");
    cls.def_property_readonly(
        "system", [](const ar::AraimRow& r) { return gnss_system_to_py(r.system); },
        "Constellation owning the signal and constellation-fault mode.");
    // Leaves out the line of sight, so two rows that differ only in direction print alike.
    cls.def("__repr__", [](const ar::AraimRow& r) {
        return Repr("AraimRow")
            .field("satellite_id", debug_text(r.satellite_id.token()))
            .field("system", std::string(veldrian_core::id::system_display_name(r.system)))
            .field("elevation_rad", plain(r.elevation_rad))
            .str();
    });
}

void add_geometry_class(py::module_& module) {
    auto cls = add_class<ar::AraimGeometry>(module, "AraimGeometry",
                                            "AraimGeometry(rows, receiver, clock_systems)\n--\n\n"
                                            "A snapshot geometry and clock-column convention for ARAIM.");
    cls.def(py::init(&geometry_new), "__init__(self, rows, receiver, clock_systems)\n--\n\n", py::arg("rows"),
            py::arg("receiver"), py::arg("clock_systems"));
    // Each read returns a new list of copied rows. Appending to it leaves the geometry unchanged,
    // and two reads of the same row give two distinct objects.
    cls.def_property_readonly(
        "rows", [](const ar::AraimGeometry& g) { return object_list(g.rows); },
        "Satellite rows, index-aligned through all gain matrices.");
    // The geometry stores the core's position type, so the Python-facing one is rebuilt from its
    // three fields on each read, the reverse of the conversion in `geometry_new`.
    cls.def_property_readonly(
        "receiver",
        [](const ar::AraimGeometry& g) {
            return PyWgs84Geodetic{g.receiver.lat_rad, g.receiver.lon_rad, g.receiver.height_m};
        },
        "Receiver geodetic position for ENU rotation.");
    cls.def_property_readonly(
        "clock_systems", [](const ar::AraimGeometry& g) { return gnss_systems_to_py(g.clock_systems); },
        "Receiver-clock columns in the same order as the solved state.");
    // The return type is written out because the two branches return different Python types, from
    // which a lambda cannot deduce one.
    cls.def_property_readonly(
        "ut1_degraded",
        [](const ar::AraimGeometry& g) -> py::object {
            if (!g.ut1_degraded) return py::none();
            return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*g.ut1_degraded)));
        },
        "The UT1 departure a permissive UT1 policy accepted, `before_coverage` or `after_coverage`; `None` when "
        "every UT1 read was inside the table.");
    // Shows the number of rows and not their content: a geometry with eight rows prints 8.
    cls.def("__repr__",
            [](const ar::AraimGeometry& g) { return Repr("AraimGeometry").field("rows", plain(g.rows.size())).str(); });
}

void add_allocation_class(py::module_& module) {
    using A = ar::IntegrityAllocation;
    auto cls = add_class<A>(module, "IntegrityAllocation",
                            "IntegrityAllocation(phmi_total, phmi_vert, phmi_hor, pfa_vert, pfa_hor, "
                            "p_threshold_unmonitored, max_fault_order, p_emt=1e-05)\n--\n\n"
                            "Integrity and continuity risk allocation for one ARAIM solve.");
    // The default of `p_emt` is set by the `py::arg` value; the 1e-05 in this text and in the
    // class text is only documentation. A change of the default has to be made in all three
    // places.
    cls.def(py::init(&allocation_new),
            "__init__(self, phmi_total, phmi_vert, phmi_hor, pfa_vert, pfa_hor, p_threshold_unmonitored, "
            "max_fault_order, p_emt=1e-05)\n--\n\n",
            py::arg("phmi_total"), py::arg("phmi_vert"), py::arg("phmi_hor"), py::arg("pfa_vert"), py::arg("pfa_hor"),
            py::arg("p_threshold_unmonitored"), py::arg("max_fault_order"), py::arg("p_emt") = 1.0e-5);
    // Binds the core's function directly, so the figures of this allocation are kept in the core
    // and not repeated here.
    cls.def_static("lpv_200", &A::lpv_200,
                   "lpv_200()\n--\n\nLPV-200 allocation from the public ARAIM reference material.");
    cls.def_property_readonly(
        "phmi_total", [](const A& a) { return a.phmi_total; }, "Total probability of hazardous misleading information.");
    cls.def_property_readonly("phmi_vert", [](const A& a) { return a.phmi_vert; }, "Vertical PHMI allocation.");
    cls.def_property_readonly("phmi_hor", [](const A& a) { return a.phmi_hor; }, "Horizontal PHMI allocation.");
    cls.def_property_readonly("pfa_vert", [](const A& a) { return a.pfa_vert; }, "Vertical false-alert allocation.");
    cls.def_property_readonly("pfa_hor", [](const A& a) { return a.pfa_hor; }, "Horizontal false-alert allocation.");
    cls.def_property_readonly(
        "p_threshold_unmonitored", [](const A& a) { return a.p_threshold_unmonitored; },
        "Maximum acceptable unmonitored fault probability mass.");
    cls.def_property_readonly(
        "max_fault_order", [](const A& a) { return a.max_fault_order; }, "Maximum enumerated satellite-fault order.");
    cls.def_property_readonly(
        "p_emt", [](const A& a) { return a.p_emt; }, "Fault-prior threshold used for the effective monitor threshold.");
    // Prints two of the eight fields; allocations that differ in any of the others look the same,
    // so compare the properties instead.
    cls.def("__repr__", [](const A& a) {
        return Repr("IntegrityAllocation")
            .field("phmi_total", plain(a.phmi_total))
            .field("max_fault_order", plain(a.max_fault_order))
            .str();
    });
}

// Registers the four message classes from the inside out: model, satellite override,
// constellation, whole message. Each block has its own scope, so the name `cls` can be reused for
// a different class type.
void add_ism_classes(py::module_& module) {
    {
        auto cls = add_class<ar::SatelliteIsmModel>(
            module, "SatelliteIsmModel",
            "SatelliteIsmModel(sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, effective_sigma_int_m=None, "
            "effective_sigma_acc_m=None)\n--\n\nPer-satellite integrity and accuracy model without an identity.");
        cls.def(py::init(&model_new),
                "__init__(self, sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, effective_sigma_int_m=None, "
                "effective_sigma_acc_m=None)\n--\n\n",
                py::arg("sigma_ura_m"), py::arg("sigma_ure_m"), py::arg("b_nom_m"), py::arg("p_sat"),
                py::arg("effective_sigma_int_m") = py::none(), py::arg("effective_sigma_acc_m") = py::none());
        // Neither effective sigma has a default here, so leaving one out is a TypeError. In the
        // constructor above, the same omission is accepted and gives None.
        cls.def_static("new_with_effective_sigmas", &model_with_effective,
                       "new_with_effective_sigmas(sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, effective_sigma_int_m, "
                       "effective_sigma_acc_m)\n--\n\nBuild a per-satellite ISM model with direct effective range sigmas.",
                       py::arg("sigma_ura_m"), py::arg("sigma_ure_m"), py::arg("b_nom_m"), py::arg("p_sat"),
                       py::arg("effective_sigma_int_m"), py::arg("effective_sigma_acc_m"));
        // The object is itself the model, so the accessor returns its argument. The written
        // reference type avoids copying the whole model each time one number is read.
        add_model_properties(cls, [](const ar::SatelliteIsmModel& m) -> const ar::SatelliteIsmModel& { return m; });
    }
    {
        auto cls = add_class<ar::SatelliteIsm>(
            module, "SatelliteIsm",
            "SatelliteIsm(satellite_id, sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, effective_sigma_int_m=None, "
            "effective_sigma_acc_m=None)\n--\n\nPer-satellite ISM override.");
        cls.def(py::init(&satellite_new),
                "__init__(self, satellite_id, sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, effective_sigma_int_m=None, "
                "effective_sigma_acc_m=None)\n--\n\n",
                py::arg("satellite_id"), py::arg("sigma_ura_m"), py::arg("sigma_ure_m"), py::arg("b_nom_m"),
                py::arg("p_sat"), py::arg("effective_sigma_int_m") = py::none(),
                py::arg("effective_sigma_acc_m") = py::none());
        cls.def_static("new_with_effective_sigmas", &satellite_with_effective,
                       "new_with_effective_sigmas(satellite_id, sigma_ura_m, sigma_ure_m, b_nom_m, p_sat, "
                       "effective_sigma_int_m, effective_sigma_acc_m)\n--\n\n"
                       "Build a satellite-specific ISM model with direct effective range sigmas.",
                       py::arg("satellite_id"), py::arg("sigma_ura_m"), py::arg("sigma_ure_m"), py::arg("b_nom_m"),
                       py::arg("p_sat"), py::arg("effective_sigma_int_m"), py::arg("effective_sigma_acc_m"));
        cls.def_property_readonly(
            "satellite_id", [](const ar::SatelliteIsm& s) { return s.satellite_id.token(); },
            "Satellite token for this override.");
        // Here the model is a member, so the override shows the same six properties directly on
        // itself and Python never sees a separate model object.
        add_model_properties(cls, [](const ar::SatelliteIsm& s) -> const ar::SatelliteIsmModel& { return s.model; });
    }
    {
        auto cls = add_class<ar::ConstellationIsm>(module, "ConstellationIsm",
                                                   "ConstellationIsm(system, p_const, default_sat)\n--\n\n"
                                                   "Per-constellation fault prior and default satellite model.");
        cls.def(py::init(&constellation_new), "__init__(self, system, p_const, default_sat)\n--\n\n",
                py::arg("system"), py::arg("p_const"), py::arg("default_sat"));
        cls.def_property_readonly(
            "system", [](const ar::ConstellationIsm& c) { return gnss_system_to_py(c.system); }, "Constellation identity.");
        cls.def_property_readonly(
            "p_const", [](const ar::ConstellationIsm& c) { return c.p_const; },
            "Prior probability for a constellation-wide fault.");
        // The lambda returns by value, so Python receives its own copy, which remains usable after
        // the constellation object is gone.
        cls.def_property_readonly(
            "default_sat", [](const ar::ConstellationIsm& c) { return c.default_sat; },
            "Default satellite model for rows in this constellation.");
    }
    {
        auto cls = add_class<ar::Ism>(module, "Ism",
                                      "Ism(constellations, satellites)\n--\n\n"
                                      "Parsed integrity support message used by ARAIM.");
        cls.def(py::init(&ism_new), "__init__(self, constellations, satellites)\n--\n\n", py::arg("constellations"),
                py::arg("satellites"));
        // As with the rows of a geometry, each read makes a new list of copies. To change a
        // message, build a new `Ism` from edited lists.
        cls.def_property_readonly(
            "constellations", [](const ar::Ism& i) { return object_list(i.constellations); },
            "Per-constellation defaults and constellation-wide fault priors.");
        cls.def_property_readonly(
            "satellites", [](const ar::Ism& i) { return object_list(i.satellites); }, "Per-satellite overrides.");
        // Gives the two list lengths only, so messages with equal counts and different content
        // print the same.
        cls.def("__repr__", [](const ar::Ism& i) {
            return Repr("Ism")
                .field("constellations", plain(i.constellations.size()))
                .field("satellites", plain(i.satellites.size()))
                .str();
        });
    }
}

// The three classes here are outputs. Each is closed to construction from Python, so instances
// come from the two module functions or from the properties of a result.
void add_result_classes(py::module_& module) {
    {
        using H = ar::FaultHypothesis;
        auto cls = add_class<H>(module, "FaultHypothesis", "One ARAIM fault hypothesis.");
        no_constructor(cls);
        cls.def_property_readonly("prior", [](const H& h) { return h.prior; }, "Prior probability mass for this hypothesis.");
        // Gives tokens only. A hypothesis may also name a whole constellation, so read
        // `excluded_constellation` together with this list to know what is left out.
        cls.def_property_readonly("excluded", [](const H& h) { return tokens(h.excluded); }, "Satellites excluded by this hypothesis.");
        cls.def_property_readonly(
            "excluded_constellation", [](const H& h) { return optional_system(h.excluded_constellation); },
            "Constellation excluded by this hypothesis, if any.");
    }
    {
        using M = ar::FaultMode;
        auto cls = add_class<M>(module, "FaultMode", "Per-hypothesis ARAIM monitor data.");
        no_constructor(cls);
        cls.def_property_readonly("excluded", [](const M& m) { return tokens(m.excluded); }, "Satellites excluded by this mode.");
        cls.def_property_readonly(
            "excluded_constellation", [](const M& m) { return optional_system(m.excluded_constellation); },
            "Constellation excluded by this mode, if any.");
        cls.def_property_readonly("prior", [](const M& m) { return m.prior; }, "Fault prior probability for this mode.");
        // This and the next two vectors share one axis order, so index 2 is the vertical component
        // in each of them.
        cls.def_property_readonly(
            "sigma_int_enu_m", [](const M& m) { return vec3_array(m.sigma_int_enu_m); },
            "Integrity sigma in local `[east, north, up]`, metres.");
        cls.def_property_readonly(
            "bias_enu_m", [](const M& m) { return vec3_array(m.bias_enu_m); },
            "Nominal bias bound in local `[east, north, up]`, metres.");
        cls.def_property_readonly(
            "threshold_enu_m", [](const M& m) { return vec3_array(m.threshold_enu_m); },
            "Separation monitor threshold in local `[east, north, up]`, metres.");
        cls.def_property_readonly(
            "monitorable", [](const M& m) { return m.monitorable; }, "True when the subset geometry is full-rank.");
    }
    {
        using R = ar::AraimResult;
        auto cls = add_class<R>(module, "AraimResult", "ARAIM protection-level result.");
        no_constructor(cls);
        cls.def_property_readonly("hpl_m", [](const R& r) { return r.hpl_m; }, "Horizontal protection level, metres.");
        cls.def_property_readonly("vpl_m", [](const R& r) { return r.vpl_m; }, "Vertical protection level, metres.");
        cls.def_property_readonly(
            "sigma_acc_h_m", [](const R& r) { return r.sigma_acc_h_m; }, "All-in-view horizontal accuracy sigma, metres.");
        cls.def_property_readonly(
            "sigma_acc_v_m", [](const R& r) { return r.sigma_acc_v_m; }, "All-in-view vertical accuracy sigma, metres.");
        cls.def_property_readonly("emt_m", [](const R& r) { return r.emt_m; }, "Effective monitor threshold, metres.");
        cls.def_property_readonly(
            "p_unmonitored", [](const R& r) { return r.p_unmonitored; },
            "Unenumerated plus unmonitorable fault probability mass.");
        cls.def_property_readonly(
            "available", [](const R& r) { return r.available; },
            "True when ARAIM met the allocation and all PL roots converged.");
        // Reads the result's own `availability` field and does not forward to `available`; the two
        // agree as long as the core fills both alike.
        cls.def_property_readonly(
            "availability", [](const R& r) { return r.availability; }, "Alias for `available`, kept for compatibility.");
        // Copies every mode on each read. A loop that indexes `result.fault_modes[i]` converts the
        // whole list each time round, so keep the list in a variable first.
        cls.def_property_readonly(
            "fault_modes", [](const R& r) { return object_list(r.fault_modes); },
            "Per-mode monitor data, including the fault-free mode first.");
        cls.def("__repr__", [](const R& r) {
            return Repr("AraimResult")
                .field("hpl_m", plain(r.hpl_m))
                .field("vpl_m", plain(r.vpl_m))
                .field("available", plain(r.available))
                .str();
        });
    }
}

}  // namespace

// Adds the classes, then the functions. pybind11 converts default arguments at registration; those
// used here are None and a float, which need no registered class. A default holding one of these
// classes would need that class registered earlier.
void register_araim(py::module_& module) {
    add_row_class(module);
    add_geometry_class(module);
    add_allocation_class(module);
    add_ism_classes(module);
    add_result_classes(module);
    add_function(module, "araim", &araim_fn,
                 "araim(geometry, ism, allocation)\n--\n\nRun the ARAIM MHSS protection-level algorithm.",
                 py::arg("geometry"), py::arg("ism"), py::arg("allocation"));
    // Takes the same three arguments as `araim`, so a caller can list the hypotheses for exactly
    // the inputs of a solve.
    add_function(module, "enumerate_fault_modes", &enumerate_fn,
                 "enumerate_fault_modes(geometry, ism, allocation)\n--\n\n"
                 "Enumerate ARAIM fault modes in the order used by the MHSS solve.",
                 py::arg("geometry"), py::arg("ism"), py::arg("allocation"));
}

}  // namespace veldrian::bind
