// Fuzz target: both repairs on arbitrary bytes return a result or their
// typed error, and every remaining finding renders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_qc/repair.hpp"

namespace {

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    veldrian_core::rinex_qc::RepairOptions options;
    options.drop_unsupported = true;
    options.set_interval = true;
    options.drop_empty_records = true;
    if (auto obs = veldrian_core::rinex_qc::repair_obs_text(text, options)) {
        for (const auto& f : obs->remaining.findings) (void)f.detail();
    }
    if (auto nav = veldrian_core::rinex_qc::repair_nav_text(text, options)) {
        for (const auto& f : nav->remaining.findings) (void)f.detail();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
