// Feeds raw bytes to the OMM keyword-value reader: it must return a message
// or a typed refusal, never crash, and a message it returns must be written
// by the KVN writer as text that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/omm/kvn.hpp"

namespace omm = veldrian_core::astro::omm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = omm::parse_kvn(text);
    if (!parsed) {
        (void)parsed.error().display();
        return 0;
    }
    auto written = omm::encode_kvn(*parsed);
    if (!written) std::abort();
    auto back = omm::parse_kvn(*written);
    // A written message holds no byte-order mark, so its read notes none.
    parsed->diagnostics = {};
    if (!back || *back != *parsed) std::abort();
    return 0;
}
