/*
 * Finds bracketing azimuth nodes and interpolates values along zenith, using plain linear scans
 * over sorted input.
 */
#include "antenna/interpolation.hpp"

namespace veldrian_core::antenna {

std::pair<double, double> azimuth_bracket(std::span<const double> nodes, double a) {
    // These defaults give the wrap: for nodes 0, 90, 180, 270 and a = 300, lower is 270 and upper
    // stays 0.
    double lower = nodes.back();
    double upper = nodes.front();
    for (double n : nodes) {
        if (n <= a) lower = n;
    }
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (*it >= a) upper = *it;
    }
    return {lower, upper};
}

std::optional<double> interpolate_zenith_sorted(std::span<const std::pair<double, double>> rows, double zenith) {
    if (rows.empty()) return std::nullopt;
    if (zenith <= rows.front().first) return rows.front().second;
    if (zenith >= rows.back().first) return rows.back().second;
    const std::pair<double, double>* below = nullptr;
    const std::pair<double, double>* above = nullptr;
    for (const auto& r : rows) {
        if (r.first <= zenith) below = &r;
    }
    for (const auto& r : rows) {
        if (r.first >= zenith) {
            above = &r;
            break;
        }
    }
    // A NaN zenith fails every comparison above and ends here.
    if (below == nullptr || above == nullptr) return std::nullopt;
    const auto [za, ya] = *below;
    const auto [zb, yb] = *above;
    // An exact hit on a row; this also avoids dividing by zero. Among rows of equal zenith, the
    // last one's value is returned.
    if (zb == za) return ya;
    return ya + (zenith - za) / (zb - za) * (yb - ya);
}

}  // namespace veldrian_core::antenna
