// Fuzz target: the lossy observation reader on arbitrary bytes returns a
// product or its typed error; a product read short of a cut lists the cut
// last among its skips, at a line the text has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rinex_obs/model.hpp"

namespace {

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto product = veldrian_core::rinex_obs::RinexObs::parse_lossy(text);
    if (product && !product->diagnostics.skips.empty()) {
        const auto& last = product->diagnostics.skips.back();
        if (last.reason.kind() == veldrian_core::format::SkipReasonKind::Truncated &&
            (!last.at.line || *last.at.line == 0 || *last.at.line > size + 1)) {
            std::abort();
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
