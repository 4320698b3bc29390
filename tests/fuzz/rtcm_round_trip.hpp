// The shared start of the RTCM reader targets: the input's first byte picks
// a message number from the target's list (its top bit the LENIENT policy),
// and the bytes after it follow the 12-bit number as the body. A body that
// decodes must write back with the same number, the same bytes and the same
// departures in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "rtcm/mod.hpp"

namespace rtcm_fuzz {

namespace rtcm = veldrian_core::rtcm;

// The decoded message, or nothing when the body does not decode.
inline std::optional<rtcm::Message> round_trip(const std::uint8_t* data, std::size_t size,
                                               std::span<const std::uint16_t> numbers) {
    if (size == 0) return std::nullopt;
    const std::uint16_t number = numbers[(data[0] & 0x7F) % numbers.size()];
    const auto policy = (data[0] & 0x80) ? rtcm::RtcmPolicy::Lenient : rtcm::RtcmPolicy::Strict;
    rtcm::bits::BitWriter writer;
    writer.push_u(number, 12);
    for (std::size_t i = 1; i < size; ++i) writer.push_u(data[i], 8);
    const std::vector<std::uint8_t> body = writer.take_bytes();

    auto decoded = rtcm::Message::decode_with_policy(body, policy);
    if (!decoded) return std::nullopt;
    if (decoded->message.message_number() != number) std::abort();
    auto encoded = decoded->message.encode_with_policy(policy);
    if (!encoded || encoded->body != body) std::abort();
    if (encoded->departures != decoded->departures) std::abort();
    return std::move(decoded->message);
}

}  // namespace rtcm_fuzz
