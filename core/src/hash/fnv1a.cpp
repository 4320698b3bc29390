/*
 * Folds bytes one at a time into a running 64-bit state, so consecutive pieces hash like one
 * joined buffer.
 */
#include "hash/fnv1a.hpp"

namespace veldrian_core::hash {

void Fnv1a64::update(std::span<const std::uint8_t> bytes) noexcept {
    std::uint64_t h = state_;
    for (const std::uint8_t b : bytes) {
        // The exclusive-or must come before the multiplication; FNV-1 has them reversed and gives
        // other digests.
        h ^= b;
        h *= kFnv1a64Prime;
    }
    state_ = h;
}

void Fnv1a64::update_zeros(std::size_t count) noexcept {
    std::uint64_t h = state_;
    for (std::size_t i = 0; i < count; ++i) h *= kFnv1a64Prime;
    state_ = h;
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) noexcept {
    Fnv1a64 h;
    h.update(bytes);
    return h.digest();
}

}  // namespace veldrian_core::hash
