// Durations of the cache's waits as whole seconds plus nanoseconds, so that
// any time-out a caller can name (up to 2^64 seconds) is representable and
// deadlines are formed by checked sums, never by overflowing ones.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

namespace veldrian_core::exact_cache::native {

struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below one second

    static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000u;
    static constexpr Duration from_millis(std::uint64_t ms) {
        return Duration{ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000u)};
    }
    static constexpr Duration from_secs(std::uint64_t s) { return Duration{s, 0}; }
    static Duration from_nanos(std::uint64_t ns) {
        return Duration{ns / kNanosPerSecond, static_cast<std::uint32_t>(ns % kNanosPerSecond)};
    }
    bool is_zero() const { return seconds == 0 && nanoseconds == 0; }

    friend auto operator<=>(const Duration&, const Duration&) = default;
    friend bool operator==(const Duration&, const Duration&) = default;
};

// None when the sum does not fit in Duration.
std::optional<Duration> checked_add(Duration a, Duration b);
// a minus b, zero when b is larger.
Duration saturating_sub(Duration a, Duration b);
// For sleeping and waiting: the duration, capped at about 146 years.
std::chrono::nanoseconds to_chrono(Duration d);

// The monotonic clock's reading. Its range is the platform's: whole seconds
// must fit in a signed 64-bit count.
Duration monotonic_now();
// `now` plus `timeout` within the monotonic clock's range, or none.
std::optional<Duration> deadline_after(Duration now, Duration timeout);
// Sleeps the calling thread for `d`.
void sleep_for(Duration d);

}  // namespace veldrian_core::exact_cache::native
