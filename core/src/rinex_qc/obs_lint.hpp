// Linting RINEX observation files (RINEX 2, 3, 4 and Compact RINEX): every
// problem, a text that cannot be read included, becomes a finding.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_qc/finding.hpp"

namespace veldrian_core::rinex_qc {

// The observation repair and observation quality control call
// `obs_findings` and `body_obs_counts` directly; keep their signatures.

LintReport lint_obs_text(std::string_view text);

// The RINEX text to read and whether it was decoded from Compact RINEX; fails
// only when a Compact RINEX text does not decode.
std::expected<std::pair<std::string, bool>, error::Error> decode_if_crinex(std::string_view text);

std::vector<Finding> obs_findings(const rinex_obs::RinexObs& obs);

// Per satellite, how many values are present at each position of its
// system's union code list, over the epochs of flag 0 or 1.
std::map<GnssSatelliteId, std::vector<std::size_t>> body_obs_counts(const rinex_obs::RinexObs& obs);

void lint_identity_field(std::vector<Finding>& findings, std::string_view label,
                         const std::optional<std::string>& value, std::size_t width);

bool is_valid_marker_type(std::string_view text);

}  // namespace veldrian_core::rinex_qc
