/*
 * Builds the detail dictionaries of the solver errors and joins them to the Python exceptions that
 * carry them. A dictionary starts with its family and message, then gains the keys of the variant
 * at hand; a wrapped error goes through its own builder and is nested under "cause", so a
 * fixed-solve dictionary can contain a float-solve one. The builders let py::error_already_set
 * escape to their caller. The functions returning PendingError catch it while filling and
 * attaching the dictionary, and return that Python failure in place of the solver's exception.
 */
#include "errors/solver_detail.hpp"

#include <string>
#include <utility>
#include <variant>

#include "astro/time/degrade_reason.hpp"
#include "carrier_phase/carrier_phase.hpp"
#include "combinations/iono_free.hpp"
#include "errors/core_detail.hpp"
#include "dgnss/dgnss.hpp"
#include "exceptions.hpp"
#include "ils/ils.hpp"
#include "rtk_filter/fixed_error.hpp"
#include "rtk_filter/moving_baseline.hpp"
#include "rtk_filter/update.hpp"
#include "spp/error_detail.hpp"

namespace veldrian::bind {

namespace {

namespace rtk = veldrian_core::rtk_filter;

// Merges several lambdas into one visitor by inheriting their call operators. Where a visit below
// ends in a generic const auto& lambda, a lambda naming the exact alternative still wins, because
// overload resolution prefers a non-template on an equal match.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas in the braces; before C++20 an aggregate template needs
// this guide written out.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The reason names of the RTK input kinds, by their order.
const char* reason_name(rtk::RtkInputErrorKind kind) {
    static constexpr const char* kNames[] = {"non_finite", "not_positive", "negative",
                                             "out_of_range", "missing", "float_parse",
                                             "int_parse", "invalid_civil_date", "invalid_civil_time"};
    const auto index = static_cast<std::size_t>(kind);
    // Nine names cover the values 0 to 8, so 3 gives "out_of_range", and 9 or above gives
    // "non_finite" rather than indexing past the array. A kind inserted in the middle of the enum
    // needs its name at the same position, or the later names shift by one.
    return index < std::size(kNames) ? kNames[index] : "non_finite";
}

py::dict with_kind(std::string_view family, const std::string& message, std::string_view kind) {
    py::dict d = detail(family, message);
    d["kind"] = utf8_str(kind);
    return d;
}

// Shared by the float, fixed and update solvers, so an invalid input reads the same from each: the
// kind is translated to its text and the enum number never reaches Python.
void set_input(py::dict& d, std::string_view field, rtk::RtkInputErrorKind kind) {
    d["field"] = utf8_str(field);
    d["reason"] = reason_name(kind);
}

// The invalid-state kind of an update refusal: "kind", then the lengths.
py::dict invalid_state_kind_detail(const rtk::update::update_error::InvalidState& e) {
    py::dict d;
    d["kind"] = utf8_str(rtk::state::filter_state_error_kind_text(e.kind));
    // The lengths are written for a length mismatch alone. For other kinds the two keys are
    // absent, not None, so a reader has to look at "kind" first.
    if (e.kind == rtk::state::FilterStateErrorKind::Length) {
        d["expected"] = py::int_(e.expected);
        d["actual"] = py::int_(e.actual);
    }
    return d;
}

}  // namespace

// Python dicts keep insertion order, so whatever a caller adds lands after these two keys.
py::dict detail(std::string_view family, std::string_view message) {
    py::dict d;
    d["family"] = utf8_str(family);
    d["message"] = utf8_str(message);
    return d;
}

// The exception is instantiated at once because the attribute needs an object to sit on. Inside
// this body the parameter hides the function called detail, so the caller has to pass a finished
// dictionary.
PendingError solve_error(std::string message, py::dict detail) {
    try {
        py::object exception = solve_error_type()(utf8_str(message));
        // A nonzero return means Python has an error set; py::error_already_set picks it up, and
        // the catch below hands it back as the result.
        if (PyObject_SetAttrString(exception.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

PendingError sbas_pl_error(const veldrian_core::sbas_pl::SbasPlError& error) {
    using Kind = veldrian_core::sbas_pl::SbasPlError::Kind;
    // This one kind selects both the exception and the extra key: UT1 refusals use the shared
    // coverage exception and add "reason", the others become a value_error_class exception with
    // the display text.
    const bool ut1 = error.kind == Kind::Ut1OutsideCoverage;
    PendingError exception = ut1 ? ut1_outside_coverage_err("SBAS protection-level satellite position", error.reason)
                                 : PendingError(&value_error_class, error.display());
    try {
        py::dict d = detail("SbasPlError", error.display());
        d["kind"] = error.label();
        if (ut1) d["reason"] = std::string(veldrian_core::astro::time::degrade_reason_label(error.reason));
        // Forces the pending exception into a real object. The return value wraps this same
        // object, since the attribute would be lost on a newly created one.
        py::object instance = exception.instance();
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Looks up the held case once and uses the resulting pointers twice, first to choose the exception
// and then to choose the extra keys. An SPP failure takes its exception from spp_error, and a UT1
// refusal takes the shared coverage exception. A change to the set of cases has to be made in both
// places.
PendingError dgnss_error(const veldrian_core::dgnss::DgnssError& error) {
    namespace de = veldrian_core::dgnss::dgnss_error;
    const std::string message = error.message();
    const auto* input = error.get_if<de::InvalidInput>();
    const auto* solve = error.get_if<de::Spp>();
    const auto* refused = error.get_if<de::Ut1OutsideCoverage>();
    const auto* repeated = error.get_if<de::DuplicateBaseObservation>();
    const auto* uncovered = error.get_if<de::NotCovered>();
    // A base satellite given twice is refused as the rover solve refuses its
    // own: a SolveError naming the satellite.
    PendingError exception = solve                 ? spp_error(solve->error, "")
                             : refused             ? ut1_outside_coverage_err("DGNSS base satellite state", refused->reason)
                             : repeated || uncovered ? PendingError(&solve_error_type, message)
                                                     : PendingError(&value_error_class, message);
    try {
        py::dict d = with_kind("DgnssError", message, error.kind_name());
        if (input) {
            d["field"] = utf8_str(input->field);
            d["reason"] = utf8_str(input->reason);
        } else if (solve) {
            // The exception came from spp_error, but the attribute set below is this DGNSS
            // dictionary, with the SPP one nested inside it.
            d["cause"] = spp_detail(solve->error);
        } else if (repeated) {
            d["satellite_id"] = utf8_str(repeated->satellite.token());
        } else if (uncovered) {
            // Both spans are (first, last) tuples, so Python code can compare the ephemeris span
            // with the observation span directly.
            d["ephemeris_j2000_s"] =
                py::make_tuple(uncovered->ephemeris.first_j2000_s, uncovered->ephemeris.last_j2000_s);
            d["observations_j2000_s"] =
                py::make_tuple(uncovered->observations.first_j2000_s, uncovered->observations.last_j2000_s);
        } else {
            // Dereferences refused without a test, relying on the branches above to take each
            // other case; a new case needs its own branch before this one.
            d["reason"] = std::string(veldrian_core::astro::time::degrade_reason_label(refused->reason));
        }
        py::object instance = exception.instance();
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

py::dict ils_detail(const veldrian_core::ils::IlsError& error) {
    using K = veldrian_core::ils::IlsErrorKind;
    py::dict d = with_kind("IlsError", error.message(), error.kind_name());
    switch (error.kind) {
        case K::NoCandidates: d["evaluated"] = py::int_(error.evaluated); break;
        case K::TooManyCandidates:
            d["evaluated"] = py::int_(error.evaluated);
            d["limit"] = py::int_(error.limit);
            break;
        case K::InvalidDimensions:
            d["n"] = py::int_(error.n);
            d["rows"] = py::int_(error.rows);
            break;
        case K::InvalidInput:
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(error.reason);
            break;
        // Kinds not listed keep the three common keys. Because of this default, the usual compiler
        // warning about an unhandled enumerator stays silent when a kind is added.
        default: break;
    }
    return d;
}

// Text and kind both derive from the one enum value, so there are no further keys. The float,
// fixed and update builders nest this result as their "cause".
py::dict receiver_antenna_detail(rtk::antenna::ReceiverAntennaError error) {
    return with_kind("ReceiverAntennaError", std::string(rtk::antenna::receiver_antenna_error_text(error)),
                     rtk::antenna::receiver_antenna_error_kind(error));
}

py::dict rtk_float_detail(const rtk::float_baseline::FloatSolveError& error) {
    namespace fe = rtk::float_baseline::float_error;
    py::dict d = with_kind("RtkFloatSolveError", error.message(), error.kind_name());
    // The generic last lambda accepts the alternatives not named here and leaves them with the
    // common keys. A new alternative therefore compiles without a word and reports no fields until
    // it gets a lambda.
    std::visit(Overloaded{
                   [&](const fe::MissingSystemReference& e) { d["system"] = utf8_str(e.system); },
                   [&](const fe::MissingAmbiguityColumn& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::InvalidInput& e) { set_input(d, e.field, e.kind); },
                   [&](const fe::ReceiverAntenna& e) { d["cause"] = receiver_antenna_detail(e.error); },
                   [&](const rtk::ImpossibleInput& e) { set_impossible_input(d, e); },
                   [](const auto&) {},
               },
               error.value);
    return d;
}

// Nesting can go several levels deep: an antenna refusal met in the float step gives
// "RtkFixedSolveError", whose cause is "RtkFloatSolveError", whose cause is
// "ReceiverAntennaError".
py::dict rtk_fixed_detail(const rtk::fixed::FixedSolveError& error) {
    namespace fe = rtk::fixed::fixed_error;
    py::dict d = with_kind("RtkFixedSolveError", error.message(), error.kind_name());
    std::visit(Overloaded{
                   [&](const fe::Float& e) { d["cause"] = rtk_float_detail(e.error); },
                   [&](const fe::Ils& e) { d["cause"] = ils_detail(e.error); },
                   [&](const fe::MissingAmbiguity& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::MissingWavelength& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::MissingOffset& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::InvalidInput& e) { set_input(d, e.field, e.kind); },
                   [&](const fe::ReceiverAntenna& e) { d["cause"] = receiver_antenna_detail(e.error); },
                   [&](const rtk::ImpossibleInput& e) { set_impossible_input(d, e); },
                   [](const auto&) {},
               },
               error.value);
    return d;
}

void set_impossible_input(py::dict& d, const rtk::ImpossibleInput& input) {
    // The three optional keys are left out when unset. The test is for presence, not value, so an
    // epoch index of 0 is still written.
    if (input.epoch_index) d["epoch_index"] = py::int_(*input.epoch_index);
    if (input.satellite_id) d["satellite_id"] = utf8_str(*input.satellite_id);
    if (input.ambiguity_id) d["ambiguity_id"] = utf8_str(*input.ambiguity_id);
    d["field"] = utf8_str(input.field);
    // This reason is the input's own text, unlike the one set_input looks up from a kind.
    d["reason"] = utf8_str(input.reason);
}

// Serves both the outlier that ended the validation and the ones excluded before it. The message
// is fixed text, and there is no "kind" key; "residual_kind" tells code from phase.
py::dict residual_outlier_detail(const rtk::fixed::ResidualValidationOutlier& outlier) {
    py::dict d = detail("ResidualValidationOutlier", "RTK residual outlier");
    d["epoch_index"] = py::int_(outlier.epoch_index);
    d["satellite_id"] = utf8_str(outlier.satellite_id);
    d["reference_satellite_id"] = utf8_str(outlier.reference_satellite_id);
    d["ambiguity_id"] = utf8_str(outlier.ambiguity_id);
    d["residual_kind"] = outlier.residual_kind == rtk::fixed::ResidualKind::Code ? "code" : "phase";
    // Each set_float call writes two keys: a residual of 1.0 gives "residual_m" as 1.0 and
    // "residual_m_bits" as "3ff0000000000000", which lets a reader compare values exactly.
    set_float(d, "residual_m", outlier.residual_m);
    set_float(d, "sigma_m", outlier.sigma_m);
    set_float(d, "normalized_residual", outlier.normalized_residual);
    set_float(d, "threshold_sigma", outlier.threshold_sigma);
    return d;
}

py::dict validated_fixed_detail(const rtk::fixed::ValidatedFixedSolveError& error) {
    namespace ve = rtk::fixed::validated_error;
    py::dict d = with_kind("ValidatedFixedSolveError", error.message(), error.kind_name());
    // Without a generic lambda, a new alternative is a compile error here, unlike in the float and
    // fixed visits.
    std::visit(Overloaded{
                   [&](const ve::Fixed& e) { d["cause"] = rtk_fixed_detail(e.error); },
                   [&](const ve::ResidualValidationFailed& e) {
                       d["outlier"] = residual_outlier_detail(e.outlier);
                       py::list exclusions;
                       for (const auto& x : e.exclusions) exclusions.append(residual_outlier_detail(x));
                       // Set even when nothing was excluded, so readers find an empty list rather
                       // than a missing key; the order is that of the error's own sequence.
                       d["exclusions"] = std::move(exclusions);
                   },
                   [&](const ve::DuplicateAmbiguityId& e) {
                       d["ambiguity_id"] = utf8_str(e.ambiguity_id.text);
                       d["first_satellite_id"] = utf8_str(e.first_satellite_id);
                       d["second_satellite_id"] = utf8_str(e.second_satellite_id);
                   },
                   [&](const ve::Underdetermined& e) {
                       d["row_count"] = py::int_(e.row_count);
                       d["unknown_count"] = py::int_(e.unknown_count);
                   },
               },
               error.value);
    return d;
}

py::dict update_detail(const rtk::update::UpdateError& error) {
    namespace ue = rtk::update::update_error;
    py::dict d = with_kind("UpdateError", error.message(), error.kind_name());
    // Lists each alternative, including an empty lambda for the singular geometry, so that a new
    // one cannot be passed over unnoticed.
    std::visit(Overloaded{
                   [&](const ue::InvalidState& e) {
                       d["field"] = utf8_str(e.field);
                       d["cause"] = invalid_state_kind_detail(e);
                   },
                   [&](const ue::ReferenceChanged& e) {
                       d["system"] = utf8_str(e.system);
                       d["expected"] = utf8_str(e.expected);
                       d["actual"] = utf8_str(e.actual);
                   },
                   [&](const ue::UnknownReferenceSystem& e) { d["system"] = utf8_str(e.system); },
                   [&](const ue::MissingSystemReference& e) { d["system"] = utf8_str(e.system); },
                   [&](const ue::MissingAmbiguityColumn& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id); },
                   [&](const ue::MissingWavelength& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id); },
                   [&](const ue::MissingOffset& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id); },
                   [&](const ue::InvalidInput& e) { set_input(d, e.field, e.kind); },
                   [&](const ue::ReceiverAntenna& e) { d["cause"] = receiver_antenna_detail(e.error); },
                   [&](const ue::Ils& e) { d["cause"] = ils_detail(e.error); },
                   [](const ue::SingularGeometry&) {},
               },
               error.value);
    return d;
}

// The catch is needed although solve_error has its own: the dictionary is built as an argument,
// before solve_error is entered, so a failed insertion there would otherwise escape.
PendingError rtk_float_error(const rtk::float_baseline::FloatSolveError& error) {
    try {
        return solve_error(error.message(), rtk_float_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

PendingError rtk_fixed_error(const rtk::fixed::ValidatedFixedSolveError& error) {
    try {
        return solve_error(error.message(), validated_fixed_detail(error));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

// Builds three levels: the sequence error with its epoch index, the moving-baseline error of that
// epoch, and the float or fixed solver error that caused it.
PendingError moving_sequence_error(const rtk::moving_baseline::MovingBaselineSequenceError& error) {
    namespace me = rtk::moving_baseline::moving_error;
    try {
        const std::string message = error.message();
        py::dict d = with_kind("MovingBaselineSequenceError", message, "epoch_failure");
        d["epoch_index"] = py::int_(error.epoch_index);
        const auto* failed_float = std::get_if<me::Float>(&error.error.value);
        // A null failed_float is read as the fixed case. The std::get below throws
        // std::bad_variant_access, which this catch does not handle, if the variant holds anything
        // else, so a third alternative needs its own branch.
        py::dict inner = with_kind("MovingBaselineError", error.error.message(), failed_float ? "float" : "fixed");
        inner["cause"] = failed_float ? rtk_float_detail(failed_float->error)
                                      : rtk_fixed_detail(std::get<me::Fixed>(error.error.value).error);
        d["cause"] = std::move(inner);
        return solve_error(message, std::move(d));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

py::dict ionosphere_free_detail(const veldrian_core::combinations::IonosphereFreeError& error) {
    namespace e = veldrian_core::combinations::iono_free_error;
    py::dict d = detail("IonosphereFreeError", error.message());
    d["kind"] = utf8_str(error.kind());
    // Only an unknown system or band adds keys; a band is reported together with its system, and
    // other kinds stop at "kind".
    if (const auto* v = std::get_if<e::UnknownSystem>(&error.value)) {
        d["system"] = utf8_str(v->system);
    } else if (const auto* v = std::get_if<e::UnknownBand>(&error.value)) {
        d["system"] = utf8_str(v->system);
        d["band"] = utf8_str(v->band);
    }
    return d;
}

// The error is a bare value with no fields to report, so message and kind are both looked up from
// it.
py::dict carrier_phase_detail(veldrian_core::carrier_phase::CarrierPhaseError error) {
    namespace cp = veldrian_core::carrier_phase;
    py::dict d = detail("CarrierPhaseError", cp::carrier_phase_error_message(error));
    d["kind"] = utf8_str(cp::carrier_phase_error_kind(error));
    return d;
}

}  // namespace veldrian::bind
