// Cost of one sequential RTK filter epoch.
//
//   veldrian_bench_rtk_filter <fixtures dir> [repeats]
//       builds exact double differences of eight GPS satellites (G19 the
//       reference) over 120 epochs, 30 s apart, satellite positions linear
//       between the 5-minute nodes of sp3/grg21553.sp3 from 19:00 GPST, runs
//       update_epoch_with_scratch over them with one scratch, and reports
//       the time per epoch and the heap allocations per epoch once the
//       scratch is warm.
//
// Output is one line of key=value pairs. A refused update or an arc that
// never fixes exits with status 1.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "bench_rtk_arc.hpp"
#include "rtk_filter/update.hpp"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace rtk = veldrian_core::rtk_filter;
namespace up = veldrian_core::rtk_filter::update;
using rtk::AmbiguityId;
using rtk::Vec3;

using bench_rtk::kBase;
using bench_rtk::kL1;
const std::vector<std::string> kSats = {"G03", "G06", "G13", "G14", "G17", "G24", "G28"};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtk_filter <fixtures dir> [repeats]");
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    auto epochs = bench_rtk::arc_epochs(argv[1], kSats);
    for (auto& e : epochs) e.dt_s = 30.0;
    std::map<AmbiguityId, double> wavelengths, offsets;
    for (const auto& sat : kSats) {
        wavelengths[AmbiguityId(sat)] = kL1;
        offsets[AmbiguityId(sat)] = 0.0;
    }
    const rtk::model::RtkMeasurementModel model{0.3, 0.003, rtk::model::StochasticModel::Simple, false};
    up::UpdateOpts options;
    options.process_noise_baseline_sigma_m = 0.01;
    up::RtkFilterScratch scratch;

    const auto arc = [&](std::size_t* allocations) {
        auto state = *rtk::state::FilterState::create({{"G", "G19"}}, {0.0, 0.0, 0.0}, 100.0, 30.0);
        bool fixed = false;
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            const std::size_t before = g_allocations.load();
            auto u = up::update_epoch_with_scratch(std::move(state), epochs[i], kBase, model, wavelengths, offsets,
                                                   options, scratch);
            if (allocations && i + 1 == epochs.size()) *allocations = g_allocations.load() - before;
            if (!u) bench::fail("update refused: " + u.error().message());
            fixed = u->integer_fixed;
            state = std::move(u->state);
        }
        if (!fixed) bench::fail("the arc never fixed");
    };
    arc(nullptr);  // warm the scratch
    std::size_t allocations = 0;
    arc(&allocations);
    const double per_epoch_us = bench::best_s(repeats, [&] { arc(nullptr); }) / static_cast<double>(epochs.size()) * 1e6;
    std::printf("satellites=%zu epochs=%zu update_epoch_us=%.2f held_epoch_allocations=%zu\n", kSats.size() + 1,
                epochs.size(), per_epoch_us, allocations);
    return 0;
}
