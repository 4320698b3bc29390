// The policy check every position solver runs on a finished solution:
// geometry present and within the PDOP limit, a plausible geocentric
// radius, finite residuals with a plausible RMS.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veldrian_core::quality {

// The geocentric radii a receiver on or near the Earth can have, from below
// the deepest land to low orbit: the solve policies' default plausible range.
inline constexpr double kMinPlausibleReceiverRadiusM = 6344752.0;
inline constexpr double kMaxPlausibleReceiverRadiusM = 8378137.0;

struct SolutionValidationError {
    enum class Kind : std::uint8_t {
        InvalidOptions = 0,                   // `field` and `reason`
        DegenerateGeometryRankDeficient = 1,  // the solution carries no DOP
        DegenerateGeometryPdop = 2,           // `value` is the PDOP
        ImplausiblePosition = 3,              // `value` is the radius, metres
        InvalidResiduals = 4,
        NoConvergence = 5,  // `value` is the residual RMS, metres
    };

    Kind kind = Kind::InvalidOptions;
    std::string_view field;
    std::string_view reason;
    double value = 0.0;

    // "invalid_options", "degenerate_geometry_pdop", ...
    std::string_view kind_text() const;
    // Numbers in their shortest decimal form: "... PDOP 12.5 exceeds ...".
    std::string display() const;
    friend bool operator==(const SolutionValidationError&, const SolutionValidationError&) = default;
};

// What the check reads of a solution.
struct SolutionValidationView {
    std::optional<double> pdop;  // absent when the solution's DOP computation failed
    std::array<double, 3> position_ecef_m{};
    std::span<const double> residuals_m;
};

// The four fields of the solve policy the check reads.
struct SolutionValidationPolicy {
    std::optional<double> max_pdop;
    double min_plausible_radius_m = 0.0;
    double max_plausible_radius_m = 0.0;
    double max_converged_residual_rms_m = 0.0;
};

std::expected<void, SolutionValidationError> validate_receiver_solution(const SolutionValidationView& solution,
                                                                        const SolutionValidationPolicy& policy);

}  // namespace veldrian_core::quality
