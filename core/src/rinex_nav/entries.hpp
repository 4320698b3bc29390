// One entry per body block of a navigation file: a decoded record or RINEX
// 4 data frame, or the block's text kept with the reason it was not
// decoded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rinex_nav/mod.hpp"

namespace veldrian_core::rinex_nav {

inline constexpr std::uint8_t kNoSystem = 255;

// The system a block's first character names: C, E, G, I, J, R, S.
std::optional<GnssSystem> system_from_block_letter(char letter) noexcept;

struct SystemTimeOffsetFrame {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::string message_token;
    NavEpoch epoch;
    std::string code;
    std::optional<std::string> sbas_id;
    std::optional<std::string> utc_id;
    double transmission_time = 0.0;
    double a0 = 0.0;
    std::optional<double> a1;
    std::optional<double> a2;
    friend bool operator==(const SystemTimeOffsetFrame&, const SystemTimeOffsetFrame&) = default;
};

struct EarthOrientationFrame {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::string message_token;
    NavEpoch epoch;
    std::optional<double> xp;
    std::optional<double> xp_rate;
    std::optional<double> xp_accel;
    std::optional<double> yp;
    std::optional<double> yp_rate;
    std::optional<double> yp_accel;
    std::optional<double> transmission_time;
    std::optional<double> dut1;
    std::optional<double> dut1_rate;
    std::optional<double> dut1_accel;
    friend bool operator==(const EarthOrientationFrame&, const EarthOrientationFrame&) = default;
};

struct KlobucharModel {
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
    std::optional<double> region;
    friend bool operator==(const KlobucharModel&, const KlobucharModel&) = default;
};

struct NeQuickGModel {
    std::array<double, 3> ai{};
    std::optional<double> flags;
    friend bool operator==(const NeQuickGModel&, const NeQuickGModel&) = default;
};

struct BdgimModel {
    std::array<double, 9> coefficients{};
    friend bool operator==(const BdgimModel&, const BdgimModel&) = default;
};

using IonosphereModel = std::variant<KlobucharModel, NeQuickGModel, BdgimModel>;

struct IonosphereFrame {
    IonosphereModel model;
    std::string message_token;
    std::vector<std::optional<double>> values;  // slots as read, trailing absent ones dropped
    NavEpoch epoch;                             // transmission time
    std::uint8_t system = 0;
    std::uint8_t prn = 0;
    friend bool operator==(const IonosphereFrame&, const IonosphereFrame&) = default;
};

struct NotDecoded {
    friend bool operator==(const NotDecoded&, const NotDecoded&) = default;
};
struct Orphan {
    friend bool operator==(const Orphan&, const Orphan&) = default;
};
struct Failed {
    NavParseError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using OtherReason = std::variant<NotDecoded, Failed, Orphan>;

struct OtherBlock {
    std::string satellite;
    std::optional<std::string> message_token;
    OtherReason reason;
    friend bool operator==(const OtherBlock&, const OtherBlock&) = default;
};

// Alternatives in the order Keplerian, Glonass, Sbas, SystemTimeOffset,
// EarthOrientation, Ionosphere, Other.
using NavItem = std::variant<BroadcastRecord, GlonassRecord, SbasRecord, SystemTimeOffsetFrame,
                             EarthOrientationFrame, IonosphereFrame, OtherBlock>;

inline constexpr std::uint8_t kRecordBlock = 0;
inline constexpr std::uint8_t kStoBlock = 1;
inline constexpr std::uint8_t kEopBlock = 2;
inline constexpr std::uint8_t kIonBlock = 3;
inline constexpr std::uint8_t kOrphanBlock = 4;

struct NavEntry {
    NavItem item;
    std::vector<NavParseError> departures;
    std::vector<std::string> lines;  // raw lines
    std::uint64_t line = 0;          // 1-based number of the first line
    std::uint8_t block_kind = kRecordBlock;
    std::uint8_t system = kNoSystem;
    // Lines the block's record or frame layout takes from its first line; 0
    // where no layout is known (a system or message that does not read, a
    // block left undecoded).
    std::size_t layout_lines = 0;
    // The first non-blank line past the layout, 0 when there is none. It
    // belongs to no record: a stray line, or the first line of a record
    // whose satellite field does not read and so opened no block of its own.
    std::uint64_t stray_line = 0;

    // "G07" for a decoded record or frame; an Other item's text as stored.
    std::string satellite_token() const;
};

NavEntry not_decoded(std::uint8_t block_kind, std::uint8_t system, std::string satellite,
                     std::optional<std::string> message_token);
NavEntry malformed(std::uint8_t block_kind, std::uint8_t system, std::string satellite,
                   std::optional<std::string> message_token, NavParseError error);

}  // namespace veldrian_core::rinex_nav
