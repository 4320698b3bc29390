// The synthetic RTK arc of the native RTK benchmarks: exact double
// differences against G19 over 120 epochs, 30 s apart, satellite positions
// linear between the 5-minute nodes of sp3/grg21553.sp3 from 19:00 GPST.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "rtk_filter/model.hpp"

namespace bench_rtk {

namespace rtk = veldrian_core::rtk_filter;
using rtk::Vec3;

// Carrier wavelength in metres, about 0.1903. The phases in meas are offset by whole multiples of
// it, which is what makes the ambiguities integers.
constexpr double kL1 = 299792458.0 / 1575.42e6;
const Vec3 kBase{-2703115.2660, -4291768.3440, 3854247.9550};
// The offset gives a fixed baseline of about 2815 m.
const Vec3 kRover{kBase[0] + 1523.25, kBase[1] - 2211.75, kBase[2] + 845.5};

// A "*" line opens a new epoch and the "P" lines after it fill that epoch, so P lines before the
// first "*" are skipped. SP3 positions are in kilometres and are returned in metres; the clock
// column is not read.
inline std::vector<std::map<std::string, Vec3>> sp3_nodes(const std::string& path) {
    std::ifstream in(path);
    if (!in) bench::fail("cannot read " + path);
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
    return epochs;
}

inline double range(const Vec3& a, const Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Code is the pure geometric range, with no clock, atmosphere or noise term. Phase adds a whole
// number of cycles, so rover minus base leaves 26 * prn + 1200 cycles: against G19, G03 has a
// double-difference ambiguity of 26 * (3 - 19) = -416.
inline rtk::model::SatMeas meas(const std::string& sat, const Vec3& pos) {
    const int prn = std::stoi(sat.substr(1));
    rtk::model::SatMeas m;
    m.sat = sat;
    m.sd_ambiguity_id.assign(sat);
    m.base_code_m = range(pos, kBase);
    m.rover_code_m = range(pos, kRover);
    m.base_phase_m = m.base_code_m + kL1 * (11.0 * prn - 200.0);
    m.rover_phase_m = m.rover_code_m + kL1 * (37.0 * prn + 1000.0);
    m.base_tx_pos = m.rover_tx_pos = m.pos = pos;
    return m;
}

// The 120 epochs of the arc, G19 the reference of `sats`.
inline std::vector<rtk::model::Epoch> arc_epochs(const std::string& fixtures, const std::vector<std::string>& sats) {
    const auto nodes = sp3_nodes(fixtures + "/sp3/grg21553.sp3");
    // The last epoch, k = 119, interpolates between nodes 23 and 24, so 25 nodes are the minimum.
    if (nodes.size() < 25) bench::fail("grg21553.sp3: fewer than 25 epochs");
    std::vector<rtk::model::Epoch> epochs;
    for (int k = 0; k < 120; ++k) {
        const std::size_t node = 12 + static_cast<std::size_t>(k / 10);
        // Ten 30 s steps fill one node interval: k = 37 gives node 15 and f = 0.7.
        const double f = (k % 10) / 10.0;
        const auto at = [&](const std::string& sat) {
            // at() throws if the satellite is absent from either node.
            const Vec3& a = nodes[node].at(sat);
            const Vec3& b = nodes[node + 1].at(sat);
            return Vec3{a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
        };
        rtk::model::Epoch e;
        e.references.push_back(meas("G19", at("G19")));
        for (const auto& sat : sats) e.nonref.push_back(meas(sat, at(sat)));
        epochs.push_back(std::move(e));
    }
    return epochs;
}

}  // namespace bench_rtk
