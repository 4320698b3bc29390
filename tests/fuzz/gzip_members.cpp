// In-memory gzip loading with the limits product files are read with.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto inflated = veldrian::decode_gzip_members(std::span<const std::uint8_t>(data, size),
                                                        veldrian::kGzipFileReadLimit, veldrian::kGzipDecompressedLimit);
    static_cast<void>(inflated);
    return 0;
}
