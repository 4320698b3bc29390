/*
 * Decides whether the text given to a message keyword reads as the kind of value that keyword
 * takes, and whether the next line was glued onto it. A table built at compile time pairs each
 * known name with its type; a parallel array of the names and a slot index over it turn a name
 * into its table position. The value checks all run through one function that looks the keyword up
 * and branches on its type, while the scan for glued assignments uses the same lookup to recognise
 * keywords inside free text. A classified line enters at the end of the file and takes both checks
 * if it is an assignment, the scan alone if it is a comment.
 */
#include "astro/ndm/keyword_types.hpp"

#include <array>
#include <cstdint>

#include "astro/ndm/epoch.hpp"
#include "format/keyword_slots.hpp"
#include "format/tokens.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::keyword_types {
namespace {

// Selects the check a value gets: Epoch and Number values are parsed after a bracketed unit is
// split off, Words values are compared whole with a short list, and Text values are accepted as
// they are.
enum class Type : std::uint8_t { Epoch, Number, Words, Text };

struct Keyword {
    std::string_view name;
    Type type = Type::Number;
    // Filled for Type::Words alone. A keyword with two words leaves the third view empty, and the
    // comparison skips empty entries.
    std::array<std::string_view, 3> words{};
};

constexpr Keyword epoch(std::string_view name) { return {name, Type::Epoch, {}}; }
constexpr Keyword number(std::string_view name) { return {name, Type::Number, {}}; }
constexpr Keyword text(std::string_view name) { return {name, Type::Text, {}}; }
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
    // Tracking data: the numbers a tracking message's metadata gives about
    // its participants, integration and corrections.
    number("INTEGRATION_INTERVAL"), number("FREQ_OFFSET"), number("RANGE_MODULUS"),
    number("TURNAROUND_NUMERATOR"), number("TURNAROUND_DENOMINATOR"), number("DOPPLER_COUNT_BIAS"),
    number("DOPPLER_COUNT_SCALE"), number("TRANSMIT_DELAY_1"), number("TRANSMIT_DELAY_2"),
    number("TRANSMIT_DELAY_3"), number("TRANSMIT_DELAY_4"), number("TRANSMIT_DELAY_5"), number("RECEIVE_DELAY_1"),
    number("RECEIVE_DELAY_2"), number("RECEIVE_DELAY_3"), number("RECEIVE_DELAY_4"), number("RECEIVE_DELAY_5"),
    number("CORRECTION_ANGLE_1"), number("CORRECTION_ANGLE_2"), number("CORRECTION_DOPPLER"),
    number("CORRECTION_MAG"), number("CORRECTION_RANGE"), number("CORRECTION_RCS"), number("CORRECTION_RECEIVE"),
    number("CORRECTION_TRANSMIT"), number("CORRECTION_ABERRATION_YEARLY"), number("CORRECTION_ABERRATION_DIURNAL"),
    words("SCREEN_VOLUME_FRAME", "RTN", "TVN"), words("SCREEN_VOLUME_SHAPE", "ELLIPSOID", "BOX"),
    words("COVARIANCE_METHOD", "CALCULATED", "DEFAULT"),
    words("MANEUVERABLE", "YES", "NO", "N/A"), words("SOLAR_RAD_PRESSURE", "YES", "NO"),
    words("EARTH_TIDES", "YES", "NO"), words("INTRACK_THRUST", "YES", "NO"),
    // Free text, named here so that a line glued onto a value is known by
    // the keyword it carries.
    text("CCSDS_OEM_VERS"), text("CCSDS_OPM_VERS"), text("CCSDS_OMM_VERS"), text("CCSDS_CDM_VERS"),
    text("CCSDS_TDM_VERS"), text("CLASSIFICATION"), text("ORIGINATOR"), text("MESSAGE_ID"), text("MESSAGE_FOR"),
    text("OBJECT_NAME"), text("OBJECT_ID"), text("CENTER_NAME"), text("REF_FRAME"), text("TIME_SYSTEM"),
    text("INTERPOLATION"), text("MEAN_ELEMENT_THEORY"), text("CLASSIFICATION_TYPE"), text("COV_REF_FRAME"),
    text("MAN_REF_FRAME"), text("OBJECT"), text("OBJECT_DESIGNATOR"), text("CATALOG_NAME"),
    text("INTERNATIONAL_DESIGNATOR"), text("OBJECT_TYPE"), text("OPERATOR_CONTACT_POSITION"),
    text("OPERATOR_ORGANIZATION"), text("OPERATOR_PHONE"), text("OPERATOR_EMAIL"), text("EPHEMERIS_NAME"),
    text("ORBIT_CENTER"), text("GRAVITY_MODEL"), text("ATMOSPHERIC_MODEL"), text("N_BODY_PERTURBATIONS"),
    text("COLLISION_PROBABILITY_METHOD"), text("TRACK_ID"), text("DATA_TYPES"), text("PARTICIPANT_1"),
    text("PARTICIPANT_2"), text("PARTICIPANT_3"), text("PARTICIPANT_4"), text("PARTICIPANT_5"), text("MODE"),
    text("PATH"), text("PATH_1"), text("PATH_2"), text("TRANSMIT_BAND"), text("RECEIVE_BAND"),
    text("TIMETAG_REF"), text("INTEGRATION_REF"), text("RANGE_MODE"), text("RANGE_UNITS"), text("ANGLE_TYPE"),
    text("REFERENCE_FRAME"), text("CORRECTIONS_APPLIED"), text("DATA_QUALITY"),
};

// Entry i here must be the name of entry i in kKeywords, because a position found through the
// names is then used to index the keywords. Deriving the array from the table keeps the two in
// step when keywords are added.
constexpr auto kNames = [] {
    std::array<std::string_view, kKeywords.size()> names{};
    for (std::size_t i = 0; i < kKeywords.size(); ++i) names[i] = kKeywords[i].name;
    return names;
}();

// A lookup gives the position of the name in kNames, or the count passed to it when the name is
// not held; the callers below compare with that count to recognise an unknown name.
constexpr format::KeywordSlots<509> kSlots(kNames);

bool known(std::string_view name) { return kSlots.find(kNames, name, kKeywords.size()) != kKeywords.size(); }

// Lower-case letters, points and spaces are left out on purpose of the scan below: each of them
// ends the run of characters that might be a keyword, as the "n" does in "versionCREATION_DATE".
bool keyword_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether the text before an '=' of the value ends with a keyword: the line
// that assigned it was glued onto this one. A one-letter keyword counts only
// where no keyword letter precedes it ("MAX = 3" names no X). In a
// comment, whose words are free, the keyword must also stand right after
// other text with no space between ("...versionCREATION_DATE ="): a comment
// may well say "EPOCH = launch", but no writer runs a word into a keyword.
bool holds_glued_assignment(std::string_view value, bool in_comment) {
    constexpr std::string_view kUserDefined = "USER_DEFINED_";
    constexpr std::string_view kComment = "COMMENT";
    // Every '=' is tried in turn, since an earlier one may be plain text: in "a = b EPOCH = c" the
    // first has no keyword before it and the second does.
    for (std::size_t eq = value.find('='); eq != std::string_view::npos; eq = value.find('=', eq + 1)) {
        const std::string_view before = validate::trim_white_space(value.substr(0, eq));
        // Walks back from the '=' to the start of the unbroken run of keyword characters, so
        // `start` is the run's offset within `before`.
        std::size_t start = before.size();
        while (start > 0 && keyword_char(before[start - 1])) --start;
        const std::string_view run = before.substr(start);
        // The end of the value may itself consist of keyword characters, so each suffix of the run
        // is tried, longest first. In "SAT1OBJECT_ID = 5" the suffixes from "SAT1OBJECT_ID" to
        // "1OBJECT_ID" are unknown, then "OBJECT_ID" matches.
        for (std::size_t k = 0; k < run.size(); ++k) {
            const std::string_view tail = run.substr(k);
            if (in_comment) {
                const std::size_t at = start + k;
                // A suffix at the very start of the text has nothing before it and counts as if a
                // space stood there, so a comment that opens with a keyword is not taken for a
                // glued line.
                const char previous = at > 0 ? before[at - 1] : ' ';
                if (previous == ' ' || previous == '\t') continue;
            }
            // User-defined names are open-ended and cannot be listed in the table, so the prefix
            // with at least one more character is enough.
            if (tail.starts_with(kUserDefined) && tail.size() > kUserDefined.size()) return true;
            // COMMENT is not in the table either, but a line such as "COMMENT=x" is classified as
            // an assignment, so it is recognised here by itself.
            if (tail == kComment) return true;
            if (!known(tail)) continue;
            // A digit before a one-letter keyword does not rule it out, because a number is what
            // such a line is glued onto: "7000.0Y = 1" gives the run "0Y", and its suffix "Y"
            // counts.
            const bool letter_before = k > 0 && ((run[k - 1] >= 'A' && run[k - 1] <= 'Z') || run[k - 1] == '_');
            if (tail.size() > 1 || !letter_before) return true;
        }
    }
    return false;
}

// The common check behind both public variants. With `numbers` false, a number keyword returns no
// fault before its text is read. An unknown keyword or a value of white space alone has no fault
// either.
std::optional<validate::FieldErrorKind> fault(std::string_view keyword, std::string_view value, bool numbers) {
    const std::size_t at = kSlots.find(kNames, keyword, kKeywords.size());
    value = validate::trim_white_space(value);
    if (at == kKeywords.size() || value.empty()) return std::nullopt;
    const Keyword& k = kKeywords[at];
    if (k.type == Type::Number && !numbers) return std::nullopt;
    switch (k.type) {
        case Type::Text: return std::nullopt;
        case Type::Epoch: {
            const std::string_view epoch_text = kvn::split_unit(value).value;
            // The reader goes first, so its fault wins over a layout fault when a text has both.
            // Passing false lets second 60 through where a leap second ends the UTC day.
            auto read = epoch::NdmEpoch::parse(epoch_text, false);
            if (!read) return read.error().kind;
            return epoch::layout_fault(epoch_text);
        }
        case Type::Number: {
            const std::string_view number_text = kvn::split_unit(value).value;
            // A value that is nothing but a unit, such as "[km]", leaves an empty number here and
            // is treated like an empty value.
            if (number_text.empty()) return std::nullopt;
            // The names in the table come from string literals, so data() points at text that ends
            // in a null character.
            auto read = validate::strict_f64(number_text, k.name.data());
            if (!read) return read.error().kind;
            return std::nullopt;
        }
        case Type::Words:
            // The whole trimmed value is compared, with no unit split off: "yes" matches YES, but
            // "YES [x]" is OutOfRange.
            for (const std::string_view word : k.words) {
                if (!word.empty() && format::tokens::ascii_iequal(word, value)) return std::nullopt;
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

// The scan is needed beside the type check because free-text and unknown keywords accept any value
// there; a line glued onto an OBJECT_NAME would otherwise pass.
bool kvn_value_faulty(std::string_view keyword, std::string_view value) {
    return holds_glued_assignment(value, false) || value_fault(keyword, value).has_value();
}

// The line was split at its first '=', so an '=' still inside an assignment's text is a further
// one and worth scanning. Blank and other lines are never reported here.
bool mistyped(const kvn::KvnLine& line) {
    switch (line.kind) {
        case kvn::KvnLine::Kind::KeyValue: return kvn_value_faulty(line.key, line.text);
        case kvn::KvnLine::Kind::Comment: return holds_glued_assignment(line.text, true);
        default: return false;
    }
}

}  // namespace veldrian_core::astro::ndm::keyword_types
