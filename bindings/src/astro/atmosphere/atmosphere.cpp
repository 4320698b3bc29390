// One NRLMSISE-00 evaluation from Python.
#include <pybind11/pybind11.h>

#include "astro/atmosphere/nrlmsise00.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace atm = veldrian_core::astro::atmosphere;

// Holds just the two model outputs exposed to Python. It is filled by position in
// `atmosphere_density`, so reordering the fields would silently swap density and temperature.
struct NeutralDensity {
    double density_kg_m3 = 0.0;
    double temperature_k = 0.0;
};

NeutralDensity atmosphere_density(py::handle g_lat, py::handle g_long, py::handle alt, py::handle year,
                                  py::handle doy, py::handle sec, py::handle f107, py::handle f107a, py::handle ap,
                                  py::handle lst) {
    atm::NrlmsiseInput input;
    // Inputs are converted in signature order, so the first unconvertible one is reported. `year`
    // and `doy` go through the integer converter, the others through the floating-point one; no
    // range check on the day of year is made here.
    input.g_lat = arg_f64(g_lat, "g_lat_deg");
    input.g_long = arg_f64(g_long, "g_long_deg");
    input.alt = arg_f64(alt, "alt_km");
    input.year = arg_i32(year, "year");
    input.doy = arg_i32(doy, "doy");
    input.sec = arg_f64(sec, "sec");
    input.f107 = arg_f64(f107, "f107");
    input.f107a = arg_f64(f107a, "f107a");
    input.ap = arg_f64(ap, "ap");
    // `None` becomes an empty optional, which leaves the local solar time to the documented
    // default. With sec=43200 and g_long=30 that is 43200/3600 + 30/15 = 12 + 2 = 14 hours;
    // passing `lst` replaces it.
    const std::optional<double> override_lst = arg_optional(lst, [](py::handle h) { return arg_f64(h, "lst"); });
    const auto out = atm::nrlmsise00_with_lst(input, override_lst);
    // A refused evaluation goes through `to_solve_err`, so callers catch SolveError here and not
    // the ValueError used for the angle functions.
    if (!out) throw to_solve_err(out.error().display());
    // Both indexes are zero-based picks from the model's output arrays, and the other entries are
    // dropped. No unit conversion is applied, so the names `density_kg_m3` and `temperature_k`
    // rely on the model running with metric output.
    return NeutralDensity{out->d[5], out->t[1]};
}

}  // namespace

void register_atmosphere(py::module_& module) {
    auto cls = add_class<NeutralDensity>(module, "NeutralDensity", "One NRLMSISE-00 neutral-atmosphere evaluation.");
    no_constructor(cls);
    cls.def_property_readonly("density_kg_m3", [](const NeutralDensity& v) { return v.density_kg_m3; });
    cls.def_property_readonly("temperature_k", [](const NeutralDensity& v) { return v.temperature_k; });
    // The text is shortened for display; read the properties when the full double values are
    // needed.
    cls.def("__repr__", [](const NeutralDensity& v) {
        return Repr("NeutralDensity")
            .field("density_kg_m3", exponent(v.density_kg_m3, 6))
            .field("temperature_k", fixed(v.temperature_k, 3))
            .str();
    });
    // Apart from `lst`, the arguments have no default, so pybind11 itself rejects a call that
    // leaves one out with TypeError, before `atmosphere_density` is entered.
    add_function(module, "atmosphere_density", &atmosphere_density,
                 "atmosphere_density(g_lat_deg, g_long_deg, alt_km, year, doy, sec, f107, f107a, ap, lst=None)\n--\n\n"
                 "Evaluate NRLMSISE-00 neutral-atmosphere density and temperature.\n\n"
                 "`alt_km` is the geodetic altitude in km, `g_lat_deg` and `g_long_deg` the\n"
                 "geodetic latitude and longitude in degrees, `doy` the day of year (1-366),\n"
                 "`sec` the seconds in the UT day, `f107` the previous-day F10.7 flux, `f107a`\n"
                 "the centred 81-day F10.7 average and `ap` the daily magnetic Ap index. The\n"
                 "local solar time defaults to sec/3600 + g_long/15 when `lst` is omitted;\n"
                 "`lst` (hours) overrides it. The model runs with its default switch\n"
                 "configuration (metric output). Non-finite inputs raise SolveError; large but\n"
                 "finite `f107`, `f107a` or `ap` are evaluated as the published model does, and\n"
                 "far outside its range give an infinite or NaN density and temperature.",
                 py::arg("g_lat_deg"), py::arg("g_long_deg"), py::arg("alt_km"), py::arg("year"), py::arg("doy"),
                 py::arg("sec"), py::arg("f107"), py::arg("f107a"), py::arg("ap"), py::arg("lst") = py::none());
}

}  // namespace veldrian::bind
