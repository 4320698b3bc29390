// The time correlation of a static PPP solution's final weighted residuals,
// arc by arc: a pooled lag-1 autocorrelation, the decorrelation time it
// implies and the variance inflation that the temporal covariances carry.
#pragma once

#include <cstdint>
#include <span>

#include "ppp/types.hpp"

namespace veldrian_core::ppp {

// Never fails: no usable sample gives the uncorrelated summary.
TemporalCorrelationSummary estimate_temporal_correlation(std::span<const FloatResidual> residuals,
                                                         std::span<const FloatEpoch> epochs,
                                                         std::span<const std::uint64_t> epoch_index_map);

}  // namespace veldrian_core::ppp
