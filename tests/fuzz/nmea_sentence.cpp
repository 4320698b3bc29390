// One sentence as a caller hands it over, without the line splitting and
// dropping that reading a whole log does first: any bytes, line breaks and
// NULs included, end in a sentence or a typed refusal. A sentence that reads
// has one of the known kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nmea/sentence.hpp"

namespace nmea = veldrian_core::nmea::sentence;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = nmea::parse_sentence(text);
    if (!parsed) return 0;
    const std::string_view kind = parsed->first.kind();
    if (kind.size() != 3) std::abort();
    return 0;
}
