// The record decoders of a navigation file: each takes a block's parse
// lines and returns the record with its departures, or the refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "rinex_nav/fields.hpp"
#include "rinex_nav/mod.hpp"

namespace veldrian_core::rinex_nav {

template <class Record>
using Decoded = std::expected<std::pair<Record, Departures>, NavParseError>;

// The lines each record layout takes from its first line (after a RINEX 4
// marker line). The decoders test a block for truncation and extra lines
// with them, and the file reader finds with them the lines past a record
// that belong to no record.
inline constexpr std::size_t kKeplerianLayoutLines = 8;
inline constexpr std::size_t kSbasLayoutLines = 4;
// 4, or 5 from RINEX 3.05 on.
std::size_t glonass_layout_lines(std::uint8_t major, std::uint8_t minor) noexcept;
// 9, or 10 for CNAV-2.
std::size_t cnav_layout_lines(NavMessage message) noexcept;

// `message` none: inferred from the record.
Decoded<BroadcastRecord> parse_keplerian_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                               std::string_view token, std::optional<NavMessage> message,
                                               std::uint8_t major, std::uint8_t minor, std::uint8_t layout);

// The GPS fit interval of orbit line 7: none, seconds, or refused.
struct FitInterval {
    bool refused = false;
    std::optional<double> seconds;
};
FitInterval gps_fit_interval_s(std::string_view line, std::uint8_t layout, std::uint8_t major, std::uint8_t minor);

Decoded<BroadcastRecord> parse_cnav_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                          std::string_view token, NavMessage message);
std::expected<std::optional<double>, NavParseError> optional_cnav_delay(std::string_view text, const char* name,
                                                                        std::string_view token);
// Nominal URA in metres of a URA index; none for 15, -16 and outside -16..15.
std::optional<double> cnav_ura_nominal_m(std::int8_t index) noexcept;
// The NED URA bound at t (in the scale of the parameters' t_op).
std::optional<double> cnav_ura_ned_m(const CnavParameters& cnav, const GnssWeekTow& t) noexcept;

Decoded<GlonassRecord> parse_glonass_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                           std::string_view token, std::uint8_t major, std::uint8_t minor,
                                           std::uint8_t layout);
struct FrequencyChannel {
    std::int32_t channel = 0;
    std::int32_t stated = 0;
};
std::expected<FrequencyChannel, NavParseError> glonass_frequency_channel(double value, std::string_view token);

Decoded<SbasRecord> parse_sbas_block(Lines lines, GnssSystem system, std::uint8_t prn, std::string_view token,
                                     std::uint8_t major, std::uint8_t minor, std::uint8_t layout);

// Seconds past J2000 of a civil epoch counted with 86400-second days.
double nav_epoch_j2000_s(const NavEpoch& epoch) noexcept;

}  // namespace veldrian_core::rinex_nav
