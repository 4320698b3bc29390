// What the two OPM readers share while gathering: the unit check and the
// comment list of each block.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/opm/opm.hpp"

namespace veldrian_core::astro::opm::reading {

// UnitMismatch unless `unit` is one of `allowed` (exact); the expectation
// is the first allowed unit, or none for a dimensionless keyword.
std::expected<void, OpmError> check_unit(std::string_view keyword, std::string_view unit,
                                         std::span<const std::string_view> allowed);

// The comment list of a block other than Maneuver, whose comments live in
// its own group.
std::vector<std::string>& block_comments(OpmFields& fields, OpmBlock block);

}  // namespace veldrian_core::astro::opm::reading
