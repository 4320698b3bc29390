// Saturating microsecond arithmetic of the pass search, and the chunked
// event search that keeps every event-finder call under its sample limit
// for windows of any length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veldrian_core::astro::passes::offsets {

inline constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// Steps per chunk: a chunk plus its one-step overlap stays within 10^6 steps.
inline constexpr std::int64_t kChunkSteps = 999'999;

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kI64Max : kI64Min;
    return out;
}

inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kI64Max : kI64Min;
    return out;
}

inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? kI64Min : kI64Max;
    return out;
}

// A double to 64 bits, saturating (NaN gives 0).
inline std::int64_t sat_i64(double x) noexcept {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775808.0) return kI64Max;
    if (x < -9223372036854775808.0) return kI64Min;
    return static_cast<std::int64_t>(x);
}

// floor(t * 10^6) microseconds.
inline std::int64_t micros_floor(double t_seconds) noexcept { return sat_i64(std::floor(t_seconds * 1e6)); }

// Runs `search(low_offset, high_offset)` (an event search in seconds over
// offsets in microseconds, returning std::expected of an event list) over
// [0, span]: at once when span is at most step x 10^6, else in chunks of
// step x 999 999 that each overlap the next by one step. A chunk [Q, M]
// keeps the events at offsets in (Q, M] ([0, M] for the first), so an
// event near a seam is reported by exactly one chunk; `keep(event,
// search_end, last_chunk)` may still drop one. The first failure ends the
// search.
template <typename Search, typename Keep>
auto chunked_search(std::int64_t span, std::int64_t step, Search&& search, Keep&& keep)
    -> decltype(search(std::int64_t{}, std::int64_t{})) {
    using Events = typename decltype(search(std::int64_t{}, std::int64_t{}))::value_type;
    if (sat_mul(step, 1'000'000) >= span) return search(0, span);
    const std::int64_t chunk = std::max<std::int64_t>(1, sat_mul(step, kChunkSteps));
    Events out;
    std::int64_t q = 0;
    bool first = true;
    for (;;) {
        const bool last = !(sat_add(q, chunk) < span);
        const std::int64_t m_end = std::min(span, sat_add(q, chunk));
        const std::int64_t l_end = last ? m_end : std::min(span, sat_add(m_end, step));
        auto found = search(q, l_end);
        if (!found) return found;
        for (const auto& event : *found) {
            const std::int64_t offset = micros_floor(event.t_seconds);
            if (offset > m_end || (!first && offset <= q)) continue;
            if (keep(event, l_end, last)) out.push_back(event);
        }
        if (last) break;
        q = m_end;
        first = false;
    }
    return out;
}

}  // namespace veldrian_core::astro::passes::offsets
