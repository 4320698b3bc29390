// Antenna and receiver descriptors 1007, 1008 and 1033, whose texts are
// counted strings of 8-bit characters (each code the Unicode code point of
// the same value). Texts are held as UTF-8.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::antenna {

struct AntennaDescriptor {
    std::uint16_t message_number = 1007;
    std::uint16_t reference_station_id = 0;
    std::string antenna_descriptor;
    std::uint8_t antenna_setup_id = 0;
    std::optional<std::string> antenna_serial_number;      // 1008 and 1033
    std::optional<std::string> receiver_type;              // 1033
    std::optional<std::string> receiver_firmware_version;  // 1033
    std::optional<std::string> receiver_serial_number;     // 1033
    TrailingBits trailing_bits;

    static std::expected<AntennaDescriptor, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const AntennaDescriptor&, const AntennaDescriptor&) = default;
};

// One counted string: a `count_bits` count and that many 8-bit characters.
std::expected<std::string, DecodeError> read_string(bits::BitReader& reader, unsigned count_bits = 8);
// Refuses the first character above U+00FF, then a count that does not fit
// its `count_bits` field.
std::expected<void, error::Error> write_string(bits::FieldWriter& writer, std::string_view field,
                                               std::string_view text, unsigned count_bits = 8);

}  // namespace veldrian_core::rtcm::antenna
