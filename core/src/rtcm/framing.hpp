// The RTCM 3 transport frame: preamble 0xD3, six reserved bits, a 10-bit
// body length, the body and a CRC-24Q over everything before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "error/error.hpp"

namespace veldrian_core::rtcm::framing {

inline constexpr std::uint8_t kPreamble = 0xD3;
inline constexpr std::size_t kMaxBody = 1023;
// Preamble, two header bytes and the three CRC bytes.
inline constexpr std::size_t kOverhead = 6;

// A CRC-valid frame at the start of a buffer; the body is a view into it.
struct DecodedFrame {
    std::span<const std::uint8_t> body;
    std::size_t frame_length = 0;  // body length + 6
    std::uint8_t reserved = 0;     // the six reserved bits, 0..=63
};

// The CRC-24Q of `bytes` (initial value 0).
std::uint32_t crc24q(std::span<const std::uint8_t> bytes) noexcept;

// Checks the frame that starts at the first byte; bytes after it are
// ignored. Fails with a parse error naming the first failed check.
std::expected<DecodedFrame, error::Error> decode_frame(std::span<const std::uint8_t> bytes);

// True only for a complete frame (preamble, declared length present) whose
// CRC differs from the one it carries.
bool frame_fails_crc(std::span<const std::uint8_t> bytes) noexcept;

std::expected<std::vector<std::uint8_t>, error::Error> encode_frame(std::span<const std::uint8_t> body);
// Fails with FrameBodyTooLong past 1023 bytes, then FrameReservedOutOfRange
// past 63.
std::expected<std::vector<std::uint8_t>, error::Error> encode_frame_with_reserved(std::span<const std::uint8_t> body,
                                                                                  std::uint8_t reserved);

}  // namespace veldrian_core::rtcm::framing
