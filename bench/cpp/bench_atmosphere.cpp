// Per-call cost of the broadcast ionosphere and troposphere models that
// positioning calls per satellite and iteration, for bench/bench_atmosphere.py.
//
//   veldrian_bench_atmosphere [calls]
//
// Times `calls` evaluations of klobuchar_native, niell_mapping and
// rtklib_tropmodel_m over varying geometry (best of five passes each) and
// prints one line of key=value pairs, nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ionex/klobuchar.hpp"
#include "tropo/saastamoinen.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double best_ns_per_call(int calls, F&& body) {
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        double sink = 0.0;
        for (int i = 0; i < calls; ++i) sink += body(i);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
        // Keep the results alive so that nothing is optimised away.
        if (sink == -1.0) std::puts("");
        best = std::min(best, ns);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (calls <= 0) {
        std::fprintf(stderr, "calls must be positive\n");
        return 1;
    }
    namespace io = veldrian_core::ionex;
    namespace sa = veldrian_core::tropo::saastamoinen;
    const io::KlobucharCoefficients c{{1.1176e-8, -7.4506e-9, -5.9605e-8, 1.1921e-7},
                                      {1.1674e5, -2.2938e5, 0.0, 1.9661e5}};
    const double klob = best_ns_per_call(calls, [&](int i) {
        const double el = 5.0 + (i % 85);
        const double az = (i * 7) % 360;
        const double t = (i * 13) % 86400;
        auto d = io::klobuchar_native(c, 35.0 + (i % 10) * 0.1, 139.0, az, el, t, 1.57542e9);
        return d ? *d : 0.0;
    });
    const double niell = best_ns_per_call(calls, [](int i) {
        const auto [dry, wet] = sa::niell_mapping(0.05 + (i % 150) * 0.01, 0.1 + (i % 13) * 0.1, 120.0, 1.0 + i % 365);
        return dry + wet;
    });
    const double rtklib = best_ns_per_call(calls, [](int i) {
        const veldrian_core::frame::Wgs84Geodetic rx{0.1 + (i % 13) * 0.1, 0.3, 50.0 + i % 1000};
        return sa::rtklib_tropmodel_m(rx, 0.05 + (i % 150) * 0.01, 0.7);
    });
    std::printf("klobuchar_native_ns=%.1f niell_mapping_ns=%.1f rtklib_tropmodel_m_ns=%.1f\n", klob, niell, rtklib);
    return 0;
}
