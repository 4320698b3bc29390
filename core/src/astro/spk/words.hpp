// Reading a kernel's integers and doubles in the byte order its file record
// names, whatever the host's own order.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace veldrian_core::astro::spk::words {

// The highest one-based word address whose end, address·8, fits in a 64-bit
// byte count.
inline constexpr std::uint64_t kMaxAddress = UINT64_MAX / 8;

inline std::uint64_t load_u64(const std::uint8_t* p, bool big_endian) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if (big_endian != (std::endian::native == std::endian::big)) v = std::byteswap(v);
    return v;
}

inline double load_f64(const std::uint8_t* p, bool big_endian) noexcept {
    return std::bit_cast<double>(load_u64(p, big_endian));
}

inline std::int32_t load_i32(const std::uint8_t* p, bool big_endian) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if (big_endian != (std::endian::native == std::endian::big)) v = std::byteswap(v);
    return static_cast<std::int32_t>(v);
}

// True when every word of addresses first .. last (one-based, first >= 1)
// lies inside the bytes.
inline bool words_present(std::span<const std::uint8_t> bytes, std::uint64_t last) noexcept {
    return last <= bytes.size() / 8;
}

// The word at a one-based address the caller has checked.
inline double word(std::span<const std::uint8_t> bytes, bool big_endian, std::uint64_t address) noexcept {
    return load_f64(bytes.data() + (address - 1) * 8, big_endian);
}

// A count stored as a double: finite, whole, not negative and at most 2^64.
// 2^64 itself is held as 2^64 - 1; every check a count meets treats the
// two alike (both overflow any product and neither is divisible as a
// record size must be).
inline std::optional<std::uint64_t> whole_count(double value) noexcept {
    if (!std::isfinite(value) || value != std::trunc(value) || value < 0.0 || value > 18446744073709551616.0) {
        return std::nullopt;
    }
    if (value == 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

}  // namespace veldrian_core::astro::spk::words
