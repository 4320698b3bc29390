/*
 * Packs a body into an RTCM 3 transport frame, and checks and unpacks one again. Decoding tests
 * size, preamble, declared length and CRC in that order, because later steps read bytes that
 * earlier ones have shown to exist. encode_frame goes through encode_frame_with_reserved, and both
 * readers share the two helpers below, so they agree on the header layout. Failures come back as
 * error values, except in frame_fails_crc, which answers with a plain bool.
 */
#include "rtcm/framing.hpp"

#include <fmt/format.h>

#include "sbas/message/crc24q.hpp"

namespace veldrian_core::rtcm::framing {
namespace {

// The low two bits of byte 1 are the top of the length: 0x01, 0x2C gives 256 + 44 = 300. Needs
// three bytes present.
std::size_t declared_body(std::span<const std::uint8_t> bytes) noexcept {
    return (static_cast<std::size_t>(bytes[1] & 0x03) << 8) | bytes[2];
}

// Big-endian, right after the body; needs body + 6 bytes present.
std::uint32_t carried_crc(std::span<const std::uint8_t> bytes, std::size_t body) noexcept {
    return (static_cast<std::uint32_t>(bytes[body + 3]) << 16) | (static_cast<std::uint32_t>(bytes[body + 4]) << 8) |
           bytes[body + 5];
}

}  // namespace

std::uint32_t crc24q(std::span<const std::uint8_t> bytes) noexcept { return sbas::crc24q(bytes); }

std::expected<DecodedFrame, error::Error> decode_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kOverhead) {
        return std::unexpected(error::Error::parse(
            fmt::format("RTCM frame too short: {} bytes, need at least {}", bytes.size(), kOverhead)));
    }
    if (bytes[0] != kPreamble) {
        return std::unexpected(
            error::Error::parse(fmt::format("RTCM frame missing 0xD3 preamble (found {:#04x})", bytes[0])));
    }
    const std::size_t n = declared_body(bytes);
    if (bytes.size() < n + kOverhead) {
        return std::unexpected(error::Error::parse(fmt::format(
            "RTCM frame truncated: declares {}-byte body needing {} bytes, have {}", n, n + kOverhead, bytes.size())));
    }
    // The three header bytes count too, so a damaged length or reserved field fails here.
    const std::uint32_t computed = crc24q(bytes.first(n + 3));
    const std::uint32_t carried = carried_crc(bytes, n);
    if (computed != carried) {
        return std::unexpected(error::Error::parse(
            fmt::format("RTCM CRC-24Q mismatch: computed {:#08x}, frame carries {:#08x}", computed, carried)));
    }
    return DecodedFrame{bytes.subspan(3, n), n + kOverhead, static_cast<std::uint8_t>(bytes[1] >> 2)};
}

bool frame_fails_crc(std::span<const std::uint8_t> bytes) noexcept {
    // False also stands for too short or no preamble, so it does not prove a frame valid.
    if (bytes.size() < kOverhead || bytes[0] != kPreamble) return false;
    const std::size_t n = declared_body(bytes);
    if (bytes.size() < n + kOverhead) return false;
    return crc24q(bytes.first(n + 3)) != carried_crc(bytes, n);
}

std::expected<std::vector<std::uint8_t>, error::Error> encode_frame(std::span<const std::uint8_t> body) {
    return encode_frame_with_reserved(body, 0);
}

std::expected<std::vector<std::uint8_t>, error::Error> encode_frame_with_reserved(std::span<const std::uint8_t> body,
                                                                                  std::uint8_t reserved) {
    // Past 1023, n >> 8 would need a third bit and run into the reserved field of byte 1.
    if (body.size() > kMaxBody) {
        return std::unexpected(error::Error::from(RtcmEncodeError{encode_error::FrameBodyTooLong{body.size()}}));
    }
    if (reserved > 63) {
        return std::unexpected(error::Error::from(RtcmEncodeError{encode_error::FrameReservedOutOfRange{reserved}}));
    }
    const std::size_t n = body.size();
    std::vector<std::uint8_t> frame(n + kOverhead);
    frame[0] = kPreamble;
    frame[1] = static_cast<std::uint8_t>((reserved << 2) | (n >> 8));
    frame[2] = static_cast<std::uint8_t>(n & 0xFF);
    std::copy(body.begin(), body.end(), frame.begin() + 3);
    // Runs after header and body are in place, since it covers both.
    const std::uint32_t crc = crc24q(std::span<const std::uint8_t>(frame).first(n + 3));
    frame[n + 3] = static_cast<std::uint8_t>(crc >> 16);
    frame[n + 4] = static_cast<std::uint8_t>(crc >> 8);
    frame[n + 5] = static_cast<std::uint8_t>(crc);
    return frame;
}

}  // namespace veldrian_core::rtcm::framing
