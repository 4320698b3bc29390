// The RTCM 3 stream decoder in C++: the five station frames of one capture
// (1005, 1006, 1007, 1008, 1033) repeated 5,000 times, and a megabyte of
// preamble bytes that is all rescanning. Prints the best times and counts.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "rtcm/framing.hpp"
#include "rtcm/mod.hpp"

namespace rtcm = veldrian_core::rtcm;

// Builds its own input before timing anything: the capture is decoded once, the station messages
// are encoded again into frames, and those are repeated into one long buffer. The same strict
// decoder is then timed on that buffer and on the preamble bytes, and each count printed comes
// from the last pass.
int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_rtcm <capture> [repeats]");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) bench::fail(std::string("cannot open ") + argv[1]);
    const std::vector<std::uint8_t> capture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 20;

    std::vector<std::uint8_t> station;
    for (const rtcm::Message& m : rtcm::decode_stream_with_policy(capture, rtcm::RtcmPolicy::Strict).messages) {
        const auto n = m.message_number();
        if (n != 1005 && n != 1006 && n != 1007 && n != 1008 && n != 1033) continue;
        // Framing the re-encoded messages, instead of copying capture bytes, leaves whole frames
        // back to back with nothing between them.
        auto frame = rtcm::framing::encode_frame(*m.encode());
        station.insert(station.end(), frame->begin(), frame->end());
    }
    std::vector<std::uint8_t> buffer;
    // If the capture holds one frame of each number, this makes 25,000 frames.
    for (int k = 0; k < 5000; ++k) buffer.insert(buffer.end(), station.begin(), station.end());

    std::size_t messages = 0;
    const double stream_s = bench::best_s(repeats, [&] {
        messages = rtcm::decode_stream_with_policy(buffer, rtcm::RtcmPolicy::Strict).messages.size();
    });
    // Every position looks like a frame start, and the length bits after it read 0x3D3, or 979, so
    // a candidate frame would span 985 bytes with header and CRC.
    const std::vector<std::uint8_t> preambles(1 << 20, 0xD3);
    std::size_t crc_failures = 0;
    const double preamble_s = bench::best_s(repeats, [&] {
        crc_failures = rtcm::decode_stream_with_policy(preambles, rtcm::RtcmPolicy::Strict).diagnostics.crc_failures;
    });
    std::printf("bytes=%zu messages=%zu stream_ms=%.3f preamble_crc_failures=%zu preamble_ms=%.3f\n", buffer.size(),
                messages, stream_s * 1e3, crc_failures, preamble_s * 1e3);
    return 0;
}
