// The keyword catalogue of a message as one numbered table, so that a
// reader holding values by keyword number finds a field without comparing
// names, and the assembly step names each field once, at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "astro/ndm/covariance_block.hpp"
#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

struct OmmKeyword {
    std::string_view name;
    OmmBlock::Kind block = OmmBlock::Header;
};

inline constexpr std::size_t kOmmKeywordCount = 37 + ndm::covariance_block::kCovariance6Keywords.size();

// Header, metadata, mean elements, spacecraft, TLE parameters, then
// COV_REF_FRAME and the 21 covariance keywords in their lower-triangle order.
inline constexpr std::array<OmmKeyword, kOmmKeywordCount> kOmmKeywords = [] {
    std::array<OmmKeyword, kOmmKeywordCount> t{};
    std::size_t n = 0;
    const auto put = [&](OmmBlock::Kind block, auto names) {
        for (std::string_view name : names) t[n++] = OmmKeyword{name, block};
    };
    using N = std::array<std::string_view, 1>;
    put(OmmBlock::Header, std::array<std::string_view, 5>{"CCSDS_OMM_VERS", "CLASSIFICATION", "CREATION_DATE",
                                                           "ORIGINATOR", "MESSAGE_ID"});
    put(OmmBlock::Metadata, std::array<std::string_view, 7>{"OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME",
                                                             "REF_FRAME_EPOCH", "TIME_SYSTEM",
                                                             "MEAN_ELEMENT_THEORY"});
    put(OmmBlock::MeanElements,
        std::array<std::string_view, 9>{"EPOCH", "SEMI_MAJOR_AXIS", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION",
                                        "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY", "GM"});
    put(OmmBlock::Spacecraft, std::array<std::string_view, 5>{"MASS", "SOLAR_RAD_AREA", "SOLAR_RAD_COEFF",
                                                               "DRAG_AREA", "DRAG_COEFF"});
    put(OmmBlock::TleParameters,
        std::array<std::string_view, 10>{"EPHEMERIS_TYPE", "CLASSIFICATION_TYPE", "NORAD_CAT_ID", "ELEMENT_SET_NO",
                                         "REV_AT_EPOCH", "BSTAR", "BTERM", "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT",
                                         "AGOM"});
    put(OmmBlock::Covariance, N{"COV_REF_FRAME"});
    put(OmmBlock::Covariance, ndm::covariance_block::kCovariance6Keywords);
    return t;
}();

// A keyword and its number in the table.
struct OmmKey {
    std::size_t index = 0;
    std::string_view name;
};

// A catalogue keyword named in code; a name outside the table does not compile.
consteval OmmKey omm_key(std::string_view name) {
    for (std::size_t i = 0; i < kOmmKeywords.size(); ++i) {
        if (kOmmKeywords[i].name == name) return OmmKey{i, kOmmKeywords[i].name};
    }
    throw "not an OMM catalogue keyword";
}

inline constexpr std::size_t kFirstCovarianceKeyword = omm_key("CX_X").index;

// The number of a catalogue keyword met in a document (exact, case-sensitive);
// kOmmKeywordCount for COMMENT, user-defined and unknown names. A plain
// number comes back in a register, where an optional's flag would make
// the caller wait on the stack once per member of every record.
std::size_t omm_keyword_number(std::string_view name);

// The same, none for a name outside the catalogue.
inline std::optional<std::size_t> omm_keyword_index(std::string_view name) {
    const std::size_t number = omm_keyword_number(name);
    if (number == kOmmKeywordCount) return std::nullopt;
    return number;
}

}  // namespace veldrian_core::astro::omm
