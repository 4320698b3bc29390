// Feeds raw bytes to the CDM KVN reader: it must return a message or a
// typed refusal, never crash, and a message it returns must equal its copy.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "astro/cdm/kvn_read.hpp"
#include "cdm_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cdm_fuzz::check(cdm_fuzz::cdm::parse_kvn(text));
    return 0;
}
