/*
 * Two families of look-ups share one set of carrier constants here: one goes by named band, the
 * other by RINEX band character. An observation code is split into characters and passed to the
 * signal look-up, which filters its answer through a common usability test; the wavelength
 * functions divide the speed of light by whatever the matching frequency function returned.
 * GLONASS FDMA carriers are computed from a channel number instead of being listed, and the
 * inference at the end runs that formula over the channel range to get from observed carriers back
 * to a channel. No state is kept between calls.
 */
#include "frequencies/frequencies.hpp"

#include <algorithm>
#include <cmath>

namespace veldrian_core::frequencies {

namespace {

constexpr double kL1_hz = 1575420000.0;
constexpr double kL2_hz = 1227600000.0;
constexpr double kL5_hz = 1176450000.0;
constexpr double kE5b_hz = 1207140000.0;
constexpr double kE5_hz = 1191795000.0;
constexpr double kE6_hz = 1278750000.0;
constexpr double kB1i_hz = 1561098000.0;
constexpr double kB3i_hz = 1268520000.0;
constexpr double kGlonassG3_hz = 1202025000.0;
constexpr double kGlonassG1a_hz = 1600995000.0;
constexpr double kGlonassG2a_hz = 1248060000.0;
constexpr double kNavicS_hz = 2492028000.0;

// Indexed by the numeric value of CarrierBand, so the order must match the enumerators: B3I is 13
// and must find "b3i" at index 13.
constexpr std::string_view kBandNames[] = {
    "l1", "l2", "l5", "e1", "e5a", "e5b", "e5", "e6", "b1c", "b1i", "b2a", "b2b", "b2", "b3i", "g1", "g2",
};

// Last filter of the RINEX look-up: an empty, non-finite, zero or negative value comes out as
// empty, so callers may divide by the result.
std::optional<double> usable(std::optional<double> f) {
    if (f && std::isfinite(*f) && *f > 0.0) return f;
    return std::nullopt;
}

std::optional<double> wavelength_of(std::optional<double> f) {
    // Written as !(f > 0) so that zero and negatives are refused before the division. For
    // 1575420000 Hz the result is about 0.1903 m.
    if (!f || !std::isfinite(*f) || !(*f > 0.0)) return std::nullopt;
    return kSpeedOfLight_m_per_s / *f;
}

bool valid_channel(int k) { return k >= kGlonassMinChannel && k <= kGlonassMaxChannel; }

// Any band other than '1' takes the G2 formula, so callers must admit only '1' and '2' and check
// the channel first. Channel -7 on band '1' gives 1602000000 - 7 * 562500 = 1598062500 Hz; channel
// 1 on band '2' gives 1246437500 Hz.
double glonass_fdma_hz(char band, int k) {
    return band == '1' ? kGlonassG1Base_hz + static_cast<double>(k) * kGlonassG1Step_hz
                       : kGlonassG2Base_hz + static_cast<double>(k) * kGlonassG2Step_hz;
}

// The order of the tests decides the answer. Version 3.02 wins over any attribute; after that an
// attribute means L1, and only a 2.x code without one means B1I. So "C1" in a 2.11 file gives
// 1561098000 Hz, while "C1P" in a 3.04 file gives 1575420000 Hz.
double beidou_band1_hz(std::optional<char> attribute, std::optional<double> version) {
    if (!version) return kL1_hz;
    const double v = *version;
    // The version is a parsed decimal, so it is compared within 0.001 instead of exactly.
    if (std::fabs(v - 3.02) < 0.001) return kB1i_hz;  // 3.02 files wrote B1I as band 1
    if (attribute) return kL1_hz;
    if (v >= 2.0 && v < 3.0) return kB1i_hz;
    return kL1_hz;
}

// Byte length of the UTF-8 character starting with `lead` (1 for stray
// continuation or invalid bytes, so that every byte is consumed).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    // Bytes 0xF8 to 0xFF fail the test above and land here, where they count as one byte.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Splits off the first character; `ch` is the character when it is ASCII
// and '\0' otherwise (no table key is non-ASCII).
bool next_char(std::string_view& rest, char& ch) {
    if (rest.empty()) return false;
    auto lead = static_cast<unsigned char>(rest.front());
    // A sequence cut off by the end of the text claims more bytes than remain; the clamp keeps
    // remove_prefix within the view. The length is at least 1, so each call makes progress.
    std::size_t n = std::min(utf8_length(lead), rest.size());
    ch = lead < 0x80 ? static_cast<char>(lead) : '\0';
    rest.remove_prefix(n);
    return true;
}

}  // namespace

std::string_view carrier_band_name(CarrierBand band) {
    auto i = static_cast<std::size_t>(band);
    // A value cast from outside the enumeration gives an empty view instead of a read past the
    // table.
    return i < std::size(kBandNames) ? kBandNames[i] : std::string_view();
}

std::optional<CarrierBand> from_iono_free_name(std::string_view name) {
    // Being a band name is not enough: "l5" is in the name table but not in this list, so it gives
    // an empty result.
    constexpr CarrierBand kAccepted[] = {CarrierBand::L1,  CarrierBand::L2,  CarrierBand::E1,
                                         CarrierBand::E5A, CarrierBand::B1I, CarrierBand::B3I};
    for (CarrierBand b : kAccepted) {
        if (name == carrier_band_name(b)) return b;
    }
    return std::nullopt;
}

// Bands on the same carrier share a constant: E1 and B1C use the L1 value, E5A and B2A the L5
// value, B2B the E5b value. A band of another system, such as E1 asked of GPS, is empty.
std::optional<double> frequency_hz(GnssSystem system, CarrierBand band) {
    using B = CarrierBand;
    switch (system) {
        case GnssSystem::Gps:
        case GnssSystem::Qzss:
            switch (band) {
                case B::L1: return kL1_hz;
                case B::L2: return kL2_hz;
                case B::L5: return kL5_hz;
                default: return std::nullopt;
            }
        case GnssSystem::Galileo:
            switch (band) {
                case B::E1: return kL1_hz;
                case B::E5A: return kL5_hz;
                case B::E5B: return kE5b_hz;
                case B::E5: return kE5_hz;
                case B::E6: return kE6_hz;
                default: return std::nullopt;
            }
        case GnssSystem::BeiDou:
            switch (band) {
                case B::B1C: return kL1_hz;
                case B::B1I: return kB1i_hz;
                case B::B2A: return kL5_hz;
                case B::B2B: return kE5b_hz;
                case B::B2: return kE5_hz;
                case B::B3I: return kB3i_hz;
                default: return std::nullopt;
            }
        case GnssSystem::Navic:
            if (band == B::L5) return kL5_hz;
            return std::nullopt;
        case GnssSystem::Glonass:
        case GnssSystem::Sbas: return std::nullopt;
    }
    // Reached only when `system` holds a value outside the cases above.
    return std::nullopt;
}

std::optional<double> wavelength_m(GnssSystem system, CarrierBand band) {
    return wavelength_of(frequency_hz(system, band));
}

// Attribute and version matter only for BeiDou band '1', and the channel only for GLONASS bands
// '1' and '2'; elsewhere they are ignored. An unlisted band leaves `f` empty, which passes through
// the final filter as the "no frequency" answer.
std::optional<double> rinex_signal_frequency_hz(GnssSystem system, char band, std::optional<char> attribute,
                                                std::optional<double> rinex_version,
                                                std::optional<std::int8_t> glonass_channel) {
    std::optional<double> f;
    switch (system) {
        case GnssSystem::Gps:
            switch (band) {
                case '1': f = kL1_hz; break;
                case '2': f = kL2_hz; break;
                case '5': f = kL5_hz; break;
                default: break;
            }
            break;
        case GnssSystem::Glonass:
            switch (band) {
                case '1':
                case '2':
                    // Without a channel in -7 to 6 there is no single carrier to name, so the
                    // result stays empty instead of falling back to the base frequency.
                    if (glonass_channel && valid_channel(*glonass_channel)) f = glonass_fdma_hz(band, *glonass_channel);
                    break;
                case '3': f = kGlonassG3_hz; break;
                case '4': f = kGlonassG1a_hz; break;
                case '6': f = kGlonassG2a_hz; break;
                default: break;
            }
            break;
        case GnssSystem::Galileo:
            switch (band) {
                case '1': f = kL1_hz; break;
                case '5': f = kL5_hz; break;
                case '6': f = kE6_hz; break;
                case '7': f = kE5b_hz; break;
                case '8': f = kE5_hz; break;
                default: break;
            }
            break;
        case GnssSystem::BeiDou:
            switch (band) {
                case '1': f = beidou_band1_hz(attribute, rinex_version); break;
                case '2': f = kB1i_hz; break;
                case '5': f = kL5_hz; break;
                case '6': f = kB3i_hz; break;
                case '7': f = kE5b_hz; break;
                case '8': f = kE5_hz; break;
                default: break;
            }
            break;
        case GnssSystem::Qzss:
            switch (band) {
                case '1': f = kL1_hz; break;
                case '2': f = kL2_hz; break;
                case '5': f = kL5_hz; break;
                case '6': f = kE6_hz; break;
                default: break;
            }
            break;
        case GnssSystem::Navic:
            switch (band) {
                case '1': f = kL1_hz; break;
                case '5': f = kL5_hz; break;
                case '9': f = kNavicS_hz; break;
                default: break;
            }
            break;
        case GnssSystem::Sbas:
            switch (band) {
                case '1': f = kL1_hz; break;
                case '5': f = kL5_hz; break;
                default: break;
            }
            break;
    }
    return usable(f);
}

std::optional<double> rinex_band_frequency_hz(GnssSystem system, char band, std::optional<std::int8_t> glonass_channel) {
    // With no version passed, BeiDou band '1' resolves to the L1 value here.
    return rinex_signal_frequency_hz(system, band, std::nullopt, std::nullopt, glonass_channel);
}

std::optional<double> rinex_band_wavelength_m(GnssSystem system, char band, std::optional<std::int8_t> glonass_channel) {
    return wavelength_of(rinex_band_frequency_hz(system, band, glonass_channel));
}

std::optional<double> rinex_observation_frequency_hz(GnssSystem system, std::string_view code, double rinex_version,
                                                     std::optional<std::int8_t> glonass_channel) {
    std::string_view rest = code;
    char type = 0;
    char band = 0;
    // The first character is read only to step over it. "C1C" yields band '1' and attribute 'C'; a
    // code of fewer than two characters has no band and gives an empty result.
    if (!next_char(rest, type) || !next_char(rest, band)) return std::nullopt;
    std::optional<char> attribute;
    // A non-ASCII third character still counts as a present attribute, with the value '\0'.
    if (char a = 0; next_char(rest, a)) attribute = a;
    return rinex_signal_frequency_hz(system, band, attribute, rinex_version, glonass_channel);
}

std::optional<double> rinex_observation_wavelength_m(GnssSystem system, std::string_view code, double rinex_version,
                                                     std::optional<std::int8_t> glonass_channel) {
    return wavelength_of(rinex_observation_frequency_hz(system, code, rinex_version, glonass_channel));
}

std::optional<std::int8_t> glonass_slot_channel(std::int64_t slot) {
    // Antipodal slots (s and s + 4 within each plane of eight) share a channel.
    constexpr std::int8_t kChannel[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1,
                                          -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};
    // The range test guards the index below: slot 1 reads entry 0, and slots 10 and 14 both read
    // -7.
    if (slot < 1 || slot > 24) return std::nullopt;
    return kChannel[slot - 1];
}

// Each usable entry is matched to a channel; the first match is held and later ones must agree.
// (1, 1602562500) holds channel 1, (2, 1246437500) agrees, and (2, 1246875000) implies 2 and ends
// the scan with a conflict of 1 against 2.
GlonassChannelInference infer_glonass_fdma_channel(std::span<const std::pair<char, double>> entries) {
    std::optional<std::int8_t> held;
    for (const auto& [band, observed] : entries) {
        if (band != '1' && band != '2') continue;
        // An infinite value must not reach the comparison: difference and tolerance would both be
        // infinite and channel -7 would match.
        if (observed == 0.0 || !std::isfinite(observed)) continue;
        std::optional<std::int8_t> found;
        for (int k = kGlonassMinChannel; k <= kGlonassMaxChannel; ++k) {
            const double candidate = glonass_fdma_hz(band, k);
            // At these carriers the relative term exceeds the 0.001 Hz floor, about 0.0016 Hz on
            // G1. Channels lie at least 437500 Hz apart, so at most one can match and the loop may
            // stop there.
            const double tolerance = std::max(1e-12 * std::max(std::fabs(candidate), std::fabs(observed)), 0.001);
            if (std::fabs(candidate - observed) <= tolerance) {
                found = static_cast<std::int8_t>(k);
                break;
            }
        }
        if (!found) continue;
        if (!held) {
            held = found;
        } else if (*held != *found) {
            return {GlonassChannelInference::Kind::Conflict, *held, *found};
        }
    }
    if (!held) return {};
    return {GlonassChannelInference::Kind::Channel, *held, 0};
}

}  // namespace veldrian_core::frequencies
