// Code multipath MP1 and MP2 per satellite and per system: the combinations
// less a trailing moving average along each continuous arc, arcs broken at
// data gaps, at epochs without a usable sample and at flagged cycle slips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "observation_qc/cycle_slips.hpp"
#include "observation_qc/gaps.hpp"
#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

struct MovingAverageAccum {
    std::uint64_t count = 0;
    double sum_sq = 0.0;

    // Each value less the mean of at most the last 50 values of its arc,
    // itself included.
    void add_arc(std::span<const double> values);
};

struct MultipathSample {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    double mp1_m = 0.0;
    double mp2_m = 0.0;
};

MultipathReport multipath_stats(const RinexObs& obs, const ppp::CycleSlipFlagOptions& settings);

// The steps of `multipath_stats`, shared with the driver's single pass.
std::optional<MultipathSample> multipath_sample(const SignalPairing::Paired& paired, GnssSatelliteId satellite);

using SlipBoundaries = std::set<std::pair<std::size_t, std::string>>;
SlipBoundaries slip_boundaries(const std::vector<ppp::DualFrequencyEpoch>& epochs,
                               const ppp::CycleSlipFlagOptions& settings);
// Observation-epoch indices at which a gap (judged at factor 1.5 whatever
// the caller's factor) ends.
std::set<std::size_t> gap_start_epoch_indices(std::span<const GapInputEpoch> epochs);

// `samples[k]`: the samples of observation epoch k in ascending satellite order.
MultipathReport multipath_from_samples(const std::vector<std::vector<MultipathSample>>& samples,
                                       const std::set<std::size_t>& gap_boundaries, const SlipBoundaries& slips);

}  // namespace veldrian_core::observation_qc
