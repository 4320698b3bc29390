// Any bytes into the Bias-SINEX reader under both policies: a set or a typed
// refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bias/sinex_reader.hpp"

namespace {

void read_with(std::span<const std::uint8_t> input, veldrian_core::bias::BiasReadPolicy policy) {
    auto parsed = veldrian_core::bias::parse_bias_sinex_input(input, policy);
    if (parsed) {
        (void)parsed->first.records.size();
    } else {
        (void)parsed.error().message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    read_with(input, veldrian_core::bias::BiasReadPolicy::Strict);
    read_with(input, veldrian_core::bias::BiasReadPolicy::Lenient);
    return 0;
}
