// Fuzz target: the observation reader on arbitrary bytes must return a
// product or its typed error, never crash or abort.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_obs/model.hpp"

namespace {

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto product = veldrian_core::rinex_obs::RinexObs::parse(text);
    if (product) {
        (void)product->header_timeline();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
