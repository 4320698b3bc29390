// Parses arbitrary text as a sourcetable, writes it and parses the text again:
// the same records (NaN compared by bits), or one of the writer's two
// refusals a parsed table can meet: a line break, or a first record whose tag
// begins with the mark's bytes. Every text reads, a leading
// byte-order mark read past (and noted in the first read's listing only: the
// written text carries none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ntrip/sourcetable.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace st = veldrian_core::ntrip::sourcetable;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto table = st::parse_sourcetable(text);
    if (!table) std::abort();
    auto written = table->to_text();
    if (!written) {
        const std::string message = written.error().display();
        if (message.find("contains a line break") == std::string::npos &&
            message.find("begins with a UTF-8 byte-order mark") == std::string::npos) {
            std::abort();
        }
        return 0;
    }
    auto again = st::parse_sourcetable(*written);
    if (!again || !(again->records == table->records)) std::abort();
    return 0;
}
