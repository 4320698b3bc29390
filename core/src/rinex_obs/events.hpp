// Header records inside events: which special-record lines take effect,
// how one event's lines are read as a header block and laid over the header
// in force, and the merge rules of the table records.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "format/diagnostics.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_obs {

std::string event_record_line(std::string_view line);
std::string event_record_label(std::string_view line);
bool event_record_takes_effect(std::string_view line, double version);
bool event_declares_label(const std::vector<std::string>& records, std::string_view label, double version);

// What laying one event over a header did.
struct EventApplication {
    std::vector<format::Skip> skips;
    std::vector<format::Warning> warnings;
    bool code_lists_changed = false;
    bool scale_factors_changed = false;
};

// Lays the effective lines of one event over `header` in place; on failure
// the header is partly changed and the caller discards it. With the line
// of the first record, each skip names the line of its record.
std::expected<EventApplication, error::Error> apply_event_records_detailed(
    ObsHeader& header, const std::vector<std::string>& records, std::optional<std::uint64_t> first_line = std::nullopt);
std::expected<std::vector<format::Skip>, error::Error> apply_event_records(ObsHeader& header,
                                                                           const std::vector<std::string>& records);

void lay_phase_shifts_over(std::vector<ObsPhaseShift>& header_records, std::vector<ObsPhaseShift> block_records);
void lay_scale_factors_over(std::vector<ObsScaleFactor>& header_records, std::vector<ObsScaleFactor> block_records);
void lay_glonass_biases_over(std::optional<std::vector<GlonassBiasEntry>>& header_table,
                             std::vector<GlonassBiasEntry> block_entries);

}  // namespace veldrian_core::rinex_obs
