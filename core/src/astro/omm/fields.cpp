/*
 * Sorts flat keyword and value pairs into the fields of an OMM message and answers what block and
 * units a keyword has. Catalogue keywords are collected as text entries, while user-defined
 * parameters and COMMENT take a separate path that settles repeats at once. A repeat with the same
 * value is accepted there and a differing one refuses the message. The JSON array readers share
 * these name tests, so they also decide which names are listed as passed over.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/keywords.hpp"
#include "astro/omm/omm.hpp"
#include "format/keyword_slots.hpp"

namespace veldrian_core::astro::omm {

namespace {

// Stored names go without this prefix; duplicate errors carry the full keyword.
constexpr std::string_view kUserDefinedPrefix = "USER_DEFINED_";

bool is_user_defined(std::string_view name) { return name.starts_with(kUserDefinedPrefix); }

// Names keep the catalogue's order, so a position found through the slots is also an index into
// `kOmmKeywords`.
constexpr auto kOmmKeywordNames = [] {
    std::array<std::string_view, kOmmKeywordCount> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kOmmKeywords[i].name;
    return names;
}();

constexpr format::KeywordSlots<256> kOmmKeywordSlots(kOmmKeywordNames);

}  // namespace

// Returns `kOmmKeywordCount` for a name outside the catalogue, so compare against it before using
// the result as an index.
std::size_t omm_keyword_number(std::string_view name) {
    return kOmmKeywordSlots.find(kOmmKeywordNames, name, kOmmKeywordCount);
}

// The prefix decides first, so any name that starts with it is user-defined without a catalogue
// lookup.
std::optional<OmmBlock> OmmBlock::of_keyword(std::string_view name) {
    if (is_user_defined(name)) return OmmBlock(UserDefined);
    if (const auto i = omm_keyword_index(name)) return OmmBlock(kOmmKeywords[*i].block);
    return std::nullopt;
}

// Three answers must be kept apart: a list holds the accepted spellings, an empty list means a
// known keyword without a unit, and nullopt means neither this function nor the covariance table
// knows the name.
std::optional<std::vector<std::string_view>> omm_unit(std::string_view k) {
    using Units = std::vector<std::string_view>;
    if (k == "SEMI_MAJOR_AXIS") return Units{"km"};
    if (k == "MEAN_MOTION") return Units{"rev/day"};
    if (k == "INCLINATION" || k == "RA_OF_ASC_NODE" || k == "ARG_OF_PERICENTER" || k == "MEAN_ANOMALY") {
        return Units{"deg"};
    }
    if (k == "GM") return Units{"km**3/s**2"};
    if (k == "MASS") return Units{"kg"};
    if (k == "SOLAR_RAD_AREA" || k == "DRAG_AREA") return Units{"m**2"};
    if (k == "BTERM" || k == "AGOM") return Units{"m**2/kg"};
    if (k == "BSTAR") return Units{"1/[Earth radii]", "1/ER"};
    if (k == "MEAN_MOTION_DOT") return Units{"rev/day**2"};
    if (k == "MEAN_MOTION_DDOT") return Units{"rev/day**3"};
    if (k == "ECCENTRICITY" || k == "SOLAR_RAD_COEFF" || k == "DRAG_COEFF" || k == "EPHEMERIS_TYPE" ||
        k == "NORAD_CAT_ID" || k == "ELEMENT_SET_NO" || k == "REV_AT_EPOCH") {
        return Units{};
    }
    if (const auto unit = ndm::covariance_block::covariance6_unit(k)) return Units{*unit};
    return std::nullopt;
}

void OmmFields::push_comment(OmmBlock block, std::string text) {
    switch (block.kind) {
        case OmmBlock::Header: comments.header.push_back(std::move(text)); return;
        case OmmBlock::Metadata: comments.metadata.push_back(std::move(text)); return;
        case OmmBlock::MeanElements: comments.mean_elements.push_back(std::move(text)); return;
        case OmmBlock::TleParameters: comments.tle_parameters.push_back(std::move(text)); return;
        case OmmBlock::UserDefined: comments.user_defined.push_back(std::move(text)); return;
        // Spacecraft and covariance comments live in vectors of their own, outside `comments`.
        case OmmBlock::Spacecraft: spacecraft_comments.push_back(std::move(text)); return;
        case OmmBlock::Covariance: covariance_comments.push_back(std::move(text)); return;
    }
}

// Expects the name without its prefix. The scan is linear in the parameters already held;
// `FlatExtras::add` applies the same rule through an index.
std::expected<void, OmmError> OmmFields::push_user_defined(std::string name, std::string value) {
    for (const auto& [n, v] : user_defined) {
        if (n != name) continue;
        if (v == value) return {};
        return std::unexpected(OmmError::duplicate_field(std::string(kUserDefinedPrefix) + name, v, std::move(value)));
    }
    user_defined.emplace_back(std::move(name), std::move(value));
    return {};
}

bool FlatExtras::claims(std::string_view key) { return is_user_defined(key) || key == "COMMENT"; }

std::expected<void, OmmError> FlatExtras::add(OmmFields& out, std::string key, std::string value) {
    if (is_user_defined(key)) {
        std::string name = key.substr(kUserDefinedPrefix.size());
        // The index stored is the place the new entry is about to take, so the append must follow
        // at once. One `FlatExtras` therefore belongs to one `out`, whose user-defined entries
        // must not be removed or reordered between calls.
        const auto [it, fresh] = user_index_.try_emplace(name, out.user_defined.size());
        if (fresh) {
            out.user_defined.emplace_back(std::move(name), std::move(value));
            return {};
        }
        const std::string& recorded = out.user_defined[it->second].second;
        if (recorded == value) return {};
        return std::unexpected(OmmError::duplicate_field(std::move(key), recorded, std::move(value)));
    }
    // COMMENT: at most one header comment; an empty one says nothing.
    if (value.empty()) return {};
    auto& header = out.comments.header;
    // The same comment given again is dropped, while a second, different one is a conflict rather
    // than another line.
    if (header.empty()) {
        header.push_back(std::move(value));
    } else if (header.front() != value) {
        return std::unexpected(OmmError::duplicate_field("COMMENT", header.front(), std::move(value)));
    }
    return {};
}

// Input order is kept. A catalogue keyword given twice is not settled here: both entries are
// passed on. Names nobody recognises are dropped without an error.
std::expected<OmmFields, OmmError> OmmFields::from_flat_pairs(std::vector<std::pair<std::string, std::string>> pairs) {
    OmmFields out;
    out.fields.entries.reserve(pairs.size());
    FlatExtras extras;
    for (auto& [key, value] : pairs) {
        // This test has to come first, because `of_keyword` also accepts user-defined names and
        // would send them into the catalogue entries.
        if (FlatExtras::claims(key)) {
            if (auto ok = extras.add(out, std::move(key), std::move(value)); !ok) return std::unexpected(ok.error());
            continue;
        }
        if (OmmBlock::of_keyword(key)) out.fields.entries.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// Must accept exactly the names `from_flat_pairs` keeps, or the list of passed-over names would
// disagree with what was read.
bool flat_name_read(std::string_view name) { return FlatExtras::claims(name) || OmmBlock::of_keyword(name); }

// Each name is listed once, with the line passed at its first sighting; later records that repeat
// it add nothing.
void note_passed_over(OmmArray& array, std::string_view name, std::size_t line) {
    for (const OmmPassedOverName& listed : array.passed_over) {
        if (listed.name == name) return;
    }
    array.passed_over.push_back(OmmPassedOverName{std::string(name), line});
}

OmmError map_omm_field_error(const validate::FieldError& error) {
    return OmmError::invalid_field(std::string(error.field_name()), ndm::input_error_kind(error.kind));
}

}  // namespace veldrian_core::astro::omm
