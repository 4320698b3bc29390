// Feeds raw bytes to the OPM keyword-value reader: it must return a message or a
// typed refusal, never crash, and a message it returns must pass the
// round-trip oracle of both writers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opm_round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = opm_fuzz::opm::parse_kvn(text);
    if (parsed) {
        opm_fuzz::check_round_trips(*parsed);
    } else {
        (void)parsed.error().display();
    }
    return 0;
}
