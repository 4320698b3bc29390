// Throughput of the NMEA log reader over one text file: the best of several
// whole-text reads, as sentences, skipped lines and nanoseconds per line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_common.hpp"
#include "nmea/sentence.hpp"

int main(int argc, char** argv) {
    if (argc < 3) bench::fail("usage: veldrian_bench_nmea <log> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const int repeats = std::stoi(argv[2]);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    std::size_t sentences = 0;
    std::size_t skipped = 0;
    const double best = bench::best_s(repeats, [&] {
        const auto log = veldrian_core::nmea::sentence::parse_nmea(text).value();
        sentences = log.sentences.size();
        skipped = log.diagnostics.skips.size();
    });
    std::printf("lines=%zu sentences=%zu skipped=%zu seconds=%.6f ns_per_line=%.1f\n", lines, sentences, skipped, best,
                best / static_cast<double>(lines) * 1e9);
    return 0;
}
