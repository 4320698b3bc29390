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

constexpr double kL1 = 299792458.0 / 1575.42e6;
const Vec3 kBase{-2703115.2660, -4291768.3440, 3854247.9550};
const Vec3 kRover{kBase[0] + 1523.25, kBase[1] - 2211.75, kBase[2] + 845.5};
const std::vector<std::string> kSats = {"G03", "G06", "G13", "G14", "G17", "G24", "G28"};

std::vector<std::map<std::string, Vec3>> sp3_nodes(const std::string& path) {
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

double range(const Vec3& a, const Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

rtk::model::SatMeas meas(const std::string& sat, const Vec3& pos) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtk_filter <fixtures dir> [repeats]");
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    const auto nodes = sp3_nodes(std::string(argv[1]) + "/sp3/grg21553.sp3");
    if (nodes.size() < 25) bench::fail("grg21553.sp3: fewer than 25 epochs");

    std::vector<rtk::model::Epoch> epochs;
    for (int k = 0; k < 120; ++k) {
        const std::size_t node = 12 + static_cast<std::size_t>(k / 10);
        const double f = (k % 10) / 10.0;
        const auto at = [&](const std::string& sat) {
            const Vec3& a = nodes[node].at(sat);
            const Vec3& b = nodes[node + 1].at(sat);
            return Vec3{a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
        };
        rtk::model::Epoch e;
        e.references.push_back(meas("G19", at("G19")));
        for (const auto& sat : kSats) e.nonref.push_back(meas(sat, at(sat)));
        e.dt_s = 30.0;
        epochs.push_back(std::move(e));
    }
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
