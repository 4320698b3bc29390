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
#include "rtcm_round_trip.hpp"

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
    const auto message = rtcm_fuzz::round_trip(data, size, kNumbers);
    if (!message) return 0;
    if (const auto* msm = message->get_if<rtcm::MsmMessage>()) {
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
