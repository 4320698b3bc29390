// Compact RINEX encoding of arbitrary bytes read as plain RINEX observation
// text: a stream or a typed error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crinex/encode.hpp"

namespace {

std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto encoded = veldrian_core::crinex::encode_crinex(as_text(data, size));
    (void)encoded;
    return 0;
}
