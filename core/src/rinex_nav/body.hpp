// Reading a whole navigation file into a header and one entry per body
// block, and the views callers consume: the strict record list, the
// lenient parse, the GLONASS view and the flat departure list.
//
// Only header problems fail a read; every body problem stays with its
// block, and the views decide what is fatal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "rinex_nav/entries.hpp"
#include "rinex_nav/fields.hpp"
#include "rinex_nav/header.hpp"

namespace veldrian_core::rinex_nav {

struct NavDiagnostic {
    std::string satellite;
    NavParseError error;
    std::uint64_t line = 0;
    friend bool operator==(const NavDiagnostic&, const NavDiagnostic&) = default;
};

struct SkippedNavBlock {
    std::string satellite;
    std::string message;
    std::uint64_t line = 0;
    friend bool operator==(const SkippedNavBlock&, const SkippedNavBlock&) = default;
};

inline constexpr std::uint8_t kOtherGlonass = 0;
inline constexpr std::uint8_t kOtherSbas = 1;
inline constexpr std::uint8_t kOtherSystemTimeOffset = 2;
inline constexpr std::uint8_t kOtherEarthOrientation = 3;
inline constexpr std::uint8_t kOtherIonosphere = 4;
inline constexpr std::uint8_t kOtherNotDecoded = 5;
// "glonass", "sbas", "system_time_offset", "earth_orientation", "ionosphere", "not_decoded".
std::string_view other_nav_block_kind_name(std::uint8_t kind);

struct OtherNavBlock {
    std::string satellite;
    std::optional<std::string> message_token;
    std::uint64_t line = 0;
    std::uint8_t kind = kOtherNotDecoded;
    friend bool operator==(const OtherNavBlock&, const OtherNavBlock&) = default;
};

struct NavParse {
    std::vector<BroadcastRecord> records;
    std::vector<SkippedNavBlock> skipped;
    std::vector<NavDiagnostic> departures;
    std::vector<OtherNavBlock> other;
};

struct SkippedGlonass {
    std::string satellite;
    std::uint64_t line = 0;
    friend bool operator==(const SkippedGlonass&, const SkippedGlonass&) = default;
};

struct GlonassParse {
    std::vector<GlonassRecord> records;
    std::vector<SkippedGlonass> skipped_slots;
    std::vector<SkippedNavBlock> skipped;
    std::vector<NavDiagnostic> departures;
};

inline constexpr std::uint8_t kKeplerianView = 0;
inline constexpr std::uint8_t kGlonassView = 1;
inline constexpr std::uint8_t kSbasView = 2;

struct NavFile {
    NavHeader header;
    std::vector<NavEntry> entries;
    std::vector<HeaderIssue> issues;
    bool crlf = false;
    bool final_newline = false;
    // A byte-order mark read past, lines whose free text was read as Latin-1.
    format::TextNotes text_notes;

    // The first problem of the view's blocks: a block that does not read, a
    // line before the first block, or (with `departures`) a departure a
    // block read through or a line past any block's layout.
    std::optional<NavParseError> first_error(std::uint8_t view, bool departures = true) const;
    NavParse nav_parse() const;
    std::vector<NavDiagnostic> header_departures() const;
    std::vector<NavDiagnostic> departures() const;
    GlonassParse glonass_parse() const;

    std::vector<BroadcastRecord> records() const;
    std::vector<GlonassRecord> glonass_records() const;
    std::vector<SbasRecord> sbas_records() const;
    std::vector<IonosphereFrame> ionosphere_frames() const;
};

std::expected<NavFile, NavParseError> read_nav_file(std::string_view text);

struct BodyBlock {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    bool orphan = false;
};
std::vector<BodyBlock> group_body(Lines lines, std::uint8_t major);

// Decodes one non-orphan block; `line` and `lines` are left to the caller.
NavEntry decode_block(Lines lines, std::uint8_t major, std::uint8_t minor, char file_type);

struct EphMarker {
    std::string satellite;
    std::string message;
};
std::expected<std::optional<EphMarker>, NavParseError> parse_v4_eph_marker(std::string_view first_line,
                                                                           Lines rest_lines);
std::expected<void, NavParseError> validate_v4_ephemeris_marker(std::string_view satellite, NavMessage message,
                                                                Lines rest_lines);
std::optional<NavMessage> nav_message_from_v4_token(std::string_view token, GnssSystem system);
bool satellites_match(std::string_view a, std::string_view b);

std::expected<std::vector<BroadcastRecord>, NavParseError> parse_nav(std::string_view text);
std::expected<NavParse, NavParseError> parse_nav_lenient(std::string_view text);
std::expected<std::vector<GlonassRecord>, NavParseError> parse_glonass(std::string_view text);

// Items built in memory as entries without lines (line 0).
std::vector<NavEntry> entries_from_items(std::vector<NavItem> items);

}  // namespace veldrian_core::rinex_nav
