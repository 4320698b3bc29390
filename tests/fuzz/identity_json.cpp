// The product-identity JSON reader on raw text: an identity or its refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/identity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto identity =
        veldrian_core::data::identity_from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(identity);
    return 0;
}
