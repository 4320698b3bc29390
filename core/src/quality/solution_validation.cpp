/*
 * Accepts or refuses a finished receiver solution against a policy and puts a refusal into words.
 * The policy's own limits are checked first, then geometry, geocentric radius and residuals, and
 * the first failure is returned, so a bad policy is reported even for a solution that would fail
 * too. A refusal holds a kind, a number and views of text; kind_text and display build the wording
 * from these on demand.
 */
#include "quality/solution_validation.hpp"

#include <cmath>

#include "error/text_forms.hpp"

namespace veldrian_core::quality {

namespace {

using Kind = SolutionValidationError::Kind;
using Refusal = std::unexpected<SolutionValidationError>;

// Field and reason are kept as string views, so their text must outlive the error; the callers
// here pass string literals.
Refusal invalid_option(std::string_view field, std::string_view reason) {
    return Refusal(SolutionValidationError{Kind::InvalidOptions, field, reason, 0.0});
}

Refusal refusal(Kind kind, double value = 0.0) { return Refusal(SolutionValidationError{kind, {}, {}, value}); }

// Empty when the limit is finite and positive.
std::optional<Refusal> check_limit(double value, std::string_view field) {
    // Infinity would pass the positive test below, so finiteness is tested first.
    if (!std::isfinite(value)) return invalid_option(field, "not finite");
    if (!(value > 0.0)) return invalid_option(field, "not positive");
    return std::nullopt;
}

}  // namespace

std::string_view SolutionValidationError::kind_text() const {
    switch (kind) {
        case Kind::InvalidOptions: return "invalid_options";
        case Kind::DegenerateGeometryRankDeficient: return "degenerate_geometry_rank_deficient";
        case Kind::DegenerateGeometryPdop: return "degenerate_geometry_pdop";
        case Kind::ImplausiblePosition: return "implausible_position";
        case Kind::InvalidResiduals: return "invalid_residuals";
        case Kind::NoConvergence: return "no_convergence";
    }
    return "";
}

std::string SolutionValidationError::display() const {
    using error::display_f64;
    switch (kind) {
        case Kind::InvalidOptions:
            return "invalid receiver validation option " + std::string(field) + ": " + std::string(reason);
        case Kind::DegenerateGeometryRankDeficient: return "receiver geometry is rank deficient";
        case Kind::DegenerateGeometryPdop:
            return "receiver geometry PDOP " + display_f64(value) + " exceeds the configured limit";
        case Kind::ImplausiblePosition:
            return "receiver geocentric radius " + display_f64(value) + " m is outside the plausible range";
        case Kind::InvalidResiduals: return "solution residuals must be finite";
        case Kind::NoConvergence:
            return "solution residual RMS " + display_f64(value) + " m is implausibly large";
    }
    return {};
}

std::expected<void, SolutionValidationError> validate_receiver_solution(const SolutionValidationView& solution,
                                                                        const SolutionValidationPolicy& policy) {
    // An absent limit switches off only the PDOP comparison; a solution without a PDOP is still
    // refused below.
    if (policy.max_pdop) {
        if (auto bad = check_limit(*policy.max_pdop, "max_pdop")) return *bad;
    }
    if (auto bad = check_limit(policy.min_plausible_radius_m, "min_plausible_radius_m")) return *bad;
    if (auto bad = check_limit(policy.max_plausible_radius_m, "max_plausible_radius_m")) return *bad;
    // Equal bounds are refused too, so the accepted range has some width.
    if (!(policy.min_plausible_radius_m < policy.max_plausible_radius_m)) {
        return invalid_option("plausible_radius_m", "must be increasing");
    }
    if (auto bad = check_limit(policy.max_converged_residual_rms_m, "max_converged_residual_rms_m")) return *bad;

    if (!solution.pdop) return refusal(Kind::DegenerateGeometryRankDeficient);
    if (policy.max_pdop && *solution.pdop > *policy.max_pdop) return refusal(Kind::DegenerateGeometryPdop, *solution.pdop);

    const auto& p = solution.position_ecef_m;
    // Coordinates so large that their squares overflow give an infinite radius, which fails the
    // upper bound.
    const double radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Written so that a position that is not a number is implausible too,
    // not silently inside the range.
    if (!(radius >= policy.min_plausible_radius_m && radius <= policy.max_plausible_radius_m)) {
        return refusal(Kind::ImplausiblePosition, radius);
    }

    double sum = 0.0;
    for (double r : solution.residuals_m) {
        if (!std::isfinite(r)) return refusal(Kind::InvalidResiduals);
        sum = sum + r * r;
    }
    // The mean is over the residual count: 3 m and 4 m give sqrt(25 / 2), about 3.54 m. An empty
    // set counts as 0, which avoids 0 / 0 and passes the limit.
    const double rms =
        solution.residuals_m.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(solution.residuals_m.size()));
    // Finite residuals can still overflow when squared, as 1e200 does.
    if (!std::isfinite(rms)) return refusal(Kind::InvalidResiduals);
    if (rms > policy.max_converged_residual_rms_m) return refusal(Kind::NoConvergence, rms);
    return {};
}

}  // namespace veldrian_core::quality
