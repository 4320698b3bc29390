// Writing navigation files: the fixed-width fields every navigation line is
// made of, one entry as RINEX 2, 3 or 4 lines, and whole files.
//
// The source text stays authoritative: a header or entry that still reads
// back from its stored lines as the same value is restated byte for byte;
// everything else is formatted afresh.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rinex_nav/body.hpp"

namespace veldrian_core::rinex_nav {

struct NavWriteError {
    std::uint64_t line = 0;  // the entry's source line; 0 for entries built in memory
    const char* reason = "";
    // "navigation entry at line {} cannot be written: {}"
    std::string display() const;
    friend bool operator==(const NavWriteError& a, const NavWriteError& b) {
        return a.line == b.line && std::string_view(a.reason) == std::string_view(b.reason);
    }
};

inline constexpr const char* kWriteWrongV2System = "a RINEX 2 file holds records of its own file type's system";
inline constexpr const char* kWriteCnavNeedsV4 = "a CNAV-family record needs RINEX 4";
inline constexpr const char* kWriteUnclassifiedGalileo = "an unclassified Galileo message has no RINEX 4 token";
inline constexpr const char* kWriteCnavWithoutParameters = "a CNAV-family record without CNAV parameters";
inline constexpr const char* kWriteFrameNeedsV4 = "a RINEX 4 frame needs RINEX 4";
// Records the reader produces are always finite; one built in memory may not be.
inline constexpr const char* kWriteNotFinite = "a value that is not finite has no D19.12 field";

// Appends the D19.12 field of a finite value (19 characters, 20 with a
// three-digit exponent): sign or space, d.dddddddddddd, "e", signed exponent.
// Returns false, appending nothing, for a non-finite value.
bool push_d19_12(std::string& text, double value);

// Sign ("-" or nothing), mantissa with `precision` fraction digits, "e",
// signed exponent of at least two digits, right-aligned in `width`. A
// non-finite value gives its text form followed by e+00.
std::string exp_field(int precision, int width, double value);

using OrbitFields = std::array<std::optional<double>, 4>;

// The indent then four D19.12 or blank fields; false on a non-finite value.
bool orbit_line(std::string& out, std::string_view indent, const OrbitFields& fields);

// The start of an epoch line: RINEX 3 and 4 token, 4-digit year and whole
// second (23 columns); RINEX 2 number, 2-digit year and second with one
// decimal (22 columns).
std::string epoch_prefix(bool v2_layout, std::uint8_t v2_number, std::string_view token, const NavEpoch& epoch);

// The civil epoch a Keplerian record is written with: its toc rounded to
// the whole second.
NavEpoch record_epoch(const BroadcastRecord& record);

// Epoch line and seven orbit lines of the legacy layout; false on a
// non-finite value.
bool write_record(std::vector<std::string>& lines, const BroadcastRecord& record, std::uint8_t major,
                  std::uint8_t minor, bool v2_layout, std::uint8_t v2_number);

struct V2Columns {
    bool v2_layout = false;
    std::uint8_t v2_number = 0;
};
std::expected<V2Columns, NavWriteError> v2_columns(const NavEntry& entry, std::uint8_t major, char file_type,
                                                   GnssSystem system);

std::expected<std::vector<std::string>, NavWriteError> format_entry(const NavEntry& entry, std::uint8_t major,
                                                                    std::uint8_t minor, char file_type);

// The two header rows of one coefficient set (alpha, then beta); nothing
// when the set is absent.
void rows_from_iono(std::vector<HeaderIonoRow>& rows, std::string_view alpha_label, std::string_view beta_label,
                    const std::optional<KlobucharAlphaBeta>& coefficients);
// Four D12.4 fields, 12 spaces for an absent coefficient.
std::string format_iono_row(const std::array<std::optional<double>, 4>& values);

// The header's lines: restated when they still read back to the header,
// synthesised otherwise.
std::vector<std::string> header_lines(const NavHeader& header);

std::expected<std::string, NavWriteError> encode_nav_file(const NavFile& file);
// RINEX 3.04 (4.02 when a CNAV-family record is present) with a default header.
std::expected<std::string, NavWriteError> encode_nav(std::vector<BroadcastRecord> records);

}  // namespace veldrian_core::rinex_nav
