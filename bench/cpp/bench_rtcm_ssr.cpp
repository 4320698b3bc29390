// SSR streams in C++: the core stream decoder and the chunked assembler over
// a buffer of SSR frames (the one bench_rtcm_ssr.py writes), and the VTEC
// evaluation of the first VTEC message in it. Prints the best times.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "rtcm/assembler.hpp"
#include "rtcm/mod.hpp"

namespace rtcm = veldrian_core::rtcm;

// Times three things in turn: decoding the whole buffer in one call, feeding the same bytes to an
// assembler in pieces, and evaluating one VTEC message taken from a further decode. The message
// counts of the first two are printed side by side for comparison.
int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtcm_ssr <buffer> [repeats]");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    const std::vector<std::uint8_t> buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 20;

    std::size_t messages = 0;
    const double stream_s = bench::best_s(repeats, [&] {
        messages = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict).messages.size();
    });
    std::size_t pushed = 0;
    const double push_s = bench::best_s(repeats, [&] {
        // A new assembler for each pass keeps bytes left over from one pass out of the next.
        rtcm::SsrStreamAssembler assembler;
        pushed = 0;
        for (std::size_t at = 0; at < buffer.size(); at += 1000) {
            // Pieces ignore frame boundaries, and the last may be short: 2,500 bytes go in as
            // 1,000, 1,000 and 500.
            const std::size_t n = std::min<std::size_t>(1000, buffer.size() - at);
            pushed += assembler.push({buffer.data() + at, n}).size();
        }
    });

    // Kept in a named variable because vtec is taken from its messages and used until the timing
    // ends.
    const rtcm::RtcmStream stream = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict);
    const rtcm::SsrVtecMessage* vtec = nullptr;
    for (const rtcm::Message& m : stream.messages) {
        if ((vtec = m.get_if<rtcm::SsrVtecMessage>()) != nullptr) break;
    }
    // Covers both an empty stream and one whose messages all gave null.
    if (vtec == nullptr) bench::fail("no VTEC message in the buffer");
    constexpr int kCalls = 100000;
    double sink = 0.0;
    const double evaluate_s = bench::best_s(5, [&] {
        for (int i = 0; i < kCalls; ++i) {
            // The time argument cycles from 3600 to 4623, returning to 3600 at i = 1024.
            auto e = vtec->evaluate({-2703115.0, -4291767.0, 3854247.0}, {-12e6, -20e6, 12e6}, 3600.0 + (i & 1023),
                                    1227.6e6);
            sink += e ? e->stec_tecu : 0.0;
        }
    });
    std::printf("stream_ms=%.4f push_ms=%.4f messages=%zu pushed=%zu evaluate_us=%.4f sink=%g\n", stream_s * 1e3,
                push_s * 1e3, messages, pushed, evaluate_s / kCalls * 1e6, sink);
    return 0;
}
