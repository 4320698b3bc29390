// Speed of the broadcast store as a positioning source.
//
//   veldrian_bench_broadcast <keplerian nav file> <glonass nav file> [repeats]
//       builds both stores and times position_clock_at_j2000_s over every
//       satellite of each file at a day of epochs 30 s apart, the way a
//       solver calls it; prints the best time per call of `repeats` rounds.
//
// Output is one line of key=value pairs per file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rinex_nav/store/store.hpp"

namespace {

namespace st = veldrian_core::rinex_nav::store;
using veldrian_core::id::GnssSatelliteId;

std::string read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void run(const char* label, const char* path, int repeats) {
    auto store = st::BroadcastStore::from_nav(read(path));
    if (!store) {
        std::printf("%s error=%s\n", label, store.error().display().c_str());
        return;
    }
    std::set<GnssSatelliteId> set;
    double t0 = 0.0;
    for (const auto& r : store->records) set.insert(r.satellite);
    for (const auto& r : store->glonass_records) set.insert(r.satellite);
    if (!store->records.empty()) {
        const auto& r = store->records.front();
        t0 = r.toe.tow_s + r.toe.week * 604800.0 - 630763200.0;
    } else if (!store->glonass_records.empty()) {
        t0 = store->glonass_records.front().toe_gpst_j2000_s();
    }
    const std::vector<GnssSatelliteId> sats(set.begin(), set.end());
    std::vector<double> times;
    for (int k = 0; k < 2880; ++k) times.push_back(t0 + 30.0 * k + 0.075);
    double best = 1e300;
    std::size_t found = 0;
    double sink = 0.0;
    for (int rep = 0; rep < repeats; ++rep) {
        found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const double t : times) {
            for (const auto& s : sats) {
                if (const auto pc = store->position_clock_at_j2000_s(s, t)) {
                    ++found;
                    sink += pc->clock_s;
                }
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, elapsed / static_cast<double>(times.size() * sats.size()));
    }
    std::printf("%s satellites=%zu calls=%zu found=%zu us_per_call=%.4f sink=%g\n", label, sats.size(),
                times.size() * sats.size(), found, best * 1e6, sink);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <keplerian nav> <glonass nav> [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    run("keplerian", argv[1], repeats);
    run("glonass", argv[2], repeats);
    return 0;
}
