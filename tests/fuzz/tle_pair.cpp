// The two-line reader and writer on raw text split at its first line feed,
// under both checksum policies: a set that reads writes two 69-column lines
// that read back under STRICT, or is refused with a typed error; a set that
// reads also initialises or is refused by SGP4 without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/sgp4/satellite.hpp"
#include "astro/tle/tle.hpp"

namespace tle = veldrian_core::astro::tle;
namespace sgp4 = veldrian_core::astro::sgp4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = text.find('\n');
    const std::string_view line1 = text.substr(0, lf);
    const std::string_view line2 = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    for (const tle::TlePolicy policy : {tle::TlePolicy::Strict, tle::TlePolicy::Lenient}) {
        const auto parsed = tle::parse_with_policy(line1, line2, policy);
        if (!parsed) {
            static_cast<void>(parsed.error().display());
            continue;
        }
        const auto lines = tle::encode(parsed->elements);
        if (lines) {
            if (lines->first.size() != 69 || lines->second.size() != 69) std::abort();
            if (!tle::parse_with_policy(lines->first, lines->second, tle::TlePolicy::Strict)) std::abort();
        } else {
            static_cast<void>(lines.error().display());
        }
        const auto satellite = sgp4::Satellite::from_tle_with_policy(line1, line2, sgp4::OpsMode::Improved, policy);
        if (satellite) {
            static_cast<void>(satellite->first.propagate_jd(satellite->first.record().jdsatepoch, 0.5));
        }
    }
    return 0;
}
