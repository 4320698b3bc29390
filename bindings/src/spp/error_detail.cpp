/*
 * Turns the solver's C++ errors into Python exceptions that carry a `detail` dict. Each dict
 * builder reads one error type and writes `family`, `message` and `kind`, plus keys that depend on
 * the kind, with a wrapped error nested under `cause`. The functions that go through
 * build_exception compose the message, pull out the pass count when a selection did not settle,
 * and pass a callback that makes the dict. The callback runs only once the lock is held, since it
 * creates Python objects. A Python failure along the way becomes the pending error instead.
 */
#include "spp/error_detail.hpp"
#include "error.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "astro/time/degrade_reason.hpp"
#include "errors/core_detail.hpp"
#include "exceptions.hpp"
#include "kit/gil.hpp"
#include "positioning/rinex_spp.hpp"
#include "static_positioning/static.hpp"

namespace veldrian::bind {
namespace {

namespace spp = veldrian_core::spp;
using veldrian_core::quality::SolutionValidationError;

// Python code sees these words under `reason`, so changing one changes the interface. Some differ
// from the enumerator's name: InvalidFloat gives `float_parse`. With no default label, a compiler
// can warn about an enumerator that the switch does not list.
std::string_view input_kind_label(spp::SppInputErrorKind kind) {
    switch (kind) {
        case spp::SppInputErrorKind::NotFinite: return "non_finite";
        case spp::SppInputErrorKind::NotPositive: return "not_positive";
        case spp::SppInputErrorKind::Negative: return "negative";
        case spp::SppInputErrorKind::OutOfRange: return "out_of_range";
        case spp::SppInputErrorKind::Missing: return "missing";
        case spp::SppInputErrorKind::InvalidFloat: return "float_parse";
        case spp::SppInputErrorKind::InvalidInteger: return "int_parse";
        case spp::SppInputErrorKind::InvalidCivilDate: return "invalid_civil_date";
        case spp::SppInputErrorKind::InvalidCivilTime: return "invalid_civil_time";
    }
    // Reached only for a value that the switch does not list; without it the function would run
    // off its end.
    return "non_finite";
}

py::dict validation_detail(const SolutionValidationError& error) {
    using Kind = SolutionValidationError::Kind;
    py::dict d;
    d["family"] = "SolutionValidationError";
    d["message"] = utf8_str(error.display());
    d["kind"] = utf8_str(error.kind_text());
    // One shared number, error.value, means something different for each kind, so each case stores
    // it under a key that says what it is. The last two kinds add nothing beyond the common keys.
    switch (error.kind) {
        case Kind::InvalidOptions:
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(error.reason);
            break;
        case Kind::DegenerateGeometryPdop: set_float(d, "pdop", error.value); break;
        case Kind::ImplausiblePosition: set_float(d, "radius_m", error.value); break;
        case Kind::NoConvergence: set_float(d, "residual_rms_m", error.value); break;
        case Kind::DegenerateGeometryRankDeficient:
        case Kind::InvalidResiduals: break;
    }
    return d;
}

// The pass count when the policy error is a solve whose selection did not
// settle.
std::optional<std::uint64_t> unsettled_passes(const spp::SolvePolicyError& error) {
    // get_if gives null for any other alternative, so the count can come only from a Solve error
    // that wraps a SelectionUnsettled; every other policy error yields no value.
    const auto* solve = std::get_if<spp::solve_policy_error::Solve>(&error.value);
    if (!solve) return std::nullopt;
    const auto* unsettled = solve->error.get_if<spp::spp_error::SelectionUnsettled>();
    if (!unsettled) return std::nullopt;
    return unsettled->passes;
}

// The detail parameter is a callable, not a finished dict, because building the dict must wait
// until the lock is held. It is called before this function returns, so callers can capture their
// error by reference.
PendingError build_exception(const std::string& message, std::optional<std::uint64_t> passes, const auto& detail) {
    const LockHeld gil;
    try {
        // The test is whether passes holds a value, not what the value is, so a count of 0 would
        // still select the unsettled type and set the attribute.
        py::object cls = passes ? selection_unsettled_error_type() : solve_error_type();
        py::object instance = cls(utf8_str(message));
        if (passes) instance.attr("passes") = py::int_(*passes);
        instance.attr("detail") = detail();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // A failure while making the exception or its detail takes the place of the solver error,
        // rather than escaping to the caller as a C++ exception.
        return PendingError::from_python_error(e);
    }
}

}  // namespace

py::dict least_squares_detail(const veldrian_core::astro::math::least_squares::SolveError& error) {
    using Kind = veldrian_core::astro::math::least_squares::SolveError::Kind;
    py::dict d;
    d["family"] = "LeastSquaresSolveError";
    d["message"] = utf8_str(error.message());
    // The `field` and `reason` keys exist only in the invalid_input form, so a reader of the dict
    // should look at `kind` first.
    if (error.kind == Kind::SingularJacobian) {
        d["kind"] = "singular_jacobian";
    } else {
        d["kind"] = "invalid_input";
        d["field"] = utf8_str(error.field);
        d["reason"] = utf8_str(error.reason);
    }
    return d;
}

py::dict spp_detail(const spp::SppError& error) {
    namespace e = spp::spp_error;
    py::dict d;
    d["family"] = "SppError";
    d["message"] = utf8_str(error.message());
    // Each `if constexpr` branch is compiled only for its own alternative, so it can use members
    // the others lack. The final else takes whatever is left and reads c.reason, so a new
    // alternative needs its own branch ahead of it.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, e::InvalidInput>) {
                d["kind"] = "invalid_input";
                d["field"] = utf8_str(c.field);
                d["reason"] = utf8_str(input_kind_label(c.kind));
            } else if constexpr (std::is_same_v<T, e::TooFewSatellites>) {
                d["kind"] = "too_few_satellites";
                d["used"] = py::int_(c.usable);
                d["required"] = py::int_(c.required);
            } else if constexpr (std::is_same_v<T, e::DegenerateGeometry>) {
                // Published as `singular`, the same kind that static_detail uses, with the
                // least-squares error as a nested dict.
                d["kind"] = "singular";
                d["cause"] = least_squares_detail(c.error);
            } else if constexpr (std::is_same_v<T, e::DuplicateObservation>) {
                d["kind"] = "duplicate_observation";
                d["satellite_id"] = utf8_str(c.satellite.token());
            } else if constexpr (std::is_same_v<T, e::EphemerisLost>) {
                d["kind"] = "ephemeris_lost";
                d["satellite_id"] = utf8_str(c.satellite.token());
            } else if constexpr (std::is_same_v<T, e::SelectionUnsettled>) {
                d["kind"] = "selection_unsettled";
                d["passes"] = py::int_(c.passes);
            } else if constexpr (std::is_same_v<T, e::NotCovered>) {
                d["kind"] = "not_covered";
                d["epoch_j2000_s"] = py::float_(c.epoch_j2000_s);
                d["first_j2000_s"] = py::float_(c.first_j2000_s);
                d["last_j2000_s"] = py::float_(c.last_j2000_s);
            } else {
                d["kind"] = "ut1_outside_coverage";
                d["reason"] = utf8_str(veldrian_core::astro::time::degrade_reason_label(c.reason));
            }
        },
        error.value);
    return d;
}

py::dict policy_detail(const spp::SolvePolicyError& error, std::optional<std::uint64_t> epoch_index,
                       std::string_view prefix) {
    namespace pe = spp::solve_policy_error;
    py::dict d;
    d["family"] = "SolvePolicyError";
    // The prefix goes on this outer message only; the dict under `cause` keeps its own text
    // without it.
    d["message"] = utf8_str(std::string(prefix) + error.message());
    // The key is written whenever an index was given, including 0 for the first epoch, and is
    // absent otherwise.
    if (epoch_index) d["epoch_index"] = py::int_(*epoch_index);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, pe::Solve>) {
                d["kind"] = "solve";
                d["cause"] = spp_detail(c.error);
            } else if constexpr (std::is_same_v<T, pe::Validation>) {
                d["kind"] = "validation";
                d["cause"] = validation_detail(c.error);
            } else {
                d["kind"] = "no_coarse_solution";
            }
        },
        error.value);
    return d;
}

PendingError spp_error(const spp::SppError& error, std::string_view prefix) {
    std::optional<std::uint64_t> passes;
    if (const auto* u = error.get_if<spp::spp_error::SelectionUnsettled>()) passes = u->passes;
    // The prefix reaches the exception text but not the message inside `detail`, whereas
    // policy_detail puts it in both.
    return build_exception(std::string(prefix) + error.message(), passes, [&] { return spp_detail(error); });
}

py::dict static_detail(const veldrian_core::static_positioning::StaticSolveError& error) {
    namespace e = veldrian_core::static_positioning::static_error;
    py::dict d;
    d["family"] = "StaticSolveError";
    d["message"] = utf8_str(error.message());
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, e::EmptyEpochs>) {
                d["kind"] = "empty_epochs";
            } else if constexpr (std::is_same_v<T, e::InvalidInput>) {
                d["kind"] = "invalid_input";
                d["field"] = utf8_str(c.field);
                d["reason"] = utf8_str(input_kind_label(c.kind));
            } else if constexpr (std::is_same_v<T, e::EpochInput>) {
                d["kind"] = "epoch_input";
                d["epoch_index"] = py::int_(c.epoch_index);
                // The cause is a complete spp_detail dict, so a reader can go from the static
                // error to the epoch and on to the SPP failure inside it.
                d["cause"] = spp_detail(c.cause);
            } else if constexpr (std::is_same_v<T, e::DuplicateObservation>) {
                d["kind"] = "duplicate_observation";
                d["epoch_index"] = py::int_(c.epoch_index);
                d["satellite_id"] = utf8_str(c.satellite_id.token());
            } else if constexpr (std::is_same_v<T, e::TooFewMeasurements>) {
                d["kind"] = "too_few_measurements";
                d["used"] = py::int_(c.used);
                d["required"] = py::int_(c.required);
            } else if constexpr (std::is_same_v<T, e::EphemerisLost>) {
                d["kind"] = "ephemeris_lost";
                d["epoch_index"] = py::int_(c.epoch_index);
                d["satellite_id"] = utf8_str(c.satellite_id.token());
            } else if constexpr (std::is_same_v<T, e::Singular>) {
                d["kind"] = "singular";
                d["cause"] = least_squares_detail(c.cause);
            } else if constexpr (std::is_same_v<T, e::SelectionUnsettled>) {
                d["kind"] = "selection_unsettled";
                d["passes"] = py::int_(c.passes);
            } else {
                d["kind"] = "ut1_outside_coverage";
                d["reason"] = utf8_str(veldrian_core::astro::time::degrade_reason_label(c.reason));
            }
        },
        error.value);
    return d;
}

// The pass count ends up in two places: after 12 passes, both the `passes` attribute of the
// exception and `detail["passes"]` read 12.
PendingError static_solve_err(const veldrian_core::static_positioning::StaticSolveError& error) {
    std::optional<std::uint64_t> passes;
    if (const auto* u = error.get_if<veldrian_core::static_positioning::static_error::SelectionUnsettled>()) {
        passes = u->passes;
    }
    return build_exception(error.message(), passes, [&] { return static_detail(error); });
}

PendingError facade_spp_error(const veldrian::Error& error, std::string_view prefix,
                              std::optional<std::uint64_t> epoch_index) {
    const auto* spp_case = std::get_if<veldrian::error_case::Spp>(&error.value);
    // Errors of any other family leave here with just the prefix and their display text.
    if (!spp_case) return to_solve_err(std::string(prefix) + error.display());
    const auto& policy = spp_case->error;
    // Because unsettled_passes looks through the policy wrapper, an unsettled selection raises the
    // same exception type here as it does through spp_error.
    return build_exception(std::string(prefix) + policy.message(), unsettled_passes(policy),
                           [&] { return policy_detail(policy, epoch_index, prefix); });
}

// Builds its exception from value_error_class instead of the two solver types, so it does not use
// build_exception, but it keeps the same pattern: take the lock, build, and turn a Python failure
// into the result.
PendingError rinex_spp_error(const veldrian_core::positioning::RinexSppError& error) {
    namespace re = veldrian_core::positioning::rinex_spp_error;
    const LockHeld lock;
    try {
        py::dict d;
        d["family"] = "RinexSppError";
        d["message"] = utf8_str(error.display());
        if (const auto* failed = std::get_if<re::Observation>(&error.value)) {
            d["kind"] = "observation";
            d["cause"] = core_error_detail(failed->error);
        } else if (const auto* uncovered = std::get_if<re::NotCovered>(&error.value)) {
            d["kind"] = "not_covered";
            // Both spans are (first, last) tuples in the same time scale, so the two can be
            // compared directly.
            d["ephemeris_j2000_s"] =
                py::make_tuple(uncovered->ephemeris.first_j2000_s, uncovered->ephemeris.last_j2000_s);
            d["observations_j2000_s"] =
                py::make_tuple(uncovered->observations.first_j2000_s, uncovered->observations.last_j2000_s);
        } else {
            d["kind"] = "missing_approx_position";
        }
        py::object instance = PendingError(&value_error_class, error.display()).instance();
        // The C API signals failure through its return value and leaves the Python error set.
        // Constructing error_already_set picks that error up, so the catch below treats it like
        // any other.
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

}  // namespace veldrian::bind
