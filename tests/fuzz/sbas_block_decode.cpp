// The SBAS block decoder on raw bytes: the first byte picks the wire form
// and policy, the rest is the block. Every input gives a block or a typed
// refusal, and a decoded block encodes back to the bytes read.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>

#include "sbas/message/message.hpp"

namespace {

namespace sbas = veldrian_core::sbas;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto form = (data[0] & 1) ? sbas::SbasWireForm::Body226 : sbas::SbasWireForm::Framed250;
    const auto policy = (data[0] & 2) ? sbas::SbasPolicy::Lenient : sbas::SbasPolicy::Strict;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    auto decoded = sbas::SbasBlock::decode_with_policy(bytes, form, policy);
    if (!decoded) return 0;
    auto encoded = sbas::SbasBlock::encode_with_policy(decoded->block, policy);
    check(encoded.has_value());
    check(std::equal(encoded->bytes.begin(), encoded->bytes.end(), bytes.begin(), bytes.end()));
    return 0;
}
