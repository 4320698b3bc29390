// How well a solution's geometry determines it: rank and conditioning of the
// weighted design, GDOP, redundancy and the tier they give.
#pragma once

#include <cstdint>

namespace veldrian_core::quality {

enum class ObservabilityTier : std::uint8_t {
    RankDeficient = 0,
    ZeroRedundancy = 1,
    Weak = 2,
    Nominal = 3,
};

struct GeometryQuality {
    std::uint64_t rank = 0;
    double condition_number = 0.0;
    double gdop = 0.0;
    std::int32_t redundancy = 0;
    ObservabilityTier tier = ObservabilityTier::RankDeficient;
    bool raim_checkable = false;
    bool covariance_validated = false;
    friend bool operator==(const GeometryQuality&, const GeometryQuality&) = default;
};

}  // namespace veldrian_core::quality
