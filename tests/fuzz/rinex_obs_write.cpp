// Fuzz target: a product read from arbitrary bytes is either written (and
// proved), refused with a typed write error, or downgraded or refused alike;
// nothing crashes or aborts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_obs/model.hpp"

namespace {

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto product = veldrian_core::rinex_obs::RinexObs::parse(text);
    if (product) {
        (void)product->to_rinex_string();
        (void)product->downgrade_to_rinex2(2.11);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
