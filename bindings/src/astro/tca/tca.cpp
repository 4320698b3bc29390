// The `tca` binding module: times of closest approach between two element
// sets, screening of a primary against a catalogue, and the collision
// probability at each approach. Every search runs on the calling thread
// without the interpreter lock, once its arguments are core values, and
// stops at Ctrl-C; core failures are SolveError with the core's text.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/tca/propagated.hpp"
#include "astro/tca/tca.hpp"
#include "astro/covariance/shared.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/pair.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/conjunction/pc_method.hpp"
#include "astro/propagation/numerical.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace tca = veldrian_core::astro::tca;
namespace cj = veldrian_core::astro::conjunction;

// The search's results, found without the interpreter lock: a window and a
// step, or a catalogue, of the caller's can keep it busy for minutes.
template <typename Search>
auto tca_searched(Search&& search) {
    // The callable runs while other Python threads may be active, so it must work on core values
    // alone and create or touch no Python object. The lambdas given to it capture locals by
    // reference, which is sound because this call returns before those locals go out of scope.
    auto out = interruptible_without_gil(std::forward<Search>(search));
    // The core hands back a result-or-error value instead of throwing, so the failure becomes a
    // Python exception here, after the lock-free section has ended.
    if (!out) throw to_solve_err(out.error().display());
    // Moving out of the local hands the result vector to the caller without copying its elements.
    return *std::move(out);
}

// ---- arguments ---------------------------------------------------------------

tca::JulianDate window_arg(py::handle obj, const char* name) {
    // Parameters without a default are registered with required_argument() as a stand-by default,
    // so a call that leaves one out still gets this far. The check has to come before the
    // conversion, which would otherwise be handed that marker instead of a caller's value.
    require_argument(obj, name);
    // The date stays in two doubles from here to the core, whole part first; adding them at this
    // point would throw away the digits the second part exists to carry.
    const auto parts = arg_f64_pair_tuple(obj, name);
    return {parts[0], parts[1]};
}

// Search limits as two-part dates, free of Python objects, so they can be read inside the
// lock-free search.
struct Window {
    tca::JulianDate start;
    tca::JulianDate end;
};

// The start is converted before the end, so when both are bad the error names window_start_jd. The
// two are not compared here; they go on to the core as given.
Window window_args(py::handle start, py::handle end) {
    const tca::JulianDate ws = window_arg(start, "window_start_jd");
    return {ws, window_arg(end, "window_end_jd")};
}

// For numbers that the caller must supply, such as the hard-body radius and the miss-distance
// threshold. Numbers with a registered default, such as those in grid_args, call arg_f64 directly
// because there is no omission to detect.
double number_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

// The result is a std::string, so the text no longer depends on the Python object once the
// interpreter lock is released.
std::string line_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_str(obj, name);
}

// Owns both lines of one element set. The functions below keep it in a local for the whole search
// and call tle() inside the lock-free lambda, which is allowed because only C++ strings are
// involved.
struct LinePair {
    std::string line1;
    std::string line2;
    tca::TcaTle tle() const { return {line1, line2}; }
};

LinePair primary_args(py::handle line1, py::handle line2) {
    std::string l1 = line_arg(line1, "primary_line1");
    return {std::move(l1), line_arg(line2, "primary_line2")};
}

// Same order as primary_args, but errors carry the secondary's argument names. The callers run it
// after primary_args, so a fault in the primary is reported first.
LinePair secondary_args(py::handle line1, py::handle line2) {
    std::string l1 = line_arg(line1, "secondary_line1");
    return {std::move(l1), line_arg(line2, "secondary_line2")};
}

// Owned text of the whole catalogue. The screening functions hold this object in a local beside
// the vector from tles() until the search has returned.
struct CatalogueLines {
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<tca::TcaTle> tles() const {
        std::vector<tca::TcaTle> out;
        out.reserve(lines.size());
        // Order is kept and no entry is dropped, even a duplicate: position i here is position i
        // in the caller's list. The secondary_index of a hit refers to that position, so filtering
        // or sorting at this step would make hits point at the wrong satellite.
        for (const auto& [l1, l2] : lines) out.push_back({l1, l2});
        return out;
    }
};

// Turns the Python list into owned string pairs while the interpreter lock is still held. An empty
// list yields an empty catalogue, which is passed on to the core like any other.
CatalogueLines secondaries_arg(py::handle obj) {
    require_argument(obj, "secondaries");
    return {arg_list<std::pair<std::string, std::string>>(obj, "secondaries", [](py::handle item) {
        // The type test must stay on the left: PyTuple_GET_SIZE does no checking of its own and
        // may be applied to tuples only. A two-element list such as [l1, l2] is refused, while a
        // tuple subclass such as a namedtuple of two passes.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            throw type_conversion_error(item, "tuple[str, str]");
        }
        // reinterpret_borrow takes a new reference without testing the type, so it relies on the
        // check above having passed.
        const auto tuple = py::reinterpret_borrow<py::tuple>(item);
        return std::pair{to_str(tuple[0]), to_str(tuple[1])};
    })};
}

cj::PcMethod method_arg(py::handle obj) {
    // The Python member is read as an integer and cast straight to the core enum, so the values of
    // the Python enum have to equal those of cj::PcMethod. Adding or renumbering a method means
    // changing both sides together.
    return static_cast<cj::PcMethod>(arg_convert("method", [&] { return enum_value_from_py(pc_method_type(), obj); }));
}

// An absent matrix becomes an empty optional, which PcArgs::options() later replaces with the
// identity. For a given one only the view is taken here; the 3x3 test is left to options().
std::optional<F64View2> covariance_view_arg(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle o) { return f64_view2(o, name); });
}

// The probability settings; the shapes are tested once every argument has
// been converted, the primary first. An absent covariance is 1 km^2 on the
// diagonal.
struct PcArgs {
    // The initial values are placeholders: pc_args assigns the four fields before it returns the
    // struct.
    double radius_km = 0.0;
    cj::PcMethod method = cj::PcMethod::FosterEqualArea;
    std::optional<F64View2> primary;
    std::optional<F64View2> secondary;

    // Second stage of the conversion, to be called after the last argument has been converted and
    // before the search starts. It reads the caller's arrays and can raise, so it belongs on the
    // side where the interpreter lock is held; the search then sees only the matrices in the
    // returned options.
    tca::TcaPcOptions options() const {
        // A variance of 1 km^2 on each axis means a standard deviation of 1 km per axis with no
        // correlation between axes.
        constexpr tca::Mat3 kIdentity = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
        const auto matrix = [&](const std::optional<F64View2>& view, const char* name) {
            // The argument name travels with the view so that a matrix of the wrong shape is
            // reported under the keyword the caller used.
            return view ? marshal::matrix3_from_array(*view, name, true) : kIdentity;
        };
        tca::TcaPcOptions out;
        out.hard_body_radius_km = radius_km;
        out.method = method;
        // The primary comes first, so if both matrices have a bad shape the error names
        // primary_covariance_km2.
        out.primary_covariance_km2 = matrix(primary, "primary_covariance_km2");
        out.secondary_covariance_km2 = matrix(secondary, "secondary_covariance_km2");
        return out;
    }
};

// Follows the order of the Python signature, so the leftmost bad argument of the four is the one
// reported. Matrix shapes are not looked at yet.
PcArgs pc_args(py::handle radius, py::handle method, py::handle primary, py::handle secondary) {
    PcArgs out;
    out.radius_km = number_arg(radius, "hard_body_radius_km");
    out.method = method_arg(method);
    out.primary = covariance_view_arg(primary, "primary_covariance_km2");
    out.secondary = covariance_view_arg(secondary, "secondary_covariance_km2");
    return out;
}

// Both values are in seconds: the spacing of the coarse scan that brackets range minima, and the
// tolerance to which each minimum is refined.
struct Grid {
    double step_s;
    double tolerance_s;
};

// Both parameters have defaults filled in by add_search_function, hence no require_argument. The
// callers convert these two last because they close the Python signature.
Grid grid_args(py::handle step, py::handle tolerance) {
    return {arg_f64(step, "coarse_step_seconds"), arg_f64(tolerance, "time_tolerance_seconds")};
}

// Builds the returned list, so it needs the interpreter lock; the callers pass it the value of
// tca_searched, which has finished by then. The element type must already be registered with
// pybind11, or the cast raises. An empty result gives an empty list, not None.
template <typename T>
py::list to_list(const std::vector<T>& values) {
    py::list out(values.size());
    // py::cast on an lvalue copies the element, so the Python objects own their data and outlive
    // the vector. The list was created at full length, so slots are filled by index; appending
    // would leave the initial slots unset.
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(values[i]);
    return out;
}

// ---- classes -------------------------------------------------------------------

template <double tca::TcaCandidate::*Field>
double candidate_field(const tca::TcaCandidate& c) {
    // The field is a template argument, so each instantiation is an ordinary function whose
    // address can be given to pybind11 as a getter. It fits members of type double only; the dates
    // and vectors below need their own lambdas.
    return c.*Field;
}

// This class is registered ahead of the conjunction and hit classes because they expose it as a
// property: pybind11 writes the Python name of a return type into a signature only if that type is
// known when the property is defined.
void add_candidate_class(py::module_& module) {
    using C = tca::TcaCandidate;
    auto cls = add_class<C>(module, "TcaCandidate",
                            "One local time of closest approach candidate. The relative state is\n"
                            "`primary - secondary` in the TEME frame SGP4 returns.");
    // Instances reach Python only as results; the class cannot be called to build one.
    no_constructor(cls);
    // The sum is convenient but coarser than its parts. Near 2460000 neighbouring doubles are
    // about 4.7e-10 day apart, roughly 40 microseconds, so code that needs finer time should read
    // the whole and fraction properties or the seconds since the window start.
    cls.def_property_readonly(
        "tca_time_jd", [](const C& c) { return c.tca_time.whole + c.tca_time.fraction; },
        "Refined absolute TCA, recombined single-`float` Julian date.");
    cls.def_property_readonly(
        "tca_time_jd_whole", [](const C& c) { return c.tca_time.whole; },
        "Integer-day boundary of the refined TCA Julian date.");
    cls.def_property_readonly(
        "tca_time_jd_fraction", [](const C& c) { return c.tca_time.fraction; },
        "Residual day fraction of the refined TCA Julian date.");
    cls.def_property_readonly("tca_seconds_since_window_start", &candidate_field<&C::tca_seconds_since_window_start>,
                              "Refined seconds since the search window start.");
    cls.def_property_readonly("miss_distance_km", &candidate_field<&C::miss_distance_km>,
                              "Miss distance (norm of the relative position), km.");
    cls.def_property_readonly(
        "relative_position_km", [](const C& c) { return marshal::np_array(c.relative_position_km); },
        "Primary minus secondary TEME position as a numpy `(3,)` array, km.");
    cls.def_property_readonly(
        "relative_velocity_km_s", [](const C& c) { return marshal::np_array(c.relative_velocity_km_s); },
        "Primary minus secondary TEME velocity as a numpy `(3,)` array, km/s.");
    // Six decimals of a kilometre is one millimetre, so a miss of 0.0000004 km prints as 0.000000.
    // The text is a summary for display; the properties give the unrounded values.
    cls.def("__repr__", [](const C& c) {
        return Repr("TcaCandidate")
            .field("miss_distance_km", fixed(c.miss_distance_km, 6))
            .field("tca_seconds_since_window_start", fixed(c.tca_seconds_since_window_start, 6))
            .str();
    });
}

// Counterpart of candidate_field for the double members of TcaConjunction. A separate template is
// needed because a pointer to member is tied to its class.
template <double tca::TcaConjunction::*Field>
double conjunction_field(const tca::TcaConjunction& c) {
    return c.*Field;
}

// Expects TcaCandidate to be registered already, since the candidate property returns one.
void add_conjunction_class(py::module_& module) {
    using C = tca::TcaConjunction;
    auto cls = add_class<C>(module, "TcaConjunction",
                            "A TCA candidate with the conjunction-module collision probability at that TCA.");
    no_constructor(cls);
    // The lambda returns by value, so each read of the property builds a new Python object holding
    // a copy. It stays valid after the conjunction is gone, and two reads give distinct objects.
    cls.def_property_readonly(
        "candidate", [](const C& c) { return c.candidate; }, "Refined TCA candidate and miss-distance summary.");
    cls.def_property_readonly("pc", &conjunction_field<&C::pc>, "Collision probability at the TCA.");
    cls.def_property_readonly("miss_km", &conjunction_field<&C::miss_km>,
                              "Miss distance from the encounter-plane summary, km.");
    cls.def_property_readonly("relative_speed_km_s", &conjunction_field<&C::relative_speed_km_s>,
                              "Relative speed at the encounter, km/s.");
    cls.def_property_readonly("sigma_x_km", &conjunction_field<&C::sigma_x_km>,
                              "Encounter-plane standard deviation along x, km.");
    cls.def_property_readonly("sigma_z_km", &conjunction_field<&C::sigma_z_km>,
                              "Encounter-plane standard deviation along z, km.");
    cls.def("__repr__", [](const C& c) {
        // The probability is printed in exponent form because useful values span many orders of
        // magnitude: 1e-7 with six fixed decimals would appear as 0.000000.
        return Repr("TcaConjunction").field("pc", exponent(c.pc, 6)).field("miss_km", fixed(c.miss_km, 6)).str();
    });
}

// Shared by the two hit classes so that their secondary_index properties are described alike.
constexpr const char* kSecondaryIndexDoc = "Index of the secondary satellite in the supplied catalog list.";

// Registers both result types of the screening functions. They differ in what goes with the index:
// a bare candidate, or a full conjunction that contains its own candidate. Both nested types must
// be registered before this runs.
void add_hit_classes(py::module_& module) {
    using H = tca::TcaScreeningHit;
    auto hit = add_class<H>(module, "TcaScreeningHit",
                            "One threshold-screening hit: the secondary catalog index and its TCA.");
    no_constructor(hit);
    hit.def_property_readonly(
        "secondary_index", [](const H& h) { return h.secondary_index; }, kSecondaryIndexDoc);
    // Like the candidate of a conjunction, this is returned by value, so the object the caller
    // holds is a copy independent of the hit.
    hit.def_property_readonly(
        "candidate", [](const H& h) { return h.candidate; },
        "Refined TCA candidate at or below the miss-distance threshold.");
    hit.def("__repr__", [](const H& h) {
        return Repr("TcaScreeningHit")
            .field("secondary_index", std::to_string(h.secondary_index))
            .field("miss_distance_km", fixed(h.candidate.miss_distance_km, 6))
            .str();
    });

    using J = tca::TcaScreeningConjunctionHit;
    // The time and miss distance are one level deeper than in TcaScreeningHit: a caller reads
    // hit.conjunction.candidate, not hit.candidate.
    auto conj = add_class<J>(module, "TcaScreeningConjunctionHit",
                             "One threshold-screening hit with collision probability at the TCA.");
    no_constructor(conj);
    conj.def_property_readonly(
        "secondary_index", [](const J& h) { return h.secondary_index; }, kSecondaryIndexDoc);
    conj.def_property_readonly(
        "conjunction", [](const J& h) { return h.conjunction; }, "TCA and Pc result for this threshold breach.");
    conj.def("__repr__", [](const J& h) {
        return Repr("TcaScreeningConjunctionHit")
            .field("secondary_index", std::to_string(h.secondary_index))
            .field("pc", exponent(h.conjunction.pc, 6))
            .str();
    });
}

// ---- functions -----------------------------------------------------------------

py::list find_candidates_fn(py::handle p1, py::handle p2, py::handle s1, py::handle s2, py::handle start,
                            py::handle end, py::handle step, py::handle tolerance) {
    // Conversions run in the order of the Python signature, one statement each, so the first bad
    // argument from the left is the one reported. Reordering these lines changes which error a
    // caller sees.
    const LinePair primary = primary_args(p1, p2);
    const LinePair secondary = secondary_args(s1, s2);
    const Window w = window_args(start, end);
    const Grid g = grid_args(step, tolerance);
    // Only the C++ locals are used inside the lambda. The py::handle parameters must stay out of
    // it, because the interpreter lock is not held there.
    return to_list(tca_searched([&] {
        return tca::find_tca_candidates_from_tles(primary.line1, primary.line2, secondary.line1, secondary.line2, w.start,
                                                  w.end, g.step_s, g.tolerance_s);
    }));
}

py::list find_conjunctions_fn(py::handle p1, py::handle p2, py::handle s1, py::handle s2, py::handle start,
                              py::handle end, py::handle radius, py::handle method, py::handle primary_cov,
                              py::handle secondary_cov, py::handle step, py::handle tolerance) {
    const LinePair primary = primary_args(p1, p2);
    const LinePair secondary = secondary_args(s1, s2);
    const Window w = window_args(start, end);
    // Takes views of the covariances without testing their shape; that waits until the grid has
    // been converted as well.
    const PcArgs pc = pc_args(radius, method, primary_cov, secondary_cov);
    const Grid g = grid_args(step, tolerance);
    // Placed after the last conversion on purpose: with a 2x2 covariance and a step that is not a
    // number, the caller hears about the step first. It must also precede the search, which reads
    // the finished matrices.
    const tca::TcaPcOptions options = pc.options();
    return to_list(tca_searched([&] {
        return tca::find_tca_conjunctions_from_tles(primary.tle(), secondary.tle(), options, w.start, w.end, g.step_s,
                                                    g.tolerance_s);
    }));
}

py::list screen_candidates_fn(py::handle p1, py::handle p2, py::handle secondaries, py::handle start, py::handle end,
                              py::handle threshold, py::handle step, py::handle tolerance) {
    const LinePair primary = primary_args(p1, p2);
    // The position of this line mirrors the signature, where the list stands between the primary's
    // lines and the window.
    const CatalogueLines catalogue = secondaries_arg(secondaries);
    const Window w = window_args(start, end);
    // The limit is in km and is applied by the core, so approaches above it do not come back to
    // this layer.
    const double limit = number_arg(threshold, "miss_distance_threshold_km");
    const Grid g = grid_args(step, tolerance);
    // Built before the lambda so that the search receives a ready vector; catalogue stays alive
    // beside it until the function returns.
    const std::vector<tca::TcaTle> tles = catalogue.tles();
    return to_list(tca_searched([&] {
        // The limit, step and tolerance are neighbouring doubles, so swapping two of them would
        // still compile. Check their order against the core declaration when editing this call.
        return tca::screen_tca_candidates_from_tle_catalog_serial(primary.tle(), tles, w.start, w.end, limit, g.step_s,
                                                                  g.tolerance_s);
    }));
}

py::list screen_conjunctions_fn(py::handle p1, py::handle p2, py::handle secondaries, py::handle start,
                                py::handle end, py::handle threshold, py::handle radius, py::handle method,
                                py::handle primary_cov, py::handle secondary_cov, py::handle step,
                                py::handle tolerance) {
    // Combines the steps of screen_candidates_fn and find_conjunctions_fn: text, window and limit
    // first, then the probability settings and the grid, and the matrices last.
    const LinePair primary = primary_args(p1, p2);
    const CatalogueLines catalogue = secondaries_arg(secondaries);
    const Window w = window_args(start, end);
    const double limit = number_arg(threshold, "miss_distance_threshold_km");
    const PcArgs pc = pc_args(radius, method, primary_cov, secondary_cov);
    const Grid g = grid_args(step, tolerance);
    // One pair of covariances serves the whole catalogue: the secondary matrix applies to each
    // entry. Separate matrices per entry are possible in screen_propagated_fn, where they travel
    // in the tuples.
    const tca::TcaPcOptions options = pc.options();
    const std::vector<tca::TcaTle> tles = catalogue.tles();
    return to_list(tca_searched([&] {
        // Here the options stand before the limit, unlike the candidate screening call, which has
        // no options.
        return tca::screen_tca_conjunctions_from_tle_catalog_serial(primary.tle(), tles, w.start, w.end, options, limit,
                                                                    g.step_s, g.tolerance_s);
    }));
}

// The trailing arguments of the two forms: the probability settings (for
// the probability forms) and the search grid.
template <typename Func, typename... Head>
void add_search_function(py::module_& module, const char* name, Func&& f, const char* doc, Head&&... head) {
    // The names are matched to the C++ parameters by position: head first, then these two. Since
    // the bound functions take py::handle throughout, a name in the wrong place compiles and
    // silently delivers the value to another parameter. The two defaults are also written out in
    // the docstrings, so change both together.
    add_function(module, name, std::forward<Func>(f), doc, std::forward<Head>(head)...,
                 py::arg("coarse_step_seconds") = 60.0, py::arg("time_tolerance_seconds") = 1.0e-3);
}

// Passes its own four arguments on as the tail of the head, so the final order is head, radius,
// method, two covariances, step, tolerance. For find_tca_conjunctions that is 6 + 4 + 2 = 12 names
// for the 12 parameters of find_conjunctions_fn.
template <typename Func, typename... Head>
void add_probability_function(py::module_& module, const char* name, Func&& f, const char* doc, Head&&... head) {
    // The default for method is a real enum member made at registration, so pc_method_type() must
    // be usable by the time register_tca is called. The radius has no sensible default and gets
    // the marker that number_arg checks for.
    add_search_function(module, name, std::forward<Func>(f), doc, std::forward<Head>(head)...,
                        py::arg("hard_body_radius_km") = required_argument(),
                        py::arg("method") = enum_member(pc_method_type(), 0),
                        py::arg("primary_covariance_km2") = py::none(),
                        py::arg("secondary_covariance_km2") = py::none());
}

// ---- propagated covariances -----------------------------------------------------

// Only members: the text labels other functions take are refused here.
std::int64_t member_arg(py::handle obj, const py::object& type, const char* name) {
    // Returns the member's integer value, and arg_convert ties a failed conversion to the given
    // argument name.
    return arg_convert(name, [&] { return enum_value_from_py(type, obj); });
}

// Unlike covariance_view_arg there is no fallback matrix: the initial covariance must be supplied.
// The 6x6 test happens later, in marshal::covariance6_from_array, once the remaining arguments
// have been converted.
F64View2 covariance0_view_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return f64_view2(obj, name);
}

// The settings every propagation of a call shares, converted in signature
// order from `hard_body_radius_km` to `process_noise`.
tca::TcaPropagationSettings propagation_settings_args(py::handle radius, py::handle method, py::handle force_model,
                                                      py::handle integrator, py::handle abs_tol, py::handle rel_tol,
                                                      py::handle initial_step, py::handle min_step,
                                                      py::handle max_step, py::handle max_steps, py::handle mu,
                                                      py::handle noise) {
    tca::TcaPropagationSettings s;
    s.hard_body_radius_km = number_arg(radius, "hard_body_radius_km");
    s.method = method_arg(method);
    // Only the member's value is taken now. Turning it into a force model also needs mu_km3_s2,
    // which comes later in the signature, so that step waits until the end of the function.
    const std::int64_t force = member_arg(force_model, propagation::force_model_type(), "force_model");
    // The returned value is dropped; the call is there for its check, which restricts the argument
    // to enum members before extract_integrator reads it. Removing it would leave the choice of
    // accepted inputs to extract_integrator.
    member_arg(integrator, propagation::integrator_type(), "integrator");
    s.integrator = propagation::extract_integrator(integrator);
    s.options = propagation::integrator_options_args(abs_tol, rel_tol, initial_step, min_step, max_step, max_steps);
    // None becomes an empty optional, which leaves force_of_member to deal with the absent
    // constant. The conversion stands before that of process_noise to keep signature order.
    const std::optional<double> mu_v = arg_optional(mu, [](py::handle h) { return arg_f64(h, "mu_km3_s2"); });
    s.process_noise = process_noise_arg(noise, "process_noise");
    // Runs last because it needs both the member value read above and the optional constant; a
    // failure here therefore comes after the plain conversion errors.
    s.force_model = propagation::force_of_member(force, mu_v);
    return s;
}

// Intermediate form of one catalogue entry: owned text, but the covariance still a view of the
// caller's array. It must be turned into a core entry before the interpreter lock is released.
struct CatalogueEntry {
    std::string line1;
    std::string line2;
    F64View2 covariance0;
};

// First of two stages. This one checks types and tuple lengths for the whole list;
// screen_propagated_fn tests the matrix shapes after the other arguments have been converted.
std::vector<CatalogueEntry> secondaries_with_covariance_arg(py::handle obj) {
    require_argument(obj, "secondaries");
    return arg_list<CatalogueEntry>(obj, "secondaries", [](py::handle item) {
        // The length is three here, against two in secondaries_arg, so a list made for one kind of
        // screening is refused by the other. As there, the tuple check must precede
        // PyTuple_GET_SIZE.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 3) {
            throw type_conversion_error(item, "tuple[str, str, numpy.ndarray]");
        }
        const auto tuple = py::reinterpret_borrow<py::tuple>(item);
        // The lines are converted in separate statements before the array, so a bad line is
        // reported ahead of a bad covariance in the same tuple.
        std::string l1 = to_str(tuple[0]);
        std::string l2 = to_str(tuple[1]);
        return CatalogueEntry{std::move(l1), std::move(l2), f64_view2(tuple[2], "secondaries")};
    });
}

py::list find_propagated_fn(py::handle p1, py::handle p2, py::handle s1, py::handle s2, py::handle primary_cov,
                            py::handle secondary_cov, py::handle start, py::handle end, py::handle radius,
                            py::handle method, py::handle force_model, py::handle integrator, py::handle abs_tol,
                            py::handle rel_tol, py::handle initial_step, py::handle min_step, py::handle max_step,
                            py::handle max_steps, py::handle mu, py::handle noise, py::handle step,
                            py::handle tolerance) {
    const LinePair primary = primary_args(p1, p2);
    const LinePair secondary = secondary_args(s1, s2);
    // The initial covariances precede the window in this signature, so their views are taken here,
    // before the dates.
    const F64View2 primary_view = covariance0_view_arg(primary_cov, "primary_covariance0");
    const F64View2 secondary_view = covariance0_view_arg(secondary_cov, "secondary_covariance0");
    const Window w = window_args(start, end);
    const tca::TcaPropagationSettings settings = propagation_settings_args(
        radius, method, force_model, integrator, abs_tol, rel_tol, initial_step, min_step, max_step, max_steps, mu, noise);
    const Grid g = grid_args(step, tolerance);
    // Built once the grid has been converted. Members of a braced list are evaluated in order, so
    // the primary's shape is tested before the secondary's. After this statement the search no
    // longer needs the caller's arrays.
    const tca::TcaPropagatedCovarianceOptions options{
        settings, marshal::covariance6_from_array(primary_view, "primary_covariance0"),
        marshal::covariance6_from_array(secondary_view, "secondary_covariance0")};
    return to_list(tca_searched([&] {
        return tca::find_tca_conjunctions_with_propagated_covariance_from_tles(primary.tle(), secondary.tle(), options,
                                                                               w.start, w.end, g.step_s, g.tolerance_s);
    }));
}

py::list screen_propagated_fn(py::handle p1, py::handle p2, py::handle primary_cov, py::handle secondaries,
                              py::handle start, py::handle end, py::handle threshold, py::handle radius,
                              py::handle method, py::handle force_model, py::handle integrator, py::handle abs_tol,
                              py::handle rel_tol, py::handle initial_step, py::handle min_step, py::handle max_step,
                              py::handle max_steps, py::handle mu, py::handle noise, py::handle step,
                              py::handle tolerance) {
    const LinePair primary = primary_args(p1, p2);
    const F64View2 primary_view = covariance0_view_arg(primary_cov, "primary_covariance0");
    // Entries still refer to the caller's arrays at this point; the loop below replaces those
    // views with core matrices.
    const std::vector<CatalogueEntry> entries = secondaries_with_covariance_arg(secondaries);
    const Window w = window_args(start, end);
    const double limit = number_arg(threshold, "miss_distance_threshold_km");
    const tca::TcaPropagationSettings settings = propagation_settings_args(
        radius, method, force_model, integrator, abs_tol, rel_tol, initial_step, min_step, max_step, max_steps, mu, noise);
    const Grid g = grid_args(step, tolerance);
    // The primary is paired with its covariance in the same entry type as the secondaries, which
    // is why settings goes to the core on its own here and not inside a
    // TcaPropagatedCovarianceOptions.
    const tca::TcaTleWithCovariance primary_entry{primary.line1, primary.line2,
                                                  marshal::covariance6_from_array(primary_view, "primary_covariance0")};
    std::vector<tca::TcaTleWithCovariance> catalogue;
    catalogue.reserve(entries.size());
    // Keeps the list order, so the index in a hit still matches the caller's list. The first entry
    // with a bad shape stops the loop and no search is started.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Names the exact matrix in a shape error. For the fourth entry i is 3 and the name is
        // "secondaries[3][2]", where the final 2 is the position of the covariance inside the
        // tuple.
        const std::string name = "secondaries[" + std::to_string(i) + "][2]";
        catalogue.push_back({entries[i].line1, entries[i].line2,
                             marshal::covariance6_from_array(entries[i].covariance0, name)});
    }
    // By now the views have been converted, so the lambda uses only core entries, settings and
    // numbers.
    return to_list(tca_searched([&] {
        return tca::screen_tca_conjunctions_with_propagated_covariance_from_tle_catalog_serial(
            primary_entry, catalogue, w.start, w.end, settings, limit, g.step_s, g.tolerance_s);
    }));
}

// The arguments after the window (and threshold) of the two propagated
// forms.
template <typename Func, typename... Head>
void add_propagated_function(py::module_& module, const char* name, Func&& f, const char* doc, Head&&... head) {
    // Inserts twelve names between the head and the two grid names, in the order
    // propagation_settings_args takes them. With a head of eight, find_propagated_fn receives 8 +
    // 12 + 2 = 22 arguments; the screening form has a head of seven and receives 21. A new setting
    // must be added at the same place in the bound functions, here and in both docstrings.
    add_search_function(module, name, std::forward<Func>(f), doc, std::forward<Head>(head)...,
                        py::arg("hard_body_radius_km") = required_argument(),
                        py::arg("method") = enum_member(pc_method_type(), 0),
                        py::arg("force_model") = enum_member(propagation::force_model_type(), 1),
                        py::arg("integrator") = enum_member(propagation::integrator_type(), 0),
                        py::arg("abs_tol") = 1.0e-9, py::arg("rel_tol") = 1.0e-12, py::arg("initial_step_s") = 60.0,
                        py::arg("min_step_s") = 1.0e-6, py::arg("max_step_s") = 3600.0,
                        py::arg("max_steps") = 1000000, py::arg("mu_km3_s2") = py::none(),
                        py::arg("process_noise") = py::none());
}

}  // namespace

// Classes are registered before functions so that the result types exist when a search returns.
// The functions come in pairs of a plain form and a screening form, each with its own choice of
// trailing arguments.
void register_tca(py::module_& module) {
    add_candidate_class(module);
    add_conjunction_class(module);
    add_hit_classes(module);
    // The docstring opens with a signature and a "--" line, the CPython convention for a text
    // signature, so that part must keep its exact layout. Its names and defaults are typed by hand
    // and have to follow the py::arg list.
    add_search_function(module, "find_tca_candidates", &find_candidates_fn,
                        "find_tca_candidates(primary_line1, primary_line2, secondary_line1, secondary_line2, "
                        "window_start_jd, window_end_jd, coarse_step_seconds=60.0, time_tolerance_seconds=1.0e-3)"
                        "\n--\n\n"
                        "Find local TCA candidates between two TLEs over a two-part Julian-date window.\n\n"
                        "`window_start_jd` and `window_end_jd` are `(whole, fraction)` Julian dates.\n"
                        "`coarse_step_seconds` brackets local range minima; each is refined to\n"
                        "`time_tolerance_seconds`. Raises `SolveError` on TLE/SGP4 or finder failure."
                        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
                        "stops it with KeyboardInterrupt.",
                        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
                        py::arg("secondary_line1") = required_argument(),
                        py::arg("secondary_line2") = required_argument(),
                        py::arg("window_start_jd") = required_argument(), py::arg("window_end_jd") = required_argument());
    // The names given at the end of this call are the head and come first in the Python signature;
    // the helper adds the radius, method, covariances and grid after them.
    add_probability_function(
        module, "find_tca_conjunctions", &find_conjunctions_fn,
        "find_tca_conjunctions(primary_line1, primary_line2, secondary_line1, secondary_line2, window_start_jd, "
        "window_end_jd, hard_body_radius_km, method=..., primary_covariance_km2=None, secondary_covariance_km2=None, "
        "coarse_step_seconds=60.0, time_tolerance_seconds=1.0e-3)\n--\n\n"
        "Find TCA candidates between two TLEs and compute Pc at each TCA.\n\n"
        "`hard_body_radius_km` and `method` drive the conjunction Pc module;\n"
        "`primary_covariance_km2` / `secondary_covariance_km2` are optional `(3, 3)`\n"
        "GCRS position covariances (each defaulting to the 1 km^2 identity). Raises\n"
        "`SolveError` on TLE/SGP4, finder, or Pc failure."
        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
        "stops it with KeyboardInterrupt.",
        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
        py::arg("secondary_line1") = required_argument(), py::arg("secondary_line2") = required_argument(),
        py::arg("window_start_jd") = required_argument(), py::arg("window_end_jd") = required_argument());
    // The two covariances sit between the element lines and the window, as in find_propagated_fn.
    // They are required and 6x6, unlike the optional 3x3 matrices of find_tca_conjunctions.
    add_propagated_function(
        module, "find_tca_conjunctions_with_propagated_covariance", &find_propagated_fn,
        "find_tca_conjunctions_with_propagated_covariance(primary_line1, primary_line2, secondary_line1, "
        "secondary_line2, primary_covariance0, secondary_covariance0, window_start_jd, window_end_jd, "
        "hard_body_radius_km, method=..., force_model=..., integrator=..., abs_tol=1.0e-9, rel_tol=1.0e-12, "
        "initial_step_s=60.0, min_step_s=1.0e-6, max_step_s=3600.0, max_steps=1000000, mu_km3_s2=None, "
        "process_noise=None, coarse_step_seconds=60.0, time_tolerance_seconds=1.0e-3)\n--\n\n"
        "Find TCA conjunctions and propagate each object's initial 6x6 covariance to TCA."
        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
        "stops it with KeyboardInterrupt.",
        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
        py::arg("secondary_line1") = required_argument(), py::arg("secondary_line2") = required_argument(),
        py::arg("primary_covariance0") = required_argument(), py::arg("secondary_covariance0") = required_argument(),
        py::arg("window_start_jd") = required_argument(), py::arg("window_end_jd") = required_argument());
    // One list replaces the two secondary lines, and the threshold closes the head, so both grid
    // settings keep their place at the end.
    add_search_function(module, "screen_tca_candidates", &screen_candidates_fn,
                        "screen_tca_candidates(primary_line1, primary_line2, secondaries, window_start_jd, "
                        "window_end_jd, miss_distance_threshold_km, coarse_step_seconds=60.0, "
                        "time_tolerance_seconds=1.0e-3)\n--\n\n"
                        "Screen a primary TLE against a catalog of secondary TLEs, keeping TCAs at or\n"
                        "below `miss_distance_threshold_km`.\n\n"
                        "`secondaries` is a list of `(line1, line2)` tuples; each returned hit carries\n"
                        "the secondary's index in that list. Raises `SolveError` on TLE/SGP4 or finder\n"
                        "failure."
                        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
                        "stops it with KeyboardInterrupt.",
                        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
                        py::arg("secondaries") = required_argument(), py::arg("window_start_jd") = required_argument(),
                        py::arg("window_end_jd") = required_argument(),
                        py::arg("miss_distance_threshold_km") = required_argument());
    // The threshold belongs to the head and so stands before hard_body_radius_km. The two are
    // neighbouring numbers in km, which makes their order here and in screen_conjunctions_fn worth
    // checking after an edit.
    add_probability_function(
        module, "screen_tca_conjunctions", &screen_conjunctions_fn,
        "screen_tca_conjunctions(primary_line1, primary_line2, secondaries, window_start_jd, window_end_jd, "
        "miss_distance_threshold_km, hard_body_radius_km, method=..., primary_covariance_km2=None, "
        "secondary_covariance_km2=None, coarse_step_seconds=60.0, time_tolerance_seconds=1.0e-3)\n--\n\n"
        "Screen a primary TLE against a catalog of secondary TLEs and compute Pc for\n"
        "each threshold breach.\n\n"
        "`secondaries` is a list of `(line1, line2)` tuples. `hard_body_radius_km` and\n"
        "`method` drive the Pc module; the optional `(3, 3)` covariances default to the\n"
        "1 km^2 identity. Raises `SolveError` on TLE/SGP4, finder, or Pc failure."
        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
        "stops it with KeyboardInterrupt.",
        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
        py::arg("secondaries") = required_argument(), py::arg("window_start_jd") = required_argument(),
        py::arg("window_end_jd") = required_argument(), py::arg("miss_distance_threshold_km") = required_argument());
    // There is no separate argument for the secondary covariances: each tuple in secondaries is
    // (line1, line2, covariance), with a 6x6 array as its third element. Only the primary's matrix
    // has a parameter of its own, placed ahead of the list.
    add_propagated_function(
        module, "screen_tca_conjunctions_with_propagated_covariance", &screen_propagated_fn,
        "screen_tca_conjunctions_with_propagated_covariance(primary_line1, primary_line2, primary_covariance0, "
        "secondaries, window_start_jd, window_end_jd, miss_distance_threshold_km, hard_body_radius_km, method=..., "
        "force_model=..., integrator=..., abs_tol=1.0e-9, rel_tol=1.0e-12, initial_step_s=60.0, min_step_s=1.0e-6, "
        "max_step_s=3600.0, max_steps=1000000, mu_km3_s2=None, process_noise=None, coarse_step_seconds=60.0, "
        "time_tolerance_seconds=1.0e-3)\n--\n\n"
        "Screen a TLE catalog and propagate each object's initial 6x6 covariance to TCA."
        "\n\nThe search runs without the interpreter lock, so other threads go on, and Ctrl-C\n"
        "stops it with KeyboardInterrupt.",
        py::arg("primary_line1") = required_argument(), py::arg("primary_line2") = required_argument(),
        py::arg("primary_covariance0") = required_argument(), py::arg("secondaries") = required_argument(),
        py::arg("window_start_jd") = required_argument(), py::arg("window_end_jd") = required_argument(),
        py::arg("miss_distance_threshold_km") = required_argument());
}

}  // namespace veldrian::bind
