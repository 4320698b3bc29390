// The CDM keyword catalogue: which block each keyword belongs to and which
// unit its value carries. Everything the readers and writers know about
// keywords is here; a name the catalogue does not list is no CDM keyword.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veldrian_core::astro::cdm {

struct CdmBlock {
    enum Kind : std::uint8_t {
        Header,
        RelativeMetadata,
        ObjectMetadata,
        OdParameters,
        AdditionalParameters,
        StateVector,
        Covariance,
    };
    Kind kind = Header;
    constexpr CdmBlock(Kind k) : kind(k) {}  // NOLINT: a block is its kind
    // Exact, case-sensitive; none for COMMENT, OBJECT1, OBJECT2 and any
    // name outside the catalogue.
    static std::optional<CdmBlock> of_keyword(std::string_view keyword);
    friend bool operator==(const CdmBlock&, const CdmBlock&) = default;
};

// The units a keyword accepts: none for a text keyword (a bracketed part of
// its value is text), an empty list for a number without unit, else the
// one unit.
std::optional<std::span<const std::string_view>> cdm_unit(std::string_view keyword);

// Number of catalogue keywords; each has a dense index below it.
inline constexpr std::size_t kKeywordCount = 116;

// The catalogue keywords by index (literals, so `.data()` is a C string).
inline constexpr std::array<std::string_view, kKeywordCount> kKeywordNames = {
    "CCSDS_CDM_VERS", "CREATION_DATE", "ORIGINATOR", "MESSAGE_FOR", "MESSAGE_ID", "TCA",
    "MISS_DISTANCE", "RELATIVE_SPEED", "RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N", "RELATIVE_VELOCITY_R",
    "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N", "START_SCREEN_PERIOD", "STOP_SCREEN_PERIOD", "SCREEN_VOLUME_FRAME", "SCREEN_VOLUME_SHAPE",
    "SCREEN_VOLUME_X", "SCREEN_VOLUME_Y", "SCREEN_VOLUME_Z", "SCREEN_ENTRY_TIME", "SCREEN_EXIT_TIME", "COLLISION_PROBABILITY",
    "COLLISION_PROBABILITY_METHOD", "HBR", "OBJECT", "OBJECT_DESIGNATOR", "CATALOG_NAME", "OBJECT_NAME",
    "INTERNATIONAL_DESIGNATOR", "OBJECT_TYPE", "OPERATOR_CONTACT_POSITION", "OPERATOR_ORGANIZATION", "OPERATOR_PHONE", "OPERATOR_EMAIL",
    "EPHEMERIS_NAME", "COVARIANCE_METHOD", "MANEUVERABLE", "ORBIT_CENTER", "REF_FRAME", "GRAVITY_MODEL",
    "ATMOSPHERIC_MODEL", "N_BODY_PERTURBATIONS", "SOLAR_RAD_PRESSURE", "EARTH_TIDES", "INTRACK_THRUST", "TIME_LASTOB_START",
    "TIME_LASTOB_END", "RECOMMENDED_OD_SPAN", "ACTUAL_OD_SPAN", "OBS_AVAILABLE", "OBS_USED", "TRACKS_AVAILABLE",
    "TRACKS_USED", "RESIDUALS_ACCEPTED", "WEIGHTED_RMS", "AREA_PC", "AREA_DRG", "AREA_SRP",
    "MASS", "CD_AREA_OVER_MASS", "CR_AREA_OVER_MASS", "THRUST_ACCELERATION", "SEDR", "X",
    "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT", "CR_R",
    "CT_R", "CT_T", "CN_R", "CN_T", "CN_N", "CRDOT_R",
    "CRDOT_T", "CRDOT_N", "CRDOT_RDOT", "CTDOT_R", "CTDOT_T", "CTDOT_N",
    "CTDOT_RDOT", "CTDOT_TDOT", "CNDOT_R", "CNDOT_T", "CNDOT_N", "CNDOT_RDOT",
    "CNDOT_TDOT", "CNDOT_NDOT", "CDRG_R", "CDRG_T", "CDRG_N", "CDRG_RDOT",
    "CDRG_TDOT", "CDRG_NDOT", "CDRG_DRG", "CSRP_R", "CSRP_T", "CSRP_N",
    "CSRP_RDOT", "CSRP_TDOT", "CSRP_NDOT", "CSRP_DRG", "CSRP_SRP", "CTHR_R",
    "CTHR_T", "CTHR_N", "CTHR_RDOT", "CTHR_TDOT", "CTHR_NDOT", "CTHR_DRG",
    "CTHR_SRP", "CTHR_THR"};

// The index of a catalogue keyword, at compile time.
consteval std::uint8_t keyword_index(std::string_view keyword) {
    for (std::size_t i = 0; i < kKeywordCount; ++i) {
        if (kKeywordNames[i] == keyword) return static_cast<std::uint8_t>(i);
    }
    throw "not a CDM keyword";
}

template <std::size_t N>
consteval std::array<std::uint8_t, N> keyword_indices(const std::array<const char*, N>& keywords) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = keyword_index(keywords[i]);
    return out;
}

struct KeywordInfo {
    // A literal, so `keyword.data()` is also a C string.
    std::string_view keyword;
    CdmBlock::Kind block;
    bool numeric;
    // The accepted unit of a numeric keyword; empty for none.
    std::array<std::string_view, 1> unit;
    std::uint8_t index;
    // The accepted units as `cdm_unit` gives them.
    std::optional<std::span<const std::string_view>> units() const;
};

// The catalogue entry of a keyword (exact, case-sensitive), or null.
const KeywordInfo* find_keyword(std::string_view keyword);

// Keyword lists in writing order; the texts are static, so they can name a
// field in a validation error.
inline constexpr std::array<const char*, 4> kHeaderItemKeywords = {"CREATION_DATE", "ORIGINATOR", "MESSAGE_FOR",
                                                                    "MESSAGE_ID"};
inline constexpr std::array<const char*, 20> kObjectMetadataKeywords = {
    "OBJECT_DESIGNATOR", "CATALOG_NAME",          "OBJECT_NAME",    "INTERNATIONAL_DESIGNATOR",
    "OBJECT_TYPE",       "OPERATOR_CONTACT_POSITION", "OPERATOR_ORGANIZATION", "OPERATOR_PHONE",
    "OPERATOR_EMAIL",    "EPHEMERIS_NAME",        "COVARIANCE_METHOD", "MANEUVERABLE",
    "ORBIT_CENTER",      "REF_FRAME",             "GRAVITY_MODEL",  "ATMOSPHERIC_MODEL",
    "N_BODY_PERTURBATIONS", "SOLAR_RAD_PRESSURE", "EARTH_TIDES",    "INTRACK_THRUST"};
inline constexpr std::array<const char*, 8> kAdditionalKeywords = {
    "AREA_PC", "AREA_DRG", "AREA_SRP", "MASS", "CD_AREA_OVER_MASS", "CR_AREA_OVER_MASS", "THRUST_ACCELERATION",
    "SEDR"};
inline constexpr std::array<const char*, 6> kStateKeywords = {"X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
inline constexpr std::array<const char*, 6> kPositionCovarianceKeywords = {"CR_R", "CT_R", "CT_T",
                                                                           "CN_R", "CN_T", "CN_N"};
inline constexpr std::array<const char*, 15> kVelocityCovarianceKeywords = {
    "CRDOT_R", "CRDOT_T", "CRDOT_N", "CRDOT_RDOT", "CTDOT_R",    "CTDOT_T",    "CTDOT_N",   "CTDOT_RDOT",
    "CTDOT_TDOT", "CNDOT_R", "CNDOT_T", "CNDOT_N", "CNDOT_RDOT", "CNDOT_TDOT", "CNDOT_NDOT"};
inline constexpr std::array<const char*, 7> kDragCovarianceKeywords = {"CDRG_R",    "CDRG_T",    "CDRG_N",  "CDRG_RDOT",
                                                                       "CDRG_TDOT", "CDRG_NDOT", "CDRG_DRG"};
inline constexpr std::array<const char*, 8> kSrpCovarianceKeywords = {
    "CSRP_R", "CSRP_T", "CSRP_N", "CSRP_RDOT", "CSRP_TDOT", "CSRP_NDOT", "CSRP_DRG", "CSRP_SRP"};
inline constexpr std::array<const char*, 9> kThrustCovarianceKeywords = {
    "CTHR_R", "CTHR_T", "CTHR_N", "CTHR_RDOT", "CTHR_TDOT", "CTHR_NDOT", "CTHR_DRG", "CTHR_SRP", "CTHR_THR"};

}  // namespace veldrian_core::astro::cdm
