// Feeds raw bytes to the OMM XML readers: they must return messages or a
// typed refusal, never crash, and every message read must be written by the
// XML writer as text that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "astro/omm/xml_read.hpp"
#include "astro/omm/xml_write.hpp"

namespace omm = veldrian_core::astro::omm;

namespace {

void require_round_trip(const omm::Omm& message) {
    auto written = omm::encode_xml(message);
    if (!written) std::abort();
    auto back = omm::parse_xml(*written);
    // A written message holds no byte-order mark, so its read notes none.
    omm::Omm unmarked = message;
    unmarked.diagnostics = {};
    if (!back || *back != unmarked) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto one = omm::parse_xml(text)) {
        require_round_trip(*one);
    } else {
        (void)one.error().display();
    }
    if (auto all = omm::parse_xml_all(text)) {
        for (const auto& message : all->omms) require_round_trip(message);
        for (const auto& skipped : all->skipped) (void)skipped.error.display();
    }
    return 0;
}
