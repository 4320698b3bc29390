// The observation readers (MSM, legacy observations, GLONASS code-phase
// biases) on arbitrary bodies: the first byte picks a message number and the
// policy, the rest follows the number. A decoded message writes back the
// body it was read from, and a decoded MSM goes through a lock-time tracker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rtcm/lli.hpp"
#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 58> kNumbers = [] {
    std::array<std::uint16_t, 58> numbers{};
    std::size_t k = 0;
    for (std::uint16_t group = 1070; group <= 1130; group += 10) {
        for (std::uint16_t digit = 1; digit <= 7; ++digit) numbers[k++] = group + digit;
    }
    for (std::uint16_t n : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012, 1230}) numbers[k++] = n;
    return numbers;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::uint16_t number = kNumbers[(data[0] & 0x7F) % kNumbers.size()];
    const auto policy = (data[0] & 0x80) ? rtcm::RtcmPolicy::Lenient : rtcm::RtcmPolicy::Strict;
    // The 12-bit number, then the input's bytes after the first.
    rtcm::bits::BitWriter writer;
    writer.push_u(number, 12);
    for (std::size_t i = 1; i < size; ++i) writer.push_u(data[i], 8);
    const std::vector<std::uint8_t> body = writer.take_bytes();

    auto decoded = rtcm::Message::decode_with_policy(body, policy);
    if (!decoded) return 0;
    if (decoded->message.message_number() != number) std::abort();
    auto encoded = decoded->message.encode_with_policy(policy);
    if (!encoded || encoded->body != body) std::abort();
    // A writer reports the departures a reader met, in the same order.
    if (encoded->departures != decoded->departures) std::abort();
    if (const auto* msm = decoded->message.get_if<rtcm::MsmMessage>()) {
        rtcm::lli::LockTimeTracker tracker;
        const auto first = tracker.observe(*msm);
        const auto second = tracker.observe(*msm);
        if (first.size() != second.size() || first.size() > msm->signals.size()) std::abort();
        for (std::size_t i = 0; i < first.size(); ++i) {
            // A first observation never reports loss of lock; the same epoch
            // again keeps a cell whose lock time is known.
            if (first[i].lli & rtcm::lli::kLossOfLock) std::abort();
            if (first[i].min_lock_time_ms && second[i].lli != first[i].lli) std::abort();
        }
    }
    return 0;
}
