// Core cost of the state transition matrix: twelve two-body propagations
// over one Kepler period of the orbit r = (7000, 0, 0) km, v = (0, 7.5, 1.0)
// km/s under the default Dormand-Prince options.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "astro/propagator/state_propagator.hpp"
#include "bench_common.hpp"

namespace prop = veldrian_core::astro::propagator;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::stoi(argv[1]) : 20;
    const auto p = prop::PropagationConfig::make({7000.0, 0.0, 0.0}, {0.0, 7.5, 1.0}, 0.0).propagator();
    const double a = 1.0 / (2.0 / 7000.0 - (7.5 * 7.5 + 1.0) / 398600.4418);
    const double period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / 398600.4418);
    auto model = p.build_force();
    if (!model) bench::fail(model.error().display());
    double sink = 0.0;
    const double stm = bench::best_s(repeats, [&] {
        auto phi = p.state_transition_matrix_between(p.initial, **model, {}, period);
        if (!phi) bench::fail(phi.error().display());
        sink += (*phi)[0][0];
    });
    std::printf("%-40s%10.3f ms  (goal <= 3 ms: %s)\n", "one-orbit two-body STM (12 runs)", stm * 1e3,
                stm <= 3e-3 ? "ok" : "ABOVE GOAL");
    return sink == 12345.0;
}
