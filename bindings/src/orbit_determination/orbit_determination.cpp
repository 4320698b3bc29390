// The `orbit_determination` binding module: `OrbitFitOptions` and the five
// precise-orbit fitting functions. Each function runs the Strict core entry
// point on the calling thread with the interpreter lock released (a fit
// integrates the orbit once per evaluation, for as long as the caller's arc
// and budget say, so Ctrl-C abandons it); a fit error becomes a plain
// ValueError carrying the error's text.
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/frames/orientation.hpp"
#include "astro/forces/shared.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "orbit_determination/orbit_determination.hpp"
#include "sp3/precise_samples.hpp"
#include "astro/propagation/numerical.hpp"
#include "registry.hpp"
#include "astro/space_weather/space_weather.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {

namespace {

namespace od = veldrian_core::orbit_determination;
namespace forces = veldrian_core::astro::forces;
using veldrian_core::astro::propagator::ForceModelKind;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::samples::PreciseEphemerisSample;

// Turns Python arguments into core orbit-fit requests, runs them and hands back a report object.
// Each fitting function first converts its arguments while it holds the interpreter lock, then
// passes `finish` a callable that touches only C++ values. `finish` runs that callable without the
// lock and, once the lock is held again, either raises or wraps the report. The three ECEF fits
// also share one static Earth orientation provider. Options come from an `OrbitFitOptions` object
// or, when omitted, straight from the core's defaults.
constexpr const char* kOptionsDoc =
    "OrbitFitOptions(force_model=None, integrator=..., abs_tol=1.0e-9, rel_tol=1.0e-12, initial_step_s=60.0, "
    "min_step_s=1.0e-6, max_step_s=3600.0, max_steps=1000000, min_ledger_samples=3, drag=None, "
    "space_weather_table=None)\n--\n\nOptions controlling precise-orbit fitting.";

// The default of `integrator`: a private marker, so that only an omitted
// argument selects DP54 and every given value must be an `Integrator`.
py::object& integrator_default() {
    // Allocated once and never deleted, so no static destructor tries to drop a Python reference
    // after the interpreter has shut down. A fresh `object()` is identical to nothing a caller
    // could pass by accident, None included.
    static py::object* marker = new py::object(py::module_::import("builtins").attr("object")());
    return *marker;
}

// Reads every argument before it builds the record, so a conversion error leaves nothing half set.
// The reading order decides which error a caller with several bad arguments sees.
od::OrbitFitOptions make_options(py::handle force_model, py::handle integrator, py::handle abs_tol,
                                 py::handle rel_tol, py::handle initial_step_s, py::handle min_step_s,
                                 py::handle max_step_s, py::handle max_steps, py::handle min_ledger_samples,
                                 py::handle drag, py::handle space_weather_table) {
    std::optional<ForceModelKind> force;
    if (!force_model.is_none())
        force = arg_convert("force_model",
                            [&]() -> const ForceModelKind& { return value_from_py<ForceModelKind>(force_model, "ForceModelKind"); });
    auto kind = veldrian_core::astro::propagator::IntegratorKind::DP54;
    // Compares identity, not equality. An explicit None is not the marker, so it goes on to the
    // type check and is refused like any other value that is not an `Integrator`.
    if (!integrator.is(integrator_default())) {
        kind = arg_convert("integrator", [&] {
            // The type is checked first so that extract_integrator only ever receives an instance
            // of the enumeration, and the error names the expected class.
            if (!py::isinstance(integrator, propagation::integrator_type()))
                throw type_conversion_error(integrator, "Integrator");
            return propagation::extract_integrator(integrator);
        });
    }
    const double abs = arg_f64(abs_tol, "abs_tol");
    const double rel = arg_f64(rel_tol, "rel_tol");
    const double initial = arg_f64(initial_step_s, "initial_step_s");
    const double min_step = arg_f64(min_step_s, "min_step_s");
    const double max_step = arg_f64(max_step_s, "max_step_s");
    const std::uint32_t steps = arg_u32(max_steps, "max_steps");
    const std::uint64_t min_samples = arg_u64(min_ledger_samples, "min_ledger_samples");
    std::optional<forces::DragParameters> drag_params;
    if (!drag.is_none())
        drag_params = arg_convert("drag", [&]() -> const forces::DragParameters& {
            return value_from_py<forces::DragParameters>(drag, "DragParameters");
        });
    std::optional<forces::SpaceWeatherSource> source;
    // Drag and space weather are read independently: either may be given without the other, and
    // None leaves its field empty.
    if (!space_weather_table.is_none())
        source = table_source(arg_convert("space_weather_table", [&]() -> const PySpaceWeatherTable& {
            return value_from_py<PySpaceWeatherTable>(space_weather_table, "SpaceWeatherTable");
        }));

    // Starting from the core defaults keeps any field not assigned below at the core's value. Only
    // the force model is assigned conditionally; the tolerances, steps and counts are overwritten
    // even when the caller omitted them, with the defaults declared in add_options.
    od::OrbitFitOptions options = od::OrbitFitOptions::defaults();
    if (force) options.force_model = *force;
    options.abs_tol = abs;
    options.rel_tol = rel;
    options.min_step_s = min_step;
    options.max_step_s = max_step;
    options.initial_step_s = initial;
    options.max_steps = steps;
    options.min_ledger_samples = static_cast<std::size_t>(min_samples);
    options.integrator = kind;
    options.drag = drag_params;
    options.space_weather_table = source;
    return options;
}

void add_options(py::module_& module) {
    auto cls = add_class<od::OrbitFitOptions>(module, "OrbitFitOptions", kOptionsDoc);
    // These defaults are repeated in the signature text of kOptionsDoc, so both must change
    // together. They apply only when an `OrbitFitOptions` is constructed: a fit called with
    // options=None takes the core defaults and does not see a value edited here.
    cls.def(py::init(&make_options), init_doc(kOptionsDoc).c_str(), py::arg("force_model") = py::none(),
            py::arg("integrator") = integrator_default(), py::arg("abs_tol") = 1.0e-9, py::arg("rel_tol") = 1.0e-12,
            py::arg("initial_step_s") = 60.0, py::arg("min_step_s") = 1.0e-6, py::arg("max_step_s") = 3600.0,
            py::arg("max_steps") = 1000000, py::arg("min_ledger_samples") = 3, py::arg("drag") = py::none(),
            py::arg("space_weather_table") = py::none());
    cls.def_property_readonly(
        "min_ledger_samples", [](const od::OrbitFitOptions& o) { return o.min_ledger_samples; },
        "Minimum residual count before a ledger entry is no longer low sample count.");
}

// ---- argument readers -------------------------------------------------------

const Sp3& product_arg(py::handle obj) {
    return arg_convert("product", [&]() -> const Sp3& { return value_from_py<Sp3>(obj, "Sp3"); });
}

std::string satellite_text(py::handle obj) { return arg_str(obj, "satellite"); }

// A clone of the caller's options shares its table, provider and UT1
// departure record, so a fit's departure reaches the caller's object.
od::OrbitFitOptions options_arg(py::handle obj) {
    if (obj.is_none()) return od::OrbitFitOptions::defaults();
    return arg_convert("options",
                       [&]() -> const od::OrbitFitOptions& { return value_from_py<od::OrbitFitOptions>(obj, "OrbitFitOptions"); });
}

// Keeps the order of the tokens and any duplicates, one id for each token. An empty list gives an
// empty vector, which is passed on to the core as it is.
std::vector<GnssSatelliteId> parse_satellites(const std::vector<std::string>& tokens) {
    std::vector<GnssSatelliteId> out;
    out.reserve(tokens.size());
    for (const auto& token : tokens) out.push_back(precise_samples::parse_sat(token));
    return out;
}

const veldrian_core::astro::frames::orientation::EarthOrientationProvider& strict_provider() {
    // Built on first use and kept for the life of the process, so the fits can hold it by
    // reference. C++ guarantees that concurrent first calls construct it once. Strict validity
    // mode applies to every ECEF fit, with no argument to change it.
    static const veldrian_core::astro::frames::orientation::TdbEarthOrientationProvider provider(
        0.0, 0.0, veldrian_core::astro::time::eop::ValidityMode::Strict);
    return provider;
}

// The callable must not touch Python objects, since it runs without the interpreter lock; the
// lambdas below use only C++ locals and references. Whatever the fit, its result has to convert to
// this one expected type, which is how single-satellite and batch fits share the same report
// class.
template <typename Fit>
py::object finish(Fit&& fit) {
    std::expected<od::OrbitFitReport, od::OrbitFitError> result = interruptible_without_gil(std::forward<Fit>(fit));
    // Creating a Python exception needs the interpreter lock, so the error is carried out of the
    // unlocked section as a value and raised only here.
    if (!result) throw py::value_error(result.error().display());
    // The report is moved along, which avoids a second copy of all solutions and ledger rows.
    return orbit_determination::report_to_py(std::move(*result));
}

// ---- functions ---------------------------------------------------------------

py::object fit_sp3_precise_orbit(py::handle product, py::handle satellite, py::handle options) {
    // Everything the lambda needs is converted into locals first. Capturing them by reference
    // holds because `finish` completes the fit before this function returns.
    const Sp3& sp3 = product_arg(product);
    const std::string token = satellite_text(satellite);
    const GnssSatelliteId sat = precise_samples::parse_sat(token);
    const od::OrbitFitOptions opts = options_arg(options);
    return finish([&] { return od::fit_sp3_precise_orbit(sp3, sat, opts); });
}

py::object fit_sp3_ecef_precise_orbit(py::handle product, py::handle satellite, py::handle options) {
    const Sp3& sp3 = product_arg(product);
    const std::string token = satellite_text(satellite);
    const GnssSatelliteId sat = precise_samples::parse_sat(token);
    const od::OrbitFitOptions opts = options_arg(options);
    // Fetched before `finish`, so a first-time construction of the provider happens outside the
    // unlocked section.
    const auto& provider = strict_provider();
    return finish([&] { return od::fit_sp3_ecef_precise_orbit(sp3, sat, provider, opts); });
}

py::object fit_sp3_ecef_precise_orbits(py::handle product, py::handle satellites, py::handle options) {
    const Sp3& sp3 = product_arg(product);
    const auto tokens = arg_str_list(satellites, "satellites");
    // All tokens are parsed before the fit starts, so a token that fails to parse costs no
    // integration time.
    const auto sats = parse_satellites(tokens);
    const od::OrbitFitOptions opts = options_arg(options);
    const auto& provider = strict_provider();
    return finish([&] { return od::fit_sp3_ecef_precise_orbits(sp3, sats, provider, opts); });
}

// Takes no satellite argument; the core chooses the satellites from the product itself.
py::object fit_all_sp3_ecef_precise_orbits(py::handle product, py::handle options) {
    const Sp3& sp3 = product_arg(product);
    const od::OrbitFitOptions opts = options_arg(options);
    const auto& provider = strict_provider();
    return finish([&] { return od::fit_all_sp3_ecef_precise_orbits(sp3, provider, opts); });
}

py::object fit_precise_ephemeris_sample_orbit(py::handle samples, py::handle satellite, py::handle options) {
    // The samples are gathered into a vector owned by this call, so changes another thread makes
    // to the Python list during the fit do not alter the vector being read. No orientation
    // provider is involved in this path.
    const std::vector<PreciseEphemerisSample> list = precise_samples::sample_list_arg(samples, "samples");
    const std::string token = satellite_text(satellite);
    const GnssSatelliteId sat = precise_samples::parse_sat(token);
    const od::OrbitFitOptions opts = options_arg(options);
    return finish([&] { return od::fit_precise_ephemeris_sample_orbit(list, sat, opts); });
}

}  // namespace

void register_orbit_determination(py::module_& module) {
    add_options(module);
    // Needed before any fit can return: report_to_py casts an OrbitFitReport, and pybind11 raises
    // at that point if the class has not been registered.
    orbit_determination::add_result_classes(module);
    add_function(module, "fit_sp3_precise_orbit", &fit_sp3_precise_orbit,
               "fit_sp3_precise_orbit(product, satellite, options=None)\n--\n\n"
               "Fit one satellite from a parsed SP3 product.",
               py::arg("product"), py::arg("satellite"), py::arg("options") = py::none());
    add_function(module, "fit_sp3_ecef_precise_orbit", &fit_sp3_ecef_precise_orbit,
               "fit_sp3_ecef_precise_orbit(product, satellite, options=None)\n--\n\n"
               "Fit one satellite from a parsed ECEF SP3 product.",
               py::arg("product"), py::arg("satellite"), py::arg("options") = py::none());
    add_function(module, "fit_sp3_ecef_precise_orbits", &fit_sp3_ecef_precise_orbits,
               "fit_sp3_ecef_precise_orbits(product, satellites, options=None)\n--\n\n"
               "Fit selected satellites from a parsed ECEF SP3 product.",
               py::arg("product"), py::arg("satellites"), py::arg("options") = py::none());
    add_function(module, "fit_all_sp3_ecef_precise_orbits", &fit_all_sp3_ecef_precise_orbits,
               "fit_all_sp3_ecef_precise_orbits(product, options=None)\n--\n\n"
               "Fit every satellite in a parsed ECEF SP3 product.",
               py::arg("product"), py::arg("options") = py::none());
    add_function(module, "fit_precise_ephemeris_sample_orbit", &fit_precise_ephemeris_sample_orbit,
               "fit_precise_ephemeris_sample_orbit(samples, satellite, options=None)\n--\n\n"
               "Fit one satellite from precise ephemeris sample handles.",
               py::arg("samples"), py::arg("satellite"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind
