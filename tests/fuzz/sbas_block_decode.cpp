// The SBAS block decoder on raw bytes: the first byte picks the wire form
// and policy, the rest is the block. Every input gives a block or a typed
// refusal.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sbas/message/message.hpp"

namespace {

namespace sbas = veldrian_core::sbas;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto form = (data[0] & 1) ? sbas::SbasWireForm::Body226 : sbas::SbasWireForm::Framed250;
    const auto policy = (data[0] & 2) ? sbas::SbasPolicy::Lenient : sbas::SbasPolicy::Strict;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    auto decoded = sbas::SbasBlock::decode_with_policy(bytes, form, policy);
    static_cast<void>(decoded);
    return 0;
}
