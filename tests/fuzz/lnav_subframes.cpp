// Feeds raw bytes as LNAV bit vectors: three subframes of any lengths and
// byte values for the decoder, and the whole input for the word tools. Every
// call must return a value or a typed refusal and never read outside the
// vector it was given.
#include <cstddef>
#include <cstdint>
#include <span>

#include "navigation/lnav.hpp"

namespace {

namespace ln = veldrian_core::navigation::lnav;

void exercise(std::span<const std::uint8_t> bytes) {
    (void)ln::tow(bytes);
    (void)ln::subframe_id(bytes);
    (void)ln::how_word(bytes);
    (void)ln::parity_valid(bytes, 0, 1);
    if (auto p = ln::parity(bytes, 1, 0); !p) (void)p.error().display();
    // Cut into three parts; lengths near 300 are the interesting ones.
    const std::size_t n = bytes.size();
    const std::size_t a = n / 3;
    const std::size_t b = (2 * n) / 3;
    auto decoded = ln::decode(bytes.subspan(0, a), bytes.subspan(a, b - a), bytes.subspan(b));
    if (!decoded) (void)decoded.error().display();
    if (n >= 900) {
        auto whole = ln::decode(bytes.subspan(0, 300), bytes.subspan(300, 300), bytes.subspan(600, 300));
        if (!whole) (void)whole.error().display();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::span<const std::uint8_t>(data, size));
    return 0;
}
