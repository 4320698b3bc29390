/*
 * Mixes the key into four state words, absorbs the input as little-endian 64-bit blocks, then
 * folds the state into one word. The last block is compressed even for empty input, so the length
 * always takes part.
 */
#include "hash/siphash.hpp"

#include <bit>
#include <cstring>

namespace veldrian_core::hash {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // The block enters v3 before the round and v0 after it; both are part of the algorithm's
    // definition.
    void compress(std::uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Takes at most 8 bytes; with n of 0 nothing is read and the result is 0.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0,
                        std::uint64_t k1) noexcept {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const std::size_t n = data.size();
    // Length rounded down to a multiple of 8: 13 bytes give one whole block and a tail of 5. A
    // tail has at most 7 bytes, which leaves the top byte free for the length.
    const std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        // A plain copy gives the same value as load_le here and needs no alignment of the data.
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t m;
            std::memcpy(&m, data.data() + i, 8);
            s.compress(m);
        } else {
            s.compress(load_le(data.data() + i, 8));
        }
    }
    // The last block carries the length's low byte in its top byte.
    const std::uint64_t last =
        load_le(data.data() + whole, n - whole) | (static_cast<std::uint64_t>(n & 0xff) << 56);
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace veldrian_core::hash
