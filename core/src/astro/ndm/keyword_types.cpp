#include "astro/ndm/keyword_types.hpp"

#include <array>
#include <cstdint>

#include "astro/ndm/epoch.hpp"
#include "format/keyword_slots.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::keyword_types {
namespace {

enum class Type : std::uint8_t { Epoch, Number, Words };

struct Keyword {
    std::string_view name;
    Type type = Type::Number;
    std::array<std::string_view, 3> words{};
};

constexpr Keyword epoch(std::string_view name) { return {name, Type::Epoch, {}}; }
constexpr Keyword number(std::string_view name) { return {name, Type::Number, {}}; }
constexpr Keyword words(std::string_view name, std::string_view a, std::string_view b, std::string_view c = {}) {
    return {name, Type::Words, {a, b, c}};
}

// One meaning per name across the message types: where a name appears in
// several (EPOCH, X, MASS), it takes the same kind of value in each.
constexpr std::array kKeywords = {
    epoch("CREATION_DATE"), epoch("START_TIME"), epoch("STOP_TIME"), epoch("USEABLE_START_TIME"),
    epoch("USEABLE_STOP_TIME"), epoch("REF_FRAME_EPOCH"), epoch("EPOCH"), epoch("MAN_EPOCH_IGNITION"),
    epoch("TCA"), epoch("START_SCREEN_PERIOD"), epoch("STOP_SCREEN_PERIOD"), epoch("SCREEN_ENTRY_TIME"),
    epoch("SCREEN_EXIT_TIME"), epoch("TIME_LASTOB_START"), epoch("TIME_LASTOB_END"),
    // Orbit states, elements and spacecraft parameters.
    number("X"), number("Y"), number("Z"), number("X_DOT"), number("Y_DOT"), number("Z_DOT"),
    number("SEMI_MAJOR_AXIS"), number("ECCENTRICITY"), number("INCLINATION"), number("RA_OF_ASC_NODE"),
    number("ARG_OF_PERICENTER"), number("TRUE_ANOMALY"), number("MEAN_ANOMALY"), number("GM"),
    number("MEAN_MOTION"), number("MEAN_MOTION_DOT"), number("MEAN_MOTION_DDOT"), number("BSTAR"),
    number("BTERM"), number("AGOM"), number("NORAD_CAT_ID"), number("ELEMENT_SET_NO"), number("REV_AT_EPOCH"),
    number("EPHEMERIS_TYPE"), number("MASS"), number("SOLAR_RAD_AREA"), number("SOLAR_RAD_COEFF"),
    number("DRAG_AREA"), number("DRAG_COEFF"), number("MAN_DURATION"), number("MAN_DELTA_MASS"),
    number("MAN_DV_1"), number("MAN_DV_2"), number("MAN_DV_3"), number("INTERPOLATION_DEGREE"),
    // Covariance of a state, by keyword.
    number("CX_X"), number("CY_X"), number("CY_Y"), number("CZ_X"), number("CZ_Y"), number("CZ_Z"),
    number("CX_DOT_X"), number("CX_DOT_Y"), number("CX_DOT_Z"), number("CX_DOT_X_DOT"), number("CY_DOT_X"),
    number("CY_DOT_Y"), number("CY_DOT_Z"), number("CY_DOT_X_DOT"), number("CY_DOT_Y_DOT"), number("CZ_DOT_X"),
    number("CZ_DOT_Y"), number("CZ_DOT_Z"), number("CZ_DOT_X_DOT"), number("CZ_DOT_Y_DOT"),
    number("CZ_DOT_Z_DOT"),
    // Conjunctions: the encounter, the screening volume and each object's
    // orbit determination.
    number("MISS_DISTANCE"), number("RELATIVE_SPEED"), number("RELATIVE_POSITION_R"),
    number("RELATIVE_POSITION_T"), number("RELATIVE_POSITION_N"), number("RELATIVE_VELOCITY_R"),
    number("RELATIVE_VELOCITY_T"), number("RELATIVE_VELOCITY_N"), number("SCREEN_VOLUME_X"),
    number("SCREEN_VOLUME_Y"), number("SCREEN_VOLUME_Z"), number("COLLISION_PROBABILITY"), number("HBR"),
    number("RECOMMENDED_OD_SPAN"), number("ACTUAL_OD_SPAN"), number("OBS_AVAILABLE"), number("OBS_USED"),
    number("TRACKS_AVAILABLE"), number("TRACKS_USED"), number("RESIDUALS_ACCEPTED"), number("WEIGHTED_RMS"),
    number("AREA_PC"), number("AREA_DRG"), number("AREA_SRP"), number("CD_AREA_OVER_MASS"),
    number("CR_AREA_OVER_MASS"), number("THRUST_ACCELERATION"), number("SEDR"),
    words("SCREEN_VOLUME_FRAME", "RTN", "TVN"), words("SCREEN_VOLUME_SHAPE", "ELLIPSOID", "BOX"),
    words("COVARIANCE_METHOD", "CALCULATED", "DEFAULT"),
    words("MANEUVERABLE", "YES", "NO", "N/A"), words("SOLAR_RAD_PRESSURE", "YES", "NO"),
    words("EARTH_TIDES", "YES", "NO"), words("INTRACK_THRUST", "YES", "NO"),
};

constexpr auto kNames = [] {
    std::array<std::string_view, kKeywords.size()> names{};
    for (std::size_t i = 0; i < kKeywords.size(); ++i) names[i] = kKeywords[i].name;
    return names;
}();

constexpr format::KeywordSlots<256> kSlots(kNames);

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::optional<validate::FieldErrorKind> fault(std::string_view keyword, std::string_view value, bool numbers) {
    const std::size_t at = kSlots.find(kNames, keyword, kKeywords.size());
    value = validate::trim_white_space(value);
    if (at == kKeywords.size() || value.empty()) return std::nullopt;
    const Keyword& k = kKeywords[at];
    if (k.type == Type::Number && !numbers) return std::nullopt;
    switch (k.type) {
        case Type::Epoch: {
            auto read = epoch::NdmEpoch::parse(kvn::split_unit(value).value, false);
            if (!read) return read.error().kind;
            return std::nullopt;
        }
        case Type::Number: {
            const std::string_view number_text = kvn::split_unit(value).value;
            if (number_text.empty()) return std::nullopt;
            auto read = validate::strict_f64(number_text, k.name.data());
            if (!read) return read.error().kind;
            return std::nullopt;
        }
        case Type::Words:
            for (const std::string_view word : k.words) {
                if (!word.empty() && same_word(word, value)) return std::nullopt;
            }
            return validate::FieldErrorKind::OutOfRange;
    }
    return std::nullopt;
}

}  // namespace

std::optional<validate::FieldErrorKind> value_fault(std::string_view keyword, std::string_view value) {
    return fault(keyword, value, true);
}

std::optional<validate::FieldErrorKind> epoch_or_word_fault(std::string_view keyword, std::string_view value) {
    return fault(keyword, value, false);
}

bool mistyped(const kvn::KvnLine& line) {
    return line.kind == kvn::KvnLine::Kind::KeyValue && value_fault(line.key, line.text).has_value();
}

}  // namespace veldrian_core::astro::ndm::keyword_types
