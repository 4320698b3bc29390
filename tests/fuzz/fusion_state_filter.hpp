// The filter the fusion state targets start from: at rest at a fixed site,
// with a tactical-grade IMU.
#pragma once

#include <vector>

#include "fusion/filter.hpp"

namespace fusion_state_fuzz {

namespace fusion = veldrian_core::fusion;

inline constexpr double kT0 = 672908400.0;

inline fusion::loose::InertialFilter rest_filter(fusion::state::ErrorStateLayout layout) {
    fusion::state::NavState nav;
    nav.t_j2000_s = kT0;
    nav.position_ecef_m = {-2703115.2660, -4291768.3440, 3854247.9550};
    nav.attitude_body_to_ecef = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    const std::size_t n = fusion::state::layout_dimension(layout);
    auto state = fusion::state::InsFilterState::from_diagonal(nav, layout, std::vector<double>(n, 1.0));
    const veldrian_core::inertial::config::ImuSpec tactical{0.005, 0.0002, 0.005, 0.00002,
                                                           7200.0, 7200.0, 50.0,   50.0};
    return *fusion::loose::InertialFilter::make(*state, tactical);
}

}  // namespace fusion_state_fuzz
