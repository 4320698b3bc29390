// Reduced-orbit evaluation cost in the core: one GCRS position and one
// Earth-fixed position of a fitted eccentric orbit (target: GCRS within
// 1 us, ECEF within 25 us).
#include <cstdio>
#include <string>

#include "bench_common.hpp"
#include "reduced_orbit/mod.hpp"

namespace ro = veldrian_core::reduced_orbit;

// Sets one group of orbital elements by hand, then times 20,000 position calls per pass for each
// frame and prints the best pass as microseconds per call. A refused call ends the run through
// bench::fail.
int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::stoi(argv[1]) : 5;
    ro::ReducedOrbitElements el;
    el.epoch = {2010, 7, 1, 0, 0, 0.0};
    el.a_m = 26'561'050.0;
    el.i_rad = 0.957;
    el.raan_rad = 1.2;
    el.raan_rate_rad_s = -8e-9;
    el.arg_lat_rad = 0.4;
    el.mean_motion_rad_s = 1.4585e-4;
    el.h = 0.001;
    el.k = 0.0015;
    // Set separately from h and k, yet in step with them: sqrt(0.001² + 0.0015²) is about 0.0018.
    el.e = 0.0018;
    el.model = ro::Model::EccentricSecular;
    constexpr int kCalls = 20000;
    double sink = 0.0;
    for (const auto& [label, frame] : {std::pair{"gcrs", ro::ReducedOrbitFrame::GCRS},
                                      std::pair{"ecef", ro::ReducedOrbitFrame::ECEF}}) {
        const double best = bench::best_s(repeats, [&] {
            for (int i = 0; i < kCalls; ++i) {
                // The minute cycles through 0 to 59, so neighbouring calls differ in epoch; i = 61
                // gives 07:01:00.5.
                const ro::CalendarEpoch q{2010, 7, 1, 7, i % 60, 0.5};
                const auto r = ro::position(el, q, ro::TimeScale::Gpst, frame);
                if (!r) bench::fail(r.error().display());
                sink += (*r)[0];
            }
        });
        std::printf("%s_us=%.3f ", label, best / kCalls * 1e6);
    }
    std::printf("sink=%g\n", sink);
    return 0;
}
