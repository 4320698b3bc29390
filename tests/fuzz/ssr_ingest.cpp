// Both facade SSR ingestions on arbitrary bytes: the first four bytes are the
// receiver week and the next eight the time of week (any double, NaN and
// infinities included). The lossy form never fails; when the strict form
// succeeds the lossy one refused nothing and built the same store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ssr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    std::uint32_t week = 0;
    double tow = 0;
    std::memcpy(&week, data, 4);
    std::memcpy(&tow, data + 4, 8);
    const veldrian_core::ssr::SsrWeekTow receiver{tow, week, veldrian_core::astro::time::TimeScale::Gpst};
    const std::span<const std::uint8_t> stream(data + 12, size - 12);

    const auto lossy = veldrian::ssr_store_from_rtcm(stream, receiver);
    const auto strict = veldrian::ssr_store_from_rtcm_strict(stream, receiver);
    if (strict) {
        if (!lossy.refusals.empty()) std::abort();
        if (!(lossy.store == *strict)) std::abort();
        if (lossy.diagnostics.resync_bytes != 0 || lossy.diagnostics.crc_failures != 0) std::abort();
    }
    return 0;
}
