// The wide-lane phases of a dual-frequency arc against its narrow-lane
// codes, as an ordinary RTK arc whose integers are the wide lanes: the
// geometry's own read of them, beside the Melbourne-Wubbena mean's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtk_filter/arc/dual.hpp"
#include "rtk_filter/arc/static_arc.hpp"

namespace veldrian_core::rtk_filter::arc {

struct WideLanePhaseArc {
    std::vector<RtkArcEpoch> epochs;
    RtkStaticArcConfig config;
};

// The epochs [first, end) of one constellation; `reference` none: the arc
// solver picks them. Both combinations carry the same ionosphere, that of a
// range, so it is left in the geometry as a range error would be.
WideLanePhaseArc wide_lane_phase_arc(const std::vector<RtkDualFrequencyArcEpoch>& epochs, std::size_t first,
                                     std::size_t end, std::string_view system,
                                     const std::optional<std::string>& reference, const Vec3& base);

}  // namespace veldrian_core::rtk_filter::arc
