// Per-query cost of the IONEX slant delay, the call observable prediction
// makes per satellite and epoch, for bench/bench_ionex.py.
//
//   veldrian_bench_ionex_slant <product> [queries]
//
// Reads the product, draws `queries` random receivers, directions and epochs
// inside its span (fixed seed), and times them through
// ionex_slant_delay_with_policy one by one and through
// ionex_slant_delay_results as one batch (best of five passes each). Prints
// one line of key=value pairs, nanoseconds per query.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "ionex/grid.hpp"
#include "ionex/ionex.hpp"
#include "ionex/slant.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace io = veldrian_core::ionex;

template <typename F>
double best_ns(std::size_t queries, F&& body) {
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        const double sink = body();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                          static_cast<double>(queries);
        if (sink == -1.0) std::puts("");
        best = std::min(best, ns);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: veldrian_bench_ionex_slant <product> [queries]\n");
        return 1;
    }
    const long count = argc > 2 ? std::atol(argv[2]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "queries must be positive\n");
        return 1;
    }
    auto bytes = veldrian::read_maybe_gzip(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    auto product = io::grid::Ionex::parse(*bytes);
    if (!product) {
        std::fprintf(stderr, "%s\n", product.error().display().c_str());
        return 1;
    }
    const auto& s = product->map_epochs_s();
    std::mt19937_64 rng(20101204);
    std::uniform_real_distribution<double> lat(-1.4, 1.4), lon(-3.14, 3.14), el(0.1, 1.57), az(0.0, 6.28);
    std::uniform_int_distribution<std::int64_t> t(s.front(), s.back());
    std::vector<io::IonexSlantRequest> requests;
    for (long k = 0; k < count; ++k) {
        requests.push_back({io::ionex_epoch_from_j2000_seconds(t(rng)), {lat(rng), lon(rng), 0.0}, el(rng), az(rng),
                            1575420000.0});
    }
    const io::IonexSlantPolicy policy{};
    const std::size_t n = requests.size();
    std::size_t failures = 0;
    const double single = best_ns(n, [&] {
        double sum = 0.0;
        failures = 0;
        for (const auto& r : requests) {
            auto d = io::ionex_slant_delay_with_policy(*product, r.receiver, r.epoch, policy, r.elevation_rad,
                                                       r.azimuth_rad, r.frequency_hz);
            if (d) {
                sum += d->delay_m;
            } else {
                ++failures;
            }
        }
        return sum;
    });
    const double batch = best_ns(n, [&] {
        const auto results = io::ionex_slant_delay_results(*product, requests, policy);
        return results.front() ? results.front()->delay_m : 0.0;
    });
    std::printf("queries=%zu refused=%zu single_ns=%.1f batch_ns=%.1f\n", n, failures, single, batch);
    return 0;
}
