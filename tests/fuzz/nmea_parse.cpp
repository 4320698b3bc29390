// Reads arbitrary bytes as an NMEA log and groups the sentences into epochs:
// bad lines become skips, never a crash or a read past the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nmea/epoch.hpp"
#include "nmea/sentence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto log = veldrian_core::nmea::sentence::parse_nmea(bytes);
    if (!log) return 0;
    for (const auto& epoch : veldrian_core::nmea::group_epochs(*log)) {
        (void)epoch.position();
        (void)epoch.satellites_in_view();
    }
    return 0;
}
