// The reusable precise interpolant as a Python object, and the answer
// classes of single ephemeris-source queries.
//
// An interpolant gathers every satellite's nodes and fits its clock arcs
// once, when it is built; queries only look them up. Objects share the
// built interpolant and never change it, so a copy with other options is
// a new object.
#include "sp3/precise_interpolant.hpp"

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/core_detail.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::precise_interpolant {

namespace interp = veldrian_core::sp3::interp;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::spp::source::PositionClockResult;

// Moves interpolants between Python and the core, and registers the interpolant class together
// with two answer classes for single queries. The builders read their arguments with the
// interpreter lock held, build, apply a gap threshold factor where one is given, and end in
// shared(), which yields the pointer type the Python class holds. Position queries go through the
// ephemeris_queries helpers, with interpolation_error deciding the exception. interpolant_class
// and the conversions to Python look up registered types, so they work only after the matching
// register function has run.
InterpolantClass interpolant_class() {
    return py::reinterpret_borrow<InterpolantClass>(py::type::of<PreciseEphemerisInterpolant>());
}

// The result refers to the value inside the Python object, so it is valid only while the caller
// keeps that object alive.
const ExactEpochQuery& epoch_query_arg(py::handle obj, const char* name) {
    // The explicit return type keeps this a reference. A deduced one would be a copy, and the
    // function would return a reference to a temporary.
    return arg_convert(name, [&]() -> const ExactEpochQuery& {
        return value_from_py<ExactEpochQuery>(obj, "ExactEpochQuery");
    });
}

// The pointer shares ownership with the Python object, so the interpolant stays alive for a caller
// that works on after the object itself is gone.
InterpolantPtr interpolant_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        // Also turns None away, which the cast below would otherwise convert to an empty pointer.
        if (!py::isinstance<PreciseEphemerisInterpolant>(obj)) {
            throw type_conversion_error(obj, "PreciseEphemerisInterpolant");
        }
        return obj.cast<InterpolantPtr>();
    });
}

// Takes the interpolant by value and moves it into shared storage, so a caller that passes a
// temporary does not pay for a copy of its nodes.
py::object interpolant_to_py(PreciseEphemerisInterpolant interpolant) {
    return py::cast(std::make_shared<PreciseEphemerisInterpolant>(std::move(interpolant)));
}

// pybind11 copies an object passed by const reference, so the Python result does not depend on how
// long the argument lives. The same holds for query_state_to_py.
py::object clock_relativity_to_py(const interp::ClockRelativity& outcome) { return py::cast(outcome); }

py::object query_state_to_py(const PositionClockResult& state) { return py::cast(state); }

namespace {

// These strings are the public values of the kind property, so changing one changes the Python
// interface. Unavailable leaves the switch and shares the final return, which also gives a result
// for a value outside the enumerators.
const char* relativity_kind(interp::ClockRelativity::Kind kind) {
    switch (kind) {
        case interp::ClockRelativity::Kind::NotApplicable:
            return "not_applicable";
        case interp::ClockRelativity::Kind::Term:
            return "term";
        case interp::ClockRelativity::Kind::Unavailable:
            break;
    }
    return "unavailable";
}

// A failed interpolation: SolveError with the core text and its detail.
PendingError interpolation_error(const Error& error) { return attach_core_error_detail(to_solve_err(error), error); }

// Serves the builders that start from samples. Without a factor the interpolant is handed back
// with the options it was built with.
PreciseEphemerisInterpolant with_factor(PreciseEphemerisInterpolant built, const std::optional<double>& factor) {
    // Judged only after the build, so a refused sample set is reported
    // ahead of a bad factor.
    if (!factor) return built;
    // checked_options may throw, and the finished build is then discarded.
    // with_interpolation_options gives a new interpolant and leaves this one unchanged.
    return built.with_interpolation_options(precise_samples::checked_options(*factor));
}

// Wraps a finished interpolant in the pointer type the class is registered with, so pybind11 hands
// out an object that shares it and does not copy it.
InterpolantPtr shared(PreciseEphemerisInterpolant interpolant) {
    return std::make_shared<PreciseEphemerisInterpolant>(std::move(interpolant));
}

// ------------------------------------------------------------ builders

// The samples of months of orbits, millions of them, are grouped and fitted
// without the interpreter lock (they are the call's own copies), and Ctrl-C
// stops the work; a refusal is raised once the lock is back.

InterpolantPtr from_sp3(py::object source, py::object gap_threshold_factor) {
    // A reference into the Python product, which the by-value source parameter keeps alive while
    // the lock is released below.
    const auto& product = arg_convert("source", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(source, "Sp3");
    });
    // An argument of the wrong type is refused here. Whether the number itself is acceptable is
    // decided by checked_options.
    const std::optional<double> factor = precise_samples::optional_gap_factor_arg(gap_threshold_factor);
    // A product is never refused, so the factor is judged first here. The
    // series of a product of months take seconds to fit: without the
    // interpreter lock (the product never changes), and Ctrl-C stops them.
    std::optional<veldrian_core::sp3::Sp3InterpolationOptions> options;
    // Checked while the lock is held, because a refusal raises a Python exception. The lambda
    // below then needs only plain C++ values.
    if (factor) options = precise_samples::checked_options(*factor);
    // Both returns in the lambda must give the same type, since its return type is deduced from
    // them.
    return shared(interruptible_without_gil([&] {
        PreciseEphemerisInterpolant built = PreciseEphemerisInterpolant::from_sp3(product);
        if (!options) return built;
        // Replaces the options after the build, giving a second interpolant; the first one is
        // dropped when the lambda returns.
        return built.with_interpolation_options(*options);
    }));
}

// The rows are copied out of the Python list first, so another thread may change the list while
// the build runs without the lock. A factor of the wrong type is refused before the build, a
// number that is out of range only after it: unusable samples together with an unusable number
// report the samples.
InterpolantPtr from_samples(py::object samples, py::object gap_threshold_factor) {
    const auto records = precise_samples::sample_list_arg(samples, "samples");
    const std::optional<double> factor = precise_samples::optional_gap_factor_arg(gap_threshold_factor);
    auto built = interruptible_without_gil([&] { return PreciseEphemerisInterpolant::from_samples(records); });
    // The refusal comes out of the unlocked section as a value and is raised here, with the lock
    // held.
    if (!built) throw precise_samples::precise_samples_error(built.error());
    // The factor is applied with the lock held again, after the fit.
    return shared(with_factor(std::move(*built), factor));
}

// Takes no factor, so the result keeps the options the core gives it; a caller who needs another
// factor uses with_interpolation_options on the result. Samples are converted before accuracy, so
// with both wrong the samples are reported.
InterpolantPtr from_samples_with_accuracy(py::object samples, py::object accuracy) {
    const auto records = precise_samples::sample_list_arg(samples, "samples");
    const auto sidecar = precise_samples::accuracy_list_arg(accuracy, "accuracy");
    // Both lists are the call's own copies, and capturing them by reference is enough because the
    // lambda has finished before this frame ends.
    auto built = interruptible_without_gil(
        [&] { return PreciseEphemerisInterpolant::from_samples_with_accuracy(records, sidecar); });
    if (!built) throw precise_samples::precise_samples_error(built.error());
    return shared(std::move(*built));
}

InterpolantPtr from_precise_ephemeris_samples(py::object source, py::object gap_threshold_factor) {
    // Refers to the samples inside the source object, which the parameter keeps alive for the
    // call.
    const auto& samples = precise_samples::samples_arg(source, "source");
    const std::optional<double> factor = precise_samples::optional_gap_factor_arg(gap_threshold_factor);
    // Unlike the other builders, this one builds with the interpreter lock held, and the core
    // returns the interpolant directly, so there is no refusal to translate. As in from_samples,
    // the factor's value is judged after the build.
    return shared(with_factor(PreciseEphemerisInterpolant::from_precise_ephemeris_samples(samples), factor));
}

// The factor is required here and read as a plain number, not as an optional one. The original
// stays as it was, so queries running on it in other threads are not affected.
InterpolantPtr with_interpolation_options(const PreciseEphemerisInterpolant& self, py::object gap_threshold_factor) {
    const double factor = arg_f64(gap_threshold_factor, "gap_threshold_factor");
    return shared(self.with_interpolation_options(precise_samples::checked_options(factor)));
}

// ------------------------------------------------------------ queries

constexpr const char* kInterpolantDoc =
    "A reusable precise-ephemeris interpolant with cached per-satellite nodes.\n\n"
    "Build it once from an Sp3 product, from raw PreciseEphemerisSample rows, or from an existing\n"
    "PreciseEphemerisSamples source. State queries use seconds since J2000 in the source time scale and\n"
    "return ECEF metres plus optional clock seconds, matching the scalar precise-ephemeris evaluator.";

}  // namespace

// Instances are made by query_state_to_py and hold their own copy of the answer, so they stay
// valid after the source they came from is gone.
void register_query_state(py::module_& module) {
    using S = PositionClockResult;
    auto cls = add_class<S>(module, "EphemerisQueryState",
                            "The answer of a single ephemeris-source state query: ECEF position in metres, clock\n"
                            "offset in seconds, the source's group delay and whether the answer is degraded.",
                            py::is_final());
    no_constructor(cls);
    // A new list on each access, so changing it in Python does not change the stored answer.
    cls.def_property_readonly(
        "position_ecef_m",
        [](const S& s) {
            py::list out;
            for (double v : s.position_ecef_m) out.append(py::float_(v));
            return out;
        },
        "Satellite ECEF position, metres, as a list of three floats.");
    cls.def_property_readonly(
        "clock_s", [](const S& s) { return s.clock_s; }, "Satellite clock offset, seconds.");
    // Tests whether a delay is present, not its value: a delay of 0.0 comes back as 0.0 and not as
    // None. Both branches are wrapped as py::object because the conditional needs one common type.
    cls.def_property_readonly(
        "group_delay_s",
        [](const S& s) { return s.group_delay_s ? py::object(py::float_(*s.group_delay_s)) : py::object(py::none()); },
        "The source's group delay for the satellite, seconds, or None when it has none.");
    // The return type is spelled out because None and a str are different C++ types and could not
    // be deduced together. An empty ut1_degraded means the answer is not degraded.
    cls.def_property_readonly(
        "degraded_reason",
        [](const S& s) -> py::object {
            if (!s.ut1_degraded) return py::none();
            return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*s.ut1_degraded)));
        },
        "\"before_coverage\" or \"after_coverage\" when the answer was computed for an instant outside the\n"
        "UT1 table, None otherwise.");
}

// Instances come from clock_relativity_to_py. The two properties are meant to be read together:
// kind says why term_s is None when it is.
void register_clock_relativity(py::module_& module) {
    using R = interp::ClockRelativity;
    auto cls = add_class<R>(module, "ClockRelativity",
                            "The outcome of a relativistic clock term query for a state: kind \"not_applicable\"\n"
                            "(the source's clock already contains the term), \"term\" (term_s holds it, seconds)\n"
                            "or \"unavailable\".",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind", [](const R& r) { return std::string(relativity_kind(r.kind)); },
        "\"not_applicable\", \"term\" or \"unavailable\".");
    // Presence decides here, not the number, so a term that is exactly 0.0 is returned as 0.0.
    cls.def_property_readonly(
        "term_s", [](const R& r) { return r.value() ? py::object(py::float_(*r.value())) : py::object(py::none()); },
        "The relativistic clock term, seconds, for kind \"term\"; None otherwise.");
}

// Returns the class object so that the caller can go on adding to it, which the two registrations
// above do not offer. interpolant_class() gives the same Python type later on.
InterpolantClass register_interpolant(py::module_& module) {
    using I = PreciseEphemerisInterpolant;
    // The holder type must remain InterpolantPtr: the builders return that pointer and
    // interpolant_arg casts to it.
    auto cls = add_class<I, InterpolantPtr>(module, "PreciseEphemerisInterpolant", kInterpolantDoc, py::is_final());
    // The static builders below take the place of a constructor, so an instance has a finished
    // build behind it.
    no_constructor(cls);
    cls.def_static("from_sp3", &from_sp3,
                   "from_sp3(source, gap_threshold_factor=None)\n--\n\n"
                   "Build a cached interpolant from a parsed SP3 product.",
                   py::arg("source"), py::arg("gap_threshold_factor") = py::none());
    cls.def_static("from_samples", &from_samples,
                   "from_samples(samples, gap_threshold_factor=None)\n--\n\n"
                   "Build a cached interpolant directly from precise-ephemeris samples.",
                   py::arg("samples"), py::arg("gap_threshold_factor") = py::none());
    cls.def_static("from_samples_with_accuracy", &from_samples_with_accuracy,
                   "from_samples_with_accuracy(samples, accuracy)\n--\n\n", py::arg("samples"), py::arg("accuracy"));
    cls.def_static("from_precise_ephemeris_samples", &from_precise_ephemeris_samples,
                   "from_precise_ephemeris_samples(source, gap_threshold_factor=None)\n--\n\n"
                   "Build a cached interpolant from an existing sample-backed source.",
                   py::arg("source"), py::arg("gap_threshold_factor") = py::none());
    // An instance method, not a static one: it starts from the nodes this object already holds, so
    // trying another factor does not need the SP3 product or the samples again.
    cls.def("with_interpolation_options", &with_interpolation_options,
            "with_interpolation_options($self, gap_threshold_factor)\n--\n\n"
            "Return a copy of this interpolant with an explicit gap threshold factor.",
            py::arg("gap_threshold_factor"));
    cls.def_property_readonly(
        "gap_threshold_factor", [](const I& i) { return i.gap_threshold_factor(); },
        "SP3 interpolation gap threshold factor carried by this interpolant.");
    cls.def_property_readonly(
        "time_scale", [](const I& i) { return frames::time_scale_to_py(i.time_scale()); },
        "Time scale of the source epochs used to build this handle.");
    // Only the tokens are copied into a new list; the satellite set of the interpolant stays
    // fixed.
    cls.def_property_readonly(
        "satellites",
        [](const I& i) {
            py::list out;
            for (const GnssSatelliteId& s : i.satellites()) out.append(py::str(s.token()));
            return out;
        },
        "Satellite tokens this handle can interpolate, ascending.");
    // The helper is the one the artifact class uses too. Passing interpolation_error makes a
    // failed lookup a SolveError with the core's detail attached.
    cls.def(
        "position_at_j2000_seconds",
        [](const I& i, py::object satellite, py::object epoch_j2000_s) {
            return ephemeris_queries::precise_state_at_j2000_seconds(i, satellite, epoch_j2000_s,
                                                                     &interpolation_error);
        },
        "position_at_j2000_seconds($self, satellite, epoch_j2000_s)\n--\n\n"
        "Interpolate one satellite state at seconds since J2000.\n\n"
        "Returns an Sp3State whose position is ECEF metres and whose clock is seconds or None. Raises\n"
        "ValueError for a malformed satellite token and SolveError for out-of-coverage or\n"
        "missing-source cases.",
        py::arg("satellite"), py::arg("epoch_j2000_s"));
    cls.def(
        "position_at_epoch_query",
        [](const I& i, py::object satellite, py::object epoch) {
            return ephemeris_queries::precise_state_at_epoch_query(i, satellite, epoch, &interpolation_error);
        },
        "position_at_epoch_query($self, satellite, epoch)\n--\n\n", py::arg("satellite"), py::arg("epoch"));
    // No error mapper is passed here or in the relativity query below, so their exceptions are
    // chosen inside ephemeris_queries. The state epoch goes before the selection epoch, and since
    // both are plain objects the compiler would not notice a swap.
    cls.def(
        "ephemeris_variance_at_epoch_query",
        [](const I& i, py::object satellite, py::object state_epoch, py::object selection_epoch) {
            return ephemeris_queries::source_variance_at_epoch_query(i, satellite, state_epoch, selection_epoch);
        },
        "ephemeris_variance_at_epoch_query($self, satellite, state_epoch, selection_epoch)\n--\n\n",
        py::arg("satellite"), py::arg("state_epoch"), py::arg("selection_epoch"));
    cls.def(
        "clock_relativity_for_state_at_epoch_query",
        [](const I& i, py::object satellite, py::object epoch, py::object position_ecef_m) {
            return ephemeris_queries::source_clock_relativity_at_epoch_query(i, satellite, epoch, position_ecef_m);
        },
        "clock_relativity_for_state_at_epoch_query($self, satellite, epoch, position_ecef_m)\n--\n\n",
        py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    // Shows how many satellites there are, not their tokens: an interpolant with 32 satellites
    // gives the number 32.
    cls.def("__repr__", [](const I& i) {
        return Repr("PreciseEphemerisInterpolant").field("satellites", plain(i.satellites().size())).str();
    });
    return cls;
}

}  // namespace veldrian::bind::precise_interpolant
