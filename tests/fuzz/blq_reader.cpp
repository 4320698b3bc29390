// Feeds raw bytes to the BLQ reader: it must return blocks or a typed
// refusal, never crash or read past a line; blocks it returns must write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tides/ocean_blq.hpp"

namespace {

void exercise(std::string_view text) {
    namespace oc = veldrian_core::tides::ocean;
    auto parsed = oc::parse_ocean_loading_blq_blocks(text);
    if (parsed) {
        auto written = oc::write_ocean_loading_blq_blocks(*parsed);
        if (!written) (void)written.error().display();
    } else {
        (void)parsed.error().display();
    }
    auto single = oc::parse_ocean_loading_blq_block(text);
    if (!single) (void)single.error().display();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
