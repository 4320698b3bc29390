// One RTCM 3 message body under both policies: a message or a refusal, and a
// decoded message writes back exactly the body it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

void check(std::span<const std::uint8_t> body, rtcm::RtcmPolicy policy) {
    auto decoded = rtcm::Message::decode_with_policy(body, policy);
    if (!decoded) return;
    auto encoded = decoded->message.encode_with_policy(policy);
    if (!encoded) std::abort();
    if (!std::equal(encoded->body.begin(), encoded->body.end(), body.begin(), body.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    check(body, rtcm::RtcmPolicy::Strict);
    check(body, rtcm::RtcmPolicy::Lenient);
    return 0;
}
