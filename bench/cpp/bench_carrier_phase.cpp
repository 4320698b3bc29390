// Core rates of cycle-slip detection and carrier-smoothed code over a
// 2,880-epoch dual-frequency arc, for bench/bench_carrier_phase.py.
//
//   veldrian_bench_carrier_phase
//
// Best of twenty passes each; prints one line of key=value pairs, millions
// of epochs per second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "carrier_phase/carrier_phase.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace cp = veldrian_core::carrier_phase;

constexpr double kC = 299792458.0;
constexpr double kF1 = 1575.42e6;
constexpr double kF2 = 1227.60e6;
constexpr int kEpochs = 2880;

// Noise-free arc of a range growing 600 m per epoch, with known events for the detector:
// loss-of-lock flags at epochs 500 and 2500, a data gap at 1500, and phase jumps at 1000 and 2000.
std::vector<cp::ArcEpoch> make_arc() {
    std::vector<cp::ArcEpoch> arc(kEpochs);
    for (int k = 0; k < kEpochs; ++k) {
        const double rho = 2.2e7 + 600.0 * k;
        const double iono = 3.0 + 0.001 * k;
        const double g = (kF1 / kF2) * (kF1 / kF2);
        auto& e = arc[k];
        // Ionospheric delay shortens the phase range and lengthens the code range, hence the
        // opposite signs here and in p1_m. The second frequency scales it by g, about 1.647. Each
        // jump is added to every later epoch too, so it reads as one slip and not as a single
        // outlier.
        e.phi1_cycles = (rho - iono) / (kC / kF1) + (k >= 1000 ? 1.0 : 0.0);
        e.phi2_cycles = (rho - iono * g) / (kC / kF2) + (k >= 2000 ? 7.0 : 0.0);
        e.p1_m = rho + iono;
        e.p2_m = rho + iono * g;
        e.lli1 = (k == 500 || k == 2500) ? 1 : 0;
        e.f1_hz = kF1;
        e.f2_hz = kF2;
        // The 600 s offset stays on from epoch 1500, so just one step, 1499 to 1500, is long at
        // 630 s.
        e.gap_time_s = 30.0 * k + (k >= 1500 ? 600.0 : 0.0);
    }
    return arc;
}

template <typename F>
double best_meps(F&& pass) {
    double best = 0.0;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        pass();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        // A rate is kept, so the best pass is the largest value: 1 ms for the arc gives 2.88.
        best = std::max(best, kEpochs / s / 1e6);
    }
    return best;
}

}  // namespace

int main() {
    const auto arc = make_arc();
    const cp::CycleSlipOptions options{};
    std::size_t sink = 0;
    const double detect = best_meps([&] { sink += cp::detect_cycle_slips(arc, options)->size(); });
    const double smooth = best_meps([&] { sink += cp::smooth_code(arc, options, 100)->size(); });
    std::printf("detect_meps=%.3f smooth_meps=%.3f epochs=%d checksum=%zu\n", detect, smooth, kEpochs, sink);
    return 0;
}
