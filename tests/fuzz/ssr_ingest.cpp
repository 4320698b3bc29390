// Both facade SSR ingestions on arbitrary bytes: the first four bytes are the
// receiver week and the next eight the time of week (any double, NaN and
// infinities included). The lossy form never fails; when the strict form
// succeeds the lossy one refused nothing and built the same store. Every
// satellite of the lossy store is then evaluated against a real navigation
// file at a few epochs: a state, when there is one, is finite.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "rinex_nav/store/store.hpp"
#include "ssr.hpp"
#include "ssr/corrected.hpp"

namespace {

// The navigation file is read from VELDRIAN_FIXTURES when set, else from
// the folder the build was configured with. Without it every evaluation
// would be skipped and the target would test half of what it claims, so
// it stops with the folder it looked in.
const veldrian_core::rinex_nav::store::BroadcastStore* navigation() {
    static const std::optional<veldrian_core::rinex_nav::store::BroadcastStore> store = [] {
        const char* env = std::getenv("VELDRIAN_FIXTURES");
        const std::string folder = env != nullptr && *env != '\0' ? env : VELDRIAN_FIXTURES_DIR;
        std::ifstream in(folder + "/rinex-nav/INS_1581.19N");
        if (!in) {
            std::fprintf(stderr, "fixtures folder not found: %s (set VELDRIAN_FIXTURES)\n", folder.c_str());
            std::exit(2);
        }
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = veldrian_core::rinex_nav::store::BroadcastStore::from_nav(text.str());
        return parsed ? std::optional(std::move(*parsed)) : std::nullopt;
    }();
    return store ? &*store : nullptr;
}

void evaluate_every_satellite(const veldrian_core::ssr::SsrCorrectionStore& store, double receiver_j2000_s) {
    namespace cs = veldrian_core::ssr;
    const auto* nav = navigation();
    if (!nav) return;
    cs::SsrCorrectedEphemeris strict(*nav, store);
    cs::SsrCorrectedEphemeris lenient(*nav, store);
    lenient.correction_size_policy = cs::SsrCorrectionSizePolicy::Lenient;
    lenient.fallback.on_missing_correction = cs::MissingCorrectionAction::FallBackToBroadcast;
    // The file's 22:00 toe, an hour later, and the receiver's own time.
    const double epochs[] = {613130400.0, 613134000.0, receiver_j2000_s};
    for (const auto& [sat, corrections] : store.satellites()) {
        for (const double t : epochs) {
            for (const auto* source : {&strict, &lenient}) {
                const auto state = source->position_clock_at_j2000_s(sat, t);
                if (state && !(std::isfinite(state->position_ecef_m[0]) && std::isfinite(state->position_ecef_m[1]) &&
                               std::isfinite(state->position_ecef_m[2]) && std::isfinite(state->clock_s))) {
                    std::abort();
                }
                if (std::isnan(source->ephemeris_variance_m2(sat, t))) std::abort();
            }
        }
    }
}

}  // namespace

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
    evaluate_every_satellite(lossy.store, tow + week * 604800.0 - 630763200.0);
    return 0;
}
