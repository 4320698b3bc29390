// The GP JSON element-set reader on raw text: records and skipped records,
// or the document's refusal, whatever the nesting, numbers or strings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "astro/omm/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto all = veldrian_core::astro::omm::parse_json_array(text);
    if (all) {
        for (const auto& skipped : all->skipped) static_cast<void>(skipped.error.display());
    }
    const auto one = veldrian_core::astro::omm::parse_json(text);
    static_cast<void>(one);
    return 0;
}
