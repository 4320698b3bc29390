// Legacy L1 and L1/L2 observation messages: GPS 1001-1004, GLONASS
// 1009-1012. Values hold the raw transmitted integers; nothing is scaled,
// shifted or judged, so a read message (a short record list kept under the
// lenient policy included) writes back bit for bit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::legacy {

struct LegacyL1 {
    bool code_indicator = false;
    std::uint32_t pseudorange = 0;                 // 24 bits GPS, 25 bits GLONASS
    std::int32_t phase_range_minus_pseudorange = 0;  // 20-bit two's complement
    std::uint8_t lock_time_indicator = 0;          // 7 bits
    std::optional<std::uint8_t> pseudorange_modulus_ambiguity;  // 1002, 1004, 1010, 1012
    std::optional<std::uint8_t> cnr;                            // 1002, 1004, 1010, 1012
    friend bool operator==(const LegacyL1&, const LegacyL1&) = default;
};

struct LegacyL2 {
    std::uint8_t code_indicator = 0;                  // 2 bits
    std::int16_t pseudorange_difference = 0;          // 14-bit two's complement
    std::int32_t phase_range_minus_l1_pseudorange = 0;  // 20-bit two's complement
    std::uint8_t lock_time_indicator = 0;             // 7 bits
    std::optional<std::uint8_t> cnr;                  // 1004, 1012
    friend bool operator==(const LegacyL2&, const LegacyL2&) = default;
};

struct LegacySatellite {
    std::uint8_t satellite_id = 0;
    std::optional<std::uint8_t> frequency_channel;  // GLONASS only, as transmitted
    LegacyL1 l1;
    std::optional<LegacyL2> l2;  // 1003, 1004, 1011, 1012
    friend bool operator==(const LegacySatellite&, const LegacySatellite&) = default;
};

struct LegacyObservations {
    std::uint16_t message_number = 1004;
    std::uint16_t reference_station_id = 0;
    std::uint32_t epoch_time = 0;  // 30 bits GPS, 27 bits GLONASS
    bool synchronous_gnss = false;
    // As transmitted; after a lenient read of a short body it exceeds the
    // number of records.
    std::uint8_t satellite_count = 0;
    bool divergence_free_smoothing = false;
    std::uint8_t smoothing_interval = 0;
    std::vector<LegacySatellite> satellites;
    TrailingBits trailing_bits;

    // Judges its own trailing bits: a short record list under LENIENT keeps
    // every bit from the unfinished record on.
    static std::expected<LegacyObservations, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                                       DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const LegacyObservations&, const LegacyObservations&) = default;
};

}  // namespace veldrian_core::rtcm::legacy
