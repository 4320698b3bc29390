// One rover-minus-base baseline over a whole static arc: every epoch stacked
// into one batch, the batch float solve, then the validated fixed solve.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "rtk_filter/arc/arc.hpp"
#include "rtk_filter/fixed.hpp"

namespace veldrian_core::rtk_filter::arc {

struct RtkStaticArcConfig {
    RtkArcConfig arc;
    float_baseline::RtkFloatOptions float_options;
    fixed::RtkFixedOptions fixed_options;
    fixed::RtkResidualValidationOptions residual_options;
};

struct RtkStaticArcSolution {
    float_baseline::FloatBaselineSolution float_solution;
    fixed::ValidatedFixedBaselineSolution fixed_solution;
    std::map<std::string, std::string> references;  // at the first epoch
    std::vector<ReferenceChange> reference_changes;  // in epoch order
    std::vector<std::string> ambiguity_ids;
    std::map<std::string, std::string> ambiguity_satellites;
    quality::GeometryQuality geometry_quality;
    std::vector<std::string> dropped_sats;
    std::vector<rtk::CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> elevation_masked_sats;
    friend bool operator==(const RtkStaticArcSolution&, const RtkStaticArcSolution&) = default;
};

namespace static_arc_error {
struct Arc {
    RtkArcError error;
    friend bool operator==(const Arc&, const Arc&) = default;
};
struct Float {
    float_baseline::FloatSolveError error;
    friend bool operator==(const Float&, const Float&) = default;
};
struct Fixed {
    fixed::ValidatedFixedSolveError error;
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
}  // namespace static_arc_error

// Its message is the wrapped error's, unchanged.
struct RtkStaticArcError {
    std::variant<static_arc_error::Arc, static_arc_error::Float, static_arc_error::Fixed> value;
    // "arc", "float", "fixed"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkStaticArcError&, const RtkStaticArcError&) = default;
};

std::expected<RtkStaticArcSolution, RtkStaticArcError> solve_static_rtk_arc(const std::vector<RtkArcEpoch>& epochs,
                                                                            const RtkStaticArcConfig& config);

}  // namespace veldrian_core::rtk_filter::arc
