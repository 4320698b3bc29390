// MSM1 to MSM7 multi-signal observation messages of every system. Values
// hold the raw transmitted integers; only the two rate fields translate
// their reserved invalid code into an absent value and back, so a read
// message writes back bit for bit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "id/id.hpp"
#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::msm {

using id::GnssSystem;

// Reserved invalid codes: the most negative value of each two's-complement
// width, the all-ones value of the unsigned rough range.
inline constexpr std::uint8_t kRoughRangeInvalid = 255;
inline constexpr std::int32_t kFinePseudorangeInvalid = -16384;         // 15 bits
inline constexpr std::int32_t kFinePseudorangeExtendedInvalid = -524288; // 20 bits
inline constexpr std::int32_t kFinePhaseRangeInvalid = -2097152;         // 22 bits
inline constexpr std::int32_t kFinePhaseRangeExtendedInvalid = -8388608; // 24 bits
inline constexpr std::int16_t kRoughPhaseRangeRateInvalid = -8192;       // 14 bits
inline constexpr std::int16_t kFinePhaseRangeRateInvalid = -16384;       // 15 bits

// The system and kind of an MSM message number (1071..=1137, last digit 1
// to 7), or nothing for any other number.
std::optional<std::pair<GnssSystem, MsmKind>> msm_identity(std::uint16_t message_number) noexcept;

struct MsmHeader {
    std::uint16_t reference_station_id = 0;
    // Milliseconds of the week; GLONASS: day of week (top 3 bits, 7 unknown)
    // and milliseconds of the day (low 27 bits).
    std::uint32_t epoch_time = 0;
    bool multiple_message = false;
    std::uint8_t iods = 0;
    std::uint8_t reserved = 0;
    std::uint8_t clock_steering = 0;
    std::uint8_t external_clock = 0;
    bool divergence_free_smoothing = false;
    std::uint8_t smoothing_interval = 0;

    friend bool operator==(const MsmHeader&, const MsmHeader&) = default;
};

struct MsmSatellite {
    std::uint8_t id = 0;  // 1..=64, its bit in the satellite mask
    std::optional<std::uint8_t> rough_range_ms;                // MSM4 to 7
    std::optional<std::uint8_t> extended_info;                 // MSM5, MSM7
    std::uint16_t rough_range_mod1 = 0;                        // every kind
    std::optional<std::int16_t> rough_phase_range_rate_m_s;    // MSM5, MSM7; -8192 reads as absent

    friend bool operator==(const MsmSatellite&, const MsmSatellite&) = default;
};

struct MsmSignal {
    std::uint8_t satellite_id = 0;
    std::uint8_t signal_id = 0;  // 1..=32, its bit in the signal mask
    std::optional<std::int32_t> fine_pseudorange;       // all but MSM2
    std::optional<std::int32_t> fine_phase_range;       // all but MSM1
    std::optional<std::uint16_t> lock_time_indicator;   // all but MSM1
    std::optional<bool> half_cycle_ambiguity;           // all but MSM1
    std::optional<std::uint16_t> cnr;                   // MSM4 to 7
    std::optional<std::int16_t> fine_phase_range_rate;  // MSM5, MSM7; -16384 reads as absent

    // The minimum lock time the cell's indicator stands for under `kind`;
    // nothing when the cell has no indicator or the indicator gives none.
    std::optional<std::uint32_t> minimum_lock_time_ms(MsmKind kind) const noexcept;

    friend bool operator==(const MsmSignal&, const MsmSignal&) = default;
};

struct MsmMessage {
    std::uint16_t message_number = 1074;
    GnssSystem system = GnssSystem::Gps;
    MsmKind kind = MsmKind::Msm4;
    MsmHeader header;
    std::vector<MsmSatellite> satellites;  // ascending id after a read
    std::vector<MsmSignal> signals;        // cell order after a read
    std::uint32_t signal_mask = 0;         // bit 31 is signal id 1
    TrailingBits trailing_bits;

    // Reads from the start of the body; leaves the reader after the last
    // field with `trailing_bits` empty (the caller's context judges the
    // rest). The context takes the cell-mask departure.
    static std::expected<MsmMessage, DecodeError> read(bits::BitReader& reader, DecodeContext& context);
    // Every check runs before the first bit is written.
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const MsmMessage&, const MsmMessage&) = default;
};

// Bit (32 - id) for every signal id 1..=32; other ids are passed over.
std::uint32_t msm_signal_mask(std::span<const MsmSignal> signals) noexcept;

}  // namespace veldrian_core::rtcm::msm
