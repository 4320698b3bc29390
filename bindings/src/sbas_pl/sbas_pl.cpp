// The `sbas_pl` binding module: SBAS range-error budgets, the error model
// built by hand or from a correction store, the geometry snapshot and the
// horizontal and vertical protection levels. Constructors store what they
// are given; the core refuses bad values when the levels are computed.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "araim/ism.hpp"
#include "error_conversion.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"
#include "sbas/store/store.hpp"
#include "sbas_pl/sbas_pl.hpp"
#include "errors/solver_detail.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {
namespace {

namespace ar = veldrian_core::araim;
namespace pl = veldrian_core::sbas_pl;
using veldrian_core::id::GnssSatelliteId;

// The core geometry types are bound as the ARAIM classes; these are the
// SBAS faces of the same values.
struct PyProtectionRow {
    // The core row is held by value. `geometry_new` copies it into the geometry and the `rows`
    // getter copies it out again, so no Python row object shares storage with a geometry.
    ar::AraimRow row;
};
// The wrapper holds the full core geometry, including fields such as `ut1_degraded` that the
// Python constructor takes no argument for.
struct PyProtectionGeometry {
    ar::AraimGeometry geometry;
};

// The numbers tie each member to its label, because `pl_error_label` uses the member value as an
// index into `kLabels`. A new or reordered kind has to change here, in `kLabels` and in the bound
// of 4 together.
constexpr EnumMember kPlErrors[] = {
    {"INSUFFICIENT_GEOMETRY", 0}, {"NUMERICAL_FAILURE", 1}, {"INVALID_ERROR_MODEL", 2}, {"UT1_OUTSIDE_COVERAGE", 3}};

// Maps a member value to its lowercase label by position, so 0 gives "insufficient_geometry" and 3
// gives "ut1_outside_coverage".
std::string_view pl_error_label(std::int64_t value) {
    constexpr std::string_view kLabels[] = {"insufficient_geometry", "numerical_failure", "invalid_error_model",
                                            "ut1_outside_coverage"};
    // The range test runs before the array is indexed, so -1 or 4 never reads outside `kLabels`;
    // both fall back to "invalid_error_model", the same text as value 2.
    return value >= 0 && value < 4 ? kLabels[value] : std::string_view("invalid_error_model");
}

// The null setter makes `label` read-only, and the all-null entry ends the table, since CPython
// walks a getset array until it meets a null name.
PyGetSetDef kPlErrorGetset[] = {
    {"label", &enum_label_getter<&pl_error_label>, nullptr, "Stable lowercase label for the error kind.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object pl_error_type() {
    // The cell is a function-local static, so it is created on the first call and the same cell
    // serves every later one.
    static EnumClassCell cell;
    return cell.get({.name = "SbasPlError",
                     .doc = "SBAS protection-level failure kind.",
                     .members = kPlErrors,
                     .getset = kPlErrorGetset});
}

// Turns a satellite token into a core id, or raises ValueError quoting the offending text along
// with the parser's own reason. Callers run `arg_str` first, so a value that is not a string is
// dealt with there and only malformed text fails here.
GnssSatelliteId parse_token(const std::string& text) {
    auto id = GnssSatelliteId::parse(text);
    if (!id) throw PendingError(&value_error_class, "invalid satellite_id " + debug_text(text) + ": " + id.error().display());
    return *id;
}

// An empty optional becomes None instead of an exception. `sigma_air_m`, `variance_m2` and
// `sigma_m` rely on this to report that the core produced no value.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Borrows the C++ value behind a Python argument and reports a mismatch under the argument's name.
// The result is a reference, so the Python object must stay alive while it is used; the binding
// functions meet this because their caller holds the arguments for the whole call.
template <typename T>
const T& value_arg(py::handle obj, const char* name, const char* class_name) {
    // The explicit `const T&` return type matters: without it the lambda would deduce plain `T`
    // and return a copy, not the reference this function promises.
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

// Converts the four arguments to C++ types first and only then parses the token and fixes the
// vector to three components. An elevation that cannot be converted is therefore reported before a
// malformed satellite token.
PyProtectionRow row_new(py::handle id, py::handle los, py::handle elevation, py::handle system) {
    const std::string text = arg_str(id, "satellite_id");
    const F64View1 view = f64_view1(los, "line_of_sight_ecef");
    const double el = arg_f64(elevation, "elevation_rad");
    // None leaves `sys` empty, which is kept apart from a given system so that the fallback can
    // wait until the token is parsed.
    const auto sys = arg_optional(system, [](py::handle h) { return arg_gnss_system(h, "system"); });
    const GnssSatelliteId sat = parse_token(text);
    const auto u = marshal::fixed_array<3>("line_of_sight_ecef", view, true);
    // An explicit `system` wins; otherwise the constellation comes from the parsed satellite id.
    // The two are not compared, so a caller can file a satellite under a different clock system on
    // purpose.
    return {ar::AraimRow{u, el, sat, sys.value_or(sat.system)}};
}

// Builds the geometry from Python rows, a geodetic receiver and the clock systems, converted in
// that order, so the first bad argument in that order is the one reported. Each list item must be
// a `ProtectionRow`, and its core row is copied out.
PyProtectionGeometry geometry_new(py::handle rows, py::handle receiver, py::handle clock_systems) {
    auto r = arg_list<ar::AraimRow>(rows, "rows", [](py::handle h) {
        return value_from_py<PyProtectionRow>(h, "ProtectionRow").row;
    });
    const auto& rx = value_arg<PyWgs84Geodetic>(receiver, "receiver", "Wgs84Geodetic");
    auto clocks = arg_gnss_system_list(clock_systems, "clock_systems");
    // The fields are assigned by name onto a default geometry, so `ut1_degraded` keeps its core
    // default and does not depend on the member order of the core struct.
    PyProtectionGeometry g;
    g.geometry.rows = std::move(r);
    g.geometry.clock_systems = std::move(clocks);
    g.geometry.receiver = core_geodetic(rx);
    return g;
}

// The id is checked to be text, then the four sigmas are converted, and the token is parsed last.
// With both a non-numeric sigma and a malformed token, the caller hears about the sigma.
pl::SbasSisError sis_new(py::handle id, py::handle flt, py::handle uire, py::handle air, py::handle tropo) {
    const std::string text = arg_str(id, "satellite_id");
    pl::SbasSisError e;
    e.sigma_flt_m = arg_f64(flt, "sigma_flt_m");
    e.sigma_uire_m = arg_f64(uire, "sigma_uire_m");
    e.sigma_air_m = arg_f64(air, "sigma_air_m");
    e.sigma_tropo_m = arg_f64(tropo, "sigma_tropo_m");
    e.satellite_id = parse_token(text);
    return e;
}

// Each item must be an `SbasSisError`. The values are copied in list order, and that order matters
// because the model is index-aligned with the geometry rows.
pl::SbasErrorModel model_new(py::handle rows) {
    return pl::SbasErrorModel(arg_list<pl::SbasSisError>(
        rows, "rows", [](py::handle h) { return value_from_py<pl::SbasSisError>(h, "SbasSisError"); }));
}

// Gathers every argument before calling the core: the store and geometry are borrowed by
// reference, the two optional models are copied or defaulted, and the GEO token is parsed last. A
// failure returned by the core is raised as the module's protection-level error.
pl::SbasErrorModel model_from_store(py::handle store, py::handle geo, py::handle geometry, py::handle epoch,
                                    py::handle airborne, py::handle degradation) {
    const auto& s = value_arg<veldrian_core::sbas::store::SbasCorrectionStore>(store, "store", "SbasCorrectionStore");
    const std::string text = arg_str(geo, "geo_satellite_id");
    const auto& g = value_arg<PyProtectionGeometry>(geometry, "geometry", "ProtectionGeometry");
    const double t = arg_f64(epoch, "epoch_j2000_s");
    // None selects a default-constructed `AirborneModel`. The lambda has no declared return type,
    // so it returns a copy and the optional owns its value, not a reference into the Python
    // object.
    const pl::AirborneModel air = arg_optional(airborne, [](py::handle h) {
                                      return value_arg<pl::AirborneModel>(h, "airborne", "AirborneModel");
                                  }).value_or(pl::AirborneModel{});
    // The degradation terms follow the same pattern: None gives `DegradationParams{}`, the same
    // value that the `none()` factory returns.
    const pl::DegradationParams deg = arg_optional(degradation, [](py::handle h) {
                                          return value_arg<pl::DegradationParams>(h, "degradation", "DegradationParams");
                                      }).value_or(pl::DegradationParams{});
    const GnssSatelliteId geo_id = parse_token(text);
    // The core takes the epoch last, whereas the Python signature places it before the two
    // optional models. Keep the two orders apart when adding a parameter.
    auto model = pl::SbasErrorModel::from_store(s, geo_id, g.geometry, air, deg, t);
    // The result must be tested before it is dereferenced, because on failure it holds an error
    // and no model.
    if (!model) throw sbas_pl_error(model.error());
    // `*model` is an lvalue, so without the move the whole row list would be copied on return.
    return std::move(*model);
}

// Checks only the Python types here, then hands the geometry, the model and two plain multipliers
// to the core. Any refusal of the values themselves comes back in `out` and is raised as an
// exception.
pl::SbasProtection protection_levels(py::handle geometry, py::handle model, py::handle k) {
    const auto& g = value_arg<PyProtectionGeometry>(geometry, "geometry", "ProtectionGeometry");
    const auto& m = value_arg<pl::SbasErrorModel>(model, "model", "SbasErrorModel");
    // When `k` is None the multipliers come from `precision_approach()`, not from the literals in
    // the `SbasKMultipliers` constructor, so a change to one set does not reach the other.
    const pl::SbasKMultipliers multipliers = arg_optional(k, [](py::handle h) {
                                                 return value_arg<pl::SbasKMultipliers>(h, "k", "SbasKMultipliers");
                                             }).value_or(pl::SbasKMultipliers::precision_approach());
    // The multipliers travel as two separate numbers, horizontal before vertical. Swapping them
    // would still compile and would silently change both protection levels.
    auto out = pl::sbas_protection_levels(g.geometry, m, multipliers.k_h, multipliers.k_v);
    if (!out) throw sbas_pl_error(out.error());
    return *out;
}

void add_row_class(py::module_& module) {
    using R = PyProtectionRow;
    // The first line of the docstring followed by "--" and a blank line is the form CPython reads
    // as a text signature, so that part must keep its exact layout for `inspect.signature` and
    // `help` to show the arguments.
    auto cls = add_class<R>(module, "ProtectionRow",
                            "ProtectionRow(satellite_id, line_of_sight_ecef, elevation_rad, system=None)\n--\n\n"
                            "One SBAS protection-level geometry row.");
    // `row_new` takes bare handles, so pybind11 performs no conversion of its own. The `arg_*`
    // helpers do it instead, which lets an error name the argument at fault. The `py::arg` entries
    // supply the keyword names and must follow the parameter order.
    cls.def(py::init(&row_new), "__init__(self, satellite_id, line_of_sight_ecef, elevation_rad, system=None)\n--\n\n",
            py::arg("satellite_id"), py::arg("line_of_sight_ecef"), py::arg("elevation_rad"),
            py::arg("system") = py::none());
    // The text is rebuilt from the parsed id, not kept from the constructor call.
    cls.def_property_readonly("satellite_id", [](const R& r) { return r.row.satellite_id.token(); },
                              "Satellite token used to match the SBAS error model.");
    cls.def_property_readonly(
        "line_of_sight_ecef",
        [](const R& r) {
            // Each read allocates a new array and copies the three components, so writing to the
            // returned array leaves the row unchanged.
            NewF64Array out = new_f64_array({3});
            for (std::size_t i = 0; i < 3; ++i) out.data[i] = r.row.line_of_sight_ecef[i];
            return out.array;
        },
        "Receiver-to-satellite ECEF unit vector as a numpy array.");
    cls.def_property_readonly("elevation_rad", [](const R& r) { return r.row.elevation_rad; },
                              "Receiver elevation angle in radians.");
    // This is the resolved system, so a row built with `system=None` shows the satellite's own
    // constellation here and not None.
    cls.def_property_readonly("system", [](const R& r) { return gnss_system_to_py(r.row.system); },
                              "Constellation owning this row.");
    // The line of sight is left out of the text, so two rows that print the same may still differ.
    cls.def("__repr__", [](const R& r) {
        return Repr("ProtectionRow")
            .field("satellite_id", debug_text(r.row.satellite_id.token()))
            .field("system", std::string(veldrian_core::id::system_display_name(r.row.system)))
            .field("elevation_rad", plain(r.row.elevation_rad))
            .str();
    });
}

void add_geometry_class(py::module_& module) {
    using G = PyProtectionGeometry;
    auto cls = add_class<G>(module, "ProtectionGeometry",
                            "ProtectionGeometry(rows, receiver, clock_systems)\n--\n\n"
                            "SBAS protection-level geometry and clock-column convention.");
    cls.def(py::init(&geometry_new), "__init__(self, rows, receiver, clock_systems)\n--\n\n", py::arg("rows"),
            py::arg("receiver"), py::arg("clock_systems"));
    // Each read builds a new list of copied rows. Appending to it or replacing items has no effect
    // on the geometry; a changed set of rows needs a new `ProtectionGeometry`.
    cls.def_property_readonly(
        "rows",
        [](const G& g) {
            py::list out;
            for (const auto& r : g.geometry.rows) out.append(py::cast(PyProtectionRow{r}));
            return out;
        },
        "Protection rows in input order.");
    cls.def_property_readonly(
        "receiver",
        [](const G& g) {
            // Undoes `core_geodetic` field by field, in the order latitude, longitude, height.
            // Both angles are in radians, so exchanging them would not be caught by the compiler.
            const auto& rx = g.geometry.receiver;
            return PyWgs84Geodetic{rx.lat_rad, rx.lon_rad, rx.height_m};
        },
        "Receiver geodetic position for local ENU projection.");
    cls.def_property_readonly("clock_systems", [](const G& g) { return gnss_systems_to_py(g.geometry.clock_systems); },
                              "Receiver-clock columns in solved-state order.");
    cls.def_property_readonly(
        "ut1_degraded",
        [](const G& g) -> py::object {
            // An empty optional means that no departure was recorded, and it has to be ruled out
            // before the reason is dereferenced for its label.
            if (!g.geometry.ut1_degraded) return py::none();
            return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*g.geometry.ut1_degraded)));
        },
        "The UT1 departure a permissive UT1 policy accepted, `before_coverage`\n"
        "or `after_coverage`; `None` when every UT1 read was inside the table.");
    // Only the number of rows is shown, which keeps the text short for large geometries.
    cls.def("__repr__",
            [](const G& g) { return Repr("ProtectionGeometry").field("rows", plain(g.geometry.rows.size())).str(); });
}

void add_k_class(py::module_& module) {
    using K = pl::SbasKMultipliers;
    auto cls = add_class<K>(module, "SbasKMultipliers",
                            "SbasKMultipliers(k_h=None, k_v=None)\n--\n\nFixed SBAS protection-level multipliers.");
    // The two multipliers default independently: `SbasKMultipliers(k_v=4.0)` gives `k_h` 6.0 and
    // `k_v` 4.0. The signature shows None, so the real defaults live only in the `value_or` calls.
    cls.def(py::init([](py::handle k_h, py::handle k_v) {
                K k;
                k.k_h = arg_optional(k_h, [](py::handle h) { return arg_f64(h, "k_h"); }).value_or(6.0);
                k.k_v = arg_optional(k_v, [](py::handle h) { return arg_f64(h, "k_v"); }).value_or(5.33);
                return k;
            }),
            "__init__(self, k_h=None, k_v=None)\n--\n\n", py::arg("k_h") = py::none(), py::arg("k_v") = py::none());
    cls.def_static("precision_approach", &K::precision_approach,
                   "precision_approach()\n--\n\nPrecision-approach SBAS multipliers.");
    cls.def_static("en_route_npa", &K::en_route_npa,
                   "en_route_npa()\n--\n\nEn-route through non-precision-approach SBAS multipliers.");
    cls.def_property_readonly("k_h", [](const K& k) { return k.k_h; }, "Horizontal multiplier.");
    cls.def_property_readonly("k_v", [](const K& k) { return k.k_v; }, "Vertical multiplier.");
    cls.def("__repr__",
            [](const K& k) { return Repr("SbasKMultipliers").field("k_h", plain(k.k_h)).field("k_v", plain(k.k_v)).str(); });
}

void add_protection_class(py::module_& module) {
    using P = pl::SbasProtection;
    auto cls = add_class<P>(module, "SbasProtection", "SBAS protection-level output for one geometry snapshot.");
    // Python code cannot build this type directly; in this module instances come from
    // `sbas_protection_levels`.
    no_constructor(cls);
    cls.def_property_readonly("hpl_m", [](const P& p) { return p.hpl_m; }, "Horizontal protection level, metres.");
    cls.def_property_readonly("vpl_m", [](const P& p) { return p.vpl_m; }, "Vertical protection level, metres.");
    cls.def_property_readonly("d_major_m", [](const P& p) { return p.d_major_m; },
                              "Horizontal one-sigma semi-major axis, metres.");
    cls.def_property_readonly("sigma_u_m", [](const P& p) { return p.sigma_u_m; },
                              "Vertical one-sigma standard deviation, metres.");
    cls.def_property_readonly("d_east_m", [](const P& p) { return p.d_east_m; },
                              "East one-sigma standard deviation, metres.");
    cls.def_property_readonly("d_north_m", [](const P& p) { return p.d_north_m; },
                              "North one-sigma standard deviation, metres.");
    // Unlike the deviations beside it this is a covariance, hence the squared unit, and it can be
    // negative.
    cls.def_property_readonly("d_en_m2", [](const P& p) { return p.d_en_m2; },
                              "East-north covariance term, square metres.");
    cls.def("__repr__", [](const P& p) {
        return Repr("SbasProtection").field("hpl_m", plain(p.hpl_m)).field("vpl_m", plain(p.vpl_m)).str();
    });
}

void add_model_class(py::module_& module) {
    using M = pl::SbasErrorModel;
    auto cls = add_class<M>(module, "SbasErrorModel",
                            "SbasErrorModel(rows)\n--\n\nIndex-aligned SBAS error model for protection geometry rows.");
    cls.def(py::init(&model_new), "__init__(self, rows)\n--\n\n", py::arg("rows"));
    cls.def_property_readonly(
        "rows",
        [](const M& m) {
            // Each core row is cast to a new `SbasSisError` object. pybind11 copies when it casts
            // from a const reference, so the results remain valid after the model is gone.
            py::list out;
            for (const auto& r : m.rows()) out.append(py::cast(r));
            return out;
        },
        "Per-satellite range-error rows.");
    cls.def(
        "row_for",
        [](const M& m, py::handle satellite_id) -> py::object {
            // A malformed token raises ValueError, while a well-formed token that the model does
            // not contain gives a null pointer and so None. The row found is copied out, because
            // the pointer refers to storage inside the model.
            const auto* r = m.row_for(parse_token(arg_str(satellite_id, "satellite_id")));
            return r ? py::cast(*r) : py::object(py::none());
        },
        "row_for($self, satellite_id)\n--\n\nReturn the range-error row for one satellite token.",
        py::arg("satellite_id"));
    // The argument names and None defaults must keep the parameter order of `model_from_store`:
    // its parameters are all handles, so a mismatch would compile and deliver values under the
    // wrong names.
    cls.def_static("from_store", &model_from_store,
                   "from_store(store, geo_satellite_id, geometry, epoch_j2000_s, airborne=None, degradation=None)\n--\n\n"
                   "Build an SBAS error model from decoded SBAS correction storage.",
                   py::arg("store"), py::arg("geo_satellite_id"), py::arg("geometry"), py::arg("epoch_j2000_s"),
                   py::arg("airborne") = py::none(), py::arg("degradation") = py::none());
    cls.def("__repr__", [](const M& m) { return Repr("SbasErrorModel").field("rows", plain(m.rows().size())).str(); });
}

void add_airborne_class(py::module_& module) {
    using A = pl::AirborneModel;
    auto cls = add_class<A>(module, "AirborneModel",
                            "AirborneModel(sigma_noise_divergence_m=0.36)\n--\n\n"
                            "Airborne receiver and multipath contribution model.");
    // The default 0.36 is written in the docstrings, in the `py::arg` default and in `aad_a`. They
    // have to change together, and `model_from_store` uses the core's own default instead.
    cls.def(py::init([](py::handle s) { return A{arg_f64(s, "sigma_noise_divergence_m")}; }),
            "__init__(self, sigma_noise_divergence_m=0.36)\n--\n\n", py::arg("sigma_noise_divergence_m") = 0.36);
    cls.def_static("aad_a", [] { return A{0.36}; }, "aad_a()\n--\n\nDefault airborne model.");
    cls.def_property_readonly("sigma_noise_divergence_m", [](const A& a) { return a.sigma_noise_divergence_m; },
                              "Receiver noise and code-carrier divergence sigma, metres.");
    cls.def(
        "sigma_air_m",
        [](const A& a, py::handle elevation_rad) { return optional_f64(a.sigma_air_m(arg_f64(elevation_rad, "elevation_rad"))); },
        "sigma_air_m($self, elevation_rad)\n--\n\nAirborne receiver, divergence, and multipath sigma at elevation.",
        py::arg("elevation_rad"));
    cls.def("__repr__", [](const A& a) {
        return Repr("AirborneModel").field("sigma_noise_divergence_m", plain(a.sigma_noise_divergence_m)).str();
    });
}

void add_degradation_class(py::module_& module) {
    using D = pl::DegradationParams;
    auto cls = add_class<D>(module, "DegradationParams",
                            "DegradationParams(delta_udre=1.0, eps_fc_m=0.0, eps_rrc_m=0.0, eps_ltc_m=0.0, "
                            "eps_er_m=0.0, eps_iono_m=0.0, rss_udre=False)\n--\n\nSupplied SBAS degradation terms.");
    // All seven parameters are handles, so the compiler cannot detect a wrong order. The lambda
    // parameters, the field assignments and the `py::arg` list have to stay in step by hand.
    cls.def(py::init([](py::handle delta, py::handle fc, py::handle rrc, py::handle ltc, py::handle er,
                        py::handle iono, py::handle rss) {
                // Terms are converted in signature order and stored without a range check;
                // `is_valid` lets a caller test them before building a model.
                D d;
                d.delta_udre = arg_f64(delta, "delta_udre");
                d.eps_fc_m = arg_f64(fc, "eps_fc_m");
                d.eps_rrc_m = arg_f64(rrc, "eps_rrc_m");
                d.eps_ltc_m = arg_f64(ltc, "eps_ltc_m");
                d.eps_er_m = arg_f64(er, "eps_er_m");
                d.eps_iono_m = arg_f64(iono, "eps_iono_m");
                d.rss_udre = arg_bool(rss, "rss_udre");
                return d;
            }),
            "__init__(self, delta_udre=1.0, eps_fc_m=0.0, eps_rrc_m=0.0, eps_ltc_m=0.0, eps_er_m=0.0, "
            "eps_iono_m=0.0, rss_udre=False)\n--\n\n",
            py::arg("delta_udre") = 1.0, py::arg("eps_fc_m") = 0.0, py::arg("eps_rrc_m") = 0.0,
            py::arg("eps_ltc_m") = 0.0, py::arg("eps_er_m") = 0.0, py::arg("eps_iono_m") = 0.0,
            py::arg("rss_udre") = false);
    cls.def_static("none", [] { return D{}; }, "none()\n--\n\nNo extra degradation and no UDRE inflation.");
    cls.def_property_readonly("delta_udre", [](const D& d) { return d.delta_udre; },
                              "Variance multiplier applied to the UDRE variance table.");
    cls.def_property_readonly("eps_fc_m", [](const D& d) { return d.eps_fc_m; }, "Fast-correction degradation term, metres.");
    cls.def_property_readonly("eps_rrc_m", [](const D& d) { return d.eps_rrc_m; },
                              "Range-rate-correction degradation term, metres.");
    cls.def_property_readonly("eps_ltc_m", [](const D& d) { return d.eps_ltc_m; },
                              "Long-term-correction degradation term, metres.");
    cls.def_property_readonly("eps_er_m", [](const D& d) { return d.eps_er_m; }, "En-route degradation term, metres.");
    cls.def_property_readonly("eps_iono_m", [](const D& d) { return d.eps_iono_m; },
                              "Ionospheric degradation term added to UIRE, metres.");
    cls.def_property_readonly("rss_udre", [](const D& d) { return d.rss_udre; },
                              "True when UDRE degradation terms are combined by root-sum-square.");
    cls.def("is_valid", [](const D& d) { return d.is_valid(); },
            "is_valid($self)\n--\n\nTrue when every supplied degradation term is valid.");
    // Shows two of the seven terms, so equal text does not mean equal parameters.
    cls.def("__repr__", [](const D& d) {
        return Repr("DegradationParams").field("delta_udre", plain(d.delta_udre)).field("rss_udre", plain(d.rss_udre)).str();
    });
}

void add_sis_class(py::module_& module) {
    using S = pl::SbasSisError;
    auto cls = add_class<S>(module, "SbasSisError",
                            "SbasSisError(satellite_id, sigma_flt_m, sigma_uire_m=0.0, sigma_air_m=0.0, "
                            "sigma_tropo_m=0.0)\n--\n\nOne satellite's SBAS one-sigma range-error budget.");
    // Only the satellite and `sigma_flt_m` are required. The other sigmas default to 0.0 and so
    // add nothing to the sum of squares.
    cls.def(py::init(&sis_new),
            "__init__(self, satellite_id, sigma_flt_m, sigma_uire_m=0.0, sigma_air_m=0.0, sigma_tropo_m=0.0)\n--\n\n",
            py::arg("satellite_id"), py::arg("sigma_flt_m"), py::arg("sigma_uire_m") = 0.0,
            py::arg("sigma_air_m") = 0.0, py::arg("sigma_tropo_m") = 0.0);
    cls.def_property_readonly("satellite_id", [](const S& s) { return s.satellite_id.token(); },
                              "Satellite token matching a protection geometry row.");
    cls.def_property_readonly("sigma_flt_m", [](const S& s) { return s.sigma_flt_m; },
                              "Fast and long-term correction residual sigma, metres.");
    cls.def_property_readonly("sigma_uire_m", [](const S& s) { return s.sigma_uire_m; },
                              "User ionospheric range-error sigma, metres.");
    cls.def_property_readonly("sigma_air_m", [](const S& s) { return s.sigma_air_m; },
                              "Airborne receiver noise, divergence, and multipath sigma, metres.");
    cls.def_property_readonly("sigma_tropo_m", [](const S& s) { return s.sigma_tropo_m; },
                              "Tropospheric residual sigma, metres.");
    // With sigmas of 3, 4, 0 and 0 metres the sum of squares is 9 + 16 = 25 square metres, and
    // `sigma_m` is then 5 metres. Either method returns None when the core gives no value.
    cls.def("variance_m2", [](const S& s) { return optional_f64(s.variance_m2()); },
            "variance_m2($self)\n--\n\nSum-of-squares range variance in square metres, if valid.");
    cls.def("sigma_m", [](const S& s) { return optional_f64(s.sigma_m()); },
            "sigma_m($self)\n--\n\nTotal one-sigma range error in metres, if valid.");
    cls.def("__repr__", [](const S& s) {
        return Repr("SbasSisError")
            .field("satellite_id", debug_text(s.satellite_id.token()))
            .field("sigma_flt_m", plain(s.sigma_flt_m))
            .str();
    });
}

}  // namespace

// Adds every type and the one free function to the module. `SbasErrorModel` is added before
// `SbasSisError`, which its `rows` getter casts to; this works because that cast looks up the type
// when called, not at registration. A default argument of a bound type would be converted at once
// and would need its class added first.
void register_sbas_pl(py::module_& module) {
    add_object(module, "SbasPlError", pl_error_type());
    add_row_class(module);
    add_geometry_class(module);
    add_k_class(module);
    add_protection_class(module);
    add_model_class(module);
    add_airborne_class(module);
    add_degradation_class(module);
    add_sis_class(module);
    add_function(module, "sbas_protection_levels", &protection_levels,
                 "sbas_protection_levels(geometry, model, k=None)\n--\n\n"
                 "Compute SBAS horizontal and vertical protection levels.",
                 py::arg("geometry"), py::arg("model"), py::arg("k") = py::none());
}

}  // namespace veldrian::bind
