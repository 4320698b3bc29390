// Per-block cost of the SBAS block decoder (CRC-24Q and payload layout) and
// encoder on the logged blocks of one GEO, for bench/bench_sbas.py.
//
//   veldrian_bench_sbas <log file>
//
// Decodes (and separately encodes) every block of the "week tow hex" log,
// best of five passes, and prints one line of key=value pairs, nanoseconds
// per block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sbas/message/message.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace sb = veldrian_core::sbas;

template <typename F>
double best_ns_per_block(std::size_t blocks, F&& pass_body) {
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        pass_body();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / blocks);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <log file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::vector<std::vector<std::uint8_t>> raw;
    std::string week, tow, hex;
    while (in >> week >> tow >> hex) {
        std::vector<std::uint8_t> block;
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) block.push_back(std::stoul(hex.substr(k, 2), nullptr, 16));
        raw.push_back(std::move(block));
    }
    if (raw.empty()) {
        std::fprintf(stderr, "no blocks read\n");
        return 1;
    }
    std::vector<sb::SbasBlock> decoded(raw.size());
    std::size_t failures = 0;
    const double decode_ns = best_ns_per_block(raw.size(), [&] {
        for (std::size_t k = 0; k < raw.size(); ++k) {
            auto d = sb::SbasBlock::decode_with_policy(raw[k], sb::SbasWireForm::Framed250, sb::SbasPolicy::Strict);
            if (d) decoded[k] = std::move(d->block); else ++failures;
        }
    });
    std::size_t bytes_out = 0;
    const double encode_ns = best_ns_per_block(raw.size(), [&] {
        for (const auto& block : decoded) {
            auto e = sb::SbasBlock::encode_with_policy(block, sb::SbasPolicy::Strict);
            if (e) bytes_out += e->bytes.size(); else ++failures;
        }
    });
    std::printf("blocks=%zu decode_ns=%.1f encode_ns=%.1f failures=%zu bytes=%zu\n", raw.size(), decode_ns, encode_ns,
                failures, bytes_out);
    return failures == 0 ? 0 : 1;
}
