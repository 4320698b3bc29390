#include "unix_compress.hpp"

#include <cstddef>

namespace veldrian_core::unix_compress {
namespace {

// The n-bit code at bit position p of the payload, least significant bit
// first; the caller guarantees p + n <= 8 * payload size, n <= 16.
std::uint32_t code_at(std::span<const std::uint8_t> payload, std::uint64_t p, unsigned n) {
    const std::size_t byte = static_cast<std::size_t>(p >> 3);
    std::uint32_t window = 0;
    for (std::size_t k = 0; k < 3 && byte + k < payload.size(); ++k) {
        window |= static_cast<std::uint32_t>(payload[byte + k]) << (8 * k);
    }
    return (window >> (p & 7)) & ((1u << n) - 1);
}

// The first position at or after `from` lying a whole number of n-code
// groups (8n bits) after the group start `g`.
std::uint64_t next_group(std::uint64_t from, std::uint64_t g, unsigned n) {
    const std::uint64_t group = 8ull * n;
    const std::uint64_t into = (from - g) % group;
    return into == 0 ? from : from + (group - into);
}

}  // namespace

bool is_valid(std::span<const std::uint8_t> archive) noexcept {
    const std::size_t length = archive.size();
    // No bytes at all hold no stream that could be damaged: empty content,
    // as the header alone is.
    if (length == 0) return true;
    if (length < 3 || archive[0] != 0x1F || archive[1] != 0x9D) return false;
    const unsigned max_width = archive[2] & 0x1Fu;
    if (max_width < 9 || max_width > 16) return false;
    const bool block_mode = (archive[2] & 0x80u) != 0;

    const std::span<const std::uint8_t> payload = archive.subspan(3);
    const std::uint64_t total = 8ull * payload.size();
    if (total == 0) return true;
    if (total == 8) return false;
    if (code_at(payload, 0, 9) >= 256) return false;

    const std::uint64_t table_size = 1ull << max_width;
    const std::uint64_t first_free = block_mode ? 257 : 256;
    std::uint64_t p = 9;
    unsigned n = 9;
    std::uint64_t width_limit = 511;
    std::uint64_t next_free = first_free;
    std::uint64_t group_start = 0;

    while (p + n <= total) {
        const std::uint32_t code = code_at(payload, p, n);
        if (block_mode && code == 256) {
            const std::uint64_t q = next_group(p + n, group_start, n);
            if (q + 9 > total || code_at(payload, q, 9) >= 256) return false;
            n = 9;
            width_limit = 511;
            next_free = 257;
            group_start = q;
            p = q + 9;
            continue;
        }
        // A code equal to the next free one is the entry this step defines.
        if (code > next_free) return false;
        const std::uint64_t end = p + n;
        if (next_free >= table_size || n >= max_width || next_free < width_limit) {
            if (next_free < table_size) ++next_free;
            p = end;
            continue;
        }
        // The dictionary has filled the current width: the encoder flushed
        // the rest of this group before writing wider codes.
        ++next_free;
        const std::uint64_t q = next_group(end, group_start, n);
        ++n;
        width_limit = n >= max_width ? table_size : (1ull << n) - 1;
        group_start = q;
        p = q;
    }

    if (p > total) return false;
    const std::uint64_t rest = total - p;
    if (rest > 7) return false;
    if (rest == 0) return true;
    // The fill bits are the high bits of the last byte.
    return (payload.back() >> (p & 7)) == 0;
}

}  // namespace veldrian_core::unix_compress
