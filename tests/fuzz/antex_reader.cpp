// Feeds raw bytes to the ANTEX reader the way the Python face does (the UTF-8
// test first, then the record loop): it must return a product or a typed
// refusal, never crash or read past its input. Queries on whatever it read
// exercise the interpolation on hostile grids too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "antex/antex.hpp"
#include "format/utf8.hpp"

namespace {

namespace ax = veldrian_core::antex;

void exercise(std::string_view bytes) {
    if (veldrian_core::format::utf8_error(bytes)) return;
    auto parsed = ax::Antex::parse(bytes);
    if (!parsed) {
        (void)parsed.error().message();
        return;
    }
    for (const ax::Antenna* a : parsed->antenna_blocks()) {
        for (const ax::Frequency& f : a->frequencies) {
            (void)a->pco(f.frequency);
            (void)a->pcv(f.frequency, 10.0, std::nullopt);
            (void)a->pcv(f.frequency, 10.0, 123.0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
