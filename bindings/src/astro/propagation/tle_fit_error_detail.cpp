/*
 * Turns a failed element-set fit into a pending Python exception whose detail attribute is a tree
 * of dictionaries. tle_fit_error builds the exception, and tle_fit_detail picks the fields for the
 * error's kind. Where another error lies beneath, the SGP4, solver or TLE builder fills "cause",
 * and a solver error may nest a numeric-backend one further down. Each error dictionary starts
 * from detail(), so a reader can descend through "cause" and find the same three leading keys at
 * each level. All of it creates Python objects, so the interpreter lock must be held throughout.
 */
#include "astro/propagation/tle_fit_error_detail.hpp"

#include <string>
#include <utility>

#include "errors/core_detail.hpp"
#include "exceptions.hpp"
#include "astro/propagation/fit.hpp"

namespace veldrian::bind {

namespace {

namespace sgp4 = veldrian_core::astro::sgp4;
namespace fit = veldrian_core::astro::sgp4::fit;
namespace tle = veldrian_core::astro::tle;
using kestrum::trf::BackendError;
using kestrum::trf::TrfError;

// The returned words are what Python code sees under "reason", so changing one changes the
// interface.
const char* sgp4_input_kind(sgp4::Sgp4InputErrorKind kind) {
    using K = sgp4::Sgp4InputErrorKind;
    switch (kind) {
        case K::NotFinite: return "non_finite";
        case K::NotPositive: return "not_positive";
        case K::Negative: return "negative";
        case K::OutOfRange: return "out_of_range";
        case K::Missing: return "missing";
        case K::InvalidFloat: return "float_parse";
        case K::InvalidInteger: return "int_parse";
        case K::InvalidCivilDate: return "invalid_civil_date";
        case K::InvalidCivilTime: return "invalid_civil_time";
    }
    // Reached only when kind matches none of the cases; such a value shares the word of
    // OutOfRange.
    return "out_of_range";
}

// The result has one of two shapes: "failed" carries a reason text, "bad_dimensions" carries three
// sizes.
py::dict backend_detail(const BackendError& error) {
    const std::string message = error.text();
    if (error.kind == BackendError::Kind::Failed) {
        py::dict d = detail("BackendError", "failed", message);
        d["reason"] = utf8_str(error.message);
        return d;
    }
    // Any kind other than Failed ends here, so a further kind would need its own branch above.
    py::dict d = detail("BackendError", "bad_dimensions", message);
    d["expected_m"] = py::int_(error.expected_m);
    d["expected_n"] = py::int_(error.expected_n);
    d["got"] = py::int_(error.got);
    return d;
}

py::dict trf_detail(const TrfError& error) {
    using K = TrfError::Kind;
    // Indexed by the numeric value of error.kind, so the words must stand in enumerator order:
    // value 4 gives "insufficient_rows" and value 15 gives "backend". A new enumerator needs its
    // word at the same position.
    static constexpr const char* kKinds[] = {
        "empty_residual",          "empty_parameters",        "non_finite_parameters",
        "non_finite_initial_residual", "insufficient_rows",   "size_overflow",
        "degree_overflow",         "invalid_max_nfev",        "invalid_f_scale",
        "invalid_x_scale_length",  "invalid_x_scale_value",   "invalid_jacobian_length",
        "invalid_residual_length", "invalid_slice_length",    "invalid_svd_output",
        "backend",
    };
    py::dict d = detail("TrfError", kKinds[static_cast<std::size_t>(error.kind)], error.text());
    // Captures d by reference and writes into it directly; the three length kinds and
    // LengthMismatch share it so that their keys stay the same.
    const auto lengths = [&] {
        d["expected"] = py::int_(error.expected);
        d["got"] = py::int_(error.got);
    };
    switch (error.kind) {
        case K::Underdetermined:
        case K::SizeOverflow:
            d["m"] = py::int_(error.m);
            d["n"] = py::int_(error.n);
            break;
        case K::DegreeOverflow: d["degree"] = py::int_(error.degree); break;
        case K::InvalidFScale: float_field(d, "f_scale", error.value); break;
        case K::XScaleLength:
        case K::JacobianLength:
        case K::ResidualLength: lengths(); break;
        case K::InvalidXScale:
            d["index"] = py::int_(error.index);
            float_field(d, "value", error.value);
            break;
        case K::LengthMismatch:
            d["what"] = utf8_str(error.what);
            lengths();
            break;
        case K::InvalidSvdOutput: d["reason"] = utf8_str(error.message); break;
        // The innermost level: the backend's own dictionary goes under "cause" of this one.
        case K::Backend: {
            py::dict cause = backend_detail(error.backend);
            d["cause"] = std::move(cause);
            break;
        }
        // The remaining kinds have no data of their own and keep just the three common keys.
        default: break;
    }
    return d;
}

py::dict tle_detail(const tle::TleError& error) {
    using K = tle::TleError::Kind;
    // Ordered like the enumerators of TleError::Kind, as in trf_detail: value 0 gives "non_ascii"
    // and value 8 gives "checksum_not_digit".
    static constexpr const char* kKinds[] = {
        "non_ascii",     "format", "satellite_mismatch", "invalid_catalog_number", "catalog_number_out_of_range",
        "invalid_field", "field",  "checksum_mismatch",  "checksum_not_digit",
    };
    py::dict d = detail("TleError", kKinds[static_cast<std::size_t>(error.kind)], error.display());
    switch (error.kind) {
        case K::InvalidCatalogNumber:
            d["value"] = utf8_str(error.text);
            d["reason"] = utf8_str(error.reason);
            break;
        case K::CatalogNumberUnencodable: d["catalog_number"] = py::int_(error.number); break;
        case K::InvalidField:
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(error.reason);
            break;
        case K::Parse: d["field_message"] = utf8_str(error.text); break;
        // "expected" is the checksum stated in the line and "computed" the one worked out from it,
        // so the two differ in this case.
        case K::ChecksumMismatch:
            d["line_label"] = utf8_str(error.line_label);
            d["expected"] = py::int_(error.stated);
            d["computed"] = py::int_(error.computed);
            break;
        case K::ChecksumNotDigit:
            d["line_label"] = utf8_str(error.line_label);
            // Builds a one-character string from the offending char: count 1, then the character.
            d["found"] = utf8_str(std::string(1, error.found));
            d["computed"] = py::int_(error.computed);
            break;
        default: break;
    }
    return d;
}

// Takes the fit by value because it is moved on into the Python object. This dictionary is a
// result, not an error, so it has no "family", "kind" or "message".
py::dict best_effort_fit(fit::TleFit value) {
    py::dict d;
    // These three values are copied out before value is moved below; reading them afterwards would
    // look into a moved-from object.
    const auto exact = value.omm.exact_sgp4_epoch;
    const bool quantize = value.omm.quantize_tle_derived_fields;
    const auto days = value.elements.sgp4_epoch_days;
    d["value"] = propagation::make_tle_fit(std::move(value));
    // The pair becomes a two-element tuple with its parts kept apart; an absent epoch becomes
    // None, so the key is present either way.
    d["omm_exact_sgp4_epoch"] = exact ? py::object(py::make_tuple(exact->first, exact->second)) : py::none();
    d["omm_quantize_tle_derived_fields"] = py::bool_(quantize);
    d["element_set_omm_epoch_days"] = days ? py::object(py::float_(*days)) : py::none();
    return d;
}

}  // namespace

// Callers add their own fields to the returned dictionary, and those follow the common three
// because a Python dict keeps insertion order.
py::dict detail(const char* family, const char* kind, const std::string& message) {
    py::dict d;
    d["family"] = utf8_str(family);
    d["kind"] = utf8_str(kind);
    d["message"] = utf8_str(message);
    return d;
}

void float_field(py::dict& dictionary, const char* key, double value) { set_float(dictionary, key, value); }

py::dict sgp4_detail(const sgp4::Error& error) {
    using K = sgp4::Error::Kind;
    switch (error.kind) {
        case K::InvalidInput: {
            py::dict d = detail("Sgp4Error", "invalid_input", error.display());
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(sgp4_input_kind(error.input_kind));
            return d;
        }
        case K::NonFinite: {
            py::dict d = detail("Sgp4Error", "non_finite_output", error.display());
            d["field"] = utf8_str(error.field);
            return d;
        }
        case K::InvalidTle: {
            py::dict d = detail("Sgp4Error", "invalid_tle", error.display());
            d["reason"] = utf8_str(error.message);
            return d;
        }
        // The kind word is the general "sgp4"; the numeric code tells such errors apart.
        case K::Code: {
            py::dict d = detail("Sgp4Error", "sgp4", error.display());
            d["code"] = py::int_(error.code);
            return d;
        }
        case K::ResonanceStepBudget: {
            py::dict d = detail("Sgp4Error", "resonance_step_budget", error.display());
            d["budget"] = py::int_(error.budget);
            return d;
        }
    }
    // A kind outside the cases also reads "sgp4" but has no "code" key.
    return detail("Sgp4Error", "sgp4", error.display());
}

// Takes the error by value because the DidNotConverge case moves the fit out of it.
py::dict tle_fit_detail(fit::TleFitError error) {
    using K = fit::TleFitError::Kind;
    // Also in enumerator order: value 0 gives "arc_too_short" and value 12 gives "tle_encode".
    static constexpr const char* kKinds[] = {
        "arc_too_short", "invalid_input",       "epochs_not_increasing",       "epoch_outside_arc",
        "mixed_velocity_presence", "not_elliptical", "inclination_near_retrograde", "seed_propagation",
        "solver",        "solution_infeasible", "did_not_converge",            "final_elements",
        "tle_encode",
    };
    // The message is taken while the error is still whole, before a case below can move its fit
    // away.
    py::dict d = detail("TleFitError", kKinds[static_cast<std::size_t>(error.kind)], error.display());
    switch (error.kind) {
        case K::ArcTooShort:
            d["samples"] = py::int_(error.samples);
            d["needed"] = py::int_(error.needed);
            break;
        case K::InvalidInput:
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(error.reason);
            break;
        case K::EpochsNotIncreasing: d["index"] = py::int_(error.index); break;
        case K::InclinationNearRetrograde: float_field(d, "inclination_deg", error.inclination_deg); break;
        // The sample's position is named "epoch_index" here, but plain "index" for
        // EpochsNotIncreasing.
        case K::SeedPropagation: {
            d["epoch_index"] = py::int_(error.index);
            py::dict cause = sgp4_detail(error.sgp4);
            d["cause"] = std::move(cause);
            break;
        }
        case K::Solver: {
            py::dict cause = trf_detail(error.trf);
            d["cause"] = std::move(cause);
            break;
        }
        case K::DidNotConverge: {
            // Dereferenced twice without a test, so an error of this kind must arrive with its fit
            // set. The fit is moved out, which leaves error.fit spent.
            py::dict fit_dict = best_effort_fit(std::move(**error.fit));
            d["best_effort_fit"] = std::move(fit_dict);
            break;
        }
        // Carries the same sort of SGP4 cause as SeedPropagation, but without an epoch index.
        case K::FinalElements: {
            py::dict cause = sgp4_detail(error.sgp4);
            d["cause"] = std::move(cause);
            break;
        }
        case K::TleEncode: {
            py::dict cause = tle_detail(error.tle);
            d["cause"] = std::move(cause);
            break;
        }
        default: break;
    }
    return d;
}

PendingError tle_fit_error(fit::TleFitError error) {
    // Only py::error_already_set is turned into a pending error; any other C++ exception passes
    // through to the caller.
    try {
        // The text must be read before the next line moves error away.
        py::object exception = solve_error_type()(utf8_str(error.display()));
        py::dict d = tle_fit_detail(std::move(error));
        exception.attr("detail") = std::move(d);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
