// Per-block cost of the SBAS block decoder (CRC-24Q and payload layout) and
// encoder on the logged blocks of one GEO, and the whole-log cost of the
// RTKLIB-format and EMS readers and of ingesting every block into a
// correction store, for bench/bench_sbas.py.
//
//   veldrian_bench_sbas <log file>
//
// Decodes (and separately encodes) every block of the "week tow hex" log,
// best of five passes, and prints one line of key=value pairs: nanoseconds
// per block, milliseconds per log.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sbas/format/log.hpp"
#include "sbas/message/message.hpp"
#include "sbas/store/store.hpp"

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
    std::string rtklib, ems;
    while (in >> week >> tow >> hex) {
        const int type = static_cast<int>(std::stoul(hex.substr(2, 2), nullptr, 16) >> 2);
        rtklib += week + " " + tow + " 131 " + std::to_string(type) + ": " + hex + "\n";
        // Week 2086 began on 2019-12-29.
        const long t = std::stol(tow);
        const long day = t / 86400;
        char line[128];
        std::snprintf(line, sizeof line, "131 %s %02ld %02ld %02ld %02ld %d ", day < 3 ? "19 12" : "20 01",
                      day < 3 ? 29 + day : day - 2, (t / 3600) % 24, (t / 60) % 60, t % 60, type);
        ems += line + hex + "\n";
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
    namespace sf = veldrian_core::sbas::format;
    std::size_t read = 0;
    const double rtklib_ms = best_ns_per_block(1, [&] {
        auto log = sf::parse_rtklib_log(rtklib, {});
        if (log) read += log->blocks.size(); else ++failures;
    }) / 1e6;
    const double ems_ms = best_ns_per_block(1, [&] {
        auto log = sf::parse_ems_log(ems, {});
        if (log) read += log->blocks.size(); else ++failures;
    }) / 1e6;
    auto blocks = sf::parse_rtklib_lines(rtklib);
    if (!blocks) return 1;
    const veldrian_core::id::GnssSatelliteId geo{veldrian_core::id::GnssSystem::Sbas, 31};
    const double ingest_ms = best_ns_per_block(1, [&] {
        veldrian_core::sbas::store::SbasCorrectionStore store;
        for (std::size_t k = 0; k < decoded.size(); ++k) {
            if (!store.ingest(decoded[k].message, geo, (*blocks)[k].epoch)) ++failures;
        }
    }) / 1e6;
    std::printf("blocks=%zu decode_ns=%.1f encode_ns=%.1f rtklib_ms=%.3f ems_ms=%.3f ingest_ms=%.3f failures=%zu "
                "bytes=%zu read=%zu\n",
                raw.size(), decode_ns, encode_ns, rtklib_ms, ems_ms, ingest_ms, failures, bytes_out, read);
    return failures == 0 ? 0 : 1;
}
