// Feeds raw bytes to the IONEX reader: it must return a product or a typed
// refusal, never crash or read past its input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ionex/grid.hpp"

namespace {

void exercise(std::span<const std::uint8_t> bytes) {
    auto parsed = veldrian_core::ionex::grid::Ionex::parse_with_warnings(bytes);
    if (parsed) {
        (void)parsed->first.map_epochs_s();
        for (const auto& warning : parsed->second) (void)warning.display();
    } else {
        (void)parsed.error().display();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::span<const std::uint8_t>(data, size));
    return 0;
}
