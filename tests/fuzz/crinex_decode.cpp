// Compact RINEX decoding of arbitrary bytes: text or a typed error, whole and
// line by line alike, never a crash. Decoded text is plain RINEX the encoder
// either refuses or carries back exactly: decode(encode(t)) == t.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crinex/decode.hpp"
#include "crinex/encode.hpp"

namespace {

std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = as_text(data, size);
    auto whole = veldrian_core::crinex::decode(text);
    std::size_t lines = 0;
    auto streamed = veldrian_core::crinex::decode_to(text, [&](std::string_view) { ++lines; });
    if (whole.has_value() != streamed.has_value()) __builtin_trap();
    if (!whole) return 0;
    auto encoded = veldrian_core::crinex::encode_crinex(*whole);
    if (!encoded) return 0;
    auto again = veldrian_core::crinex::decode(*encoded);
    if (!again || *again != *whole) __builtin_trap();
    return 0;
}
