/*
 * Translates satellite systems to and from letters and names, and builds, parses, prints and
 * compares satellite identifiers. Letters and names come from one table indexed by the
 * enumerator's value, while the way back from a letter is a separate switch, so a new system has
 * to be entered in both. Building from a number and parsing from text accept the same range but
 * report failure with different error types.
 */
#include "id/id.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::id {

namespace {

struct SystemTexts {
    char letter;
    std::string_view display;
    std::string_view serialised;
};

// Rows must stand in the order of the GnssSystem values, because texts_of uses the value as the
// index: Galileo is 2 and reads the third row.
constexpr SystemTexts kSystemTexts[] = {
    {'G', "GPS", "Gps"},         {'R', "GLONASS", "Glonass"}, {'E', "Galileo", "Galileo"},
    {'C', "BeiDou", "BeiDou"},   {'J', "QZSS", "Qzss"},       {'I', "NavIC", "Navic"},
    {'S', "SBAS", "Sbas"},
};

const SystemTexts& texts_of(GnssSystem system) {
    auto i = static_cast<std::size_t>(system);
    // Only a bad cast reaches past the table; answer with GPS rather than
    // read out of bounds.
    return i < std::size(kSystemTexts) ? kSystemTexts[i] : kSystemTexts[0];
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char system_letter(GnssSystem system) { return texts_of(system).letter; }

std::string_view system_display_name(GnssSystem system) { return texts_of(system).display; }

std::string_view system_serialised_name(GnssSystem system) { return texts_of(system).serialised; }

std::optional<GnssSystem> system_from_letter(char letter) {
    switch (letter) {
        case 'G': return GnssSystem::Gps;
        case 'R': return GnssSystem::Glonass;
        case 'E': return GnssSystem::Galileo;
        case 'C': return GnssSystem::BeiDou;
        case 'J': return GnssSystem::Qzss;
        case 'I': return GnssSystem::Navic;
        case 'S': return GnssSystem::Sbas;
        default: return std::nullopt;
    }
}

std::string SatelliteIdError::display() const {
    // A null field or reason prints as empty text, since fmt refuses a null C string.
    return fmt::format("invalid GNSS satellite {}: {}", field ? field : "", reason ? reason : "");
}

std::string SatelliteIdError::debug() const {
    return fmt::format("InvalidInput {{ field: {}, reason: {} }}", validate::quoted_text(field ? field : ""),
                       validate::quoted_text(reason ? reason : ""));
}

std::expected<GnssSatelliteId, SatelliteIdError> GnssSatelliteId::make(GnssSystem system, unsigned prn) {
    // This check has to precede the cast to eight bits: 263 would otherwise narrow to 7 and pass
    // as a valid number.
    if (prn < 1 || prn > 99) {
        return std::unexpected(SatelliteIdError{"prn", "outside the 1..=99 satellite-token range"});
    }
    return GnssSatelliteId{system, static_cast<std::uint8_t>(prn)};
}

std::expected<GnssSatelliteId, ParseSatelliteIdError> GnssSatelliteId::parse(std::string_view text) {
    std::string_view trimmed = validate::trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(ParseSatelliteIdError{});
    // A non-ASCII first byte never matches one of the letters, so looking at
    // the first byte alone is enough.
    auto system = system_from_letter(trimmed.front());
    if (!system) return std::unexpected(ParseSatelliteIdError{});
    // The second trim, after the letter, lets "G 7" read like "G07".
    std::string_view number = validate::trim_white_space(trimmed.substr(1));
    // The limit of two digits refuses "G007" and also keeps the sum below from overflowing.
    if (number.empty() || number.size() > 2) return std::unexpected(ParseSatelliteIdError{});
    unsigned prn = 0;
    for (char c : number) {
        if (!is_ascii_digit(c)) return std::unexpected(ParseSatelliteIdError{});
        prn = prn * 10 + static_cast<unsigned>(c - '0');
    }
    // Two digits give at most 99, so what this turns away is "G0" and "G00".
    if (prn < 1 || prn > 99) return std::unexpected(ParseSatelliteIdError{});
    return GnssSatelliteId{*system, static_cast<std::uint8_t>(prn)};
}

std::string GnssSatelliteId::token() const { return fmt::format("{}{:02}", system_letter(system), prn); }

std::string GnssSatelliteId::debug() const {
    return fmt::format("GnssSatelliteId {{ system: {}, prn: {} }}", system_serialised_name(system), prn);
}

std::string system_debug(GnssSystem system) { return std::string(system_serialised_name(system)); }

std::string system_number_debug(GnssSystem system, std::uint16_t number) {
    return fmt::format("({}, {})", system_serialised_name(system), number);
}

std::optional<GnssSatelliteId> lowest_repeated(std::vector<GnssSatelliteId> ids) {
    // Sorting puts equal identifiers side by side, so the first equal pair is also the lowest:
    // E01, G07, E01, G07 becomes G07, G07, E01, E01 and gives G07. The vector is taken by value,
    // which leaves the caller's order alone.
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated == ids.end()) return std::nullopt;
    return *repeated;
}

}  // namespace veldrian_core::id
