/*
 * Turns block letters into systems, names the satellite of any entry, and builds the entries for
 * blocks that yield no record. Such entries hold an OtherBlock whose reason tells a block left
 * undecoded from one that failed, and the failure keeps its error.
 */
#include "rinex_nav/entries.hpp"

namespace veldrian_core::rinex_nav {

std::optional<GnssSystem> system_from_block_letter(char letter) noexcept {
    switch (letter) {
        case 'C': return GnssSystem::BeiDou;
        case 'E': return GnssSystem::Galileo;
        case 'G': return GnssSystem::Gps;
        case 'I': return GnssSystem::Navic;
        case 'J': return GnssSystem::Qzss;
        case 'R': return GnssSystem::Glonass;
        case 'S': return GnssSystem::Sbas;
        default: return std::nullopt;
    }
}

std::string NavEntry::satellite_token() const {
    return std::visit(
        [](const auto& item) -> std::string {
            using T = std::decay_t<decltype(item)>;
            // An OtherBlock keeps the satellite as text, so a field that never parsed can still be
            // shown.
            if constexpr (std::is_same_v<T, OtherBlock>) {
                return item.satellite;
            } else if constexpr (std::is_same_v<T, IonosphereFrame>) {
                // The frame stores its system as a plain integer, which must hold a GnssSystem
                // value for this cast to make sense.
                const auto system = static_cast<GnssSystem>(item.system);
                return GnssSatelliteId{system, item.prn}.token();
            } else {
                return item.satellite.token();
            }
        },
        item);
}

// Line number, raw lines and layout length stay at their defaults for the caller to fill.
NavEntry not_decoded(std::uint8_t block_kind, std::uint8_t system, std::string satellite,
                     std::optional<std::string> message_token) {
    NavEntry e;
    e.item = OtherBlock{std::move(satellite), std::move(message_token), NotDecoded{}};
    e.block_kind = block_kind;
    e.system = system;
    return e;
}

NavEntry malformed(std::uint8_t block_kind, std::uint8_t system, std::string satellite,
                   std::optional<std::string> message_token, NavParseError error) {
    NavEntry e;
    e.item = OtherBlock{std::move(satellite), std::move(message_token), Failed{std::move(error)}};
    e.block_kind = block_kind;
    e.system = system;
    return e;
}

}  // namespace veldrian_core::rinex_nav
