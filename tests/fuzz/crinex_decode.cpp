// Compact RINEX decoding of arbitrary bytes: text or a typed error, whole and
// line by line alike, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crinex/decode.hpp"

namespace {

std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = as_text(data, size);
    auto whole = veldrian_core::crinex::decode(text);
    (void)whole;
    std::size_t lines = 0;
    auto streamed = veldrian_core::crinex::decode_to(text, [&](std::string_view) { ++lines; });
    (void)streamed;
    return 0;
}
