/*
 * Turns the core's PPP failure values into Python SolveError objects that carry a dictionary. Each
 * detail builder starts from with_kind and then visits the error's variant, adding the keys that
 * belong to the alternative held. Builders nest: an auto-init failure can hold a fixed one, which
 * can hold a float one, each under "cause". The *_error functions pass a builder to raise_with,
 * which runs it at once and hands back a Python failure met on the way instead of letting it
 * escape.
 */
#include "ppp/error_detail.hpp"

#include <string>
#include <utility>
#include <variant>

#include "astro/time/degrade_reason.hpp"
#include "errors/core_detail.hpp"
#include "ppp/auto_init.hpp"
#include "ppp/types.hpp"
#include "errors/solver_detail.hpp"
#include "spp/error_detail.hpp"

namespace veldrian::bind {

namespace {

namespace ppp = veldrian_core::ppp;

// Merges several lambdas into one callable for std::visit. With no catch-all among the handlers, a
// new alternative in an error variant stops the build until it gets its own handler.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Every family dictionary in this file starts here, so "kind" is present whichever alternative is
// held, including those whose handler adds nothing.
py::dict with_kind(std::string_view family, const std::string& message, std::string_view kind) {
    py::dict d = detail(family, message);
    d["kind"] = utf8_str(kind);
    return d;
}

// Kind-only dictionaries: no family, no message.
py::dict ephemeris_reason_detail(const ppp::NoEphemerisReason& reason) {
    using K = ppp::NoEphemerisReason::Kind;
    // Indexed by the enumerator's value, so the labels must stay in the order of Kind. A new
    // enumerator without a label here would read past the end of the array.
    static constexpr const char* kKinds[] = {"no_ephemeris", "missing_satellite_clock", "reason"};
    py::dict d;
    d["kind"] = kKinds[static_cast<std::size_t>(reason.kind)];
    // The free text is copied for Reason only; with the other two kinds the dictionary has no
    // "reason" key, so Python callers must look at "kind" first.
    if (reason.kind == K::Reason) d["reason"] = utf8_str(reason.text);
    return d;
}

py::dict correction_detail(const ppp::MissingCorrection& correction) {
    using K = ppp::MissingCorrection::Kind;
    // Same rule as in ephemeris_reason_detail: position in the table equals enumerator value, so
    // an insertion in Kind needs one at the same place here.
    static constexpr const char* kKinds[] = {"solid_earth_tide",
                                             "pole_tide",
                                             "ocean_loading",
                                             "phase_windup",
                                             "satellite_antenna_pco",
                                             "satellite_antenna_pcv",
                                             "code_bias",
                                             "ssr_code_bias",
                                             "phase_bias",
                                             "receiver_antenna_frequency",
                                             "receiver_antenna_pcv",
                                             "receiver_antenna_geometry"};
    py::dict d;
    d["kind"] = kKinds[static_cast<std::size_t>(correction.kind)];
    // The label accompanies just these two receiver antenna kinds; ReceiverAntennaGeometry gets
    // "kind" alone.
    if (correction.kind == K::ReceiverAntennaFrequency || correction.kind == K::ReceiverAntennaPcv) {
        d["label"] = utf8_str(correction.label);
    }
    return d;
}

void set_field_reason(py::dict& d, std::string_view field, std::string_view reason) {
    d["field"] = utf8_str(field);
    d["reason"] = utf8_str(reason);
}

// The builder runs before this function returns, which is why the callers' lambdas may capture the
// error by reference.
template <typename Build>
PendingError raise_with(std::string message, Build build) {
    try {
        return solve_error(std::move(message), build());
    } catch (py::error_already_set& failure) {
        // Building the dictionary can itself raise in Python, for example when memory runs out.
        // That exception then becomes the returned error in place of the SolveError. C++
        // exceptions of other types pass through.
        return PendingError::from_python_error(failure);
    }
}

}  // namespace

py::dict ppp_float_detail(const ppp::FloatSolveError& error) {
    namespace fe = ppp::float_error;
    py::dict d = with_kind("PppFloatSolveError", error.message(), error.kind_name());
    std::visit(Overloaded{
                   [&](const fe::NoEphemeris& e) {
                       d["satellite_id"] = utf8_str(e.satellite_id);
                       // A nested dictionary with its own "kind", so the outer kind says what
                       // failed and the inner one says why.
                       d["cause"] = ephemeris_reason_detail(e.reason);
                   },
                   [&](const fe::InvalidClockCount& e) {
                       d["expected"] = py::int_(e.expected);
                       d["actual"] = py::int_(e.actual);
                   },
                   [&](const fe::InvalidSolveOption& e) { set_field_reason(d, e.field, e.reason); },
                   [&](const fe::InvalidInput& e) { set_field_reason(d, e.field, e.reason); },
                   [&](const fe::InsufficientObservationsAfterElevationCutoff& e) {
                       set_float(d, "cutoff_deg", e.cutoff_deg);
                       d["retained_observations"] = py::int_(e.retained_observations);
                       d["required_observations"] = py::int_(e.required_observations);
                   },
                   [&](const fe::InsufficientObservationsAfterSsrBiasExclusion& e) {
                       d["excluded_observations"] = py::int_(e.excluded_observations);
                       d["retained_observations"] = py::int_(e.retained_observations);
                       d["required_observations"] = py::int_(e.required_observations);
                   },
                   [&](const fe::MissingAmbiguity& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::MissingCorrection& e) {
                       d["satellite_id"] = utf8_str(e.satellite_id);
                       d["cause"] = correction_detail(e.correction);
                   },
                   [&](const fe::Ut1OutsideCoverage& e) {
                       d["reason"] = std::string(veldrian_core::astro::time::degrade_reason_label(e.reason));
                   },
                   [&](const fe::NotCovered& e) {
                       // Both spans are (first, last) tuples in the same unit, so a caller can
                       // compare them directly to see which end falls outside.
                       d["ephemeris_j2000_s"] = py::make_tuple(e.ephemeris.first_j2000_s, e.ephemeris.last_j2000_s);
                       d["observations_j2000_s"] =
                           py::make_tuple(e.observations.first_j2000_s, e.observations.last_j2000_s);
                   },
                   [](const fe::SingularGeometry&) {},
               },
               error.value);
    return d;
}

py::dict ppp_fixed_detail(const ppp::FixedSolveError& error) {
    namespace fe = ppp::fixed_error;
    py::dict d = with_kind("PppFixedSolveError", error.message(), error.kind_name());
    // Float and Integer wrap the failure of an earlier stage as a full family dictionary; the
    // other three name the ambiguity that lacked a value.
    std::visit(Overloaded{
                   [&](const fe::Float& e) { d["cause"] = ppp_float_detail(e.error); },
                   [&](const fe::Integer& e) { d["cause"] = ils_detail(e.error); },
                   [&](const fe::MissingWavelength& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::MissingOffset& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
                   [&](const fe::MissingFixedAmbiguity& e) { d["ambiguity_id"] = utf8_str(e.ambiguity_id.text); },
               },
               error.value);
    return d;
}

PendingError ppp_float_error(const ppp::FloatSolveError& error) {
    return raise_with("PPP float solve failed: " + error.message(), [&] { return ppp_float_detail(error); });
}

PendingError ppp_fixed_error(const ppp::FixedSolveError& error) {
    return raise_with("PPP fixed solve failed: " + error.message(), [&] { return ppp_fixed_detail(error); });
}

PendingError ppp_auto_init_error(const ppp::PppAutoInitError& error) {
    namespace ae = ppp::auto_init_error;
    // Unlike the two functions above, no prefix is added, so the exception text equals the
    // dictionary's "message".
    return raise_with(error.message(), [&] {
        py::dict d = with_kind("PppAutoInitError", error.message(), error.kind_name());
        // Wrapping can go three levels deep. A missing ambiguity in the float stage of a fixed
        // solve is read as detail["cause"]["cause"]["ambiguity_id"].
        std::visit(Overloaded{
                       [&](const ae::CodeSeedFailed& e) {
                           d["epoch_index"] = py::int_(e.epoch_index);
                           d["cause"] = spp_detail(e.error);
                       },
                       [&](const ae::Float& e) { d["cause"] = ppp_float_detail(e.error); },
                       [&](const ae::Fixed& e) { d["cause"] = ppp_fixed_detail(e.error); },
                       [](const ae::EmptyEpochs&) {},
                   },
                   error.value);
        return d;
    });
}

}  // namespace veldrian::bind
