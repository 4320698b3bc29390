// The serialised satellite system and identifier readers on raw JSON text:
// a value or a typed refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "id/id_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto satellite = veldrian_core::id::satellite_from_json_text(text);
    const auto system = veldrian_core::id::system_from_json_text(text);
    static_cast<void>(satellite);
    static_cast<void>(system);
    return 0;
}
