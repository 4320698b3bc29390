// Throughput of the readers' toolkit, for bench/bench_gzip.py.
//
//   veldrian_bench_toolkit gzip <file.gz> [repeats]
//       inflates the file in memory with the facade's gzip reader (the
//       limits of a ".gz" product read, raised to fit the file when it is
//       larger) and prints the best of `repeats` runs;
//   veldrian_bench_toolkit bits [megabytes] [repeats]
//       reads MSB-first fields of 1 to 32 bits from a random body with the
//       bit reader and prints the best rate of `repeats` passes.
//
// Output is one line of key=value pairs so that the Python side can parse
// it without a format of its own. A failure prints the reader's message and
// exits with status 1: a benchmark that did not decode proves nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compression.hpp"
#include "rtcm/bits.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int run_gzip(const char* path, int repeats) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    const std::vector<std::uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t input_limit = std::max(veldrian::kGzipFileReadLimit, packed.size());

    double best = 0.0;
    std::size_t out_bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        auto out = veldrian::decode_gzip_members(packed, input_limit, veldrian::kGzipDecompressedLimit);
        const double elapsed = seconds_since(start);
        if (!out) {
            std::fprintf(stderr, "%s\n", out.error().message().c_str());
            return 1;
        }
        out_bytes = out->size();
        if (r == 0 || elapsed < best) best = elapsed;
    }
    std::printf("input_bytes=%zu output_bytes=%zu seconds=%.6f mb_per_s=%.1f\n", packed.size(), out_bytes, best,
                static_cast<double>(out_bytes) / best / 1e6);
    return 0;
}

int run_bits(std::size_t megabytes, int repeats) {
    std::vector<std::uint8_t> body(megabytes << 20);
    std::mt19937_64 rng(20240601);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());

    // Widths 1..32 in a shuffled fixed cycle, so the reader meets every
    // alignment and neither the branch predictor nor the compiler can assume
    // a single width.
    std::vector<unsigned> widths(32);
    for (unsigned k = 0; k < 32; ++k) widths[k] = k + 1;
    std::shuffle(widths.begin(), widths.end(), rng);

    double best = 0.0;
    std::size_t fields = 0;
    std::uint64_t checksum = 0;
    for (int r = 0; r < repeats; ++r) {
        veldrian_core::rtcm::bits::BitReader reader(body);
        std::size_t n = 0;
        std::uint64_t sum = 0;
        const auto start = Clock::now();
        for (std::size_t k = 0;; k = (k + 1) & 31u) {
            auto v = reader.u(widths[k]);
            if (!v) break;  // out of input: the pass is over
            sum += *v;
            ++n;
        }
        const double elapsed = seconds_since(start);
        if (r == 0 || elapsed < best) best = elapsed;
        fields = n;
        checksum = sum;
    }
    std::printf("fields=%zu seconds=%.6f mfields_per_s=%.1f checksum=%llu\n", fields, best,
                static_cast<double>(fields) / best / 1e6, static_cast<unsigned long long>(checksum));
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: veldrian_bench_toolkit gzip <file.gz> [repeats]\n"
                 "       veldrian_bench_toolkit bits [megabytes] [repeats]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "gzip" && argc >= 3) {
        return run_gzip(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3);
    }
    if (mode == "bits") {
        const std::size_t mb = argc >= 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 64;
        return run_bits(mb, argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
    }
    return usage();
}
