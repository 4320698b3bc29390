// RINEX 4 data frames: system time offset (STO), Earth orientation (EOP)
// and broadcast ionosphere (ION), and the ionosphere coefficients in effect
// at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rinex_nav/entries.hpp"
#include "rinex_nav/fields.hpp"
#include "rinex_nav/header.hpp"

namespace veldrian_core::rinex_nav {

struct V4Marker {
    std::string_view kind;
    std::string_view satellite;
    std::string_view message;
};
std::optional<V4Marker> parse_v4_marker(std::string_view line);

// `kind`: kStoBlock, kEopBlock or kIonBlock. Never fails.
NavEntry decode_v4_data_frame(std::uint8_t kind, std::string_view first_line, Lines rest_lines);

std::expected<std::vector<std::optional<double>>, NavParseError> frame_values(Lines lines, std::string_view token,
                                                                              const char* field);

// Seconds from J2000 on the GPS scale of the frame's transmission epoch
// (BeiDou frames moved by the 14 s BDT lags GPST).
double transmission_key(const IonosphereFrame& frame) noexcept;
void sort_by_transmission(std::vector<IonosphereFrame>& frames);

// `frames` sorted by transmission; `at` in GPS seconds from J2000, or none
// for the last frame of each kind. Allocates nothing.
IonoCorrections ionosphere_in_effect(const IonoCorrections& header_iono, std::span<const IonosphereFrame> frames,
                                     std::optional<double> at) noexcept;

std::expected<std::vector<IonosphereFrame>, NavParseError> body_ionosphere_frames(Lines body_lines);

std::expected<IonoCorrections, NavParseError> parse_iono_corrections(std::string_view text);

}  // namespace veldrian_core::rinex_nav
