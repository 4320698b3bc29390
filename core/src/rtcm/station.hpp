// Station coordinates 1005 and 1006: the antenna reference point of a
// reference station, 1006 adding the antenna height. Values hold the raw
// transmitted integers (0.0001 m units), so a read message writes back bit
// for bit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::station {

struct StationCoordinates {
    std::uint16_t message_number = 1005;
    std::uint16_t reference_station_id = 0;
    std::uint8_t itrf_realization_year = 0;
    bool gps_indicator = false;
    bool glonass_indicator = false;
    bool galileo_indicator = false;
    bool reference_station_indicator = false;
    std::int64_t ecef_x = 0;
    std::int64_t ecef_y = 0;
    std::int64_t ecef_z = 0;
    bool single_receiver_oscillator = false;
    bool reserved = false;
    std::uint8_t quarter_cycle_indicator = 0;
    std::optional<std::uint16_t> antenna_height;  // present exactly in 1006
    TrailingBits trailing_bits;

    // Reads from the start of the body; leaves the reader after the last
    // field with `trailing_bits` empty (the caller's context judges the rest).
    static std::expected<StationCoordinates, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const StationCoordinates&, const StationCoordinates&) = default;
};

}  // namespace veldrian_core::rtcm::station
