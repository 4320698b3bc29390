// SGP4 cost in the core: one propagation of a near-Earth set (record copy
// included), and the average propagation over ten days at one-minute steps
// of every satellite of a GPS element-set file, read in one pass.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "astro/sgp4/file.hpp"
#include "bench_common.hpp"

namespace sgp4 = veldrian_core::astro::sgp4;

int main(int argc, char** argv) {
    if (argc < 3) bench::fail("usage: veldrian_bench_tle <tle_nav.txt> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const int repeats = std::stoi(argv[2]);

    const auto single = sgp4::Satellite::from_tle_with_opsmode(
        "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774", sgp4::OpsMode::Improved);
    if (!single) bench::fail(single.error().display());
    // Serves as the first part of a two-part Julian date, so the small steps below go into the
    // second part without losing digits to the large day number.
    const double whole = single->record().jdsatepoch;
    constexpr int kSingle = 100000;
    // Collects a coordinate from each successful propagation and is printed as the checksum, which
    // keeps the compiler from dropping the timed work.
    double sink = 0.0;
    const double one = bench::best_s(repeats, [&] {
        for (int i = 0; i < kSingle; ++i) {
            // The day fraction runs from 0.5 to 0.599999 in steps of 0.0864 s, so no two calls in
            // a pass ask for the same instant.
            const auto p = single->propagate_jd(whole, 0.5 + i * 1e-6);
            sink += p ? p->position_km[0] : 0.0;
        }
    });

    const auto file = sgp4::parse_tle_file_with_policy(buffer.str(), sgp4::OpsMode::Improved,
                                                       veldrian_core::astro::tle::TlePolicy::Strict)
                          .value();
    if (file.satellites.empty()) bench::fail("no satellites read");
    constexpr int kMinutes = 10 * 1440;
    std::size_t failures = 0;
    const double fleet = bench::best_s(repeats, [&] {
        for (const auto& named : file.satellites) {
            // A fresh copy per satellite and pass, since file is const and the propagation works
            // on a record of its own; one copy is spread over 14400 propagations.
            sgp4::ElsetRec record = named.satellite.record();
            for (int m = 0; m < kMinutes; ++m) {
                const auto p = sgp4::propagate_satrec(record, static_cast<double>(m));
                if (p) sink += p->position_km[1];
                else ++failures;
            }
        }
    });
    // 30 satellites, for example, make 30 x 14400 = 432000 propagations a pass.
    const double propagations = static_cast<double>(file.satellites.size()) * kMinutes;
    std::printf("single_ns=%.1f gps_satellites=%zu gps_average_ns=%.1f failures=%zu checksum=%g\n",
                one / kSingle * 1e9, file.satellites.size(), fleet / propagations * 1e9, failures, sink);
    return 0;
}
