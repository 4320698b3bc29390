/*
 * Arithmetic on second-plus-nanosecond durations, a reading of the monotonic clock, and the one
 * conversion to std::chrono, which sleeping goes through. A wait is bounded by adding its time-out
 * to a clock reading with deadline_after, then measuring what is left with saturating_sub. Sums
 * that do not fit come back empty instead of wrapping, so callers check for a value before using
 * one.
 */
#include "exact_cache/native/duration.hpp"

#include <ctime>
#include <limits>
#include <thread>

namespace veldrian_core::exact_cache::native {

std::optional<Duration> checked_add(Duration a, Duration b) {
    // Both parts are below one second, so one carry is enough: 700,000,000 plus 600,000,000 leaves
    // 300,000,000 and carries 1.
    std::uint64_t nanos = std::uint64_t{a.nanoseconds} + b.nanoseconds;
    std::uint64_t carry = 0;
    if (nanos >= Duration::kNanosPerSecond) {
        nanos -= Duration::kNanosPerSecond;
        carry = 1;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (a.seconds > kMax - b.seconds) return std::nullopt;
    const std::uint64_t seconds = a.seconds + b.seconds;
    if (seconds > kMax - carry) return std::nullopt;
    return Duration{seconds + carry, static_cast<std::uint32_t>(nanos)};
}

Duration saturating_sub(Duration a, Duration b) {
    if (a <= b) return Duration{};
    if (a.nanoseconds >= b.nanoseconds) return Duration{a.seconds - b.seconds, a.nanoseconds - b.nanoseconds};
    // Borrows a second: 5.2 s minus 3.7 s gives 5 - 3 - 1 = 1 s and 200,000,000 + 1,000,000,000 -
    // 700,000,000 = 500,000,000 ns.
    return Duration{a.seconds - b.seconds - 1, a.nanoseconds + Duration::kNanosPerSecond - b.nanoseconds};
}

std::chrono::nanoseconds to_chrono(Duration d) {
    // About 146 years: long enough to mean "for ever" to any wait, and far
    // enough from the representation's end that the standard library may
    // add it to a clock reading without overflowing.
    constexpr std::uint64_t kCapNanos = std::uint64_t{1} << 62;
    if (d.seconds >= kCapNanos / Duration::kNanosPerSecond) return std::chrono::nanoseconds(kCapNanos);
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(d.seconds * Duration::kNanosPerSecond +
                                                                              d.nanoseconds));
}

Duration monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return Duration{static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::optional<Duration> deadline_after(Duration now, Duration timeout) {
    auto sum = checked_add(now, timeout);
    // The clock's tv_sec is signed, so a larger sum could never be reached by a reading.
    if (!sum || sum->seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return sum;
}

void sleep_for(Duration d) {
    if (!d.is_zero()) std::this_thread::sleep_for(to_chrono(d));
}

}  // namespace veldrian_core::exact_cache::native
