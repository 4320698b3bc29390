// The single-point configuration classes: one pseudorange, the correction
// switches, Klobuchar coefficients, surface meteorology, robust reweighting,
// the complete input bundle, and the three enumerations they use.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "spp/classes.hpp"

namespace veldrian::bind {
namespace {

namespace spp = veldrian_core::spp;
using veldrian_core::id::GnssSatelliteId;

// Python-side form of one observation. The text stays beside the parsed satellite so that the
// getter and the repr can show exactly what the caller passed, while config_new hands the solver
// only the parsed id and the range.
struct SppObservation {
    std::string text;  // the caller's token, unchanged
    GnssSatelliteId satellite;
    double pseudorange_m = 0.0;
};

// Two separate groups of four, as Python sees them; config_new joins them into the single
// eight-element array of the solver inputs. A group that the caller leaves out stays at four
// zeros.
struct SppKlobucharCoeffs {
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
};

// ---------------------------------------------------------------- enumerations

constexpr EnumMember kPseudorangeCodeMembers[] = {{"SINGLE_FREQUENCY", 0}, {"IONOSPHERE_FREE", 1}};
// The integers in this table and its neighbours are cast straight to and from the core enum types,
// so each must equal the underlying value of the matching core enumerator. A wrong number still
// compiles and silently selects a different solver option.
constexpr EnumMember kQzssClockMembers[] = {{"GPS", 0}, {"SEPARATE", 1}};
constexpr EnumMember kTroposphereMembers[] = {{"RTKLIB", 0}, {"SAASTAMOINEN_NIELL", 1}};

// Any value other than 0 gets the second label, which is enough for an enum with two members. A
// third member would need a branch of its own, here and in troposphere_label.
std::string_view qzss_clock_label(std::int64_t v) { return v == 0 ? "gps" : "separate"; }
std::string_view troposphere_label(std::int64_t v) { return v == 0 ? "rtklib" : "saastamoinen_niell"; }

// CPython walks a PyGetSetDef array until it meets an entry whose name is null, so the last row
// must stay. Descriptors made from such a table point back into it, so it needs static storage.
PyGetSetDef kQzssClockGetSet[] = {
    {"label", &enum_label_getter<&qzss_clock_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kTroposphereGetSet[] = {
    {"label", &enum_label_getter<&troposphere_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is a function-local static, so the module attribute, the constructor defaults and the
// argument checks all go through the same one. This matters because members of one Python class
// are not instances of a second class that merely has the same name.
py::object pseudorange_code_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "PseudorangeCode",
        .doc = "Which pseudorange an SPP or static solve reads, mirroring the core `PseudorangeCode`.\n\n"
               "The broadcast single-frequency group delay (GPS/QZSS TGD, Galileo BGD, BeiDou TGD1)\n"
               "applies to single-frequency code only, as RTKLIB `prange` applies it to `P1` and\n"
               "none under `IFLC`.",
        .members = kPseudorangeCodeMembers,
    });
}
py::object qzss_clock_type() {
    static EnumClassCell cell;
    return cell.get({.name = "QzssClock", .doc = "", .members = kQzssClockMembers, .getset = kQzssClockGetSet});
}
py::object troposphere_model_type() {
    static EnumClassCell cell;
    return cell.get(
        {.name = "TroposphereModel", .doc = "", .members = kTroposphereMembers, .getset = kTroposphereGetSet});
}

// ---------------------------------------------------------------- argument kinds

}  // namespace

// Accepts exactly four items: a three-item sequence fails with `expected a sequence of length 4
// (got 3)`, and a longer one is refused rather than cut. It sits between two unnamed namespaces,
// so it has external linkage and can be called from other translation units.
std::array<double, 4> four_numbers(py::handle obj, const char* name) {
    py::sequence seq = arg_sequence(obj, name);
    const std::size_t n = py::len(seq);
    if (n != 4) throw py::value_error(fmt::format("expected a sequence of length {} (got {})", 4, n));
    return arg_convert(name, [&] {
        std::array<double, 4> out{};
        // Indexing a py::sequence yields a lazy accessor; wrapping it in py::object fetches the
        // item before the conversion. The loop runs inside arg_convert, so a bad element is
        // handled under the name of the whole argument.
        for (std::size_t k = 0; k < 4; ++k) out[k] = to_f64(py::object(seq[k]));
        return out;
    });
}

namespace {

template <typename T>
const T& class_arg(py::handle obj, const char* name, const char* class_name) {
    // The explicit `const T&` return type is needed. With plain deduction the lambda would return
    // a copy by value, and a reference to that temporary would dangle once this function returned.
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}

// The result is an ordered map, so the glonass_channels getter lists slots in ascending order
// whatever the order of the caller's dict: {5: 1, 2: -4} reads back as {2: -4, 5: 1}.
std::map<std::uint8_t, std::int8_t> glonass_channels_arg(py::handle obj) {
    return arg_convert("glonass_channels", [&] {
        // The reinterpret_borrow below does no type check of its own, so this test has to come
        // first. It lets dict subclasses through, but not other mappings or lists of pairs.
        if (!PyDict_Check(obj.ptr())) throw type_conversion_error(obj, "dict");
        std::map<std::uint8_t, std::int8_t> out;
        for (auto [key, value] : py::reinterpret_borrow<py::dict>(obj)) {
            // The bounds are exactly the ranges of the two 8-bit types, so the casts cannot change
            // a value. Slot 3 with channel -5 is stored as given, whereas a key of 256 would wrap
            // to 0 if it ever reached the cast.
            const auto slot = static_cast<std::uint8_t>(to_int_in_range(key, 0, 255));
            out[slot] = static_cast<std::int8_t>(to_int_in_range(value, -128, 127));
        }
        return out;
    });
}

// ---------------------------------------------------------------- number forms

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string four_debug(const std::array<double, 4>& v) {
    return "[" + debug_float(v[0]) + ", " + debug_float(v[1]) + ", " + debug_float(v[2]) + ", " + debug_float(v[3]) +
           "]";
}

// Builds a new list on each call, so a caller who edits the returned list does not change the
// stored numbers.
py::list float_list(const std::array<double, 4>& v) {
    py::list out(4);
    for (std::size_t k = 0; k < 4; ++k) out[k] = py::float_(v[k]);
    return out;
}

// ---------------------------------------------------------------- constructors

SppObservation observation_new(py::object satellite_id, py::object pseudorange_m) {
    // An omitted argument arrives as the required_argument() default, so it is tested here before
    // any conversion is tried. The token is parsed only after both arguments have been converted,
    // so a bad pseudorange type is reported ahead of an invalid token.
    require_argument(satellite_id, "satellite_id");
    std::string text = arg_str(satellite_id, "satellite_id");
    require_argument(pseudorange_m, "pseudorange_m");
    const double pr = arg_f64(pseudorange_m, "pseudorange_m");
    const auto parsed = GnssSatelliteId::parse(text);
    if (!parsed) throw py::value_error("invalid satellite token: " + text);
    // The text is moved only here, once parsing and the error message have finished with it.
    return SppObservation{std::move(text), *parsed, pr};
}

// Starts from the core's default RobustConfig and overwrites just the fields the caller passed, so
// the default numbers live in one place. None is the mark for "not given"; an explicit 0 is not
// None and is converted like any other number.
spp::RobustConfig robust_new(py::object huber_k, py::object scale_floor_m, py::object max_outer,
                             py::object outer_tol_m) {
    spp::RobustConfig r;
    if (!huber_k.is_none()) r.huber_k = arg_f64(huber_k, "huber_k");
    if (!scale_floor_m.is_none()) r.scale_floor_m = arg_f64(scale_floor_m, "scale_floor_m");
    if (!max_outer.is_none()) r.max_outer = arg_u64(max_outer, "max_outer");
    if (!outer_tol_m.is_none()) r.outer_tol_m = arg_f64(outer_tol_m, "outer_tol_m");
    return r;
}

// Works through the arguments in signature order, checking and converting one before looking at
// the next, so the first problem in that order is the one reported. For example, a bad
// observations list is reported even if day_of_year is missing too. Nested settings left as None
// keep whatever default spp::SolveInputs has.
SppConfigValue config_new(py::object observations, py::object t_rx_j2000_s, py::object t_rx_second_of_day_s,
                          py::object day_of_year, py::object initial_guess, py::object corrections,
                          py::object klobuchar, py::object glonass_channels, py::object met, py::object with_geodetic,
                          py::object robust, py::object pseudorange_code, py::object qzss_clock,
                          py::object troposphere_model) {
    SppConfigValue c;
    spp::SolveInputs& in = c.inputs;
    require_argument(observations, "observations");
    // The caller's token text is dropped at this point: the solver gets the parsed satellite and
    // the range. This conversion does not compare the items with each other; the solver has its
    // own DuplicateObservation error for a repeated satellite.
    in.observations = arg_list<spp::Observation>(observations, "observations", [](py::handle item) {
        const auto& o = value_from_py<SppObservation>(item, "SppObservation");
        return spp::Observation{o.satellite, o.pseudorange_m};
    });
    require_argument(t_rx_j2000_s, "t_rx_j2000_s");
    in.t_rx_j2000_s = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    require_argument(t_rx_second_of_day_s, "t_rx_second_of_day_s");
    in.t_rx_second_of_day_s = arg_f64(t_rx_second_of_day_s, "t_rx_second_of_day_s");
    require_argument(day_of_year, "day_of_year");
    in.day_of_year = arg_f64(day_of_year, "day_of_year");
    require_argument(initial_guess, "initial_guess");
    in.initial_guess = four_numbers(initial_guess, "initial_guess");
    if (!corrections.is_none()) {
        // The assignment copies the referenced value, so the finished config holds its own
        // switches and does not need the Python object afterwards.
        in.corrections = class_arg<spp::Corrections>(corrections, "corrections", "SppCorrections");
    }
    if (!klobuchar.is_none()) {
        const auto& k = class_arg<SppKlobucharCoeffs>(klobuchar, "klobuchar", "SppKlobucharCoeffs");
        // Alpha fills slots 0 to 3 and beta slots 4 to 7, so alpha[2] goes to klobuchar[2] and
        // beta[1] to klobuchar[5]. Swapping the two groups would still compile and would feed the
        // solver the wrong coefficients.
        for (std::size_t i = 0; i < 4; ++i) {
            in.klobuchar[i] = k.alpha[i];
            in.klobuchar[4 + i] = k.beta[i];
        }
    }
    if (!glonass_channels.is_none()) in.glonass_channels = glonass_channels_arg(glonass_channels);
    if (!met.is_none()) in.met = class_arg<spp::SurfaceMet>(met, "met", "SppSurfaceMet");
    // There is no None test here, unlike for the neighbouring options, because the signature
    // already supplies True. The flag is stored beside the solver inputs, not inside them.
    c.with_geodetic = arg_bool(with_geodetic, "with_geodetic");
    // Leaving this unset has a meaning of its own: the robust getter reports the empty value as
    // None, and the solve stays on its static weights.
    if (!robust.is_none()) in.robust = class_arg<spp::RobustConfig>(robust, "robust", "SppRobustConfig");
    // Each of the three enum arguments is read as an integer through its Python class and then
    // cast to the core type, which works because the member tables use the core's values. Their
    // defaults are real members, so None does not stand for "use the default" here.
    in.pseudorange_code = static_cast<spp::PseudorangeCode>(arg_convert(
        "pseudorange_code", [&] { return enum_value_from_py(pseudorange_code_type(), pseudorange_code); }));
    in.qzss_clock = static_cast<spp::QzssClock>(
        arg_convert("qzss_clock", [&] { return enum_value_from_py(qzss_clock_type(), qzss_clock); }));
    in.troposphere_model = static_cast<spp::TroposphereModel>(arg_convert(
        "troposphere_model", [&] { return enum_value_from_py(troposphere_model_type(), troposphere_model); }));
    return c;
}

std::string robust_repr(const spp::RobustConfig& r) {
    return Repr("SppRobustConfig")
        .field("huber_k", plain(r.huber_k))
        .field("scale_floor_m", plain(r.scale_floor_m))
        .field("max_outer", plain(r.max_outer))
        .field("outer_tol_m", plain(r.outer_tol_m))
        .str();
}

// The `--` line is CPython's marker for the end of the text signature, so the opening must keep
// this shape. Defaults are written as `...` because the constructor takes None and the actual
// numbers come from the core.
constexpr const char* kRobustDoc =
    "SppRobustConfig(huber_k=..., scale_floor_m=..., max_outer=..., outer_tol_m=...)\n--\n\n"
    "Opt-in Huber/IRLS robust reweighting for an SPP solve.\n\n"
    "Pass an instance as `SppConfig(robust=...)`. The solve first runs a warm start at the\n"
    "static variance weights, bit-identical to the non-robust solve, then resolves with each\n"
    "satellite weighted by its inverse variance times the Huber factor of its residual over a\n"
    "floored MAD scale. The solve ends `selection_settled` when position and selection settle,\n"
    "`outer_oscillation` when the reweighting returns to an earlier state, and\n"
    "`outer_budget_exhausted` when `max_outer` runs out first. With no `robust` config the\n"
    "solve is byte-identical to the static path. The defaults are the core's (textbook\n"
    "`huber_k = 1.345`, `max_outer = 100` as a safety cap).";

}  // namespace

// Publishes the same class objects that the argument checks use, because both come from the
// accessor functions above. The SppConfig defaults call those functions as well, so they do not
// look the classes up on the module.
void add_spp_enumerations(py::module_& module) {
    add_object(module, "PseudorangeCode", pseudorange_code_type());
    add_object(module, "QzssClock", qzss_clock_type());
    add_object(module, "TroposphereModel", troposphere_model_type());
}

// Turns a core value back into the Python member that has the same integer. The function
// qzss_clock_arg goes the opposite way.
py::object qzss_clock_member(spp::QzssClock value) {
    return enum_member(qzss_clock_type(), static_cast<std::int64_t>(value));
}
py::object troposphere_model_member(spp::TroposphereModel value) {
    return enum_member(troposphere_model_type(), static_cast<std::int64_t>(value));
}
py::object pseudorange_code_member(spp::PseudorangeCode value) {
    return enum_member(pseudorange_code_type(), static_cast<std::int64_t>(value));
}
// The name is the argument name as the calling function's Python user knows it, handed to
// arg_convert so that a failed conversion is tied to that argument.
spp::QzssClock qzss_clock_arg(py::handle obj, const char* name) {
    return static_cast<spp::QzssClock>(arg_convert(name, [&] { return enum_value_from_py(qzss_clock_type(), obj); }));
}
spp::TroposphereModel troposphere_model_arg(py::handle obj, const char* name) {
    return static_cast<spp::TroposphereModel>(
        arg_convert(name, [&] { return enum_value_from_py(troposphere_model_type(), obj); }));
}
// A core observation holds no caller text, so token() supplies it. The satellite_id read from such
// an object is therefore the core's own spelling of the satellite.
py::object spp_observation_to_py(const spp::Observation& observation) {
    return py::cast(SppObservation{observation.satellite_id.token(), observation.satellite_id, observation.pseudorange_m});
}

// Hands back a reference and makes no copy here, so keep obj alive for as long as the result is in
// use.
const SppConfigValue& spp_config_arg(py::handle obj, const char* name) {
    return class_arg<SppConfigValue>(obj, name, "SppConfig");
}

// Returns a copy, so a caller may adjust the inputs for one solve without touching the Python
// object. The with_geodetic flag is not part of SolveInputs and has to be read from the config
// separately.
spp::SolveInputs to_inputs(const SppConfigValue& config) { return config.inputs; }

// The classes registered here have read-only properties and are final, so Python can neither
// assign to a property nor subclass them. To change a setting, the caller builds a new object.
void add_spp_config_classes(py::module_& module) {
    auto obs = add_class<SppObservation>(module, "SppObservation",
                                         "SppObservation(satellite_id, pseudorange_m)\n--\n\n"
                                         "One pseudorange observation for an SPP solve.",
                                         py::is_final());
    // Both parameters have a default as far as pybind11 is concerned, so a call that leaves one
    // out still reaches observation_new, which raises the error itself. The temporary string from
    // init_doc lives until def returns, and pybind11 copies doc strings, so passing c_str() is
    // enough.
    obs.def(py::init(&observation_new), py::arg("satellite_id") = required_argument(),
            py::arg("pseudorange_m") = required_argument(), init_doc(obs).c_str());
    obs.def_property_readonly(
        "satellite_id", [](const SppObservation& o) { return utf8_str(o.text); },
        "Satellite token as given, e.g. `\"G01\"`.");
    obs.def_property_readonly(
        "pseudorange_m", [](const SppObservation& o) { return o.pseudorange_m; }, "Pseudorange in metres.");
    // The range is rounded to three decimals for display: 21234567.89149 prints as 21234567.891.
    // Read the property to get the full value.
    obs.def("__repr__", [](const SppObservation& o) {
        return utf8_str("SppObservation(satellite_id=" + debug_text(o.text) +
                        ", pseudorange_m=" + fixed(o.pseudorange_m, 3) + ")");
    });

    auto corr = add_class<spp::Corrections>(module, "SppCorrections",
                                            "SppCorrections(ionosphere=False, troposphere=False)\n--\n\n"
                                            "Boolean correction switches for an SPP solve.",
                                            py::is_final());
    corr.def(py::init([](py::object ionosphere, py::object troposphere) {
                 // The braces fill the struct by position, so the two values must follow the order
                 // of its members.
                 return spp::Corrections{arg_bool(ionosphere, "ionosphere"), arg_bool(troposphere, "troposphere")};
             }),
             py::arg("ionosphere") = false, py::arg("troposphere") = false, init_doc(corr).c_str());
    corr.def_property_readonly(
        "ionosphere", [](const spp::Corrections& c) { return c.ionosphere; },
        "Whether to apply the GPS Klobuchar ionosphere correction.");
    corr.def_property_readonly(
        "troposphere", [](const spp::Corrections& c) { return c.troposphere; },
        "Whether to apply the Saastamoinen/Niell troposphere correction.");
    corr.def("__repr__", [](const spp::Corrections& c) {
        return "SppCorrections(ionosphere=" + plain(c.ionosphere) + ", troposphere=" + plain(c.troposphere) + ")";
    });

    auto klob = add_class<SppKlobucharCoeffs>(module, "SppKlobucharCoeffs",
                                              "SppKlobucharCoeffs(alpha=..., beta=...)\n--\n\n"
                                              "GPS Klobuchar ionosphere coefficients.",
                                              py::is_final());
    // Passing an empty SppKlobucharCoeffs() to SppConfig is not the same as passing None: the
    // object overwrites all eight solver coefficients with zeros, while None leaves the default of
    // the solver inputs in place.
    klob.def(py::init([](py::object alpha, py::object beta) {
                 SppKlobucharCoeffs k;
                 if (!alpha.is_none()) k.alpha = four_numbers(alpha, "alpha");
                 if (!beta.is_none()) k.beta = four_numbers(beta, "beta");
                 return k;
             }),
             py::arg("alpha") = py::none(), py::arg("beta") = py::none(), init_doc(klob).c_str());
    klob.def_property_readonly(
        "alpha", [](const SppKlobucharCoeffs& k) { return float_list(k.alpha); }, "Alpha coefficients.");
    klob.def_property_readonly(
        "beta", [](const SppKlobucharCoeffs& k) { return float_list(k.beta); }, "Beta coefficients.");
    klob.def("__repr__", [](const SppKlobucharCoeffs& k) {
        return "SppKlobucharCoeffs(alpha=" + four_debug(k.alpha) + ", beta=" + four_debug(k.beta) + ")";
    });

    auto met = add_class<spp::SurfaceMet>(
        module, "SppSurfaceMet",
        "SppSurfaceMet(pressure_hpa=..., temperature_k=..., relative_humidity=...)\n--\n\n"
        "Surface meteorology for troposphere-corrected SPP.\n\n"
        "The default is the core standard atmosphere, the default of\n"
        "`veldrian_core::positioning::SurfaceMet`.",
        py::is_final());
    // Each omitted field keeps the core's default independently of the others. Passing only
    // temperature_k changes that one number and leaves pressure and humidity as they are in the
    // default atmosphere.
    met.def(py::init([](py::object pressure_hpa, py::object temperature_k, py::object relative_humidity) {
                spp::SurfaceMet m;
                if (!pressure_hpa.is_none()) m.pressure_hpa = arg_f64(pressure_hpa, "pressure_hpa");
                if (!temperature_k.is_none()) m.temperature_k = arg_f64(temperature_k, "temperature_k");
                if (!relative_humidity.is_none()) {
                    m.relative_humidity = arg_f64(relative_humidity, "relative_humidity");
                }
                return m;
            }),
            py::arg("pressure_hpa") = py::none(), py::arg("temperature_k") = py::none(),
            py::arg("relative_humidity") = py::none(), init_doc(met).c_str());
    met.def_property_readonly("pressure_hpa", [](const spp::SurfaceMet& m) { return m.pressure_hpa; });
    met.def_property_readonly("temperature_k", [](const spp::SurfaceMet& m) { return m.temperature_k; });
    met.def_property_readonly("relative_humidity", [](const spp::SurfaceMet& m) { return m.relative_humidity; });
    // Rounded for display only, with one more decimal for the humidity: a pressure of 1013.25
    // prints as 1013.25 and a humidity of 0.5 as 0.500.
    met.def("__repr__", [](const spp::SurfaceMet& m) {
        return "SppSurfaceMet(pressure_hpa=" + fixed(m.pressure_hpa, 2) + ", temperature_k=" +
               fixed(m.temperature_k, 2) + ", relative_humidity=" + fixed(m.relative_humidity, 3) + ")";
    });

    auto robust = add_class<spp::RobustConfig>(module, "SppRobustConfig", kRobustDoc, py::is_final());
    robust.def(py::init(&robust_new), py::arg("huber_k") = py::none(), py::arg("scale_floor_m") = py::none(),
               py::arg("max_outer") = py::none(), py::arg("outer_tol_m") = py::none(), init_doc(robust).c_str());
    robust.def_property_readonly(
        "huber_k", [](const spp::RobustConfig& r) { return r.huber_k; },
        "Huber tuning constant `k`; residuals scaled below this keep full weight.");
    robust.def_property_readonly(
        "scale_floor_m", [](const spp::RobustConfig& r) { return r.scale_floor_m; },
        "Floor (metres) on the MAD robust scale.");
    robust.def_property_readonly(
        "max_outer", [](const spp::RobustConfig& r) { return r.max_outer; },
        "Maximum total outer solves (the warm start plus reweighted resolves); a cap the\n"
        "reweighting reaches only when it does not settle.");
    robust.def_property_readonly(
        "outer_tol_m", [](const spp::RobustConfig& r) { return r.outer_tol_m; },
        "Outer-loop position L2 step tolerance (metres).");
    robust.def("__repr__", &robust_repr);

    auto cfg = add_class<SppConfigValue>(
        module, "SppConfig",
        "SppConfig(observations, t_rx_j2000_s, t_rx_second_of_day_s, day_of_year, initial_guess, "
        "corrections=None, klobuchar=None, glonass_channels=None, met=None, with_geodetic=True, robust=None, "
        "pseudorange_code=..., qzss_clock=..., troposphere_model=...)\n--\n\n"
        "Complete typed input bundle for an SPP solve.",
        py::is_final());
    // The enum defaults are evaluated once, while the class is being registered. Value 0 picks the
    // first row of each member table: SINGLE_FREQUENCY, GPS and RTKLIB.
    cfg.def(py::init(&config_new), py::arg("observations") = required_argument(),
            py::arg("t_rx_j2000_s") = required_argument(), py::arg("t_rx_second_of_day_s") = required_argument(),
            py::arg("day_of_year") = required_argument(), py::arg("initial_guess") = required_argument(),
            py::arg("corrections") = py::none(),
            py::arg("klobuchar") = py::none(), py::arg("glonass_channels") = py::none(), py::arg("met") = py::none(),
            py::arg("with_geodetic") = true, py::arg("robust") = py::none(),
            py::arg("pseudorange_code") = enum_member(pseudorange_code_type(), 0),
            py::arg("qzss_clock") = enum_member(qzss_clock_type(), 0),
            py::arg("troposphere_model") = enum_member(troposphere_model_type(), 0), init_doc(cfg).c_str());
    cfg.def_property_readonly(
        "pseudorange_code",
        [](const SppConfigValue& c) {
            return pseudorange_code_member(c.inputs.pseudorange_code);
        },
        "Which pseudorange the observations carry; the broadcast group delay applies to\n"
        "single-frequency code only.");
    cfg.def_property_readonly("qzss_clock", [](const SppConfigValue& c) {
        return enum_member(qzss_clock_type(), static_cast<std::int64_t>(c.inputs.qzss_clock));
    });
    cfg.def_property_readonly("troposphere_model", [](const SppConfigValue& c) {
        return enum_member(troposphere_model_type(), static_cast<std::int64_t>(c.inputs.troposphere_model));
    });
    cfg.def_property_readonly(
        "observation_count", [](const SppConfigValue& c) { return c.inputs.observations.size(); },
        "Number of observations in this solve.");
    cfg.def_property_readonly("t_rx_j2000_s", [](const SppConfigValue& c) { return c.inputs.t_rx_j2000_s; });
    cfg.def_property_readonly("t_rx_second_of_day_s",
                              [](const SppConfigValue& c) { return c.inputs.t_rx_second_of_day_s; });
    cfg.def_property_readonly("day_of_year", [](const SppConfigValue& c) { return c.inputs.day_of_year; });
    cfg.def_property_readonly("initial_guess",
                              [](const SppConfigValue& c) { return float_list(c.inputs.initial_guess); });
    cfg.def_property_readonly("with_geodetic", [](const SppConfigValue& c) { return c.with_geodetic; });
    cfg.def_property_readonly(
        "robust",
        [](const SppConfigValue& c) -> py::object {
            // The lambda spells out py::object as its return type because the two branches give
            // different types. Casting the dereferenced lvalue copies it, so Python gets its own
            // SppRobustConfig, and two reads give two separate objects.
            if (!c.inputs.robust) return py::none();
            return py::cast(*c.inputs.robust);
        },
        "The opt-in Huber/IRLS robust reweighting config for this solve, or `None` when the\n"
        "solve runs the static elevation-weighted path.");
    cfg.def_property_readonly(
        "glonass_channels",
        [](const SppConfigValue& c) {
            // Filled afresh on each read, so edits to the dict do not reach the config. A config
            // without channels gives an empty dict, not None.
            py::dict out;
            for (const auto& [slot, channel] : c.inputs.glonass_channels) out[py::int_(slot)] = py::int_(channel);
            return out;
        },
        "Maps each GLONASS slot/PRN (int) to its channel number `k` (int).");
    // A summary rather than text that can rebuild the object: the observations appear as a count
    // and the receive time is rounded to three decimals. The enums use the lower-case labels, so
    // the defaults read `qzss_clock=gps` and `troposphere_model=rtklib`.
    cfg.def("__repr__", [](const SppConfigValue& c) {
        return "SppConfig(observations=" + plain(c.inputs.observations.size()) +
               ", t_rx_j2000_s=" + fixed(c.inputs.t_rx_j2000_s, 3) + ", with_geodetic=" + plain(c.with_geodetic) +
               ", qzss_clock=" + std::string(qzss_clock_label(static_cast<std::int64_t>(c.inputs.qzss_clock))) +
               ", troposphere_model=" +
               std::string(troposphere_label(static_cast<std::int64_t>(c.inputs.troposphere_model))) + ")";
    });
}

}  // namespace veldrian::bind
