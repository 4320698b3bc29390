// SipHash with one compression and three finalisation rounds (SipHash-1-3),
// 64-bit output: the keyed hash behind the hash values the system publishes
// for exact epochs, fixed so that they are the same in every process.
#pragma once

#include <cstdint>
#include <span>

namespace veldrian_core::hash {

// SipHash-1-3 of `data` under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;

}  // namespace veldrian_core::hash
