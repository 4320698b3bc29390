// One-constellation dual-frequency arc solved end to end: wide-lane fixing,
// the ionosphere-free setup with those integers, then a static or a
// sequential solve of the narrow-lane integers.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk_filter/arc/static_arc.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace wide_lane_fixed_solve {
struct Static {
    RtkStaticArcConfig config;
};
struct Sequential {
    RtkArcConfig config;
};
}  // namespace wide_lane_fixed_solve

using RtkWideLaneFixedSolve = std::variant<wide_lane_fixed_solve::Static, wide_lane_fixed_solve::Sequential>;

// The final stage's reference and scale tables are replaced by the chain.
struct RtkWideLaneFixedArcConfig {
    RtkWideLaneArcConfig wide_lane;
    RtkIonosphereFreeArcConfig ionosphere_free;
    RtkWideLaneFixedSolve solve;
    friend bool operator==(const RtkWideLaneFixedArcConfig&, const RtkWideLaneFixedArcConfig&) = default;
};

struct RtkWideLaneFixedArcMetadata {
    std::vector<std::string> dropped_sats;
    std::vector<rtk::CycleSlipSplitArc> split_cycle_slip_arcs;
    std::map<std::string, std::int64_t> wide_lane_ambiguities_cycles;
    bool sequential = false;
    bool wide_lane_fixed = true;
    friend bool operator==(const RtkWideLaneFixedArcMetadata&, const RtkWideLaneFixedArcMetadata&) = default;
};

template <typename Solution>
struct RtkWideLaneFixedStageResults {
    Solution solution;
    RtkWideLaneArcSolution wide_lane;
    RtkIonosphereFreeArcSolution ionosphere_free;
    RtkWideLaneFixedArcMetadata metadata;
    friend bool operator==(const RtkWideLaneFixedStageResults&, const RtkWideLaneFixedStageResults&) = default;
};

using RtkWideLaneFixedStaticArcSolution = RtkWideLaneFixedStageResults<RtkStaticArcSolution>;
using RtkWideLaneFixedSequentialArcSolution = RtkWideLaneFixedStageResults<RtkArcSolution>;
using RtkWideLaneFixedArcSolution =
    std::variant<RtkWideLaneFixedStaticArcSolution, RtkWideLaneFixedSequentialArcSolution>;

namespace wide_lane_fixed_error {
struct UnsupportedMultiGnss {
    friend bool operator==(const UnsupportedMultiGnss&, const UnsupportedMultiGnss&) = default;
};
struct WideLane {
    RtkWideLaneArcError error;
    friend bool operator==(const WideLane&, const WideLane&) = default;
};
struct IonosphereFree {
    RtkIonosphereFreeArcError error;
    friend bool operator==(const IonosphereFree&, const IonosphereFree&) = default;
};
struct Static {
    RtkStaticArcError error;
    friend bool operator==(const Static&, const Static&) = default;
};
struct Sequential {
    RtkArcError error;
    friend bool operator==(const Sequential&, const Sequential&) = default;
};
}  // namespace wide_lane_fixed_error

// Its message is the wrapped stage's, unchanged.
struct RtkWideLaneFixedArcError {
    std::variant<wide_lane_fixed_error::UnsupportedMultiGnss, wide_lane_fixed_error::WideLane,
                 wide_lane_fixed_error::IonosphereFree, wide_lane_fixed_error::Static,
                 wide_lane_fixed_error::Sequential>
        value;
    // "unsupported_multi_gnss", "wide_lane", "ionosphere_free", "static", "sequential"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkWideLaneFixedArcError&, const RtkWideLaneFixedArcError&) = default;
};

// Where the arc's codes place the rover within 10 km of the base (and the
// configured combination is the ionosphere-free one), the arc solved, and
// the one the solution's `ionosphere_free` holds, is the narrow-lane arc of
// the same wide lanes: the ionosphere cancels there, and the ionosphere-free
// combination's code would leave the narrow-lane integers to minutes or
// hours of geometry.
std::expected<RtkWideLaneFixedArcSolution, RtkWideLaneFixedArcError> solve_wide_lane_fixed_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const RtkWideLaneFixedArcConfig& config);

RtkWideLaneFixedArcMetadata wide_lane_fixed_metadata(const RtkWideLaneArcSolution& wide_lane,
                                                     const std::set<std::string>& used, bool sequential);

// The references' and the ambiguities' satellites.
std::set<std::string> static_solution_used_satellites(const RtkStaticArcSolution& solution);

}  // namespace veldrian_core::rtk_filter::arc
