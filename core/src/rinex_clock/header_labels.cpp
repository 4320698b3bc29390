/*
 * Answers lookups over one label table and a few fixed per-layout numbers, with no state beyond
 * constants. A version number picks a layout, and the layout then gives the label column, line
 * width and name width. In the other direction, a raw line is matched against the table to give a
 * kind and the column where its label begins. Time systems convert to and from three-letter
 * labels, and the line rendered for one can be identified again by the same table.
 */
#include "rinex_clock/header_labels.hpp"

#include <cmath>

#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock::header {
namespace {

// The position in this table is the kind, so entries can't be reordered alone: kTimeSystemKind
// picks entry 4 when a line is rendered, and ClockHeaderField's variant follows the same order.
constexpr std::string_view kLabels[kHeaderLabelCount] = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT",           "SYS / # / OBS TYPES",
    "TIME SYSTEM ID",       "LEAP SECONDS",        "LEAP SECONDS GNSS", "SYS / DCBS APPLIED",
    "SYS / PCVS APPLIED",   "# / TYPES OF DATA",   "STATION NAME / NUM", "STATION CLK REF",
    "ANALYSIS CENTER",      "# OF CLK REF",        "ANALYSIS CLK REF",  "# OF SOLN STA / TRF",
    "SOLN STA NAME / NUM",  "# OF SOLN SATS",      "PRN LIST",          "END OF HEADER",
};

}  // namespace

ClockLayout layout_for_version(double version) noexcept {
    return version >= 3.04 ? ClockLayout::V304 : ClockLayout::V300;
}

// The longest label has 20 characters, so it ends exactly at the line width: 60 + 20 = 80, or 65 +
// 20 = 85.
std::size_t label_column(ClockLayout layout) noexcept { return layout == ClockLayout::V304 ? 65 : 60; }
std::size_t record_line_width(ClockLayout layout) noexcept { return layout == ClockLayout::V304 ? 85 : 80; }
std::size_t record_name_width(ClockLayout layout) noexcept { return layout == ClockLayout::V304 ? 9 : 4; }
ClockLayout other_layout(ClockLayout layout) noexcept {
    return layout == ClockLayout::V304 ? ClockLayout::V300 : ClockLayout::V304;
}
std::string_view layout_name(ClockLayout layout) noexcept { return layout == ClockLayout::V304 ? "V304" : "V300"; }

std::string_view time_system_label(ClockTimeSystem system) noexcept {
    switch (system) {
        case ClockTimeSystem::Gps: return "GPS";
        case ClockTimeSystem::Glo: return "GLO";
        case ClockTimeSystem::Gal: return "GAL";
        case ClockTimeSystem::Qzs: return "QZS";
        case ClockTimeSystem::Bds: return "BDS";
        case ClockTimeSystem::Irn: return "IRN";
        case ClockTimeSystem::Utc: return "UTC";
        case ClockTimeSystem::Tai: return "TAI";
    }
    return "GPS";
}

// Not reversible: Glo and Utc both give TimeScale::Utc.
std::optional<TimeScale> time_system_scale(ClockTimeSystem system) noexcept {
    switch (system) {
        case ClockTimeSystem::Gps: return TimeScale::Gpst;
        case ClockTimeSystem::Glo: return TimeScale::Utc;
        case ClockTimeSystem::Gal: return TimeScale::Gst;
        case ClockTimeSystem::Qzs: return TimeScale::Qzsst;
        case ClockTimeSystem::Bds: return TimeScale::Bdt;
        case ClockTimeSystem::Irn: return std::nullopt;
        case ClockTimeSystem::Utc: return TimeScale::Utc;
        case ClockTimeSystem::Tai: return TimeScale::Tai;
    }
    return std::nullopt;
}

std::optional<ClockTimeSystem> time_system_from_label(std::string_view text) noexcept {
    const std::string_view label = validate::trim_white_space(text);
    if (label.size() != 3) return std::nullopt;
    // Tested apart because the loop compares with the written labels, where Bds is "BDS"; a "BDT"
    // read here is therefore written back as "BDS".
    if (label == "BDT") return ClockTimeSystem::Bds;
    for (ClockTimeSystem system : kAllClockTimeSystems) {
        if (label == time_system_label(system)) return system;
    }
    return std::nullopt;
}

std::string_view ClockTimeSystemStatus::variant_name() const noexcept {
    // Indexed by the variant's index, so the names must keep the order of Value's alternatives.
    constexpr std::string_view kNames[] = {"Declared", "Defaulted", "Unrecognized", "Conflicting", "Constructed"};
    return kNames[value.index()];
}

std::string_view label_text(std::size_t kind) noexcept {
    return kind < kHeaderLabelCount ? kLabels[kind] : std::string_view{};
}

std::optional<std::pair<std::size_t, std::size_t>> identify_label(std::string_view line) noexcept {
    // Trailing white space only: the front of the line is content.
    const std::string_view trimmed = validate::trim_white_space(line);
    // The trimmed view points into the line, so the pointer difference restores the leading blanks
    // and the column returned counts from the line's true start. A blank line gives 0 and matches
    // nothing.
    const std::size_t end = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size();
    const std::string_view body = line.substr(0, end);
    std::optional<std::pair<std::size_t, std::size_t>> best;
    std::size_t best_length = 0;
    for (std::size_t kind = 0; kind < kHeaderLabelCount; ++kind) {
        const std::string_view label = kLabels[kind];
        if (label.size() > best_length && body.ends_with(label)) {
            best = std::pair{kind, body.size() - label.size()};
            best_length = label.size();
        }
    }
    return best;
}

std::string render_time_system_line(ClockTimeSystem system, ClockLayout layout) {
    std::string line = "   ";
    line += time_system_label(system);
    // Pads only, as the text so far is 6 characters: 54 blanks follow for column 60, 59 for column
    // 65. identify_label then returns {4, 60} or {4, 65}.
    line.resize(label_column(layout), ' ');
    line += kLabels[kTimeSystemKind];
    return line;
}

}  // namespace veldrian_core::rinex_clock::header
