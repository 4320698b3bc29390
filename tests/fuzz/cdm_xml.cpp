// Feeds raw bytes to the CDM XML reader: it must return a message or a
// typed refusal, never crash, and a message it returns must pass the
// oracle: equal to its copy, written as XML and read back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "astro/cdm/xml_read.hpp"
#include "astro/cdm/xml_write.hpp"
#include "cdm_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace cdm = cdm_fuzz::cdm;
    cdm_fuzz::check(cdm::parse_xml(text), cdm::encode_xml, cdm::parse_xml);
    return 0;
}
