// Satellite systems and satellite identifiers: the key of every
// per-satellite table in the library.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_core::id {

enum class GnssSystem : std::uint8_t {
    Gps = 0,
    Glonass = 1,
    Galileo = 2,
    BeiDou = 3,
    Qzss = 4,
    Navic = 5,
    Sbas = 6,
};

inline constexpr GnssSystem kAllSystems[] = {
    GnssSystem::Gps,  GnssSystem::Glonass, GnssSystem::Galileo, GnssSystem::BeiDou,
    GnssSystem::Qzss, GnssSystem::Navic,   GnssSystem::Sbas,
};

// RINEX letter: G, R, E, C, J, I, S.
char system_letter(GnssSystem system);
// Display name: "GPS", "GLONASS", "Galileo", "BeiDou", "QZSS", "NavIC", "SBAS".
std::string_view system_display_name(GnssSystem system);
// Serialised (and debug) name: the variant name "Gps" ... "Sbas".
std::string_view system_serialised_name(GnssSystem system);
// The system a RINEX letter names, if any (upper case only).
std::optional<GnssSystem> system_from_letter(char letter);
// Debug form of a system: its variant name.
std::string system_debug(GnssSystem system);
// Debug form of a (system, number) pair, e.g. "(Gps, 7)".
std::string system_number_debug(GnssSystem system, std::uint16_t number);

struct SatelliteIdError {
    // Only variant: InvalidInput { field, reason }.
    const char* field;
    const char* reason;
    std::string display() const;  // "invalid GNSS satellite {}: {}"
    std::string debug() const;
    friend bool operator==(const SatelliteIdError&, const SatelliteIdError&) = default;
};

struct ParseSatelliteIdError {
    std::string display() const { return "invalid GNSS satellite token"; }
    friend bool operator==(const ParseSatelliteIdError&, const ParseSatelliteIdError&) = default;
};

struct GnssSatelliteId {
    GnssSystem system;
    std::uint8_t prn;

    // Validating constructor: prn in 1..=99.
    static std::expected<GnssSatelliteId, SatelliteIdError> make(GnssSystem system, unsigned prn);
    // Parses a token such as "G07" (white space trimmed, 1 or 2 digits, 1..=99).
    static std::expected<GnssSatelliteId, ParseSatelliteIdError> parse(std::string_view text);

    // "G07"; three-digit numbers print in full, 0 prints as "G00".
    std::string token() const;
    std::string debug() const;

    friend constexpr bool operator==(const GnssSatelliteId&, const GnssSatelliteId&) = default;
    friend constexpr std::strong_ordering operator<=>(const GnssSatelliteId& a, const GnssSatelliteId& b) {
        if (auto c = static_cast<std::uint8_t>(a.system) <=> static_cast<std::uint8_t>(b.system); c != 0) {
            return c;
        }
        return a.prn <=> b.prn;
    }
};

// The lowest satellite `ids` hold more than once, if any: the one a
// solve that takes each satellite once names in refusing the set.
std::optional<GnssSatelliteId> lowest_repeated(std::vector<GnssSatelliteId> ids);

}  // namespace veldrian_core::id

template <>
struct std::hash<veldrian_core::id::GnssSatelliteId> {
    std::size_t operator()(const veldrian_core::id::GnssSatelliteId& s) const noexcept {
        return (static_cast<std::size_t>(s.system) << 8) | s.prn;
    }
};
