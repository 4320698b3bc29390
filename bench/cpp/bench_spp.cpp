// Speed of one single-point solve: the first epoch of the SLAC 2021-04-28
// observations (twelve GPS C1 pseudoranges, 10 degree mask, Klobuchar and
// the standard troposphere) over the GRG final orbit product.
//
//   veldrian_bench_spp <path to grg21553.sp3> [repeats]
//
// Prints the median and best microseconds per solve and the evaluations of
// the whole satellite set per solve (least-squares residual evaluations and
// selection passes). The reference is 120 us per epoch for the same epoch
// by the established single-point program on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "compression.hpp"
#include "error.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/solve.hpp"

namespace {

using namespace veldrian_core;
using Clock = std::chrono::steady_clock;

spp::SolveInputs first_epoch() {
    spp::SolveInputs in;
    const std::pair<const char*, double> gps[] = {
        {"G15", 23332073.875}, {"G19", 20087880.078}, {"G01", 23997373.680}, {"G17", 20856676.719},
        {"G02", 24757245.625}, {"G12", 24876415.758}, {"G30", 23322776.570}, {"G13", 22581807.156},
        {"G28", 21708016.938}, {"G06", 22915242.211}, {"G14", 22002342.031}, {"G24", 22242537.742},
    };
    for (const auto& [token, pr] : gps) in.observations.push_back({*id::GnssSatelliteId::parse(token), pr});
    in.t_rx_j2000_s = astro::time::exact::ExactEpoch::from_civil(2021, 4, 28, 19, 0, 0.0)->j2000_seconds();
    in.t_rx_second_of_day_s = 68400.0;
    in.day_of_year = 118.0;
    in.corrections = {true, true};
    in.klobuchar = {0.9313e-08, 0.1490e-07, -0.5960e-07, -0.1192e-06, 0.8806e+05, 0.4915e+05, -0.1311e+06, -0.3277e+06};
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: veldrian_bench_spp <grg21553.sp3> [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 2000;
    const auto bytes = veldrian::read_maybe_gzip(argv[1]);
    if (!bytes) return 1;
    auto parsed = sp3::Sp3::parse(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!parsed) return 1;
    const auto product = std::make_shared<const sp3::Sp3>(std::move(*parsed));
    const sp3::interp::Sp3Source source(product);
    const spp::SolveInputs inputs = first_epoch();

    // The product's series are built on first use: one solve outside the timing.
    spp::SolveStats stats;
    {
        const spp::source::Ut1Tracked tracked(source);
        const auto s = spp::solve_tracked(tracked, inputs, 1, spp::kReferenceRecipe, false, nullptr, nullptr, &stats);
        if (!s) {
            std::fprintf(stderr, "%s\n", s.error().message().c_str());
            return 1;
        }
    }
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(repeats));
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        const spp::source::Ut1Tracked tracked(source);
        const auto s = spp::solve_tracked(tracked, inputs, 1, spp::kReferenceRecipe, false, nullptr, nullptr);
        const auto t1 = Clock::now();
        if (!s) return 1;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("bench=spp_solve median_us=%.1f best_us=%.1f reference_us=120 residual_evaluations=%llu "
                "selections=%llu repeats=%d\n",
                us[us.size() / 2], us.front(), static_cast<unsigned long long>(stats.residual_evaluations),
                static_cast<unsigned long long>(stats.selections), repeats);
    return 0;
}
