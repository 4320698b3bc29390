// The one dictionary between RINEX 2 observation type names ("C1", "P2",
// "LA") and RINEX 3 codes ("C1C", "C2W", "L1C"), per system and version;
// 2.12 is the boundary from which the signal letters name the civil signals.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "id/id.hpp"

namespace veldrian_core::rinex_obs {

std::string canonical_rinex2_obs_code(id::GnssSystem system, std::string_view name, double version);
bool rinex2_name_allowed(id::GnssSystem system, std::string_view name, double version);
std::string rinex2_next_obs_code(id::GnssSystem system, std::string_view name, const std::set<std::string>& taken,
                                 double version);
std::vector<std::string> rinex2_system_obs_codes(id::GnssSystem system, const std::vector<std::string>& names,
                                                 double version);
// Appends the codes the union lacks (counting repeats), keeping positions.
void extend_code_union(std::vector<std::string>& union_codes, const std::vector<std::string>& codes);

}  // namespace veldrian_core::rinex_obs
