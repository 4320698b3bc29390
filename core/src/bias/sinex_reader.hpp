// The Bias-SINEX 1.00 reader. Every line is kept with the role it was read
// as; unreadable solution rows, unknown blocks and unusable declarations are
// skips, and departures from the format either refuse the file (STRICT) or
// become notices and warnings (LENIENT).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "bias/model.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::bias {

// The reader; the diagnostics returned are a copy of the set's own.
std::expected<std::pair<BiasSet, format::Diagnostics>, BiasError> parse_bias_sinex_input(
    std::span<const std::uint8_t> input, BiasReadPolicy policy);

// One FILE/REFERENCE or BIAS/DESCRIPTION row: the keyword up to the first
// white space, the rest trimmed as the value.
BiasInfoRow parse_info_row(std::string_view line, std::uint64_t line_number);

// One BIAS/SOLUTION data line into a record (its `line` left absent), or the
// reason it is skipped: the first failing rule decides.
std::expected<BiasRecord, format::SkipReason> parse_solution_line(std::string_view line);

// The same into a record the caller provides (its fields are overwritten);
// the skip reason when the line is not a record.
std::optional<format::SkipReason> parse_solution_line_into(std::string_view line, BiasRecord& record);

// The PRN and STATION fields into a target.
std::expected<BiasTarget, format::SkipReason> parse_bias_target(std::optional<std::string_view> prn,
                                                                std::optional<std::string_view> station);

}  // namespace veldrian_core::bias
