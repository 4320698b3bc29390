// The SKADI tile-id parser on raw text: a tile index or its refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/terrain_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto index =
        veldrian_core::data::parse_skadi_tile_id(std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(index);
    return 0;
}
