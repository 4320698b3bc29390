// A Cartesian position and velocity at an epoch, the state vector the
// propagation, element and conjunction code pass around. It carries no frame
// tag: the frame is the caller's convention.
#pragma once

#include <array>

namespace veldrian_core::astro::state {

struct CartesianState {
    double epoch_tdb_seconds = 0.0;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};

    static CartesianState make(const std::array<double, 3>& position_km, const std::array<double, 3>& velocity_km_s,
                               double epoch_tdb_seconds) noexcept {
        return CartesianState{epoch_tdb_seconds, position_km, velocity_km_s};
    }

    friend bool operator==(const CartesianState&, const CartesianState&) = default;
};

}  // namespace veldrian_core::astro::state
