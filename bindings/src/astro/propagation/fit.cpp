// `fit_tle` and its results, `TleFit` and `FitStatistics`.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "least_squares/loss_class.hpp"
#include "astro/omm/values.hpp"
#include "astro/propagation/propagation.hpp"
#include "astro/propagation/fit.hpp"
#include "astro/propagation/tle_fit_error_detail.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace fit = veldrian_core::astro::sgp4::fit;
namespace sgp4 = veldrian_core::astro::sgp4;

// Owns the complete fit, so the lines, elements, statistics and OMM that the getters read belong
// to the same solve.
struct TleFitObject {
    fit::TleFit fit;
};

// Tests whether a value is present, not whether it is non-zero: a stored 0.0 reaches Python as
// 0.0, and only an empty optional becomes None.
template <typename T>
py::object optional_py(const std::optional<T>& value) {
    return value ? py::cast(*value) : py::none();
}

std::string stats_repr(const fit::FitStatistics& s) {
    return Repr("FitStatistics")
        .field("rms_position_km", plain(s.rms_position_km))
        .field("bstar_observable", plain(s.bstar_observable))
        .str();
}

constexpr const char* kFitDoc =
    "fit_tle(samples, *, epoch=None, fit_bstar=True, bstar_seed=0.0, use_velocity=True, velocity_weight_s=None, "
    "weights=None, opsmode=..., ftol=None, xtol=None, gtol=None, max_nfev=None, x_scale=None, loss=..., "
    "f_scale=1.0, metadata=None)\n--\n\n"
    "Fit a TLE to a TEME state arc.\n\n"
    "`samples` is a sequence of `FitSample` in strictly increasing time order. The\n"
    "SGP4 mean elements (and B* with `fit_bstar`) are solved by trust-region least\n"
    "squares; the result holds the element set, two TLE lines, an OMM and fit\n"
    "statistics. A failure raises `SolveError` whose `detail` dictionary describes it;\n"
    "when the evaluation budget runs out, detail[\"best_effort_fit\"][\"value\"] is the\n"
    "usable `TleFit`.";

// Builds the core's metadata field by field, since the Python-facing class stores the element set
// number in a signed type and cannot be passed on as it is. A field added to `FitMetadataObject`
// has no effect on the fit until it is copied here too.
fit::TleMetadata core_metadata(const FitMetadataObject& m) {
    fit::TleMetadata out;
    out.catalog_number = m.catalog_number;
    out.classification = m.classification;
    out.international_designator = m.international_designator;
    // The signed value is converted modulo 2^32: the default 999 stays 999, while -1 would turn
    // into 4294967295.
    out.element_set_number = static_cast<std::uint32_t>(m.element_set_number);
    out.rev_at_epoch = m.rev_at_epoch;
    out.object_name = m.object_name;
    return out;
}

// Extracts a bound C++ value from a Python object. `arg_convert` is given the argument's name and
// `value_from_py` the expected class name, so a failure can be tied to both.
template <typename T>
T value_arg(py::handle obj, const char* name, const char* class_name) {
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

// None becomes an empty optional, which leaves the choice to the core; a number goes through the
// same `arg_f64` conversion as the required arguments.
std::optional<double> optional_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle o) { return arg_f64(o, name); });
}

// Every parameter is a plain `py::object`, so the conversions below, not pybind11's overload
// matching, decide what is accepted and how a wrong type is reported. They run top to bottom, and
// with several bad arguments the first one in this order raises.
py::object fit_tle(py::object samples, py::object epoch, py::object fit_bstar, py::object bstar_seed,
                   py::object use_velocity, py::object velocity_weight_s, py::object weights, py::object opsmode,
                   py::object ftol, py::object xtol, py::object gtol, py::object max_nfev, py::object x_scale,
                   py::object loss, py::object f_scale, py::object metadata) {
    // Copies the samples into a C++ vector, so the solve does not depend on the Python sequence,
    // which other threads may change once the lock is released. The required time order is not
    // checked at this step.
    std::vector<fit::FitSample> points = arg_list<fit::FitSample>(samples, "samples", [](py::handle s) {
        return value_from_py<fit::FitSample>(s, "FitSample");
    });
    fit::FitConfig config;
    // None leaves the field exactly as `FitConfig` initialises it. The same holds for `weights`,
    // `max_nfev`, `x_scale` and `metadata` below, so their defaults are owned by the core and not
    // repeated here.
    if (!epoch.is_none()) config.epoch = value_arg<fit::FitEpoch>(epoch, "epoch", "FitEpoch");
    config.fit_bstar = arg_bool(fit_bstar, "fit_bstar");
    config.bstar_seed = arg_f64(bstar_seed, "bstar_seed");
    config.use_velocity = arg_bool(use_velocity, "use_velocity");
    config.velocity_weight_s = optional_f64(velocity_weight_s, "velocity_weight_s");
    if (!weights.is_none()) config.weights = arg_f64_list(weights, "weights");
    config.opsmode = extract_opsmode(opsmode);
    config.ftol = optional_f64(ftol, "ftol");
    config.xtol = optional_f64(xtol, "xtol");
    config.gtol = optional_f64(gtol, "gtol");
    if (!max_nfev.is_none()) config.max_nfev = static_cast<std::size_t>(arg_u64(max_nfev, "max_nfev"));
    if (!x_scale.is_none()) config.x_scale = value_arg<kestrum::trf::XScale>(x_scale, "x_scale", "XScale");
    config.loss = extract_loss(loss);
    config.f_scale = arg_f64(f_scale, "f_scale");
    if (!metadata.is_none()) {
        config.metadata = core_metadata(value_arg<FitMetadataObject>(metadata, "metadata", "TleFitMetadata"));
    }

    // The lambda owns the samples and the configuration through its move captures and refers to
    // nothing Python, as it must while the lock is released. `points` and `config` are moved-from
    // after this statement and must not be read again.
    auto result = interruptible_without_gil(
        [points = std::move(points), config = std::move(config)] { return fit::fit_tle(points, config); });
    // The error is moved, not copied, since it may carry a whole best-effort fit for the
    // exception's detail. Throwing and the cast on the next line both create Python objects, so
    // they stay outside the unlocked section.
    if (!result) throw tle_fit_error(std::move(result.error()));
    return make_tle_fit(std::move(*result));
}

}  // namespace

// Lives outside the unnamed namespace because the header declares it for the error details as
// well. A best-effort fit and a successful one thus become the same `TleFit` class.
py::object make_tle_fit(fit::TleFit value) { return py::cast(TleFitObject{std::move(value)}); }

void add_fit_statistics(py::module_& module) {
    using S = fit::FitStatistics;
    auto cls = add_class<S>(module, "FitStatistics", "Diagnostics from inverse SGP4 fitting.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "rms_position_km", [](const S& s) { return s.rms_position_km; },
        "RMS position residual of the fitted elements, km.");
    cls.def_property_readonly(
        "max_position_km", [](const S& s) { return s.max_position_km; }, "Largest position residual, km.");
    cls.def_property_readonly(
        "rms_position_axes_km",
        [](const S& s) {
            NewF64Array out = new_f64_array({3});
            for (int k = 0; k < 3; ++k) out.data[k] = s.rms_position_axes_km[k];
            // `out.array` is a member of a local, which a plain return would copy rather than
            // move; the explicit move hands over the reference. The array is new on each read, so
            // writing into it does not alter the statistics.
            return std::move(out.array);
        },
        "RMS residual per TEME axis x, y, z, km (a new float64 array).");
    cls.def_property_readonly(
        "rms_velocity_km_s", [](const S& s) { return optional_py(s.rms_velocity_km_s); },
        "RMS velocity residual, km/s; None when velocities were not fitted.");
    // Differs from `rms_position_km` because TLE lines have fixed-width fields that round the
    // elements. Comparing the two shows how much accuracy was lost by writing the fit as text.
    cls.def_property_readonly(
        "tle_rms_position_km", [](const S& s) { return s.tle_rms_position_km; },
        "RMS position residual of the encoded TLE read back, km.");
    cls.def_property_readonly(
        "bstar_observable", [](const S& s) { return s.bstar_observable; },
        "Whether B* was fitted and is observable in the arc.");
    cls.def_property_readonly(
        "seed_refine_passes", [](const S& s) { return s.seed_refine_passes; },
        "Refinement passes of the seed before the solve (0, 1 or 2).");
    cls.def_property_readonly("cost", [](const S& s) { return s.cost; }, "Final cost of the solve.");
    cls.def_property_readonly(
        "optimality", [](const S& s) { return s.optimality; }, "First-order optimality at the solution.");
    cls.def_property_readonly("nfev", [](const S& s) { return s.nfev; }, "Residual evaluations.");
    cls.def_property_readonly("njev", [](const S& s) { return s.njev; }, "Jacobian evaluations.");
    cls.def_property_readonly(
        "status", [](const S& s) { return s.status; }, "Solver termination status (0: budget exhausted).");
    cls.def("__repr__", &stats_repr);
}

void add_tle_fit(py::module_& module) {
    using T = TleFitObject;
    auto cls = add_class<T>(module, "TleFit", "Fitted SGP4 element set plus TLE and OMM encodings.", py::is_final());
    no_constructor(cls);
    // The trailing return type matters: without it the lambda would return by value and copy the
    // whole element set for each property. The getters below capture `el` by copy because they
    // outlive this function; a reference capture would dangle once registration ends.
    auto el = [](const T& t) -> const sgp4::ElementSet& { return t.fit.elements; };
    cls.def_property_readonly("line1", [](const T& t) { return t.fit.line1; }, "TLE line 1.");
    cls.def_property_readonly("line2", [](const T& t) { return t.fit.line2; }, "TLE line 2.");
    cls.def(
        "to_lines", [](const T& t) { return py::make_tuple(t.fit.line1, t.fit.line2); },
        "to_lines($self)\n--\n\nThe tuple (line1, line2).");
    // The epoch is exposed in two parts because one double cannot hold it finely enough. Near
    // Julian date 2460000 neighbouring doubles are about 4.7e-10 days apart, roughly 40
    // microseconds, so users should subtract the parts separately before adding.
    cls.def_property_readonly("jd_whole", [=](const T& t) { return el(t).epoch.whole; }, "Epoch, whole Julian date.");
    cls.def_property_readonly(
        "jd_fraction", [=](const T& t) { return el(t).epoch.fraction; }, "Epoch, Julian date fraction.");
    cls.def_property_readonly("bstar", [=](const T& t) { return el(t).bstar; }, "B*, 1/earth radii.");
    cls.def_property_readonly("eccentricity", [=](const T& t) { return el(t).eccentricity; }, "Eccentricity.");
    cls.def_property_readonly(
        "inclination_deg", [=](const T& t) { return el(t).inclination_deg; }, "Inclination, degrees.");
    cls.def_property_readonly(
        "right_ascension_deg", [=](const T& t) { return el(t).right_ascension_deg; },
        "Right ascension of the ascending node, degrees.");
    cls.def_property_readonly(
        "argument_of_perigee_deg", [=](const T& t) { return el(t).argument_of_perigee_deg; },
        "Argument of perigee, degrees.");
    cls.def_property_readonly(
        "mean_anomaly_deg", [=](const T& t) { return el(t).mean_anomaly_deg; }, "Mean anomaly, degrees.");
    cls.def_property_readonly(
        "mean_motion_rev_per_day", [=](const T& t) { return el(t).mean_motion_rev_per_day; },
        "Mean motion, revolutions per day.");
    // This and the other `optional_py` getters separate "not stated" from zero, so callers need to
    // test for None before doing arithmetic.
    cls.def_property_readonly(
        "mean_motion_dot", [=](const T& t) { return optional_py(el(t).mean_motion_dot); },
        "First derivative of mean motion over two, rev/day^2, or None.");
    cls.def_property_readonly(
        "mean_motion_double_dot", [=](const T& t) { return optional_py(el(t).mean_motion_double_dot); },
        "Second derivative of mean motion over six, rev/day^3, or None.");
    cls.def_property_readonly(
        "omm_epoch_days", [=](const T& t) { return optional_py(el(t).sgp4_epoch_days); },
        "Epoch as days since 1949-12-31 00:00 UTC when the element set states it, else None.");
    cls.def_property_readonly(
        "catalog_number", [=](const T& t) { return optional_py(el(t).catalog_number); },
        "NORAD catalogue number, or None.");
    // The cast copies the statistics out of the fit, so the returned object stays usable after the
    // `TleFit` is gone, and two reads give two separate objects.
    cls.def_property_readonly(
        "stats", [](const T& t) { return py::cast(t.fit.stats); }, "A new `FitStatistics` of the fit.");
    cls.def_property_readonly(
        "omm", [](const T& t) { return omm_to_py(t.fit.omm); }, "A new `Omm` holding a copy of the fit's OMM.");
    cls.def("__repr__", [](const T& t) {
        return Repr("TleFit")
            .field("catalog_number", debug_optional(t.fit.elements.catalog_number, [](std::uint32_t n) { return plain(n); }))
            .field("rms_position_km", plain(t.fit.stats.rms_position_km))
            .str();
    });
}

void add_fit_tle(py::module_& module) {
    // pybind11 pairs these names with the parameters of `fit_tle` by position. As all of those are
    // `py::object`, swapping two entries would still compile and would pass, say, `ftol` where
    // `xtol` is expected; keep this list, the signature and the docstring in one order.
    add_function(module, "fit_tle", &fit_tle, kFitDoc, py::arg("samples"), py::kw_only(),
                 py::arg("epoch") = py::none(), py::arg("fit_bstar") = true, py::arg("bstar_seed") = 0.0,
                 py::arg("use_velocity") = true, py::arg("velocity_weight_s") = py::none(),
                 py::arg("weights") = py::none(), py::arg("opsmode") = enum_member(opsmode_type(), 1),
                 py::arg("ftol") = py::none(), py::arg("xtol") = py::none(), py::arg("gtol") = py::none(),
                 py::arg("max_nfev") = py::none(), py::arg("x_scale") = py::none(),
                 py::arg("loss") = loss_to_py(kestrum::trf::LossKind::Linear), py::arg("f_scale") = 1.0,
                 py::arg("metadata") = py::none());
}

}  // namespace veldrian::bind::propagation
