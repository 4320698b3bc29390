// A resolved state: the position and velocity of one body relative to
// another at one epoch, in one NAIF frame.
#pragma once

#include <array>
#include <cstdint>

namespace veldrian_core::astro::spk {

struct SpkState {
    std::array<double, 3> position{};  // km
    std::array<double, 3> velocity{};  // km/s
    std::int32_t target = 0;
    std::int32_t center = 0;
    std::int32_t frame = 0;  // NAIF frame code of position and velocity
};

}  // namespace veldrian_core::astro::spk
