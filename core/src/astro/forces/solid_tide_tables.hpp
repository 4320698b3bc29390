// The frequency-dependent (step 2) corrections of the solid-Earth tide:
// IERS Conventions (2010) Table 6.5b (order 0, long period) followed by
// Table 6.5a (order 1, diurnal).
#pragma once

#include <array>
#include <cstdint>

namespace veldrian_core::astro::forces {

struct SolidTideTerm {
    std::int32_t doodson_x1000;
    std::int32_t order;
    std::array<std::int8_t, 5> delaunay;  // multipliers of l, l', F, D, Omega
    double in_phase_1e12;
    double out_of_phase_1e12;
};

extern const std::array<SolidTideTerm, 69> kSolidTideStep2Terms;

}  // namespace veldrian_core::astro::forces
