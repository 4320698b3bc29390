// The NAVCEN status page readers on raw bytes: rows, assessments at an
// instant, or their refusal, whatever the markup, entities or NANU texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "constellation/constellation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto rows = veldrian_core::constellation::parse_navcen(page);
    static_cast<void>(rows);
    const auto assessed = veldrian_core::constellation::parse_navcen_at(page, 1'705'320'000'000'000);
    static_cast<void>(assessed);
    return 0;
}
