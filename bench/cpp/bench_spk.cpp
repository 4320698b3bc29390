// The core SPK state query: the Earth relative to the solar-system
// barycentre (two type-2 legs, position and velocity) from the DE430
// excerpt, averaged over many epochs spread across its coverage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "astro/spk/daf.hpp"
#include "bench_common.hpp"

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_spk <de430 excerpt.bsp>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto kernel = veldrian_core::astro::spk::Spk::from_bytes(bytes);
    if (!kernel) bench::fail(kernel.error().display());
    constexpr int kQueries = 200000;
    double sink = 0.0;
    const double best = bench::best_s(7, [&] {
        for (int i = 0; i < kQueries; ++i) {
            const double et = 478267200.0 + 3.4 * static_cast<double>(i);
            auto state = kernel->spk_state(399, 0, et);
            if (!state) bench::fail(state.error().display());
            sink += state->position[0] + state->velocity[2];
        }
    });
    std::printf("Spk::spk_state(399, 0, et) %.1f ns per query (checksum %.3e)\n", best / kQueries * 1e9, sink);
    return 0;
}
