// Throughput of the GP JSON element-set reader over one feed file: the best
// of several whole-document reads, as records, skipped records and MB/s.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "astro/omm/json.hpp"
#include "bench_common.hpp"

int main(int argc, char** argv) {
    if (argc < 3) bench::fail("usage: veldrian_bench_omm_json <feed.json> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const int repeats = std::stoi(argv[2]);
    std::size_t records = 0;
    std::size_t skipped = 0;
    const double best = bench::best_s(repeats, [&] {
        auto read = veldrian_core::astro::omm::parse_json_array(text);
        if (!read) bench::fail(read.error().display());
        records = read->omms.size();
        skipped = read->skipped.size();
    });
    std::printf("records=%zu skipped=%zu seconds=%.6f mb_per_s=%.3f\n", records, skipped, best,
                static_cast<double>(text.size()) / best / 1e6);
    return 0;
}
