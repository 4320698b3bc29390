// Feeds raw bytes to the GP CSV reader: it must return records or a typed
// refusal, never crash, and every record read must be written by the CSV
// writer as text that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "astro/omm/csv.hpp"

namespace omm = veldrian_core::astro::omm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto all = omm::parse_csv_array(text);
    if (!all) {
        (void)all.error().display();
        return 0;
    }
    for (const auto& skipped : all->skipped) (void)skipped.error.display();
    // One record at a time: records of one table may order their
    // user-defined columns differently, which only a shared header refuses.
    for (const auto& message : all->omms) {
        auto written = omm::encode_csv(std::vector<omm::Omm>{message});
        if (!written) std::abort();
        auto back = omm::parse_csv(*written);
        if (!back || *back != message) std::abort();
    }
    return 0;
}
