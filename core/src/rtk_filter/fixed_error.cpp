/*
 * Gives the refusals of the fixed and the validated solve their two outward forms: a short kind
 * name for programs and a sentence for people. Both read the variant in `value`: the name is
 * looked up by the index of the alternative it holds, the sentence is picked by its type. An error
 * that wraps another puts its own words in front of the inner error's message, so a float refusal
 * inside a validated solve reads as a chain from the outermost step to the cause.
 */
#include "rtk_filter/fixed_error.hpp"

#include <type_traits>

#include "astro/time/exact_seconds.hpp"

namespace veldrian_core::rtk_filter::fixed {

std::string_view FixedSolveError::kind_name() const {
    // Indexed by the position of the alternative in FixedSolveError::value, from Float at 0 to
    // ImpossibleInput at 10. The two orders must change together: a moved alternative would answer
    // with another's name, and one added without an entry would read past the table.
    static constexpr std::string_view kNames[] = {
        "float",         "ils",          "missing_ambiguity", "missing_wavelength",       "missing_offset",
        "invalid_covariance_dimensions", "invalid_input",     "singular_geometry", "incomplete_residual_pair",
        "receiver_antenna", "impossible_input"};
    return kNames[value.index()];
}

std::string FixedSolveError::message() const {
    using namespace fixed_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Float>) {
                return "RTK float prerequisite failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, Ils>) {
                return "RTK integer ambiguity search failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, MissingAmbiguity>) {
                return "missing RTK ambiguity " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, MissingWavelength>) {
                return "missing RTK wavelength for ambiguity " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, MissingOffset>) {
                return "missing RTK offset for ambiguity " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, InvalidCovarianceDimensions>) {
                return "RTK ambiguity covariance dimensions are invalid";
            } else if constexpr (std::is_same_v<T, InvalidInput>) {
                return "invalid RTK fixed input " + std::string(e.field) + ": " +
                       std::string(rtk_input_error_text(e.kind));
            } else if constexpr (std::is_same_v<T, SingularGeometry>) {
                return "RTK fixed geometry is singular";
            } else if constexpr (std::is_same_v<T, IncompleteResidualPair>) {
                return "RTK fixed residual rows are not complete code/phase pairs";
            } else if constexpr (std::is_same_v<T, ImpossibleInput>) {
                return e.message();
            } else {
                // ReceiverAntenna is the one alternative the tests above leave. A new alternative
                // without its own branch falls in here, and compiles only if it too has an `error`
                // this text function takes.
                return std::string(antenna::receiver_antenna_error_text(e.error));
            }
        },
        value);
}

std::string_view ValidatedFixedSolveError::kind_name() const {
    // The same pairing by position as in FixedSolveError::kind_name, here with the four
    // alternatives of ValidatedFixedSolveError::value.
    static constexpr std::string_view kNames[] = {"fixed", "residual_validation_failed", "duplicate_ambiguity_id",
                                                  "underdetermined"};
    return kNames[value.index()];
}

std::string ValidatedFixedSolveError::message() const {
    using namespace validated_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Fixed>) {
                return "fixed RTK solve failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, ResidualValidationFailed>) {
                const auto& o = e.outlier;
                // The normalized residual is printed with its sign. The closing count leaves out
                // the outlier named here: after two exclusions a third outlier that ends the solve
                // reads "2 exclusions were already tried".
                return "fixed RTK residual validation failed on " + o.ambiguity_id + " " +
                       (o.residual_kind == ResidualKind::Code ? "code" : "phase") + " residual for satellite " +
                       o.satellite_id + " against reference " + o.reference_satellite_id +
                       " with normalized residual " + astro::time::exact::shortest_decimal_text(o.normalized_residual) + "; " +
                       std::to_string(e.exclusions.size()) + " exclusions were already tried";
            } else if constexpr (std::is_same_v<T, DuplicateAmbiguityId>) {
                return "duplicate RTK ambiguity id " + e.ambiguity_id.text + " for satellites " +
                       e.first_satellite_id + " and " + e.second_satellite_id;
            } else {
                // Underdetermined, the remaining alternative: 6 rows against 7 unknowns reads "6
                // rows for 7 unknowns".
                return "fixed RTK system is underdetermined: " + std::to_string(e.row_count) + " rows for " +
                       std::to_string(e.unknown_count) + " unknowns";
            }
        },
        value);
}

}  // namespace veldrian_core::rtk_filter::fixed
