/*
 * Maps the signal index of an SSR message to a band and attribute by constant table, and renders
 * codes, signals, sources and keys as text. SsrSignalKey::from asks SsrRawSignal::physical, which
 * gets its table from table_of by source and system and reads the entry at the index. When that
 * gives nothing, the key wraps the raw signal unchanged. The functions share no mutable state.
 */
#include "ssr/signal.hpp"

#include <span>

namespace veldrian_core::ssr::signal {
namespace {

// One table per (family, system): a two-character code per index, "" when
// the index is unassigned.
using Table = std::span<const std::string_view>;

// Position is the index, so the empty entries must stay: without the two at 12 and 13, 5I would
// move from 14 to 12 and biases would be filed under the wrong signal.
constexpr std::string_view kRtcmGps[] = {"1C", "1P", "1W", "1S", "1L", "2C", "2D", "2S",
                            "2L", "2X", "2P", "2W", "",   "",   "5I", "5Q"};
// Differs from the RTCM table at index 9 alone, which is 2X there and unassigned here.
constexpr std::string_view kIgsGps[] = {"1C", "1P", "1W", "1S", "1L", "2C", "2D", "2S",
                           "2L", "",   "2P", "2W", "",   "",   "5I", "5Q"};
constexpr std::string_view kGlonass[] = {"1C", "1P", "2C", "2P", "4A", "4B", "6A", "6B", "3I", "3Q"};
constexpr std::string_view kRtcmGalileo[] = {"1A", "1B", "1C", "", "", "5I", "5Q", "", "7I",
                                "7Q", "",   "8I", "8Q", "", "6A", "6B", "6C"};
// Differs from the RTCM table at 11 and 12, 8I and 8Q there.
constexpr std::string_view kIgsGalileo[] = {"1A", "1B", "1C", "", "", "5I", "5Q", "", "7I",
                               "7Q", "",   "",   "",  "", "6A", "6B", "6C"};
constexpr std::string_view kBeidou[] = {"2I", "2Q", "", "6I", "6Q", "", "7I", "7Q", "", "1D",
                           "1P", "",   "5D", "5P", "", "1A", "", "", "6A"};
constexpr std::string_view kQzss[] = {"1C", "1S", "1L", "2S", "2L", "", "5I", "5Q", "",
                         "6S", "6L", "",   "",   "",   "", "",   "",   "6E"};
constexpr std::string_view kSbas[] = {"1C", "5I", "5Q"};
// Numbered separately from the RTCM and IGS tables: index 6 is 2S here but 2D in those.
constexpr std::string_view kHasGps[] = {"1C", "", "", "1S", "1L", "1X", "2S", "2L", "2X", "2P", "", "5I", "5Q", "5X", "", ""};
constexpr std::string_view kHasGalileo[] = {"1B", "1C", "1X", "5I", "5Q", "5X", "7I", "7Q",
                               "7X", "8I", "8Q", "8X", "6B", "6C", "6X"};


// An empty table means that no index maps, so signals of that system keep their raw identity.
Table table_of(SsrSource source, GnssSystem system) {
    if (source == SsrSource::GalileoHas) {
        if (system == GnssSystem::Gps) return kHasGps;
        if (system == GnssSystem::Galileo) return kHasGalileo;
        return {};
    }
    const bool igs = source == SsrSource::IgsSsr;
    switch (system) {
        case GnssSystem::Gps: return igs ? kIgsGps : kRtcmGps;
        case GnssSystem::Glonass: return kGlonass;
        case GnssSystem::Galileo: return igs ? kIgsGalileo : kRtcmGalileo;
        case GnssSystem::BeiDou: return kBeidou;
        case GnssSystem::Qzss: return kQzss;
        case GnssSystem::Sbas: return kSbas;
        case GnssSystem::Navic: return {};
    }
    return {};
}

bool valid(char band, char attribute) {
    return band >= '1' && band <= '9' && attribute >= 'A' && attribute <= 'Z';
}

}  // namespace

// The observation type is checked, then dropped, so "C1C", "L1C" and "1C" parse to equal codes.
// Lower case is refused.
std::optional<SignalCode> SignalCode::parse(std::string_view text) {
    if (text.size() == 3) {
        const char t = text[0];
        if (t != 'C' && t != 'D' && t != 'L' && t != 'S') return std::nullopt;
        text.remove_prefix(1);
    }
    // The size test comes first, so both characters exist when they are read.
    if (text.size() != 2 || !valid(text[0], text[1])) return std::nullopt;
    return SignalCode{text[0], text[1]};
}

std::string SignalCode::debug() const {
    return std::string("SignalCode { band: '") + band + "', attribute: '" + attribute + "' }";
}

std::string GnssSignal::text() const { return std::string(id::system_display_name(system)) + " " + code.text(); }

std::string GnssSignal::debug() const {
    return "GnssSignal { system: " + std::string(id::system_serialised_name(system)) + ", code: " + code.debug() +
           " }";
}

std::string_view source_label(SsrSource source) {
    switch (source) {
        case SsrSource::RtcmSsr: return "RTCM SSR";
        case SsrSource::GalileoHas: return "Galileo HAS";
        case SsrSource::IgsSsr: return "IGS SSR";
    }
    return "RTCM SSR";
}

std::string_view source_debug(SsrSource source) {
    switch (source) {
        case SsrSource::RtcmSsr: return "RtcmSsr";
        case SsrSource::GalileoHas: return "GalileoHas";
        case SsrSource::IgsSsr: return "IgsSsr";
    }
    return "RtcmSsr";
}

std::optional<GnssSignal> SsrRawSignal::physical() const {
    const Table table = table_of(source, system);
    // Must precede the lookup, since the span does not check its bounds: RTCM GPS has 16 entries,
    // so index 16 stops here.
    if (index >= table.size()) return std::nullopt;
    const std::string_view code = table[index];
    if (code.empty()) return std::nullopt;
    return GnssSignal{system, SignalCode{code[0], code[1]}};
}

std::string SsrRawSignal::text() const {
    // to_string widens the 8-bit index to an integer, so 9 prints as a digit and not as a control
    // character.
    return std::string(source_label(source)) + " " + std::string(id::system_display_name(system)) + " signal " +
           std::to_string(index);
}

std::string SsrRawSignal::debug() const {
    return "SsrRawSignal { source: " + std::string(source_debug(source)) +
           ", system: " + std::string(id::system_serialised_name(system)) + ", index: " + std::to_string(index) +
           " }";
}

SsrSignalKey SsrSignalKey::from(const SsrRawSignal& raw) {
    if (auto p = raw.physical()) return physical(*p);
    return unknown(raw);
}

// Makes a key built with unknown() equal to the one from() gives: a raw RTCM GPS index 0 becomes
// GPS 1C. Applying it twice changes nothing more.
SsrSignalKey SsrSignalKey::canonical() const {
    if (const auto* raw = as_unknown()) return from(*raw);
    return *this;
}

std::string SsrSignalKey::text() const {
    if (const auto* p = as_physical()) return p->text();
    // The variant has two alternatives, so a key that is not physical holds a raw signal and the
    // pointer is not null.
    return as_unknown()->text() + " (unassigned)";
}

std::string SsrSignalKey::debug() const {
    if (const auto* p = as_physical()) return "Physical(" + p->debug() + ")";
    return "Unknown(" + as_unknown()->debug() + ")";
}

}  // namespace veldrian_core::ssr::signal
