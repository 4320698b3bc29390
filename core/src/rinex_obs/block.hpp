// The state of one header block (the file header, or the special records of
// one event) and the readers of its layered records. The header reader and
// the event-record application share them, so a line of a given label reads
// identically in both places.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "format/diagnostics.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs {

struct HeaderBlock {
    // The version the block reads under (the file's, or the header in force).
    std::optional<double> version;

    // Plain-field layered items.
    std::optional<double> interval;
    std::optional<std::string> marker_name;
    std::optional<std::string> marker_type;
    std::optional<std::string> marker_number;
    std::optional<std::string> observer;
    std::optional<std::string> agency;
    std::optional<ReceiverInfo> receiver;
    std::optional<AntennaInfo> antenna;
    std::optional<std::array<double, 3>> approx_position;
    std::optional<std::array<double, 3>> antenna_delta;
    std::optional<std::string> signal_strength_unit;

    // Observation-type lists.
    CodeLists code_lists;
    std::optional<GnssSystem> current_system;
    std::size_t codes_owed = 0;
    std::vector<std::string> rinex2_types;
    std::size_t rinex2_owed = 0;
    bool rinex2_declared = false;

    // Table records.
    std::vector<ObsPhaseShift> phase_shifts;
    // The line each of `phase_shifts` opened at, where known.
    std::vector<std::optional<std::uint64_t>> phase_shift_lines;
    std::size_t phase_owed = 0;
    // The line of the last count read: a header that ends before the count
    // is met, or codes that overrun it, are refused naming it.
    std::uint64_t count_line = 0;
    std::vector<ObsScaleFactor> scale_factors;
    std::optional<std::size_t> scale_owed;
    std::map<std::uint8_t, std::int8_t> glonass_slots;
    std::map<std::uint8_t, std::int8_t> block_slots;
    std::optional<std::size_t> glonass_owed;
    std::optional<std::vector<GlonassBiasEntry>> glonass_biases;
    std::map<std::string, std::optional<double>> block_biases;
    bool blank_bias_seen = false;
    std::set<std::string> contradicted_bias_codes;

    // Single-valued records the header reader itself reads.
    std::optional<GnssSystem> rinex2_system;
    std::optional<ObsLeapSeconds> leap_seconds;
    std::optional<std::size_t> n_satellites;
    std::uint64_t n_satellites_line = 0;  // the line of the file header's count
    std::optional<ObsTime> time_of_first_obs;
    std::optional<ObsTime> time_of_last_obs;

    // The repeat memory of single-valued records, per label.
    std::map<std::string, SingleValue, std::less<>> single_values;

    format::Diagnostics diagnostics;
    // The line of the record being read, where the reader knows it: every
    // skip the block lists names it.
    std::optional<std::uint64_t> line;

    // At the line of the record or list naming it: `at`, else `line`.
    void push_unrepresentable_satellite_skip(std::string_view token, std::optional<std::uint64_t> at = std::nullopt);
};

// One line of a layered record: true when the label is one of the sixteen
// layered labels (the line is consumed), false for any other label.
std::expected<bool, error::Error> parse_layered_record(HeaderBlock& block, std::string_view label,
                                                       std::string_view line);

// The repeat check of single-valued records, after the record was read.
std::expected<void, error::Error> check_single_value(HeaderBlock& block, std::string_view label,
                                                     std::string_view line);

// The four table-record readers.
// " (the count is at line N)", or nothing where no count was read.
std::string count_at(const HeaderBlock& block);
// Where codes overrun their count: " (line L)", and the count's own line
// when it stands apart, as the count is as likely to be the one changed.
std::string overrun_at(const HeaderBlock& block);

std::expected<void, error::Error> parse_phase_shift(HeaderBlock& block, std::string_view line);
std::expected<void, error::Error> parse_scale_factor(HeaderBlock& block, std::string_view line);
std::expected<void, error::Error> parse_glonass_slots(HeaderBlock& block, std::string_view line);
std::expected<void, error::Error> parse_glonass_cod_phs_bis(HeaderBlock& block, std::string_view line);

// The two checks every header block gets.
// Each at the line of the record that contradicts an earlier one (`lines`
// runs beside `shifts`, shorter where lines are not known).
std::vector<format::Skip> phase_shift_contradictions(const std::vector<ObsPhaseShift>& shifts,
                                                     const std::vector<std::optional<std::uint64_t>>& lines,
                                                     double version);
std::expected<void, error::Error> check_block_scale_factors(const std::vector<ObsScaleFactor>& factors);

// A satellite token read with the identifier parse, or none.
std::optional<GnssSatelliteId> parse_satellite_token(std::string_view token);

}  // namespace veldrian_core::rinex_obs
