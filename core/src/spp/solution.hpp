// The result of every single-point solve: position and clocks, how the
// solve ended, the used and rejected satellites with residuals, variances
// and weights, DOP, geometry quality and the formal position covariance.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dop/dop.hpp"
#include "quality/geometry_quality.hpp"
#include "quality/raim.hpp"
#include "spp/sat_model.hpp"

namespace veldrian_core::spp {

// solve_tracked casts the status of a least-squares report straight to this type, so the numbers
// must stay in step with that solver's. The selection and outer values are set by solve_tracked
// itself.
enum class TerminationStatus : std::uint8_t {
    GradientTolerance = 0,
    CostTolerance = 1,
    StepTolerance = 2,
    MaxEvaluations = 3,
    SelectionSettled = 4,
    OuterBudgetExhausted = 5,
    OuterOscillation = 6,
};
std::string_view termination_status_label(TerminationStatus status);

// residuals_m, pseudorange_variances_m2, weights and used_sats run in parallel: index i is the
// same satellite in each. Reordering or trimming one means doing the same to the others. The RAIM
// spans point into these vectors, so they are valid only while the object lives and the vectors
// are not resized.
struct ReceiverSolution final : quality::RaimSolution {
    Vec3 position_m{};
    // Seconds, equal to the first entry of system_clocks_s, or zero when no clock was estimated.
    double rx_clock_s = 0.0;
    std::optional<estimation::substrate::frames::Geodetic> geodetic;
    std::optional<double> rx_clock_drift_s_s;
    std::vector<std::pair<GnssSystem, double>> system_clocks_s;
    std::optional<dop::Dop> dop;
    std::vector<std::pair<GnssSystem, double>> system_tdops;
    TerminationStatus status = TerminationStatus::SelectionSettled;
    bool converged = false;
    std::uint64_t iterations = 0;
    std::uint64_t outer_iterations = 0;
    std::uint64_t used_count = 0;
    // Used satellites minus clock systems minus the three position unknowns. RAIM needs it above
    // zero.
    std::int64_t redundancy = 0;
    std::vector<double> residuals_m;
    std::vector<double> pseudorange_variances_m2;
    std::vector<double> weights;
    std::vector<GnssSatelliteId> used_sats;
    std::vector<RejectedSat> rejected_sats;
    std::vector<GnssSystem> clock_systems;
    std::optional<DegradeReason> ut1_degraded;
    bool raim_checkable = false;
    Corrections corrections;
    // Metres. Empty without a robust outer loop, and also when the loop ends on a set to which its
    // last scale does not apply.
    std::optional<double> robust_scale_m;
    quality::GeometryQuality geometry_quality;
    Mat3 position_covariance_ecef_m2{};
    Mat3 position_covariance_enu_m2{};

    double residual_rms_m() const { return residual_rms(residuals_m); }
    // A missing DOP is passed on as no PDOP rather than as zero, which would read as perfect
    // geometry.
    quality::SolutionValidationView validation_view() const {
        return {dop ? std::optional<double>(dop->pdop) : std::nullopt, position_m, residuals_m};
    }

    std::vector<std::string> raim_used_sats() const override;
    std::span<const double> raim_residuals_m() const override { return residuals_m; }
    std::span<const double> raim_pseudorange_variances_m2() const override { return pseudorange_variances_m2; }
    // One clock is estimated per system, so this count plus three is the number of unknowns.
    std::size_t raim_receiver_clock_count() const override { return clock_systems.size(); }
};

// What the finish step is given by the tracked loop.
struct FinishCounters {
    // Sums the iterations reported by full least-squares fits and adds one for each single
    // Gauss-Newton step.
    std::uint64_t iterations = 0;
    // Stays zero when no robust weighting is asked for or its outer limit allows no round.
    std::uint64_t outer_iterations = 0;
    TerminationStatus status = TerminationStatus::SelectionSettled;
    std::optional<double> robust_scale_m;
};

// The set is taken by value because its vectors are moved into the result; a caller that is done
// with it should move it in.
std::expected<ReceiverSolution, SppError> finish_solution(const IterateState& iterate, FinalSet set,
                                                          const SolveInputs& inputs, bool with_geodetic,
                                                          std::uint8_t frame_recipe, const FinishCounters& counters);

quality::GeometryQuality geometry_quality_for(std::uint64_t rank, double condition_number, double gdop,
                                              std::int64_t redundancy);

}  // namespace veldrian_core::spp
