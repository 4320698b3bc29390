// The MSB-first bit-field reader driven by the input itself: the first byte
// counts the operations, each following byte picks one (kind in the top two
// bits, width in the low six) and the rest is the body read. A refused read
// must leave the position alone and the position never passes the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rtcm/bits.hpp"

namespace {

namespace bits = veldrian_core::rtcm::bits;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

template <class Result>
void refused_in_place(const bits::BitReader& reader, std::size_t before, const Result& result) {
    if (!result) check(reader.position() == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t operations = std::min<std::size_t>(data[0], size - 1);
    const std::span<const std::uint8_t> script(data + 1, operations);
    const std::span<const std::uint8_t> body(data + 1 + operations, size - 1 - operations);
    bits::BitReader reader(body);
    for (const std::uint8_t op : script) {
        const unsigned width = op & 0x3Fu;
        const std::size_t before = reader.position();
        switch (op >> 6) {
            case 0: refused_in_place(reader, before, reader.u(width)); break;
            case 1: refused_in_place(reader, before, reader.i(width)); break;
            case 2:
                // The widths at and past the ends of each operation's range.
                switch (width) {
                    case 1: refused_in_place(reader, before, reader.u(64)); break;
                    case 2: refused_in_place(reader, before, reader.u(65)); break;
                    case 3: refused_in_place(reader, before, reader.i(64)); break;
                    case 4: static_cast<void>(reader.ism_signed_zero(0)); break;
                    case 5: static_cast<void>(reader.ism_signed_zero(65)); break;
                    default: refused_in_place(reader, before, reader.flag()); break;
                }
                break;
            default: static_cast<void>(reader.ism_signed_zero(width + 1)); break;
        }
        check(reader.position() <= body.size() * 8);
        check(reader.remaining() == body.size() * 8 - reader.position());
    }
    const auto rest = reader.rest();
    check(reader.remaining() == 0);
    static_cast<void>(rest);
    return 0;
}
