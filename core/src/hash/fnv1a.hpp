// The published 64-bit FNV-1a hash: the checksum of stores and scenario
// outputs. Incremental, so a caller can hash a buffer while treating some of
// its bytes as zero (a checksum field that lies inside the bytes it covers).
#pragma once

#include <cstdint>
#include <span>

namespace veldrian_core::hash {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

class Fnv1a64 {
public:
    void update(std::span<const std::uint8_t> bytes) noexcept;
    // `count` bytes of value zero: the exclusive-or does nothing, the
    // multiplication still happens once per byte.
    void update_zeros(std::size_t count) noexcept;
    std::uint64_t digest() const noexcept { return state_; }

private:
    std::uint64_t state_ = kFnv1a64OffsetBasis;
};

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace veldrian_core::hash
