// The SBAS RTKLIB log reader on raw text: the first byte picks the policy and
// whether a reference week resolves 10-bit weeks, the rest is the log.
// Every input gives a log or a typed refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sbas/format/log.hpp"

namespace {

namespace sf = veldrian_core::sbas::format;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    sf::SbasLogOptions options;
    options.policy = (data[0] & 1) ? veldrian_core::sbas::SbasPolicy::Lenient : veldrian_core::sbas::SbasPolicy::Strict;
    if (data[0] & 2) options.reference_week = 2086;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto log = sf::parse_rtklib_log(text, options);
    static_cast<void>(log);
    auto lines = sf::parse_rtklib_lines(text);
    static_cast<void>(lines);
    return 0;
}
