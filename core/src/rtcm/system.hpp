// The station-information messages 1013 (system parameters: the time, the
// leap seconds and the messages the station announces) and 1029 (a text
// message of UTF-8 code units). Fields hold the raw transmitted integers so
// that an unedited message writes back bit for bit.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::system {

struct MessageAnnouncement {
    std::uint16_t message_number = 0;  // 12-bit field
    bool synchronous = false;
    std::uint16_t interval = 0;  // raw 16-bit transmission interval

    friend bool operator==(const MessageAnnouncement&, const MessageAnnouncement&) = default;
};

struct SystemParameters {
    static constexpr std::uint16_t message_number = 1013;
    std::uint16_t reference_station_id = 0;
    std::uint16_t mjd = 0;
    std::uint32_t seconds_of_day = 0;
    // As the header declares it; a lenient read of a short body holds fewer
    // announcements.
    std::uint8_t announcement_count = 0;
    std::uint8_t leap_seconds = 0;
    std::vector<MessageAnnouncement> announcements;
    TrailingBits trailing_bits;

    static std::expected<SystemParameters, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                                     DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const SystemParameters&, const SystemParameters&) = default;
};

struct TextMessage {
    static constexpr std::uint16_t message_number = 1029;
    std::uint16_t reference_station_id = 0;
    std::uint16_t mjd = 0;
    std::uint32_t seconds_of_day = 0;
    std::uint8_t character_count = 0;  // as the sender states it
    std::vector<std::uint8_t> code_units;  // as carried, not validated
    TrailingBits trailing_bits;

    // Leaves the reader after the last code unit, `trailing_bits` empty.
    static std::expected<TextMessage, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    // The code units as text; fails when they are not valid UTF-8.
    std::expected<std::string, error::Error> text() const;

    friend bool operator==(const TextMessage&, const TextMessage&) = default;
};

}  // namespace veldrian_core::rtcm::system
