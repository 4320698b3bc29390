// The SP3 merge-input artifact record reader on raw text: an artifact or
// its refusal, whatever the nesting or size of the values inside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sp3/provenance/artifact_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto artifact = veldrian_core::sp3::provenance::artifact_identity_from_json(
        std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(artifact);
    return 0;
}
