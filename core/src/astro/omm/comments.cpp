/*
 * Decides which comment survives in an encoding with room for one, and makes copies trimmed to
 * fit. carried_comment reports and the two copying functions return a new record; the record
 * passed in stays unchanged.
 */
#include "astro/omm/comments.hpp"

#include <utility>
#include <vector>

namespace veldrian_core::astro::omm {

namespace {

// Tests presence, not size: a mass of 0.0 counts as a value.
bool holds_spacecraft_value(const OmmSpacecraft& sc) {
    return sc.mass_kg || sc.solar_rad_area_m2 || sc.solar_rad_coeff || sc.drag_area_m2 || sc.drag_coeff;
}

}  // namespace

std::expected<std::optional<std::string>, OmmError> carried_comment(const Omm& omm) {
    const std::vector<std::string>* const empty = nullptr;
    const std::vector<std::string>* order[] = {
        &omm.comments.metadata,
        &omm.comments.mean_elements,
        omm.spacecraft ? &omm.spacecraft->comments : empty,
        &omm.comments.tle_parameters,
        omm.covariance ? &omm.covariance->comments : empty,
        &omm.comments.user_defined,
    };
    const auto& header = omm.comments.header;
    const auto refuse = [](const std::string& comment) {
        return std::unexpected(
            OmmError::unwritable_text("COMMENT", comment, ndm::text::TextIssue::CommentNotCarried));
    };
    // A second header comment is refused ahead of comments in other blocks. Those are then
    // searched in the listed order, with a null entry for an absent block.
    if (header.size() >= 2) return refuse(header[1]);
    for (const auto* list : order) {
        if (list != nullptr && !list->empty()) return refuse(list->front());
    }
    if (header.empty()) return std::optional<std::string>();
    return std::optional<std::string>(header.front());
}

Omm uncarried_comments_cleared(const Omm& omm) {
    Omm out = omm;
    out.comments = OmmComments{};
    if (!omm.comments.header.empty()) out.comments.header.push_back(omm.comments.header.front());
    if (out.spacecraft) out.spacecraft->comments.clear();
    if (out.covariance) out.covariance->comments.clear();
    return out;
}

Omm without_comments(const Omm& omm) {
    Omm out = uncarried_comments_cleared(omm);
    // Looks at the original because the copy has already lost its comments. An empty block that
    // had no comments stays.
    if (omm.spacecraft && !omm.spacecraft->comments.empty() && !holds_spacecraft_value(*omm.spacecraft)) {
        out.spacecraft.reset();
    }
    return out;
}

}  // namespace veldrian_core::astro::omm
