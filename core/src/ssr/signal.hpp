// Signal identities of state-space corrections: the RINEX-style code of a
// physical signal, the raw per-family index an SSR message carries, and the
// key a stored bias is filed under. An index whose family table has no
// physical signal keeps its raw identity, so its bias is still stored and
// found again by the same raw identity.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "id/id.hpp"

namespace veldrian_core::ssr::signal {

using id::GnssSystem;

struct SignalCode {
    char band = '1';       // '1'..'9'
    char attribute = 'C';  // 'A'..'Z'

    // "C1C" (observation type C, D, L or S) or "1C"; nothing otherwise.
    static std::optional<SignalCode> parse(std::string_view text);
    std::string text() const { return std::string{band, attribute}; }
    std::string debug() const;

    friend constexpr bool operator==(const SignalCode&, const SignalCode&) = default;
    friend constexpr auto operator<=>(const SignalCode&, const SignalCode&) = default;
};

struct GnssSignal {
    GnssSystem system = GnssSystem::Gps;
    SignalCode code;

    std::string text() const;  // "Galileo 5Q"
    std::string debug() const;

    friend constexpr bool operator==(const GnssSignal&, const GnssSignal&) = default;
    friend constexpr std::strong_ordering operator<=>(const GnssSignal& a, const GnssSignal& b) {
        if (auto c = static_cast<std::uint8_t>(a.system) <=> static_cast<std::uint8_t>(b.system); c != 0) return c;
        return a.code <=> b.code;
    }
};

enum class SsrSource : std::uint8_t { RtcmSsr = 0, GalileoHas = 1, IgsSsr = 2 };

std::string_view source_label(SsrSource source);  // "RTCM SSR", "Galileo HAS", "IGS SSR"
std::string_view source_debug(SsrSource source);  // "RtcmSsr", ...

struct SsrRawSignal {
    SsrSource source = SsrSource::RtcmSsr;
    GnssSystem system = GnssSystem::Gps;
    std::uint8_t index = 0;

    // The physical signal of the index in its source's table for its system.
    std::optional<GnssSignal> physical() const;
    std::string text() const;  // "IGS SSR GPS signal 9"
    std::string debug() const;

    friend constexpr bool operator==(const SsrRawSignal&, const SsrRawSignal&) = default;
    friend constexpr std::strong_ordering operator<=>(const SsrRawSignal& a, const SsrRawSignal& b) {
        if (auto c = static_cast<std::uint8_t>(a.source) <=> static_cast<std::uint8_t>(b.source); c != 0) return c;
        if (auto c = static_cast<std::uint8_t>(a.system) <=> static_cast<std::uint8_t>(b.system); c != 0) return c;
        return a.index <=> b.index;
    }
};

// Every physical key sorts before every unknown one (variant order).
struct SsrSignalKey {
    std::variant<GnssSignal, SsrRawSignal> value;

    static SsrSignalKey physical(GnssSignal s) { return SsrSignalKey{s}; }
    static SsrSignalKey unknown(SsrRawSignal r) { return SsrSignalKey{r}; }
    static SsrSignalKey from(const SsrRawSignal& raw);
    // An unknown key whose raw signal maps becomes physical.
    SsrSignalKey canonical() const;

    const GnssSignal* as_physical() const { return std::get_if<GnssSignal>(&value); }
    const SsrRawSignal* as_unknown() const { return std::get_if<SsrRawSignal>(&value); }

    std::string text() const;  // physical form, or "{raw} (unassigned)"
    std::string debug() const;

    friend bool operator==(const SsrSignalKey&, const SsrSignalKey&) = default;
    friend std::strong_ordering operator<=>(const SsrSignalKey& a, const SsrSignalKey& b) {
        if (a.value.index() != b.value.index()) return a.value.index() <=> b.value.index();
        if (const auto* p = a.as_physical()) return *p <=> *b.as_physical();
        return *a.as_unknown() <=> *b.as_unknown();
    }
};

}  // namespace veldrian_core::ssr::signal
