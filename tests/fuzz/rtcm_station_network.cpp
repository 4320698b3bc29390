// The station-information, network RTK and coordinate-transformation
// message bodies: the first byte
// picks a message number and the policy, the rest is the body with that
// number written over its first 12 bits. A body that decodes writes back
// exactly as read under the same policy.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 21> kNumbers = {1013, 1014, 1015, 1016, 1017, 1021, 1022, 1023, 1024, 1025, 1026,
                                                    1027, 1029, 1030, 1031, 1032, 1034, 1035, 1037, 1038, 1039};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::uint16_t number = kNumbers[(data[0] >> 1) % kNumbers.size()];
    const auto policy = (data[0] & 1) != 0 ? rtcm::RtcmPolicy::Lenient : rtcm::RtcmPolicy::Strict;
    std::vector<std::uint8_t> body(data + 1, data + size);
    body[0] = static_cast<std::uint8_t>(number >> 4);
    body[1] = static_cast<std::uint8_t>(((number & 0xF) << 4) | (body[1] & 0xF));
    auto decoded = rtcm::Message::decode_with_policy(body, policy);
    if (!decoded) return 0;
    if (decoded->message.message_number() != number) std::abort();
    auto encoded = decoded->message.encode_with_policy(policy);
    if (!encoded || !std::equal(encoded->body.begin(), encoded->body.end(), body.begin(), body.end())) std::abort();
    return 0;
}
