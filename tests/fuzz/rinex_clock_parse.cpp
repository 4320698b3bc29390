// Feeds raw bytes to both clock readers: the strict one must give a product
// or a typed refusal, the lossy one always a product, whose restatement and
// views are then taken.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_clock/product.hpp"

namespace {

namespace rc = veldrian_core::rinex_clock;

void exercise(std::string_view text) {
    auto strict = rc::RinexClock::parse(text);
    if (!strict) (void)strict.error().message();
    const rc::RinexClock lossy = rc::RinexClock::parse_lossy(text);
    (void)lossy.to_rinex_string();
    (void)lossy.header_records();
    for (const auto& notice : lossy.notices()) (void)notice.message();
    for (const auto& diagnostic : lossy.diagnostics()) (void)diagnostic.message();
    for (std::size_t k = 0; k < lossy.body_entries().size(); k += 7) (void)lossy.record_at_entry(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
