// The RTCM 3 broadcast-ephemeris messages in C++: a buffer of frames (written
// by bench/bench_rtcm_ephemeris.py) decoded by the core stream decoder, and
// every message encoded back. Prints the best times and counts.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "rtcm/mod.hpp"

namespace rtcm = veldrian_core::rtcm;

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtcm_ephemeris <frames> [repeats]");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    const std::vector<std::uint8_t> buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 20;

    std::size_t messages = 0;
    const double decode_s = bench::best_s(repeats, [&] {
        messages = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict).messages.size();
    });
    const std::vector<rtcm::Message> decoded = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict).messages;
    std::size_t bytes = 0;
    const double encode_s = bench::best_s(repeats, [&] {
        bytes = 0;
        for (const rtcm::Message& m : decoded) bytes += m.encode()->size();
    });
    std::printf("messages=%zu decode_ms=%.3f encode_ms=%.3f encoded_bytes=%zu\n", messages, decode_s * 1e3,
                encode_s * 1e3, bytes);
    return 0;
}
