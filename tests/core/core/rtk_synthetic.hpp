// Exact RTK measurements on a real GRGS orbit (grg21553.sp3), shared by the
// RTK tests: the orbit nodes, the geometric range and the L1 wavelength.
#pragma once

#include <cmath>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtk_filter/model.hpp"
#include "fixtures.hpp"

namespace rtk_synthetic {

using veldrian_core::rtk_filter::Vec3;

inline constexpr double kL1 = 299792458.0 / 1575.42e6;
// The approximate position of SLAC.
inline const Vec3 kBase{-2703115.2660, -4291768.3440, 3854247.9550};
inline const Vec3 kBaseline{1523.25, -2211.75, 845.5};

// Satellite positions (metres) of the product's epochs [first, last).
inline std::vector<std::map<std::string, Vec3>> load_nodes(std::size_t first, std::size_t last) {
    std::ifstream in(veldrian_test::fixtures_dir().string() + "/sp3/grg21553.sp3");
    std::vector<std::map<std::string, Vec3>> epochs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("*", 0) == 0) {
            epochs.emplace_back();
        } else if (line.rfind("P", 0) == 0 && !epochs.empty()) {
            std::istringstream fields(line.substr(4));
            Vec3 p;
            fields >> p[0] >> p[1] >> p[2];
            epochs.back()[line.substr(1, 3)] = {p[0] * 1000.0, p[1] * 1000.0, p[2] * 1000.0};
        }
    }
    return {epochs.begin() + static_cast<std::ptrdiff_t>(first), epochs.begin() + static_cast<std::ptrdiff_t>(last)};
}

inline double range(const Vec3& a, const Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Integer cycles of a satellite at either receiver, distinct per PRN.
inline std::int64_t cycles(const std::string& sat, bool rover) {
    const int prn = std::stoi(sat.substr(1));
    return rover ? 1000 + 37 * prn : -200 + 11 * prn;
}

// Exact code and carrier of one satellite at a base and a rover.
inline veldrian_core::rtk_filter::model::SatMeas meas(const std::string& sat, const Vec3& pos, const Vec3& base,
                                                      const Vec3& rover) {
    veldrian_core::rtk_filter::model::SatMeas m;
    m.sat = sat;
    m.sd_ambiguity_id.assign(sat);
    m.base_code_m = range(pos, base);
    m.rover_code_m = range(pos, rover);
    m.base_phase_m = m.base_code_m + kL1 * static_cast<double>(cycles(sat, false));
    m.rover_phase_m = m.rover_code_m + kL1 * static_cast<double>(cycles(sat, true));
    m.base_tx_pos = m.rover_tx_pos = m.pos = pos;
    return m;
}

}  // namespace rtk_synthetic
