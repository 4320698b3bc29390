// Fuzz target: the lossy Compact RINEX observation read on arbitrary bytes
// returns a product or its typed error; a cut it lists is the last skip, at
// a line the text has, and a stream the strict decoder takes reads as the
// reader reads its decoded text with the stream's header lines: alike, or
// refused alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crinex/decode.hpp"
#include "crinex/observations_lossy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto product = veldrian_core::crinex::read_observations_lossy(text);
    if (product && !product->diagnostics.skips.empty()) {
        const auto& last = product->diagnostics.skips.back();
        if (last.reason.kind() == veldrian_core::format::SkipReasonKind::Truncated &&
            (!last.at.line || *last.at.line == 0 || *last.at.line > size + 1)) {
            std::abort();
        }
    }
    const auto strict = veldrian_core::crinex::decode(text);
    if (strict) {
        const auto read =
            veldrian_core::rinex_obs::RinexObs::parse(*strict, veldrian_core::crinex::kLinesBeforeRinexHeader);
        if (read.has_value() != product.has_value()) std::abort();
        if (read && product->epochs.size() != read->epochs.size()) std::abort();
        if (!read && (product.error().decoding || !(product.error().error == read.error()))) std::abort();
    }
    return 0;
}
