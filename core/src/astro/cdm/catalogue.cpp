/*
 * Answers which block a CDM keyword belongs to and which unit it may carry, from one constant
 * table. In find_keyword, kIndex turns the text into a position in kKeywordNames, and the same
 * position selects the row in kCatalogue. CdmBlock::of_keyword and cdm_unit read their answers
 * from that row, and the Fields constructor uses the row's index to address its own arrays. The
 * scheme depends on the table and the name list having the same order, which is checked while
 * compiling. Returned pointers and spans refer to static storage, so callers may keep them but do
 * not own them.
 */
#include "astro/cdm/catalogue.hpp"

#include "format/keyword_slots.hpp"

namespace veldrian_core::astro::cdm {
namespace {

// Block, numeric flag and unit of every keyword, in catalogue order.
constexpr KeywordInfo kCatalogue[kKeywordCount] = {
    {"CCSDS_CDM_VERS", CdmBlock::Header, false, {""}, 0},
    {"CREATION_DATE", CdmBlock::Header, false, {""}, 1},
    {"ORIGINATOR", CdmBlock::Header, false, {""}, 2},
    {"MESSAGE_FOR", CdmBlock::Header, false, {""}, 3},
    {"MESSAGE_ID", CdmBlock::Header, false, {""}, 4},
    {"TCA", CdmBlock::RelativeMetadata, false, {""}, 5},
    {"MISS_DISTANCE", CdmBlock::RelativeMetadata, true, {"m"}, 6},
    {"RELATIVE_SPEED", CdmBlock::RelativeMetadata, true, {"m/s"}, 7},
    {"RELATIVE_POSITION_R", CdmBlock::RelativeMetadata, true, {"m"}, 8},
    {"RELATIVE_POSITION_T", CdmBlock::RelativeMetadata, true, {"m"}, 9},
    {"RELATIVE_POSITION_N", CdmBlock::RelativeMetadata, true, {"m"}, 10},
    {"RELATIVE_VELOCITY_R", CdmBlock::RelativeMetadata, true, {"m/s"}, 11},
    {"RELATIVE_VELOCITY_T", CdmBlock::RelativeMetadata, true, {"m/s"}, 12},
    {"RELATIVE_VELOCITY_N", CdmBlock::RelativeMetadata, true, {"m/s"}, 13},
    {"START_SCREEN_PERIOD", CdmBlock::RelativeMetadata, false, {""}, 14},
    {"STOP_SCREEN_PERIOD", CdmBlock::RelativeMetadata, false, {""}, 15},
    {"SCREEN_VOLUME_FRAME", CdmBlock::RelativeMetadata, false, {""}, 16},
    {"SCREEN_VOLUME_SHAPE", CdmBlock::RelativeMetadata, false, {""}, 17},
    {"SCREEN_VOLUME_X", CdmBlock::RelativeMetadata, true, {"m"}, 18},
    {"SCREEN_VOLUME_Y", CdmBlock::RelativeMetadata, true, {"m"}, 19},
    {"SCREEN_VOLUME_Z", CdmBlock::RelativeMetadata, true, {"m"}, 20},
    {"SCREEN_ENTRY_TIME", CdmBlock::RelativeMetadata, false, {""}, 21},
    {"SCREEN_EXIT_TIME", CdmBlock::RelativeMetadata, false, {""}, 22},
    {"COLLISION_PROBABILITY", CdmBlock::RelativeMetadata, true, {""}, 23},
    {"COLLISION_PROBABILITY_METHOD", CdmBlock::RelativeMetadata, false, {""}, 24},
    {"HBR", CdmBlock::RelativeMetadata, true, {"m"}, 25},
    {"OBJECT", CdmBlock::ObjectMetadata, false, {""}, 26},
    {"OBJECT_DESIGNATOR", CdmBlock::ObjectMetadata, false, {""}, 27},
    {"CATALOG_NAME", CdmBlock::ObjectMetadata, false, {""}, 28},
    {"OBJECT_NAME", CdmBlock::ObjectMetadata, false, {""}, 29},
    {"INTERNATIONAL_DESIGNATOR", CdmBlock::ObjectMetadata, false, {""}, 30},
    {"OBJECT_TYPE", CdmBlock::ObjectMetadata, false, {""}, 31},
    {"OPERATOR_CONTACT_POSITION", CdmBlock::ObjectMetadata, false, {""}, 32},
    {"OPERATOR_ORGANIZATION", CdmBlock::ObjectMetadata, false, {""}, 33},
    {"OPERATOR_PHONE", CdmBlock::ObjectMetadata, false, {""}, 34},
    {"OPERATOR_EMAIL", CdmBlock::ObjectMetadata, false, {""}, 35},
    {"EPHEMERIS_NAME", CdmBlock::ObjectMetadata, false, {""}, 36},
    {"COVARIANCE_METHOD", CdmBlock::ObjectMetadata, false, {""}, 37},
    {"MANEUVERABLE", CdmBlock::ObjectMetadata, false, {""}, 38},
    {"ORBIT_CENTER", CdmBlock::ObjectMetadata, false, {""}, 39},
    {"REF_FRAME", CdmBlock::ObjectMetadata, false, {""}, 40},
    {"GRAVITY_MODEL", CdmBlock::ObjectMetadata, false, {""}, 41},
    {"ATMOSPHERIC_MODEL", CdmBlock::ObjectMetadata, false, {""}, 42},
    {"N_BODY_PERTURBATIONS", CdmBlock::ObjectMetadata, false, {""}, 43},
    {"SOLAR_RAD_PRESSURE", CdmBlock::ObjectMetadata, false, {""}, 44},
    {"EARTH_TIDES", CdmBlock::ObjectMetadata, false, {""}, 45},
    {"INTRACK_THRUST", CdmBlock::ObjectMetadata, false, {""}, 46},
    {"TIME_LASTOB_START", CdmBlock::OdParameters, false, {""}, 47},
    {"TIME_LASTOB_END", CdmBlock::OdParameters, false, {""}, 48},
    {"RECOMMENDED_OD_SPAN", CdmBlock::OdParameters, true, {"d"}, 49},
    {"ACTUAL_OD_SPAN", CdmBlock::OdParameters, true, {"d"}, 50},
    {"OBS_AVAILABLE", CdmBlock::OdParameters, true, {""}, 51},
    {"OBS_USED", CdmBlock::OdParameters, true, {""}, 52},
    {"TRACKS_AVAILABLE", CdmBlock::OdParameters, true, {""}, 53},
    {"TRACKS_USED", CdmBlock::OdParameters, true, {""}, 54},
    {"RESIDUALS_ACCEPTED", CdmBlock::OdParameters, true, {"%"}, 55},
    {"WEIGHTED_RMS", CdmBlock::OdParameters, true, {""}, 56},
    {"AREA_PC", CdmBlock::AdditionalParameters, true, {"m**2"}, 57},
    {"AREA_DRG", CdmBlock::AdditionalParameters, true, {"m**2"}, 58},
    {"AREA_SRP", CdmBlock::AdditionalParameters, true, {"m**2"}, 59},
    {"MASS", CdmBlock::AdditionalParameters, true, {"kg"}, 60},
    {"CD_AREA_OVER_MASS", CdmBlock::AdditionalParameters, true, {"m**2/kg"}, 61},
    {"CR_AREA_OVER_MASS", CdmBlock::AdditionalParameters, true, {"m**2/kg"}, 62},
    {"THRUST_ACCELERATION", CdmBlock::AdditionalParameters, true, {"m/s**2"}, 63},
    {"SEDR", CdmBlock::AdditionalParameters, true, {"W/kg"}, 64},
    {"X", CdmBlock::StateVector, true, {"km"}, 65},
    {"Y", CdmBlock::StateVector, true, {"km"}, 66},
    {"Z", CdmBlock::StateVector, true, {"km"}, 67},
    {"X_DOT", CdmBlock::StateVector, true, {"km/s"}, 68},
    {"Y_DOT", CdmBlock::StateVector, true, {"km/s"}, 69},
    {"Z_DOT", CdmBlock::StateVector, true, {"km/s"}, 70},
    {"CR_R", CdmBlock::Covariance, true, {"m**2"}, 71},
    {"CT_R", CdmBlock::Covariance, true, {"m**2"}, 72},
    {"CT_T", CdmBlock::Covariance, true, {"m**2"}, 73},
    {"CN_R", CdmBlock::Covariance, true, {"m**2"}, 74},
    {"CN_T", CdmBlock::Covariance, true, {"m**2"}, 75},
    {"CN_N", CdmBlock::Covariance, true, {"m**2"}, 76},
    {"CRDOT_R", CdmBlock::Covariance, true, {"m**2/s"}, 77},
    {"CRDOT_T", CdmBlock::Covariance, true, {"m**2/s"}, 78},
    {"CRDOT_N", CdmBlock::Covariance, true, {"m**2/s"}, 79},
    {"CRDOT_RDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 80},
    {"CTDOT_R", CdmBlock::Covariance, true, {"m**2/s"}, 81},
    {"CTDOT_T", CdmBlock::Covariance, true, {"m**2/s"}, 82},
    {"CTDOT_N", CdmBlock::Covariance, true, {"m**2/s"}, 83},
    {"CTDOT_RDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 84},
    {"CTDOT_TDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 85},
    {"CNDOT_R", CdmBlock::Covariance, true, {"m**2/s"}, 86},
    {"CNDOT_T", CdmBlock::Covariance, true, {"m**2/s"}, 87},
    {"CNDOT_N", CdmBlock::Covariance, true, {"m**2/s"}, 88},
    {"CNDOT_RDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 89},
    {"CNDOT_TDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 90},
    {"CNDOT_NDOT", CdmBlock::Covariance, true, {"m**2/s**2"}, 91},
    {"CDRG_R", CdmBlock::Covariance, true, {"m**3/kg"}, 92},
    {"CDRG_T", CdmBlock::Covariance, true, {"m**3/kg"}, 93},
    {"CDRG_N", CdmBlock::Covariance, true, {"m**3/kg"}, 94},
    {"CDRG_RDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 95},
    {"CDRG_TDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 96},
    {"CDRG_NDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 97},
    {"CDRG_DRG", CdmBlock::Covariance, true, {"m**4/kg**2"}, 98},
    {"CSRP_R", CdmBlock::Covariance, true, {"m**3/kg"}, 99},
    {"CSRP_T", CdmBlock::Covariance, true, {"m**3/kg"}, 100},
    {"CSRP_N", CdmBlock::Covariance, true, {"m**3/kg"}, 101},
    {"CSRP_RDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 102},
    {"CSRP_TDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 103},
    {"CSRP_NDOT", CdmBlock::Covariance, true, {"m**3/(kg*s)"}, 104},
    {"CSRP_DRG", CdmBlock::Covariance, true, {"m**4/kg**2"}, 105},
    {"CSRP_SRP", CdmBlock::Covariance, true, {"m**4/kg**2"}, 106},
    {"CTHR_R", CdmBlock::Covariance, true, {"m**2/s**2"}, 107},
    {"CTHR_T", CdmBlock::Covariance, true, {"m**2/s**2"}, 108},
    {"CTHR_N", CdmBlock::Covariance, true, {"m**2/s**2"}, 109},
    {"CTHR_RDOT", CdmBlock::Covariance, true, {"m**2/s**3"}, 110},
    {"CTHR_TDOT", CdmBlock::Covariance, true, {"m**2/s**3"}, 111},
    {"CTHR_NDOT", CdmBlock::Covariance, true, {"m**2/s**3"}, 112},
    {"CTHR_DRG", CdmBlock::Covariance, true, {"m**3/(kg*s**2)"}, 113},
    {"CTHR_SRP", CdmBlock::Covariance, true, {"m**3/(kg*s**2)"}, 114},
    {"CTHR_THR", CdmBlock::Covariance, true, {"m**2/s**4"}, 115},
};

// Compares the two lists position by position, for example row 25 of each must be HBR. Only the
// names are compared: block, numeric flag, unit and the index member are not covered. Whoever
// inserts a keyword must therefore renumber the index of the rows after it by hand, because Fields
// stores and reads values by that number.
constexpr bool catalogue_in_name_order() {
    for (std::size_t i = 0; i < kKeywordCount; ++i) {
        if (kCatalogue[i].keyword != kKeywordNames[i]) return false;
    }
    return true;
}
// Stops the build when the orders differ. Without it, a lookup could find a name at one position
// and return the block and unit of another keyword.
static_assert(catalogue_in_name_order());

// Built during compilation from kKeywordNames, so there is no start-up cost and no initialisation
// order to respect. The positions it yields have meaning only for that array, which is why find is
// handed the same one. The 512 slots must stay above the number of keywords, now 116, if the
// catalogue grows.
constexpr format::KeywordSlots<512> kIndex(kKeywordNames);

}  // namespace

// For "MASS" the position is 60, and row 60 gives AdditionalParameters and kg. Callers must test
// for null before reading the row, since a message may hold names outside the catalogue.
const KeywordInfo* find_keyword(std::string_view keyword) {
    // The last argument doubles as the "not found" result. Valid positions end at 115, so 116
    // cannot be mistaken for a row.
    const std::size_t i = kIndex.find(kKeywordNames, keyword, kKeywordCount);
    return i == kKeywordCount ? nullptr : &kCatalogue[i];
}

// Separates three cases that callers may need to tell apart: TCA is text and gives nullopt,
// OBS_USED is a number without unit and gives an empty span, and MASS gives a span holding "kg".
std::optional<std::span<const std::string_view>> KeywordInfo::units() const {
    if (!numeric) return std::nullopt;
    // The array has one element in either case, and the length of the span decides whether it is
    // visible. The span points into this KeywordInfo, so it lives as long as the entry does; rows
    // of kCatalogue live for the whole program.
    return std::span<const std::string_view>(unit.data(), unit.front().empty() ? 0 : 1);
}

// Finds the block through the catalogue row, so "X_DOT" gives StateVector. COMMENT has no row and
// gives nullopt, which leaves the caller to decide which block a comment goes to.
std::optional<CdmBlock> CdmBlock::of_keyword(std::string_view keyword) {
    const KeywordInfo* info = find_keyword(keyword);
    if (info == nullptr) return std::nullopt;
    return CdmBlock(info->block);
}

// An unknown keyword and a text keyword both give nullopt here. Code that must tell them apart
// should call find_keyword and then units, because a null row identifies the unknown name.
std::optional<std::span<const std::string_view>> cdm_unit(std::string_view keyword) {
    const KeywordInfo* info = find_keyword(keyword);
    if (info == nullptr) return std::nullopt;
    return info->units();
}

}  // namespace veldrian_core::astro::cdm
