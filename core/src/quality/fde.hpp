// Fault detection and exclusion around the single-point solver: solve, run
// the residual chi-square test, and while a fault is detected leave each
// candidate satellite out in turn and keep the re-solve with the smallest
// residual RMS, provided no other re-solve explains the fault about as well
// (exclusion_choice.hpp). A full-set solve that fails in a recoverable way is
// rescued by the same leave-one-out search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quality/error.hpp"
#include "quality/exclusion_choice.hpp"
#include "quality/raim.hpp"
#include "quality/solution_validation.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian_core::quality {

inline constexpr std::size_t FDE_MIN_OBSERVATIONS = 6;
inline constexpr std::size_t FDE_MIN_CANDIDATE_SATELLITES = 5;
inline constexpr double FDE_DEFAULT_MAX_EXCLUSION_RMS_M = 100.0;

struct FdeOptions {
    RaimOptions raim;
    std::uint64_t max_exclusions = 1;
    double max_exclusion_rms_m = FDE_DEFAULT_MAX_EXCLUSION_RMS_M;
    SolutionValidationPolicy policy{std::nullopt, 6344752.0, 8378137.0, 10000.0};
};

struct FdeResult {
    spp::ReceiverSolution solution;
    RaimResult raim;
    std::vector<std::string> excluded;  // "G07", in exclusion order
};

enum class FdeUnresolvedReason : std::uint8_t {
    ExclusionBudgetExhausted = 0,
    NoAdmissibleExclusion = 1,
    AmbiguousExclusion = 2,  // another leave-one-out re-solve explains the fault about as well
};
// "exclusion_budget_exhausted", "no_admissible_exclusion", "ambiguous_exclusion".
std::string_view fde_unresolved_reason_text(FdeUnresolvedReason reason);

struct FdeUnresolved {
    spp::ReceiverSolution solution;  // the last accepted solution, still failing the test
    std::vector<std::string> excluded;
    RaimResult raim;
    FdeUnresolvedReason reason = FdeUnresolvedReason::ExclusionBudgetExhausted;
};

// A solve that failed (the solver's or the policy check's refusal).
using FdeSolveFailure = std::variant<spp::SppError, SolutionValidationError>;

struct FdeSppError {
    // Unresolved is held by pointer: it carries a whole solution.
    std::variant<spp::SppError, SolutionValidationError, std::shared_ptr<const FdeUnresolved>, QualityError> value;
};

using FdeSolveFn = std::function<std::expected<spp::ReceiverSolution, FdeSolveFailure>(
    std::span<const spp::Observation> observations)>;

// (system rank, number) with QZSS before BeiDou.
bool fde_satellite_less(const id::GnssSatelliteId& a, const id::GnssSatelliteId& b);

// The RMS of the residuals visited in the satellite order of their tokens
// (input order when a token does not parse or the counts differ).
double rtklib_order_rms_m(std::span<const std::string> used_sats, std::span<const double> residuals_m);

struct LeaveOneOut {
    ExclusionVerdict verdict = ExclusionVerdict::NoneAdmissible;
    // The chosen candidate and its re-solve (ties go to the later
    // candidate); absent only when none was admissible.
    std::optional<std::pair<id::GnssSatelliteId, spp::ReceiverSolution>> chosen;
};

// Each re-solve is tested with `raim` to tell whether it passes.
LeaveOneOut leave_one_out_exclusion(std::span<const spp::Observation> current,
                                    std::span<const id::GnssSatelliteId> candidates, const FdeSolveFn& solve,
                                    double rms_limit_m, const RaimOptions& raim);

// The loop over any solve function (tests drive it with designed solves).
std::expected<FdeResult, FdeSppError> fde_with(std::vector<spp::Observation> observations, const FdeSolveFn& solve,
                                               const FdeOptions& options);

// Every solve: the inputs with the given observations, the input check, the
// tracked solver and the policy check.
std::expected<FdeResult, FdeSppError> fde_spp(const spp::source::EphemerisSource& source,
                                              const spp::SolveInputs& inputs, bool with_geodetic,
                                              const FdeOptions& options);

// As fde_spp, with every solve the robust (Huber) solve of `robust`.
std::expected<FdeResult, FdeSppError> spp_robust_fde_driver(const spp::source::EphemerisSource& source,
                                                            const spp::SolveInputs& inputs, bool with_geodetic,
                                                            const spp::RobustConfig& robust,
                                                            const FdeOptions& options);

}  // namespace veldrian_core::quality
