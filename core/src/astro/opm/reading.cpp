/*
 * Checks a stated unit against the allowed ones and picks the comment list of a block, working
 * only on what the caller passes in.
 */
#include "astro/opm/reading.hpp"

#include <optional>

namespace veldrian_core::astro::opm::reading {

std::expected<void, OpmError> check_unit(std::string_view keyword, std::string_view unit,
                                         std::span<const std::string_view> allowed) {
    for (const std::string_view u : allowed) {
        if (u == unit) return {};
    }
    std::optional<std::string> expected;
    // `front()` needs a non-empty span, so a dimensionless keyword leaves the expectation unset,
    // while X gives km.
    if (!allowed.empty()) expected = std::string(allowed.front());
    return std::unexpected(OpmError::unit_mismatch(std::string(keyword), std::string(unit), std::move(expected)));
}

std::vector<std::string>& block_comments(OpmFields& fields, OpmBlock block) {
    switch (block) {
        case OpmBlock::Metadata: return fields.metadata_comments;
        case OpmBlock::StateVector: return fields.state_comments;
        case OpmBlock::Keplerian: return fields.keplerian_comments;
        case OpmBlock::Spacecraft: return fields.spacecraft_comments;
        case OpmBlock::Covariance: return fields.covariance_comments;
        case OpmBlock::UserDefined: return fields.user_defined_comments;
        // Maneuver also ends at the header list, so callers must handle it first, as `read_kvn`
        // does.
        case OpmBlock::Header:
        case OpmBlock::Maneuver: break;
    }
    return fields.header_comments;
}

}  // namespace veldrian_core::astro::opm::reading
