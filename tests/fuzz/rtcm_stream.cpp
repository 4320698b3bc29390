// The RTCM 3 stream decoder on arbitrary bytes under both policies: every
// byte is accounted for, by offset, and every decoded message writes back
// its own body under the policy it was read with.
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
    // The bytes passed over are the unread spans: in order, apart, inside
    // the buffer, adding up to the count.
    std::size_t listed = 0;
    std::size_t end = 0;
    for (const rtcm::UnreadSpan& span : stream.diagnostics.unread_spans) {
        if (span.length == 0 || (listed != 0 && span.offset <= end) || span.offset + span.length > bytes.size()) {
            std::abort();
        }
        listed += span.length;
        end = span.offset + span.length;
    }
    if (listed != stream.diagnostics.resync_bytes) std::abort();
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
