// The structural check of Unix `compress` streams: a verdict, never a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "unix_compress.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool valid = veldrian_core::unix_compress::is_valid(std::span<const std::uint8_t>(data, size));
    static_cast<void>(valid);
    return 0;
}
