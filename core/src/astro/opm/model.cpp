/*
 * Holds the fixed tables that say which block a keyword belongs to and which units it may state,
 * with two lookups over them. A reader asks for the block first, to know where a value goes, and
 * then for the units, to know whether to split one off. Covariance keywords are not in the tables;
 * both lookups ask `covariance6_unit` about them. The covariance conversion and the check for
 * repeated user-defined names stand apart from the tables and keep no state.
 */
#include <string>
#include <unordered_set>
#include <utility>

#include "astro/ndm/covariance_block.hpp"
#include "astro/opm/opm.hpp"

namespace veldrian_core::astro::opm {

namespace {

// A keyword missing from all these lists has no block, and the keyword-value reader then refuses
// it when it carries a value. A new numeric keyword needs a row in `kUnitRows` as well.
constexpr std::string_view kHeaderKeywords[] = {"CCSDS_OPM_VERS", "CLASSIFICATION", "CREATION_DATE", "ORIGINATOR",
                                                "MESSAGE_ID"};
constexpr std::string_view kMetadataKeywords[] = {"OBJECT_NAME", "OBJECT_ID",       "CENTER_NAME",
                                                  "REF_FRAME",   "REF_FRAME_EPOCH", "TIME_SYSTEM"};
constexpr std::string_view kStateKeywords[] = {"EPOCH", "X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
constexpr std::string_view kKeplerianKeywords[] = {"SEMI_MAJOR_AXIS",   "ECCENTRICITY", "INCLINATION",
                                                   "RA_OF_ASC_NODE",    "ARG_OF_PERICENTER",
                                                   "TRUE_ANOMALY",      "MEAN_ANOMALY", "GM"};
constexpr std::string_view kSpacecraftKeywords[] = {"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF", "DRAG_AREA",
                                                    "DRAG_COEFF"};
constexpr std::string_view kManeuverKeywords[] = {"MAN_EPOCH_IGNITION", "MAN_DURATION", "MAN_DELTA_MASS",
                                                  "MAN_REF_FRAME",      "MAN_DV_1",     "MAN_DV_2",
                                                  "MAN_DV_3"};

bool listed(std::span<const std::string_view> keywords, std::string_view key) {
    for (const std::string_view k : keywords) {
        if (k == key) return true;
    }
    return false;
}

// These arrays live at namespace scope because the rows and the result of `opm_unit` are spans
// into them; local arrays would leave those spans dangling.
constexpr std::string_view kKm[] = {"km"};
constexpr std::string_view kKmS[] = {"km/s"};
constexpr std::string_view kDeg[] = {"deg"};
constexpr std::string_view kGm[] = {"km**3/s**2"};
constexpr std::string_view kKg[] = {"kg"};
constexpr std::string_view kM2[] = {"m**2"};
constexpr std::string_view kS[] = {"s"};
constexpr std::string_view kKm2[] = {"km**2"};
constexpr std::string_view kKm2S[] = {"km**2/s"};
constexpr std::string_view kKm2S2[] = {"km**2/s**2"};

struct UnitRow {
    std::string_view keyword;
    std::span<const std::string_view> units;
};

// Dimensionless keywords need a row with an empty list. Without one, ECCENTRICITY would look like
// a text keyword, and a stated unit would stay inside its value instead of being refused.
constexpr UnitRow kUnitRows[] = {
    {"X", kKm},
    {"Y", kKm},
    {"Z", kKm},
    {"SEMI_MAJOR_AXIS", kKm},
    {"X_DOT", kKmS},
    {"Y_DOT", kKmS},
    {"Z_DOT", kKmS},
    {"MAN_DV_1", kKmS},
    {"MAN_DV_2", kKmS},
    {"MAN_DV_3", kKmS},
    {"INCLINATION", kDeg},
    {"RA_OF_ASC_NODE", kDeg},
    {"ARG_OF_PERICENTER", kDeg},
    {"TRUE_ANOMALY", kDeg},
    {"MEAN_ANOMALY", kDeg},
    {"GM", kGm},
    {"MASS", kKg},
    {"MAN_DELTA_MASS", kKg},
    {"SOLAR_RAD_AREA", kM2},
    {"DRAG_AREA", kM2},
    {"MAN_DURATION", kS},
    {"ECCENTRICITY", {}},
    {"SOLAR_RAD_COEFF", {}},
    {"DRAG_COEFF", {}},
};

}  // namespace

std::optional<OpmBlock> opm_block_of_keyword(std::string_view keyword) {
    if (keyword.size() > 12 && keyword.starts_with("USER_DEFINED_")) return OpmBlock::UserDefined;
    if (listed(kHeaderKeywords, keyword)) return OpmBlock::Header;
    if (listed(kMetadataKeywords, keyword)) return OpmBlock::Metadata;
    if (listed(kStateKeywords, keyword)) return OpmBlock::StateVector;
    if (listed(kKeplerianKeywords, keyword)) return OpmBlock::Keplerian;
    if (listed(kSpacecraftKeywords, keyword)) return OpmBlock::Spacecraft;
    // The unit lookup serves here as a membership test: a keyword that has a covariance unit is a
    // covariance element. COV_REF_FRAME is text without a unit, so it is named separately.
    if (keyword == "COV_REF_FRAME" || ndm::covariance_block::covariance6_unit(keyword)) return OpmBlock::Covariance;
    if (listed(kManeuverKeywords, keyword)) return OpmBlock::Maneuver;
    return std::nullopt;
}

std::optional<std::span<const std::string_view>> opm_unit(std::string_view keyword) {
    for (const UnitRow& row : kUnitRows) {
        if (row.keyword == keyword) return row.units;
    }
    // The unit text is matched to a static array because the returned span must outlive this call.
    // Any text other than the first two ends as km**2/s**2, so a further unit would need its own
    // branch.
    if (auto unit = ndm::covariance_block::covariance6_unit(keyword)) {
        if (*unit == "km**2") return std::span<const std::string_view>(kKm2);
        if (*unit == "km**2/s") return std::span<const std::string_view>(kKm2S);
        return std::span<const std::string_view>(kKm2S2);
    }
    return std::nullopt;
}

std::expected<covariance::Covariance6, covariance::Covariance6Error> OpmCovariance::to_covariance6() const {
    return ndm::covariance_block::full_covariance6(lower_triangle);
}

// Fails on the second use of a name even if both values are equal, which is stricter than
// `push_user_defined`. The set holds views into the caller's strings, so no name is copied unless
// an error is built.
std::expected<void, OpmError> check_user_defined_names(const std::vector<OpmUserDefined>& user_defined) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(user_defined.size());
    for (const OpmUserDefined& pair : user_defined) {
        if (!seen.insert(pair.parameter).second) {
            return std::unexpected(OpmError::unwritable_text("USER_DEFINED_" + pair.parameter, pair.parameter,
                                                             ndm::text::TextIssue::RepeatedParameter));
        }
    }
    return {};
}

}  // namespace veldrian_core::astro::opm
