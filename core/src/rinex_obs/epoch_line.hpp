// Epoch records: the epoch line of RINEX 3 and 4 (one line opened by ">")
// and of RINEX 2 (a line with its satellite list, continued as needed).
// Lenient about layout (fixed columns first, then tokens), strict about
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs {

struct EpochHeader {
    std::optional<ObsEpochTime> time;
    std::optional<std::uint32_t> picoseconds;
    std::uint8_t flag = 0;
    std::size_t count = 0;
    std::optional<double> clock_offset;
    // Where the fixed columns of a RINEX 3 or 4 line were read, the columns
    // (from 0, half open) of its satellite count and its clock offset, the
    // two fields a line may end in; absent for a line read by its tokens.
    std::optional<std::pair<std::size_t, std::size_t>> count_columns;
    std::optional<std::pair<std::size_t, std::size_t>> clock_columns;
};

// Whether a second of 60 may appear (UTC and GLONASS time files only).
enum class LeapPolicy : std::uint8_t { Strict, AllowUtcLeap };

std::expected<EpochHeader, error::Error> read_epoch_line_v3(std::string_view line, LeapPolicy policy);
std::expected<EpochHeader, error::Error> read_epoch_line_v2(std::string_view line, LeapPolicy policy);

std::expected<std::pair<EpochHeader, std::size_t>, error::Error> interpret_epoch_tokens(
    const std::vector<std::string_view>& tokens, std::string_view line, LeapPolicy policy);
std::expected<EpochHeader, error::Error> interpret_epoch_tokens_v2(const std::vector<std::string_view>& tokens,
                                                                   std::string_view line, LeapPolicy policy);
std::optional<std::vector<std::string_view>> split_merged_epoch_flag_and_count(
    const std::vector<std::string_view>& tokens, std::vector<std::string>& storage);

// Six civil fields (year to second) read strictly and checked as a civil
// epoch under the policy; two-digit years expand to 1980-2079 when asked.
std::expected<ObsEpochTime, error::Error> parse_civil_time_fields(std::span<const std::string_view> tokens,
                                                                  const char* const* names, std::string_view line,
                                                                  LeapPolicy policy, bool two_digit_years);

// The satellite fields of one RINEX 2 epoch line (columns 33-68).
void append_epoch_sv_tokens_v2(std::string_view line, std::size_t declared, std::vector<std::string_view>& tokens);
// Whether a RINEX 2 epoch line (or its continuation) ends inside one of its
// three-column satellite fields, columns 33-68, with text in it: "G28" cut
// to "G2" would name another satellite.
bool satellite_list_cut(std::string_view line);

// One RINEX 2 satellite token; none when unreadable.
std::optional<GnssSatelliteId> parse_sv_token_v2(std::optional<GnssSystem> default_system, std::string_view token);

}  // namespace veldrian_core::rinex_obs
