// Fuzz target: the observation lint on arbitrary bytes, Compact RINEX or
// plain, always returns a report and renders every finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rinex_qc/obs_lint.hpp"

namespace {

int run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto report = veldrian_core::rinex_qc::lint_obs_text(text);
    for (const auto& finding : report.findings) (void)finding.detail();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run(data, size); }
