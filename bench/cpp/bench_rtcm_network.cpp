// The RTCM 3 stream decoder in C++ over station-information, network and
// transformation frames (the buffer bench_rtcm_network.py writes). Prints
// the best decode time and the message count.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "rtcm/mod.hpp"

namespace rtcm = veldrian_core::rtcm;

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtcm_network <buffer> [repeats]");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    const std::vector<std::uint8_t> buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 20;
    std::size_t messages = 0;
    const double decode_s = bench::best_s(repeats, [&] {
        messages = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict).messages.size();
    });
    std::printf("decode_ms=%.4f messages=%zu\n", decode_s * 1e3, messages);
    return 0;
}
