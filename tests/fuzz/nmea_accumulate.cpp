// Feeds arbitrary bytes to the NMEA epoch accumulator in chunks cut where
// the input's first byte decides, then finishes it. The accumulator never
// keeps more than one capped fragment between chunks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nmea/epoch.hpp"
#include "nmea/sentence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Chunk lengths follow a small generator seeded by the first byte.
    std::uint32_t state = 0x9E3779B9u ^ data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    veldrian_core::nmea::epoch::NmeaAccumulator accumulator;
    std::size_t at = 0;
    while (at < bytes.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t length = 1 + state % 1500;
        (void)accumulator.push_bytes(bytes.substr(at, length));
        if (accumulator.retained_len() > veldrian_core::nmea::sentence::kMaxSentenceBytes) std::abort();
        at += length;
    }
    const auto out = accumulator.finish_with_output();
    for (const auto& epoch : out.snapshots) (void)epoch.position();
    if (accumulator.retained_len() != 0) std::abort();
    return 0;
}
