// GLONASS code-phase biases, message 1230: which of the four FDMA signal
// biases a reference station applies, as raw 0.02 m integers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::code_phase_bias {

struct GlonassCodePhaseBiases {
    static constexpr std::uint16_t message_number = 1230;

    std::uint16_t reference_station_id = 0;
    bool aligned = false;  // code and phase are aligned
    std::uint8_t reserved = 0;
    std::optional<std::int16_t> l1_ca;
    std::optional<std::int16_t> l1_p;
    std::optional<std::int16_t> l2_ca;
    std::optional<std::int16_t> l2_p;
    TrailingBits trailing_bits;

    // Bit 3 for L1 C/A down to bit 0 for L2 P, set where a bias is present.
    std::uint8_t signal_mask() const noexcept;
    // L1 C/A, L1 P, L2 C/A, L2 P in metres; nothing for an absent bias and
    // for the raw value -32768.
    std::array<std::optional<double>, 4> biases_m() const noexcept;

    static std::expected<GlonassCodePhaseBiases, DecodeError> read(bits::BitReader& reader);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    friend bool operator==(const GlonassCodePhaseBiases&, const GlonassCodePhaseBiases&) = default;
};

}  // namespace veldrian_core::rtcm::code_phase_bias
