// The exact cache's commit and in-flight record readers on raw bytes, as
// they read "current.json" and "in-flight.json": a record or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exact_cache/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto commit = veldrian_core::exact_cache::parse_commit_record(bytes);
    const auto inflight = veldrian_core::exact_cache::parse_inflight_record(bytes);
    static_cast<void>(commit);
    static_cast<void>(inflight);
    return 0;
}
