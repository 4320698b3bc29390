// MSB-first bit fields of RTCM and SBAS bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "rtcm/encode_error.hpp"

namespace veldrian_core::error {
class Error;
}

namespace veldrian_core::rtcm {

// The bit reader's only error: a field needed more bits than remained.
struct OutOfInput {
    std::size_t needed = 0;
    std::size_t remaining = 0;

    std::string debug() const {
        return "OutOfInput { needed: " + std::to_string(needed) + ", remaining: " + std::to_string(remaining) +
               " }";
    }
    friend bool operator==(const OutOfInput&, const OutOfInput&) = default;
};

namespace bits {

using veldrian_core::rtcm::OutOfInput;

// A field width that the operation cannot represent (a 0-bit unsigned or
// sign-magnitude field, a signed field of 64 bits or more, anything past 64
// bits). Codecs use fixed widths, so meeting this is a codec fault; it is
// refused rather than left to shift arithmetic that has no defined result.
struct UnsupportedWidth {
    unsigned width = 0;
    unsigned min_width = 0;
    unsigned max_width = 0;

    // "unsupported bit-field width 65 (supported 1..=64)"
    std::string message() const;
    friend bool operator==(const UnsupportedWidth&, const UnsupportedWidth&) = default;
};

// What a read can refuse: running out of body (the ordinary case, which
// decoders turn into their truncation error) or a width outside the
// operation's range.
using ReadError = std::variant<OutOfInput, UnsupportedWidth>;

// Into the core error: running out of input becomes the "RTCM body
// truncated" Parse error, an unsupported width InvalidInput with its message.
error::Error to_core_error(const ReadError& error);

// A sign-magnitude field: the value, and whether it was transmitted as
// negative zero (sign bit set, magnitude 0; `value` is then 0).
struct SignMagnitude {
    std::int64_t value = 0;
    bool negative_zero = false;
    friend bool operator==(const SignMagnitude&, const SignMagnitude&) = default;
};

namespace detail {
[[gnu::cold]] ReadError width_error(unsigned width, unsigned min_width, unsigned max_width);
[[gnu::cold]] ReadError out_of_input(std::size_t needed, std::size_t remaining);
}  // namespace detail

// Reads fields MSB-first from a borrowed body. A refused read leaves the
// position where it was (except `ism_signed_zero`, see there).
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) noexcept
        : data_(bytes.data()), size_(bytes.size()), total_bits_(bytes.size() * 8) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return total_bits_ - pos_; }

    // The next `width` (1..=64) bits, first bit most significant.
    std::expected<std::uint64_t, ReadError> u(unsigned width) noexcept {
        if (width - 1u >= 64u) [[unlikely]]
            return std::unexpected(detail::width_error(width, 1, 64));
        if (width > total_bits_ - pos_) [[unlikely]]
            return std::unexpected(detail::out_of_input(width, total_bits_ - pos_));
        return take(width);
    }

    // The next `width` (0..=63) bits as two's complement, sign-extended;
    // width 0 reads nothing and gives 0.
    std::expected<std::int64_t, ReadError> i(unsigned width) noexcept {
        if (width == 0) return 0;
        if (width >= 64u) [[unlikely]]
            return std::unexpected(detail::width_error(width, 0, 63));
        if (width > total_bits_ - pos_) [[unlikely]]
            return std::unexpected(detail::out_of_input(width, total_bits_ - pos_));
        const unsigned shift = 64u - width;
        return static_cast<std::int64_t>(take(width) << shift) >> shift;
    }

    std::expected<bool, ReadError> flag() noexcept {
        if (pos_ >= total_bits_) [[unlikely]]
            return std::unexpected(detail::out_of_input(1, 0));
        const bool bit = (data_[pos_ >> 3] >> (7u - (pos_ & 7u))) & 1u;
        ++pos_;
        return bit;
    }

    // A sign bit followed by a (width - 1)-bit magnitude, width 1..=64. When
    // the magnitude does not fit, the sign bit stays consumed.
    std::expected<SignMagnitude, ReadError> ism_signed_zero(unsigned width) noexcept;

    // Every remaining bit, one per element (0 or 1); moves to the end.
    std::vector<std::uint8_t> rest();

private:
    // Big-endian 8-byte window starting at byte `index`, zero past the end.
    std::uint64_t window(std::size_t index) const noexcept {
        if (index + 8 <= size_) [[likely]] {
            std::uint64_t w;
            std::memcpy(&w, data_ + index, 8);
            return __builtin_bswap64(w);
        }
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            w = (w << 8) | (index + k < size_ ? data_[index + k] : 0u);
        }
        return w;
    }

    // `width` in 1..=64 bits known to be available.
    std::uint64_t take(unsigned width) noexcept {
        const unsigned offset = static_cast<unsigned>(pos_ & 7u);
        std::uint64_t value;
        if (width + offset <= 64u) [[likely]] {
            value = (window(pos_ >> 3) << offset) >> (64u - width);
        } else {
            // Spans nine bytes: the first 64 - offset bits come from the
            // window, the rest from the ninth byte.
            const unsigned low = width + offset - 64u;  // 1..=7
            const std::uint64_t high = (window(pos_ >> 3) << offset) >> (64u - (width - low));
            const std::uint64_t next = data_[(pos_ >> 3) + 8] >> (8u - low);
            value = (high << low) | next;
        }
        pos_ += width;
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t total_bits_;
    std::size_t pos_ = 0;
};

// Appends fields MSB-first to an owned buffer, padded with zero bits to a
// whole byte. No range checks: the value is truncated to the field.
class BitWriter {
public:
    // The low `width` bits of `value`; width 0 appends nothing. Widths past
    // 64 write the value zero-extended.
    void push_u(std::uint64_t value, unsigned width);
    // The low `width` bits of the two's-complement form of `value`; widths
    // past 64 write the value sign-extended, width 0 appends nothing.
    void push_i(std::int64_t value, unsigned width);
    void push_bit(bool bit);

    std::size_t bit_length() const noexcept { return bit_length_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take_bytes() noexcept;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bit_length_ = 0;
};

// A field name formatted only when a refusal needs it, so that per-satellite
// and per-signal names cost nothing on the success path. The arguments must
// outlive the writing call, which a temporary in the call expression does:
//   w.u(DeferredName("df{}_iode", fmt::make_format_args(prn)), iode, 8)
// A format without arguments is taken unchanged.
class DeferredName {
public:
    explicit DeferredName(fmt::string_view format, fmt::format_args args = {}) noexcept
        : format_(format), args_(args) {}
    std::string text() const;

private:
    fmt::string_view format_;
    fmt::format_args args_;
};

// Writes range-checked fields for one message. On a refusal nothing is
// written; the refusal, a core `RtcmEncode` error, names the message and the
// field. Include "error/error.hpp" to inspect it.
class FieldWriter {
public:
    using Result = std::expected<void, error::Error>;

    explicit FieldWriter(std::uint16_t message_number) noexcept : message_number_(message_number) {}

    // Unsigned: refused when width < 64 and value >= 2^width.
    Result u(const char* name, std::uint64_t value, unsigned width);
    Result u(std::string name, std::uint64_t value, unsigned width);
    Result u(const DeferredName& name, std::uint64_t value, unsigned width);
    // Two's complement: refused unless -2^(width-1) <= value <= 2^(width-1) - 1
    // (a 0-bit field holds nothing).
    Result i(const char* name, std::int64_t value, unsigned width);
    Result i(std::string name, std::int64_t value, unsigned width);
    Result i(const DeferredName& name, std::int64_t value, unsigned width);
    // Sign-magnitude: refused when |value| >= 2^(width-1), or when value is
    // not 0 and `negative_zero` is set. A zero value with `negative_zero`
    // writes a negative zero.
    Result ism(const char* name, std::int64_t value, unsigned width, bool negative_zero);
    void flag(bool bit) { writer_.push_bit(bit); }

    // The shared refusal of an out-of-range field.
    error::Error refuse(std::string name, __int128 value, unsigned width,
                           RtcmFieldEncoding encoding) const;

    std::uint16_t message_number() const noexcept { return message_number_; }
    const BitWriter& writer() const noexcept { return writer_; }
    std::size_t bit_length() const noexcept { return writer_.bit_length(); }
    std::vector<std::uint8_t> take_bytes() noexcept { return writer_.take_bytes(); }

private:
    BitWriter writer_;
    std::uint16_t message_number_;
};

}  // namespace bits
}  // namespace veldrian_core::rtcm
