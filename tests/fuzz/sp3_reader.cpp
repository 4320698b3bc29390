// The SP3 reader on raw bytes: a product or a typed refusal.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sp3/sp3.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto product = veldrian_core::sp3::Sp3::parse(std::span<const std::uint8_t>(data, size));
    static_cast<void>(product);
    return 0;
}
