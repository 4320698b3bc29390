// Compact RINEX encoding of arbitrary bytes read as plain RINEX observation
// text: a stream or a typed error, never a crash. A stream that is written
// decodes, and its decoded text is the encoder's fixed point:
// decode(encode(t)) == t for that text.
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
    auto encoded = veldrian_core::crinex::encode_crinex(as_text(data, size));
    if (!encoded) return 0;
    auto decoded = veldrian_core::crinex::decode(*encoded);
    if (!decoded) __builtin_trap();
    auto again = veldrian_core::crinex::encode_crinex(*decoded);
    if (!again) __builtin_trap();
    auto back = veldrian_core::crinex::decode(*again);
    if (!back || *back != *decoded) __builtin_trap();
    return 0;
}
