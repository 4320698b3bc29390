// The lossy SP3 reader on raw bytes: a product or a typed refusal, and a
// product never holds more epochs than the strict reader would read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sp3/sp3.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto lossy = veldrian_core::sp3::Sp3::parse_lossy(bytes);
    const auto strict = veldrian_core::sp3::Sp3::parse(bytes);
    if (strict && (!lossy || !(*lossy == *strict))) std::abort();
    return 0;
}
