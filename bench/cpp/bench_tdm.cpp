// Throughput of the TDM keyword-value reader and writer over the test-case
// message with its segments repeated: the best of several whole-message
// reads and strict writes, as segments, records and MB/s.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "astro/tdm/reader.hpp"
#include "astro/tdm/writer.hpp"
#include "bench_common.hpp"

namespace tdm = veldrian_core::astro::tdm;

int main(int argc, char** argv) {
    if (argc < 4) bench::fail("usage: veldrian_bench_tdm <message.kvn> <segment copies> <repeats>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    // Splits the message where the first segment begins: everything ahead of META_START is the
    // header, written once, and the rest up to the end of the file is the part that repeats.
    const std::size_t body = source.find("META_START");
    if (body == std::string::npos) bench::fail("no segment in the message");
    std::string text = source.substr(0, body);
    // With copies = 3 the text is header + 3 x body; with 0 or a negative count only the header is
    // left. std::stoi throws on an argument that is not a number.
    for (int i = 0, n = std::stoi(argv[2]); i < n; ++i) text += source.substr(body);
    const int repeats = std::stoi(argv[3]);
    std::size_t segments = 0;
    std::size_t records = 0;
    const double best = bench::best_s(repeats, [&] {
        auto read = tdm::parse_kvn(text);
        if (!read) bench::fail(read.error().display());
        segments = read->segments.size();
        // Reset in each pass, because the lambda runs several times and the additions below would
        // otherwise pile up across passes.
        records = 0;
        for (const auto& s : read->segments) records += s.data.records.size();
    });
    std::printf("read bytes=%zu segments=%zu records=%zu seconds=%.6f mb_per_s=%.1f\n", text.size(), segments, records,
                best, static_cast<double>(text.size()) / best / 1e6);
    // Parsed once more outside the timer, so the write figure covers encoding alone.
    auto message = tdm::parse_kvn(text);
    if (!message) bench::fail(message.error().display());
    std::size_t written = 0;
    const double write = bench::best_s(repeats, [&] {
        auto out = tdm::encode_kvn(*message);
        if (!out) bench::fail(out.error().display());
        written = out->size();
    });
    std::printf("write bytes=%zu seconds=%.6f mb_per_s=%.1f\n", written, write,
                static_cast<double>(written) / write / 1e6);
    return 0;
}
