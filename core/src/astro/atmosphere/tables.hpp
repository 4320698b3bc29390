// The published NRLMSISE-00 coefficient arrays, compiled in read-only. Rows
// follow the published block data: PD rows are He, O, N2, lower-boundary
// temperature, O2, Ar, H, N and anomalous oxygen.
#pragma once

#include <array>

namespace veldrian_core::astro::atmosphere::tables {

extern const std::array<double, 150> PT;
extern const std::array<double, 150> PS;
extern const std::array<std::array<double, 150>, 9> PD;
extern const std::array<std::array<double, 25>, 2> PDL;
extern const std::array<double, 10> PTM;
extern const std::array<std::array<double, 10>, 8> PDM;
extern const std::array<std::array<double, 100>, 4> PTL;
extern const std::array<std::array<double, 100>, 10> PMA;
extern const std::array<double, 100> SAM;
extern const std::array<double, 10> PAVGM;

}  // namespace veldrian_core::astro::atmosphere::tables
