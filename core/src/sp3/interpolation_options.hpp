// The interpolation setting every SP3 product carries: how much longer than
// the nominal node spacing an interval between nodes must be before it counts
// as a coverage gap.
#pragma once

#include <expected>

#include "error/error.hpp"

namespace veldrian_core::sp3 {

inline constexpr double kDefaultGapThresholdFactor = 1.5;

struct Sp3InterpolationOptions {
    double gap_threshold_factor = kDefaultGapThresholdFactor;

    // InvalidInput "gap_threshold_factor must be finite and greater than 1.0"
    // for NaN, infinities and factors of 1.0 or less.
    static std::expected<Sp3InterpolationOptions, error::Error> make(double gap_threshold_factor);

    friend bool operator==(const Sp3InterpolationOptions&, const Sp3InterpolationOptions&) = default;
};

}  // namespace veldrian_core::sp3
