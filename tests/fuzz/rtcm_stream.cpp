// The RTCM 3 stream decoder on arbitrary bytes under both policies: every
// byte is accounted for, and every decoded message writes back its own body
// under the policy it was read with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "rtcm/framing.hpp"
#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

void check(std::span<const std::uint8_t> bytes, rtcm::RtcmPolicy policy) {
    const rtcm::RtcmStream stream = rtcm::decode_stream_with_policy(bytes, policy);
    if (stream.diagnostics.resync_bytes > bytes.size()) std::abort();
    if (policy == rtcm::RtcmPolicy::Strict && !stream.diagnostics.departures.empty()) std::abort();
    for (const rtcm::Message& message : stream.messages) {
        auto encoded = message.encode_with_policy(policy);
        if (!encoded) std::abort();
        auto frame = rtcm::framing::encode_frame(encoded->body);
        if (!frame) std::abort();
        auto again = rtcm::decode_stream_with_policy(*frame, policy);
        if (again.messages.size() != 1 || !(again.messages.front() == message)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes, rtcm::RtcmPolicy::Strict);
    check(bytes, rtcm::RtcmPolicy::Lenient);
    return 0;
}
