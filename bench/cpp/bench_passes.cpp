// Look-angle arcs of every satellite of an element-set file from one
// station over a day at one-minute steps: the parallel batch (each epoch's
// time scales and rotations resolved once and shared) and the serial one.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/passes/batch.hpp"
#include "astro/sgp4/file.hpp"
#include "bench_common.hpp"

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;

int main(int argc, char** argv) {
    if (argc < 3) bench::fail("usage: veldrian_bench_passes <tle_nav.txt> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const int repeats = std::stoi(argv[2]);
    const auto file = sgp4::parse_tle_file_with_policy(buffer.str(), sgp4::OpsMode::Afspc,
                                                       veldrian_core::astro::tle::TlePolicy::Strict);
    if (file.satellites.empty()) bench::fail("no satellites read");
    std::vector<sgp4::Satellite> satellites;
    for (const auto& named : file.satellites) satellites.push_back(named.satellite);
    std::vector<ps::UtcInstant> instants;
    for (int m = 0; m < 1440; ++m) instants.push_back({1'351'641'600'000'000 + m * 60'000'000LL});
    const ps::GroundStation station{37.4269, -122.1733, 30.0};

    std::size_t failures = 0;
    const double parallel = bench::best_s(repeats, [&] {
        for (const auto& arc : ps::look_angle_batch_parallel(satellites, station, instants)) failures += !arc;
    });
    const double serial = bench::best_s(1, [&] {
        for (const auto& arc : ps::look_angle_batch_serial(satellites, station, instants)) failures += !arc;
    });
    std::printf("satellites=%zu epochs=%zu parallel_ms=%.1f serial_ms=%.1f failures=%zu\n", satellites.size(),
                instants.size(), parallel * 1e3, serial * 1e3, failures);
    return 0;
}
