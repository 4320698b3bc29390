// The archive listing parser on raw text: the listed objects or the
// listing's refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/listings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto objects =
        veldrian_core::data::parse_archive_listing(std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(objects);
    return 0;
}
