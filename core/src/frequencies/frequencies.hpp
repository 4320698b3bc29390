// Carrier frequencies of every signal the library handles, and the
// wavelengths derived from them with one speed of light. All functions are
// pure table look-ups; a combination the tables do not list is an empty
// result, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "id/id.hpp"

namespace veldrian_core::frequencies {

using id::GnssSystem;

inline constexpr double kSpeedOfLight_m_per_s = 299792458.0;

// GLONASS FDMA: carrier = base + k * step, valid channels k in -7..=+6.
inline constexpr double kGlonassG1Base_hz = 1602000000.0;
inline constexpr double kGlonassG1Step_hz = 562500.0;
inline constexpr double kGlonassG2Base_hz = 1246000000.0;
inline constexpr double kGlonassG2Step_hz = 437500.0;
inline constexpr int kGlonassMinChannel = -7;
inline constexpr int kGlonassMaxChannel = 6;

enum class CarrierBand : std::uint8_t {
    L1 = 0,
    L2 = 1,
    L5 = 2,
    E1 = 3,
    E5A = 4,
    E5B = 5,
    E5 = 6,
    E6 = 7,
    B1C = 8,
    B1I = 9,
    B2A = 10,
    B2B = 11,
    B2 = 12,
    B3I = 13,
    G1 = 14,
    G2 = 15,
};

inline constexpr CarrierBand kAllCarrierBands[] = {
    CarrierBand::L1,  CarrierBand::L2,  CarrierBand::L5,  CarrierBand::E1,  CarrierBand::E5A, CarrierBand::E5B,
    CarrierBand::E5,  CarrierBand::E6,  CarrierBand::B1C, CarrierBand::B1I, CarrierBand::B2A, CarrierBand::B2B,
    CarrierBand::B2,  CarrierBand::B3I, CarrierBand::G1,  CarrierBand::G2,
};

// Lower-case name: "l1", "e5a", "b3i", ...
std::string_view carrier_band_name(CarrierBand band);
// The band for one of the names the ionosphere-free combinations accept:
// "l1", "l2", "e1", "e5a", "b1i", "b3i" (exact, lower case).
std::optional<CarrierBand> from_iono_free_name(std::string_view name);

// Canonical band frequency; GLONASS and SBAS, and G1/G2 everywhere, have none.
std::optional<double> frequency_hz(GnssSystem system, CarrierBand band);
std::optional<double> wavelength_m(GnssSystem system, CarrierBand band);

// Frequency of a RINEX signal by band character ('1', '2', '5', ...), with
// the optional tracking attribute ('C', 'I', 'X', ...), file version and
// GLONASS FDMA channel where the answer depends on them.
std::optional<double> rinex_signal_frequency_hz(GnssSystem system, char band, std::optional<char> attribute,
                                                std::optional<double> rinex_version,
                                                std::optional<std::int8_t> glonass_channel);
std::optional<double> rinex_band_frequency_hz(GnssSystem system, char band, std::optional<std::int8_t> glonass_channel);
std::optional<double> rinex_band_wavelength_m(GnssSystem system, char band, std::optional<std::int8_t> glonass_channel);

// Frequency of a RINEX observation code such as "C1C" or "L2W": the second
// character is the band, the third (when present) the attribute, the rest is
// ignored. Codes are UTF-8; characters, not bytes, are counted.
std::optional<double> rinex_observation_frequency_hz(GnssSystem system, std::string_view code, double rinex_version,
                                                     std::optional<std::int8_t> glonass_channel);
std::optional<double> rinex_observation_wavelength_m(GnssSystem system, std::string_view code, double rinex_version,
                                                     std::optional<std::int8_t> glonass_channel);

// GLONASS FDMA channel of an orbital slot (1..=24), antipodal slots sharing
// one channel.
std::optional<std::int8_t> glonass_slot_channel(std::int64_t slot);

// Outcome of inferring a GLONASS satellite's channel from observed carriers.
struct GlonassChannelInference {
    enum class Kind : std::uint8_t { NoChannel = 0, Channel = 1, Conflict = 2 };
    Kind kind = Kind::NoChannel;
    // Channel: the channel. Conflict: the channel held before the entry
    // that disagreed.
    std::int8_t channel = 0;
    // Conflict only: the channel the disagreeing entry implied.
    std::int8_t conflicting_channel = 0;
    friend bool operator==(const GlonassChannelInference&, const GlonassChannelInference&) = default;
};

// Entries are (band character, observed frequency in Hz); only bands '1' and
// '2' with a finite, non-zero frequency that matches a channel count.
GlonassChannelInference infer_glonass_fdma_channel(std::span<const std::pair<char, double>> entries);

}  // namespace veldrian_core::frequencies
